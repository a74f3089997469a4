/*
 * Filters the events of a scroll area and its viewport, and turns a left-button drag or upward
 * wheel turns at the top into a refresh. Both ways end in trigger(), which starts the coroutine
 * run(); m_refreshing bars a second run while the first is suspended. The run shows the indicator,
 * turns it by animating m_angle, and takes it down again whether the refresh succeeded or threw.
 * The filter consumes no event, so scrolling and clicks go on as usual.
 */
#include "site_shell/frame/site_pull_to_refresh.h"

#include "core/appearance/site_palette.h"
#include "core/failures.h"
#include "site_shell/site_shell_logging.h"

#include "failure.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace site_shell {

SitePullToRefresh::SitePullToRefresh(QScrollArea *scroll, Refresh refresh)
    : QWidget(scroll), m_scroll(scroll), m_refresh(std::move(refresh))
{
    setObjectName(QStringLiteral("site-pull-to-refresh"));
    // The indicator lies over the column and would otherwise take the clicks and wheel turns meant
    // for the content beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(kSize, kSize);
    hide();
    scroll->viewport()->installEventFilter(this);
    scroll->installEventFilter(this);
}

void SitePullToRefresh::trigger()
{
    if (m_refreshing || !m_refresh)
        return;
    core::runDetached(run(), [](std::exception_ptr failure) {
        core::logFailure(lcSiteShell(), QtDebugMsg, "refresh failed", failure);
    });
}

QCoro::Task<void> SitePullToRefresh::run()
{
    // The widget may be destroyed while the refresh is awaited, so the token is taken first and
    // checked before any member is touched again.
    const core::AliveToken alive = m_alive.token();
    m_refreshing = true;
    place();
    show();
    raise();
    auto *spin = new QVariantAnimation(this);
    spin->setStartValue(0);
    // 0 and 360 are the same angle, so the endless loop shows no jump where it starts again.
    spin->setEndValue(360);
    spin->setDuration(900);
    spin->setLoopCount(-1);
    connect(spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toInt();
        update();
    });
    m_spin = spin;
    // The animation deletes itself once stopped; m_spin is a QPointer and turns null with it.
    spin->start(QAbstractAnimation::DeleteWhenStopped);
    std::exception_ptr failure;
    try {
        co_await m_refresh();
    } catch (...) {
        // Kept for later, so that a failed refresh also resets the flag, hides the indicator and
        // emits refreshFinished() before the exception goes on to trigger()'s handler.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    m_refreshing = false;
    if (m_spin)
        m_spin->stop();
    hide();
    emit refreshFinished();
    if (failure)
        std::rethrow_exception(failure);
}

void SitePullToRefresh::place()
{
    if (m_scroll)
        move((m_scroll->width() - kSize) / 2, 14);
}

bool SitePullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    // Only input and size matter. The viewport still sends events while the scroll area around
    // it is being destroyed, when the area is no scroll area any more: m_scroll is not read then.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
    case QEvent::Resize:
        break;
    default:
        return false;
    }
    if (!m_scroll)
        return false;
    const auto atTop = [this] {
        return m_scroll->verticalScrollBar()->value() <= m_scroll->verticalScrollBar()->minimum();
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *press = static_cast<QMouseEvent *>(event);
        // A drag counts only when it starts at the top: one that begins further down and scrolls
        // up to the top does not refresh.
        m_dragging = atTop() && press->button() == Qt::LeftButton;
        m_dragStart = press->position().y();
        break;
    }
    case QEvent::MouseMove:
        if (m_dragging && atTop() && static_cast<QMouseEvent *>(event)->position().y() - m_dragStart >= kThreshold) {
            // Cleared first, so the further moves of the same drag start nothing. Pressed at y 20,
            // the drag triggers at y 100.
            m_dragging = false;
            trigger();
        }
        break;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    case QEvent::Wheel: {
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (atTop() && delta > 0) {
            // An event with a delta of 120 adds 40, so the second such event in a row reaches the
            // threshold of 80. A turn down, or one away from the top, drops what was gathered.
            m_pull += delta / 120.0 * 40;
            if (m_pull >= kThreshold) {
                m_pull = 0;
                trigger();
            }
        } else {
            m_pull = 0;
        }
        break;
    }
    case QEvent::Resize:
        if (watched == m_scroll)
            place();
        break;
    default:
        break;
    }
    return false;
}

void SitePullToRefresh::paintEvent(QPaintEvent *)
{
    const core::SitePalette palette = core::SitePalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(palette.surface());
    painter.setPen(QPen(palette.line(), 1));
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    painter.setPen(QPen(palette.primary(), kStroke, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the minus sign makes the
    // spin clockwise. The arc spans 270 degrees and leaves a quarter open.
    painter.drawArc(QRectF(rect()).adjusted(9, 9, -9, -9), -m_angle * 16, 270 * 16);
}

} // namespace site_shell

#include "moc_site_pull_to_refresh.cpp"
