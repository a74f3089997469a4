/*
 * Shows two row lists and an optional tail widget in one scroll area, building widgets only for
 * rows near the viewport. Positions are measured from a zero line: the first list grows upward
 * from it, the second downward, with the tail after it. List changes, resizes, scrolling and jumps
 * end in layoutRows(), which places rows, replaces estimated heights by measured ones, corrects
 * the offset and then sets the scroll bar. A changed list must pass through sync() before the next
 * layout, since heights are kept by row index. Built rows stay in a cache ordered by last use.
 */
#include "room_screens/chat/room_row_scroller.h"

#include "room_screens/chat/room_scroll_bar.h"

#include <QElapsedTimer>
#include <QEvent>
#include "core/appearance/room_style.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QScroller>
#include <QSet>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace room_screens {

namespace {

constexpr int kWheelStepMs = 150;
constexpr int kSingleStep = 40;
// Layout passes: the first may correct the offset, the second places rows at the corrected one.
constexpr int kMaxPasses = 3;
// Turns prepared beyond the expanded ones: a long reply is reached a few wheel steps later.
constexpr int kPreparedTurns = 8;
// An idle slice stops after this much work; one long reply's parse may run over it.
constexpr qint64 kSliceNanos = 1'000'000;
// A frame (layout and paint) longer than this leaves the next slice for a later turn.
constexpr qint64 kLongFrameNanos = 5'000'000;

} // namespace

// The scroller's own frame around a built row: the gap above and below it, and the report of a
// size change of what it holds (a picture arrived, an article laid itself out again).
class RoomRowScroller::RowBox : public QWidget
{
public:
    // Takes ownership of the content by reparenting it. Reparenting hides a widget, hence the
    // show(); the box itself stays hidden until placeList() has given it a geometry.
    RowBox(RoomRowScroller *owner, QWidget *content, RoomTranscriptRowKey key, ListState *list)
        : QWidget(owner->viewport()), m_owner(owner), m_content(content), key(std::move(key)), list(list)
    {
        content->setParent(this);
        content->show();
    }

    QWidget *content() const { return m_content; }

    // Qt posts a LayoutRequest to the parent when a child's size hint changes. The box has no
    // layout of its own, so this is where a new height gets noticed.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            m_owner->rowResized(this);
            return true;
        }
        return QWidget::event(event);
    }

protected:
    // Takes off the gaps measure() added, so the content gets exactly its measured height. For a
    // row of height 0 the difference is negative and is cut to 0.
    void resizeEvent(QResizeEvent *) override
    {
        m_content->setGeometry(0, kRowGap, width(), std::max(0, height() - 2 * kRowGap));
    }

private:
    RoomRowScroller *m_owner;
    QWidget *m_content;

public:
    const RoomTranscriptRowKey key;
    ListState *const list;
};

RoomRowScroller::RoomRowScroller(Options options, QWidget *parent)
    : QAbstractScrollArea(parent), m_options(std::move(options)), m_wheelStep(new QTimer(this)), m_prepare(new QTimer(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new RoomScrollBar(this, m_options.opaque));
    viewport()->setAutoFillBackground(false);
    // With this attribute Qt does not clear the viewport before painting, so paintEvent() has to
    // fill the whole exposed area.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, m_options.opaque);
    m_before.upward = true;
    verticalScrollBar()->setSingleStep(kSingleStep);
    m_wheelStep->setSingleShot(true);
    m_wheelStep->setInterval(kWheelStepMs);
    // Each source of scrolling (slider, wheel, touch) changes its own flag and hands the other two
    // on unchanged.
    connect(m_wheelStep, &QTimer::timeout, this, [this] { setScrolling(m_sliderHeld, false, m_kinetic); });
    m_prepare->setSingleShot(true);
    m_prepare->setInterval(0);
    connect(m_prepare, &QTimer::timeout, this, &RoomRowScroller::prepareAhead);
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { setScrolling(true, m_wheelActive, m_kinetic); });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { setScrolling(false, m_wheelActive, m_kinetic); });
    if (m_options.touch) {
        QScroller::grabGesture(viewport(), QScroller::TouchGesture);
        connect(QScroller::scroller(viewport()), &QScroller::stateChanged, this, [this](QScroller::State state) {
            setScrolling(m_sliderHeld, m_wheelActive, state == QScroller::Dragging || state == QScroller::Scrolling);
        });
    }
}

