/*
 * Drives the bridge's C functions on small fixture models and checks the mesh records and kit
 * counters that come back. A typical test creates a model, runs frames of begin, parameter calls
 * and update, then reads vertex positions, opacity or render order from the records. Position
 * pointers in a record lead into memory that each update rewrites, so a record is useful only
 * while its model lives. The kit's counters are shared by all models, which is why tests that
 * expect zero release their handles first.
 */
#include "bridge_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

using namespace native_cubism_bridge_test;

namespace {

// Drawables of the fixture, in container order.
enum Drawable { Probe, MaskBase, Masked, InvMasked, Glow, Shade, Back, Front, Fader, Spring, DrawableCount };

// Resting position of the Probe quad's first vertex. ParamProbeX and ParamProbeY shift it one unit
// per unit of parameter, so a value of 25 puts x at 24.5.
constexpr float kProbeBaseX = -0.5f;
constexpr float kProbeBaseY = 0.5f;
constexpr float kSpringBaseX = 1.75f;

// The record count passed to meshes must equal the model's own count, so the vector is sized from
// meshCount first. The records hold pointers, not copies of the vertices.
std::vector<NativeMesh> fetchMeshes(OvModel *model)
{
    std::vector<NativeMesh> meshes(static_cast<std::size_t>(bridge().meshCount(model)));
    EXPECT_EQ(bridge().meshes(model, meshes.data(), static_cast<int32_t>(meshes.size())), 1);
    return meshes;
}

// One frame as the application drives it: begin, parameters, update.
void frame(OvModel *model, std::initializer_list<std::pair<const char *, float>> parameters, float dt = 1.0f / 60.0f)
{
    // begin puts back the saved pose, so a parameter left out of the list returns to its saved
    // value instead of keeping the one from the previous frame.
    bridge().begin(model);
    for (const auto &[id, value] : parameters)
        bridge().parameter(model, id, OV_BLEND_SET, value);
    bridge().update(model, dt);
}

// Recovers the effective value of ParamProbeX from the deformed mesh, since the first vertex moves
// by exactly that amount. This lets tests check parameter handling without reading parameters
// back.
float probeOffsetX(OvModel *model)
{
    NativeMesh mesh{};
    EXPECT_EQ(bridge().mesh(model, Probe, &mesh), 1);
    return mesh.positions[0] - kProbeBaseX;
}

// Gives the absolute x of the spring's first vertex, so callers compare it with kSpringBaseX
// rather than with zero.
float springX(OvModel *model)
{
    NativeMesh mesh{};
    EXPECT_EQ(bridge().mesh(model, Spring, &mesh), 1);
    return mesh.positions[0];
}

} // namespace

