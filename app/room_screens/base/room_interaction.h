#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace core {
class Clock;
}

namespace room_screens {

// Whether the user is busy with the room right now (scrolling the transcript, typing, or the
// window resizing), so the character stage can lower its frame rate meanwhile. Typing counts for
// 120 ms after its last call and a window change for 180 ms; scrolling until it is set false.
class RoomInteraction : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTypingMs = 120;
    static constexpr int kKeyboardMs = 180;

    // clock: the system's when null; must outlive this.
    explicit RoomInteraction(const core::Clock *clock = nullptr, QObject *parent = nullptr);

    bool value() const { return m_value; }

    void scrolling(bool active);
    void typing();
    void keyboardTransition();
    // Cancels both timers; later calls of the timers' work never happen.
    void dispose();

signals:
    // Only on a change.
    void valueChanged(bool value);

private:
    void update();
    void restart(QPointer<QTimer> &timer, bool &flag, int delayMs);

    const core::Clock &m_clock;
    bool m_value = false;
    bool m_scrolling = false;
    bool m_typing = false;
    bool m_keyboard = false;
    QPointer<QTimer> m_typingTimer;
    QPointer<QTimer> m_keyboardTimer;
};

} // namespace room_screens
