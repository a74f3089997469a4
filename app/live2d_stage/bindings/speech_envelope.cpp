/*
 * Awaits the native decoder and moves its values and duration into the voice's own envelope type;
 * a failed measurement stays none.
 */
#include "live2d_stage/bindings/speech_envelope.h"

#include "live2d_stage/bindings/audio_envelope.h"

namespace live2d_stage {

QCoro::Task<std::optional<providers::WavEnvelope>> decodeSpeechEnvelope(QByteArray audio)
{
    std::optional<NativeAudioEnvelope> native = co_await decodeAudioEnvelope(std::move(audio));
    if (!native)
        co_return std::nullopt;
    co_return providers::WavEnvelope{std::move(native->values), native->durationMicros};
}

} // namespace live2d_stage
