#pragma once

#include "core/appearance/site_notification.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace community {

class SitePageState;

// Read marks of the notification list. The list changes only once the site accepted a mark;
// the chrome's badge and the device's stored pages of the list then follow it, so a stored
// page shown later agrees with the site. A mark whose account changed meanwhile touches
// nothing.
class NotificationActions
{
public:
    explicit NotificationActions(SitePageState &page) : m_page(page) {}

    // True when the notification is read at the end (it already was, or the site took the mark).
    QCoro::Task<bool> markNotificationRead(core::SiteNotification item);
    QCoro::Task<void> markAllNotificationsRead();
    // Marks it read, then follows its link; a notification whose mark failed stays closed.
    QCoro::Task<void> openNotification(core::SiteNotification item);
    // Lays a mark's reply over the shown list, the badge and the stored pages of scope. item is
    // the one notification marked, none for all.
    QCoro::Task<void> applyNotificationRead(core::Json reply, QString scope,
                                            std::optional<core::SiteNotification> item = std::nullopt);

private:
    SitePageState &m_page;
};

} // namespace community
