// Costs of the bridge's hot paths: one animated frame of the default character, making and
// releasing a model, and the loudness envelope of ten seconds of speech.

#include "orvessa_cubism_core.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Times three costs of a native library through its C interface: animating a loaded character,
// creating and destroying one, and computing the envelope of an audio clip. The character
// benchmarks read the same two assets before their loops, so disk access stays out of the timings.
// The audio benchmarks synthesise a signal, encode it in memory through libsndfile and hand the
// encoded bytes to a shared loop. A clip that cannot be encoded comes back empty, and that loop
// then reports an error instead of a time.
std::vector<uint8_t> readAsset(const char *relative)
{
    std::ifstream file(std::string(ORVESSA_ASSET_DIR) + "/" + relative, std::ios::binary);
    // Stream-buffer iterators take the raw bytes, including those that formatted reads would skip
    // as whitespace. A file that fails to open gives an empty vector, not an error.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What the stage writes every frame: the idle motion, an expression, weighted animation
// values and the mouth.
void characterFrame(OvModel *model, float t)
{
    ov_begin(model);
    ov_parameter(model, "ParamAngleX", 0, 3 * std::sin(0.43f * t));
    ov_parameter(model, "ParamAngleY", 0, 2 * std::sin(0.37f * t));
    ov_parameter(model, "ParamAngleZ", 0, 2 * std::sin(0.61f * t));
    ov_parameter(model, "ParamBodyAngleX", 0, 2 * std::sin(0.4f * t));
    ov_parameter(model, "ParamBreath", 0, 0.5f + 0.45f * std::sin(1.6f * t));
    ov_parameter(model, "ParamEyeLOpen", 0, 0.92f);
    ov_parameter(model, "ParamEyeROpen", 0, 0.92f);
    ov_parameter(model, "ParamEyeBallX", 0, 0);
    ov_parameter(model, "ParamEyeBallY", 0, 0);
    ov_parameter(model, "ParamMouthForm", 1, 1);
    ov_parameter(model, "ParamCheek", 1, 0.3f);
    ov_parameter(model, "ParamAngle_HeadX", 0x18000, 12 * std::sin(t));
    ov_parameter(model, "ParamBrowLY", 0x14000, 0.3f);
    ov_parameter(model, "ParamBrowRY", 0x14000, 0.3f);
    ov_parameter(model, "ParamMouthOpenY", 0, 0.5f + 0.5f * std::sin(9 * t));
    ov_update(model, 1.0f / 60.0f);
}

void BM_CharacterFrame(benchmark::State &state)
{
    const auto rig = readAsset("live2d/character.ovmoc");
    const auto springs = readAsset("live2d/character.physics.json");
    OvModel *model = ov_create(rig.data(), static_cast<uint32_t>(rig.size()), springs.data(),
                               static_cast<int32_t>(springs.size()));
    if (!model) {
        state.SkipWithError("character refused");
        return;
    }
    std::vector<NativeMesh> meshes(static_cast<std::size_t>(ov_mesh_count(model)));
    float t = 0;
    for (auto _ : state) {
        // The step is added first, so the first frame is at 1/60 s. It equals the delta given to
        // ov_update, which keeps pose and simulated time together.
        characterFrame(model, t += 1.0f / 60.0f);
        benchmark::DoNotOptimize(ov_meshes(model, meshes.data(), static_cast<int32_t>(meshes.size())));
    }
    state.counters["drawables"] = static_cast<double>(meshes.size());
    ov_destroy(model);
}
BENCHMARK(BM_CharacterFrame);

void BM_CreateAndDestroyCharacter(benchmark::State &state)
{
    const auto rig = readAsset("live2d/character.ovmoc");
    const auto springs = readAsset("live2d/character.physics.json");
    for (auto _ : state) {
        OvModel *model = ov_create(rig.data(), static_cast<uint32_t>(rig.size()), springs.data(),
                                   static_cast<int32_t>(springs.size()));
        benchmark::DoNotOptimize(model);
        ov_destroy(model);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rig.size()));
}
BENCHMARK(BM_CreateAndDestroyCharacter)->Unit(benchmark::kMicrosecond);

// The growing buffer and cursor behind libsndfile's callbacks, which are plain function pointers
// and reach it through their user argument.
struct MemoryFile
{
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;
};

// Ten seconds of a voice-like signal at 24 kHz mono, as WAV (16-bit) or MP3.
std::vector<uint8_t> speech(int format)
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void *user) { return static_cast<sf_count_t>(static_cast<MemoryFile *>(user)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void *user) {
        auto *file = static_cast<MemoryFile *>(user);
        // A whence other than SEEK_CUR and SEEK_END counts from the start. In a file of 1000
        // bytes, SEEK_END with offset -4 gives 996.
        file->position = (whence == SEEK_CUR ? file->position : whence == SEEK_END ? static_cast<sf_count_t>(file->bytes.size()) : 0) + offset;
        return file->position;
    };
    io.read = [](void *, sf_count_t, void *) -> sf_count_t { return 0; };
    io.write = [](const void *in, sf_count_t count, void *user) {
        auto *file = static_cast<MemoryFile *>(user);
        const auto end = static_cast<std::size_t>(file->position + count);
        // Grows and never shrinks: libsndfile goes back to rewrite a WAV header, and four bytes
        // written at position 4 of a 1000-byte file must leave the rest in place.
        if (file->bytes.size() < end)
            file->bytes.resize(end);
        std::memcpy(file->bytes.data() + file->position, in, static_cast<std::size_t>(count));
        file->position += count;
        return count;
    };
    io.tell = [](void *user) { return static_cast<MemoryFile *>(user)->position; };
    MemoryFile file;
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = 24000;
    info.format = format;
    SNDFILE *sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (!sound)
        return {};
    std::vector<float> samples(240000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 24000.0;
        // A 180 Hz tone with a peak of 0.3, swelling and fading three times a second, so the clip
        // holds 30 swells between silence and full level.
        samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 180 * t) * (0.5 + 0.5 * std::sin(2 * M_PI * 3 * t)));
    }
    sf_writef_float(sound, samples.data(), static_cast<sf_count_t>(samples.size()));
    // Closing writes what the encoder still holds and the final header, so the bytes are complete
    // only after it.
    sf_close(sound);
    return file.bytes;
}

void envelopeBench(benchmark::State &state, const std::vector<uint8_t> &audio)
{
    if (audio.empty()) {
        state.SkipWithError("could not encode the audio");
        return;
    }
    // The capacity in the call below is this size written out again; the two must change together.
    std::vector<float> values(30000);
    double duration = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ov_audio_envelope(audio.data(), static_cast<uint32_t>(audio.size()), values.data(),
                                                   30000, &duration));
    // The rate is in encoded bytes. Ten seconds are 480,000 bytes of samples as 16-bit WAV but
    // fewer as MP3, so compare the two formats by time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * audio.size()));
}

void BM_EnvelopeWav10s(benchmark::State &state)
{
    envelopeBench(state, speech(SF_FORMAT_WAV | SF_FORMAT_PCM_16));
}
BENCHMARK(BM_EnvelopeWav10s)->Unit(benchmark::kMillisecond);

void BM_EnvelopeMp310s(benchmark::State &state)
{
    envelopeBench(state, speech(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));
}
BENCHMARK(BM_EnvelopeMp310s)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
