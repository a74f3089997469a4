#include "site_shell/site_json.h"

#include "core/date_time_value.h"

#include <cmath>

namespace site_shell {

namespace {

// Far enough inside QDateTime's range that converting to any zone stays valid.
constexpr double kLimitMs = 8.64e15;

QString calendarText(const QDate &date)
{
    if (!date.isValid())
        return {};
    return QStringLiteral("%1/%2/%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace

QString textOf(const core::Json &row, std::string_view key, const QString &fallback)
{
    const core::Json &member = core::jsonMember(row, key);
    return member.is_null() ? fallback : core::jsonScalarText(member);
}

QString dateText(const core::Json &value, const QTimeZone &zone)
{
    if (value.is_number()) {
        const double ms = std::trunc(value.get<double>());
        if (!std::isfinite(ms) || std::fabs(ms) > kLimitMs)
            return {};
        const qint64 whole = value.is_number_float() ? qint64(ms)
            : value.is_number_unsigned()            ? qint64(value.get<quint64>())
                                                    : value.get<qint64>();
        return calendarText(QDateTime::fromMSecsSinceEpoch(whole, Qt::UTC).toTimeZone(zone).date());
    }
    const std::optional<core::DateTimeValue> parsed = core::DateTimeValue::parseIso8601(core::jsonScalarText(value));
    if (!parsed)
        return {};
    // A local date and time is shown as written; only an instant moves into the zone.
    if (!parsed->isUtc())
        return calendarText(parsed->toQDateTime().date());
    return calendarText(parsed->toQDateTime().toTimeZone(zone).date());
}

} // namespace site_shell
