#pragma once

#include "core/app_context.h"
#include "core/site/site_client.h"
#include "core/window/snack_bar_host.h"
#include "fake_room.h"
#include "loopback_http_server.h"
#include "site_shell/chrome/site_chrome_controller.h"
#include "site_shell/navigation/site_mobile_panel.h"
#include "site_shell/site_modal_layer.h"
#include "site_shell_fixture.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace site_shell_test {

// A window that keeps its snack bars.
class TestWindow final : public QWidget, public core::SnackBarHost
{
public:
    QStringList snackBars;
    void showSnackBar(const QString &text) override { snackBars.append(text); }
};

// A window with the application context of a run: the scopes, a room over a loopback site that
// answers nothing, and the chrome controller following it.
class NavigationFixture : public ::testing::Test
{
protected:
    SiteScopes scopes;
    test_support::LoopbackHttpServer site;
    core::SiteClient client;
    FakeRoom room{client, scopes.storage, site.origin()};
    core::SiteRoomAccess access = room.access();
    site_shell::SiteChromeController chrome{access, nullptr};
    // The run's context is the scopes' own.
    core::AppContext &context = scopes.context;
    TestWindow window;
    QStringList navigated;
    // Theme flips asked of the context.
    int themes = 0;

    NavigationFixture()
    {
        site.setHandler([](const test_support::RecordedRequest &) {
            return test_support::ScriptedResponse::text(404, "none");
        });
        scopes.installOn(&window);
        scopes.context.siteRoom = &access;
        scopes.context.chrome = &chrome;
        scopes.context.unread = &chrome;
        scopes.context.snackBars = &window;
        scopes.context.onToggleTheme = [this] { ++themes; };
    }

    ~NavigationFixture() override
    {
        // Panels still open go before the window's scopes do.
        for (site_shell::SiteModalLayer *layer : window.findChildren<site_shell::SiteModalLayer *>())
            delete layer;
    }

    void showWindow(int width, int height = 820)
    {
        window.resize(width, height);
        window.show();
        QApplication::processEvents();
    }

    std::function<void(const QString &)> recordNavigation()
    {
        return [this](const QString &path) { navigated.append(path); };
    }

    site_shell::SiteMobilePanel *mobilePanel() { return site_shell::openSiteMobilePanel(&window); }

    // Lets queued work (a closing layer, a detached task) run.
    static void settle(int ms = 0)
    {
        QApplication::processEvents();
        if (ms > 0)
            QTest::qWait(ms);
        QApplication::processEvents();
    }
};

} // namespace site_shell_test