RoomRowScroller::~RoomRowScroller() = default;

// Null is allowed and leaves that side empty. With the same two lists the call amounts to
// rowsChanged().
void RoomRowScroller::setLists(RoomTranscriptRows *before, RoomTranscriptRows *after)
{
    if (before != m_before.rows || after != m_after.rows)
        clearBuiltRows();
    m_before.rows = before;
    m_after.rows = after;
    rowsChanged();
}

// The label is made once and then kept. Only placeList() shows it, so it appears when the layout
// reaches the end of the upward list.
void RoomRowScroller::setTitle(std::optional<QString> title)
{
    if (title == m_titleText)
        return;
    m_titleText = std::move(title);
    if (m_titleText && !m_title) {
        m_title = new QLabel(viewport());
        m_title->setObjectName(QStringLiteral("room-transcript-title"));
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setWordWrap(true);
        m_title->setContentsMargins(0, 8, 0, 8);
        QFont font = m_title->font();
        font.setPixelSize(12);
        m_title->setFont(font);
    }
    if (m_title) {
        m_title->setText(m_titleText.value_or(QString()));
        m_title->hide();
    }
    layoutRows();
}

// The tail becomes a child of the viewport. A replaced one is hidden but not deleted; that is left
// to the caller.
void RoomRowScroller::setTail(QWidget *tail)
{
    if (tail == m_tail)
        return;
    if (m_tail)
        m_tail->hide();
    m_tail = tail;
    m_tailDirty = true;
    if (tail) {
        tail->setParent(viewport());
        tail->show();
    }
    layoutRows();
}

void RoomRowScroller::tailResized()
{
    m_tailDirty = true;
    layoutRows();
}

void RoomRowScroller::rowsChanged()
{
    sync(m_before);
    sync(m_after);
    layoutRows();
}

// Drops the views but keeps each slot's last height as its estimate, so the range stays put until
// rows are measured again. Nothing is laid out here: the caller has to see to that.
void RoomRowScroller::clearBuiltRows()
{
    for (auto &[key, entry] : m_order) {
        entry.box->hide();
        entry.box->deleteLater();
    }
    m_order.clear();
    m_cache.clear();
    m_shown.clear();
    for (ListState *list : {&m_before, &m_after})
        std::fill(list->measured.begin(), list->measured.end(), 0);
}

// Keeps the heights of the leading rows that are still the same objects and drops the rest. With
// A, B, C stored and A, B, D, E in the list, keep becomes 2, and ensureSlot() later adds D and E
// with estimates.
void RoomRowScroller::sync(ListState &list)
{
    if (!list.rows) {
        list.ids.clear();
        list.heights.clear();
        list.measured.clear();
        list.sum = 0;
        return;
    }
    const auto &rows = list.rows->rows();
    size_t keep = std::min(list.ids.size(), rows.size());
    for (size_t i = 0; i < keep; ++i) {
        if (list.ids[i] != rows[i].get()) {
            keep = i;
            break;
        }
    }
    list.ids.resize(keep);
    list.heights.resize(keep);
    list.measured.resize(keep);
    list.sum = 0;
    for (int height : list.heights)
        list.sum += height;
}

// Slots are added strictly in order, so ids, heights and measured keep one length and sum stays
// the total of heights.
void RoomRowScroller::ensureSlot(ListState &list, int index)
{
    const auto &rows = list.rows->rows();
    while (int(list.ids.size()) <= index && list.ids.size() < rows.size()) {
        const RoomTranscriptRow *row = rows[list.ids.size()].get();
        list.ids.push_back(row);
        list.heights.push_back(estimate(*row));
        list.sum += list.heights.back();
        list.measured.push_back(0);
    }
}

// A reply's length is shared evenly among its parts: 3000 characters in 3 parts count as 1000
// each.
int RoomRowScroller::estimate(const RoomTranscriptRow &row) const
{
    const qsizetype length = row.kind == RoomTranscriptRowKind::Question ? row.turn.user().size()
                           : row.kind == RoomTranscriptRowKind::Reply    ? row.turn.assistant().size() / std::max(1, row.partCount)
                                                                         : 0;
    return estimateRow(row.kind, length, row.rich, row.part == 0, row.part + 1 == row.partCount);
}

