#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace core {

class Clock;

// A flag as the site sends it: true, 1, "1", "true" are true; false, 0, "0", "false" are
// false; anything else gives no answer.
std::optional<bool> siteFlag(const Json &value);

// One notification record, read leniently: the site has sent the read state as "unread",
// as "read_at" and as "is_read". Members it does not read pass through unchanged.
class SiteNotification
{
public:
    explicit SiteNotification(Json record) : m_record(std::move(record)) {}

    const Json &record() const { return m_record; }
    // The text form of the member, "" when absent or null.
    QString id() const;
    QString link() const;
    bool unread() const;

    // The record marked read: fields (when an object) laid over it, "unread" false, and
    // "read_at" from fields, else the record's own, else the current UTC time.
    Json read(const Json &fields = Json(), const Clock *clock = nullptr) const;

private:
    Json m_record;
};

// The site's unread count (a number, or text holding an integer) clamped to 0..2^31-1; when
// it holds no integer, the number of unread items.
int notificationUnreadCount(const Json &count, const QList<SiteNotification> &items);

} // namespace core
