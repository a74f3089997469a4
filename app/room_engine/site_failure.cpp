/*
 * Turns a caught failure into text for the user by rethrowing it and letting the handlers sort it
 * by type. Both functions need a non-null exception_ptr, since rethrowing a null one is undefined
 * behaviour.
 */
#include "room_engine/site_failure.h"

#include "core/failures.h"

namespace room_engine {

std::optional<QString> siteFailureMessage(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const core::ApiFailure &apiFailure) {
        return apiFailure.message();
    } catch (const core::TransportError &transportError) {
        return transportError.message();
    } catch (...) {
        return std::nullopt;
    }
}

QString apiFailureMessage(const std::exception_ptr &failure, const QString &fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const core::ApiFailure &apiFailure) {
        return apiFailure.message();
    } catch (...) {
        return fallback;
    }
}

} // namespace room_engine