int RoomRowScroller::estimateRow(RoomTranscriptRowKind kind, qsizetype length, bool rich, bool firstPart, bool lastPart) const
{
    // Close enough to keep the scroll bar honest; a row is measured before it is shown.
    const int width = std::max(120, m_width);
    const auto textHeight = [width](qsizetype length, bool rich) {
        // At width 800 a line holds (656 - 60) / 14, about 42.6 characters, so 100 characters make
        // 3 lines and, as plain text, 3 * 24 + 18 = 90 px. The floor of 8 characters applies below
        // a width of about 210.
        const double perLine = std::max(8.0, (width * 0.82 - 60) / 14.0);
        const int lines = std::max(1, int(std::ceil(double(length) / perLine)));
        return int(lines * (rich ? 28 : 24)) + 18;
    };
    switch (kind) {
    case RoomTranscriptRowKind::Image:
        return 160 + 2 * kRowGap;
    case RoomTranscriptRowKind::Question:
        return textHeight(length, false) + 28 + 2 * kRowGap;
    case RoomTranscriptRowKind::Reply:
        return textHeight(length, rich) + (firstPart ? 24 : 0) + (lastPart ? 28 : 0) + 2 * kRowGap;
    case RoomTranscriptRowKind::Actions:
        return 34 + 2 * kRowGap;
    case RoomTranscriptRowKind::Pending:
        return 16 + 2 * kRowGap;
    }
    return 40;
}

int RoomRowScroller::estimateTurn(const core::ChatTurn &turn) const
{
    // The rows the turn expands into, its reply taken as one plain part.
    int height = 0;
    if (turn.image())
        height += estimateRow(RoomTranscriptRowKind::Image, 0, false, false, false);
    if (!turn.user().isEmpty())
        height += estimateRow(RoomTranscriptRowKind::Question, turn.user().size(), false, false, false);
    height += estimateRow(RoomTranscriptRowKind::Reply, turn.assistant().size(), false, true, true);
    height += estimateRow(RoomTranscriptRowKind::Actions, 0, false, false, false);
    if (turn.isPending())
        height += estimateRow(RoomTranscriptRowKind::Pending, 0, false, false, false);
    return height;
}

int RoomRowScroller::extentOf(ListState &list) const
{
    if (!list.rows)
        return 0;
    const_cast<RoomRowScroller *>(this)->ensureSlot(list, int(list.rows->rows().size()) - 1);
    qint64 sum = list.sum;
    // Each turn not expanded yet counts with an estimate from its own texts: an average of those
    // expanded would lend one very long reply's height to every short turn, and the range would
    // reach far past the real top, which then shows empty.
    const QList<core::ChatTurn> &turns = list.rows->turns();
    for (qsizetype i = list.rows->expanded(); i < turns.size(); ++i)
        sum += estimateTurn(turns.at(i));
    // Summed in 64 bits and capped at a quarter of the int range, which leaves room to add the
    // title or the tail without overflow.
    return int(std::min<qint64>(sum, std::numeric_limits<int>::max() / 4));
}

// Content without a height gets no gaps either, so such a row takes up no space.
int RoomRowScroller::measure(QWidget *widget, int width) const
{
    const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return height > 0 ? height + 2 * kRowGap : 0;
}

// m_order runs from least to most recently used and m_cache points into it; splice() moves an
// entry to the end without invalidating its iterator. An entry whose key fits but whose row is
// another object is out of date and gets replaced.
RoomRowScroller::RowBox *RoomRowScroller::boxFor(ListState &list, int index)
{
    const std::shared_ptr<const RoomTranscriptRow> &row = list.rows->rows()[size_t(index)];
    const RoomTranscriptRowKey key = RoomTranscriptRowKey::of(*row);
    if (const auto found = m_cache.constFind(key); found != m_cache.cend()) {
        const CacheList::iterator it = *found;
        if (it->second.row == row) {
            m_order.splice(m_order.end(), m_order, it);
            return it->second.box;
        }
        it->second.box->hide();
        it->second.box->deleteLater();
        m_order.erase(it);
        m_cache.remove(key);
    }
    QElapsedTimer timer;
    timer.start();
    QWidget *content = m_options.buildRow(*row, nullptr);
    ++m_stats.rowsBuilt;
    m_stats.buildNanos += timer.nsecsElapsed();
    auto *box = new RowBox(this, content, key, &list);
    m_order.push_back({key, CacheEntry{row, box}});
    m_cache.insert(key, std::prev(m_order.end()));
    // A fresh view is measured before it is shown.
    list.measured[size_t(index)] = 0;
    return box;
}

