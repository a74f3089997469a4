/*
 * Compares the block interpreter with handwritten code on the same load of 300 clones. A small
 * project is assembled as JSON, with hand-packed touch masks, and both benchmarks start from the
 * same stressed runtime. One ticks the runtime so that the clones' scripts run; the other never
 * ticks it and changes the sprites directly. The two loops have to keep the same steps in the same
 * order, or their times no longer compare.
 */
#include "games/runner_game/miralen_runtime.h"

#include <benchmark/benchmark.h>

namespace {

using core::Json;
using games::MiralenRuntime;

constexpr int kClones = 300;
constexpr int kWallSize = 40;
constexpr int kRunnerSize = 10;
// The wall is opaque on every fourth row and column only, so a touch test samples several
// squares before it finds a common opaque one; runners are fully opaque.
constexpr int kRunnerMaskOffset = kWallSize * kWallSize / 8;

// Packs both masks into one buffer, one bit per pixel, row by row, lowest bit first. The wall
// takes 1600 bits, so the runner starts at byte 200 and the buffer is 213 bytes long. Wall pixel
// (4, 4) is bit 164, which is bit 4 of byte 20.
QByteArray masks()
{
    QByteArray bytes(kRunnerMaskOffset + kRunnerSize * kRunnerSize / 8 + 1, '\0');
    for (int v = 0; v < kWallSize; ++v) {
        for (int u = 0; u < kWallSize; ++u) {
            if (u % 4 == 0 && v % 4 == 0) {
                const int bit = u + v * kWallSize;
                bytes[bit / 8] = char(bytes[bit / 8] | (1 << (bit % 8)));
            }
        }
    }
    for (int bit = 0; bit < kRunnerSize * kRunnerSize; ++bit)
        bytes[kRunnerMaskOffset + bit / 8] = char(bytes[kRunnerMaskOffset + bit / 8] | (1 << (bit % 8)));
    return bytes;
}

Json costume(int size, int maskOffset)
{
    return Json{{"name", "c"}, {"bitmapResolution", 1}, {"rotationCenterX", size / 2}, {"rotationCenterY", size / 2},
                {"imageWidth", size}, {"imageHeight", size}, {"maskOffset", maskOffset}};
}

// Blocks refer to each other by their key in the blocks object, so `next` and the names inside the
// inputs must match those keys. A null `next` ends a stack.
Json block(const std::string &opcode, Json inputs = Json::object(), Json fields = Json::object(), Json next = nullptr)
{
    return Json{{"opcode", opcode}, {"next", std::move(next)}, {"parent", nullptr}, {"inputs", std::move(inputs)},
                {"fields", std::move(fields)}};
}

// The value passes through int, so only whole numbers survive: -60 becomes "-60", but 0.5 would
// become "0".
Json number(double value)
{
    return Json::array({1, Json::array({4, std::to_string(int(value))})});
}

// Each clone, every tick: move right, count a step, add a hit while touching the wall (found by
// name), wrap around past x = 60.
Json project()
{
    // The loop body is the chain move, count, touch, wrap. The blocks hit and back hang under the
    // two conditions as substacks, and touching and past are the conditions themselves. A change
    // to this chain needs the same change in directCalls.
    Json runnerBlocks = Json::object();
    runnerBlocks["hat"] = block("control_start_as_clone", {}, {}, "loop");
    runnerBlocks["loop"] = block("control_forever", {{"SUBSTACK", Json::array({2, "move"})}});
    runnerBlocks["move"] = block("motion_changexby", {{"DX", number(1)}}, {}, "count");
    runnerBlocks["count"] = block("data_changevariableby", {{"VALUE", number(1)}}, {{"VARIABLE", Json::array({"steps", "steps"})}}, "touch");
    runnerBlocks["touch"] = block("control_if", {{"CONDITION", Json::array({2, "touching"})}, {"SUBSTACK", Json::array({2, "hit"})}}, {}, "wrap");
    runnerBlocks["touching"] = block("sensing_touchingobject", {{"TOUCHINGOBJECTMENU", Json::array({1, "menu"})}});
    runnerBlocks["menu"] = block("sensing_touchingobjectmenu", {}, {{"TOUCHINGOBJECTMENU", Json::array({"Wall", nullptr})}});
    runnerBlocks["hit"] = block("data_changevariableby", {{"VALUE", number(1)}}, {{"VARIABLE", Json::array({"hits", "hits"})}});
    runnerBlocks["wrap"] = block("control_if", {{"CONDITION", Json::array({2, "past"})}, {"SUBSTACK", Json::array({2, "back"})}});
    runnerBlocks["past"] = block("operator_gt", {{"OPERAND1", Json::array({3, "x", Json::array({10, ""})})}, {"OPERAND2", number(60)}});
    runnerBlocks["x"] = block("motion_xposition");
    runnerBlocks["back"] = block("motion_setx", {{"X", number(-60)}});

    // The hit counter belongs to the stage and is shared by all clones, while steps is declared on
    // the runner. Each is the sole variable of its owner, which directCalls relies on when it
    // takes the first one.
    const Json stage{{"isStage", true}, {"name", "Stage"}, {"variables", {{"hits", Json::array({"hits", 0})}}},
                     {"blocks", Json::object()}, {"costumes", Json::array({costume(480, 0)})}};
    const Json wall{{"isStage", false}, {"name", "Wall"}, {"blocks", Json::object()},
                    {"costumes", Json::array({costume(kWallSize, 0)})}, {"x", 0}, {"y", 0}, {"layerOrder", 1}};
    const Json runner{{"isStage", false}, {"name", "Runner"}, {"variables", {{"steps", Json::array({"steps", 0})}}},
                      {"blocks", runnerBlocks}, {"costumes", Json::array({costume(kRunnerSize, kRunnerMaskOffset)})},
                      {"x", -60}, {"y", 0}, {"layerOrder", 2}};
    return Json{{"targets", Json::array({stage, wall, runner})}};
}

// Masks are set and the flag is raised before any clone exists. The original runner is moved ahead
// of each createClone so that the clones start at different places.
std::unique_ptr<MiralenRuntime> stressRuntime()
{
    auto runtime = std::make_unique<MiralenRuntime>(project());
    runtime->setMasks(masks());
    runtime->greenFlag(false);
    const auto runner = runtime->findSprite("Runner");
    for (int i = 0; i < kClones; ++i) {
        // Rows of runners over and around the wall, spread along the track.
        runner->x = -60 + (i * 7) % 120;
        // x runs from -60 to 59 and y from -60 to 50 in twelve rows. Clone 20 starts at x = -60 +
        // 140 % 120 = -40 and y = -60 + 8 * 10 = 20.
        runner->y = -60 + (i % 12) * 10;
        runtime->createClone(runner);
    }
    return runtime;
}

void runnerTick(benchmark::State &state)
{
    auto runtime = stressRuntime();
    for (auto _ : state)
        runtime->tick();
    benchmark::DoNotOptimize(runtime->variableByName("hits"));
    // Shows how many script threads are alive after the last tick, a check that the clones' loops
    // are really running.
    state.counters["threads"] = double(runtime->threads().size());
}

// The same work per clone made directly on the sprites: no blocks, no dispatch, no input reads.
void directCalls(benchmark::State &state)
{
    auto runtime = stressRuntime();
    // Collected once before timing, so the loop below doesn't search for clones. The wall, in
    // contrast, is looked up by name for every clone, as the touching block names it.
    std::vector<games::MiralenSpritePtr> clones;
    for (const auto &sprite : runtime->sprites()) {
        if (sprite->isClone())
            clones.push_back(sprite);
    }
    games::MiralenSprite &stage = runtime->stage();
    for (auto _ : state) {
        for (const auto &clone : clones) {
            clone->x += 1;
            // Works because steps is the only variable the runner declares; a second one could
            // make front() pick the wrong value.
            games::MiralenValue &steps = clone->variables.front().value;
            steps = games::number(steps) + 1;
            bool touched = false;
            for (const auto &other : runtime->sprites()) {
                if (other != clone && !other->deleted && other->name() == u"Wall" && games::touching(*clone, *other)) {
                    touched = true;
                    // One touching wall is enough, so a clone adds at most one hit per pass.
                    break;
                }
            }
            if (touched) {
                games::MiralenValue &hits = stage.variables.front().value;
                hits = games::number(hits) + 1;
            }
            // The test comes after the move and the touch check, as in the blocks: a clone at 60
            // moves to 61, is tested for touch there, and only then returns to -60.
            if (clone->x > 60)
                clone->x = -60;
        }
    }
    benchmark::DoNotOptimize(runtime->variableByName("hits"));
}

} // namespace

BENCHMARK(runnerTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(directCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
