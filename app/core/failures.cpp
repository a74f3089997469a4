/*
 * Reads failures held as exception pointers: each function rethrows or summarises the pointer to
 * reach the concrete kind, then returns a text or status or writes a log line. A null pointer
 * counts as no known failure and gives the fallback or no status.
 */
#include "core/failures.h"

namespace core {

QString ApiFailure::summary() const
{
    if (!m_statusCode)
        return Failure::summary();
    return QString::fromLatin1(what()) + u' ' + QString::number(*m_statusCode) + QStringLiteral(": ") + message();
}

QString failureMessage(const std::exception_ptr &failure, const QString &fallback, ShownFailures shown)
{
    if (!failure)
        return fallback;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure &apiFailure) {
        // Shown whatever the value of shown; kinds derived from ApiFailure are caught here too.
        return apiFailure.message();
    } catch (const FormatError &formatError) {
        return shown == ShownFailures::All || shown == ShownFailures::ApiAndFormat ? formatError.message() : fallback;
    } catch (const TransportError &transportError) {
        return shown == ShownFailures::All || shown == ShownFailures::SiteAndConnection ? transportError.message()
                                                                                       : fallback;
    } catch (...) {
        // TypeError, StateError and exceptions from libraries end here, so their text does not
        // reach the user.
        return fallback;
    }
}

std::optional<int> failureStatus(const std::exception_ptr &failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiFailure &apiFailure) {
        return apiFailure.statusCode();
    } catch (...) {
        return std::nullopt;
    }
}

void logFailure(const QLoggingCategory &category, QtMsgType level, const char *what, const std::exception_ptr &failure)
{
    // Leaves before the summary is built when the level is switched off.
    if (!category.isEnabled(level))
        return;
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    const QString text = QString::fromUtf8(what) + QStringLiteral(": ") + platform::failureSummary(failure);
    switch (level) {
    case QtDebugMsg:
        logger.debug("%s", qUtf8Printable(text));
        break;
    case QtInfoMsg:
        logger.info("%s", qUtf8Printable(text));
        break;
    // Any level other than debug and info is logged as a warning.
    default:
        logger.warning("%s", qUtf8Printable(text));
        break;
    }
}

std::function<void(std::exception_ptr)> logDroppedFailure(const QLoggingCategory &category, const char *what)
{
    // Keeps a reference to category and the bare pointer what, so both must outlive the handler; a
    // string literal does.
    return [&category, what](std::exception_ptr failure) { logFailure(category, QtDebugMsg, what, failure); };
}

} // namespace core