// Clears only the measured mark; the old height serves as the estimate until the next layout. The
// index is looked up by key because rows may have moved since the box was built. A row without a
// slot needs nothing, as slots start unmeasured.
void RoomRowScroller::rowResized(RowBox *box)
{
    if (!box->isVisible() || !box->list->rows)
        return;
    const std::optional<int> index = box->list->rows->indexOf(box->key);
    if (!index || *index >= int(box->list->measured.size()))
        return;
    box->list->measured[size_t(*index)] = 0;
    scheduleLayout();
}

// Several reports in one event loop turn lead to a single layout. The flag falls before
// layoutRows() runs, so a report made during it can ask for another.
void RoomRowScroller::scheduleLayout()
{
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QTimer::singleShot(0, this, [this] {
        m_layoutPending = false;
        layoutRows();
    });
}

// Where the zero line sits in the viewport at offset 0: at the lower edge for Bottom, otherwise at
// the top.
int RoomRowScroller::anchorShift() const
{
    return m_options.anchor == Anchor::Bottom ? viewport()->height() : 0;
}

int RoomRowScroller::rowWidth() const
{
    return std::max(1, viewport()->width() - 2 * kSidePadding);
}

// Walks one list away from the zero line until it passes the far edge of the band between from and
// to, and places the rows that touch the band. Returns how far the offset must move to keep the
// screen still. Example: in the upward list, a row below the viewport estimated at 100 and
// measured at 130 pushes the rows above it up by 30, so the shift is -30. A row that touches the
// viewport gives no shift.
int RoomRowScroller::placeList(ListState &list, int top, int bottom, int from, int to)
{
    if (!list.rows)
        return 0;
    int shift = 0;
    int y = 0;
    for (int i = 0; list.upward ? y > from : y < to; ++i) {
        if (!list.rows->rowAt(i)) {
            if (list.upward && m_title && m_titleText) {
                const int height = m_title->heightForWidth(m_width);
                if (y - height < to) {
                    m_title->setGeometry(kSidePadding, y - height - top, m_width, height);
                    m_title->show();
                }
            }
            break;
        }
        ensureSlot(list, i);
        int height = list.heights[size_t(i)];
        const int start = list.upward ? y - height : y;
        if (start + height > from && start < to) {
            RowBox *box = boxFor(list, i);
            if (!list.measured[size_t(i)]) {
                QElapsedTimer timer;
                timer.start();
                const int measured = measure(box->content(), m_width);
                ++m_stats.rowsMeasured;
                m_stats.measureNanos += timer.nsecsElapsed();
                list.measured[size_t(i)] = 1;
                list.heights[size_t(i)] = measured;
                list.sum += measured - height;
                // Rows between the zero line and the viewport: keep the screen where it is.
                if (list.upward && start >= bottom)
                    shift -= measured - height;
                else if (!list.upward && start + height <= top)
                    shift += measured - height;
                height = measured;
            }
            const int placedTop = list.upward ? y - height : y;
            box->setGeometry(kSidePadding, placedTop - top, m_width, height);
            if (!box->isVisible())
                box->show();
            m_shown.append(box);
        }
        y += list.upward ? -height : height;
    }
    return shift;
}

