/*
 * Defines the log category that the header declares for the game.
 */
#include "games/runner_game/games_runner_logging.h"

namespace games {

Q_LOGGING_CATEGORY(lcGamesRunner, "orvessa.games.runner")

} // namespace games
