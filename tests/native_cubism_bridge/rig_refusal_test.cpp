/*
 * Feeds damaged rigs and spring files to the bridge's model creation and checks that they are
 * turned down with no allocation left alive. Damage comes from overwriting bytes at a named field
 * of one valid fixture rig, from cutting that rig short, or from inverting one of its bytes. An
 * inverted byte may still give a valid model, so checkUsable then drives it for one update and
 * checks the meshes it hands out. The allocation counts only mean something once the handles of
 * earlier models are gone, so models are kept no longer than one loop step.
 */
#include "bridge_library.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace native_cubism_bridge_test;

namespace {

std::size_t offsetOf(const std::string &field)
{
    return fixtureOffset(field);
}

// extra counts bytes past the named field: "drawables" with 4 reaches the section length behind
// the four-byte tag. The type of value sets how many bytes are overwritten, so it has to match the
// field's width in the rig.
template<typename T>
std::vector<uint8_t> patched(const std::string &field, T value, std::size_t extra = 0)
{
    return patchedFixture(field, value, extra);
}

// Writes the present size into the header's length word at byte 8, behind the magic and the
// version, so the rig needs at least 12 bytes. A resized rig without this would be refused for its
// length alone, and the checks behind that one would stay untested.
void setLength(std::vector<uint8_t> &rig)
{
    const auto length = static_cast<uint32_t>(rig.size());
    std::memcpy(rig.data() + 8, &length, sizeof length);
}

// The handle is a temporary, so an accepted model is gone again before this returns and callers
// can expect 0 live allocations right after.
bool accepted(const std::vector<uint8_t> &rig)
{
    return static_cast<bool>(createModel(rig));
}

// A model that was accepted must be safe to drive and must hand out only valid data.
void checkUsable(OvModel *model)
{
    const int32_t count = bridge().meshCount(model);
    std::vector<NativeMesh> meshes(static_cast<std::size_t>(count));
    bridge().begin(model);
    bridge().parameter(model, "ParamProbeX", OV_BLEND_SET, 3.0f);
    bridge().update(model, 0.02f);
    // A failed ASSERT leaves only this function; the caller's loop still goes on to the next byte.
    ASSERT_EQ(bridge().meshes(model, meshes.data(), count), 1);
    for (const NativeMesh &mesh : meshes) {
        // The bound is strict: with 4 vertices the highest index is 3, and a 4 would read behind
        // the positions.
        for (uint32_t i = 0; i < mesh.indexCount; ++i)
            ASSERT_LT(mesh.indices[i], mesh.vertexCount);
        for (int32_t m = 0; m < mesh.maskCount; ++m)
            ASSERT_TRUE(mesh.masks[m] >= 0 && mesh.masks[m] < count);
        // Positions are x, y pairs, so 4 vertices mean 8 floats.
        for (uint32_t v = 0; v < 2 * mesh.vertexCount; ++v)
            ASSERT_TRUE(std::isfinite(mesh.positions[v]));
        ASSERT_LT(mesh.renderOrder, count);
    }
}

} // namespace

// The control case: the refusals below prove nothing unless the untouched fixture loads.
TEST(RigRefusal, TheFixtureItselfLoads)
{
    EXPECT_TRUE(accepted(fixtureFiles().rig));
    // This entry holds the rig's size, not the place of a field. If offsets and bytes do not
    // belong together it shows here, before patches land on the wrong bytes.
    EXPECT_EQ(offsetOf("header.fileLength"), fixtureFiles().rig.size());
}

