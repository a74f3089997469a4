/*
 * Simulates a window through public fields: scripted flags decide whether a call throws, waits or
 * is ignored, and each read or write is logged before its outcome is decided, so failed calls show
 * up too.
 */
#include "fake_window_manager.h"

#include "platform_error.h"

namespace platform_fakes {

QCoro::Task<void> FakeWindowManager::ensureInitialized()
{
    if (failInitialize)
        throw platform::PlatformError(QStringLiteral("window manager unavailable"));
    co_return;
}

QCoro::Task<bool> FakeWindowManager::isFullScreen()
{
    ++reads;
    if (failRead)
        throw platform::PlatformError(QStringLiteral("cannot read the window state"));
    co_return fullScreen;
}

QCoro::Task<void> FakeWindowManager::setFullScreen(bool value)
{
    writes.append(value);
    if (holdWrites) {
        // The completion must exist before the wait, as releaseWrite() finishes it through
        // m_heldWrite. failWrite and applyWrites are read after the release, so a test can still
        // change them meanwhile.
        m_heldWrite.emplace();
        co_await *m_heldWrite;
    }
    if (failWrite)
        throw platform::PlatformError(QStringLiteral("cannot change the window state"));
    if (applyWrites)
        fullScreen = value;
}

void FakeWindowManager::releaseWrite()
{
    if (m_heldWrite)
        m_heldWrite->complete(true);
}

void FakeWindowManager::addListener(platform::WindowListener *listener)
{
    if (!listeners.contains(listener))
        listeners.append(listener);
}

void FakeWindowManager::removeListener(platform::WindowListener *listener)
{
    listeners.removeAll(listener);
}

void FakeWindowManager::emitEvent(void (platform::WindowListener::*callback)())
{
    // Listeners may add or remove themselves during the callback without disturbing this loop.
    const auto current = listeners;
    for (platform::WindowListener *listener : current)
        (listener->*callback)();
}

} // namespace platform_fakes
