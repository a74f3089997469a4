/*
 * Checks how a found release reaches the user: through the prompt over the current page, the
 * update page and the update button. start() launches the application against a local download
 * host that serves the fixture's release list. The timed check is put off by an hour, so a test
 * runs it by hand with checkAutomatically() and then waits for the prompt, or waits a fixed time
 * to see that none comes. Whatever the list or the site should answer differently has to be
 * arranged before that check or page visit.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "core/appearance/locale_controller.h"
#include "core/update/app_update_button.h"
#include "core/update/app_update_controller.h"
#include "memory_preferences_store.h"
#include "shell/app_update_page.h"
#include "shell/app_update_prompt.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "site_shell/chrome/site_chrome_controller.h"
#include "site_shell/chrome/site_visit_popup_overlay.h"
#include "update_test_fixture.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

namespace {

using namespace std::chrono_literals;
using test_support::AppHarness;
using update_test::Json;

// Version 1.0.0 is older than v1.2.3, so the fixture's release counts as an update. The update
// page shows the version and the build together as "1.0.0 · 7".
QCoro::Task<core::InstalledApp::PackageInfo> installedOneZero()
{
    co_return core::InstalledApp::PackageInfo{QStringLiteral("1.0.0"), QStringLiteral("7")};
}

// The real start-up over a loopback download host that offers one stable release.
class UpdateViewsTest : public update_test::UpdateHostTest
{
protected:
    update_test::ReleaseFixture stable = update_test::makeRelease(QStringLiteral("v1.2.3"), 40000);
    Json list = Json::array({stable.json()});
    std::unique_ptr<AppHarness> app;

    // Kept apart from the constructor so that a test can first edit the list, serve files or pass
    // answers for the site; the other helpers need the application that is made here.
    void start(const std::function<void(test_support::FakeSite &)> &prepareSite = {})
    {
        // The list is turned into text at each request, so a change to it counts until the moment
        // it is asked for. This handler answers any other path with 404.
        server.setHandler([this](const test_support::RecordedRequest &request) {
            if (request.path() == "/releases.json")
                return update_test::Response::json(200, QByteArray::fromStdString(core::jsonDump(list)));
            return update_test::Response(404);
        });
        shell::StartOptions options;
        options.update.settings = update_test::testSettings();
        options.update.clientFactory = routerFactory();
        options.update.transportLimits = shortTransportLimits();
        // The closure gets its own copy of the path and so needs nothing of the fixture when it is
        // called.
        const QString folder = cache.path();
        options.update.cacheFolder = [folder] { return folder; };
        options.update.packageInfo = [] { return installedOneZero(); };
        // Tests run the automatic check themselves.
        options.update.firstCheckDelay = 1h;
        app = std::make_unique<AppHarness>(std::move(options), QSize(1280, 820), prepareSite);
    }

    // Dereferences the application and its controller, so it may be used only after start().
    core::AppUpdateController &update() const { return *app->root()->context().update; }
    shell::SiteNavigator &navigator() const { return *app->navigator(); }

    void checkAutomatically()
    {
        // The argument marks the check as an automatic one. Waiting covers the check itself, while
        // the prompt may follow later, hence waitForPrompt().
        test_support::waitFor(update().check(true));
    }

    shell::AppUpdatePrompt *waitForPrompt() const
    {
        // The pointer is read afresh at each poll, as the prompt may not exist yet. If the time
        // runs out, the caller gets the last value seen, which is null when no prompt was made.
        shell::AppUpdatePrompt *prompt = nullptr;
        (void)QTest::qWaitFor([&] { return (prompt = app->root()->prompt()) && prompt->isVisible(); }, 3000);
        return prompt;
    }

    // Searches only the page on show, so a result must not be kept across a navigation; a name
    // that is not found gives null.
    template<typename T>
    T *pageChild(const char *name) const
    {
        return navigator().currentPage()->findChild<T *>(QString::fromLatin1(name));
    }
};

} // namespace

TEST_F(UpdateViewsTest, AnAutomaticFindIsOfferedOnceAndViewingOpensTheUpdatePage)
{
    start();
    checkAutomatically();
    shell::AppUpdatePrompt *prompt = waitForPrompt();
    ASSERT_NE(prompt, nullptr);
    ASSERT_NE(prompt->viewButton(), nullptr);
    // Here the prompt offers the button and has no advice to save first; over the editor it is the
    // other way round.
    EXPECT_EQ(prompt->saveFirstLine(), nullptr);
    EXPECT_EQ(prompt->findChild<QLabel *>(QStringLiteral("app-update-prompt-current"))->text(),
              QStringLiteral("当前版本: 1.0.0"));
    prompt->viewButton()->click();
    ASSERT_TRUE(app->waitForRoute(QStringLiteral("/app/update")));
    EXPECT_TRUE(app->root()->promptedTags().contains(QStringLiteral("v1.2.3")));

    // The same tag found again is not offered a second time in this run.
    navigator().pop();
    checkAutomatically();
    // The absence of a prompt cannot be waited for, so the test gives it a fixed time to appear.
    QTest::qWait(100);
    EXPECT_EQ(app->root()->prompt(), nullptr);
}

TEST_F(UpdateViewsTest, LaterOrATapBesideRemembersTheTagAsDismissed)
{
    start();
    checkAutomatically();
    shell::AppUpdatePrompt *prompt = waitForPrompt();
    ASSERT_NE(prompt, nullptr);
    prompt->reject();
    // The tag is written to the preferences, where it outlasts the prompt. The store is polled
    // because the write may finish after reject() has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return app->preferences->store->text(core::AppUpdateController::kDismissedKey) == QStringLiteral("v1.2.3");
    }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app->root()->isPromptShowing(); }, 2000));
    // Dismissing the prompt leaves the user on the page where it appeared.
    EXPECT_EQ(navigator().currentRoute()->name, QStringLiteral("/room"));
}

TEST_F(UpdateViewsTest, AFindWaitsForADialogToClose)
{
    start();
    auto *dialog = new QDialog(navigator().currentPage());
    dialog->show();
    // Gives the dialog a turn of the event loop to appear before the check finds the release.
    QTest::qWait(30);
    checkAutomatically();
    QTest::qWait(150);
    EXPECT_EQ(app->root()->prompt(), nullptr) << "nothing is offered over a dialog";
    // Closing the dialog is enough to bring up the find that was held back; no second check is
    // run.
    delete dialog;
    EXPECT_NE(waitForPrompt(), nullptr);
}

TEST_F(UpdateViewsTest, AFindWaitsForTheVisitPopupToClose)
{
    // The site's notice shows on the first way from the opening page to "/hub".
    start([](test_support::FakeSite &site) {
        site.respond("GET", "/api/settings",
                     test_support::FakeSite::ok({{"visitPopupEnabled", true}, {"visitPopupTitle", "公告"},
                                                 {"visitPopupContent", "欢迎"}}));
    });
    // The window opens on "/room" (where "/" leads), so the chrome is told of the opening page.
    app->root()->chrome().routeChanged(QStringLiteral("/"));
    navigator().push(QStringLiteral("/hub"));
    auto *overlay = app->root()->findChild<site_shell::SiteVisitPopupOverlay *>();
    ASSERT_NE(overlay, nullptr);
    // The pop-up has to be open before the check, or the prompt could come first and the test
    // would show nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->dialog() != nullptr; }, 5000));

    checkAutomatically();
    QTest::qWait(150);
    EXPECT_EQ(app->root()->prompt(), nullptr) << "nothing is offered over the visit pop-up";
    // A find that is held back does not count as offered yet. If the tag were recorded now, the
    // prompt could be suppressed as a repeat after the pop-up closes.
    EXPECT_FALSE(app->root()->promptedTags().contains(QStringLiteral("v1.2.3")));

    overlay->dialog()->button()->click();
    shell::AppUpdatePrompt *prompt = waitForPrompt();
    ASSERT_NE(prompt, nullptr) << "the find is offered once the pop-up closes";
    EXPECT_EQ(navigator().currentRoute()->name, QStringLiteral("/hub"));
}

TEST_F(UpdateViewsTest, TheUpdatePageAndTheEditorChangeTheOffer)
{
    start();
    navigator().push(QStringLiteral("/editor"));
    QTest::qWait(30);
    checkAutomatically();
    shell::AppUpdatePrompt *prompt = waitForPrompt();
    ASSERT_NE(prompt, nullptr);
    // Over the editor the prompt has no button that leads away from the page, and its text asks
    // the user to save first and use the update icon afterwards.
    EXPECT_EQ(prompt->viewButton(), nullptr);
    ASSERT_NE(prompt->saveFirstLine(), nullptr);
    EXPECT_EQ(prompt->saveFirstLine()->text(), QStringLiteral("保存当前内容后，可从顶部更新图标查看。"));
}

TEST_F(UpdateViewsTest, NothingIsOfferedOnTheUpdatePage)
{
    start();
    navigator().push(QStringLiteral("/app/update"));
    // The page's own first check runs first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return update().release().has_value() && !update().busy(); }, 5000));
    // Runs only after the page's own check has ended, so the two do not meet in a busy controller.
    checkAutomatically();
    QTest::qWait(150);
    EXPECT_EQ(app->root()->prompt(), nullptr);
    // The page already shows the release, so its tag counts as offered without a prompt. This
    // differs from a find held back by a dialog, whose tag stays unrecorded.
    EXPECT_TRUE(app->root()->promptedTags().contains(QStringLiteral("v1.2.3")));
}

TEST_F(UpdateViewsTest, APendingFindIsDroppedWhenAutomaticChecksAreSwitchedOff)
{
    start();
    auto *dialog = new QDialog(navigator().currentPage());
    dialog->show();
    QTest::qWait(30);
    checkAutomatically();
    // Automatic checks go off while the find is still waiting behind the dialog. Closing the
    // dialog then offers nothing, and the tag is not recorded as offered.
    test_support::waitFor(update().setAutomatic(false));
    delete dialog;
    QTest::qWait(150);
    EXPECT_EQ(app->root()->prompt(), nullptr);
    EXPECT_FALSE(app->root()->promptedTags().contains(QStringLiteral("v1.2.3")));
}

TEST_F(UpdateViewsTest, ThePageChecksOnItsFirstOpeningOnly)
{
    start();
    // Start-up itself made no request, so the one counted below belongs to the page.
    EXPECT_EQ(hits(QStringLiteral("/releases.json")), 0);
    navigator().push(QStringLiteral("/app/update"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return update().release().has_value(); }, 5000));
    EXPECT_EQ(hits(QStringLiteral("/releases.json")), 1);
    EXPECT_EQ(pageChild<QLabel>("app-update-installed")->text(), QStringLiteral("1.0.0 · 7"));
    EXPECT_EQ(pageChild<QLabel>("app-update-tag")->text(), QStringLiteral("v1.2.3"));
    // Taken as bytes, the fixture's 40000 come to about 0.04 MB, which one decimal shows as 0.0.
    EXPECT_EQ(pageChild<QLabel>("app-update-release-line")->text(), QStringLiteral("Linux · x64 · 0.0 MB"));

    navigator().pop();
    navigator().push(QStringLiteral("/app/update"));
    QTest::qWait(100);
    // The controller still holds the release from the first visit, so opening the page again sends
    // no request. The wait before this leaves time for one to arrive.
    EXPECT_EQ(hits(QStringLiteral("/releases.json")), 1);
}

TEST_F(UpdateViewsTest, WhileDownloadingOnlyCancelAndTheAutomaticSwitchWork)
{
    // The files have to be on offer before the main button is clicked, and the download must still
    // be running while the controls are checked.
    serveFiles(stable, 2000, 40);
    start();
    navigator().push(QStringLiteral("/app/update"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return update().release().has_value(); }, 5000));
    pageChild<QPushButton>("app-update-main")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return update().phase() == core::AppUpdatePhase::Downloading; }, 3000));
    // The phase has changed by now; this short wait lets the page bring its controls into line
    // with it.
    QTest::qWait(10);
    EXPECT_TRUE(pageChild<QWidget>("app-update-progress-block")->isVisible());
    EXPECT_FALSE(pageChild<QPushButton>("app-update-check")->isEnabled());
    EXPECT_FALSE(pageChild<QPushButton>("app-update-main")->isEnabled());
    EXPECT_FALSE(pageChild<QPushButton>("app-update-later")->isEnabled());
    EXPECT_FALSE(pageChild<QCheckBox>("app-update-previews")->isEnabled());
    EXPECT_TRUE(pageChild<QCheckBox>("app-update-automatic")->isEnabled());
    EXPECT_TRUE(pageChild<QPushButton>("app-update-cancel")->isEnabled());

    pageChild<QPushButton>("app-update-cancel")->click();
    // Cancelling ends the download as a choice and not as a failure, so the progress goes away and
    // no error takes its place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !update().busy(); }, 3000));
    QTest::qWait(10);
    EXPECT_FALSE(pageChild<QWidget>("app-update-progress-block")->isVisible());
    EXPECT_FALSE(pageChild<QLabel>("app-update-error")->isVisible());
}

TEST_F(UpdateViewsTest, NotesShowOnlyWithTextAndOpenOnlyHttpsLinks)
{
    // The three links differ in one respect each: plain HTTP, HTTPS, and HTTPS with a user name
    // and password in the address. Only the second may be opened.
    list[0]["body"] = "See [plain](http://code.test/x), [safe](https://code.test/y) and "
                      "[user](https://me:pw@code.test/z).";
    start();
    navigator().push(QStringLiteral("/app/update"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return update().release().has_value(); }, 5000));
    auto *page = qobject_cast<shell::AppUpdatePage *>(navigator().currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(pageChild<QWidget>("app-update-notes-block")->isVisible());
    ASSERT_EQ(page->noteLinks().size(), 3);
    // The permitted link comes last, so the two refused ones have had their turn when its address
    // arrives. The further wait would catch a late one.
    page->openNoteLink(0);
    page->openNoteLink(2);
    page->openNoteLink(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->urlLauncher->opened.isEmpty(); }, 2000));
    QTest::qWait(30);
    EXPECT_EQ(app->urlLauncher->opened, QList<QUrl>{QUrl(QStringLiteral("https://code.test/y"))});
}

TEST_F(UpdateViewsTest, EmptyNotesShowNoHeading)
{
    // A release with an empty body still loads, but the whole notes block stays hidden, heading
    // included.
    list[0]["body"] = "";
    start();
    navigator().push(QStringLiteral("/app/update"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return update().release().has_value(); }, 5000));
    QTest::qWait(10);
    EXPECT_FALSE(pageChild<QWidget>("app-update-notes-block")->isVisible());
}

TEST_F(UpdateViewsTest, TheButtonTellsOfAReleaseAndDoesNothingOnTheUpdatePage)
{
    start();
    // The button takes its tool tip from the current language, so the texts below are the Japanese
    // ones.
    test_support::waitFor(app->root()->context().locale->setLanguage(QStringLiteral("ja")));
    int opened = 0;
    // The root widget is the parent and deletes the button, so the test does not. The callback
    // only counts clicks.
    auto *button = new core::AppUpdateButton(false, [&opened] { ++opened; }, {}, app->root());
    EXPECT_TRUE(button->isVisibleTo(app->root()));
    EXPECT_EQ(button->toolTip(), QStringLiteral("アプリの更新"));
    EXPECT_FALSE(button->showsBadge());
    test_support::waitFor(update().check(false));
    // On failure the message carries the controller's error code, or nothing if there is none.
    ASSERT_TRUE(update().release().has_value()) << (update().errorCode() ? update().errorCode()->toStdString() : "");
    EXPECT_EQ(button->toolTip(), QStringLiteral("新バージョンがあります"));
    EXPECT_TRUE(button->showsBadge());

    button->click();
    EXPECT_EQ(opened, 1);
    navigator().push(QStringLiteral("/app/update"));
    // The count stays at 1, because on the update page the button does not call its callback.
    button->click();
    EXPECT_EQ(opened, 1);

    // Without an update controller the button takes no room.
    QWidget bare;
    // Declared after its parent, so it is destroyed first and takes itself off the parent's list
    // of children, which keeps the parent from deleting an object on the stack.
    core::AppUpdateButton orphan(true, [&opened] { ++opened; }, {}, &bare);
    EXPECT_EQ(orphan.sizeHint(), QSize(0, 0));
    EXPECT_FALSE(orphan.isVisibleTo(&bare));
}
