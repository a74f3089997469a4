/*
 * Checks what "create" answers and what it leaves behind. Successful creations are compared with
 * bounds taken straight from the bridge and with mip chain sizes worked out by hand or by
 * chainBytes. Failing ones must give an exact message and bring the scene count, texture registry,
 * live models and device textures back to where they were. Most cases start from the fixture's
 * arguments and change or remove a single entry, so a result can be traced to that entry.
 */
#include "plugin_harness.h"

#include "soft_gpu.h"

#include <gtest/gtest.h>

using namespace native_live2d_plugin_test;
using native_cubism_bridge_test::kitProbe;
using native_cubism_bridge_test::readAsset;

namespace {

// Keeps the order of the entries, so comparing with a vector also fixes the order of the reply's
// keys. A key that is no string shows up as "?", and a value that is no map gives an empty list.
std::vector<std::string> keysOf(const EncodableValue &map)
{
    std::vector<std::string> keys;
    if (const auto *entries = map.as<EncodableMap>()) {
        for (const auto &[key, value] : *entries)
            keys.push_back(key.as<QString>() ? key.as<QString>()->toStdString() : "?");
    }
    return keys;
}

// What lives once nothing should: no scene in the bridge, no texture on the device.
struct Baseline
{
    // Textures are compared with the number alive at this moment, so build it before the creation
    // under test. Models are compared with zero instead.
    Baseline() : textures(softDevice()->liveTextures) {}
    void expectReached() const
    {
        drainRenderQueue();
        EXPECT_EQ(kitProbe().liveModels, 0);
        EXPECT_EQ(softDevice()->liveTextures, textures);
    }
    std::int64_t textures;
};

} // namespace

TEST(Live2dSceneCreation, RepliesWithTheScene)
{
    PluginHarness harness;
    const EncodableValue reply = harness.call("create", fixtureArguments());
    EXPECT_EQ(keysOf(reply), (std::vector<std::string>{"textureId", "meshCount", "bounds", "maxSize", "atlasBytes",
                                                        "backend", "loadMetrics"}));
    EXPECT_EQ(*reply.member("textureId"), EncodableValue(std::int64_t(1)));
    EXPECT_EQ(*reply.member("meshCount"), EncodableValue(std::int32_t(10)));
    EXPECT_EQ(*reply.member("maxSize"), EncodableValue(std::int32_t(4096)));
    // The fixture's atlases count with their full mip chains: 21,844 bytes for 64 x 64 and 5,460
    // for 32 x 32, together 27,304.
    EXPECT_EQ(*reply.member("atlasBytes"), EncodableValue(std::int64_t(chainBytes(64, 64) + chainBytes(32, 32))));
    EXPECT_EQ(*reply.member("backend"), EncodableValue("Software"));
    EXPECT_EQ(keysOf(*reply.member("loadMetrics")), (std::vector<std::string>{"native_init_ms", "atlas_decode_upload_ms"}));
    for (const char *metric : {"native_init_ms", "atlas_decode_upload_ms"})
        EXPECT_GE(*reply.member("loadMetrics")->member(metric)->as<double>(), 0.0) << metric;

    // The bounds are the bridge's own, measured once at creation.
    const std::vector<std::uint8_t> rig = readAsset("live2d/fixture/fixture.ovmoc");
    OvSoftDevice device{};
    mesh_raster::initialiseDevice(device);
    OvGpuBounds bounds{};
    const OvGpuApi &table = *native_cubism_bridge_test::bridge().gpuApi();
    OvGpuScene *scene = table.create(rig.data(), std::int32_t(rig.size()), nullptr, 0, &device, &bounds);
    ASSERT_NE(scene, nullptr);
    // The bounds were written to a local struct, so they stay readable after the scene is gone.
    // The device is declared before the scene and outlives it.
    table.destroy(scene);
    // Compared exactly, without a tolerance, because both sides come from the same bridge and the
    // same rig.
    EXPECT_EQ(*reply.member("bounds"), EncodableValue(EncodableList{bounds.minX, bounds.minY, bounds.maxX, bounds.maxY}));
}

