/*
 * Runs the computer's Gomoku choice on a pool thread: the job restores a game of its own from the
 * saved text, so it shares no board with the caller.
 */
#include "games/gomoku/gomoku_worker.h"

#include "games/gomoku/gomoku.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace games {

std::optional<int> chooseForSavedGame(const QString &saved)
{
    const std::optional<Gomoku> game = Gomoku::restore(saved);
    if (!game)
        return std::nullopt;
    return game->choose();
}

GomokuWorker concurrentGomokuWorker()
{
    return [](QString saved) -> QCoro::Task<std::optional<int>> {
        co_return co_await QtConcurrent::run(&chooseForSavedGame, std::move(saved));
    };
}

} // namespace games
