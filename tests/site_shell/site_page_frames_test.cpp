/*
 * Builds page frames inside the navigation fixture's window and reads back which parts they put up
 * and where. Tests steer a frame through its config, the shared context and the room's account
 * state, then change width, scroll position, keyboard inset or theme while the frame lives.
 * Navigation and sign-in go through callbacks that record their calls, and asynchronous steps are
 * given time with settle(), signal spies or timed waits. The background tests need no frame: they
 * grab a SiteBackground and compare pixels, two of them after pointing the asset folder variable
 * at temporary pictures and restoring it at the end.
 */
#include "core/appearance/site_card.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_season.h"
#include "core/appearance/site_theme.h"
#include "core/bundle_assets.h"
#include "navigation_fixture.h"
#include "site_shell/frame/content_page_shell.h"
#include "site_shell/frame/site_background.h"
#include "site_shell/frame/site_pull_to_refresh.h"
#include "site_shell/native_site_shell.h"
#include "site_shell/navigation/site_header.h"
#include "site_shell/navigation/site_mobile_dock.h"
#include "site_shell/navigation/site_mobile_panel.h"
#include "site_shell/navigation/site_nav_button.h"
#include "site_shell/site_buttons.h"
#include "site_shell/site_label.h"

#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace site_shell_test {
namespace {

using namespace site_shell;

class SitePageFramesTest : public NavigationFixture
{
protected:
    // The page is at least 3000 high in a window 820 high, so there is room for the scroll
    // positions the tests ask for. The shell is a child of the window and covers it.
    NativeSiteShell *frame(const QString &route, bool fullBleed = false)
    {
        auto *page = new QWidget;
        page->setMinimumHeight(3000);
        NativeSiteShellConfig config;
        config.onNavigate = recordNavigation();
        config.routeName = route;
        config.fullBleed = fullBleed;
        auto *shell = new NativeSiteShell(context, config, page, &window);
        shell->setGeometry(window.rect());
        shell->show();
        return shell;
    }
};

TEST_F(SitePageFramesTest, DockAndFooterFollowWidthAndPath)
{
    // 860 is the last narrow width and 861 the first wide one. A dock needs a narrow window and a
    // path that allows it: /room and whatever starts with it, even /room-settings, get neither
    // dock nor footer, while /articles/42 loses just the dock. An empty route is treated like an
    // ordinary page.
    const struct
    {
        int width;
        const char *route;
        bool dock;
        bool footer;
    } cases[] = {
        {860, "/hub", true, true},         {861, "/hub", false, true},       {860, "/plaza?tab=2", true, true},
        {860, "/room/settings", false, false}, {860, "/room-settings", false, false}, {860, "/room", false, false},
        {860, "/articles/42", false, true}, {600, "", true, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string(row.route) + " at " + std::to_string(row.width));
        showWindow(row.width);
        NativeSiteShell *shell = frame(QString::fromUtf8(row.route));
        EXPECT_EQ(shell->isNarrow(), row.width <= 860);
        EXPECT_EQ(shell->dockInPlay(), row.dock);
        EXPECT_EQ(shell->dock() != nullptr, row.dock);
        EXPECT_EQ(shell->footer() != nullptr, row.footer);
        // The page keeps 100 free at the bottom while a dock is there and 36 otherwise, so its end
        // does not lie under the dock.
        EXPECT_EQ(shell->bottomSpace(), row.dock ? 100 : 36);
        EXPECT_EQ(shell->bodyTop(), row.width <= 860 ? 58 : 76);
        if (row.dock) {
            // The dock floats 12 in from both sides and 8 above the lower edge: at a width of 600
            // it starts at 12 and is 576 wide.
            EXPECT_EQ(shell->dock()->geometry(), QRect(12, 820 - 8 - SiteMobileDock::kHeight, row.width - 24,
                                                      SiteMobileDock::kHeight));
            // The dock compares paths without their query, so "/plaza?tab=2" has to arrive as
            // "/plaza".
            EXPECT_EQ(shell->dock()->config().currentPath, QUrl(QString::fromUtf8(row.route)).path());
        }
        // Removes this row's shell before the next row shows the window at another width.
        delete shell;
    }
}

TEST_F(SitePageFramesTest, OnScreenKeyboardTakesTheDockAwayAndLiftsTheMobilePanel)
{
    int keyboard = 0;
    // The callback reads the local variable at call time, so the test can raise and lower the
    // keyboard by assigning to it.
    context.keyboardInset = [&keyboard](const QWidget *) { return keyboard; };
    showWindow(600);
    NativeSiteShell *shell = frame(QStringLiteral("/hub"));
    ASSERT_NE(shell->dock(), nullptr);

    keyboard = 300;
    // Assigning the inset notifies nobody. The resize makes the shell lay itself out again, and it
    // has to change the size by a pixel because Qt sends no resize event for an unchanged size.
    shell->resize(600, 819);
    EXPECT_FALSE(shell->dockInPlay());
    EXPECT_EQ(shell->dock(), nullptr);
    EXPECT_EQ(shell->bottomSpace(), 36);

    // The panel opens above the keyboard.
    auto opened = showSiteMobilePanel(&window, [](SiteMobilePanel &) { return new QWidget; });
    settle();
    SiteMobilePanel *panel = mobilePanel();
    ASSERT_NE(panel, nullptr);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. The panel's lower edge
    // belongs at 520 less its margin, just above the 300 high keyboard.
    EXPECT_EQ(panel->geometry().bottom() + 1, 820 - 300 - SiteMobilePanel::kMargin);
    panel->closeWith(std::nullopt);
    settle(20);

    keyboard = 0;
    shell->resize(600, 820);
    EXPECT_NE(shell->dock(), nullptr);
    EXPECT_EQ(shell->bottomSpace(), 100);
    // The callback refers to a local of this test, while the context belongs to the fixture and
    // outlives it.
    context.keyboardInset = nullptr;
}

TEST_F(SitePageFramesTest, DockHidesScrollingDownPastOneTwentyAndHeaderLeavesItsOverlay)
{
    showWindow(800);
    NativeSiteShell *shell = frame(QStringLiteral("/plaza"), true);
    EXPECT_TRUE(shell->header()->config().overlay);
    // A full-bleed page marks /hub as current in the dock although its own route is /plaza. This
    // is read before any scrolling, since dock() is null while the dock is hidden.
    EXPECT_EQ(shell->dock()->config().currentPath, QStringLiteral("/hub"));
    EXPECT_TRUE(shell->dock()->item(QStringLiteral("/hub"))->isActive());
    EXPECT_EQ(shell->footer(), nullptr);

    // The header keeps its overlay up to and including 24 and drops it from 25 on.
    shell->scrollTo(24);
    EXPECT_TRUE(shell->header()->config().overlay);
    shell->scrollTo(25);
    EXPECT_FALSE(shell->header()->config().overlay);

    // At 120 or less the dock is shown. Beyond that, a move of less than 3 changes nothing, a move
    // down of 3 or more hides the dock and a move up of 3 or more shows it: 130 to 133 hides, 131
    // to 128 shows. The hidden column is read just for those larger moves beyond 120.
    const struct
    {
        qreal from;
        qreal to;
        bool hidden;
    } steps[] = {{130, 132, false}, {130, 133, true}, {133, 131, true}, {131, 128, false}, {140, 120, false},
                 {125, 130, true},  {130, 90, false}};
    for (const auto &step : steps) {
        SCOPED_TRACE(std::to_string(step.from) + " -> " + std::to_string(step.to));
        shell->scrollTo(step.from);
        // Going to the start position can itself switch the dock, so the state is taken after
        // that. In the first row the jump from 25 to 130 already hides it, and the 2 further to
        // 132 must leave it hidden.
        const bool before = shell->dockHidden();
        shell->scrollTo(step.to);
        if (step.to <= 120)
            EXPECT_FALSE(shell->dockHidden());
        else if (qAbs(step.to - step.from) < 3)
            EXPECT_EQ(shell->dockHidden(), before);
        else
            EXPECT_EQ(shell->dockHidden(), step.hidden);
        EXPECT_EQ(shell->dock() == nullptr, shell->dockHidden());
    }
    shell->scrollTo(0);
    EXPECT_TRUE(shell->header()->config().overlay);
}

TEST_F(SitePageFramesTest, HeaderSignInGoesToTheUserCentreOrTheDialog)
{
    showWindow(1280);
    int dialogs = 0;
    // A QCoro task runs at once up to its first suspension, so the count has risen by the time
    // onLogin() returns and no waiting is needed.
    context.showSiteLogin = [&](QWidget *) -> QCoro::Task<void> {
        ++dialogs;
        co_return;
    };
    NativeSiteShell *shell = frame(QStringLiteral("/hub"));
    EXPECT_EQ(shell->header()->config().accountName, std::nullopt);
    shell->header()->config().onLogin();
    EXPECT_EQ(dialogs, 1);
    // The same shell must pick up the account change; nothing is rebuilt here. From now on the
    // same onLogin leads to the user centre instead of the dialog.
    room.signInAs(QStringLiteral("3"), QStringLiteral("admin"));
    EXPECT_EQ(shell->header()->config().accountName, QStringLiteral("user3"));
    EXPECT_EQ(shell->header()->config().accountRole, QStringLiteral("admin"));
    shell->header()->config().onLogin();
    EXPECT_EQ(navigated, QStringList{QStringLiteral("/user")});
    // Without a dialog installed, the sign-in page.
    QStringList followed;
    // The sign-in page is expected at the context's onNavigate, although the shell has an
    // onNavigate in its own config, so it is collected in a separate list.
    context.onNavigate = [&](const QString &link, bool) { followed.append(link); };
    context.showSiteLogin = nullptr;
    // Setting the flag alone tells nobody; notify() makes the shell read the account again and
    // treat the visitor as signed out.
    room.expired = true;
    room.notify();
    shell->header()->config().onLogin();
    EXPECT_EQ(followed, QStringList{QStringLiteral("/login")});
}

TEST_F(SitePageFramesTest, PullToRefreshAwaitsTheRefresh)
{
    showWindow(1280);
    int refreshes = 0;
    NativeSiteShellConfig config;
    config.onRefresh = [&]() -> QCoro::Task<void> {
        ++refreshes;
        // The refresh stays suspended for a while, so that isRefreshing() can be seen as true and
        // a second trigger can arrive in the middle.
        co_await core::delay(std::chrono::milliseconds(30));
    };
    auto *shell = new NativeSiteShell(context, config, new QWidget, &window);
    ASSERT_NE(shell->pullToRefresh(), nullptr);
    shell->pullToRefresh()->trigger();
    EXPECT_TRUE(shell->pullToRefresh()->isRefreshing());
    // A trigger during a running refresh is ignored, which is why the count below stays at 1.
    shell->pullToRefresh()->trigger();
    // The spy may be created this late because no events have run since the first trigger, so the
    // refresh cannot have finished yet.
    QSignalSpy finished(shell->pullToRefresh(), &SitePullToRefresh::refreshFinished);
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(shell->pullToRefresh()->isRefreshing());
    // With a fixed body the frame has no scroll area of its own, and no dock.
    NativeSiteShellConfig fixed;
    fixed.fixedBody = true;
    NativeSiteShell still(context, fixed, new QWidget);
    EXPECT_EQ(still.scrollArea(), nullptr);
    EXPECT_FALSE(still.dockInPlay());
}

// A page built in the day theme keeps its widgets when the night theme comes: the frame gives its
// site buttons the new colours, and back again.
TEST_F(SitePageFramesTest, SiteButtonsOfAPageFollowAThemeSwitch)
{
    showWindow(1280);
    // Sets a known starting theme, because the theme is shared by the whole application and not
    // tied to a widget.
    core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    QPushButton *outlined = siteButton(QStringLiteral("检查更新"), SiteButtonKind::Outlined, {}, page, false);
    layout->addWidget(outlined);
    auto *row = new SiteButtonRow(SiteButtonKind::Outlined, page);
    row->addButton(QStringLiteral("检查更新"));
    layout->addWidget(row);
    new NativeSiteShell(context, NativeSiteShellConfig{}, page, &window);
    const QString day = outlined->styleSheet();
    EXPECT_EQ(row->styleSheet(), day);

    core::applySiteTheme(core::siteTheme(true, core::SiteSeason::Spring));
    // A button built new under a night palette supplies the expected sheet, so no colours are
    // written into the test.
    QWidget nightHost;
    core::applySitePalette(&nightHost, core::SitePalette(core::SiteSeason::Spring, true));
    std::unique_ptr<QPushButton> fresh(siteButton(QStringLiteral("检查更新"), SiteButtonKind::Outlined, {}, &nightHost, false));
    // If both themes gave the same sheet, the waits below would succeed without any switch having
    // happened.
    ASSERT_NE(day, fresh->styleSheet());
    // The colours may take several turns of the event loop to reach the night values, so this
    // waits for the final sheet. The row is then expected to be there already.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outlined->styleSheet() == fresh->styleSheet(); }, 2000));
    EXPECT_EQ(row->styleSheet(), fresh->styleSheet());

    core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
    EXPECT_TRUE(QTest::qWaitFor([&] { return outlined->styleSheet() == day; }, 2000));
    EXPECT_EQ(row->styleSheet(), day);
}

// Buttons sharing their row's sheet take the size and paint the pixels of site buttons with a
// sheet each, of every kind, enabled or not.
TEST(SiteButtonRowTest, ButtonsLookAsSiteButtonsOfTheRowsKind)
{
    for (const SiteButtonKind kind : {SiteButtonKind::Filled, SiteButtonKind::Outlined, SiteButtonKind::Text}) {
        for (const bool enabled : {true, false}) {
            // The trace number is even for disabled and odd for enabled buttons, and each kind has
            // its own pair.
            SCOPED_TRACE(int(kind) * 2 + int(enabled));
            QWidget host;
            core::applySitePalette(&host, core::SitePalette(core::SiteSeason::Spring, true));
            QPushButton *own = siteButton(QStringLiteral("回复 3"), kind, {}, &host, false);
            auto *row = new SiteButtonRow(kind, &host);
            QPushButton *shared = row->addButton(QStringLiteral("回复 3"));
            for (QPushButton *button : {own, shared}) {
                button->setEnabled(enabled);
                // Both buttons are brought to their own size hint first, since images of different
                // sizes never compare equal. grab() also paints widgets that were never shown.
                button->resize(button->sizeHint());
            }
            EXPECT_EQ(shared->sizeHint(), own->sizeHint());
            EXPECT_EQ(shared->grab().toImage(), own->grab().toImage());
        }
    }
}

class ContentPageShellTest : public NavigationFixture
{
protected:
    int retries = 0;

