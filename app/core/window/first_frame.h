#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

namespace core {

// Runs work on the event-loop turn after widget has painted its first frame (on the next turn
// when it has already), unless context is gone by then. The frame is the first paint of widget or
// of any widget inside it in the same window, so a window's first frame is that of its whole
// contents. Start-up and pages put here what their first frame does not show, so it appears
// before that work runs.
void afterFirstFrame(QWidget *widget, QObject *context, std::function<void()> work);

} // namespace core
