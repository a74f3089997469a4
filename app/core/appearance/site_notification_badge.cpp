/*
 * Draws a bell with an optional dot and keeps it in step with a source of unread counts. bind()
 * picks the source, an explicit one before the one in scope, and connects its change signal to a
 * repaint; painting then asks the source for its current count.
 */
#include "core/appearance/site_notification_badge.h"

#include "core/app_context.h"
#include "core/appearance/palette_change.h"
#include "core/appearance/site_palette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace core {

namespace {

// A bell outline in a 20 x 20 box.
QPainterPath bellPath()
{
    QPainterPath bell;
    bell.moveTo(10, 2.5);
    bell.cubicTo(6.9, 2.5, 5, 4.9, 5, 7.8);
    bell.lineTo(5, 11.5);
    bell.lineTo(3.2, 14.2);
    bell.lineTo(16.8, 14.2);
    bell.lineTo(15, 11.5);
    bell.lineTo(15, 7.8);
    bell.cubicTo(15, 4.9, 13.1, 2.5, 10, 2.5);
    bell.closeSubpath();
    bell.moveTo(8, 16);
    bell.cubicTo(8.3, 17.2, 9.1, 17.8, 10, 17.8);
    bell.cubicTo(10.9, 17.8, 11.7, 17.2, 12, 16);
    return bell;
}

} // namespace

SiteUnreadSource *SiteUnreadScope::find(const QObject *context)
{
    const AppContext *app = AppContext::of(context);
    return app ? app->unread : nullptr;
}

SiteNotificationBadge::SiteNotificationBadge(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bind();
}

void SiteNotificationBadge::setSource(SiteUnreadSource *source)
{
    m_explicit = source;
    bind();
}

bool SiteNotificationBadge::showsDot() const
{
    // m_bound becomes null by itself when the source is destroyed, so the dot then disappears at
    // the next paint.
    return m_bound && m_bound->unreadCount() > 0;
}

bool SiteNotificationBadge::event(QEvent *event)
{
    // The scope lookup starts from this widget, so its answer may differ after a new parent or by
    // the time it is shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        bind();
    else if (isPaletteChange(event))
        update();
    return QWidget::event(event);
}

void SiteNotificationBadge::bind()
{
    SiteUnreadSource *source = m_explicit ? m_explicit.data() : SiteUnreadScope::find(this);
    // Binding again to the same live source keeps its one connection, so repeated show events do
    // not pile up duplicate repaints.
    if (source != m_bound || !m_connection) {
        disconnect(m_connection);
        m_bound = source;
        m_connection = source ? connect(source, &SiteUnreadSource::unreadCountChanged, this,
                                        qOverload<>(&QWidget::update))
                              : QMetaObject::Connection();
    }
    update();
}

void SiteNotificationBadge::paintEvent(QPaintEvent *)
{
    const SitePalette palette = SitePalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF box(kIconSize, kIconSize);
    // Centres the 20-unit box: a widget 30 wide shifts it by 5.
    painter.translate((width() - box.width()) / 2.0, (height() - box.height()) / 2.0);
    painter.setPen(QPen(palette.ink(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(bellPath());
    if (showsDot()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.primary());
        // The dot spans 11.5 to 19.5 across and 0.5 to 8.5 down, inside the box.
        painter.drawEllipse(QPointF(15.5, 4.5), 4.0, 4.0);
    }
}

} // namespace core

#include "moc_site_notification_badge.cpp"
