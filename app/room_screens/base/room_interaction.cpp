/*
 * Merges three activity flags into one busy value. Scrolling is set directly, while typing and
 * window changes go through a restartable timer that clears their flag; each change ends in a
 * common update that signals only when the merged value flips.
 */
#include "room_screens/base/room_interaction.h"

#include "core/clock.h"

#include <chrono>

namespace room_screens {

RoomInteraction::RoomInteraction(const core::Clock *clock, QObject *parent)
    : QObject(parent), m_clock(clock ? *clock : core::Clock::system())
{
}

void RoomInteraction::scrolling(bool active)
{
    m_scrolling = active;
    update();
}

void RoomInteraction::typing()
{
    restart(m_typingTimer, m_typing, kTypingMs);
}

void RoomInteraction::keyboardTransition()
{
    restart(m_keyboardTimer, m_keyboard, kKeyboardMs);
}

void RoomInteraction::dispose()
{
    delete m_typingTimer.data();
    delete m_keyboardTimer.data();
}

// Dropping the running timer first extends the period: typing at 0 and 100 ms stays set until 220
// ms, not 120.
void RoomInteraction::restart(QPointer<QTimer> &timer, bool &flag, int delayMs)
{
    delete timer.data();
    flag = true;
    update();
    timer = m_clock.callAfter(std::chrono::milliseconds(delayMs), this, [this, &flag] {
        flag = false;
        update();
    });
}

void RoomInteraction::update()
{
    const bool value = m_scrolling || m_typing || m_keyboard;
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(value);
}

} // namespace room_screens

#include "moc_room_interaction.cpp"
