// libFuzzer target: the games' own files. The first byte picks the reader: "r" a runner game
// project (read and played for a second with keys and a click), "g" a saved Gomoku game. A
// restored game must save to a text that restores to the same game, and the computer's choice
// must be a free point. The failures the readers document are expected; any other exception, a
// crash, a sanitizer report or a broken promise is a finding.

#include "core/failures.h"
#include "core/json.h"
#include "fuzz_input.h"
#include "games/gomoku/gomoku.h"
#include "games/gomoku/gomoku_worker.h"
#include "games/runner_game/miralen_assets.h"
#include "games/runner_game/miralen_runtime.h"
#include "failure.h"

#include <QCoreApplication>
#include <QFile>

namespace {

using core::Json;
using fuzz_support::fail;

constexpr std::string_view kReaders = "rg";

// The shipped collision masks: a project's costumes point into them by offset.
const QByteArray &shippedMasks()
{
    static const QByteArray masks = [] {
        QFile file(QStringLiteral(ORVESSA_ASSET_DIR "/game/masks.bin"));
        if (!file.open(QIODevice::ReadOnly))
            fail("the shipped masks cannot be read");
        return file.readAll();
    }();
    return masks;
}

void playProject(const QByteArray &text)
{
    Json project;
    try {
        project = core::parseJson(text, QStringLiteral("project"));
    } catch (const core::FormatError &) {
        return;
    }
    if (!project.is_object())
        return;
    games::miralenCostumeFiles(project);
    try {
        games::MiralenRuntime runtime(project);
        runtime.setMasks(shippedMasks());
        runtime.restart();
        runtime.key(QStringLiteral("space"), true);
        runtime.advance(0.25);
        runtime.key(QStringLiteral("space"), false);
        runtime.tapKey(QStringLiteral("ArrowUp"), 0.2);
        runtime.click(0, 0);
        for (int step = 0; step < 3; ++step)
            runtime.advance(0.25);
        if (runtime.cloneCount() < 0 || runtime.cloneCount() > 300)
            fail("more clones than the runtime allows");
        runtime.dispose();
    } catch (const platform::Failure &) {
    }
}

void restoreGomoku(const QByteArray &text)
{
    const std::optional<games::Gomoku> game = games::Gomoku::restore(QString::fromUtf8(text));
    if (!game)
        return;
    const QString saved = game->save();
    if (games::Gomoku::restore(saved) != game)
        fail("a restored game saves to another game");
    game->context();
    if (const std::optional<int> choice = games::chooseForSavedGame(saved)) {
        if (*choice < 0 || *choice >= games::Gomoku::kPoints || game->board()[size_t(*choice)] != games::Gomoku::kEmpty)
            fail("the computer chose a point that is taken or off the board");
    } else if (!game->isOver() && !game->isFull()) {
        fail("no choice in a game that goes on");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    fuzz_support::quietDebugLines();
    shippedMasks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (fuzz_support::pickReader(data[0], kReaders) == 0)
        playProject(fuzz_support::body(data, size));
    else
        restoreGomoku(fuzz_support::body(data, size));
    return 0;
}
