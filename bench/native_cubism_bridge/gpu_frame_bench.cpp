// One GPU frame of the default character at the stage's height (820 px, width from its bounds)
// with the idle motion moving: recording through the scene table and rasterising on the
// calling thread, split into update, encode and rasterise; and the "frame" round trip through
// the plug-in's channel, whose rasterising runs on the render queue.

#include "orvessa_cubism_core.h"

#include "atlas_upload.h"
#include "command_executor.h"
#include "orvessa_live2d_plugin.h"
#include "soft_objects.h"

#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"
#include "embedding/plugin_registrar.h"
#include "embedding/texture_registry.h"
#include "services/platform_services.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Times a character's frame by two routes that share the pose from IdleBatch and a width worked
// out from the model's bounds. The direct route records a frame through the function table into a
// command buffer, then executes that buffer on the calling thread. The channel route sends create,
// frame and dispose messages to the plug-in and runs the event loop until each is answered. Both
// keep a sample per frame and report medians beside the library's own average, and both set up and
// release the character outside the timed loop.
constexpr int kStageHeight = 820;

std::vector<uint8_t> readAsset(const char *relative)
{
    std::ifstream file(std::string(ORVESSA_ASSET_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The stage's idle parameters at time t, as one frame's batch.
struct IdleBatch
{
    // ids, values and blends are parallel: entry i of each describes one parameter, and the array
    // in at() follows the same order. A new parameter means extending ids, blends and that array
    // together. values takes its size from ids, which must therefore stay declared first.
    std::vector<const char *> ids{"ParamAngleX", "ParamAngleY",   "ParamAngleZ",    "ParamBodyAngleX",
                                  "ParamBreath", "ParamEyeLOpen", "ParamEyeROpen",  "ParamMouthOpenY",
                                  "ParamCheek",  "ParamBrowLY",   "ParamBrowRY"};
    std::vector<double> values = std::vector<double>(ids.size());
    std::vector<int32_t> blends{0, 0, 0, 0, 0, 0, 0, 0, 1, 0x14000, 0x14000};

    void at(double t)
    {
        // The eyes are at 0.1 for the first 0.15 s of each four seconds, else at 0.95: t = 4.1
        // leaves 0.1 and blinks, t = 5 leaves 1 and does not.
        const double blink = std::fmod(t, 4.0) < 0.15 ? 0.1 : 0.95;
        const double shown[] = {3 * std::sin(0.43 * t), 2 * std::sin(0.37 * t), 2 * std::sin(0.61 * t),
                                2 * std::sin(0.4 * t),  0.5 + 0.45 * std::sin(1.6 * t), blink, blink,
                                0.5 + 0.5 * std::sin(9 * t), 0.3, 0.3, 0.3};
        std::copy(std::begin(shown), std::end(shown), values.begin());
    }
};

// Takes a copy because nth_element reorders it. An even count gives the upper of the two middle
// values, 3 for 1, 2, 3, 4; no samples, as when the first render fails, give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

int widthFor(const OvGpuBounds &bounds)
{
    // Keeps the model's proportions: bounds 2 wide and 4 high give 820 * 2 / 4 = 410. The height
    // of the bounds must not be zero.
    return int(std::lround(kStageHeight * (bounds.maxX - bounds.minX) / (bounds.maxY - bounds.minY)));
}

// Both benchmarks call this, and a process may hold one QCoreApplication, so the first call makes
// it and later calls return it. Qt refers to argc and argv for the application's whole life, hence
// the statics.
QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "native_cubism_bridge_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void BM_GpuFrameOfTheCharacter(benchmark::State &state)
{
    const auto rig = readAsset("live2d/character.ovmoc");
    const auto springs = readAsset("live2d/character.physics.json");
    const auto atlasBytes = readAsset("live2d/textures/character_0.png");
    application();
    const OvGpuApi &table = *ov_gpu_api();
    OvSoftDevice device{};
    mesh_raster::initialiseDevice(device);
    OvGpuBounds bounds{};
    OvGpuScene *scene = table.create(rig.data(), int32_t(rig.size()), springs.data(), int32_t(springs.size()),
                                     &device, &bounds);
    if (!scene) {
        state.SkipWithError(table.lastError());
        return;
    }
    mesh_raster::TexturePtr atlas = uploadAtlas(&device, atlasBytes, 4096);
    table.bindTexture(scene, 0, atlas.get());
    const int width = widthFor(bounds);
    mesh_raster::TexturePtr target(mesh_raster::createTexture(&device, OV_SOFT_FORMAT_BGRA8, width, kStageHeight));
    OvSoftRenderPass pass{};
    pass.colour = target.get();
    pass.colourLoad = OV_SOFT_LOAD_CLEAR;
    mesh_raster::CommandBufferPtr buffer(mesh_raster::createCommandBuffer(&device));

    IdleBatch batch;
    OvGpuFrame frame{};
    // The frame borrows these arrays from batch. at() overwrites the values in place, so the
    // pointers set here stay valid for the whole loop as long as the vectors are not resized.
    frame.ids = batch.ids.data();
    frame.values = batch.values.data();
    frame.blends = batch.blends.data();
    frame.count = int32_t(batch.ids.size());
    frame.width = width;
    frame.height = kStageHeight;
    frame.delta = 1.0 / 60;
    frame.commandBuffer = buffer.get();
    frame.renderPass = &pass;
    std::vector<double> totals, updates, encodes, rasterises;
    double t = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        batch.at(t += 1.0 / 60);
        mesh_raster::resetCommandBuffer(*buffer);
        double timings[2] = {0, 0};
        // 1 means success. A failure leaves the loop with break, not return, so that the scene and
        // the device's mask buffer are still released below.
        if (table.render(scene, &frame, timings) != 1) {
            state.SkipWithError(table.lastError());
            break;
        }
        const auto committed = std::chrono::steady_clock::now();
        if (!mesh_raster::executeCommandBuffer(*buffer)) {
            state.SkipWithError("the command buffer failed");
            break;
        }
        const auto end = std::chrono::steady_clock::now();
        totals.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        // render reports microseconds; 2500 becomes 2.5 ms.
        updates.push_back(timings[0] / 1000);
        encodes.push_back(timings[1] / 1000);
        rasterises.push_back(std::chrono::duration<double, std::milli>(end - committed).count());
    }
    state.counters["width"] = width;
    state.counters["height"] = kStageHeight;
    // The medians are taken separately, so the three parts need not add up to this total.
    state.counters["median_ms"] = median(totals);
    state.counters["update_ms"] = median(updates);
    state.counters["encode_ms"] = median(encodes);
    state.counters["rasterise_ms"] = median(rasterises);
    atlas.reset();
    table.destroy(scene);
    mesh_raster::releaseMaskBuffer(device);
}
BENCHMARK(BM_GpuFrameOfTheCharacter)->Unit(benchmark::kMillisecond)->MinTime(2.0);

QByteArray bytesOf(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Runs the event loop until the answer arrives.
platform::MethodResponse await(platform::MethodChannel &channel, const QString &method, const platform::EncodableValue &arguments)
{
    std::optional<platform::MethodResponse> answer;
    // The callback writes to a local by reference, so this function has to stay until it has run.
    // An answer given at once skips the loop below; otherwise WaitForMoreEvents sleeps between
    // events, and with no answer it would wait for good.
    channel.invokeMethod(method, arguments, [&answer](platform::MethodResponse response) { answer = std::move(response); });
    while (!answer)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::move(*answer);
}

void BM_GpuFrameRoundTripThroughTheChannel(benchmark::State &state)
{
    application();
    platform::InProcessMessenger messenger;
    platform::TextureRegistry registry;
    platform::PlatformServices services;
    // Holds the plug-in after the registrar's block ends. Declared after the messenger, registry
    // and services, this reference is dropped before they are destroyed.
    std::shared_ptr<platform::Plugin> plugin;
    {
        platform::PluginRegistrar registrar(QString::fromLatin1(OrvessaLive2dPlugin::kRegistrarKey),
                                            messenger.pluginEnd(), registry, services, nullptr,
                                            [&plugin](std::shared_ptr<platform::Plugin> made) { plugin = std::move(made); });
        OrvessaLive2dPlugin::registerWithRegistrar(registrar);
    }
    platform::MethodChannel channel(messenger.appEnd(), QString::fromLatin1(OrvessaLive2dPlugin::kChannel));
    // The function table's address travels as a 64-bit integer, which has meaning because both
    // ends are in one process.
    const platform::MethodResponse created = await(
        channel, "create",
        platform::EncodableMap{
            {"nativeApi", std::int64_t(reinterpret_cast<std::uintptr_t>(ov_gpu_api()))},
            {"moc", bytesOf(readAsset("live2d/character.ovmoc"))},
            {"physics", bytesOf(readAsset("live2d/character.physics.json"))},
            {"textures", platform::EncodableList{bytesOf(readAsset("live2d/textures/character_0.png"))}},
            {"maxTextureSize", std::int32_t(4096)}});
    const auto *reply = std::get_if<platform::EncodableValue>(&created);
    if (!reply || !reply->member("textureId")) {
        state.SkipWithError("the plug-in refused the character");
        return;
    }
    const std::int64_t id = *reply->member("textureId")->integer();
    const platform::EncodableList &box = *reply->member("bounds")->as<platform::EncodableList>();
    OvGpuBounds bounds{};
    bounds.minX = *box[0].as<double>();
    bounds.minY = *box[1].as<double>();
    bounds.maxX = *box[2].as<double>();
    bounds.maxY = *box[3].as<double>();
    const int width = widthFor(bounds);

    IdleBatch batch;
    platform::EncodableList ids;
    for (const char *name : batch.ids)
        ids.emplace_back(name);
    std::vector<double> trips, presents;
    double t = 0;
    for (auto _ : state) {
        batch.at(t += 1.0 / 60);
        // Starts after the pose is worked out but before the message is built, so putting ids,
        // values and blends into the map counts in the trip.
        const auto start = std::chrono::steady_clock::now();
        const platform::MethodResponse answer = await(
            channel, "frame",
            platform::EncodableMap{{"id", id},
                                   {"width", std::int32_t(width)},
                                   {"height", std::int32_t(kStageHeight)},
                                   {"delta", 1.0 / 60},
                                   {"ids", ids},
                                   {"values", batch.values},
                                   {"blends", batch.blends}});
        trips.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        const auto *frame = std::get_if<platform::EncodableValue>(&answer);
        if (!frame || !frame->member("presentMicros")) {
            state.SkipWithError("a frame was refused or paused");
            break;
        }
        presents.push_back(*frame->member("presentMicros")->as<double>() / 1000);
    }
    state.counters["round_trip_ms"] = median(trips);
    state.counters["rasterise_ms"] = median(presents);
    // Waits for the answer, so the plug-in has replied to the message before the channel and
    // messenger are destroyed.
    await(channel, "dispose", platform::EncodableMap{{"id", id}});
}
BENCHMARK(BM_GpuFrameRoundTripThroughTheChannel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
