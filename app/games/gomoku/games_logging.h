#pragma once

#include <QLoggingCategory>

#include <exception>

namespace games {

// "orvessa.games": the games' work that nobody awaits.
Q_DECLARE_LOGGING_CATEGORY(lcGames)

// Where Gomoku work that nobody awaits ends when it fails: a warning, and the game goes on.
void warnGomokuFailure(const std::exception_ptr &failure);

} // namespace games
