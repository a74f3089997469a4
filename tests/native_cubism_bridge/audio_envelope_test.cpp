/*
 * Feeds generated WAV and MP3 bytes to the library's audio envelope call and checks the levels,
 * window counts and duration that come back. Most tests go through measure(), which owns the
 * output buffer and returns count, values and duration together; the refusal test calls the export
 * directly so it can break one argument at a time. Expected levels follow one rule: the root mean
 * square of a 20 ms window over all channels, times 3.2, capped at 1. Unwritten output is
 * recognised by filler values that no real result can have.
 */
#include "audio_samples.h"
#include "bridge_library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>

using namespace native_cubism_bridge_test;

namespace {

// The largest capacity the call accepts: RefusalsWriteNothing expects 30001 to be refused. At 20
// ms a window it covers 600 s of audio.
constexpr uint32_t kCapacity = 30000;

using Sample = test_support::WavSample;
using test_support::makeMp3;
using test_support::makeWav;
using test_support::sine;

// Samples come out interleaved, with the channel as the inner loop: two stereo frames give (0,0),
// (0,1), (1,0), (1,1). The callback receives the frame index first, then the channel.
std::vector<double> generate(std::size_t frames, uint16_t channels, const std::function<double(std::size_t, int)> &sample)
{
    std::vector<double> out;
    out.reserve(frames * channels);
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c)
            out.push_back(sample(f, c));
    }
    return out;
}

// One result of the call. When count is not positive, values still has its full capacity of filler
// and must not be read as levels. durationMs starts at -1 so that a written 0 can be told from no
// write at all.
struct Envelope
{
    int32_t count = 0;
    std::vector<float> values;
    double durationMs = -1;
};

Envelope measure(const std::vector<uint8_t> &audio, uint32_t capacity = kCapacity)
{
    Envelope e;
    // Levels lie between 0 and 1, so a -7 left in the result marks a slot that was not written.
    e.values.assign(capacity, -7.0f);
    e.count = bridge().audioEnvelope(audio.data(), static_cast<uint32_t>(audio.size()), e.values.data(), capacity,
                                     &e.durationMs);
    // Only a positive count may shrink the vector: -1 cast to size_t would ask for an enormous
    // size.
    if (e.count > 0)
        e.values.resize(static_cast<std::size_t>(e.count));
    return e;
}

bool audioLibraryLoaded()
{
    // RTLD_NOLOAD makes dlopen answer only for a library that is already mapped, so asking the
    // question does not load it.
    return dlopen("liborvessa_cubism_audio.so", RTLD_NOW | RTLD_NOLOAD) != nullptr;
}

} // namespace

// Loading a model must not map the decoders and their codec libraries: they load with the first
// envelope, which then works. In a fresh process, as other tests here load them.
TEST(AudioEnvelope, TheDecodersLoadAtTheFirstEnvelopeNotWithTheBridge)
{
    // The threadsafe style starts the test binary again for the child. The fast style would only
    // fork, and the child would inherit whatever libraries earlier tests had already loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code and its stderr text, as its variables are out of the
    // parent's reach. 96000 frames at 48 kHz are 2 s, so 100 windows; a level of 0.5 x 3.2 = 1.6
    // is capped at 1, which is above the 0.9 asked for.
    EXPECT_EXIT(
        {
            bridge();
            const bool before = audioLibraryLoaded();
            const Envelope e = measure(makeWav(Sample::Pcm16, 1, 48000, std::vector<double>(96000, 0.5)));
            const bool after = audioLibraryLoaded();
            std::fprintf(stderr, "before=%d after=%d values=%d", before, after, e.count);
            std::exit(!before && after && e.count == 100 && e.values.front() > 0.9f ? 0 : 1);
        },
        testing::ExitedWithCode(0), "before=0 after=1 values=100");
}

