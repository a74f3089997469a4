#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace agent {

// A vertical list that builds only the rows in view plus a cache extent above and below. Rows
// are kept by key across setRows(): a row whose key and content stamp are unchanged keeps its
// widget; a changed one is brought up to date in place when the updater can, else built again
// when it is next in range.
class AgentTimelineView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    struct WantedRow
    {
        QString key;
        // Any text that changes whenever the row's look changes.
        QString stamp;
    };
    using Builder = std::function<QWidget *(int index, QWidget *parent)>;
    // Brings the built widget of a changed row up to date; false to have it built again.
    using Updater = std::function<bool(int index, QWidget *row)>;

    static constexpr int kPadding = 12;
    static constexpr int kCacheExtent = 400;
    static constexpr int kEstimatedHeight = 56;

    explicit AgentTimelineView(QWidget *parent = nullptr);

    void setBuilder(Builder builder) { m_builder = std::move(builder); }
    void setUpdater(Updater updater) { m_updater = std::move(updater); }
    void setRows(const QList<WantedRow> &rows);
    qsizetype rowCount() const { return qsizetype(m_rows.size()); }
    // The built widget of the row, or null while it is out of range.
    QWidget *rowWidget(const QString &key) const;
    // Builds the row again at once (its height may have changed, as when it expands).
    void rebuild(const QString &key);
    int builtRowCount() const;

    // The distance from the current position to the end, at least 0.
    int distanceToEnd() const;
    // Moves to the end without animation.
    void jumpToEnd();

signals:
    // A scroll the user made (wheel, drag, keys); the panel's own jumps do not emit it.
    void userScrolled();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Row
    {
        QString key;
        QString stamp;
        QPointer<QWidget> widget;
        int height = kEstimatedHeight;
        int measuredWidth = -1;
        // The widget shows an older stamp: the updater gets it first.
        bool stale = false;
    };

    void relayout();
    int measure(Row &row);

    std::vector<Row> m_rows;
    Builder m_builder;
    Updater m_updater;
    bool m_programmaticScroll = false;
    bool m_inLayout = false;
};

} // namespace agent