TEST(ModelBridge, AvailableAndRecordLayout)
{
    EXPECT_EQ(bridge().available(), 1);
    ModelHandle model = createFixture();
    ASSERT_TRUE(model);

    // The record crosses into the application by offsets: check them on raw bytes, and check
    // that the padding at 36..39 is left as the caller wrote it.
    alignas(8) unsigned char raw[sizeof(NativeMesh)];
    // The fill pattern tells bytes the bridge wrote from bytes it left alone; zeroes would hide a
    // padding write of zero.
    std::memset(raw, 0xAB, sizeof raw);
    ASSERT_EQ(bridge().mesh(model.get(), Masked, reinterpret_cast<NativeMesh *>(raw)), 1);
    // Copies bytes out instead of casting the pointer, which keeps the read valid for any offset
    // and type. The sample argument only supplies the type; its value is overwritten.
    auto field = [&](std::size_t offset, auto sample) {
        std::memcpy(&sample, raw + offset, sizeof sample);
        return sample;
    };
    EXPECT_EQ(field(0, uint32_t{}), 4u);     // vertexCount
    EXPECT_EQ(field(4, uint32_t{}), 6u);     // indexCount
    EXPECT_EQ(field(8, int32_t{}), 0);       // textureIndex
    EXPECT_EQ(field(12, int32_t{}), 3);      // renderOrder
    EXPECT_EQ(field(16, uint32_t{}), 0u);    // constantFlags
    EXPECT_EQ(field(20, uint32_t{}), 1u);    // visible
    EXPECT_EQ(field(24, int32_t{}), 1);      // maskCount
    EXPECT_EQ(field(28, uint32_t{}), 1u);    // vertexPositionsChanged: first deformation
    EXPECT_EQ(field(32, float{}), 1.0f);     // opacity
    for (std::size_t i = 36; i < 40; ++i)
        EXPECT_EQ(raw[i], 0xAB) << "padding byte " << i;
    // Offset 64 holds a pointer to the mask list, and its first entry is a drawable index, here 1
    // for MaskBase.
    EXPECT_EQ(field(64, static_cast<const int32_t *>(nullptr))[0], MaskBase);
    EXPECT_EQ(field(72, float{}), 0.5f);     // multiply red
    EXPECT_EQ(field(76, float{}), 0.25f);
    // Each colour is four consecutive floats: multiply fills 72 to 87 and screen 88 to 103, which
    // puts screen alpha at 88 + 3 * 4 = 100.
    EXPECT_EQ(field(88, float{}), 0.125f);   // screen red
    EXPECT_EQ(field(100, float{}), 1.0f);    // screen alpha
}

// Each bad length has to be turned down before the kit starts, so the counters must read zero
// after every case. This holds only if no model from elsewhere is still alive.
TEST(ModelBridge, CreateRefusesBadLengthsWithoutStartingTheKit)
{
    const auto &rig = fixtureFiles().rig;
    // Serves two cases: a buffer whose stated length is far too large, and one whose stated length
    // is right but holds nothing after the magic.
    const uint8_t tiny[4] = {'O', 'V', 'R', 'G'};
    struct Case
    {
        const char *name;
        const uint8_t *bytes;
        uint32_t length;
    } cases[] = {
        {"null moc", nullptr, 100},
        {"3 bytes", rig.data(), 3},
        {"0 bytes", rig.data(), 0},
        // Refused on the length alone: the 4-byte buffer is never read past its end.
        {"64 MiB + 1", tiny, 64u * 1024u * 1024u + 1u},
        {"4 bytes of magic only", tiny, 4},
        {"one byte short", rig.data(), static_cast<uint32_t>(rig.size() - 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bridge().create(c.bytes, c.length, nullptr, 0), nullptr);
        const OvKitProbe probe = kitProbe();
        EXPECT_EQ(probe.kitStarted, 0);
        EXPECT_EQ(probe.liveModels, 0);
        EXPECT_EQ(probe.liveAllocations, 0);
    }
}

// These rigs are refused for what they contain. Whatever the attempt allocated must be returned,
// and the kit must be down again, since no other model is keeping it up.
TEST(ModelBridge, RefusesOffscreenAndExtendedBlendModelsWithoutLeaks)
{
    for (const char *file : {"live2d/fixture/fixture_offscreen.ovmoc", "live2d/fixture/fixture_extended_blend.ovmoc"}) {
        SCOPED_TRACE(file);
        const auto rig = readAsset(file);
        EXPECT_FALSE(createModel(rig, fixtureFiles().springs));
        const OvKitProbe probe = kitProbe();
        EXPECT_EQ(probe.kitStarted, 0);
        EXPECT_EQ(probe.liveModels, 0);
        EXPECT_EQ(probe.liveAllocations, 0);
    }
}

// The kit's life follows the number of live models: it is up from the first creation to the last
// release. Repeating the cycle shows that a stopped kit can start again with nothing left over
// from the previous round.
TEST(ModelBridge, KitRunsWhileAnyModelLivesAndRestartsAfterwards)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ModelHandle first = createFixture();
        ASSERT_TRUE(first);
        ModelHandle second = createFixture(false);
        ASSERT_TRUE(second);
        OvKitProbe probe = kitProbe();
        EXPECT_EQ(probe.liveModels, 2);
        EXPECT_EQ(probe.kitStarted, 1);
        EXPECT_EQ(probe.kitPrepared, 1);
        EXPECT_GT(probe.liveAllocations, 0);

        // A refusal while models live leaves the kit up and the models usable.
        std::vector<uint8_t> broken = fixtureFiles().rig;
        // The vector is a copy, so the shared fixture bytes stay intact for later rounds and
        // tests.
        broken[4] = 9;  // version
        EXPECT_FALSE(createModel(broken));
        EXPECT_EQ(kitProbe().kitStarted, 1);
        frame(first.get(), {{"ParamProbeX", 7.0f}});
        EXPECT_NEAR(probeOffsetX(first.get()), 7.0f, 1e-4f);

        // Releasing the older model first shows that the kit belongs to no particular model: it
        // stays up for the second one.
        first.reset();
        probe = kitProbe();
        EXPECT_EQ(probe.liveModels, 1);
        EXPECT_EQ(probe.kitStarted, 1);
        second.reset();
        probe = kitProbe();
        EXPECT_EQ(probe.liveModels, 0);
        EXPECT_EQ(probe.kitStarted, 0);
        EXPECT_EQ(probe.kitPrepared, 0);
        EXPECT_EQ(probe.liveAllocations, 0) << "every block the kit took was given back";
    }
    // Destroying null must be accepted and must not lower the live count, which is already zero
    // here.
    bridge().destroy(nullptr);
    EXPECT_EQ(kitProbe().liveModels, 0);
}

