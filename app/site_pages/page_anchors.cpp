/*
 * Keeps widgets under text ids and scrolls an area so that a chosen one sits a set fraction below
 * the viewport's top. jump() settles pending layout, finds the widget, has targetFor() work out
 * the bar value and hands it to glideScroll(). A deleted widget reads as missing and frees its id.
 */
#include "site_pages/page_anchors.h"

#include "core/appearance/theme_transition.h"

#include <QCoreApplication>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace site_pages {

void PageAnchors::setScrollArea(QScrollArea *scroll)
{
    m_scroll = scroll;
}

bool PageAnchors::add(const QString &id, QWidget *widget)
{
    // The first living widget keeps the id and a second one is noted in m_repeats; adding the same
    // widget again succeeds.
    const QPointer<QWidget> held = m_anchors.value(id);
    if (held && held != widget) {
        m_repeats << id;
        return false;
    }
    m_anchors.insert(id, widget);
    return true;
}

QWidget *PageAnchors::find(const QString &id) const
{
    return m_anchors.value(id).data();
}

QStringList PageAnchors::ids() const
{
    QStringList ids;
    for (auto it = m_anchors.begin(); it != m_anchors.end(); ++it) {
        if (it.value())
            ids << it.key();
    }
    return ids;
}

int PageAnchors::targetFor(const QWidget *widget) const
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int top = widget->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
    // With a top of 900, a viewport 600 high and a fraction of 0.12 the target is 900 - 72 = 828,
    // cut to the bar's range near the ends.
    return std::clamp(top - int(m_scroll->viewport()->height() * m_fraction), bar->minimum(), bar->maximum());
}

bool PageAnchors::jump(const QString &id) const
{
    if (id.isEmpty())
        return false;
    // Shows and places what was built since the last pass (a layout shows new children with a
    // queued call), so the anchor is on screen and its position final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    // Comes second because showing children in the step before can post new layout requests.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Looked up only now, as the events just delivered may have added or deleted widgets.
    QWidget *widget = find(id);
    if (id.isEmpty() || !widget || !m_scroll || !m_scroll->widget() || !widget->isVisibleTo(m_scroll->widget()))
        return false;
    glideScroll(m_scroll, targetFor(widget), m_glide);
    return true;
}

void glideScroll(QScrollArea *scroll, int value, std::chrono::milliseconds duration)
{
    QScrollBar *bar = scroll->verticalScrollBar();
    // Glides are children of the bar, which is how an earlier one is found; left running, it would
    // pull the bar to its old target.
    for (QPropertyAnimation *running : bar->findChildren<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly))
        running->stop();
    if (core::prefersReducedMotion() || duration.count() <= 0) {
        bar->setValue(value);
        return;
    }
    auto *glide = new QPropertyAnimation(bar, "value", bar);
    glide->setDuration(int(duration.count()));
    glide->setEasingCurve(QEasingCurve::OutCubic);
    glide->setEndValue(value);
    // No start value is set, so the glide begins at the bar's current position.
    glide->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace site_pages
