#pragma once

#include <functional>

class QObject;
class QWidget;

namespace core {

// How far the on-screen keyboard covers the bottom of widget's window, in its pixels; 0 while no
// on-screen keyboard shows (always so on a desktop without one).
int keyboardInset(const QWidget *widget);

// Runs changed whenever the on-screen keyboard shows, hides or moves, for as long as receiver lives.
void followKeyboardInset(QObject *receiver, std::function<void()> changed);

} // namespace core
