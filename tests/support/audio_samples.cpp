/*
 * Produces audio test data as byte vectors without touching the disk. makeWav encodes the samples
 * into a data block first, then builds the format block, and only then joins them, because the
 * RIFF header states both sizes. makeMp3 instead lets libsndfile encode into a growable buffer
 * that it reaches through callbacks. sine returns interleaved floats in the layout makeMp3 takes.
 * The functions share no state between calls.
 */
#include "audio_samples.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace test_support {
namespace {

// Writes the low byte first whatever the host's byte order, as WAV requires: 0xFFFE is stored as
// FE FF.
void put16(std::vector<uint8_t> &out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

int64_t scaled(double sample, double scale, int64_t low, int64_t high)
{
    return std::clamp<int64_t>(std::llround(sample * scale), low, high);
}

// What the callbacks in makeMp3 work on: the file so far, and the offset of the next read or
// write.
struct MemorySink
{
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;
};

} // namespace

std::vector<uint8_t> makeWav(WavSample kind, uint16_t channels, uint32_t rate, const std::vector<double> &samples)
{
    const bool isFloat = kind == WavSample::Float32 || kind == WavSample::Float64;
    // The final 32 covers both Pcm32 and Float32.
    const uint16_t bits = kind == WavSample::Pcm8 ? 8
        : kind == WavSample::Pcm16 || kind == WavSample::ExtensiblePcm16 ? 16
        : kind == WavSample::Pcm24 ? 24
        : kind == WavSample::Float64 ? 64
        : 32;
    // Bytes in one frame, that is one sample for each channel: 2 channels of 16 bits give 4.
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    std::vector<uint8_t> data;
    for (double s : samples) {
        switch (kind) {
        case WavSample::Pcm8:
            // 8-bit WAV samples are unsigned around 128, unlike the wider ones: 0.0 becomes 128,
            // -1.0 becomes 0 and 1.0 becomes 255.
            data.push_back(static_cast<uint8_t>(scaled(s, 128, -128, 127) + 128));
            break;
        case WavSample::Pcm16:
        case WavSample::ExtensiblePcm16:
            put16(data, static_cast<uint16_t>(scaled(s, 32768, -32768, 32767)));
            break;
        case WavSample::Pcm24: {
            // The unsigned conversion keeps the two's complement bits, so the low three bytes are
            // the 24-bit sample: -1.0 is 0xFF800000 and is written as 00 00 80.
            const auto v = static_cast<uint32_t>(scaled(s, 8388608, -8388608, 8388607));
            for (int i = 0; i < 3; ++i)
                data.push_back(static_cast<uint8_t>(v >> (8 * i)));
            break;
        }
        case WavSample::Pcm32:
            put32(data, static_cast<uint32_t>(scaled(s, 2147483648.0, INT32_MIN, INT32_MAX)));
            break;
        case WavSample::Float32: {
            const float f = static_cast<float>(s);
            uint32_t bitsOf;
            // Copies the bit pattern rather than converting the number. Float samples are not
            // clamped, so values beyond 1 reach the file.
            std::memcpy(&bitsOf, &f, 4);
            put32(data, bitsOf);
            break;
        }
        case WavSample::Float64: {
            uint64_t bitsOf;
            std::memcpy(&bitsOf, &s, 8);
            put32(data, static_cast<uint32_t>(bitsOf));
            put32(data, static_cast<uint32_t>(bitsOf >> 32));
            break;
        }
        }
    }
    std::vector<uint8_t> fmt;
    const bool extensible = kind == WavSample::ExtensiblePcm16;
    // The format tag: 1 is integer PCM, 3 is IEEE float, and 0xFFFE says that the GUID further on
    // names the real format.
    put16(fmt, extensible ? 0xFFFE : isFloat ? 3 : 1);
    put16(fmt, channels);
    put32(fmt, rate);
    put32(fmt, rate * blockAlign);
    put16(fmt, blockAlign);
    put16(fmt, bits);
    if (extensible) {
        // Size of the extension that follows: 2 bytes of valid bits, 4 of speaker mask and 16 of
        // GUID.
        put16(fmt, 22);
        put16(fmt, bits);
        put32(fmt, 0);  // no speaker positions
        const uint8_t pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), pcmGuid, pcmGuid + 16);
    }
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own 8-byte header. With a 16-byte format block and 100 data
    // bytes it is 4 + 8 + 16 + 8 + 100 = 136, in a file of 144 bytes.
    put32(file, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(file, static_cast<uint32_t>(fmt.size()));
    file.insert(file.end(), fmt.begin(), fmt.end());
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    put32(file, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

std::vector<uint8_t> makeMp3(int channels, int rate, const std::vector<float> &interleaved)
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void *user) { return static_cast<sf_count_t>(static_cast<MemorySink *>(user)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void *user) {
        auto *sink = static_cast<MemorySink *>(user);
        const sf_count_t base = whence == SEEK_CUR ? sink->position
            : whence == SEEK_END                   ? static_cast<sf_count_t>(sink->bytes.size())
                                                   : 0;
        sink->position = base + offset;
        return sink->position;
    };
    io.read = [](void *out, sf_count_t count, void *user) {
        auto *sink = static_cast<MemorySink *>(user);
        const auto available = std::max<sf_count_t>(0, static_cast<sf_count_t>(sink->bytes.size()) - sink->position);
        const auto n = std::min(count, available);
        std::memcpy(out, sink->bytes.data() + sink->position, static_cast<std::size_t>(n));
        sink->position += n;
        return n;
    };
    io.write = [](const void *in, sf_count_t count, void *user) {
        auto *sink = static_cast<MemorySink *>(user);
        // Grows the buffer only when the write passes its end, so after seeking back the encoder
        // can overwrite earlier bytes and keep what follows them.
        const auto end = static_cast<std::size_t>(sink->position + count);
        if (sink->bytes.size() < end)
            sink->bytes.resize(end);
        std::memcpy(sink->bytes.data() + sink->position, in, static_cast<std::size_t>(count));
        sink->position += count;
        return count;
    };
    io.tell = [](void *user) { return static_cast<MemorySink *>(user)->position; };

    MemorySink sink;
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE *file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!file)
        return {};
    // libsndfile counts frames here, not samples: 2000 stereo values are 1000 frames.
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    // Closing makes the encoder write out what it still holds, so the bytes are complete only
    // after this call.
    sf_close(file);
    return sink.bytes;
}

std::vector<float> sine(int channels, int rate, double seconds, double amplitude, double hertz)
{
    // A fraction of a frame is dropped: 0.5 seconds at 11025 Hz gives 5512 frames.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out;
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hertz * f / rate)));
    }
    return out;
}

} // namespace test_support
