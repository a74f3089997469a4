/*
 * Calls a refresh function when the locale controller in scope for a widget reports a change. An
 * event filter on the widget runs bind after a new parent or a show, and bind moves the single
 * connection to the controller that applies now.
 */
#include "site_shell/site_language_follower.h"

#include "core/appearance/locale_controller.h"

#include <QEvent>
#include <QWidget>

namespace site_shell {

SiteLanguageFollower::SiteLanguageFollower(QWidget *widget, std::function<void()> refresh)
    : QObject(widget), m_widget(widget), m_refresh(std::move(refresh))
{
    widget->installEventFilter(this);
    // Runs refresh during construction when a controller is already in scope, so whatever refresh
    // touches must exist before the follower does.
    bind();
}

bool SiteLanguageFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        bind();
    return QObject::eventFilter(watched, event);
}

void SiteLanguageFollower::bind()
{
    core::LocaleController *controller = core::SiteLocaleScope::maybeOf(m_widget);
    if (controller == m_bound)
        return;
    const bool rebound = !m_bound.isNull() || controller;
    disconnect(m_connection);
    m_bound = controller;
    if (controller)
        m_connection = connect(controller, &core::LocaleController::changed, this, [this] { m_refresh(); });
    // The language may differ from the one the view was built in.
    if (rebound)
        m_refresh();
}

} // namespace site_shell

#include "moc_site_language_follower.cpp"
