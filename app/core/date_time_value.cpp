/*
 * Turns ISO 8601 text and QDateTime values into a count of microseconds and back. The count holds
 * the value; QDateTime, which stops at milliseconds, serves for calendar and zone work, so the
 * last three digits are split off with floorDiv and carried beside it. Parsing checks the pattern
 * first, then the calendar date, then the range.
 */
#include "core/date_time_value.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace core {

// Plain division rounds toward zero, so one is taken off when there is a remainder and the signs
// differ: -1 / 1000 gives 0 with remainder -1, hence -1. b must not be 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

namespace {

// The range of a JavaScript date: 100,000,000 days either side of the epoch. The site writes no
// time outside it, and far enough outside the microseconds would not fit in 64 bits.
constexpr qint64 kMaxEpochDays = 100'000'000;
// 8.64e18, just under the 64-bit limit of about 9.22e18.
constexpr qint64 kMaxEpochMicros = kMaxEpochDays * 86'400'000'000LL;

std::optional<DateTimeValue> withinRange(const DateTimeValue &value)
{
    const qint64 micros = value.microsecondsSinceEpoch();
    if (micros < -kMaxEpochMicros || micros > kMaxEpochMicros)
        return std::nullopt;
    return value;
}

// Year 12024 becomes "+012024" and year -5 becomes "-000005"; both fit the year part of the
// pattern in parseIso8601.
QString yearText(int year)
{
    if (year >= 0 && year <= 9999)
        return QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        + QStringLiteral("%1").arg(qAbs(year), 6, 10, QLatin1Char('0'));
}

} // namespace

DateTimeValue DateTimeValue::fromQDateTime(const QDateTime &dateTime)
{
    // Any other time spec, a fixed offset included, is marked local; the instant stays the same.
    return {dateTime.toMSecsSinceEpoch() * 1000, dateTime.timeSpec() == Qt::UTC};
}

QDateTime DateTimeValue::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(floorDiv(m_micros, 1000), m_utc ? Qt::UTC : Qt::LocalTime);
}

QString DateTimeValue::toIso8601() const
{
    const QDateTime dt = toQDateTime();
    const QDate date = dt.date();
    const QTime time = dt.time();
    // 0 to 999 even before 1970: for -1 it is -1 + 1000 = 999, which follows the .999 of the
    // millisecond before the epoch.
    const qint64 micros = m_micros - floorDiv(m_micros, 1000) * 1000;
    QString text = yearText(date.year())
        + QStringLiteral("-%1-%2T%3:%4:%5.%6")
              .arg(date.month(), 2, 10, QLatin1Char('0'))
              .arg(date.day(), 2, 10, QLatin1Char('0'))
              .arg(time.hour(), 2, 10, QLatin1Char('0'))
              .arg(time.minute(), 2, 10, QLatin1Char('0'))
              .arg(time.second(), 2, 10, QLatin1Char('0'))
              .arg(time.msec(), 3, 10, QLatin1Char('0'));
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    if (m_utc)
        text += u'Z';
    return text;
}

std::optional<DateTimeValue> DateTimeValue::parseIso8601(const QString &text)
{
    // Groups: 1 to 3 date, 4 to 7 time and fraction, 8 the whole zone, 9 to 11 the offset's sign,
    // hours and minutes. In "20240501" the year first takes six digits, then backs off to four so
    // that month and day can match.
    static const QRegularExpression pattern(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    qint64 fraction = 0;
    const QString digits = m.captured(7);
    // Reads exactly six places, padding with zeros: "5" gives 500000 and "1234567" gives 123456.
    for (int i = 0; i < 6; ++i)
        fraction = fraction * 10 + (i < digits.size() ? digits.at(i).digitValue() : 0);
    // Hour 24 passes, because the time is added to midnight as a count: 2024-05-01T24:00 becomes
    // 00:00 on 2024-05-02.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    // Catches days the month lacks, and year 0, which QDate does not have.
    if (!date.isValid())
        return std::nullopt;
    // A day beyond the range on either side leaves room for the time of day and the offset.
    const qint64 epochDays = date.toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    // Must come before the multiplications below: year 999999 lies over 364 million days out, too
    // far for microseconds in 64 bits.
    if (epochDays < -kMaxEpochDays - 1 || epochDays > kMaxEpochDays + 1)
        return std::nullopt;
    const bool utc = !m.captured(8).isEmpty();
    int offsetSeconds = 0;
    if (!m.captured(9).isEmpty()) {
        offsetSeconds = (m.captured(10).toInt() * 60 + m.captured(11).toInt()) * 60;
        if (m.captured(9) == u"-")
            offsetSeconds = -offsetSeconds;
    }
    const qint64 dayMicros = ((qint64(hour) * 60 + minute) * 60 + second) * 1000000LL + fraction;
    if (utc) {
        const qint64 midnight = QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000;
        // The offset is subtracted to reach UTC: 08:30+02:00 is stored as 06:30.
        return withinRange(DateTimeValue(midnight + dayMicros - qint64(offsetSeconds) * 1000000LL, true));
    }
    // Local wall time: let Qt resolve the zone offset at that moment.
    const QDateTime wall(date, QTime(0, 0), Qt::UTC);
    // Counted as if the wall time were UTC, so that hour 24 rolls into the next day before the
    // zone is applied.
    const qint64 wallMicros = wall.toMSecsSinceEpoch() * 1000 + dayMicros;
    const QDateTime asLocal = QDateTime::fromMSecsSinceEpoch(floorDiv(wallMicros, 1000), Qt::UTC);
    QDateTime local(asLocal.date(), asLocal.time(), Qt::LocalTime);
    // The microseconds below a millisecond, which QDateTime would lose, are added back after the
    // zone conversion.
    const qint64 rest = wallMicros - floorDiv(wallMicros, 1000) * 1000;
    return withinRange(DateTimeValue(local.toMSecsSinceEpoch() * 1000 + rest, false));
}

} // namespace core
