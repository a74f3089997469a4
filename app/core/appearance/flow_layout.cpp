/*
 * Wraps items of differing widths into rows. One pass, arrange, serves both questions a layout is
 * asked: heightForWidth runs it to measure, setGeometry runs it to place, so the height reported
 * and the rows shown follow the same breaks.
 */
#include "core/appearance/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace core {

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items; takeAt gives nullptr once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    // The row being filled; placed once it is known how wide it ends up.
    QList<std::pair<QLayoutItem *, QRect>> row;
    const auto placeRow = [&] {
        // QRect::right() is x + width - 1, hence the + 1. With widths 40 and 30, a gap of 6 and an
        // area 100 wide, used is 76 and a centred row shifts by 12.
        const int used = row.isEmpty() ? 0 : row.constLast().second.right() + 1 - area.x();
        const int shift = m_centred ? std::max(0, (area.width() - used) / 2) : 0;
        if (apply) {
            for (const auto &[item, place] : std::as_const(row))
                item->setGeometry(place.translated(shift, 0));
        }
        row.clear();
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint().boundedTo(QSize(std::max(area.width(), 1), QWIDGETSIZE_MAX));
        // A row's first item never wraps, so an item as wide as the area gets a row without an
        // empty one above it.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            placeRow();
            x = area.x();
            y += rowHeight + m_gap;
            rowHeight = 0;
        }
        row.append({item, QRect(QPoint(x, y), size)});
        x += size.width() + m_gap;
        rowHeight = std::max(rowHeight, size.height());
    }
    placeRow();
    const QMargins margins = contentsMargins();
    return y + rowHeight - rect.y() + margins.bottom();
}

} // namespace core
