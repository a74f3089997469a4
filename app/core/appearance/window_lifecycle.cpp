/*
 * Turns the signals of one window into two remembered states and reports a state only when it
 * differs from the last one. watch() replaces the connections and ends in update(), which reads
 * visibility, minimising and focus afresh, so it does not matter which signal called it. Size and
 * screen changes skip update() and go straight out as metricsChanged().
 */
#include "core/appearance/window_lifecycle.h"

#include <QScreen>

namespace core {

WindowLifecycle::WindowLifecycle(QObject *parent) : QObject(parent) {}

void WindowLifecycle::watch(QWindow *window)
{
    // Without this, the window watched before would still drive the state.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_window = window;
    if (window) {
        m_connections << connect(window, &QWindow::visibleChanged, this, &WindowLifecycle::update)
                      << connect(window, &QWindow::activeChanged, this, &WindowLifecycle::update)
                      << connect(window, &QWindow::windowStateChanged, this, [this] {
                             update();
                             emit metricsChanged();
                         })
                      << connect(window, &QWindow::widthChanged, this, &WindowLifecycle::metricsChanged)
                      << connect(window, &QWindow::heightChanged, this, &WindowLifecycle::metricsChanged)
                      << connect(window, &QWindow::screenChanged, this, &WindowLifecycle::metricsChanged)
                      << connect(window, &QObject::destroyed, this, [this] {
                             m_window = nullptr;
                             m_foreground.reset();
                             m_active.reset();
                         });
    }
    update();
}

void WindowLifecycle::update()
{
    if (!m_window) {
        m_foreground.reset();
        m_active.reset();
        return;
    }
    const bool foreground = m_window->isVisible() && !(m_window->windowStates() & Qt::WindowMinimized);
    const bool active = m_window->isActive();
    // An empty optional differs from both true and false, so the first reading after unknown is
    // emitted even when it is false.
    if (m_foreground != foreground) {
        // Stored first, so slots that call foreground() see the new value.
        m_foreground = foreground;
        emit foregroundChanged(foreground);
    }
    if (m_active != active) {
        m_active = active;
        emit activeChanged(active);
    }
}

} // namespace core

#include "moc_window_lifecycle.cpp"
