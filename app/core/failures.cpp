#include "core/failures.h"

namespace core {

QString ApiFailure::summary() const
{
    if (!m_statusCode)
        return Failure::summary();
    return QString::fromLatin1(what()) + u' ' + QString::number(*m_statusCode) + QStringLiteral(": ") + message();
}

QString failureMessage(const std::exception_ptr &failure, const QString &fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure &apiFailure) {
        return apiFailure.message();
    } catch (const FormatError &formatError) {
        return formatError.message();
    } catch (const TransportError &transportError) {
        return transportError.message();
    } catch (...) {
        return fallback;
    }
}

} // namespace core
