#pragma once

#include "completion.h"
#include "services/window_manager.h"

#include <QList>

#include <optional>

namespace platform_fakes {

// A window manager whose window is a flag. Failures, and writes that the window ignores or that
// hang until released, are scripted by the test.
class FakeWindowManager final : public platform::WindowManager
{
public:
    QCoro::Task<void> ensureInitialized() override;
    QCoro::Task<bool> isFullScreen() override;
    QCoro::Task<void> setFullScreen(bool fullScreen) override;
    void addListener(platform::WindowListener *listener) override;
    void removeListener(platform::WindowListener *listener) override;

    // Sends one window event to every listener.
    void emitEvent(void (platform::WindowListener::*callback)());
    // Lets a held write finish (see holdWrites).
    void releaseWrite();

    bool fullScreen = false;
    bool failInitialize = false;
    bool failRead = false;
    bool failWrite = false;
    // When false the window ignores writes (as a window manager that refuses full screen would).
    bool applyWrites = true;
    // Writes wait for releaseWrite() before they take effect.
    bool holdWrites = false;
    QList<bool> writes;
    int reads = 0;
    QList<platform::WindowListener *> listeners;

private:
    std::optional<platform::Completion<bool>> m_heldWrite;
};

} // namespace platform_fakes
