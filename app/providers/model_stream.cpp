#include "providers/model_stream.h"

#include <exception>
#include <optional>

namespace providers {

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

QCoro::AsyncGenerator<ModelWireEvent> decodeModelStream(QCoro::AsyncGenerator<QByteArray> stream, QString protocol,
                                                        bool toolsEnabled, QString callPrefix, ModelLimits limits)
{
    ModelDecoder decoder(protocol, limits, toolsEnabled, std::move(callPrefix));
    std::optional<QCoro::AsyncGenerator<WireFrame>> frames(
        modelFrames(std::move(stream), FrameOptions{.eventBytes = limits.frameBytes,
                                                    .ndjson = protocol == u"ollama",
                                                    .wireBytes = limits.wireBytes}));
    auto frame = co_await frames->begin();
    while (frame != frames->end()) {
        QList<ModelWireEvent> events = decoder.consume(*frame);
        for (ModelWireEvent &event : events)
            co_yield event;
        if (decoder.stopped())
            break;
        co_await ++frame;
    }
    // Past the end event nothing more is read: the body is released here.
    frames.reset();

    // Named events, not temporaries: GCC 12 destroys a temporary in a co_yield expression twice.
    ModelCompletion completion = decoder.finish();
    if (decoder.reply().isEmpty() && !completion.text.isEmpty()) {
        ModelWireEvent whole{ModelWireEvent::Kind::Text, completion.text, std::nullopt};
        co_yield whole;
    }
    ModelWireEvent complete{ModelWireEvent::Kind::Complete, QString(), std::move(completion)};
    co_yield complete;
}

} // namespace providers
