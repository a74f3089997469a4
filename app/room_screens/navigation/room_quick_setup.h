#pragma once

#include "core/appearance/look_glide.h"
#include "room_screens/navigation/room_openers.h"

#include <QColor>
#include <QFrame>

#include <functional>

class QScrollArea;

namespace room_engine {
class RoomController;
}

namespace room_screens {

// The first-run card that fills the conversation area while no chat model is configured: three
// steps, a note, and the way into the guided model setup. Scrolls when the area is shorter than
// its content. A change of its surface colour (theme, season) glides over 200 ms, or jumps under
// reduced motion or while the card is hidden.
class RoomQuickSetup : public QFrame
{
    Q_OBJECT

public:
    RoomQuickSetup(room_engine::RoomController &controller, RoomOpeners openers, std::function<void()> onHelp,
                   std::function<void()> onLater, QWidget *parent = nullptr);

    static constexpr int kColourMillis = 200;

    QScrollArea *scrollArea() const { return m_scroll; }
    // The surface drawn now and the one the card is moving to.
    QColor shownColour() const { return m_glide.shown(); }
    QColor targetColour() const { return m_glide.target(); }
    // The running glide, or nullptr.
    QVariantAnimation *colourAnimation() const { return m_glide.animation(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor surfaceColour() const;

    QScrollArea *m_scroll;
    core::LookGlide<QColor> m_glide;
};

} // namespace room_screens
