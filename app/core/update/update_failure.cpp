#include "core/update/update_failure.h"

namespace core {

QString updateFailureCode(const std::exception_ptr &failure, const QString &fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const UpdateFailure &updateFailure) {
        return updateFailure.code();
    } catch (...) {
        return fallback;
    }
}

} // namespace core
