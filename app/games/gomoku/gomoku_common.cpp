/*
 * Rethrows a captured failure to learn its type and logs its text, or a fixed phrase for other
 * exceptions.
 */
#include "games/gomoku/gomoku_common.h"

namespace games {

Q_LOGGING_CATEGORY(lcGomoku, "orvessa.games.gomoku")

void warnGomokuFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        qCWarning(lcGomoku) << error.what();
    } catch (...) {
        qCWarning(lcGomoku) << "unknown failure";
    }
}

} // namespace games
