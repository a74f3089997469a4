#pragma once

#include <QCoro/QCoroTask>

namespace platform {

// Receives the main window's events. Every callback defaults to doing nothing.
class WindowListener
{
public:
    virtual ~WindowListener() = default;
    virtual void onWindowClose() {}
    virtual void onWindowFocus() {}
    virtual void onWindowBlur() {}
    virtual void onWindowMaximize() {}
    virtual void onWindowUnmaximize() {}
    virtual void onWindowMinimize() {}
    virtual void onWindowRestore() {}
    virtual void onWindowResize() {}
    virtual void onWindowMove() {}
    virtual void onWindowEnterFullScreen() {}
    virtual void onWindowLeaveFullScreen() {}
};

// Control of the application's main window: full screen, its state and its events.
// Operations throw PlatformError when the window cannot be reached.
class WindowManager
{
public:
    virtual ~WindowManager() = default;
    virtual QCoro::Task<void> ensureInitialized() = 0;
    virtual QCoro::Task<bool> isFullScreen() = 0;
    virtual QCoro::Task<void> setFullScreen(bool fullScreen) = 0;
    // A listener stays registered until removed; removing an unknown one does nothing.
    virtual void addListener(WindowListener *listener) = 0;
    virtual void removeListener(WindowListener *listener) = 0;
};

} // namespace platform
