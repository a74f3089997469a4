/*
 * Decodes a WAV or MP3 file held in memory into interleaved float frames, read block by block
 * through FrameSource. Each factory function builds a source and hands it out only after its
 * open() has succeeded, so the channel count and sample rate are set before the first readBlock().
 * For WAV, libsndfile pulls bytes through the memory callbacks; for MP3, bytes are pushed into
 * libmpg123 whenever it asks for more. Both sources keep a plain pointer to the caller's bytes,
 * which must therefore outlive them.
 */
#include "audio_sources.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cubism_bridge {

namespace {

// ---- WAV through libsndfile, reading the caller's buffer in place.

struct MemoryFile
{
    const std::uint8_t *data;
    sf_count_t length;
    // Stays between 0 and length: seeking clamps it and reading advances it by no more than what
    // is left. memoryRead relies on this.
    sf_count_t position;
};

sf_count_t memoryLength(void *user)
{
    return static_cast<MemoryFile *>(user)->length;
}

// Answers the new position, or -1 with the position unchanged. A target past the end is clamped:
// with length 100 and position 90, moving 20 forward gives 100.
sf_count_t memorySeek(sf_count_t offset, int whence, void *user)
{
    auto *file = static_cast<MemoryFile *>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->length;
    else if (whence != SEEK_SET)
        return -1;
    // Offsets come from the file's own headers; keep the arithmetic from overflowing.
    if (offset > file->length || offset < -file->length)
        return -1;
    const sf_count_t target = base + offset;
    if (target < 0)
        return -1;
    file->position = std::min(target, file->length);
    return file->position;
}

sf_count_t memoryRead(void *out, sf_count_t count, void *user)
{
    auto *file = static_cast<MemoryFile *>(user);
    if (count <= 0)
        return 0;
    // At the end this is 0, so nothing is copied and libsndfile sees the end of the file.
    const sf_count_t available = std::min(count, file->length - file->position);
    std::memcpy(out, file->data + file->position, static_cast<std::size_t>(available));
    file->position += available;
    return available;
}

// Fills the write slot of the callback table; the file is opened for reading only.
sf_count_t memoryWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t memoryTell(void *user)
{
    return static_cast<MemoryFile *>(user)->position;
}

// libsndfile keeps the address of m_file for its callbacks, so the object must not move while the
// sound is open. Moving the owning unique_ptr leaves it in place.
class WavSource final : public FrameSource
{
public:
    WavSource(const std::uint8_t *data, std::size_t length)
        : m_file{data, static_cast<sf_count_t>(length), 0}
    {
    }

    ~WavSource() override
    {
        // Also needed after a failed open(): a file refused for its container already has an open
        // handle.
        if (m_sound)
            sf_close(m_sound);
    }

    bool open()
    {
        SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
        SF_INFO info{};
        m_sound = sf_open_virtual(&io, SFM_READ, &info, &m_file);
        if (!m_sound)
            return false;
        // libsndfile recognises many formats by content. The mask drops the sample encoding and
        // leaves the container, so anything but WAV is refused.
        const int container = info.format & SF_FORMAT_TYPEMASK;
        if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX)
            return false;
        m_channels = info.channels;
        m_sampleRate = info.samplerate;
        return true;
    }

    std::size_t readBlock(float *frames, std::size_t maxFrames) override
    {
        // Counts in frames, so the buffer must hold maxFrames times the channel count in floats.
        const sf_count_t got = sf_readf_float(m_sound, frames, static_cast<sf_count_t>(maxFrames));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

private:
    MemoryFile m_file;
    SNDFILE *m_sound = nullptr;
};

// ---- MP3 through libmpg123's feed interface, handed the caller's buffer in slices.

class Mp3Source final : public FrameSource
{
public:
    static constexpr std::size_t kSampleBuffer = 2304;  // one MPEG frame of stereo samples
    static constexpr std::size_t kFeedSlice = 16 * 1024;

    Mp3Source(const std::uint8_t *data, std::size_t length) : m_data(data), m_length(length) {}

    ~Mp3Source() override
    {
        if (m_handle) {
            mpg123_close(m_handle);
            mpg123_delete(m_handle);
        }
    }

    bool open()
    {
        int error = MPG123_OK;
        m_handle = mpg123_new(nullptr, &error);
        if (!m_handle)
            return false;
        mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0);
        // Native rate and channel count, 16-bit: no resampling and no down-mix.
        mpg123_format_none(m_handle);
        const long *rates = nullptr;
        std::size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        // With all formats cleared above, each rate is allowed again as signed 16-bit only, the
        // type m_samples holds.
        for (std::size_t i = 0; i < rateCount; ++i)
            mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
        if (mpg123_open_feed(m_handle) != MPG123_OK)
            return false;

