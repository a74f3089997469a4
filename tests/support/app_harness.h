#pragma once

#include "embedding/embedding.h"
#include "fake_desktop_services.h"
#include "fake_media_services.h"
#include "fake_site.h"
#include "fake_window_manager.h"
#include "memory_secure_store.h"
#include "shell/app_main.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace room_engine {
class RoomController;
}

namespace shell {
class OrvessaApp;
class SiteNavigator;
}

namespace test_support {

// The real application start-up inside a window of its own: in-memory preferences and keychain,
// the loopback fake site as the configured site, fakes of every other platform service. The
// window is shown at the given size; everything is found through root() and object names.
// prepareSite sets the site's answers before start-up reads any.
class AppHarness
{
public:
    explicit AppHarness(shell::StartOptions options = {}, QSize size = QSize(1280, 820),
                        const std::function<void(FakeSite &)> &prepareSite = {});
    ~AppHarness();

    FakeSite site;
    platform::Embedding embedding;
    std::shared_ptr<platform_fakes::FakePreferencesService> preferences =
        std::make_shared<platform_fakes::FakePreferencesService>();
    std::shared_ptr<MemorySecureStore> secureStore = std::make_shared<MemorySecureStore>();
    std::shared_ptr<platform_fakes::FakeUrlLauncher> urlLauncher = std::make_shared<platform_fakes::FakeUrlLauncher>();
    std::shared_ptr<platform_fakes::FakePackageInfo> packageInfo = std::make_shared<platform_fakes::FakePackageInfo>();
    std::unique_ptr<QWidget> window;
    int startResult = -1;

    shell::OrvessaApp *root() const;
    shell::SiteNavigator *navigator() const;
    room_engine::RoomController &room() const;

    // Runs the event loop until the navigator's current route is named name (at most 5 s).
    bool waitForRoute(const QString &name) const;
};

} // namespace test_support
