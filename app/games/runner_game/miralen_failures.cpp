/*
 * Turns a stored exception into text and keeps number conversion within range. The two accessors
 * rethrow the held exception to learn its type, so a platform::Failure reports its own details and
 * anything else gets a generic kind and a summary. With no exception held, both return an empty
 * string.
 */
#include "games/runner_game/miralen_failures.h"

#include "core/failures.h"

#include <cmath>
#include <limits>

namespace games {

QString MiralenRuntimeFailure::kind() const
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const platform::Failure &failure) {
        return QString::fromLatin1(failure.what());
    } catch (...) {
        return QStringLiteral("Error");
    }
}

QString MiralenRuntimeFailure::message() const
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const platform::Failure &failure) {
        return failure.message();
    } catch (...) {
        return platform::failureSummary(error);
    }
}

void throwNestingFailure(const QString &targetName)
{
    throw core::FormatError(QStringLiteral("游戏条件表达式循环或嵌套过深：") + targetName);
}

qint64 truncatedInteger(double value, const char *what)
{
    if (!std::isfinite(value))
        throw NonFiniteNumberError(QStringLiteral("%1需要整数，得到的是 %2")
                                       .arg(QString::fromUtf8(what),
                                            std::isnan(value) ? QStringLiteral("NaN") : QStringLiteral("无穷大")));
    // As a double this rounds up to 2^63, so the comparisons below catch values whose cast would
    // overflow. In between, 2.9 gives 2 and -2.9 gives -2.
    constexpr double limit = 9223372036854775807.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(value));
}

} // namespace games
