/*
 * Measures one rendered frame of the runner game against a floor of plain image drawing. A single
 * loaded game, six simulated seconds into a run, is built on first use and shared by both
 * benchmarks. One benchmark advances the runtime by a sixtieth of a second and paints through the
 * game's painter. The other works out the transform of each visible costume beforehand, so its
 * timed loop holds only a white fill and the image draws.
 */
#include "games/runner_game/miralen_assets.h"
#include "games/runner_game/miralen_geometry.h"
#include "games/runner_game/miralen_painter.h"
#include "games/runner_game/miralen_runtime.h"

#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPainter>

namespace {

constexpr QSize kSurface(960, 720);

// The shipped game a few seconds into a run, with obstacles on the way.
struct Game
{
    // Blocks until the assets have loaded, then starts play by clicking the start sprite at its
    // own position. The 360 steps of 1/60 s that follow make up the six seconds.
    Game()
    {
        assets = QCoro::waitFor(games::MiralenAssets::load());
        runtime = assets->runtime();
        runtime->restart();
        const auto start = runtime->findSprite(QStringLiteral("开始游戏"));
        runtime->click(start->x, start->y);
        for (int frame = 0; frame < 60 * 6; ++frame)
            runtime->advance(1.0 / 60);
    }
    std::shared_ptr<games::MiralenAssets> assets;
    std::unique_ptr<games::MiralenRuntime> runtime;
};

// The static is built on the first call, so loading stays outside the timed loops. Its state
// carries over: frames advanced by one benchmark are still in effect when the next one asks for
// the game.
Game &game()
{
    static Game shared;
    return shared;
}

void BM_RunnerFrame(benchmark::State &state)
{
    Game &g = game();
    QImage surface(kSurface, QImage::Format_ARGB32_Premultiplied);
    const games::MiralenPainter painter(g.runtime.get(), g.assets);
    for (auto _ : state) {
        g.runtime->advance(1.0 / 60);
        QPainter canvas(&surface);
        painter.paint(canvas, QSizeF(kSurface));
    }
    state.counters["sprites"] = double(g.runtime->drawOrder().size());
}

// The same costume images at the same transforms through a bare QPainter: the floor the frame
// is measured against.
void BM_BareCostumes(benchmark::State &state)
{
    Game &g = game();
    struct Draw
    {
        QTransform transform;
        QImage image;
        QPointF corner;
    };
    std::vector<Draw> draws;
    std::vector<games::MiralenSprite *> sprites;
    if (auto *stage = g.runtime->findStage())
        sprites.push_back(stage);
    for (const auto &sprite : g.runtime->drawOrder())
        sprites.push_back(sprite.get());
    // Filtering and image lookup happen here, once, so the timed loop sees a fixed list. Hidden or
    // deleted sprites, sprites without costumes and costumes with no image are left out.
    for (games::MiralenSprite *sprite : sprites) {
        if (!sprite->visible || sprite->deleted || sprite->target().costumeCount() == 0)
            continue;
        const games::MiralenCostume &costume = sprite->currentCostume();
        const QImage image = g.assets->images().value(core::jsonScalarText(core::jsonMember(*costume.record, "file")));
        if (image.isNull())
            continue;
        QTransform transform;
        // Stage coordinates have their origin in the centre with y upwards, on 480 by 360 units. A
        // sprite at (0, 0) moves to (240, 180), which the scale of 2 puts at (480, 360), the
        // middle of the surface.
        transform.scale(kSurface.width() / 480.0, kSurface.height() / 360.0);
        transform.translate(sprite->x + 240, 180 - sprite->y);
        // Direction 90 is the unrotated pose, so it gives an angle of 0.
        if (sprite->rotationStyle == u"all around")
            transform.rotate(sprite->direction - 90);
        transform.scale(games::spriteScaleX(*sprite), games::spriteScaleY(*sprite));
        transform.scale(1 / costume.resolution, 1 / costume.resolution);
        draws.push_back({transform, image, QPointF(-costume.centerX, -costume.centerY)});
    }
    QImage surface(kSurface, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter canvas(&surface);
        canvas.fillRect(surface.rect(), Qt::white);
        for (const Draw &draw : draws) {
            canvas.setTransform(draw.transform);
            canvas.drawImage(draw.corner, draw.image);
        }
    }
    state.counters["sprites"] = double(draws.size());
}

} // namespace

BENCHMARK(BM_RunnerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCostumes)->Unit(benchmark::kMicrosecond);
