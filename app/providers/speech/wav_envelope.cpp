/*
 * Checks a WAV file in memory and reduces its samples to one loudness level per window. parse
 * walks the RIFF chunks once, noting the format fields and where the samples lie, then takes the
 * root mean square over all channels of each window. The walk checks every chunk size against the
 * buffer, so the sample loop needs no bounds test of its own.
 */
#include "providers/speech/wav_envelope.h"

#include "core/failures.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace providers {
namespace {

constexpr quint32 kUnknownSize = 0xFFFFFFFFu;

quint16 read16(const uchar *at)
{
    return qFromLittleEndian<quint16>(at);
}

quint32 read32(const uchar *at)
{
    return qFromLittleEndian<quint32>(at);
}

// value / divisor rounded to the nearest integer, halves away from zero (both positive).
qint64 roundedQuotient(qint64 value, qint64 divisor)
{
    return (2 * value + divisor) / (2 * divisor);
}

} // namespace

WavEnvelope WavEnvelope::parse(QByteArray &bytes)
{
    const qint64 size = bytes.size();
    if (size < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        throw core::FormatError(QStringLiteral("TTS 必须返回 PCM WAV 音频"));
    // Only written when a size is rewritten, so that an untouched file is never detached.
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());

    quint16 formatTag = 0, channels = 0, bitsPerSample = 0;
    quint32 sampleRate = 0;
    qint64 dataStart = -1, dataSize = 0;
    qint64 offset = 12;
    while (offset + 8 <= size) {
        const uchar *header = data + offset;
        qint64 chunkSize = read32(header + 4);
        const bool isData = std::equal(header, header + 4, "data");
        if (isData && chunkSize == kUnknownSize) {
            // In a 1044-byte file with this header at offset 36, the data size becomes 1000 and
            // the RIFF size 1036.
            chunkSize = size - offset - 8;
            uchar *writable = reinterpret_cast<uchar *>(bytes.data());
            qToLittleEndian<quint32>(quint32(chunkSize), writable + offset + 4);
            qToLittleEndian<quint32>(quint32(size - 8), writable + 4);
            // Calling bytes.data() may have detached a shared array and moved it, so both pointers
            // are set to the new memory.
            data = writable;
            header = data + offset;
        }
        if (offset + 8 + chunkSize > size)
            throw core::FormatError(QStringLiteral("WAV 音频不完整"));
        const uchar *body = header + 8;
        if (std::equal(header, header + 4, "fmt ") && chunkSize >= 16) {
            formatTag = read16(body);
            channels = read16(body + 2);
            sampleRate = read32(body + 4);
            bitsPerSample = read16(body + 14);
        } else if (isData) {
            dataStart = offset + 8;
            dataSize = chunkSize;
        }
        // Chunks start at even offsets and the pad byte is not in the size: a size of 5 advances 8
        // + 5 + 1 = 14 bytes.
        offset += 8 + chunkSize + (chunkSize & 1);
    }
    if (formatTag != 1 || bitsPerSample != 16 || channels < 1 || channels > 8 || sampleRate < 8000
        || sampleRate > 192000 || dataStart < 0 || dataSize <= 0)
        throw core::FormatError(QStringLiteral("口型分析目前支持 16-bit PCM WAV"));

    // A trailing partial frame is dropped: 1001 bytes of stereo give 250 frames.
    const qint64 frames = dataSize / (qint64(channels) * 2);
    // Frames in 20 ms: 44100 Hz gives 882, and 11025 Hz gives 221 (220.5 rounded up).
    const qint64 window = roundedQuotient(sampleRate, 50);
    WavEnvelope envelope;
    envelope.levels.reserve(std::size_t((frames + window - 1) / window));
    const uchar *samples = data + dataStart;
    for (qint64 first = 0; first < frames; first += window) {
        // The last window may be shorter and is averaged over its own sample count.
        const qint64 count = std::min(window, frames - first) * channels;
        const uchar *at = samples + first * channels * 2;
        // Integer squares are exact; one scaling at the end gives the mean of (sample / 32768)^2.
        qint64 sum = 0;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 sample = qint16(read16(at + 2 * i));
            sum += sample * sample;
        }
        const double rms = std::sqrt(double(sum) / double(count)) / 32768.0;
        // The gain makes an rms of 0.3125 reach the full level; louder windows are clamped to 1.
        envelope.levels.push_back(std::clamp(rms * 3.2, 0.0, 1.0));
    }
    envelope.durationMicros = roundedQuotient(frames * 1'000'000, sampleRate);
    return envelope;
}

} // namespace providers
