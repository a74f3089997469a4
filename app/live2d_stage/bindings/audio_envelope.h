#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace live2d_stage {

// The loudness of a piece of audio as the native library measures it: one value (0..1) per
// 20 ms window from the start, at most ten minutes of them, and the time they cover.
struct NativeAudioEnvelope
{
    std::vector<double> values;
    qint64 durationMicros = 0;
};

// The longest audio handed to the native decoder (40 MiB) and the most values it returns.
inline constexpr qsizetype kMaxEnvelopeAudioBytes = 40 * 1024 * 1024;
inline constexpr int kEnvelopeCapacity = 30000;

// Measures WAV or MP3 bytes on this thread; none when they cannot be read. Throws only when the
// native library cannot be bound.
std::optional<NativeAudioEnvelope> decodeAudioEnvelopeSync(const QByteArray &audio);

// The same on a worker thread with its own copy of the bytes. Empty or oversized audio gives none
// at once, without a worker.
QCoro::Task<std::optional<NativeAudioEnvelope>> decodeAudioEnvelope(QByteArray audio);

} // namespace live2d_stage