    // Both the retry button and pulling to refresh end in onRetry, so the retries counter covers
    // the two of them. The toolbar is made anew for every shell.
    ContentPageShell *shell(bool busy, QString error = {}, QString notice = {})
    {
        ContentPageShellConfig config;
        config.busy = busy;
        config.error = std::move(error);
        config.notice = std::move(notice);
        config.onNavigate = recordNavigation();
        config.onRetry = [this]() -> QCoro::Task<void> {
            ++retries;
            co_return;
        };
        config.toolbar = new QPushButton(QStringLiteral("tools"));
        auto *page = new ContentPageShell(config, new QWidget, &window);
        page->setGeometry(window.rect());
        page->show();
        return page;
    }
};

TEST_F(ContentPageShellTest, NarrowScrollsTheTopWideKeepsItFixed)
{
    // The banner needs a session that has expired, so somebody signs in first and the expiry is
    // then announced.
    room.signInAs(QStringLiteral("5"), QStringLiteral("user"));
    room.expired = true;
    room.notify();
    for (const int width : {860, 861}) {
        SCOPED_TRACE(width);
        showWindow(width);
        ContentPageShell *page = shell(true);
        const bool narrow = width == 860;
        EXPECT_EQ(page->topInColumn(), narrow);
        ASSERT_NE(page->progressBar(), nullptr);
        ASSERT_NE(page->expiredBanner(), nullptr);
        // When narrow, the progress bar, banner and toolbar sit inside the scrolled widget and
        // move with the page; when wide, they are outside it and stay put.
        EXPECT_EQ(page->scrollArea()->widget()->isAncestorOf(page->progressBar()), narrow);
        EXPECT_EQ(page->scrollArea()->widget()->isAncestorOf(page->expiredBanner()), narrow);
        EXPECT_EQ(page->scrollArea()->widget()->isAncestorOf(page->config().toolbar), narrow);
        // The narrow header floats with 12 at the sides and 10 above, which makes it 836 wide at
        // 860. The wide one starts in the corner.
        if (narrow)
            EXPECT_EQ(page->header()->geometry(), QRect(12, 10, width - 24, SiteHeader::kCompactHeight));
        else
            EXPECT_EQ(page->header()->geometry().topLeft(), QPoint(0, 0));
        EXPECT_EQ(page->progressBar()->height(), 2);
        delete page;
    }
}

TEST_F(ContentPageShellTest, ErrorNoticeRetryAndSignIn)
{
    showWindow(1280);
    ContentPageShell *page = shell(false);
    // The optional parts do not exist until there is something to show, so their getters return
    // null here.
    EXPECT_EQ(page->errorCard(), nullptr);
    EXPECT_EQ(page->noticeLine(), nullptr);
    EXPECT_EQ(page->progressBar(), nullptr);
    EXPECT_EQ(page->expiredBanner(), nullptr);

    page->setError(QStringLiteral("boom"));
    page->setNotice(u8("已保存"));
    ASSERT_NE(page->errorCard(), nullptr);
    ASSERT_NE(page->noticeLine(), nullptr);
    page->retryButton()->click();
    // Lets the first retry run to its end before the page is set busy, so the two reloads are
    // counted apart.
    settle();
    EXPECT_EQ(retries, 1);
    page->setBusy(true);
    EXPECT_FALSE(page->retryButton()->isEnabled());
    // Pulling still reloads while busy.
    page->pullToRefresh()->trigger();
    settle();
    EXPECT_EQ(retries, 2);

    // Signed in: the header's sign-in action goes to the user centre.
    room.signInAs(QStringLiteral("9"), QStringLiteral("user"));
    EXPECT_EQ(page->header()->config().accountName, QStringLiteral("user9"));
    page->header()->config().onLogin();
    EXPECT_EQ(navigated, QStringList{QStringLiteral("/user")});

    // Expired: the banner's sign-in opens the dialog; the header shows nobody.
    int dialogs = 0;
    context.showSiteLogin = [&](QWidget *) -> QCoro::Task<void> {
        ++dialogs;
        co_return;
    };
    room.expired = true;
    room.notify();
    // The banner appears in the page that is already open, once the room has announced the expiry.
    ASSERT_NE(page->signInAgainButton(), nullptr);
    EXPECT_EQ(page->header()->config().accountName, std::nullopt);
    page->signInAgainButton()->click();
    page->header()->config().onLogin();
    // One dialog comes from the banner's button and one from the header, which no longer goes to
    // the user centre after the expiry.
    EXPECT_EQ(dialogs, 2);
}

// Backgrounds share one decoded picture and the layers they paint: each still shows its own
// season's picture, at any size, from the asset folder in use.
TEST(SiteBackgroundTest, SharedPicturesFollowSeasonSizeAndAssetFolder)
{
    // The environment belongs to the whole process, so the old value is put back at the end for
    // the tests that follow.
    const QByteArray previous = qgetenv("ORVESSA_ASSET_ROOT");
    QTemporaryDir first;
    QTemporaryDir second;
    const auto ship = [](const QTemporaryDir &root, core::SiteSeason season, Qt::GlobalColor colour) {
        // The variable must point at the folder before bundleAssetPath() is asked, or the picture
        // would be written somewhere else.
        qputenv("ORVESSA_ASSET_ROOT", root.path().toUtf8());
        const QString path = core::bundleAssetPath(core::SeasonalArt(season).background(false));
        QDir().mkpath(QFileInfo(path).path());
        QImage picture(64, 40, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(path)) << path.toStdString();
    };
    ship(first, core::SiteSeason::Spring, Qt::red);
    ship(first, core::SiteSeason::Autumn, Qt::green);
    // The same season has a different colour in the second folder, so a picture kept from the
    // first one would show up as red instead of blue.
    ship(second, core::SiteSeason::Spring, Qt::blue);

    // The strongest channel at the left edge, where the veil is thinnest.
    const auto edge = [](core::SiteSeason season, QSize size) {
        // Every call builds a new widget, so whatever is reused between calls comes from state the
        // backgrounds share.
        QWidget host;
        core::applySitePalette(&host, core::SitePalette(season, false));
        auto *background = new site_shell::SiteBackground(nullptr, &host);
        background->resize(size);
        const QColor shown = background->grab().toImage().pixelColor(1, size.height() / 2);
        // A colour is named only if its channel leads both others by more than 60, which leaves
        // room for the veil. Otherwise the pixel's own colour is returned, and a failure shows
        // what was painted.
        return shown.red() > shown.green() + 60 && shown.red() > shown.blue() + 60     ? QStringLiteral("red")
               : shown.green() > shown.red() + 60 && shown.green() > shown.blue() + 60 ? QStringLiteral("green")
               : shown.blue() > shown.red() + 60 && shown.blue() > shown.green() + 60  ? QStringLiteral("blue")
                                                                                       : shown.name();
    };
    // Shipping left the variable at the second folder, so it is set back to the first.
    qputenv("ORVESSA_ASSET_ROOT", first.path().toUtf8());
    EXPECT_EQ(edge(core::SiteSeason::Spring, QSize(200, 100)), QStringLiteral("red"));
    EXPECT_EQ(edge(core::SiteSeason::Autumn, QSize(200, 100)), QStringLiteral("green"));
    // A width one larger asks for another size, and the next line returns to the first size to see
    // that its picture is still right.
    EXPECT_EQ(edge(core::SiteSeason::Spring, QSize(201, 100)), QStringLiteral("red"));
    EXPECT_EQ(edge(core::SiteSeason::Spring, QSize(200, 100)), QStringLiteral("red"));
    qputenv("ORVESSA_ASSET_ROOT", second.path().toUtf8());
    // Season and size are the same as before and the folder alone differs, so a picture shared by
    // season and size alone would give red here.
    EXPECT_EQ(edge(core::SiteSeason::Spring, QSize(200, 100)), QStringLiteral("blue"));
    qputenv("ORVESSA_ASSET_ROOT", previous);
}

// New colours over the same picture (each frame of a theme glide) keep the picture under the
// new veil, however often they change.
TEST(SiteBackgroundTest, NewColoursKeepThePictureUnderTheNewVeil)
{
    const QByteArray previous = qgetenv("ORVESSA_ASSET_ROOT");
    QTemporaryDir root;
    qputenv("ORVESSA_ASSET_ROOT", root.path().toUtf8());
    const QString path = core::bundleAssetPath(core::SeasonalArt(core::SiteSeason::Spring).background(false));
    QDir().mkpath(QFileInfo(path).path());
    QImage picture(64, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path));

