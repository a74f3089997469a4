/*
 * Defines the games' log category and reports failed Gomoku work there as a warning.
 */
#include "games/gomoku/games_logging.h"

#include "core/failures.h"

namespace games {

Q_LOGGING_CATEGORY(lcGames, "orvessa.games")

void warnGomokuFailure(const std::exception_ptr &failure)
{
    core::logFailure(lcGames(), QtWarningMsg, "Gomoku work failed", failure);
}

} // namespace games