TEST(ModelBridge, MeshRecordsDescribeTheFixture)
{
    ModelHandle model = createFixture();
    ASSERT_TRUE(model);
    EXPECT_EQ(bridge().meshCount(model.get()), DrawableCount);
    EXPECT_EQ(bridge().meshCount(nullptr), 0);
    const auto meshes = fetchMeshes(model.get());

    // One row per drawable. The render orders run from 0 for Back to 9 for Front, so they differ
    // from the container order used as the index.
    struct Expected
    {
        Drawable drawable;
        uint32_t vertices;
        uint32_t indices;
        int32_t texture;
        uint32_t flags;
        int32_t renderOrder;
        std::vector<int32_t> masks;
    } expected[] = {
        {Probe, 4, 6, 0, 0, 1, {}},
        {MaskBase, 4, 6, 0, 0, 2, {}},
        {Masked, 4, 6, 0, 0, 3, {MaskBase}},
        {InvMasked, 4, 6, 0, 8 | 4, 4, {MaskBase}},  // inverted mask, double-sided
        {Glow, 4, 6, 1, 1, 5, {}},                    // additive
        {Shade, 4, 6, 1, 2, 6, {}},                   // multiplicative
        {Back, 4, 6, 0, 0, 0, {}},
        {Front, 4, 6, 0, 0, 9, {}},
        {Fader, 4, 6, 0, 0, 7, {}},
        {Spring, 6, 12, 0, 0, 8, {}},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.drawable);
        const NativeMesh &mesh = meshes[e.drawable];
        EXPECT_EQ(mesh.vertexCount, e.vertices);
        EXPECT_EQ(mesh.indexCount, e.indices);
        EXPECT_EQ(mesh.textureIndex, e.texture);
        EXPECT_EQ(mesh.constantFlags, e.flags);
        EXPECT_EQ(mesh.renderOrder, e.renderOrder);
        EXPECT_EQ(mesh.visible, 1u);
        EXPECT_EQ(mesh.opacity, 1.0f);
        // Stops the test on a wrong count, because the loop below would otherwise read past the
        // end of the mask list.
        ASSERT_EQ(mesh.maskCount, static_cast<int32_t>(e.masks.size()));
        for (std::size_t m = 0; m < e.masks.size(); ++m)
            EXPECT_EQ(mesh.masks[m], e.masks[m]);
        // Each index must name an existing vertex: with 4 vertices the largest valid index is 3.
        for (uint32_t i = 0; i < mesh.indexCount; ++i)
            EXPECT_LT(mesh.indices[i], mesh.vertexCount);
    }

    // The probe's quad: model units with y up, texture coordinates with v up on its cell.
    const NativeMesh &probe = meshes[Probe];
    // Pairs of x and y in the order top left, top right, bottom left, bottom right. The texture
    // coordinates follow the same order and cover a quarter of the atlas in each direction.
    const float positions[] = {-0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f};
    const float uvs[] = {0.0f, 1.0f, 0.25f, 1.0f, 0.0f, 0.75f, 0.25f, 0.75f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(probe.positions[i], positions[i]) << i;
        EXPECT_FLOAT_EQ(probe.uvs[i], uvs[i]) << i;
    }
    const float neutralMultiply[4] = {1, 1, 1, 1};
    const float neutralScreen[4] = {0, 0, 0, 1};
    const float maskedMultiply[4] = {0.5f, 0.25f, 1, 1};
    const float maskedScreen[4] = {0.125f, 0.25f, 0.375f, 1};
    // Compares the sixteen bytes of each colour exactly, so even a negative zero in place of zero
    // would fail.
    EXPECT_EQ(std::memcmp(probe.multiplyColor, neutralMultiply, sizeof neutralMultiply), 0);
    EXPECT_EQ(std::memcmp(probe.screenColor, neutralScreen, sizeof neutralScreen), 0);
    EXPECT_EQ(std::memcmp(meshes[Masked].multiplyColor, maskedMultiply, sizeof maskedMultiply), 0);
    EXPECT_EQ(std::memcmp(meshes[Masked].screenColor, maskedScreen, sizeof maskedScreen), 0);
}

