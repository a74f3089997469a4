/*
 * Pulls the body one chunk at a time through a single WireFramer and yields every frame a chunk
 * completes before asking for the next chunk. After the last chunk it releases the body and
 * flushes the framer.
 */
#include "core/stream/model_frames.h"

#include <exception>
#include <optional>

namespace core {

QCoro::AsyncGenerator<WireFrame> modelFrames(QCoro::AsyncGenerator<QByteArray> stream, FrameOptions options)
{
    // Held in the body, not the parameter, so that it is released before a failure leaves.
    std::optional<QCoro::AsyncGenerator<QByteArray>> input(std::move(stream));
    WireFramer framer(options);
    QList<WireFrame> frames;
    std::exception_ptr failure;

    auto chunk = co_await input->begin();
    while (chunk != input->end()) {
        frames.clear();
        try {
            framer.push(*chunk, frames);
        } catch (...) {
            failure = std::current_exception();
        }
        // The rethrow below comes before the loop can advance, so the iterator of a released
        // generator is never touched again.
        if (failure)
            input.reset();
        for (WireFrame &frame : frames)
            co_yield std::move(frame);
        if (failure)
            std::rethrow_exception(failure);
        co_await ++chunk;
    }
    input.reset();
    frames.clear();
    try {
        framer.finish(frames);
    } catch (...) {
        failure = std::current_exception();
    }
    for (WireFrame &frame : frames)
        co_yield std::move(frame);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace core
