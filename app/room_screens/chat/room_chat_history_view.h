#pragma once

#include "core/chat_turn.h"
#include "room_screens/transcript/room_message_cache.h"
#include "room_screens/transcript/room_transcript_rows.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace room_engine {
class RoomController;
}

namespace room_screens {

class RoomRowScroller;

// Every stored turn of the scope, oldest first, including those the transcript hides while a
// shared conversation is on show: pictures, questions and replies only, without details,
// actions or pending lines. Rows are expanded only as far as the list is scrolled.
class RoomChatHistoryView : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        bool mobile = false;
        std::function<void(const QString &link)> onWebsite;
        std::function<void(const QString &text)> onNotice;
    };

    RoomChatHistoryView(room_engine::RoomController &controller, Options options, QWidget *parent = nullptr);
    ~RoomChatHistoryView() override;

    // Keyed "history:" and the scope.
    RoomRowScroller *scroller() const { return m_scroller; }
    RoomTranscriptIndex &index() { return m_index; }

private:
    struct Snapshot
    {
        QString scope;
        QList<core::ChatTurn> turns;
        QString siteUrl;
        std::optional<QString> cookie;
        bool operator==(const Snapshot &other) const;
    };
    Snapshot take() const;
    void read();

    room_engine::RoomController &m_controller;
    Options m_options;
    RoomMessageCache m_cache;
    RoomTranscriptIndex m_index{m_cache};
    QVBoxLayout *m_layout;
    RoomRowScroller *m_scroller = nullptr;
    std::optional<QString> m_scope;
    std::optional<Snapshot> m_snapshot;
};

} // namespace room_screens