TEST(ModelBridge, MeshAndMeshesRefuseBadArgumentsWithoutWriting)
{
    ModelHandle model = createFixture();
    ASSERT_TRUE(model);
    ModelHandle empty = createModel(readAsset("live2d/fixture/fixture_no_drawables.ovmoc"));
    ASSERT_TRUE(empty);

    // One record more than the model has, so that the call with DrawableCount + 1 still points at
    // memory that exists. A wrongly accepted call would then show up as changed bytes.
    std::vector<NativeMesh> records(DrawableCount + 1);
    // After this fill the pointers inside the records are meaningless, so the records may only be
    // compared as bytes and never followed.
    std::memset(records.data(), 0xCD, records.size() * sizeof(NativeMesh));
    const std::vector<NativeMesh> untouched = records;
    auto unchanged = [&] { return std::memcmp(records.data(), untouched.data(), records.size() * sizeof(NativeMesh)) == 0; };

    // The count must match exactly: with 10 drawables both 9 and 11 are refused. A partial fill is
    // never an option.
    EXPECT_EQ(bridge().meshes(model.get(), records.data(), DrawableCount - 1), 0);
    EXPECT_TRUE(unchanged()) << "a count one short writes nothing";
    EXPECT_EQ(bridge().meshes(model.get(), records.data(), DrawableCount + 1), 0);
    EXPECT_EQ(bridge().meshes(model.get(), nullptr, DrawableCount), 0);
    EXPECT_EQ(bridge().meshes(nullptr, records.data(), DrawableCount), 0);
    EXPECT_EQ(bridge().meshes(model.get(), records.data(), -1), 0);
    EXPECT_EQ(bridge().mesh(model.get(), DrawableCount, records.data()), 0);
    EXPECT_EQ(bridge().mesh(model.get(), -1, records.data()), 0);
    EXPECT_EQ(bridge().mesh(nullptr, 0, records.data()), 0);
    EXPECT_EQ(bridge().mesh(model.get(), 0, nullptr), 0);
    EXPECT_TRUE(unchanged());

    EXPECT_EQ(bridge().meshCount(empty.get()), 0);
    // Zero is the exact count for a model without drawables, so this succeeds with 1 while writing
    // nothing. The return value reports acceptance, not the number of records.
    EXPECT_EQ(bridge().meshes(empty.get(), records.data(), 0), 1);
    EXPECT_TRUE(unchanged());
}