    QWidget host;
    auto *background = new site_shell::SiteBackground(nullptr, &host);
    background->resize(200, 100);
    // Blue comes up twice with green in between, so returning to a colour seen earlier is covered
    // as well as moving to a new one.
    for (const QColor colour : {QColor(Qt::white), QColor(Qt::blue), QColor(Qt::green), QColor(Qt::blue)}) {
        core::SitePalette::Overrides overrides;
        // Replaces just the background colour, which is what the veil is painted with; the season
        // and so the picture stay the same.
        overrides[core::SitePalette::Background] = colour;
        core::applySitePalette(&host, core::SitePalette(core::SiteSeason::Spring, false, overrides));
        const QImage shown = background->grab().toImage();
        // The veil is thinnest at the left edge and thickest in the middle.
        const QColor edge = shown.pixelColor(1, 50);
        EXPECT_GT(edge.red(), edge.green() + 60) << colour.name().toStdString();
        EXPECT_GT(edge.red(), edge.blue() + 60) << colour.name().toStdString();
        const QColor middle = shown.pixelColor(100, 50);
        // Blue and green are compared because the picture has neither, so they come from the veil.
        // With a blue veil the middle needs blue of at least 215 and green of at most 40. Red is
        // left out, as the picture adds its own.
        EXPECT_LE(std::abs(middle.blue() - colour.blue()), 40) << colour.name().toStdString();
        EXPECT_LE(std::abs(middle.green() - colour.green()), 40) << colour.name().toStdString();
    }
    qputenv("ORVESSA_ASSET_ROOT", previous);
}

// The first paints of a look go straight onto the page; once large parts are painted again a
// layer of the whole serves them. Either way, and in either theme, the page looks the same.
TEST(SiteBackgroundTest, PaintedStraightOrThroughItsLayerItLooksTheSame)
{
    for (const bool dark : {false, true}) {
        QWidget host;
        core::applySitePalette(&host, core::SitePalette(core::SiteSeason::Spring, dark));
        auto *background = new site_shell::SiteBackground(nullptr, &host);
        background->resize(640, 300);
        // The first grab is the reference. The four that follow repaint the whole background, and
        // each must match it exactly, without tolerance, whichever way it was painted.
        const QImage straight = background->grab().toImage();
        for (int paint = 1; paint <= 4; ++paint)
            EXPECT_EQ(background->grab().toImage(), straight) << "paint " << paint << (dark ? " dark" : " light");
    }
}

} // namespace
} // namespace site_shell_test
