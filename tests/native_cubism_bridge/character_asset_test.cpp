// The shipped default character: its model file resolves, and every parameter the room's
// animation writes exists and moves something.

#include "bridge_library.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>
#include <string>

using namespace native_cubism_bridge_test;

namespace {

// A missing file or malformed JSON throws, which GoogleTest reports as a failure of the running
// test.
nlohmann::json readJson(const std::string &path)
{
    const auto bytes = readAsset(path);
    return nlohmann::json::parse(bytes.begin(), bytes.end());
}

// A copy of every mesh's vertex positions and opacity. Holding values instead of the mesh pointers
// lets two poses be compared after the model has been updated.
struct Snapshot
{
    std::vector<float> positions;
    std::vector<float> opacities;
};

Snapshot snapshot(OvModel *model)
{
    // The buffer is sized by meshCount first, and the same number is passed on as its capacity.
    std::vector<NativeMesh> meshes(static_cast<std::size_t>(bridge().meshCount(model)));
    EXPECT_EQ(bridge().meshes(model, meshes.data(), static_cast<int32_t>(meshes.size())), 1);
    Snapshot s;
    for (const NativeMesh &mesh : meshes) {
        // Each vertex is an x and a y, hence two floats per vertex.
        s.positions.insert(s.positions.end(), mesh.positions, mesh.positions + 2 * mesh.vertexCount);
        s.opacities.push_back(mesh.opacity);
    }
    return s;
}

} // namespace

TEST(CharacterAsset, ModelFileReferencesLoad)
{
    const auto model = readJson("live2d/character.model3.json");
    const auto &files = model.at("FileReferences");
    const auto rig = readAsset("live2d/" + files.at("Moc").get<std::string>());
    const auto springs = readAsset("live2d/" + files.at("Physics").get<std::string>());
    ModelHandle handle = createModel(rig, springs);
    ASSERT_TRUE(handle);
    EXPECT_GT(bridge().meshCount(handle.get()), 10);

    for (const auto &texture : files.at("Textures")) {
        const auto png = readAsset("live2d/" + texture.get<std::string>());
        // Must hold before the next check, which reads bytes 1 to 3.
        ASSERT_GT(png.size(), 8u);
        // A PNG file starts with the byte 0x89, followed by these three letters.
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    }

    // Every expression file has entries on parameters the model has, with a known blend.
    std::set<std::string> names;
    for (const auto &expression : files.at("Expressions")) {
        names.insert(expression.at("Name").get<std::string>());
        const auto entries = readJson("live2d/" + expression.at("File").get<std::string>()).at("Parameters");
        for (const auto &entry : entries) {
            SCOPED_TRACE(entry.dump());
            const std::string blend = entry.at("Blend");
            EXPECT_TRUE(blend == "Add" || blend == "Multiply" || blend == "Overwrite");
            EXPECT_TRUE(entry.at("Value").is_number());
            // Writing the entry on its own changes the pose, so the id is one of the model's.
            const Snapshot before = snapshot(handle.get());
            bridge().begin(handle.get());
            const std::string id = entry.at("Id");
            const bool multiply = blend == "Multiply";
            // Anything but Multiply is written as Add, Overwrite included. The check asks only
            // whether the pose changes, not by how much.
            bridge().parameter(handle.get(), id.c_str(), multiply ? OV_BLEND_MULTIPLY : OV_BLEND_ADD,
                               entry.at("Value").get<float>());
            bridge().update(handle.get(), 0.0f);
            const Snapshot after = snapshot(handle.get());
            // Multiplying by 1 leaves the parameter as it was, so no change can be demanded of
            // such an entry.
            if (!(multiply && entry.at("Value").get<float>() == 1.0f)) {
                EXPECT_TRUE(before.positions != after.positions || before.opacities != after.opacities);
            }
            // A frame without writes brings the model back to its saved pose, so the next entry is
            // judged on its own.
            bridge().begin(handle.get());
            bridge().update(handle.get(), 0.0f);
        }
    }
    // Only these names are required; further expressions in the model file do not fail the test.
    for (const char *expected : {"neutral", "smile", "closed_smile", "closed_eyes", "bsmile", "shy", "smug", "surprised",
                                 "angry", "puff", "tongue", "dizzy", "tear_drop", "watery_eyes", "namida", "tears",
                                 "crying", "fire"})
        EXPECT_TRUE(names.count(expected)) << expected;
}

TEST(CharacterAsset, EveryAnimatedParameterMovesTheCharacter)
{
    const auto files = readJson("live2d/character.model3.json").at("FileReferences");
    // Without springs, so that writes to the hair outputs are not overwritten by physics.
    ModelHandle model = createModel(readAsset("live2d/" + files.at("Moc").get<std::string>()));
    ASSERT_TRUE(model);
    // The pose straight after creation, compared below with each parameter's effect.
    const Snapshot rest = snapshot(model.get());
    const char *ids[] = {
        "ParamAngleX",     "ParamAngleY",      "ParamAngleZ",      "ParamAngle_HeadX", "ParamAngle_HeadY",
        "ParamAngle_HeadZ", "ParamBodyAngleX", "ParamBodyAngleY",  "ParamBodyAngleZ",  "ParamAngle_BodyZ",
        "ParamBreath",     "ParamEyeLOpen",    "ParamEyeROpen",    "ParamEyeLSmile",   "ParamEyeRSmile",
        "ParamEyeBallX",   "ParamEyeBallY",    "ParamBrowLY",      "ParamBrowRY",      "ParamMouthOpenY",
        "ParamMouthForm",  "ParamCheek",       "ParamHairFront",   "ParamHairSide",    "ParamHairBack",
    };
    for (const char *id : ids) {
        SCOPED_TRACE(id);
        // begin() goes back to the saved pose, so the parameter written in the previous round does
        // not add to this one.
        bridge().begin(model.get());
        // 0.5 is inside every range and away from every default.
        bridge().parameter(model.get(), id, OV_BLEND_SET, 0.5f);
        // With a step of 0 s no time passes, so a difference comes from the write and not from
        // motion over time.
        bridge().update(model.get(), 0.0f);
        const Snapshot moved = snapshot(model.get());
        // One changed coordinate or opacity is enough: vector comparison is exact and covers every
        // mesh.
        EXPECT_TRUE(moved.positions != rest.positions || moved.opacities != rest.opacities);
    }

    // The idle pose keeps every visible vertex inside a sensible frame.
    bridge().begin(model.get());
    bridge().update(model.get(), 0.0f);
    // The limit applies to x and y alike, and to the vertices of all meshes, whatever their
    // opacity.
    for (float v : snapshot(model.get()).positions)
        EXPECT_LT(std::fabs(v), 2.0f);
}
