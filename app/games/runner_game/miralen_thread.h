#pragma once

#include "games/runner_game/miralen_geometry.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace games {

// One construct a thread is inside: where its body starts and where to go on after it. Block
// positions are those of the thread's sprite's block table.
struct LoopFrame
{
    enum class Kind { Resume, Repeat, Forever, Until, Procedure };
    Kind kind = Kind::Resume;
    int body = -1;
    int after = -1;
    qint64 count = 0;
    int loopBlock = -1; // the "until" block whose condition ends the loop
};

// A glide in progress: the thread stays put until it ends.
struct GlideTween
{
    double start = 0;
    double duration = 0;
    double startX = 0, startY = 0;
    double targetX = 0, targetY = 0;
    QString mode;
    QString direction;
};

// One running script of one sprite.
struct ScriptThread
{
    MiralenSpritePtr sprite;
    int hat = -1;
    int next = -1;
    std::vector<LoopFrame> frames;
    double waitUntil = 0;
    bool cutShort = false;
    bool done = false;
    bool yield = false;
    int procedureDepth = 0;
    // Broadcast receivers a broadcast-and-wait waits for; kept alive after they leave the list.
    std::vector<std::shared_ptr<ScriptThread>> waitingFor;
    std::optional<GlideTween> glide;
};

using ScriptThreadPtr = std::shared_ptr<ScriptThread>;

} // namespace games
