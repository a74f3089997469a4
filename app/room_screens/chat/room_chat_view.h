#pragma once

#include "core/chat_turn.h"
#include "core/json.h"
#include "room_screens/transcript/room_message_cache.h"
#include "room_screens/transcript/room_transcript_rows.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace room_engine {
class RoomController;
}

namespace room_screens {

class RoomRowScroller;
class RoomStreamingPart;

// The room's transcript. The turns there when the scope was first shown (and any written before
// that moment) stack upward as history, newest first, from a line that starts at the bottom of
// the viewport; turns created since, and the reply being streamed, go downward below it. It
// follows the end while the reader is within 100 px of it, never while the reader scrolls, and
// otherwise offers "查看新消息". Rows are built only for what is on screen plus the cache
// extent, and a stream refresh touches only the streaming part. In the desktop layout it paints
// the room's surface colour under its rows (it stands on the workspace card), so a scroll step
// repaints only what comes into view.
class RoomChatView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kAtEnd = 100;
    static constexpr int kNearEnd = 16;
    static constexpr int kRowCache = 192;
    // Touch layout: the height over which the top edge of the transcript fades out.
    static constexpr int kTopFade = 36;

    struct Options
    {
        bool mobile = false;
        // A site path or link, from a bubble or a source.
        std::function<void(const QString &link)> onWebsite;
        std::function<void(const QString &text)> onNotice;
        // True while the reader scrolls, false otherwise.
        std::function<void(bool scrolling)> onScrolling;
    };

    RoomChatView(room_engine::RoomController &controller, Options options, QWidget *parent = nullptr);
    ~RoomChatView() override;

    // Hides the button, builds every recent row and, after the next frame, jumps to the end.
    void jumpToLatest();

    // Keyed "conversation:" and the scope: a new scope gets a new one.
    RoomRowScroller *scroller() const { return m_scroller; }
    // Null unless a reply is being generated.
    RoomStreamingPart *streamingPart() const { return m_stream; }
    QPushButton *newMessagesButton() const { return m_newMessages; }
    bool hasNewMessages() const { return m_hasNew; }
    RoomTranscriptIndex &index() { return m_index; }
    RoomMessageCache &cache() { return m_cache; }

private:
    struct Snapshot
    {
        QString scope;
        QList<core::ChatTurn> turns;
        bool sending = false;
        QString question;
        std::optional<core::Json> shared;
        QString siteUrl;
        std::optional<QString> cookie;

        bool operator==(const Snapshot &other) const;
    };

    Snapshot take() const;
    QString currentScope() const;
    void readSnapshot();
    void rebuild();
    void changed();
    void streamTick();
    void scheduleFollow(std::optional<int> offset);
    bool hasPosition() const;
    void setNewMessages(bool shown);
    void newScroller();
    void offsetChanged(int offset);
    bool isHistory(const core::ChatTurn &turn) const;
    void reportScrolling(bool scrolling);

    room_engine::RoomController &m_controller;
    Options m_options;
    RoomMessageCache m_cache;
    RoomTranscriptIndex m_index{m_cache};
    QVBoxLayout *m_layout;
    RoomRowScroller *m_scroller = nullptr;
    RoomStreamingPart *m_stream = nullptr;
    QPushButton *m_newMessages;
    bool m_hasNew = false;
    QSet<QString> m_historyIds;
    qint64 m_sessionStart = 0;
    std::optional<QString> m_scope;
    std::optional<QList<core::ChatTurn>> m_lastTurns;
    std::optional<std::pair<QString, std::optional<QString>>> m_site;
    Snapshot m_snapshot;
    bool m_scrolling = false;
};

} // namespace room_screens