// A window is rate / 50 frames, rounded, and a started window counts as a whole value. At 11025 Hz
// the window is 220.5, rounded to 221, and 11025 / 221 = 49.9 gives 50 values; a window of 220
// would give 51.
TEST(AudioEnvelope, SilenceAndWindowCounts)
{
    struct Case
    {
        const char *name;
        uint32_t rate;
        std::size_t frames;
        int32_t values;
        // Follows from the frames, not from the number of windows: 44541 / 44100 s is 1010 ms,
        // although 51 full windows would be 1020 ms.
        double durationMs;
    } cases[] = {
        {"2 s at 48 kHz", 48000, 96000, 100, 2000.0},
        {"1.01 s at 44.1 kHz: 50 windows of 882 and one of 441", 44100, 44541, 51, 1010.0},
        {"11025 Hz rounds its window half up to 221", 11025, 11025, 50, 1000.0},
        {"lowest rate, window of 160", 8000, 8000, 50, 1000.0},
        {"highest rate", 192000, 19200, 5, 100.0},
        {"a single frame", 48000, 1, 1, 1000.0 / 48000.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Envelope e = measure(makeWav(Sample::Pcm16, 1, c.rate, std::vector<double>(c.frames, 0.0)));
        ASSERT_EQ(e.count, c.values);
        EXPECT_DOUBLE_EQ(e.durationMs, c.durationMs);
        for (float v : e.values)
            EXPECT_EQ(v, 0.0f);
    }
}

// The mean is taken over the samples of all channels together. With 0.25 on one of two channels
// the mean square is 0.0625 / 2, so the level is 0.177 x 3.2 = 0.566. With one of eight it is
// 0.0884 x 3.2 = 0.283. The 1000 Hz sine fits exactly 20 periods into each window of 960 frames,
// so every window has the same level.
TEST(AudioEnvelope, LevelsOfKnownSignals)
{
    const uint32_t rate = 48000;
    // The inner lambda captures level by value because it is called long after constant() has
    // returned.
    auto constant = [](double level) { return [level](std::size_t, int) { return level; }; };
    struct Case
    {
        const char *name;
        uint16_t channels;
        std::function<double(std::size_t, int)> sample;
        float expected;
    } cases[] = {
        {"full-scale square is capped at 1", 1, [](std::size_t f, int) { return f % 2 ? 1.0 : -1.0; }, 1.0f},
        {"sine of amplitude 0.1", 1,
         [](std::size_t f, int) { return 0.1 * std::sin(2 * std::numbers::pi * 1000.0 * f / 48000.0); },
         static_cast<float>(0.1 / std::numbers::sqrt2 * 3.2)},
        {"constant 0.25", 1, constant(0.25), 0.8f},
        {"silent left, 0.25 on the right", 2, [](std::size_t, int c) { return c == 1 ? 0.25 : 0.0; },
         static_cast<float>(0.25 * std::sqrt(0.5) * 3.2)},
        {"eight channels", 8, [](std::size_t, int c) { return c == 0 ? 0.25 : 0.0; },
         static_cast<float>(0.25 * std::sqrt(1.0 / 8.0) * 3.2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Envelope e = measure(makeWav(Sample::Float32, c.channels, rate, generate(48000, c.channels, c.sample)));
        ASSERT_EQ(e.count, 50);
        for (float v : e.values)
            EXPECT_NEAR(v, c.expected, 1e-4f);
    }
}

TEST(AudioEnvelope, EverySampleFormatReadsAsTheSameLevel)
{
    // 0.125 is exact in every integer format, so all of them must give 0.125 x 3.2.
    struct Case
    {
        const char *name;
        Sample kind;
    } cases[] = {
        {"8-bit", Sample::Pcm8},   {"16-bit", Sample::Pcm16},     {"24-bit", Sample::Pcm24},
        {"32-bit", Sample::Pcm32}, {"float", Sample::Float32},    {"double", Sample::Float64},
        {"extensible 16-bit", Sample::ExtensiblePcm16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 32000 interleaved samples are 16000 stereo frames, which is 1 s and 50 windows of 320
        // frames.
        const Envelope e = measure(makeWav(c.kind, 2, 16000, std::vector<double>(2 * 16000, 0.125)));
        ASSERT_EQ(e.count, 50);
        EXPECT_DOUBLE_EQ(e.durationMs, 1000.0);
        for (float v : e.values)
            EXPECT_NEAR(v, 0.4f, 1e-6f);
    }
}

TEST(AudioEnvelope, PartialWindowUsesItsOwnLength)
{
    // 1.5 windows of 0.25 at 8 kHz: the second value divides by the 80 frames it has.
    const Envelope e = measure(makeWav(Sample::Float32, 1, 8000, std::vector<double>(240, 0.25)));
    ASSERT_EQ(e.count, 2);
    EXPECT_NEAR(e.values[0], 0.8f, 1e-6f);
    // Dividing by the full 160 frames would give sqrt(80 x 0.0625 / 160) x 3.2 = 0.566 here
    // instead of 0.8.
    EXPECT_NEAR(e.values[1], 0.8f, 1e-6f);
    // 240 frames at 8 kHz are 30 ms; the partial window is not rounded up to 40 ms.
    EXPECT_DOUBLE_EQ(e.durationMs, 30.0);
}

TEST(AudioEnvelope, NonFiniteSamplesAreSkippedButCounted)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 8 kHz, windows of 160: the first half NaN, the second with every other sample infinite;
    // the other samples are 0.1, and both divisors stay 160.
    auto samples = generate(160, 1, [&](std::size_t f, int) { return f < 80 ? nan : 0.1; });
    const auto second = generate(160, 1, [&](std::size_t f, int) { return f % 2 ? inf : 0.1; });
    samples.insert(samples.end(), second.begin(), second.end());
    // A float format is needed here, as integer PCM cannot hold NaN or infinity.
    const Envelope e = measure(makeWav(Sample::Float32, 1, 8000, samples));
    ASSERT_EQ(e.count, 2);
    // The 80 finite samples sum to 0.8 in squares; over 160 that is 0.005, so the level is 0.0707
    // x 3.2 = 0.226. Dividing by the finite samples alone would give 0.32.
    EXPECT_NEAR(e.values[0], std::sqrt(80 * 0.01 / 160) * 3.2, 1e-5);
    EXPECT_NEAR(e.values[1], std::sqrt(80 * 0.01 / 160) * 3.2, 1e-5);
}

TEST(AudioEnvelope, CapacityStopsDecodingAndBoundsTheDuration)
{
    // One second, or 50 windows of 960 frames. With a smaller capacity the duration covers only
    // the windows returned: 10 x 20 ms = 200 ms.
    const auto audio = makeWav(Sample::Pcm16, 1, 48000, std::vector<double>(48000, 0.5));
    const Envelope ten = measure(audio, 10);
    EXPECT_EQ(ten.count, 10);
    EXPECT_DOUBLE_EQ(ten.durationMs, 200.0);
    const Envelope one = measure(audio, 1);
    EXPECT_EQ(one.count, 1);
    EXPECT_DOUBLE_EQ(one.durationMs, 20.0);
    // A capacity equal to the number of windows must not cut anything off.
    const Envelope exact = measure(audio, 50);
    EXPECT_EQ(exact.count, 50);
    EXPECT_DOUBLE_EQ(exact.durationMs, 1000.0);
}

TEST(AudioEnvelope, RefusalsWriteNothing)
{
    // Five windows of audio, so a call that was accepted would overwrite all four values below.
    const auto wav = makeWav(Sample::Pcm16, 1, 48000, std::vector<double>(4800, 0.5));
    float values[4] = {-7, -7, -7, -7};
    double duration = -7;
    // Calls the export directly, because measure() always passes valid pointers and the true
    // length.
    auto call = [&](const uint8_t *data, uint32_t length, float *out, uint32_t capacity, double *ms) {
        return bridge().audioEnvelope(data, length, out, capacity, ms);
    };
    const auto size = static_cast<uint32_t>(wav.size());
    EXPECT_EQ(call(nullptr, size, values, 4, &duration), -1);
    EXPECT_EQ(call(wav.data(), size, nullptr, 4, &duration), -1);
    EXPECT_EQ(call(wav.data(), size, values, 4, nullptr), -1);
    EXPECT_EQ(call(wav.data(), 0, values, 4, &duration), -1);
    EXPECT_EQ(call(wav.data(), size, values, 0, &duration), -1);
    // Refused on the numbers alone; the buffers behind them are far smaller and never read.
    EXPECT_EQ(call(wav.data(), 40u * 1024u * 1024u + 1u, values, 4, &duration), -1);
    // One above kCapacity. The array holds four floats, so the refusal has to come before any
    // write.
    EXPECT_EQ(call(wav.data(), size, values, 30001, &duration), -1);
    EXPECT_EQ(values[0], -7.0f);
    EXPECT_EQ(values[3], -7.0f);
    EXPECT_EQ(duration, -7.0);
}

TEST(AudioEnvelope, UnusableAudioGivesMinusOne)
{
    // The data is 8000 frames for any channel count; only the header's channels and rate differ
    // between the cases.
    auto wavWithRate = [](uint16_t channels, uint32_t rate) {
        return makeWav(Sample::Pcm16, channels, rate, std::vector<double>(channels * 8000u, 0.5));
    };
    const std::vector<uint8_t> riffOnly = {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V'};
    std::vector<uint8_t> rf64 = wavWithRate(1, 8000);
    // Only the four-byte tag changes. The rest stays the WAV that makeWav wrote, so the tag alone
    // decides the outcome.
    std::memcpy(rf64.data(), "RF64", 4);
    const std::vector<uint8_t> wav = wavWithRate(1, 8000);
    // In the usual WAV layout the format fields start at byte 20, so 30 bytes end in the middle of
    // them.
    const std::vector<uint8_t> cutShort(wav.begin(), wav.begin() + 30);
    std::vector<uint8_t> text(4000);
    // The text is 24 characters long, so the index wraps before the string's terminating zero.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<uint8_t>("plain words, not audio. "[i % 24]);
    struct Case
    {
        const char *name;
        std::vector<uint8_t> audio;
    } cases[] = {
        {"11 bytes starting RIFF go to the MP3 decoder", riffOnly},
        {"9 channels", wavWithRate(9, 8000)},
        {"7999 Hz", wavWithRate(1, 7999)},
        {"192001 Hz", wavWithRate(1, 192001)},
        {"RF64 is not read as WAV", rf64},
        {"text", text},
        {"a WAV header cut short", cutShort},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measure(c.audio).count, -1);
    }

    // A header without frames also gives -1, but unlike the refused arguments it does write the
    // duration.
    Envelope empty = measure(makeWav(Sample::Pcm16, 1, 48000, {}));
    EXPECT_EQ(empty.count, -1);
    EXPECT_EQ(empty.durationMs, 0.0) << "no frames: the duration is written as 0";
}

TEST(AudioEnvelope, Mp3IsDecodedFromMemory)
{
    // An ID3v2 tag in front (10-byte header, 100 bytes of padding) is skipped, not decoded.
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 100};
    // The size in an ID3v2 header leaves out the header itself: 10 + 100 = 110 bytes.
    tag.resize(110, 0);
    struct Case
    {
        const char *name;
        int channels;
        int rate;
        bool tagged;
    } cases[] = {
        {"mono 44.1 kHz", 1, 44100, false},
        {"stereo 48 kHz", 2, 48000, false},
        {"mono 16 kHz", 1, 16000, false},
        {"behind an ID3v2 tag", 1, 44100, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> mp3 = makeMp3(c.channels, c.rate, sine(c.channels, c.rate, 2.0, 0.25, 440.0));
        ASSERT_GT(mp3.size(), 1000u) << "libsndfile could not encode MP3";
        if (c.tagged)
            mp3.insert(mp3.begin(), tag.begin(), tag.end());
        const Envelope e = measure(mp3);
        // The encoder's delay and padding, announced in its info frame, are trimmed (gapless
        // decoding), so 2 s of samples come back as exactly 2 s.
        ASSERT_EQ(e.count, 100);
        EXPECT_DOUBLE_EQ(e.durationMs, 2000.0);
        // The first and last windows are left out of the level check. The inner ones should be
        // near 0.566; the slack of 0.03 allows for lossy coding and for windows that hold no whole
        // number of periods, such as 8.8 periods of 440 Hz in 20 ms.
        for (int i = 1; i < e.count - 1; ++i)
            EXPECT_NEAR(e.values[static_cast<std::size_t>(i)], 0.25 * std::sqrt(0.5) * 3.2, 0.03) << i;

        const Envelope capped = measure(mp3, 10);
        EXPECT_EQ(capped.count, 10);
        EXPECT_DOUBLE_EQ(capped.durationMs, 200.0);
    }
}

TEST(AudioEnvelope, ConcurrentCallsAreIndependent)
{
    // The amplitude grows from 0 to 0.3 over the second, so the windows differ in level and values
    // from a wrong position would show.
    const auto wav = makeWav(Sample::Float32, 1, 48000, generate(48000, 1, [](std::size_t f, int) {
        return 0.3 * std::sin(2 * std::numbers::pi * 300.0 * f / 48000.0) * (f / 48000.0);
    }));
    const auto mp3 = makeMp3(1, 44100, sine(1, 44100, 1.0, 0.2, 220.0));
    // Both references are measured before any thread starts, so they cannot be disturbed by the
    // calls under test.
    const Envelope wavAlone = measure(wav);
    const Envelope mp3Alone = measure(mp3);
    ASSERT_GT(wavAlone.count, 0);
    ASSERT_GT(mp3Alone.count, 0);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it while threads run. The other captures
        // are references, which is sound because the threads are joined before those objects go
        // out of scope.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                const Envelope &expected = t % 2 ? mp3Alone : wavAlone;
                const Envelope got = measure(t % 2 ? mp3 : wav);
                // The comparison is exact, with no tolerance: the same bytes must give the same
                // floats whatever runs beside them.
                if (got.count != expected.count || got.values != expected.values || got.durationMs != expected.durationMs)
                    ++mismatches;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
