/*
 * Maps a caught exception to a failure code, and a code to its text in the site catalogue.
 */
#include "core/update/update_failure.h"

#include "core/appearance/site_catalogue.h"

namespace core {

QString updateFailureCode(const std::exception_ptr &failure, const QString &fallback)
{
    // Rethrowing gives access to the type behind the pointer; it must not be null.
    try {
        std::rethrow_exception(failure);
    } catch (const UpdateFailure &updateFailure) {
        return updateFailure.code();
    } catch (...) {
        return fallback;
    }
}

QString updateFailureText(const QString &language, const QString &code)
{
    return siteMessage(language, QStringLiteral("update.") + code,
                       siteMessage(language, QStringLiteral("update.installer")));
}

} // namespace core
