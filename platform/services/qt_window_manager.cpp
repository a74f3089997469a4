/*
 * Controls one top-level widget and turns its Qt events into WindowListener callbacks. The
 * constructor installs this object as an event filter on the window; eventFilter() maps events to
 * callbacks, with state changes split by stateChanged() into flags gained and lost, and dispatch()
 * calls the listeners in the order they were added. Operations go through requireWindow(), which
 * throws once the window is destroyed. Listeners are held as raw pointers, so each must be removed
 * before it is deleted.
 */
#include "qt_window_manager.h"

#include "platform_error.h"

#include <QEvent>
#include <QWindowStateChangeEvent>

namespace platform {

QtWindowManager::QtWindowManager(QWidget *window) : m_window(window)
{
    if (m_window)
        m_window->installEventFilter(this);
}

QtWindowManager::~QtWindowManager()
{
    // The window may have been destroyed first; the QPointer is then null and the filter went with
    // it.
    if (m_window)
        m_window->removeEventFilter(this);
}

QWidget *QtWindowManager::requireWindow() const
{
    if (!m_window)
        throw PlatformError(QStringLiteral("the application window is gone"));
    return m_window;
}

QCoro::Task<void> QtWindowManager::ensureInitialized()
{
    requireWindow();
    co_return;
}

QCoro::Task<bool> QtWindowManager::isFullScreen()
{
    co_return requireWindow()->isFullScreen();
}

QCoro::Task<void> QtWindowManager::setFullScreen(bool fullScreen)
{
    QWidget *window = requireWindow();
    // Only the flags concerned are changed. Minimised is cleared on entering, since full screen is
    // of no use while the window stays minimised.
    const Qt::WindowStates state = window->windowState();
    if (fullScreen)
        window->setWindowState((state & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    else
        window->setWindowState(state & ~Qt::WindowFullScreen); // a maximised window stays maximised
    // Setting the state does not show a hidden window. Leaving full screen does not show one
    // either.
    if (fullScreen && !window->isVisible())
        window->show();
    co_return;
}

void QtWindowManager::addListener(WindowListener *listener)
{
    if (listener && !m_listeners.contains(listener))
        m_listeners.append(listener);
}

void QtWindowManager::removeListener(WindowListener *listener)
{
    m_listeners.removeAll(listener);
}

void QtWindowManager::dispatch(void (WindowListener::*callback)())
{
    // A listener may remove itself or another one while it is called.
    const QList<WindowListener *> listeners = m_listeners;
    // The loop runs over the copy but checks the live list: if A removes B, B is skipped, and a
    // listener added meanwhile waits for the next event.
    for (WindowListener *listener : listeners) {
        if (m_listeners.contains(listener))
            (listener->*callback)();
    }
}

void QtWindowManager::stateChanged(Qt::WindowStates before, Qt::WindowStates after)
{
    // Only flags that differ count: going from maximised to maximised plus full screen reports
    // just the full-screen entry, while minimised to maximised reports restore, then maximize.
    const auto gained = [&](Qt::WindowState flag) { return !(before & flag) && (after & flag); };
    const auto lost = [&](Qt::WindowState flag) { return (before & flag) && !(after & flag); };
    if (gained(Qt::WindowMinimized))
        dispatch(&WindowListener::onWindowMinimize);
    if (lost(Qt::WindowMinimized))
        dispatch(&WindowListener::onWindowRestore);
    if (gained(Qt::WindowMaximized))
        dispatch(&WindowListener::onWindowMaximize);
    if (lost(Qt::WindowMaximized))
        dispatch(&WindowListener::onWindowUnmaximize);
    if (gained(Qt::WindowFullScreen))
        dispatch(&WindowListener::onWindowEnterFullScreen);
    if (lost(Qt::WindowFullScreen))
        dispatch(&WindowListener::onWindowLeaveFullScreen);
}

bool QtWindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::WindowStateChange:
        // The event carries the old state; the widget already has the new one.
        stateChanged(static_cast<QWindowStateChangeEvent *>(event)->oldState(), m_window->windowState());
        break;
    case QEvent::WindowActivate:
        dispatch(&WindowListener::onWindowFocus);
        break;
    case QEvent::WindowDeactivate:
        dispatch(&WindowListener::onWindowBlur);
        break;
    case QEvent::Resize:
        dispatch(&WindowListener::onWindowResize);
        break;
    case QEvent::Move:
        dispatch(&WindowListener::onWindowMove);
        break;
    case QEvent::Close:
        dispatch(&WindowListener::onWindowClose);
        break;
    default:
        break;
    }
    // False passes the event on to the window, so listeners only observe: a close reported here
    // can still be declined by the window.
    return false;
}

} // namespace platform

#include "moc_qt_window_manager.cpp"
