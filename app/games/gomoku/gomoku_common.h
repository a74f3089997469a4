#pragma once

#include <QLoggingCategory>

#include <exception>

namespace games {

Q_DECLARE_LOGGING_CATEGORY(lcGomoku)

// Where Gomoku work that nobody awaits ends when it fails: a warning, and the game goes on.
void warnGomokuFailure(std::exception_ptr failure);

} // namespace games
