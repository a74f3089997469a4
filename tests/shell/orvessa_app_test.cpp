/*
 * Exercises the assembled application through AppHarness: start-up, navigation, the guide button,
 * links to other sites, the theme and the search key. Tests act through the app context, the
 * navigator or simulated keys, then let the event loop run briefly before looking at routes and
 * widgets, because much of the effect arrives later. Each harness has its own window and fake
 * services, which a test can tell to fail or ask what they were given. The last test needs no app
 * and checks the update texts alone.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "core/appearance/app_theme_controller.h"
#include "core/appearance/site_catalogue.h"
#include "core/page_registry.h"
#include "room_screens/page/room_page.h"
#include "core/update/update_failure.h"
#include "memory_preferences_store.h"
#include "printers.h"
#include "room_screens/music/room_music.h"
#include "shell/orvessa_app.h"
#include "shell/page_placeholder.h"
#include "shell/site_navigator.h"
#include "site_shell/chrome/site_chrome_controller.h"
#include "wait_for.h"
#include "site_shell/guide/site_guide_button.h"
#include "site_shell/search/site_search_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using test_support::AppHarness;

QStringList routeNames(const shell::SiteNavigator &navigator)
{
    QStringList names;
    for (const core::SiteRoute &route : navigator.routes())
        names << route.name;
    return names;
}

// Takes the same path as a link followed inside the app, which may stack, go back, replace or
// leave the app. The 20 ms wait lets queued work, such as deleting popped pages, happen before the
// caller checks.
void navigate(AppHarness &app, const QString &link, bool replace = false)
{
    app.root()->context().navigate(link, replace);
    QTest::qWait(20);
}

// Waits first because the button's visibility follows a page or dialog change through the event
// loop, not within the call that caused it.
bool guideShown(AppHarness &app)
{
    QTest::qWait(30);
    return app.root()->guideButton()->isVisible();
}

// Null until a message has created the label, so tests assert on it before reading its text.
QLabel *snackBar(AppHarness &app)
{
    return app.window->findChild<QLabel *>(QStringLiteral("snack-bar"));
}

} // namespace

TEST(OrvessaApp, StartsOnTheRoomAloneWithItsTitle)
{
    AppHarness app;
    EXPECT_EQ(app.startResult, 0);
    ASSERT_NE(app.root(), nullptr);
    EXPECT_EQ(routeNames(*app.navigator()), QStringList{"/room"});
    EXPECT_EQ(app.window->windowTitle(), QStringLiteral("汐珀空间"));
    auto *room = qobject_cast<room_screens::RoomPage *>(app.navigator()->currentPage());
    ASSERT_NE(room, nullptr);
    const core::AppContext &context = app.root()->context();
    // Compares addresses: the page must find the application's own context, not an equal copy.
    EXPECT_EQ(core::AppContext::of(room), &context);
    // The page plays the application's music rather than its own.
    EXPECT_EQ(room->music(), &app.root()->music());
    // What start-up hands the lower folders.
    EXPECT_EQ(context.music, &app.root()->music());
    EXPECT_TRUE(context.showRoomMusic);
    EXPECT_TRUE(context.articleBody);
    EXPECT_NE(qobject_cast<site_shell::SiteChromeController *>(context.chrome), nullptr);
    EXPECT_EQ(context.currentRoute(), QStringLiteral("/room"));
}

TEST(OrvessaApp, PreferencesThatCannotOpenFailTheStart)
{
    platform::Embedding embedding;
    auto preferences = std::make_shared<platform_fakes::FakePreferencesService>();
    preferences->failOpen = true;
    embedding.services().preferences = preferences;
    QWidget host;
    // Only a non-zero result is required here; the exact code is left open. No app may remain
    // under the host after the failure.
    EXPECT_NE(shell::startApplication(&host, embedding, {}), 0);
    EXPECT_EQ(host.findChild<shell::OrvessaApp *>(), nullptr);
}

TEST(OrvessaApp, GuideButtonSitsByTheWindowWidth)
{
    const struct {
        int width;
        int bottom;
        int petSize;
    } rows[] = {{860, 84, 56}, {861, 12, 110}};
    // The two widths sit on either side of the breakpoint: at 860 the button is 84 pixels above
    // the bottom edge, and one pixel wider it drops to 12. The right margin is 14 in both.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.width);
        AppHarness app({}, QSize(row.width, 700));
        navigate(app, QStringLiteral("/hub"));
        const QRect guide = app.root()->guideButton()->geometry();
        // Adds y and height by hand because QRect::bottom() is one less than that sum and would
        // make the gap one pixel too large.
        EXPECT_EQ(app.root()->height() - (guide.y() + guide.height()), row.bottom);
        EXPECT_EQ(app.root()->width() - (guide.x() + guide.width()), 14);
        EXPECT_GE(guide.height(), row.petSize);
    }
}

TEST(OrvessaApp, GuideButtonHidesOnRoomPagesAndUnderDialogs)
{
    AppHarness app;
    EXPECT_FALSE(guideShown(app));
    navigate(app, QStringLiteral("/hub"));
    EXPECT_TRUE(guideShown(app));
    for (const char *hidden : {"/room/settings?section=tts", "/room/shared/ab_C-9", "/login", "/game"}) {
        SCOPED_TRACE(hidden);
        // Pushed on top of /hub, where the button is known to show, so each pop must bring it back
        // before the next path is tried.
        app.navigator()->push(QString::fromLatin1(hidden));
        EXPECT_FALSE(guideShown(app));
        app.navigator()->pop();
        EXPECT_TRUE(guideShown(app));
    }
    // Made a child of the current page so that it lies inside the app's window; any dialog there
    // hides the button, yet a plain one does not count as a prompt.
    auto *dialog = new QDialog(app.navigator()->currentPage());
    dialog->show();
    EXPECT_FALSE(guideShown(app));
    EXPECT_FALSE(app.root()->isPromptShowing());
    delete dialog;
    EXPECT_TRUE(guideShown(app));
}

TEST(OrvessaApp, NavigationStacksPagesAndGoesBackToTheOneRoom)
{
    AppHarness app;
    shell::SiteNavigator &navigator = *app.navigator();
    navigate(app, QStringLiteral("/hub"));
    navigate(app, QStringLiteral("/wiki"));
    navigate(app, QStringLiteral("/gallery"));
    EXPECT_EQ(routeNames(navigator), (QStringList{"/room", "/hub", "/wiki", "/gallery"}));
    // A QPointer turns null when its widget is deleted, which is how the check below sees that the
    // page is really gone.
    QPointer<QWidget> popped = navigator.currentPage();
    // Four routes are stacked here, and going to /room removes the three above it instead of
    // adding a second room.
    navigate(app, QStringLiteral("/room"));
    EXPECT_EQ(routeNames(navigator), QStringList{"/room"});
    EXPECT_TRUE(popped.isNull()) << "a popped page is deleted";

    navigate(app, QStringLiteral("/hub"));
    navigate(app, QStringLiteral("/hub"));
    EXPECT_EQ(routeNames(navigator), (QStringList{"/room", "/hub"})) << "the page on show is not pushed again";
    // With replace set, the top route gives way: /room, /hub becomes /room, /wiki.
    navigate(app, QStringLiteral("/wiki"), true);
    EXPECT_EQ(routeNames(navigator), (QStringList{"/room", "/wiki"}));

    // With no room route left, a room path is pushed; replacing the first route pushes instead.
    navigator.popUntil([](const core::SiteRoute &) { return false; });
    navigator.replace(QStringLiteral("/hub"));
    // The replace flag is set, but /hub is the only route, so it is kept and the stack grows to
    // two.
    navigate(app, QStringLiteral("/download"), true);
    EXPECT_EQ(routeNames(navigator), (QStringList{"/hub", "/download"}));
    navigate(app, QStringLiteral("/room?x=1"));
    EXPECT_EQ(routeNames(navigator), (QStringList{"/hub", "/room?x=1"}));
}

TEST(OrvessaApp, OtherOriginsOpenInTheBrowserAndRefusedLinksSaySo)
{
    AppHarness app;
    navigate(app, QStringLiteral("https://other.example/page"));
    // The launcher is reached asynchronously, so its record is polled for up to two seconds; the
    // in-app stack must not change meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.urlLauncher->opened.isEmpty(); }, 2000));
    EXPECT_EQ(app.urlLauncher->opened.constLast(), QUrl(QStringLiteral("https://other.example/page")));
    EXPECT_EQ(routeNames(*app.navigator()), QStringList{"/room"});

    navigate(app, QStringLiteral("mailto:someone@example.com"));
    ASSERT_NE(snackBar(app), nullptr);
    EXPECT_TRUE(snackBar(app)->isVisible());
    EXPECT_EQ(snackBar(app)->text(), QStringLiteral("暂时无法打开此链接"));
}

TEST(OrvessaApp, UnknownNamesShowTheFallbackAndUnbuiltPagesThePlaceholder)
{
    // Every routed page is built now: a factory that makes nothing stands for one that is not.
    shell::StartOptions options;
    // /admin resolves to ManagementPage, so registering a factory under that name which returns
    // null leads the navigator to the placeholder. An unknown path is a different case and gets
    // the fallback page.
    options.registerPages = [](core::PageRegistry &registry, const shell::RunObjects &) {
        registry.add(QStringLiteral("ManagementPage"), [](core::AppContext &, const core::SiteRoute &) -> QWidget * { return nullptr; });
    };
    AppHarness app(options);
    app.navigator()->push(QStringLiteral("/no-such-page"));
    EXPECT_EQ(app.navigator()->currentPage()->objectName(), QStringLiteral("site-route-fallback"));
    app.navigator()->pop();

    navigate(app, QStringLiteral("/admin"));
    auto *placeholder = qobject_cast<shell::PagePlaceholder *>(app.navigator()->currentPage());
    ASSERT_NE(placeholder, nullptr);
    ASSERT_NE(placeholder->backToRoom(), nullptr);
    placeholder->backToRoom()->click();
    // The button's effect may come after click() returns, so the route is awaited before the stack
    // is counted.
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/room")));
    EXPECT_EQ(app.navigator()->routes().size(), 1);
}

TEST(OrvessaApp, ThemeFlipsEvenWhenTheStoreRefusesAndSaysSoOnce)
{
    AppHarness app;
    // Makes the save fail while the toggle itself goes ahead, so the theme must change and the
    // message must admit it was not stored.
    app.preferences->store->failWrites = true;
    const bool dark = app.root()->theme().dark();
    test_support::waitFor(app.root()->toggleTheme());
    EXPECT_EQ(app.root()->theme().dark(), !dark);
    ASSERT_NE(snackBar(app), nullptr);
    EXPECT_TRUE(snackBar(app)->isVisible());
    EXPECT_EQ(snackBar(app)->text(), QStringLiteral("主题已切换，暂时无法保存到本机"));

    // Hidden by hand so that a visible bar after the second toggle could only come from a new
    // message.
    snackBar(app)->hide();
    app.preferences->store->failWrites = false;
    test_support::waitFor(app.root()->toggleTheme());
    EXPECT_EQ(app.root()->theme().dark(), dark);
    EXPECT_FALSE(snackBar(app)->isVisible());
}

TEST(OrvessaApp, SearchKeyOpensOneSearchAwayFromQuietPages)
{
    AppHarness app;
    app.window->activateWindow();
    // Simulated keys trigger shortcuts only in an active window, so the test stops here if
    // activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.window.get()));
    const auto press = [&](Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(app.window.get(), Qt::Key_K, modifiers);
        QTest::qWait(30);
    };
    navigate(app, QStringLiteral("/live2d"));
    QTest::qWait(30);
    // /live2d is a quiet page: the same key that opens the search on /hub must do nothing here.
    press(Qt::ControlModifier);
    EXPECT_EQ(site_shell::openSiteSearch(app.window.get()), nullptr);

    navigate(app, QStringLiteral("/hub"));
    QTest::qWait(30);
    press(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(site_shell::openSiteSearch(app.window.get()), nullptr) << "another modifier is another key";
    // Meta+K opens the search just as Ctrl+K would; the Ctrl+K that follows finds it open and must
    // not add a second dialog.
    press(Qt::MetaModifier);
    EXPECT_NE(site_shell::openSiteSearch(app.window.get()), nullptr);
    press(Qt::ControlModifier);
    EXPECT_EQ(app.window->findChildren<site_shell::SiteSearchDialog *>().size(), 1);
}

TEST(UpdateText, ThreeLanguagesAndUnknownFailureCodes)
{
    const struct {
        const char *language;
        const char *key;
        const char *text;
    } rows[] = {
        {"zh", "title", "应用更新"},
        {"en", "title", "App updates"},
        {"ja", "title", "アプリの更新"},
        {"fr", "new", "有新版本可用"},
        {"ja", "new", "新バージョンがあります"},
        {"en", "notes", "What’s new"},
        {"en", "linux", "Open the .deb package, finish the update in your system's software installer, then reopen Orvessa Vizid."},
    };
    // The "fr" row expects Chinese text, which pins the fallback for a language without its own
    // table.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(core::siteMessage(QString::fromLatin1(row.language), QStringLiteral("update.") + QString::fromLatin1(row.key)),
                  QString::fromUtf8(row.text));
    }
    const struct {
        const char *language;
        const char *code;
        const char *text;
    } failures[] = {
        {"ja", "network", "配信サーバーに接続できません。接続を確認して再試行してください。"},
        {"zh", "cancelled", "系统未能打开安装器。可重试，或在 GitHub 按安装说明更新。"},
        {"en", "no-such-key", "The system could not open the installer. Retry or follow the installation guide on GitHub."},
    };
    // A code without a text of its own, such as no-such-key, still gives a full sentence in the
    // chosen language, never an empty string.
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.code);
        EXPECT_EQ(core::updateFailureText(QString::fromLatin1(failure.language), QString::fromLatin1(failure.code)),
                  QString::fromUtf8(failure.text));
    }
}
