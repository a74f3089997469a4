/*
 * Builds the text of a failure by rethrowing it and letting the catch clauses sort it by type.
 */
#include "failure.h"

namespace platform {

QString Failure::summary() const
{
    return QString::fromLatin1(m_kind) + QStringLiteral(": ") + m_message;
}

QString failureSummary(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Failure &known) {
        // Tried before std::exception, the base of Failure, whose clause would otherwise take it.
        return known.summary();
    } catch (const std::exception &other) {
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace platform
