/*
 * Starts the application in a test window on top of fakes. The constructor fills the embedding's
 * services, stores the fake site's address in the settings, runs the start-up and waits for the
 * room to load. Tests then reach the running parts through root(), navigator() and room(), which
 * look them up afresh on each call.
 */
#include "app_harness.h"

#include "core/app_context.h"
#include "core/device_room_storage.h"
#include "room_engine/room_controller.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "wait_for.h"

#include <QTest>

namespace test_support {

AppHarness::AppHarness(shell::StartOptions options, QSize size, const std::function<void(FakeSite &)> &prepareSite)
{
    if (prepareSite)
        prepareSite(site);
    platform::PlatformServices &services = embedding.services();
    services.preferences = preferences;
    services.secureStore = secureStore;
    services.urlLauncher = urlLauncher;
    services.packageInfo = packageInfo;
    services.audioPlayers = std::make_shared<platform_fakes::FakeAudioPlayers>();
    services.audioRecorders = std::make_shared<platform_fakes::FakeAudioRecorders>();
    services.windowManager = std::make_shared<platform_fakes::FakeWindowManager>();
    services.fileDialogs = std::make_shared<platform_fakes::FakeFileDialogs>();
    services.keepAwake = std::make_shared<platform_fakes::FakeKeepAwake>();
    services.share = std::make_shared<platform_fakes::FakeShareService>();
    services.screenInfo = std::make_shared<platform_fakes::FakeScreenInfo>();

    // The room reads its site from the stored settings: point it at the fake site first.
    {
        // This short-lived storage writes to the same stores that were handed to the services, so
        // the application reads the address back as if saved earlier. Both tasks are waited for,
        // so the write is finished before start-up.
        core::DeviceRoomStorage storage(*preferences->store, *secureStore);
        core::RoomSettings settings = test_support::waitFor(storage.settings());
        settings.siteUrl = site.origin();
        test_support::waitFor(storage.saveSettings(settings));
    }

    window = std::make_unique<QWidget>();
    window->resize(size);
    // The result is kept without a check, so a test can start with options that create no
    // application; the wait below then ends at once because root() is null.
    startResult = shell::startApplication(window.get(), embedding, std::move(options));
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    // The room reads its stored settings after the first frame; tests start from a loaded room.
    (void)QTest::qWaitFor([this] { return !root() || !room().isLoading(); }, 5000);
}

AppHarness::~AppHarness()
{
    // Takes down the window and the application beneath it while the site, the embedding and the
    // stores still exist.
    window.reset();
}

shell::OrvessaApp *AppHarness::root() const
{
    return window->findChild<shell::OrvessaApp *>();
}

shell::SiteNavigator *AppHarness::navigator() const
{
    return root() ? root()->navigator() : nullptr;
}

room_engine::RoomController &AppHarness::room() const
{
    // Needs a running application: root() is null when start-up created none, so check it first in
    // such tests.
    return root()->room();
}

bool AppHarness::waitForRoute(const QString &name) const
{
    return QTest::qWaitFor(
        [this, &name] {
            // Looked up on every poll, so a navigator that appears during the wait is found, and a
            // missing one counts as not there yet.
            const auto route = navigator() ? navigator()->currentRoute() : std::nullopt;
            return route && route->name == name;
        },
        5000);
}

} // namespace test_support
