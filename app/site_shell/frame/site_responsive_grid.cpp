/*
 * Lays out its items itself, without a QLayout. arrange() serves both measuring and placing: with
 * apply false it only adds up the height, for heightForWidth() and sizeHint(), and with apply true
 * it also sets the geometries, so the two cannot disagree. A new item, rule or row spacing and a
 * child's layout request first call updateGeometry(), because the height may change at the same
 * width, and then place the items again.
 */
#include "site_shell/frame/site_responsive_grid.h"

#include "core/appearance/site_text_scale.h"

#include <QEvent>

#include <cmath>

namespace site_shell {

SiteResponsiveGrid::SiteResponsiveGrid(int minItemWidth, int spacing, int maxColumns, QWidget *parent)
    : QWidget(parent), m_minItemWidth(minItemWidth), m_spacing(spacing), m_rowSpacing(spacing), m_maxColumns(maxColumns)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SiteResponsiveGrid::addItem(QWidget *item)
{
    item->setParent(this);
    m_items.append(item);
    // setParent() hides a widget and arrange() skips hidden ones, so the item must be shown before
    // the grid is arranged.
    item->show();
    updateGeometry();
    arrange(width(), true);
}

void SiteResponsiveGrid::setColumnRule(std::function<int(qreal width)> rule)
{
    m_columnRule = std::move(rule);
    updateGeometry();
    arrange(width(), true);
}

void SiteResponsiveGrid::setRowSpacing(int spacing)
{
    m_rowSpacing = spacing;
    updateGeometry();
    arrange(width(), true);
}

int SiteResponsiveGrid::columnsAt(qreal width) const
{
    // A rule is held to at least 1, as itemWidthFor() divides by the result, but not to
    // m_maxColumns.
    return m_columnRule ? qMax(1, m_columnRule(width))
                        : columnsFor(width, m_minItemWidth, core::siteTextScale(this), m_maxColumns);
}

int SiteResponsiveGrid::columnsFor(qreal width, qreal minItemWidth, qreal textScale, int maxColumns)
{
    const qreal step = minItemWidth * textScale;
    // A width of 500 with items of 200 at a text scale of 1.25 gives a step of 250 and 2 columns.
    // Spacing is not counted here: with 20 between them the items become 240 wide, less than the
    // step.
    const int fitting = step > 0 ? int(std::floor(width / step)) : maxColumns;
    return qBound(1, fitting, qMax(1, maxColumns));
}

qreal SiteResponsiveGrid::itemWidthFor(qreal width, int columns, qreal spacing)
{
    return (width - (columns - 1) * spacing) / columns;
}

int SiteResponsiveGrid::columns() const
{
    return columnsAt(width());
}

qreal SiteResponsiveGrid::itemWidth() const
{
    return itemWidthFor(width(), columns(), m_spacing);
}

int SiteResponsiveGrid::arrange(int width, bool apply) const
{
    const int columns = columnsAt(width);
    const qreal item = itemWidthFor(width, columns, m_spacing);
    int top = 0;
    int index = 0;
    QList<QWidget *> visible;
    for (QWidget *widget : m_items) {
        // isHidden() rather than isVisible(), since children of a grid that is not shown yet are
        // not visible but must still be measured.
        if (!widget->isHidden())
            visible.append(widget);
    }
    while (index < visible.size()) {
        int rowHeight = 0;
        for (int column = 0; column < columns && index + column < visible.size(); ++column) {
            QWidget *widget = visible.at(index + column);
            // Edges rounded from the exact positions, so fractional widths add up to the row.
            const int left = int(std::lround(column * (item + m_spacing)));
            // For width 100, 3 columns and spacing 10 the edges are 0 to 27, 37 to 63 and 73 to
            // 100.
            const int right = int(std::lround(column * (item + m_spacing) + item));
            const int height = widget->hasHeightForWidth() ? widget->heightForWidth(right - left)
                                                           : widget->sizeHint().expandedTo(widget->minimumSize()).height();
            rowHeight = qMax(rowHeight, height);
            // Each item keeps its own height; rowHeight only sets where the next row starts.
            if (apply)
                widget->setGeometry(left, top, right - left, height);
        }
        index += columns;
        // No spacing follows the last row, and a grid without visible items has height 0.
        top += rowHeight + (index < visible.size() ? m_rowSpacing : 0);
    }
    return top;
}

int SiteResponsiveGrid::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize SiteResponsiveGrid::sizeHint() const
{
    const int width = qMax(m_minItemWidth, this->width());
    return {width, arrange(width, false)};
}

QSize SiteResponsiveGrid::minimumSizeHint() const
{
    return {0, 0};
}

bool SiteResponsiveGrid::event(QEvent *event)
{
    // Without a layout, Qt posts this event to the parent when a child's size hint changes.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        arrange(width(), true);
    }
    return QWidget::event(event);
}

void SiteResponsiveGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

} // namespace site_shell

#include "moc_site_responsive_grid.cpp"
