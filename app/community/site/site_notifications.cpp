/*
 * Builds the request path for a page of notifications and turns the rows of its reply into items,
 * keeping their order.
 */
#include "community/site/site_notifications.h"

#include "site_shell/site_json.h"

namespace community {

QList<core::SiteNotification> notificationItems(const core::Json &reply)
{
    const core::Json &data = core::jsonMember(reply, "data");
    const core::Json &list = data.is_object() ? core::jsonMember(data, "items") : data;
    QList<core::SiteNotification> items;
    for (const core::Json &row : site_shell::rowsOf(list))
        items.append(core::SiteNotification(row));
    return items;
}

// Page 3 ends in "limit=12&page=3"; the page size is fixed here.
QString notificationPath(int page)
{
    return QStringLiteral("/api/user/notifications?limit=12&page=") + QString::number(page);
}

} // namespace community
