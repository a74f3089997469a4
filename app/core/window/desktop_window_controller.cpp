/*
 * Mirrors the window's full-screen and minimised state and switches full screen through two
 * injected functions, which create() binds to the window-manager service. State arrives by two
 * paths: the listener callbacks set it directly, while refresh() and setFullscreen() read it back
 * from the service. Methods that wait take an alive token first, because the controller may be
 * destroyed before they resume.
 */
#include "desktop_window_controller.h"

#include "core/core_logging.h"
#include "core/failures.h"
#include "platform_error.h"

#include <QLoggingCategory>

namespace core {
namespace {

} // namespace

const QString DesktopWindowController::kUnavailableText = QStringLiteral("窗口全屏暂不可用，请重试");

DesktopWindowController::DesktopWindowController(bool supported, ReadFullscreen readFullscreen,
                                                 WriteFullscreen writeFullscreen, QObject *parent)
    : QObject(parent),
      m_supported(supported),
      m_readFullscreen(std::move(readFullscreen)),
      m_writeFullscreen(std::move(writeFullscreen))
{
}

DesktopWindowController::~DesktopWindowController()
{
    // Set only once create() has registered the listener, so a controller that never got that far
    // has nothing to undo. The service must still exist here.
    if (m_listenedTo)
        m_listenedTo->removeListener(this);
}

bool DesktopWindowController::platformSupportsWindowControl()
{
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS) || defined(Q_OS_WIN)
    return true;
#else
    return false;
#endif
}

namespace {

QCoro::Task<bool> readFrom(platform::WindowManager *service)
{
    // Thrown inside a coroutine, so the failure surfaces where the task is awaited, within the
    // callers' try blocks.
    if (!service)
        throw platform::PlatformError(QStringLiteral("no window manager"));
    co_return co_await service->isFullScreen();
}

QCoro::Task<void> writeTo(platform::WindowManager *service, bool fullscreen)
{
    if (!service)
        throw platform::PlatformError(QStringLiteral("no window manager"));
    co_await service->setFullScreen(fullscreen);
}

std::unique_ptr<DesktopWindowController> boundTo(platform::WindowManager *service, bool supported)
{
    // The functions keep the bare service pointer, so the service has to outlive the controller's
    // last read or write.
    return std::make_unique<DesktopWindowController>(
        supported, [service] { return readFrom(service); },
        [service](bool fullscreen) { return writeTo(service, fullscreen); });
}

} // namespace

QCoro::Task<std::unique_ptr<DesktopWindowController>>
DesktopWindowController::create(platform::WindowManager *service, bool supported)
{
    std::unique_ptr<DesktopWindowController> controller = boundTo(service, supported);
    if (!supported)
        co_return controller;
    try {
        if (!service)
            throw platform::PlatformError(QStringLiteral("no window manager"));
        co_await service->ensureInitialized();
        service->addListener(controller.get());
        controller->m_listenedTo = service;
        // A failed first read does not reach the catch below: refresh() handles it itself and
        // leaves error() empty.
        co_await controller->refresh();
    } catch (...) {
        core::logFailure(lcCore(), QtDebugMsg, "window control unavailable", std::current_exception());
        controller->m_error = kUnavailableText;
    }
    co_return controller;
}

QCoro::Task<void> DesktopWindowController::refresh()
{
    if (!m_supported)
        co_return;
    const AliveToken alive = m_alive.token();
    bool reported = false;
    try {
        reported = co_await m_readFullscreen();
    } catch (...) {
        // A failed read leaves everything as it was.
        core::logFailure(lcCore(), QtDebugMsg, "fullscreen state unreadable", std::current_exception());
        co_return;
    }
    // The token is tested first, since m_fullscreen may no longer exist. An unchanged value emits
    // nothing.
    if (!alive || reported == m_fullscreen)
        co_return;
    m_fullscreen = reported;
    emit changed();
}

QCoro::Task<void> DesktopWindowController::setFullscreen(bool fullscreen)
{
    if (!m_supported || m_busy || fullscreen == m_fullscreen)
        co_return;
    const AliveToken alive = m_alive.token();
    // Set before the first wait, so a second call made meanwhile returns at the check above.
    m_busy = true;
    m_error.clear();
    emit changed();
    bool failed = false;
    bool reported = m_fullscreen;
    try {
        co_await m_writeFullscreen(fullscreen);
        // The read function is a member, so it must not be touched once the controller is gone.
        if (!alive)
            co_return;
        // If full screen was requested but the window reports false, the flag becomes false and
        // error() stays empty.
        reported = co_await m_readFullscreen();
    } catch (...) {
        core::logFailure(lcCore(), QtDebugMsg, "fullscreen change failed", std::current_exception());
        failed = true;
    }
    if (!alive)
        co_return;
    if (failed)
        m_error = kUnavailableText; // the flag keeps whatever it was last told
    else
        m_fullscreen = reported;    // what the window says, not what was asked
    // Reached after success and failure alike; otherwise one failed switch would block every later
    // one.
    m_busy = false;
    emit changed();
}

QCoro::Task<void> DesktopWindowController::toggle()
{
    co_await setFullscreen(!m_fullscreen);
}

void DesktopWindowController::onWindowFocus()
{
    refresh(); // not awaited: a focus change never waits for the window manager
}

void DesktopWindowController::onWindowMinimize()
{
    m_minimized = true;
    emit changed();
}

void DesktopWindowController::onWindowRestore()
{
    m_minimized = false;
    emit changed();
}

void DesktopWindowController::onWindowEnterFullScreen()
{
    m_fullscreen = true;
    emit changed();
}

void DesktopWindowController::onWindowLeaveFullScreen()
{
    m_fullscreen = false;
    emit changed();
}

} // namespace core

#include "moc_desktop_window_controller.cpp"