TEST(RigRefusal, EveryBrokenFieldIsRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char *name;
        std::vector<uint8_t> rig;
    };
    // Every case starts from the valid rig. Several values pass one check to reach another:
    // 0x7FFFFFFE is a multiple of 3, so it is no broken triangle count and must fail on its size,
    // and 60000 vertices fit 16-bit indices but not the bytes. For the duplicate name, 11 skips
    // the length byte and the ten letters "ParamProbe" to turn the final Y into X.
    std::vector<Case> cases = {
        {"magic", patched("header.magic", uint32_t{0x58525654})},
        {"version 2", patched("header.version", uint32_t{2})},
        {"length one more than the bytes", patched("header.length", static_cast<uint32_t>(fixtureFiles().rig.size() + 1))},
        {"unknown header flag", patched("header.flags", uint32_t{2})},
        {"reserved header word", patched("header.reserved", uint32_t{1})},
        {"texture count below a used index", patched("header.textureCount", uint32_t{1})},
        {"more textures than allowed", patched("header.textureCount", uint32_t{65})},
        {"more parameters than written", patched("header.parameterCount", uint32_t{8})},
        {"fewer parameters than written", patched("header.parameterCount", uint32_t{6})},
        {"more drawables than written", patched("header.drawableCount", uint32_t{11})},
        {"huge drawable count", patched("header.drawableCount", uint32_t{0xFFFFFFFF})},
        {"section tag", patched("parameters", uint32_t{0x4D524151})},
        {"section length", patched("drawables", uint32_t{12}, 4)},
        {"parameter name length 0", patched("parameters.ParamProbeX.name", uint8_t{0})},
        {"parameter name character", patched("parameters.ParamProbeX.name", uint8_t{'$'}, 1)},
        {"duplicate parameter name", patched("parameters.ParamProbeY.name", uint8_t{'X'}, 11)},
        {"NaN minimum", patched("parameters.ParamProbeX.min", nan)},
        {"infinite maximum", patched("parameters.ParamProbeX.max", inf)},
        {"minimum above maximum", patched("parameters.ParamProbeX.min", 200.0f)},
        {"default outside the range", patched("parameters.ParamProbeX.default", 101.0f)},
        {"unknown constant flag", patched("drawables.Probe.flags", uint8_t{0x10})},
        {"both blend modes", patched("drawables.Probe.flags", uint8_t{0x03})},
        {"duplicate drawable name", patched("drawables.Back.name", std::array<char, 4>{'G', 'l', 'o', 'w'}, 1)},
        {"negative texture index", patched("drawables.Probe.textureIndex", int32_t{-1})},
        {"texture index past the atlases", patched("drawables.Glow.textureIndex", int32_t{2})},
        {"negative draw order", patched("drawables.Probe.drawOrder", int32_t{-1})},
        {"draw order above 1000", patched("drawables.Probe.drawOrder", int32_t{1001})},
        {"opacity above 1", patched("drawables.Probe.opacity", 1.5f)},
        {"NaN opacity", patched("drawables.Probe.opacity", nan)},
        {"multiply colour above 1", patched("drawables.Masked.multiplyColor", 2.0f)},
        {"NaN screen colour", patched("drawables.Masked.screenColor", nan, 8)},
        {"no vertices", patched("drawables.Probe.vertexCount", uint32_t{0})},
        {"more vertices than 16-bit indices reach", patched("drawables.Probe.vertexCount", uint32_t{65536})},
        {"more vertices than bytes", patched("drawables.Probe.vertexCount", uint32_t{60000})},
        {"index count not whole triangles", patched("drawables.Probe.indexCount", uint32_t{5})},
        {"huge index count", patched("drawables.Probe.indexCount", uint32_t{0x7FFFFFFE})},
        {"NaN position", patched("drawables.Probe.positions", nan)},
        {"far-away position", patched("drawables.Probe.positions", 1e5f, 4)},
        {"infinite texture coordinate", patched("drawables.Probe.uvs", inf)},
        {"index past the vertices", patched("drawables.Probe.indices", uint16_t{4}, 2)},
        {"too many masks", patched("drawables.Masked.maskCount", uint32_t{65})},
        {"mask is itself", patched("drawables.Masked.masks", int32_t{2})},
        {"mask past the drawables", patched("drawables.Masked.masks", int32_t{10})},
        {"negative mask", patched("drawables.Masked.masks", int32_t{-1})},
        {"too many bindings", patched("drawables.Probe.bindingCount", uint32_t{33})},
        {"binding of a missing parameter", patched("drawables.Probe.bindings[0].parameter", uint32_t{7})},
        {"binding without keys", patched("drawables.Probe.bindings[0].keyCount", uint32_t{0})},
        {"too many keys", patched("drawables.Probe.bindings[0].keyCount", uint32_t{33})},
        {"keys not ascending", patched("drawables.Probe.bindings[2].keys[1].at", -1.0f)},
        {"key past the parameter's range", patched("drawables.Probe.bindings[2].keys[2].at", 2.0f)},
        {"NaN key", patched("drawables.Probe.bindings[2].keys[0].at", nan)},
        {"negative opacity factor", patched("drawables.Fader.bindings[0].keys[0].opacity", -0.5f)},
        {"draw-order offset above 1000", patched("drawables.Back.bindings[0].keys[1].order", int32_t{1001})},
        {"NaN offset", patched("drawables.Probe.bindings[0].keys[1].offsets", nan, 4)},
    };
    // The length is put right after the extra byte goes in. With the old length this would be one
    // more length mismatch and would not show that left-over content is refused.
    std::vector<uint8_t> trailing = fixtureFiles().rig;
    trailing.push_back(0);
    setLength(trailing);
    cases.push_back({"a trailing byte", trailing});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(accepted(c.rig));
        // Read inside the loop so that a leak or a kit left running is reported under the name of
        // the case that caused it.
        const OvKitProbe probe = kitProbe();
        EXPECT_EQ(probe.kitStarted, 0) << "the refusal shut the kit down again";
        EXPECT_EQ(probe.liveAllocations, 0);
    }
}

TEST(RigRefusal, EveryTruncationIsRefused)
{
    // The length in the header follows the cut, so the reader meets the end of the bytes at
    // every possible place, not only at the length check.
    const auto &rig = fixtureFiles().rig;
    // The cut starts behind the four magic bytes and stops one byte short of the full size, since
    // the whole rig is valid.
    for (std::size_t cut = 4; cut < rig.size(); ++cut) {
        std::vector<uint8_t> shorter(rig.begin(), rig.begin() + static_cast<std::ptrdiff_t>(cut));
        // The length word fills bytes 8 to 11. A rig of 4 to 11 bytes has no room for it, and
        // setLength would write past its end.
        if (cut >= 12)
            setLength(shorter);
        EXPECT_FALSE(accepted(shorter)) << "cut at " << cut;
    }
    EXPECT_EQ(kitProbe().liveAllocations, 0);
}