// Repeats until the offset settles: placing rows may measure them, measuring changes the range and
// the offset, and a changed offset calls for other rows. The guard ignores calls that arrive while
// widgets are moved or shown in here.
void RoomRowScroller::layoutRows()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    m_frame.start();
    m_sliceWaited = false;
    ++m_stats.layouts;
    const int width = rowWidth();
    if (width != m_width) {
        // Heights depend on the width, so every slot and the tail must be measured again; the old
        // heights serve as estimates until then.
        m_width = width;
        for (ListState *list : {&m_before, &m_after})
            std::fill(list->measured.begin(), list->measured.end(), 0);
        m_tailDirty = true;
    }
    const int viewportHeight = viewport()->height();
    const QList<RowBox *> previous = m_shown;
    if (m_title)
        m_title->hide();

    // A view at the very top stays there while rows measured on the way correct the estimates.
    const bool atTop = m_offset <= m_min && m_min < m_max;
    // Rows shown by any pass: one placed before the offset was corrected may lie out of range now.
    QSet<RowBox *> placed(previous.cbegin(), previous.cend());
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        m_shown.clear();
        // The viewport's edges, measured from the zero line. With a Bottom anchor and a viewport
        // of 600, offset 0 gives -600 to 0, which is purely the upward list, and offset 200 gives
        // -400 to 200.
        const int top = m_offset - anchorShift();
        const int bottom = top + viewportHeight;
        const int from = top - m_options.cacheExtent;
        const int to = bottom + m_options.cacheExtent;
        int shift = placeList(m_before, top, bottom, from, to);
        shift += placeList(m_after, top, bottom, from, to);
        for (RowBox *box : std::as_const(m_shown))
            placed.insert(box);

        const int afterRows = extentOf(m_after);
        if (m_tail) {
            // Measured only when marked dirty, so scrolling does not measure a long streamed reply
            // again at each step.
            if (m_tailDirty) {
                m_tailHeight = m_tail->hasHeightForWidth() ? m_tail->heightForWidth(m_width) : m_tail->sizeHint().height();
                m_tailHeight = std::max(0, m_tailHeight);
                ++m_stats.tailMeasured;
                m_tailDirty = false;
            }
            m_tail->setGeometry(kSidePadding, afterRows - top, m_width, m_tailHeight);
        }
        int before = extentOf(m_before);
        if (m_title && m_titleText && m_before.rows && m_before.rows->completeRowCount())
            before += m_title->heightForWidth(m_width);
        updateRange(before, afterRows + (m_tail ? m_tailHeight : 0));
        // A view at the top follows m_min as it moves; any other takes the shift, kept within the
        // new range.
        const int corrected = atTop ? m_min : std::clamp(m_offset + shift, m_min, m_max);
        if (corrected == m_offset)
            break;
        m_offset = corrected;
    }

    // Rows out of range are hidden, not deleted, so that scrolling back can find them in the
    // cache.
    const QSet<RowBox *> shown(m_shown.cbegin(), m_shown.cend());
    for (RowBox *box : std::as_const(placed)) {
        if (!shown.contains(box))
            box->hide();
    }
    evict();
    // Setting the range and value can make the scroll bar call scrollContentsBy(); m_syncing keeps
    // that from being taken for a scroll by the reader.
    m_syncing = true;
    verticalScrollBar()->setRange(m_min, m_max);
    verticalScrollBar()->setPageStep(std::max(1, viewportHeight));
    verticalScrollBar()->setValue(m_offset);
    m_syncing = false;
    m_inLayout = false;
    m_prepare->start();
    // Done last, with both guards down, so a listener may call jumpTo() and get a full layout.
    // However many passes ran, one signal reports the final offset.
    if (m_offset != m_announced) {
        m_announced = m_offset;
        emit offsetChanged(m_offset);
    }
}

// With a Bottom anchor and a viewport of 600, 1000 px above the line give a minimum of -400, and
// 250 px below it a maximum of 250. A side too short to scroll gives 0, so m_min <= 0 <= m_max
// holds, as std::clamp() requires.
void RoomRowScroller::updateRange(int before, int after)
{
    const int shiftUp = anchorShift();
    const int viewportHeight = viewport()->height();
    m_min = -std::max(0, before - shiftUp);
    m_max = std::max(0, after - (viewportHeight - shiftUp));
}

// Removes the least recently used views beyond the limit. With rowCacheSize 192, 200 entries and
// 30 of them shown, the 8 oldest that are not shown go. The limit rises to the number of shown
// rows if that is larger.
void RoomRowScroller::evict()
{
    const int limit = std::max(m_options.rowCacheSize, int(m_shown.size()));
    const QSet<RowBox *> shown(m_shown.cbegin(), m_shown.cend());
    for (auto it = m_order.begin(); it != m_order.end() && int(m_order.size()) > limit;) {
        if (shown.contains(it->second.box)) {
            ++it;
            continue;
        }
        it->second.box->hide();
        // Later: a button of this row may be the one whose click got us here.
        it->second.box->deleteLater();
        m_cache.remove(it->first);
        it = m_order.erase(it);
    }
}

