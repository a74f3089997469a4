#include "providers/model_stream.h"

#include "core/stream/model_frames.h"

#include <optional>

namespace providers {

QCoro::AsyncGenerator<ModelWireEvent> decodeModelStream(QCoro::AsyncGenerator<QByteArray> stream, QString protocol,
                                                        bool toolsEnabled, QString callPrefix, ModelLimits limits)
{
    ModelDecoder decoder(protocol, limits, toolsEnabled, std::move(callPrefix));
    std::optional<QCoro::AsyncGenerator<core::WireFrame>> frames(
        core::modelFrames(std::move(stream), core::FrameOptions{.eventBytes = limits.frameBytes,
                                                    .ndjson = protocol == u"ollama",
                                                    .wireBytes = limits.wireBytes}));
    // One list for the events of every frame, so that its storage is allocated once.
    QList<ModelWireEvent> events;
    auto frame = co_await frames->begin();
    while (frame != frames->end()) {
        events.clear();
        decoder.consume(*frame, events);
        for (ModelWireEvent &event : events)
            co_yield event;
        if (decoder.stopped())
            break;
        co_await ++frame;
    }
    // Past the end event nothing more is read: the body is released here.
    frames.reset();

    // Named events, not temporaries (docs/coroutines.md).
    ModelCompletion completion = decoder.finish();
    if (decoder.reply().isEmpty() && !completion.text.isEmpty()) {
        ModelWireEvent whole{ModelWireEvent::Kind::Text, completion.text, std::nullopt};
        co_yield whole;
    }
    ModelWireEvent complete{ModelWireEvent::Kind::Complete, QString(), std::move(completion)};
    co_yield complete;
}

} // namespace providers
