#pragma once

#include <QLoggingCategory>

namespace games {

// "orvessa.games.runner": the runner game, its page and its session.
Q_DECLARE_LOGGING_CATEGORY(lcGamesRunner)

} // namespace games
