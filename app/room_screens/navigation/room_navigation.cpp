/*
 * Wraps the site's header in a widget and gives it a complete configuration each time something
 * may have changed. Construction, a new account action, a change of parent and a show all end in
 * configNow(), which reads the application context afresh, so no account data is kept here. Only
 * the two callbacks are stored between reads.
 */
#include "room_screens/navigation/room_navigation.h"

#include "core/app_context.h"
#include "core/session.h"

#include <QEvent>

namespace room_screens {

RoomNavigation::RoomNavigation(std::function<void(const QString &path)> onNavigate, std::function<void()> onAccount,
                               QWidget *parent)
    : QWidget(parent), m_onNavigate(std::move(onNavigate)), m_onAccount(std::move(onAccount))
{
    setObjectName(QStringLiteral("room-navigation"));
    m_header = new site_shell::SiteHeader(configNow(), this);
    m_header->setObjectName(QStringLiteral("site-header"));
}

void RoomNavigation::setAccountAction(std::function<void()> onAccount)
{
    m_onAccount = std::move(onAccount);
    refresh();
}

void RoomNavigation::refresh()
{
    m_header->setConfig(configNow());
}

site_shell::SiteHeaderConfig RoomNavigation::configNow() const
{
    site_shell::SiteHeaderConfig config;
    config.overlay = false;
    const core::AppContext *context = core::AppContext::of(this);
    const core::Session *session = context ? context->session : nullptr;
    // An expired session keeps its account remembered but counts as signed out.
    if (session && !session->isExpired() && session->account()) {
        config.accountName = session->account()->displayName();
        config.accountRole = session->account()->role;
    }
    config.onNavigate = m_onNavigate;
    // An empty action is replaced by one that does nothing, so the header receives a callable
    // function either way.
    config.onLogin = m_onAccount ? m_onAccount : [] {};
    return config;
}

bool RoomNavigation::event(QEvent *event)
{
    // The base class goes first, so its own handling of the show or the new parent is done before
    // the context is read again.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        refresh();
    return handled;
}

void RoomNavigation::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The bar takes the caller's height, which may be below the header's own preferred one.
    m_header->setGeometry(rect());
}

} // namespace room_screens

#include "moc_room_navigation.cpp"
