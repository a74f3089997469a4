#pragma once

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace community {

class NotificationActions;
class SitePageState;
class SitePager;

// The notification list ("/notifications"): the hero with the unread count and its actions,
// one card per notification with its read state, and the pager.
class NotificationsView : public QWidget
{
    Q_OBJECT

public:
    explicit NotificationsView(SitePageState &page, QWidget *parent = nullptr);
    ~NotificationsView() override;

    void refresh();
    NotificationActions &actions() const { return *m_actions; }

private:
    SitePageState &m_page;
    std::unique_ptr<NotificationActions> m_actions;
    QVBoxLayout *m_column = nullptr;
    SitePager *m_pager = nullptr;
};

} // namespace community
