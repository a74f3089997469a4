#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

namespace shell {

// Runs work on the event-loop turn after window has painted its first frame (on the next turn
// when it has already), unless context is gone by then. Start-up puts here what the first frame
// does not show, so the window appears before it runs.
void afterFirstFrame(QWidget *window, QObject *context, std::function<void()> work);

} // namespace shell
