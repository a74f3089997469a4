/*
 * Keeps a scrolling list of a scope's stored turns in step with the controller. Each change signal
 * takes a fresh snapshot and compares it with the last one; only a difference leads to a read,
 * which updates the index and tells the scroller. A new scope gets a new scroller, while a new
 * site address or cookie only discards the built rows.
 */
#include "room_screens/chat/room_chat_history_view.h"

#include "core/site/site_client.h"
#include "room_engine/room_controller.h"
#include "room_screens/chat/room_chat_rows.h"
#include "room_screens/chat/room_row_scroller.h"

#include <QVBoxLayout>

namespace room_screens {

// Compares the turn lists by shared storage, which is cheap however long the history is. A list
// with equal turns in other storage counts as changed and costs one extra read. The snapshot holds
// on to its list, so a change to another copy detaches that copy and is noticed.
bool RoomChatHistoryView::Snapshot::operator==(const Snapshot &other) const
{
    return scope == other.scope && turns.isSharedWith(other.turns) && turns.size() == other.turns.size()
           && siteUrl == other.siteUrl && cookie == other.cookie;
}

RoomChatHistoryView::RoomChatHistoryView(room_engine::RoomController &controller, Options options, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_options(std::move(options))
{
    setObjectName(QStringLiteral("room-chat-history"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    read();
    // Connected after the first read, because the handler dereferences the snapshot which that
    // read stores.
    connect(&m_controller, &room_engine::RoomController::changed, this, [this] {
        if (take() != *m_snapshot)
            read();
    });
}

RoomChatHistoryView::~RoomChatHistoryView()
{
    // The rows (also those of a replaced list still waiting for deletion) use the index and the
    // cache: they go first.
    qDeleteAll(findChildren<RoomRowScroller *>(Qt::FindDirectChildrenOnly));
    m_scroller = nullptr;
    m_index.clear();
    m_cache.clear();
}

RoomChatHistoryView::Snapshot RoomChatHistoryView::take() const
{
    Snapshot snapshot;
    try {
        snapshot.scope = m_controller.scope();
    } catch (const std::exception &) {
        // No scope without a usable site address.
    }
    snapshot.turns = m_controller.history();
    snapshot.siteUrl = m_controller.settings().siteUrl;
    snapshot.cookie = m_controller.siteClient().cookie();
    return snapshot;
}

void RoomChatHistoryView::read()
{
    Snapshot snapshot = take();
    // The scope is unset before the first read and so differs even from an empty one. That
    // guarantees a scroller exists for the calls further down.
    if (snapshot.scope != m_scope) {
        m_scope = snapshot.scope;
        m_cache.clear();
        m_index.clear();
        if (m_scroller) {
            m_scroller->hide();
            // Deletion waits for the event loop, so the old list is hidden and cut off from the
            // index now; the index is about to hold the rows of the new scope.
            m_scroller->setLists(nullptr, nullptr);
            m_scroller->deleteLater();
        }
        RoomRowScroller::Options options;
        options.anchor = RoomRowScroller::Anchor::Top;
        options.cacheExtent = m_options.mobile ? 240 : 320;
        options.rowCacheSize = 0;
        options.touch = m_options.mobile;
        options.buildRow = [this](const RoomTranscriptRow &row, QWidget *parent) {
            RoomChatRowContext context{&m_controller, &m_index, m_options.mobile, m_options.onWebsite, m_options.onNotice, false};
            return buildRoomChatRow(context, row, parent);
        };
        m_scroller = new RoomRowScroller(std::move(options), this);
        m_scroller->setObjectName(QStringLiteral("history:") + *m_scope);
        m_layout->addWidget(m_scroller);
        m_scroller->setLists(nullptr, &m_index.recent());
    } else if (m_snapshot && (m_snapshot->siteUrl != snapshot.siteUrl || m_snapshot->cookie != snapshot.cookie)) {
        m_scroller->clearBuiltRows();
    }
    m_index.update(snapshot.turns, [](const core::ChatTurn &) { return false; });
    m_snapshot = std::move(snapshot);
    // The scroller reads the index's list through a pointer, so it is told only once the index is
    // up to date.
    m_scroller->rowsChanged();
}

} // namespace room_screens

#include "moc_room_chat_history_view.cpp"