// The low 16 bits of a code are a weight when the upper half is 1. With 0x18000 the weight is
// 32768 / 65535, so going from 10 towards 42 gives about 26.0002. With an upper half of zero, 1
// adds and 2 multiplies; the other codes tried here plainly set.
TEST(ModelBridge, ParameterBlendCodes)
{
    ModelHandle model = createFixture(false);
    ASSERT_TRUE(model);
    const float kStart = 10.0f;
    const float kInfinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char *name;
        const char *id;
        int32_t code;
        float value;
        float expected;
    } cases[] = {
        {"set", "ParamProbeX", 0, 42, 42},
        {"code 3 sets", "ParamProbeX", 3, 42, 42},
        {"negative code sets", "ParamProbeX", -1, 42, 42},
        {"upper bits 2 set", "ParamProbeX", 0x20000, 42, 42},
        {"full weight", "ParamProbeX", 0x1FFFF, 42, 42},
        {"zero weight keeps", "ParamProbeX", 0x10000, 42, kStart},
        {"half weight", "ParamProbeX", 0x18000, 42, kStart + 32.0f * (32768.0f / 65535.0f)},
        {"add", "ParamProbeX", 1, 5, kStart + 5},
        {"multiply", "ParamProbeX", 2, 3, kStart * 3},
        {"clamped to the range", "ParamProbeX", 0, 500, 100},
        {"added past the range", "ParamProbeX", 1, 95, 100},
        {"NaN changes nothing", "ParamProbeX", 0, std::nanf(""), kStart},
        {"infinity changes nothing", "ParamProbeX", 0, kInfinity, kStart},
        {"null id changes nothing", nullptr, 0, 42, kStart},
        {"unknown id has no effect", "ParamNotInThisModel", 0, 42, kStart},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the saved pose and sets 10 first, so no case depends on the one
        // before. "Changes nothing" therefore means the probe ends at 10, not at its resting
        // place.
        bridge().begin(model.get());
        bridge().parameter(model.get(), "ParamProbeX", OV_BLEND_SET, kStart);
        bridge().parameter(model.get(), c.id, c.code, c.value);
        bridge().update(model.get(), 0.0f);
        EXPECT_NEAR(probeOffsetX(model.get()), c.expected, 1e-3f);
    }
    // Null models are ignored by every model function.
    bridge().parameter(nullptr, "ParamProbeX", 0, 1.0f);
    // Passing means only that the calls return; there is no model whose state could be checked.
    bridge().begin(nullptr);
    bridge().update(nullptr, 0.1f);
}

TEST(ModelBridge, UpdatesRewriteStablePointersAndRaiseFlags)
{
    ModelHandle model = createFixture(false);
    ASSERT_TRUE(model);
    // Taken before any frame has run, so the comparison below also covers pointers handed out
    // straight after creation.
    const auto first = fetchMeshes(model.get());

    frame(model.get(), {});
    auto meshes = fetchMeshes(model.get());
    for (int d = 0; d < DrawableCount; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(meshes[d].vertexPositionsChanged, 0u) << "nothing moved since the first deformation";
        EXPECT_EQ(meshes[d].positions, first[d].positions);
        EXPECT_EQ(meshes[d].uvs, first[d].uvs);
        EXPECT_EQ(meshes[d].indices, first[d].indices);
        EXPECT_EQ(meshes[d].masks, first[d].masks);
    }

    // A view kept from the first fetch sees the new positions: they are rewritten in place.
    const float *probeView = first[Probe].positions;
    frame(model.get(), {{"ParamProbeX", 25.0f}, {"ParamProbeY", -40.0f}});
    meshes = fetchMeshes(model.get());
    EXPECT_NEAR(probeView[0], kProbeBaseX + 25.0f, 1e-4f);
    EXPECT_NEAR(probeView[1], kProbeBaseY - 40.0f, 1e-4f);
    // The flag describes the latest update alone and is kept per drawable: moving the probe must
    // not mark the other nine.
    for (int d = 0; d < DrawableCount; ++d)
        EXPECT_EQ(meshes[d].vertexPositionsChanged, d == Probe ? 1u : 0u) << d;

    // The same pose again: nothing moved.
    frame(model.get(), {{"ParamProbeX", 25.0f}, {"ParamProbeY", -40.0f}});
    EXPECT_EQ(fetchMeshes(model.get())[Probe].vertexPositionsChanged, 0u);

    // Three keys: the tent rises to its middle key and falls again.
    for (auto [tent, lift] : {std::pair{-1.0f, 0.0f}, {-0.5f, 5.0f}, {0.0f, 10.0f}, {0.25f, 7.5f}, {1.0f, 0.0f}}) {
        // ParamProbeY is not set here, so begin has returned it to rest and the measured height is
        // the tent's alone. At 0.25 the lift is a quarter of the way down from 10 to 0, hence 7.5.
        frame(model.get(), {{"ParamTent", tent}});
        EXPECT_NEAR(probeView[1] - kProbeBaseY, lift, 1e-4f) << tent;
    }
}

