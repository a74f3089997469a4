#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>

class QScrollArea;

namespace site_pages {

// A page's anchors: one widget per id, and jumps that bring an anchor's top to a fraction of the
// viewport down from the top of the page's scroll area, gliding (at once under reduced motion).
class PageAnchors
{
public:
    PageAnchors(double fraction, std::chrono::milliseconds glide) : m_fraction(fraction), m_glide(glide) {}

    void setScrollArea(QScrollArea *scroll);
    // Marks widget as the anchor id; false (and nothing changes) when another live widget holds
    // it already: one id marks one element.
    bool add(const QString &id, QWidget *widget);
    QWidget *find(const QString &id) const;
    bool contains(const QString &id) const { return find(id) != nullptr; }
    QStringList ids() const;
    void clear() { m_anchors.clear(); }
    // Ids that were registered a second time since the last clear (content checks).
    const QStringList &repeats() const { return m_repeats; }

    // Scrolls to the anchor id when it is registered and shown; false otherwise.
    bool jump(const QString &id) const;
    // The scroll position a jump to widget ends at.
    int targetFor(const QWidget *widget) const;

private:
    double m_fraction;
    std::chrono::milliseconds m_glide;
    QPointer<QScrollArea> m_scroll;
    QHash<QString, QPointer<QWidget>> m_anchors;
    QStringList m_repeats;
};

// Scrolls the scroll area's vertical bar to value, gliding over duration with ease-out (at once
// under reduced motion or for a zero duration).
void glideScroll(QScrollArea *scroll, int value, std::chrono::milliseconds duration);

} // namespace site_pages
