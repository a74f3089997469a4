/*
 * Keeps a chat transcript in step with the room controller and decides when the view follows its
 * end. A changed snapshot goes through readSnapshot(), which refreshes the scope, the row index
 * and the scroller, and then through rebuild(), which sets the title and the streaming tail and
 * has the rows laid out. The order matters, since readSnapshot() may replace the scroller
 * rebuild() works on. Stream ticks skip both and only have the tail read again. Jumps to the end
 * wait for a later event loop turn, so they use the range as it is by then.
 */
#include "room_screens/chat/room_chat_view.h"

#include "core/appearance/locale_controller.h"
#include "core/appearance/room_style.h"
#include "core/clock.h"
#include "core/site/site_client.h"
#include "room_engine/room_controller.h"
#include "room_screens/chat/room_chat_rows.h"
#include "room_screens/chat/room_row_scroller.h"
#include "room_screens/chat/room_streaming_part.h"

#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace room_screens {

namespace {

// A title that is not a string is shown as its JSON text, so the number 42 reads as 42. A null or
// absent title falls back to the translated default; an empty string is kept.
QString sharedTitle(const QWidget *context, const core::Json &shared)
{
    if (shared.is_object()) {
        const auto title = shared.find("title");
        if (title != shared.end() && !title->is_null())
            return title->is_string() ? core::fromUtf8(title->get<std::string>()) : core::fromUtf8(title->dump());
    }
    return core::siteTranslate(context, QStringLiteral("公开对话片段"));
}

} // namespace

// Turns are compared by shared storage and length, not by content, which stays cheap for a long
// transcript. The snapshot's copy keeps that storage referenced, so a write to the controller's
// list detaches it and isSharedWith() turns false.
bool RoomChatView::Snapshot::operator==(const Snapshot &other) const
{
    return scope == other.scope && turns.isSharedWith(other.turns) && turns.size() == other.turns.size()
           && sending == other.sending && question == other.question && shared == other.shared
           && siteUrl == other.siteUrl && cookie == other.cookie;
}

