#pragma once

#include <QByteArray>

#include <vector>

namespace providers {

// The loudness of spoken audio, one level (0..1) per 20 ms from the start, that the mouth follows.
struct WavEnvelope
{
    std::vector<double> levels;
    qint64 durationMicros = 0;

    // Reads a 16-bit PCM WAV (1..8 channels, 8..192 kHz). A "data" chunk whose size was never
    // filled in (0xFFFFFFFF, a streamed file) is taken to run to the end, and its size and the
    // RIFF size are written into bytes so the file played carries true sizes. Throws
    // core::FormatError for anything else.
    static WavEnvelope parse(QByteArray &bytes);

    // The level at a position from the start; the first or last level outside them, 0 without any.
    double at(qint64 positionMicros) const
    {
        if (levels.empty())
            return 0;
        const qint64 index = positionMicros / 1000 / 20;
        if (index <= 0)
            return levels.front();
        return index >= qint64(levels.size()) ? levels.back() : levels[std::size_t(index)];
    }

    bool operator==(const WavEnvelope &) const = default;
};

} // namespace providers
