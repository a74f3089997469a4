#include "agent/panel/agent_timeline_view.h"

#include <QEvent>
#include <QHash>
#include <QScrollBar>

#include <algorithm>

#include <utility>

namespace agent {
namespace {

// Later, not now: the row may be the one whose button is being pressed.
void discard(QPointer<QWidget> &widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

} // namespace

AgentTimelineView::AgentTimelineView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setAutoFillBackground(false);
}

void AgentTimelineView::setRows(const QList<WantedRow> &rows)
{
    // Linear in the rows: a streaming reply redraws a list of up to 2,000 of them.
    QHash<QString, std::size_t> previous;
    previous.reserve(qsizetype(m_rows.size()));
    for (std::size_t index = m_rows.size(); index-- > 0;)
        previous.insert(m_rows[index].key, index);
    std::vector<bool> kept(m_rows.size(), false);
    std::vector<Row> next;
    next.reserve(std::size_t(rows.size()));
    for (const WantedRow &wanted : rows) {
        const auto found = previous.find(wanted.key);
        Row *old = found == previous.end() ? nullptr : &m_rows[*found];
        if (found != previous.end()) {
            kept[*found] = true;
            previous.erase(found);
        }
        if (old && old->stamp == wanted.stamp) {
            next.push_back(std::move(*old));
            continue;
        }
        Row row;
        row.key = wanted.key;
        row.stamp = wanted.stamp;
        if (old) {
            // Starts from the old height so that the rows below do not jump before it is built.
            row.height = old->height;
            if (m_updater && old->widget) {
                row.widget = old->widget;
                row.stale = true;
                old->widget = nullptr;
            } else {
                discard(old->widget);
            }
        }
        next.push_back(std::move(row));
    }
    // Rows that went away, and the later of two rows that shared a key.
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        if (!kept[index])
            discard(m_rows[index].widget);
    }
    m_rows = std::move(next);
    relayout();
}

QWidget *AgentTimelineView::rowWidget(const QString &key) const
{
    for (const Row &row : m_rows) {
        if (row.key == key)
            return row.widget;
    }
    return nullptr;
}

void AgentTimelineView::rebuild(const QString &key)
{
    for (Row &row : m_rows) {
        if (row.key == key && row.widget) {
            discard(row.widget);
            row.measuredWidth = -1;
            row.stale = false;
        }
    }
    relayout();
}

int AgentTimelineView::builtRowCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row &row) { return !row.widget.isNull(); }));
}

int AgentTimelineView::distanceToEnd() const
{
    const QScrollBar *bar = verticalScrollBar();
    return std::max(0, bar->maximum() - bar->value());
}

void AgentTimelineView::jumpToEnd()
{
    const bool wasProgrammatic = m_programmaticScroll;
    m_programmaticScroll = true;
    // Rows measured on the way to the end move it: go again until it holds.
    for (int pass = 0; pass < 4 && verticalScrollBar()->value() != verticalScrollBar()->maximum(); ++pass) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        relayout();
    }
    m_programmaticScroll = wasProgrammatic;
}

void AgentTimelineView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void AgentTimelineView::scrollContentsBy(int, int)
{
    relayout();
    if (!m_programmaticScroll)
        emit userScrolled();
}

bool AgentTimelineView::viewportEvent(QEvent *event)
{
    // Rows that change their own size (a wrapped label settling) ask for a new layout.
    if (event->type() == QEvent::LayoutRequest)
        relayout();
    return QAbstractScrollArea::viewportEvent(event);
}

int AgentTimelineView::measure(Row &row)
{
    const int width = viewport()->width();
    if (row.measuredWidth != width) {
        row.height = row.widget->hasHeightForWidth() ? row.widget->heightForWidth(width)
                                                     : row.widget->sizeHint().height();
        row.height = std::max(row.height, 0);
        row.measuredWidth = width;
    }
    return row.height;
}

void AgentTimelineView::relayout()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    const int width = viewport()->width();
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();

    // Builds and measures the rows in range; their real heights move the rows below them. Rows
    // wholly above the view that change height move the position by as much, so that what the
    // user looks at stays put.
    int y = kPadding;
    int shiftAbove = 0;
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        Row &row = m_rows[index];
        const bool inRange = y + row.height >= top - kCacheExtent && y <= bottom + kCacheExtent;
        if (inRange) {
            if (row.widget && row.stale) {
                row.stale = false;
                row.measuredWidth = -1;
                if (!m_updater(int(index), row.widget))
                    discard(row.widget);
            }
            if (!row.widget && m_builder) {
                row.widget = m_builder(int(index), viewport());
                row.measuredWidth = -1;
            }
            if (row.widget) {
                const int before = row.height;
                measure(row);
                if (y + before <= top)
                    shiftAbove += row.height - before;
            }
        } else if (row.widget) {
            discard(row.widget);
            row.measuredWidth = -1;
            row.stale = false;
        }
        y += row.height;
    }
    const int content = y + kPadding;
    const int shown = std::clamp(top + shiftAbove, 0, std::max(0, content - viewport()->height()));
    y = kPadding;
    for (Row &row : m_rows) {
        if (row.widget) {
            row.widget->setGeometry(0, y - shown, width, row.height);
            row.widget->show();
        }
        y += row.height;
    }

    const bool wasProgrammatic = m_programmaticScroll;
    m_programmaticScroll = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, content - viewport()->height()));
    bar->setValue(shown);
    m_programmaticScroll = wasProgrammatic;
    m_inLayout = false;
}

} // namespace agent

#include "moc_agent_timeline_view.cpp"