RoomChatView::RoomChatView(room_engine::RoomController &controller, Options options, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_options(std::move(options))
{
    setObjectName(QStringLiteral("room-chat-view"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_newMessages = new QPushButton(QStringLiteral("↓  ") + core::siteTranslate(this, QStringLiteral("查看新消息")), this);
    m_newMessages->setObjectName(QStringLiteral("room-new-messages"));
    m_newMessages->setProperty("siteVariant", QStringLiteral("text"));
    m_newMessages->setCursor(Qt::PointingHandCursor);
    m_newMessages->hide();
    connect(m_newMessages, &QPushButton::clicked, this, [this] { jumpToLatest(); });
    m_layout->addWidget(m_newMessages, 0, Qt::AlignHCenter);

    // Both run before the signals are connected, so m_scroller and m_snapshot are ready when
    // changed() or streamTick() first runs.
    readSnapshot();
    rebuild();
    connect(&m_controller, &room_engine::RoomController::changed, this, [this] { changed(); });
    connect(&m_controller, &room_engine::RoomController::streamTickChanged, this, [this] { streamTick(); });
}

RoomChatView::~RoomChatView()
{
    disconnect(&m_controller, nullptr, this, nullptr);
    if (m_options.onScrolling)
        m_options.onScrolling(false);
    // The rows (also those of a replaced list still waiting for deletion) use the index and the
    // cache: they go first.
    qDeleteAll(findChildren<RoomRowScroller *>(Qt::FindDirectChildrenOnly));
    m_scroller = nullptr;
    m_stream = nullptr;
    m_index.clear();
    m_cache.clear();
}

QString RoomChatView::currentScope() const
{
    try {
        return m_controller.scope();
    } catch (const std::exception &) {
        // A site address that is not one: no scope to show.
        return QString();
    }
}

RoomChatView::Snapshot RoomChatView::take() const
{
    Snapshot snapshot;
    snapshot.scope = currentScope();
    snapshot.turns = m_controller.visibleTurns();
    snapshot.sending = m_controller.isSending();
    snapshot.question = m_controller.pendingPrompt();
    snapshot.shared = m_controller.sharedConversation();
    snapshot.siteUrl = m_controller.settings().siteUrl;
    snapshot.cookie = m_controller.siteClient().cookie();
    return snapshot;
}

// The time test catches older turns that arrive after the scope was opened, so they stack above
// the line and not below it.
bool RoomChatView::isHistory(const core::ChatTurn &turn) const
{
    return m_historyIds.contains(turn.id()) || turn.createdAt().microsecondsSinceEpoch() <= m_sessionStart;
}

// The first call finds m_scope unset, so even an empty scope counts as new and creates the
// scroller; the code further down and rebuild() rely on m_scroller being there.
void RoomChatView::readSnapshot()
{
    const QList<core::ChatTurn> &turns = m_controller.visibleTurns();
    const QString scope = currentScope();
    if (scope != m_scope) {
        m_scope = scope;
        m_cache.clear();
        m_index.clear();
        m_sessionStart = m_controller.clock().microsecondsSinceEpoch();
        m_historyIds.clear();
        for (const core::ChatTurn &turn : turns)
            m_historyIds.insert(turn.id());
        // Forces the index update below: the index has just been cleared, even if the turn list
        // itself is the same.
        m_lastTurns.reset();
        setNewMessages(false);
        newScroller();
        m_scrolling = false;
        if (m_options.onScrolling)
            m_options.onScrolling(false);
    }
    if (!m_lastTurns || !m_lastTurns->isSharedWith(turns) || m_lastTurns->size() != turns.size()) {
        m_index.update(turns, [this](const core::ChatTurn &turn) { return isHistory(turn); });
        m_index.recent().complete();
        m_lastTurns = turns;
    }
    const std::pair<QString, std::optional<QString>> site{m_controller.settings().siteUrl, m_controller.siteClient().cookie()};
    if (site != m_site) {
        // Views built under the former address or cookie are dropped; the layout in rebuild()
        // builds the ones it needs again.
        m_scroller->clearBuiltRows();
        m_site = site;
    }
    m_snapshot = take();
}

void RoomChatView::newScroller()
{
    if (m_scroller) {
        m_scroller->hide();
        m_scroller->setLists(nullptr, nullptr);
        m_scroller->deleteLater();
        // The streaming part is a child of the old viewport and goes with it. With the pointer
        // null, rebuild() makes a new one if a reply is still being sent.
        m_stream = nullptr;
    }
    RoomRowScroller::Options options;
    options.anchor = RoomRowScroller::Anchor::Bottom;
    options.cacheExtent = m_options.mobile ? 240 : 320;
    options.rowCacheSize = kRowCache;
    options.touch = m_options.mobile;
    // The desktop transcript stands on the workspace card's surface; the touch one over the stage.
    options.opaque = !m_options.mobile;
    options.buildRow = [this](const RoomTranscriptRow &row, QWidget *parent) {
        RoomChatRowContext context{&m_controller, &m_index, m_options.mobile, m_options.onWebsite, m_options.onNotice, true};
        return buildRoomChatRow(context, row, parent);
    };
    m_scroller = new RoomRowScroller(std::move(options), this);
    m_scroller->setObjectName(QStringLiteral("conversation:") + m_scope.value_or(QString()));
    if (m_options.mobile) {
        // Over the stage, a line cut by the view's top edge would run across the character: the
        // edge fades out instead.
        auto *fade = new QGraphicsOpacityEffect(m_scroller->viewport());
        fade->setObjectName(QStringLiteral("room-transcript-fade"));
        // Only the mask's alpha counts: 0 at the top edge, about half at 18 px, full at kTopFade.
        // The gradient keeps its last colour beyond its end, so everything lower stays whole.
        QLinearGradient ramp(0, 0, 0, kTopFade);
        ramp.setColorAt(0, Qt::transparent);
        ramp.setColorAt(1, Qt::black);
        fade->setOpacityMask(ramp);
        // The effect's own default is 0.7: below the fade the transcript stays whole.
        fade->setOpacity(1.0);
        m_scroller->viewport()->setGraphicsEffect(fade);
    }
    m_layout->insertWidget(0, m_scroller, 1);
    m_scroller->setLists(&m_index.history(), &m_index.recent());
    connect(m_scroller, &RoomRowScroller::offsetChanged, this, [this](int offset) { offsetChanged(offset); });
    connect(m_scroller, &RoomRowScroller::scrollingChanged, this, [this](bool scrolling) { reportScrolling(scrolling); });
}

void RoomChatView::rebuild()
{
    const std::optional<core::Json> &shared = m_controller.sharedConversation();
    m_scroller->setTitle(shared ? std::optional<QString>(sharedTitle(this, *shared)) : std::nullopt);
    // Made on the first pass that finds isSending() true and removed on the first that finds it
    // false; passes in between keep the same widget.
    if (m_controller.isSending() && !m_stream) {
        RoomChatRowContext context{&m_controller, &m_index, m_options.mobile, m_options.onWebsite, m_options.onNotice, true};
        m_stream = new RoomStreamingPart(std::move(context), m_scroller->viewport());
        connect(m_stream, &RoomStreamingPart::resized, m_scroller, &RoomRowScroller::tailResized);
        m_scroller->setTail(m_stream);
    } else if (!m_controller.isSending() && m_stream) {
        // Taken out of the layout first, so the scroller does not place a widget waiting for
        // deletion.
        m_scroller->setTail(nullptr);
        m_stream->deleteLater();
        m_stream = nullptr;
    }
    m_scroller->rowsChanged();
}

void RoomChatView::changed()
{
    const Snapshot snapshot = take();
    if (snapshot == m_snapshot)
        return;
    const bool grew = !m_lastTurns || !m_lastTurns->isSharedWith(snapshot.turns)
                      || m_lastTurns->size() != snapshot.turns.size() || snapshot.sending != m_snapshot.sending;
    // Position and scope are read before readSnapshot(), which overwrites m_scope and may replace
    // the scroller. A view that is not on screen counts as being at the end.
    const bool atEnd = !hasPosition() || m_scroller->extentAfter() < kAtEnd;
    const std::optional<int> offset = hasPosition() ? std::optional<int>(m_scroller->offset()) : std::nullopt;
    const bool scopeChanged = snapshot.scope != m_scope;
    readSnapshot();
    rebuild();
    if (grew && !scopeChanged && !atEnd && (!snapshot.turns.isEmpty() || snapshot.sending))
        setNewMessages(true);
    // After a scope change the old offset belongs to a replaced scroller, so the follow goes ahead
    // without comparing.
    if (grew && atEnd)
        scheduleFollow(scopeChanged ? std::nullopt : offset);
}

void RoomChatView::streamTick()
{
    // The follow decision reads the layout as it was before this refresh.
    if (hasPosition()) {
        if (m_scroller->extentAfter() > kAtEnd)
            setNewMessages(true);
        else if (!m_scroller->isScrolling())
            scheduleFollow(m_scroller->offset());
    }
    if (m_stream)
        m_stream->read();
}

// An offset passed in is a condition: if the view has moved from it by the time the timer fires,
// say from 400 to 360, the jump is dropped. The guarded pointer covers a scroller deleted or
// replaced in between.
void RoomChatView::scheduleFollow(std::optional<int> offset)
{
    QTimer::singleShot(0, this, [this, scroller = QPointer<RoomRowScroller>(m_scroller), offset] {
        if (!scroller || scroller != m_scroller || !hasPosition() || scroller->isScrolling())
            return;
        if (offset && std::abs(scroller->offset() - *offset) >= 1)
            return;
        scroller->jumpTo(scroller->maxOffset());
    });
}

bool RoomChatView::hasPosition() const
{
    return m_scroller && m_scroller->isVisible();
}

void RoomChatView::jumpToLatest()
{
    setNewMessages(false);
    if (!hasPosition())
        return;
    // The rows must be complete before rebuild(), because the jump reads maxOffset() from the
    // layout it runs.
    m_index.recent().complete();
    rebuild();
    QTimer::singleShot(0, this, [this, scroller = QPointer<RoomRowScroller>(m_scroller)] {
        if (scroller && scroller == m_scroller && hasPosition())
            scroller->jumpTo(scroller->maxOffset());
    });
}

// Hides the button however the reader got near the end: with a maximum of 1000, offset 985 hides
// it and 984 does not.
void RoomChatView::offsetChanged(int offset)
{
    if (m_hasNew && std::max(0, m_scroller->maxOffset() - offset) < kNearEnd)
        setNewMessages(false);
}

void RoomChatView::setNewMessages(bool shown)
{
    if (shown == m_hasNew)
        return;
    m_hasNew = shown;
    m_newMessages->setVisible(shown);
}

void RoomChatView::reportScrolling(bool scrolling)
{
    if (scrolling == m_scrolling)
        return;
    m_scrolling = scrolling;
    if (m_options.onScrolling)
        m_options.onScrolling(scrolling);
}

} // namespace room_screens

#include "moc_room_chat_view.cpp"
