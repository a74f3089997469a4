#pragma once

#include "room_screens/navigation/room_openers.h"

#include <QFrame>

#include <functional>

class QScrollArea;

namespace room_engine {
class RoomController;
}

namespace room_screens {

// The first-run card that fills the conversation area while no chat model is configured: three
// steps, a note, and the way into the guided model setup. Scrolls when the area is shorter than
// its content.
class RoomQuickSetup : public QFrame
{
    Q_OBJECT

public:
    RoomQuickSetup(room_engine::RoomController &controller, RoomOpeners openers, std::function<void()> onHelp,
                   std::function<void()> onLater, QWidget *parent = nullptr);

    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QScrollArea *m_scroll;
};

} // namespace room_screens
