/*
 * Interprets notification records whose read state may come in several forms, and settles the
 * unread count to display. Flags go through siteFlag(), which unread() uses to judge a record;
 * read() builds a changed copy and leaves the record alone. The count comes from the given value
 * when it can be read as a number, otherwise from calling unread() on the items.
 */
#include "core/appearance/site_notification.h"

#include "core/clock.h"
#include "core/date_time_value.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core {

namespace {

constexpr qint64 kMaximumCount = std::numeric_limits<qint32>::max();

std::optional<qint64> countOf(const Json &count)
{
    // Unsigned values also pass is_number_integer(), so they are tested first; one above the
    // signed 64-bit maximum would otherwise turn negative and be clamped to 0.
    if (count.is_number_unsigned())
        return qint64(std::min<quint64>(count.get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    if (count.is_number_integer())
        return count.get<qint64>();
    if (count.is_number_float()) {
        const double value = count.get<double>();
        // NaN would pass through the clamp, and converting it to an integer is undefined. For
        // other values, 3.7 gives 3 and 1e300 gives 2147483648, which the caller lowers to
        // 2147483647.
        if (std::isnan(value))
            return std::nullopt;
        // Only the clamped result matters, so far-out reals can stop at the clamp bounds.
        return qint64(std::clamp(std::trunc(value), -1.0, double(kMaximumCount) + 1.0));
    }
    bool ok = false;
    const qint64 parsed = jsonScalarText(count).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

} // namespace

std::optional<bool> siteFlag(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number()) {
        const double number = value.get<double>();
        if (number == 1)
            return true;
        if (number == 0)
            return false;
        return std::nullopt;
    }
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        if (text == "1" || text == "true")
            return true;
        if (text == "0" || text == "false")
            return false;
    }
    return std::nullopt;
}

QString SiteNotification::id() const
{
    return jsonScalarText(jsonMember(m_record, "id"));
}

QString SiteNotification::link() const
{
    return jsonScalarText(jsonMember(m_record, "link"));
}

bool SiteNotification::unread() const
{
    if (const std::optional<bool> unread = siteFlag(jsonMember(m_record, "unread")))
        return *unread;
    // Presence alone decides here: a null or empty "read_at" means unread, and "is_read" is not
    // consulted.
    if (m_record.is_object() && m_record.contains("read_at"))
        return jsonScalarText(jsonMember(m_record, "read_at")).isEmpty();
    // Without a usable flag the optional is empty and differs from false, so the record counts as
    // read.
    return siteFlag(jsonMember(m_record, "is_read")) == false;
}

Json SiteNotification::read(const Json &fields, const Clock *clock) const
{
    Json result = m_record.is_object() ? m_record : Json::object();
    if (fields.is_object()) {
        for (auto member = fields.begin(); member != fields.end(); ++member)
            result[member.key()] = member.value();
    }
    // Set after the merge, so an "unread" in fields cannot keep the record unread.
    result["unread"] = false;
    const Json &given = jsonMember(fields, "read_at");
    // Taken from m_record, because a null "read_at" in fields has already overwritten the copy in
    // result.
    const Json &own = jsonMember(m_record, "read_at");
    if (!given.is_null()) {
        result["read_at"] = given;
    } else if (!own.is_null()) {
        result["read_at"] = own;
    } else {
        const Clock &source = clock ? *clock : Clock::system();
        result["read_at"] = toUtf8(DateTimeValue::utcFromMicroseconds(source.microsecondsSinceEpoch()).toIso8601());
    }
    return result;
}

int notificationUnreadCount(const Json &count, const QList<SiteNotification> &items)
{
    const std::optional<qint64> parsed = countOf(count);
    if (!parsed)
        return int(std::count_if(items.begin(), items.end(), [](const SiteNotification &item) { return item.unread(); }));
    return int(std::clamp<qint64>(*parsed, 0, kMaximumCount));
}

} // namespace core
