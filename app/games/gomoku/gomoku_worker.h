#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace games {

// The computer's choice for a saved game: the point Gomoku::choose picks in the restored game,
// or none when the text does not restore or nothing is left to play. Pure: safe on any thread.
std::optional<int> chooseForSavedGame(const QString &saved);

// Answers chooseForSavedGame for a saved text without blocking the caller's thread.
using GomokuWorker = std::function<QCoro::Task<std::optional<int>>(QString saved)>;

// Runs the choice on the thread pool and resumes the awaiting coroutine on its own thread.
GomokuWorker concurrentGomokuWorker();

} // namespace games
