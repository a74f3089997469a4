// Loudness envelope of a whole WAV or MP3 file: the root-mean-square level of every 20 ms
// window, scaled so that ordinary speech opens the mouth fully.

#include "audio_envelope.h"

#include "orvessa_cubism_core.h"

#include "audio_sources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

using cubism_bridge::FrameSource;

constexpr std::uint32_t kMaxAudioLength = 40u * 1024u * 1024u;
// At 20 ms a value this covers ten minutes of sound: 30000 * 0.02 s = 600 s.
constexpr std::uint32_t kMaxValues = 30000;
constexpr std::size_t kBlockFrames = 2048;
constexpr int kMaxChannels = 8;
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;
constexpr double kWindowSeconds = 0.02;
constexpr double kGain = 3.2;

// The length test must come first, since the second comparison reads up to byte 11. Input that
// fails here is tried as MP3.
bool isRiffWave(const std::uint8_t *data, std::uint32_t length)
{
    return length >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

// The count covers the samples of all channels and must be above zero. With the gain, a root mean
// square of 0.25 gives 0.8, and from 0.3125 upwards the level stays at 1.
float levelOf(double sumOfSquares, std::uint64_t samples)
{
    return static_cast<float>(std::min(std::sqrt(sumOfSquares / static_cast<double>(samples)) * kGain, 1.0));
}

std::int32_t envelope(const std::uint8_t *data, std::uint32_t length, float *values, std::uint32_t capacity,
                      double *durationMs)
{
    std::unique_ptr<FrameSource> source = isRiffWave(data, length)
        ? cubism_bridge::openWavSource(data, length)
        : cubism_bridge::openMp3Source(data, length);
    if (!source)
        return -1;
    const int channels = source->channels();
    const int sampleRate = source->sampleRate();
    if (channels < 1 || channels > kMaxChannels || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate)
        return -1;

    // Counted in frames, not samples: 44100 Hz gives 882, and the lowest accepted rate, 8000 Hz,
    // gives 160.
    const std::uint64_t window = std::max<long>(1, std::lround(sampleRate * kWindowSeconds));
    // Sized for the largest channel count accepted above, so a full block fits whatever the file's
    // layout.
    auto block = std::make_unique<float[]>(kBlockFrames * kMaxChannels);
    std::uint32_t written = 0;
    std::uint64_t framesDecoded = 0;
    std::uint64_t inWindow = 0;
    double sum = 0.0;
    bool full = false;

    // The sum and the frame count live outside the loop because windows straddle blocks: at 44100
    // Hz a block of 2048 frames completes two windows and leaves 284 frames for the next.
    while (!full) {
        const std::size_t frames = source->readBlock(block.get(), kBlockFrames);
        if (frames == 0)
            break;
        for (std::size_t f = 0; f < frames && !full; ++f) {
            const float *frame = block.get() + f * static_cast<std::size_t>(channels);
            for (int c = 0; c < channels; ++c) {
                const double sample = frame[c];
                // One NaN or infinity would spoil the whole window's sum. Such a sample is left
                // out of the sum but still counted in the divisor, so it weighs as silence.
                if (std::isfinite(sample))
                    sum += sample * sample;
            }
            ++framesDecoded;
            if (++inWindow == window) {
                values[written++] = levelOf(sum, static_cast<std::uint64_t>(channels) * window);
                sum = 0.0;
                inWindow = 0;
                // Stops both loops before a write could land past the end of values.
                full = written == capacity;
            }
        }
    }

    std::uint64_t framesConsumed = framesDecoded;
    if (full) {
        // The values cover exactly capacity windows, however long the file goes on.
        framesConsumed = static_cast<std::uint64_t>(capacity) * window;
    } else if (inWindow > 0) {
        // The last, shorter window is averaged over the frames it really has, so a short tail is
        // not made quieter. There is room for it, because full is false here.
        values[written++] = levelOf(sum, static_cast<std::uint64_t>(channels) * inWindow);
    }
    *durationMs = static_cast<double>(framesConsumed) * 1000.0 / sampleRate;
    // A file that opens but yields no frames also answers -1, with the duration already set to 0.
    return written > 0 ? static_cast<std::int32_t>(written) : -1;
}

} // namespace

extern "C" OV_EXPORT int32_t ov_audio_envelope_decode(const uint8_t *data, uint32_t length, float *values,
                                                      uint32_t capacity, double *durationMs)
{
    if (!data || !values || !durationMs || length < 1 || length > kMaxAudioLength || capacity < 1
            || capacity > kMaxValues)
        return -1;
    // No exception may leave through the C interface.
    try {
        return envelope(data, length, values, capacity, durationMs);
    } catch (...) {
        return -1;  // out of memory for the decoder or the block buffer
    }
}