TEST(RigRefusal, FlippedBytesAreRefusedOrSafe)
{
    // Every byte inverted in turn: the model is refused, or it is one whose data stays in
    // bounds (a flipped colour or coordinate can still be a valid model).
    const auto &rig = fixtureFiles().rig;
    const std::size_t headerEnd = offsetOf("parameters");
    for (std::size_t at = 0; at < rig.size(); ++at) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> flipped = rig;
        // Inverting all eight bits always changes the byte: 0x01 becomes 0xFE, 0x00 becomes 0xFF.
        flipped[at] ^= 0xFF;
        // The model lives until the end of this step, which is why allocations are counted only in
        // the branch without one.
        ModelHandle model = createModel(flipped);
        if (model) {
            checkUsable(model.get());
        } else {
            EXPECT_EQ(kitProbe().liveAllocations, 0);
        }
        // Being harmless is not enough in the header: a version of 1 turned into 254 has to be
        // refused outright.
        if (at < headerEnd) {
            EXPECT_FALSE(model) << "every header field is checked";
        }
    }
    // By now the handles of the accepted models are gone too, so this also covers what their
    // destruction left behind.
    EXPECT_EQ(kitProbe().liveAllocations, 0);
}

TEST(RigRefusal, SpringFilesOutsideTheSchemaRefuseTheModel)
{
    const char *valid = R"({"Version": 1, "Springs": [{"Inputs": [{"Id": "ParamSpringIn", "Weight": 1}],
        "Output": {"Id": "ParamSpringOut", "Scale": 1}, "Stiffness": 30, "Damping": 4}]})";
    // A complete document with text behind it: a parser that stops at the closing brace would let
    // it through.
    std::string trailing = valid;
    trailing.append(" x");
    std::string deep = R"({"Version": 1, "Springs": [], "x": )";
    // As many brackets close as open, so the text is well-formed JSON and can't be refused for its
    // syntax, only for what it holds.
    deep.append(40, '[').append(40, ']').append("}");
    // The rig is the same valid one throughout, so the JSON alone decides. Stiffness 1 with
    // damping 0 is accepted in the unknown-ids case, so refused cases that use this pair fail for
    // another reason.
    struct Case
    {
        const char *name;
        std::string json;
        bool accepted;
    } cases[] = {
        {"valid", valid, true},
        {"no springs at all", R"({"Version": 1, "Springs": []})", true},
        {"unknown ids are allowed", R"({"Version": 1, "Springs": [{"Inputs": [{"Id": "Nope", "Weight": 1}],
            "Output": {"Id": "AlsoNope", "Scale": 1}, "Stiffness": 1, "Damping": 0}]})", true},
        {"not JSON", "springs!", false},
        {"trailing text", trailing, false},
        {"version 2", R"({"Version": 2, "Springs": []})", false},
        {"springs not a list", R"({"Version": 1, "Springs": {}})", false},
        {"no inputs", R"({"Version": 1, "Springs": [{"Inputs": [], "Output": {"Id": "A", "Scale": 1},
            "Stiffness": 1, "Damping": 0}]})", false},
        {"weight as text", R"({"Version": 1, "Springs": [{"Inputs": [{"Id": "A", "Weight": "1"}],
            "Output": {"Id": "B", "Scale": 1}, "Stiffness": 1, "Damping": 0}]})", false},
        {"no output", R"({"Version": 1, "Springs": [{"Inputs": [{"Id": "A", "Weight": 1}],
            "Stiffness": 1, "Damping": 0}]})", false},
        {"zero stiffness", R"({"Version": 1, "Springs": [{"Inputs": [{"Id": "A", "Weight": 1}],
            "Output": {"Id": "B", "Scale": 1}, "Stiffness": 0, "Damping": 0}]})", false},
        {"stiffness too high", R"({"Version": 1, "Springs": [{"Inputs": [{"Id": "A", "Weight": 1}],
            "Output": {"Id": "B", "Scale": 1}, "Stiffness": 10001, "Damping": 0}]})", false},
        {"negative damping", R"({"Version": 1, "Springs": [{"Inputs": [{"Id": "A", "Weight": 1}],
            "Output": {"Id": "B", "Scale": 1}, "Stiffness": 1, "Damping": -1}]})", false},
        {"duplicate member", R"({"Version": 1, "Version": 1, "Springs": []})", false},
        {"nested too deep", deep, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> json(c.json.begin(), c.json.end());
        // The temporary handle dies at the end of this statement, so the count below must be 0 for
        // accepted files as well.
        EXPECT_EQ(static_cast<bool>(createModel(fixtureFiles().rig, json)), c.accepted);
        EXPECT_EQ(kitProbe().liveAllocations, 0);
    }
    // A length above 0 with no bytes behind it is a caller's mistake: refused, not read.
    EXPECT_EQ(bridge().create(fixtureFiles().rig.data(), static_cast<uint32_t>(fixtureFiles().rig.size()), nullptr, 10),
              nullptr);
}