TEST(ModelBridge, DrawOrderOpacityAndVisibilityFollowParameters)
{
    ModelHandle model = createFixture(false);
    ASSERT_TRUE(model);

    // Back goes from 0 to 9, and each drawable it passes moves down by one: Probe from 1 to 0,
    // Front from 9 to 8.
    frame(model.get(), {{"ParamOrder", 1.0f}});
    auto meshes = fetchMeshes(model.get());
    EXPECT_EQ(meshes[Back].renderOrder, 9) << "Back now draws last";
    EXPECT_EQ(meshes[Front].renderOrder, 8);
    EXPECT_EQ(meshes[Probe].renderOrder, 0);
    // Counts how often each order occurs. An order outside 0 to 9, negative ones included, makes
    // at() throw, which fails the test instead of writing out of bounds.
    std::vector<int> seen(DrawableCount, 0);
    for (const auto &mesh : meshes)
        ++seen.at(static_cast<std::size_t>(mesh.renderOrder));
    EXPECT_EQ(seen, std::vector<int>(DrawableCount, 1)) << "render orders are a permutation";

    frame(model.get(), {{"ParamOrder", 0.0f}, {"ParamFade", 0.5f}});
    meshes = fetchMeshes(model.get());
    EXPECT_EQ(meshes[Back].renderOrder, 0);
    EXPECT_FLOAT_EQ(meshes[Fader].opacity, 0.5f);
    EXPECT_EQ(meshes[Fader].visible, 1u);

    // Visibility follows opacity: at 0.5 the drawable still counted as visible, and only at zero
    // does the flag drop. The probe shows that the fade stays with its own drawable.
    frame(model.get(), {{"ParamFade", 0.0f}});
    meshes = fetchMeshes(model.get());
    EXPECT_EQ(meshes[Fader].opacity, 0.0f);
    EXPECT_EQ(meshes[Fader].visible, 0u);
    EXPECT_EQ(meshes[Probe].visible, 1u);

    frame(model.get(), {});
    EXPECT_EQ(fetchMeshes(model.get())[Fader].visible, 1u) << "begin restored the saved fade";
}

