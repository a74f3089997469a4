#include "games/runner_game/games_runner_logging.h"

#include "core/failures.h"

namespace games {

Q_LOGGING_CATEGORY(lcGamesRunner, "orvessa.games.runner")

std::function<void(std::exception_ptr)> logDroppedRunnerFailure(const char *what)
{
    return [what](std::exception_ptr failure) {
        qCWarning(lcGamesRunner).noquote() << what << core::failureMessage(failure, QString());
    };
}

} // namespace games
