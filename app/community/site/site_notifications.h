#pragma once

#include "core/appearance/site_notification.h"
#include "core/json.h"

#include <QList>
#include <QString>

namespace community {

// The notifications of a list reply: its "data" when that is a list, or the "items" of it when
// it is an object; nothing otherwise.
QList<core::SiteNotification> notificationItems(const core::Json &reply);

// The list request of one page: twelve notifications a page.
QString notificationPath(int page);

} // namespace community
