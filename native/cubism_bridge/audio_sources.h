#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace cubism_bridge {

// Decoded audio, read front to back in interleaved float frames (one sample per channel).
class FrameSource
{
public:
    virtual ~FrameSource() = default;

    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }

    // Up to maxFrames frames into frames (room for maxFrames x channels floats); fewer only at
    // the end of the audio, 0 once it is over.
    virtual std::size_t readBlock(float *frames, std::size_t maxFrames) = 0;

protected:
    int m_channels = 0;
    int m_sampleRate = 0;
};

// Both read from the caller's memory without copying it; null when the data cannot be opened.
// WAV samples arrive as floats in -1..1 whatever the file's own sample format (float files
// pass their values through); MP3 arrives as 16-bit samples scaled by 1/32768.
std::unique_ptr<FrameSource> openWavSource(const std::uint8_t *data, std::size_t length);
std::unique_ptr<FrameSource> openMp3Source(const std::uint8_t *data, std::size_t length);

} // namespace cubism_bridge
