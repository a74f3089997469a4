#pragma once

#include <QLoggingCategory>

#include <exception>
#include <functional>

namespace games {

// "orvessa.games.runner": the runner game, its page and its session.
Q_DECLARE_LOGGING_CATEGORY(lcGamesRunner)

// For work nobody waits for: logs a failure of it as a warning under what.
std::function<void(std::exception_ptr)> logDroppedRunnerFailure(const char *what);

} // namespace games
