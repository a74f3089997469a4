#pragma once

#include "core/chat_turn.h"
#include "room_screens/base/room_selector.h"

#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;

namespace room_engine {
class RoomController;
}

namespace room_screens {

// The buttons under a finished turn: "编辑" and "重新生成" on the last turn only, "分享" on any
// turn with a question; none on the shared turn or on a turn carrying a picture or files. All
// are enabled only while the room can send.
class RoomTurnActions : public QWidget
{
    Q_OBJECT

public:
    // In the touch layout (mobile) the row lies over the stage, so each button carries a ground
    // of its own.
    RoomTurnActions(room_engine::RoomController &controller, core::ChatTurn turn, bool mobile = false,
                    QWidget *parent = nullptr);
    ~RoomTurnActions() override;

    // Hidden while the turn does not offer it.
    QPushButton *editButton() const { return m_edit; }
    QPushButton *regenerateButton() const { return m_regenerate; }
    QPushButton *shareButton() const { return m_share; }

    // The stored details name files sent with the turn.
    static bool hasAttachedFiles(const core::ChatTurn &turn);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColours();

    struct Record
    {
        bool canSend = false;
        bool shared = false;
        std::optional<QString> lastId;
        bool operator==(const Record &) const = default;
    };
    Record select() const;
    void apply();

    room_engine::RoomController &m_controller;
    core::ChatTurn m_turn;
    const bool m_mobile;
    QPushButton *m_edit = nullptr;
    QPushButton *m_regenerate = nullptr;
    QPushButton *m_share = nullptr;
    std::unique_ptr<RoomSelector<Record>> m_record;
};

} // namespace room_screens