// Has the lists prepare turns in short slices and reschedules itself until neither has more; the
// next layout starts it again. After a long frame it steps back once, and m_sliceWaited lets the
// following run go ahead.
void RoomRowScroller::prepareAhead()
{
    if (!m_sliceWaited && m_frame.isValid() && m_frame.nsecsElapsed() > kLongFrameNanos) {
        m_sliceWaited = true;
        m_prepare->start();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (slice.nsecsElapsed() < kSliceNanos) {
        const bool more = (m_before.rows && m_before.rows->prepareAhead(kPreparedTurns))
                          || (m_after.rows && m_after.rows->prepareAhead(kPreparedTurns));
        if (!more)
            return;
    }
    m_prepare->start();
}

// Clamped to the range of the last layout; the layout that follows may correct the offset again as
// rows are measured.
void RoomRowScroller::jumpTo(int offset)
{
    m_offset = std::clamp(offset, m_min, m_max);
    layoutRows();
}

// Null for a row without a view and also for one that is only cached. Rows within cacheExtent
// beyond the viewport count as shown.
QWidget *RoomRowScroller::shownRow(const RoomTranscriptRowKey &key) const
{
    const auto found = m_cache.constFind(key);
    if (found == m_cache.cend())
        return nullptr;
    RowBox *box = (*found)->second.box;
    return m_shown.contains(box) ? box->content() : nullptr;
}

QList<RoomTranscriptRowKey> RoomRowScroller::shownKeys() const
{
    QList<RoomTranscriptRowKey> keys;
    for (const RowBox *box : m_shown)
        keys.append(box->key);
    return keys;
}

bool RoomRowScroller::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // Rows report through their own frames; the tail through tailResized().
        return true;
    case QEvent::Resize:
        layoutRows();
        return false;
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

void RoomRowScroller::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

void RoomRowScroller::wheelEvent(QWheelEvent *event)
{
    switch (event->phase()) {
    case Qt::ScrollBegin:
    case Qt::ScrollUpdate:
    case Qt::ScrollMomentum:
        // These phases come with their own end event, so a timer left from an earlier wheel click
        // must not end the scrolling early.
        m_wheelStep->stop();
        setScrolling(m_sliderHeld, true, m_kinetic);
        break;
    case Qt::ScrollEnd:
        m_wheelStep->stop();
        setScrolling(m_sliderHeld, false, m_kinetic);
        break;
    case Qt::NoScrollPhase:
        // A wheel click: scrolling until its step is over.
        setScrolling(m_sliderHeld, true, m_kinetic);
        // Each click restarts the timer: clicks at 0 and 100 ms leave the view scrolling until 250
        // ms.
        m_wheelStep->start();
        break;
    }
    // Comes after the flags are set, so listeners hear that scrolling began before the offset
    // moves.
    QAbstractScrollArea::wheelEvent(event);
}

void RoomRowScroller::scrollContentsBy(int, int)
{
    if (m_syncing)
        return;
    const int value = verticalScrollBar()->value();
    if (value == m_offset)
        return;
    // Every row moves by the same amount: an opaque viewport moves its pixels and repaints only
    // what comes into view; the layout then finds the shown rows already in place.
    viewport()->scroll(0, m_offset - value);
    m_offset = value;
    layoutRows();
}

// Without the opaque option nothing is drawn, so whatever lies behind the viewport shows through.
void RoomRowScroller::paintEvent(QPaintEvent *event)
{
    if (!m_options.opaque)
        return;
    QPainter painter(viewport());
    painter.fillRect(event->rect(), core::RoomStyle(this).surface());
}

void RoomRowScroller::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (m_options.opaque && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        viewport()->update();
}

// Compares isScrolling() before and after storing the flags, so listeners hear of a real change
// and not of each wheel click.
void RoomRowScroller::setScrolling(bool slider, bool wheel, bool kinetic)
{
    const bool was = isScrolling();
    m_sliderHeld = slider;
    m_wheelActive = wheel;
    m_kinetic = kinetic;
    if (isScrolling() != was)
        emit scrollingChanged(isScrolling());
}

} // namespace room_screens

#include "moc_room_row_scroller.cpp"
