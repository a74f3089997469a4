#pragma once

#include "room_screens/transcript/room_transcript_rows.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTimer;

namespace room_screens {

// A virtualised scroll area over transcript rows. Content coordinates put a zero line between
// two row lists: the "before" list stacks upward from it (its row 0 directly above the line),
// the "after" list and an optional tail widget downward. The scroll offset is the position of
// that line: with the bottom anchor, offset 0 puts it at the bottom edge of the viewport; with
// the top anchor, at the top edge.
//
// Only rows inside the viewport plus the cache extent are built and shown; a row is measured
// once per width, and rows not measured yet count with an estimate. When a measurement corrects
// an estimate of a row between the zero line and the viewport, the offset moves by the same
// amount, so what is on screen stays where it is. Built rows are kept by row key and row
// identity in a cache of a fixed size. In idle slices after a layout, the presentations of the
// turns beyond those expanded are prepared, so that a step into a long reply does not parse it.
class RoomRowScroller : public QAbstractScrollArea
{
    Q_OBJECT

public:
    enum class Anchor { Top, Bottom };
    using BuildRow = std::function<QWidget *(const RoomTranscriptRow &row, QWidget *parent)>;

    struct Options
    {
        Anchor anchor = Anchor::Bottom;
        int cacheExtent = 320;
        // Built rows kept beyond those in range; 0 keeps none.
        int rowCacheSize = 192;
        // Touch layout: finger drags scroll kinetically.
        bool touch = false;
        // Paints the room's surface colour under the rows, so a scroll step moves what is already
        // painted and paints only the strip that comes into view. Only where the view stands on
        // that colour (the desktop workspace card); a transparent view repaints on every step.
        bool opaque = false;
        BuildRow buildRow;
    };

    // What the layout did since the last reset; tests and benchmarks read it instead of timings.
    struct Stats
    {
        int layouts = 0;
        int rowsBuilt = 0;
        int rowsMeasured = 0;
        int tailMeasured = 0;
        // Time spent building and measuring rows, for the benchmarks.
        qint64 buildNanos = 0;
        qint64 measureNanos = 0;
    };

    static constexpr int kSidePadding = 16;
    static constexpr int kRowGap = 5;

    explicit RoomRowScroller(Options options, QWidget *parent = nullptr);
    ~RoomRowScroller() override;

    // Either list may be null. The lists are owned by the caller and must outlive this view or be
    // replaced first.
    void setLists(RoomTranscriptRows *before, RoomTranscriptRows *after);
    // A line above the last row of the before list, once that list is complete; none hides it.
    void setTitle(std::optional<QString> title);
    // Shown after the after list (the streaming part); null removes it. Reparented, not owned
    // beyond Qt's parent deletion. The tail reports its own size changes through tailResized().
    void setTail(QWidget *tail);
    void tailResized();
    // The lists were updated: rows replaced lose their measurements, then everything is laid out.
    void rowsChanged();
    // Drops every built row (they are built again when shown).
    void clearBuiltRows();

    int offset() const { return m_offset; }
    int minOffset() const { return m_min; }
    int maxOffset() const { return m_max; }
    // How far the content reaches past the viewport's end (0 at the end).
    int extentAfter() const { return std::max(0, m_max - m_offset); }
    void jumpTo(int offset);
    // The scroll bar is held, a wheel gesture runs, or a kinetic scroll runs.
    bool isScrolling() const { return m_sliderHeld || m_wheelActive || m_kinetic; }

    // The built row of key when it is shown; null otherwise.
    QWidget *shownRow(const RoomTranscriptRowKey &key) const;
    QList<RoomTranscriptRowKey> shownKeys() const;
    int builtRowCount() const { return int(m_cache.size()); }
    QLabel *titleLabel() const { return m_title; }
    const Stats &stats() const { return m_stats; }
    void resetStats() { m_stats = {}; }

signals:
    // Every change of the offset, whatever moved it.
    void offsetChanged(int offset);
    void scrollingChanged(bool scrolling);

protected:
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;

private:
    class RowBox;
    struct ListState
    {
        RoomTranscriptRows *rows = nullptr;
        bool upward = false;
        // Per row index: the row the height belongs to, its height and whether it was measured
        // at the current width.
        std::vector<const RoomTranscriptRow *> ids;
        std::vector<int> heights;
        std::vector<char> measured;
        // The sum of heights.
        qint64 sum = 0;
    };
    struct CacheEntry
    {
        std::shared_ptr<const RoomTranscriptRow> row;
        RowBox *box;
    };
    using CacheList = std::list<std::pair<RoomTranscriptRowKey, CacheEntry>>;

    void layoutRows();
    // Places the rows of list in [from, to) (content coordinates) and returns the offset
    // correction its measurements ask for.
    int placeList(ListState &list, int top, int bottom, int from, int to);
    void sync(ListState &list);
    void ensureSlot(ListState &list, int index);
    int estimate(const RoomTranscriptRow &row) const;
    int estimateRow(RoomTranscriptRowKind kind, qsizetype length, bool rich, bool firstPart, bool lastPart) const;
    // A turn not expanded yet, from the lengths of its texts.
    int estimateTurn(const core::ChatTurn &turn) const;
    int extentOf(ListState &list) const;
    RowBox *boxFor(ListState &list, int index);
    int measure(QWidget *widget, int width) const;
    void rowResized(RowBox *box);
    void scheduleLayout();
    void updateRange(int before, int after);
    void setScrolling(bool slider, bool wheel, bool kinetic);
    int anchorShift() const;
    int rowWidth() const;
    void evict();
    void prepareAhead();

    Options m_options;
    ListState m_before;
    ListState m_after;
    std::optional<QString> m_titleText;
    QLabel *m_title = nullptr;
    QPointer<QWidget> m_tail;
    int m_tailHeight = 0;
    bool m_tailDirty = true;
    CacheList m_order;
    QHash<RoomTranscriptRowKey, CacheList::iterator> m_cache;
    QList<RowBox *> m_shown;
    int m_width = -1;
    int m_offset = 0;
    int m_announced = 0;
    int m_min = 0;
    int m_max = 0;
    bool m_syncing = false;
    bool m_layoutPending = false;
    bool m_inLayout = false;
    bool m_sliderHeld = false;
    bool m_wheelActive = false;
    bool m_kinetic = false;
    QTimer *m_wheelStep;
    QTimer *m_prepare;
    // Since the last layout began; a slice after a long frame waits one turn of the event loop.
    QElapsedTimer m_frame;
    bool m_sliceWaited = false;
    Stats m_stats;
};

} // namespace room_screens
