/*
 * Checks that a runner session centres its window, registers its plug-ins in a fixed order and
 * then calls the application's entry point, and what it reports when that fails. The App library
 * is named by path: a recording one whose exported functions tell how it was called, the default
 * one, or ones that fail. With an empty plug-in list the session registers its own set; two tests
 * pass fakes instead. The session has to be started before its window and services are examined.
 */
#include "embedding/app_start.h"
#include "embedding/embedding.h"
#include "embedding/method_channel.h"
#include "fake_plugins.h"
#include "fake_window_manager.h"
#include "registered_plugins.h"
#include "orvessa_live2d_plugin.h"
#include "printers.h"
#include "runner_session.h"
#include "services/platform_services.h"
#include "wait_for.h"

#include <QApplication>
#include <QFile>
#include <QLibrary>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using runner::RunnerOptions;
using runner::RunnerSession;

namespace {

// Compared as a whole, so adding, dropping or moving a plug-in means changing this list too.
const QStringList kPluginOrder = {
    "AudioPlayerPlugin", "FileDialogPlugin", "WebViewPlugin", "SecureStorePlugin",
    "GeolocationPlugin", "MediaVideoLibrariesPlugin", "MediaVideoViewPlugin", "PackageInfoPlugin",
    "AudioRecorderPlugin", "ScreenInfoPlugin", "SharePlugin", "PreferencesPlugin",
    "OrvessaLive2dPlugin", "UrlLauncherPlugin", "KeepAwakePlugin", "WindowManagerPlugin",
};

// Passes registrars through from the embedding and writes down every key asked for.
class RecordingRegistry final : public platform::PluginRegistry
{
public:
    explicit RecordingRegistry(platform::PluginRegistry &inner) : m_inner(inner) {}
    std::unique_ptr<platform::PluginRegistrar> registrarForPlugin(const QString &key) override
    {
        // Noted before the call is passed on, with repeats kept, so a plug-in registered twice
        // would break the comparison with kPluginOrder.
        keys.append(key);
        return m_inner.registrarForPlugin(key);
    }
    QStringList keys;

private:
    // Held by reference: the embedding has to outlive this recorder.
    platform::PluginRegistry &m_inner;
};

// The test App's own record of its calls, read through the same loaded library.
struct TestApp
{
    // The loader maps one library file once per process, so this handle reaches the same globals
    // that the session's call changed.
    QLibrary library{QStringLiteral(RUNNER_TEST_APP)};
    int calls()
    {
        // resolve() loads the library if needed. The cast is unchecked, so the signature must
        // match the exported function exactly.
        return reinterpret_cast<int (*)()>(library.resolve("runner_test_app_calls"))();
    }
    bool saw(const char *what)
    {
        return reinterpret_cast<bool (*)(const char *)>(library.resolve("runner_test_app_saw"))(what);
    }
};

bool isMapped(const char *library)
{
    // Linux lists a mapped library here by its file path, so part of the file name is enough to
    // find it.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

TEST(CentredPosition, CentresButKeepsTheTopLeftOnScreen)
{
    struct Case
    {
        QSize frame;
        QRect available;
        QPoint expected;
    };
    // The expected point is the area's corner plus half the spare room, but no less than the
    // corner. In the second case y is 30 + (1050 - 820) / 2 = 145; in the third x is 1920 + (1600
    // - 1280) / 2 = 2080. In the last, 768 - 820 is negative, so y stays 0 while x is (1366 -
    // 1280) / 2 = 43.
    const QList<Case> cases = {
        {{1280, 820}, {0, 0, 1920, 1080}, {320, 130}},
        {{1280, 820}, {0, 30, 1920, 1050}, {320, 145}},
        {{1280, 820}, {1920, 0, 1600, 900}, {2080, 40}},
        {{1280, 820}, {0, 0, 1280, 820}, {0, 0}},
        {{1280, 820}, {0, 0, 1024, 768}, {0, 0}},
        {{1280, 820}, {0, 0, 1366, 768}, {43, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(runner::centredPosition(c.frame, c.available), c.expected);
}

TEST(RunnerSession, WakesTheWindowRegistersThePluginsInOrderAndStartsAppOnce)
{
    TestApp app;
    // Earlier sessions in this process may have called the entry too, so the increase is checked,
    // not the total.
    const int callsBefore = app.calls();
    RunnerSession session(RunnerOptions{QStringLiteral(RUNNER_TEST_APP), {}});
    RecordingRegistry registry(session.embedding());
    ASSERT_TRUE(session.start(&registry)) << session.errorText().toStdString();
    runner::MainWindow &window = session.window();

    EXPECT_EQ(registry.keys, kPluginOrder);
    EXPECT_EQ(window.size(), QSize(1280, 820));
    EXPECT_EQ(window.minimumSize(), QSize(600, 560));
    EXPECT_EQ(window.centralWidget(), window.engineView());
    EXPECT_EQ(session.embedding().view(), window.engineView());
    const QRect available = window.screen()->availableGeometry();
    // The frame's size goes in, not the window's 1280 x 820, so borders count in the centring.
    EXPECT_EQ(window.pos(), runner::centredPosition(window.frameGeometry().size(), available));

    EXPECT_EQ(app.calls(), callsBefore + 1);
    EXPECT_TRUE(app.saw("ui-thread"));
    EXPECT_TRUE(app.saw("window-manager")) << "App started before the plug-ins registered";
    EXPECT_TRUE(app.saw("host-in-window"));

    // Every service slot is filled, and nothing heavy was loaded to do it.
    const platform::PlatformServices &services = session.embedding().services();
    EXPECT_TRUE(services.audioPlayers && services.fileDialogs && services.webViews && services.secureStore
                && services.geolocation && services.mediaPlayers && services.packageInfo && services.audioRecorders
                && services.screenInfo && services.share && services.preferences && services.urlLauncher
                && services.keepAwake && services.windowManager);
    // The map covers the whole process, so a library pulled in by an earlier test in the same run
    // would count too.
    EXPECT_FALSE(isMapped("libQt6WebEngineCore"));
    EXPECT_FALSE(isMapped("libmpv.so"));

    // Closing it ends the application (checked for the real executable in RunnerOnX11).
    EXPECT_TRUE(window.testAttribute(Qt::WA_QuitOnClose));
}

TEST(RunnerSession, TheLive2dPluginAnswersOnItsChannel)
{
    RunnerSession session(RunnerOptions{QStringLiteral(RUNNER_TEST_APP), {}});
    ASSERT_TRUE(session.start());
    platform::Embedding &embedding = session.embedding();
    EXPECT_NE(dynamic_cast<OrvessaLive2dPlugin *>(embedding.valuePublishedByPlugin("OrvessaLive2dPlugin")), nullptr);
    EXPECT_TRUE(embedding.pluginMessenger().hasMessageHandler("vizid.orvessa/live2d_gpu"));
    EXPECT_EQ(static_cast<OrvessaLive2dPlugin *>(embedding.valuePublishedByPlugin("OrvessaLive2dPlugin"))->sceneCount(), 0);
    platform::MethodChannel channel(embedding.appMessenger(), "vizid.orvessa/live2d_gpu");
    try {
        // The call goes out on App's messenger and the plug-in's handler answers it. No scene was
        // made, so id 1 is unknown, and the error reply comes out of waitFor as an exception.
        test_support::waitFor(channel.invoke("dispose", platform::EncodableMap{{"id", std::int64_t(1)}}));
        ADD_FAILURE() << "a scene that was never made was disposed";
    } catch (const platform::MethodCallError &failure) {
        EXPECT_EQ(failure.error().code, QStringLiteral("disposed"));
        EXPECT_EQ(failure.error().message, QStringLiteral("Unknown renderer"));
    }
}

TEST(RunnerSession, RegistersFakesAndRunsTheRealApp)
{
    RunnerSession session(RunnerOptions{runner::AppLibrary::defaultPath(), platform_fakes::fakePlugins()});
    ASSERT_TRUE(session.start()) << session.errorText().toStdString();
    // The cast relies on fakePlugins() having put the fake in this slot.
    auto &windows = static_cast<platform_fakes::FakeWindowManager &>(*session.embedding().services().windowManager);
    EXPECT_EQ(windows.listeners.size(), 1) << "App's window controller listens to the window manager";

    runner::MainWindow &window = session.window();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // Keys go to the focused widget, so the window has to be active first. F11 must write true
    // once and Escape false once; a repeated write would fail the list comparison.
    QTest::keyClick(focused, Qt::Key_F11);
    QTest::qWait(10);
    EXPECT_EQ(windows.writes, QList<bool>({true}));
    EXPECT_TRUE(windows.fullScreen);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::qWait(10);
    EXPECT_EQ(windows.writes, QList<bool>({true, false}));
    window.close();
}

// start() returns false in all three cases and the error text tells them apart: a library that
// does not load, an entry that returns an error code, and a start that was declined, where the
// text stays empty.
TEST(RunnerSession, ReportsAnAppThatCannotStart)
{
    RunnerSession missing(RunnerOptions{QStringLiteral("/nonexistent/libApp.so"), platform_fakes::fakePlugins()});
    EXPECT_FALSE(missing.start());
    EXPECT_TRUE(missing.errorText().startsWith("Cannot load the application library: ")) << missing.errorText().toStdString();

    RunnerSession failing(RunnerOptions{QStringLiteral(RUNNER_FAILING_APP), platform_fakes::fakePlugins()});
    EXPECT_FALSE(failing.start());
    EXPECT_EQ(failing.errorText(), QStringLiteral("The application could not start (code 3)."));

    // The user said no at start-up: nothing more to tell them.
    static_assert(platform::kAppStartDeclined == 5, "runner_declining_app returns 5");
    RunnerSession declining(RunnerOptions{QStringLiteral(RUNNER_DECLINING_APP), platform_fakes::fakePlugins()});
    EXPECT_FALSE(declining.start());
    EXPECT_EQ(declining.errorText(), QString());
}
