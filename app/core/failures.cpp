#include "core/failures.h"

namespace core {

QString failureMessage(const std::exception_ptr &failure, const QString &fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure &apiFailure) {
        return apiFailure.message();
    } catch (const FormatError &formatError) {
        return formatError.message();
    } catch (...) {
        return fallback;
    }
}

} // namespace core
