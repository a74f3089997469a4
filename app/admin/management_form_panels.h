#pragma once

class QWidget;

namespace admin {

struct PanelContext;

// The administrator's own password ("管理员账号安全").
QWidget *accountPanel(const PanelContext &context);
// The mail notices of the moderator and, for a super administrator, of the site.
QWidget *notificationsPanel(const PanelContext &context);
// The site settings and, for a super administrator, the object storage with its tools.
QWidget *settingsPanel(const PanelContext &context);

} // namespace admin