        // The stream is open once its first frame header has been read.
        while (true) {
            std::size_t done = 0;
            // A read of zero bytes makes the decoder parse up to the first header without
            // producing samples. MPG123_NEW_FORMAT is the way out on success; running out of input
            // before it fails the opening.
            const int result = mpg123_read(m_handle, reinterpret_cast<unsigned char *>(m_samples), 0, &done);
            if (result == MPG123_NEW_FORMAT)
                break;
            if (result == MPG123_NEED_MORE && feed())
                continue;
            if (result != MPG123_OK)
                return false;
        }
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_SIGNED_16)
            return false;
        m_sampleRate = static_cast<int>(rate);
        m_channels = channels;
        return true;
    }

    std::size_t readBlock(float *frames, std::size_t maxFrames) override
    {
        const auto channels = static_cast<std::size_t>(m_channels);
        // Keeps a request within m_samples: 1152 frames for stereo, 2304 for mono.
        const std::size_t framesPerRequest = kSampleBuffer / channels;
        std::size_t filled = 0;
        // A block may take several requests: 2048 stereo frames are read as 1152 and then 896.
        // Fewer frames than asked for means the stream has ended.
        while (filled < maxFrames) {
            const std::size_t request = std::min(maxFrames - filled, framesPerRequest);
            const std::size_t got = readFrames(request);
            if (got == 0)
                break;
            float *out = frames + filled * channels;
            // Maps 16-bit samples to -1 up to just below 1: -32768 becomes -1 and 16384 becomes
            // 0.5.
            for (std::size_t i = 0; i < got * channels; ++i)
                out[i] = static_cast<float>(m_samples[i]) * (1.0f / 32768.0f);
            filled += got;
        }
        return filled;
    }

private:
    // Hands over the next slice; false when the input is used up or refused. open() takes that as
    // failure, readFrames() as the end of the stream.
    bool feed()
    {
        if (m_fed >= m_length)
            return false;
        const std::size_t slice = std::min(kFeedSlice, m_length - m_fed);
        if (mpg123_feed(m_handle, m_data + m_fed, slice) != MPG123_OK)
            return false;
        m_fed += slice;
        return true;
    }

    // Whole frames into m_samples; 0 at the end of the stream or on a format change.
    std::size_t readFrames(std::size_t frames)
    {
        const std::size_t frameBytes = static_cast<std::size_t>(m_channels) * sizeof(std::int16_t);
        const std::size_t wanted = frames * frameBytes;
        auto *buffer = reinterpret_cast<unsigned char *>(m_samples);
        std::size_t total = 0;
        // m_ended is never reset, so once it is set further calls answer 0 without touching the
        // decoder.
        while (total < wanted && !m_ended) {
            std::size_t done = 0;
            const int result = mpg123_read(m_handle, buffer + total, wanted - total, &done);
            // Added before the result is examined, because bytes can arrive together with a
            // request for more input.
            total += done;
            if (result == MPG123_OK) {
                if (done == 0)
                    m_ended = true;  // no progress: nothing more will come
            } else if (result == MPG123_NEED_MORE) {
                if (!feed())
                    m_ended = true;
            } else if (result == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0;
                int encoding = 0;
                mpg123_getformat(m_handle, &rate, &channels, &encoding);
                // Callers read the rate and channel count once and size their windows by them. A
                // repeated header with the same values does not stop the decoding.
                if (rate != m_sampleRate || channels != m_channels)
                    m_ended = true;  // a stream that changes shape midway ends there
            } else {
                m_ended = true;
            }
        }
        // Drops an incomplete last frame: 10 bytes of stereo make 2 frames of 4 bytes.
        return total / frameBytes;
    }

    const std::uint8_t *m_data;
    std::size_t m_length;
    std::size_t m_fed = 0;
    bool m_ended = false;
    mpg123_handle *m_handle = nullptr;
    // Holds one request at a time; readBlock() converts it to floats before the next one
    // overwrites it.
    std::int16_t m_samples[kSampleBuffer] = {};
};

} // namespace

// When open() fails, the source is destroyed on return, which releases its handle, and the caller
// gets null.
std::unique_ptr<FrameSource> openWavSource(const std::uint8_t *data, std::size_t length)
{
    auto source = std::make_unique<WavSource>(data, length);
    return source->open() ? std::move(source) : nullptr;
}

std::unique_ptr<FrameSource> openMp3Source(const std::uint8_t *data, std::size_t length)
{
    auto source = std::make_unique<Mp3Source>(data, length);
    return source->open() ? std::move(source) : nullptr;
}

} // namespace cubism_bridge
