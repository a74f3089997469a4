/*
 * Watches one widget for palette changes and calls restyle from a single-shot timer. The follower
 * is the widget's child, so it never outlives the widget it points to.
 */
#include "site_shell/site_theme_follower.h"

#include "core/appearance/palette_change.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace site_shell {

namespace {

constexpr int kSettleMillis = 60;

} // namespace

SiteThemeFollower::SiteThemeFollower(QWidget *widget, std::function<void()> restyle)
    : QObject(widget), m_widget(widget), m_restyle(std::move(restyle)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(kSettleMillis);
    connect(m_timer, &QTimer::timeout, this, [this] { m_restyle(); });
    widget->installEventFilter(this);
}

bool SiteThemeFollower::eventFilter(QObject *watched, QEvent *event)
{
    // Starting a running timer restarts it, so restyle waits until 60 ms have passed without a
    // change.
    if (watched == m_widget && core::isPaletteChange(event))
        m_timer->start();
    return QObject::eventFilter(watched, event);
}

} // namespace site_shell

#include "moc_site_theme_follower.cpp"
