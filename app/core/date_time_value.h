#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace core {

// A point in time with microsecond precision that remembers whether it is meant as UTC or as
// local time: stored records write local times without an offset and UTC times with "Z".
class DateTimeValue
{
public:
    DateTimeValue() = default;
    DateTimeValue(qint64 microsecondsSinceEpoch, bool isUtc)
        : m_micros(microsecondsSinceEpoch), m_utc(isUtc) {}

    static DateTimeValue localFromMicroseconds(qint64 micros) { return {micros, false}; }
    static DateTimeValue utcFromMicroseconds(qint64 micros) { return {micros, true}; }
    static DateTimeValue fromQDateTime(const QDateTime &dateTime);

    // Accepts the ISO-8601 forms "2024-05-01", "2024-05-01T08:30", "2024-05-01 08:30:15.123456",
    // basic forms without separators, a "Z" or an offset (read as UTC); fractions past six
    // digits are cut. Anything else gives nothing, and so does a time more than 100,000,000
    // days from the epoch.
    static std::optional<DateTimeValue> parseIso8601(const QString &text);

    qint64 microsecondsSinceEpoch() const { return m_micros; }
    bool isUtc() const { return m_utc; }
    DateTimeValue toUtc() const { return {m_micros, true}; }
    DateTimeValue toLocal() const { return {m_micros, false}; }
    QDateTime toQDateTime() const;

    // "2024-05-01T08:30:15.123" (+ three digits when the microseconds are not zero), "Z" for UTC.
    QString toIso8601() const;

    bool operator==(const DateTimeValue &) const = default;

private:
    qint64 m_micros = 0;
    bool m_utc = true;
};

// Integer division rounded toward negative infinity, so times before 1970 fall in their own day.
qint64 floorDiv(qint64 a, qint64 b);

} // namespace core