TEST(ModelBridge, PhysicsStepIsClampedAndOptional)
{
    // Uses a fresh model for each measurement, so no momentum carries over and the results can be
    // compared exactly. The position is read before the model is released at the end of the
    // lambda.
    auto springAfterOneUpdate = [](bool withSprings, float dt) {
        ModelHandle model = createFixture(withSprings);
        EXPECT_TRUE(model);
        frame(model.get(), {{"ParamSpringIn", 8.0f}}, dt);
        return springX(model.get());
    };
    // With no time passing, the spring stays at rest even though its input has jumped to 8. This
    // value is the baseline for the checks below.
    const float still = springAfterOneUpdate(true, 0.0f);
    EXPECT_FLOAT_EQ(still, kSpringBaseX);
    EXPECT_EQ(springAfterOneUpdate(true, -1.0f), still) << "a negative step advances by 0";
    EXPECT_EQ(springAfterOneUpdate(true, std::nanf("")), still);
    const float step = springAfterOneUpdate(true, 0.05f);
    EXPECT_GT(step, still) << "the spring moves towards its input";
    EXPECT_EQ(springAfterOneUpdate(true, 1.0f), step) << "a long step advances by 0.05 s";
    // A step under the limit is used as given, so 0.02 s moves the spring less than 0.05 s does.
    EXPECT_LT(springAfterOneUpdate(true, 0.02f), step);
    EXPECT_EQ(springAfterOneUpdate(false, 0.05f), still) << "no springs: only the deformation";
}

TEST(ModelBridge, BeginRestoresTheSavedPoseWhilePhysicsGoesOn)
{
    ModelHandle model = createFixture();
    ASSERT_TRUE(model);
    // Ten steps of 0.05 s, the longest step accepted, give half a simulated second for the spring
    // to swing out.
    for (int i = 0; i < 10; ++i)
        frame(model.get(), {{"ParamSpringIn", 8.0f}, {"ParamProbeX", 30.0f}}, 0.05f);
    const float swung = springX(model.get());
    EXPECT_GT(swung, kSpringBaseX + 1.0f);

    // No parameter calls: the saved pose comes back, and the spring keeps its momentum
    // instead of jumping back.
    bridge().begin(model.get());
    bridge().update(model.get(), 0.05f);
    EXPECT_NEAR(probeOffsetX(model.get()), 0.0f, 1e-6f);
    const float next = springX(model.get());
    // The spring must still be moving, yet one step with its input back at rest must not bring it
    // home. Both checks together tell carried momentum from a frozen or a reset spring.
    EXPECT_NE(next, swung);
    EXPECT_GT(next, kSpringBaseX + 1.0f);
    // Ten simulated seconds without input, enough for the swing to die down to within a
    // thousandth.
    for (int i = 0; i < 200; ++i)
        frame(model.get(), {}, 0.05f);
    EXPECT_NEAR(springX(model.get()), kSpringBaseX, 1e-3f) << "and settles at the saved input";
}

TEST(ModelBridge, ModelsOnSeveralThreadsStayApart)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 30;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it; the counter
        // is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([t, &failures] {
            // Each thread has its own target: 10, 20, 30 or 40. A value leaking between models
            // would be off by at least 10, far beyond the tolerance of 1e-4.
            const float mine = 10.0f * static_cast<float>(t + 1);
            for (int round = 0; round < kRounds; ++round) {
                // A new model each round means the live count may reach zero and rise again at any
                // moment, so kit starts and stops overlap with work on other threads. Alternate
                // rounds leave out the springs.
                ModelHandle model = createFixture(round % 2 == 0);
                if (!model) {
                    ++failures;
                    continue;
                }
                std::vector<NativeMesh> meshes(DrawableCount);
                for (int f = 0; f < 5; ++f) {
                    bridge().begin(model.get());
                    bridge().parameter(model.get(), "ParamProbeX", OV_BLEND_SET, mine);
                    bridge().parameter(model.get(), "ParamSpringIn", OV_BLEND_SET, mine / 10.0f);
                    bridge().update(model.get(), 1.0f / 60.0f);
                    if (bridge().meshes(model.get(), meshes.data(), DrawableCount) != 1
                            || std::fabs(meshes[Probe].positions[0] - (kProbeBaseX + mine)) > 1e-4f)
                        ++failures;
                }
            }
        });
    }
    // The counters below are meaningful only once every thread has ended and released its last
    // model.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    const OvKitProbe probe = kitProbe();
    EXPECT_EQ(probe.liveModels, 0);
    EXPECT_EQ(probe.kitStarted, 0);
    EXPECT_EQ(probe.liveAllocations, 0);
}
