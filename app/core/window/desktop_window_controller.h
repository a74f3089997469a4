#pragma once

#include "core/async.h"
#include "services/window_manager.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace core {

// What the application knows about its window: whether window control exists here, whether the
// window is in full screen, whether a switch is under way, whether it is minimised, and the last
// failure. Switches go through the window-manager service; every failure of the service is
// caught here and only leaves error() set. Made once at start-up, it lives for the whole run.
class DesktopWindowController final : public QObject, public platform::WindowListener
{
    Q_OBJECT
public:
    using ReadFullscreen = std::function<QCoro::Task<bool>()>;
    using WriteFullscreen = std::function<QCoro::Task<void>(bool)>;

    static const QString kUnavailableText;

    DesktopWindowController(bool supported, ReadFullscreen readFullscreen, WriteFullscreen writeFullscreen,
                            QObject *parent = nullptr);
    ~DesktopWindowController() override;

    // Window control exists on the desktop platforms (Linux, macOS, Windows).
    static bool platformSupportsWindowControl();
    // Never fails: a service that cannot start leaves error() set and the controller usable.
    // A null service fails every operation the same way.
    static QCoro::Task<std::unique_ptr<DesktopWindowController>>
    create(platform::WindowManager *service, bool supported = platformSupportsWindowControl());

    bool supported() const { return m_supported; }
    bool fullscreen() const { return m_fullscreen; }
    bool busy() const { return m_busy; }
    bool minimized() const { return m_minimized; }
    const QString &error() const { return m_error; }

    // Reads the full-screen state again; a failed read changes nothing.
    QCoro::Task<void> refresh();
    // Does nothing when unsupported, while a switch runs, or when already in that state.
    QCoro::Task<void> setFullscreen(bool fullscreen);
    QCoro::Task<void> toggle();

    void onWindowFocus() override;
    void onWindowMinimize() override;
    void onWindowRestore() override;
    void onWindowEnterFullScreen() override;
    void onWindowLeaveFullScreen() override;

signals:
    void changed();

private:
    const bool m_supported;
    const ReadFullscreen m_readFullscreen;
    const WriteFullscreen m_writeFullscreen;
    bool m_fullscreen = false;
    bool m_busy = false;
    bool m_minimized = false;
    QString m_error;
    // The service this controller listens to, so that it can stop when it goes.
    platform::WindowManager *m_listenedTo = nullptr;
    AliveGuard m_alive;
};

} // namespace core
