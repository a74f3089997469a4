#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace test_support {

enum class WavSample { Pcm8, Pcm16, Pcm24, Pcm32, Float32, Float64, ExtensiblePcm16 };

// A WAV file written by hand, so that channel counts and rates a normal encoder would refuse
// can be made too. samples are interleaved, in -1..1.
std::vector<uint8_t> makeWav(WavSample kind, uint16_t channels, uint32_t rate, const std::vector<double> &samples);

// MP3 from libsndfile's LAME encoder, entirely in memory; empty when the encoder is missing.
std::vector<uint8_t> makeMp3(int channels, int rate, const std::vector<float> &interleaved);

// seconds of a sine wave, the same on every channel, interleaved.
std::vector<float> sine(int channels, int rate, double seconds, double amplitude, double hertz);

inline QByteArray asBytes(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace test_support
