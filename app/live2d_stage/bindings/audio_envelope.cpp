/*
 * Measures audio through the native library and returns the result as an optional envelope. The
 * synchronous function lends the library zeroed C buffers, checks what came back and only then
 * copies it out. The coroutine runs that same function on a worker and awaits it, so both give the
 * same answer for the same bytes.
 */
#include "live2d_stage/bindings/audio_envelope.h"

#include "live2d_stage/bindings/cubism_core.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace live2d_stage {
namespace {

bool measurable(const QByteArray &audio)
{
    return !audio.isEmpty() && audio.size() <= kMaxEnvelopeAudioBytes;
}

struct FreeDeleter
{
    void operator()(void *memory) const { std::free(memory); }
};

template<typename T>
std::unique_ptr<T, FreeDeleter> zeroed(std::size_t count)
{
    // Memory from calloc has to go back through free, hence the deleter. A failed allocation gives
    // null instead of throwing, so callers test the pointer.
    return std::unique_ptr<T, FreeDeleter>(static_cast<T *>(std::calloc(count, sizeof(T))));
}

} // namespace

std::optional<NativeAudioEnvelope> decodeAudioEnvelopeSync(const QByteArray &audio)
{
    if (!measurable(audio))
        return std::nullopt;
    // The library gets memory of its own, freed in every case (also when the binding throws).
    auto bytes = zeroed<uint8_t>(std::size_t(audio.size()));
    auto values = zeroed<float>(kEnvelopeCapacity);
    auto duration = zeroed<double>(1);
    if (!bytes || !values || !duration)
        return std::nullopt;
    std::memcpy(bytes.get(), audio.constData(), std::size_t(audio.size()));
    const int32_t count = CubismCore::shared().nativeAudioEnvelope(bytes.get(), uint32_t(audio.size()), values.get(),
                                                                   kEnvelopeCapacity, duration.get());
    const double milliseconds = *duration;
    // The count bounds the copy below, so one past the capacity would read beyond the buffer. A
    // duration that is not finite has no valid rounding to an integer.
    if (count < 1 || count > kEnvelopeCapacity || !std::isfinite(milliseconds))
        return std::nullopt;
    NativeAudioEnvelope envelope;
    envelope.values.assign(values.get(), values.get() + count);
    // The library reports milliseconds: 12.5 becomes 12500 microseconds.
    envelope.durationMicros = std::llround(milliseconds * 1000);
    return envelope;
}

QCoro::Task<std::optional<NativeAudioEnvelope>> decodeAudioEnvelope(QByteArray audio)
{
    if (!measurable(audio))
        co_return std::nullopt;
    // A deep copy: the worker shares nothing with the caller's bytes.
    QFuture<std::optional<NativeAudioEnvelope>> work =
        QtConcurrent::run(&decodeAudioEnvelopeSync, QByteArray(audio.constData(), audio.size()));
    std::optional<NativeAudioEnvelope> envelope = co_await work;
    co_return envelope;
}

} // namespace live2d_stage