// The limit applies to the longer side and the shape is kept: 1,024 x 512 at 300 becomes 300 x
// 150, and 5,000 x 100 at 4,096 becomes 4,096 x 82, as 81.92 rounds up. A limit of 1 << 40 has
// only zeros in its low 32 bits, so cutting it to 32 bits would give one pixel, 4 bytes, instead
// of the expected 2,796,204.
TEST(Live2dSceneCreation, AtlasesAreDecodedAtTheirLimitAndCounted)
{
    PluginHarness harness;
    const QByteArray wide = png(1024, 512);
    const QByteArray large = png(2048, 2048, Qt::blue);
    // A null value marks the case where the key is left out of the map altogether.
    const EncodableValue noLimit; // absent
    struct Case
    {
        const char *name;
        EncodableList textures;
        EncodableValue maxTextureSize;
        std::int64_t atlasBytes;
    } cases[] = {
        {"1,024 x 512", {wide}, std::int32_t(4096), 2796204},
        {"1 x 1", {png(1, 1)}, std::int32_t(4096), 4},
        {"two of 2,048 x 2,048", {large, large}, std::int32_t(4096), 44739240},
        {"no atlas", {}, std::int32_t(4096), 0},
        {"never enlarged", {png(200, 100)}, std::int32_t(4096), chainBytes(200, 100)},
        {"scaled to 300", {wide}, std::int32_t(300), chainBytes(300, 150)},
        {"10,000 caps at 4,096", {png(5000, 100)}, std::int32_t(10000), chainBytes(4096, 82)},
        {"a 64-bit limit", {wide}, std::int64_t(1) << 40, 2796204},
        {"0 gives one pixel", {wide}, std::int32_t(0), 4},
        {"a missing limit gives one pixel", {wide}, noLimit, 4},
        {"a negative limit gives one pixel", {wide}, std::int32_t(-5), 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EncodableMap arguments = fixtureArguments();
        setArgument(arguments, "textures", c.textures);
        // The fixture brings its own limit of 4,096, which has to go first or the case without a
        // limit would silently use it.
        std::erase_if(arguments, [](const auto &entry) { return entry.first == EncodableValue("maxTextureSize"); });
        if (!c.maxTextureSize.isNull())
            arguments.emplace_back("maxTextureSize", c.maxTextureSize);
        const EncodableValue reply = harness.call("create", arguments);
        // A failed call returns an empty value, so this stops the test before the lines below
        // dereference a missing member.
        ASSERT_NE(reply.member("atlasBytes"), nullptr);
        EXPECT_EQ(*reply.member("atlasBytes"), EncodableValue(c.atlasBytes));
        // The reported maximum stays 4,096 whatever limit was asked for; only the atlas sizes
        // follow the request.
        EXPECT_EQ(*reply.member("maxSize"), EncodableValue(std::int32_t(4096)));
        // Each case gives its scene back, so the loop never has more than one alive.
        harness.call("dispose", idArguments(*reply.member("textureId")->integer()));
    }
    // Without "textures" at all the scene is made and nothing is bound.
    EncodableMap bare = fixtureArguments();
    std::erase_if(bare, [](const auto &entry) { return entry.first == EncodableValue("textures"); });
    EXPECT_EQ(*harness.call("create", bare).member("atlasBytes"), EncodableValue(std::int64_t(0)));
}

TEST(Live2dSceneCreation, AFailedCreationLeavesNoTrace)
{
    // A copy, so the changed version doesn't reach the bridge's real table. It must live as long
    // as the cases, which hold its address as a plain integer.
    OvGpuApi laterVersion = *native_cubism_bridge_test::bridge().gpuApi();
    laterVersion.version = 2;
    QByteArray truncated = png(64, 64, QColor(10, 200, 30, 128));
    // Half a PNG still begins like one, so it fails with a different message from bytes that no
    // image reader recognises.
    truncated.truncate(truncated.size() / 2);
    // Exactly 67,108,864 bytes, the last size accepted. One byte more gives "Invalid model", while
    // this size gets as far as the bridge's own refusal.
    QByteArray mocLimit(64 * 1024 * 1024, '\0');
    struct Case
    {
        const char *name;
        const char *key;
        EncodableValue value;
        const char *message;
    } cases[] = {
        {"no table", "nativeApi", std::int64_t(0), "Native GPU ABI unavailable"},
        {"a table of another version", "nativeApi", std::int64_t(reinterpret_cast<std::uintptr_t>(&laterVersion)),
         "Native GPU ABI unavailable"},
        {"no moc", "moc", EncodableValue(), "Invalid model"},
        {"an empty moc", "moc", QByteArray(), "Invalid model"},
        {"a moc that is text", "moc", "OVRG", "Invalid model"},
        {"a moc one byte over 64 MiB", "moc", mocLimit + QByteArray(1, '\0'), "Invalid model"},
        // The largest moc allowed reaches the bridge, which refuses these bytes.
        {"a moc of 64 MiB", "moc", mocLimit, "Unsupported Cubism model"},
        {"a model with nothing visible", "moc",
         QByteArray::fromStdString([] {
             // The string is built from a begin and end pair, so zero bytes within the rig don't
             // cut it short.
             const auto bytes = readAsset("live2d/fixture/fixture_faint.ovmoc");
             return std::string(bytes.begin(), bytes.end());
         }()),
         "Model has no visible bounds"},
        {"springs that are no springs", "physics", QByteArray("{\"Version\": 3"), "Unsupported Cubism model"},
        {"an atlas that is text", "textures", EncodableList{"atlas.png"}, "Invalid atlas"},
        {"an empty atlas", "textures", EncodableList{QByteArray()}, "Invalid atlas"},
        {"an atlas no reader takes", "textures", EncodableList{QByteArray(300, 'x')}, "Cannot decode atlas"},
        {"a cut image", "textures", EncodableList{truncated}, "Cannot resize atlas"},
        {"a failure at the second atlas", "textures", EncodableList{png(16, 16), truncated},
         "Cannot resize atlas"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case restarts the texture ids, which is why the checks below can
        // rely on id 1.
        PluginHarness harness;
        // Taken after the harness is up and before the creation, so only what the failed creation
        // leaves behind can change the count. With the failing second atlas this also covers the
        // first one, which was good.
        const Baseline baseline;
        EncodableMap arguments = fixtureArguments();
        if (c.value.isNull())
            std::erase_if(arguments, [&c](const auto &entry) { return entry.first == EncodableValue(c.key); });
        else
            setArgument(arguments, c.key, c.value);
        harness.expectFailure("create", arguments, "gpu", c.message);
        EXPECT_EQ(harness.plugin()->sceneCount(), 0);
        EXPECT_EQ(harness.registry().texture(1), nullptr);
        // The id the failed creation would have used must be unknown to later calls as well.
        harness.expectFailure("frame", frameArguments(1, 8, 8), "disposed", "Unknown renderer");
        baseline.expectReached();
    }
}

// One argument map is reused for three creations, each changing only the springs. Unlike an empty
// or missing moc, empty or missing springs are accepted.
TEST(Live2dSceneCreation, BytesMayComeAsAnyTypedArray)
{
    PluginHarness harness;
    EncodableMap arguments = fixtureArguments();
    // Springs as 64-bit floats hold the same bytes; no springs at all is no physics.
    const std::vector<std::uint8_t> springs = readAsset("live2d/fixture/fixture.physics.json");
    std::vector<std::uint8_t> padded = springs;
    // Rounds the size up to whole doubles, for example 13 bytes to 16. The filling is spaces
    // because JSON allows trailing white space, where zero bytes would not be valid.
    padded.resize((springs.size() + 7) / 8 * 8, ' ');
    std::vector<double> asDoubles(padded.size() / 8);
    // Copies the raw bytes instead of converting numbers; the doubles are only a container and
    // their values mean nothing.
    std::memcpy(asDoubles.data(), padded.data(), padded.size());
    setArgument(arguments, "physics", asDoubles);
    EXPECT_GT(harness.createFixture(arguments), 0);
    setArgument(arguments, "physics", QByteArray());
    EXPECT_GT(harness.createFixture(arguments), 0);
    std::erase_if(arguments, [](const auto &entry) { return entry.first == EncodableValue("physics"); });
    EXPECT_GT(harness.createFixture(arguments), 0);
}
