/*
 * Drives the asset library pages inside the started application, against a fake site that answers
 * and records the requests. A test usually adds assets or scripts an answer, then navigates to a
 * route, waits until the page has stopped loading and inspects its widgets by object name.
 * Requests are judged by comparing the site's log before and after a step. Answers have to be
 * scripted before the navigation or click that asks for them. Since screens are rebuilt while a
 * page stays open, widgets are looked up again after a change instead of being kept.
 */
#include "../articles_editor_page/editor_page_fixture.h"
#include "asset_library/gallery/native_gallery_image.h"
#include "asset_library/page/asset_library_page.h"
#include "core/appearance/locale_controller.h"
#include "core/appearance/window_lifecycle.h"
#include "core/appearance/site_card.h"
#include "site_shell/frame/content_page_shell.h"
#include "site_shell/site_label.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>

namespace asset_library_page_test {
namespace {

using articles_editor_page_test::EditorApp;
using articles_editor_page_test::selectInBody;
using asset_library::AssetLibraryPage;
using core::Json;

// The real start-up signed in as 42, with the asset pages reached by their routes.
struct PageTest : ::testing::Test
{
    EditorApp app;

    void SetUp() override { app.signIn(); }

    // Goes to the route and waits for its page. The result can be null when the wait fails, so
    // callers assert on it before use.
    AssetLibraryPage *open(const QString &route)
    {
        app.context().navigate(route);
        return settledPage();
    }
    // Polls for up to five seconds until the page on top is an asset library page that is not
    // loading. A timeout records a failure but does not stop the test: the result is then whatever
    // the last poll saw, either null for another kind of page or a page still loading.
    AssetLibraryPage *settledPage()
    {
        AssetLibraryPage *page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The cast writes to the outer variable, so the last poll also supplies the return
                // value.
                page = qobject_cast<AssetLibraryPage *>(app.navigator()->currentPage());
                return page && !page->state().loading;
            },
            5000));
        QTest::qWait(200); // the screen is rebuilt on the next turn of the event loop, then laid out
        return page;
    }
    // Counts the GET requests whose path matches exactly. Without the equality test a request to
    // /api/assets/gallery could be taken for one to /api/assets, and without the method test an
    // upload posted to the same path would count as a listing.
    int listings(const QByteArray &path) const
    {
        int count = 0;
        for (const auto &request : app.site.requests(path))
            count += request.method == "GET" && request.path() == path;
        return count;
    }
    // Each matching request overwrites the value, so the latest one wins. The result is empty when
    // there was no such request, when the key is absent and when its value is empty, so an empty
    // result alone does not show that a request was made.
    QString lastQueryValue(const QByteArray &path, const QString &key) const
    {
        QString value;
        for (const auto &request : app.site.requests(path))
            if (request.path() == path)
                value = QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(key, QUrl::FullyDecoded);
        return value;
    }
    // Adds gallery pictures owned by 42 that share one PNG and differ in the number in their
    // title. The title is long on purpose, so that cards have something to cut.
    void addPictures(int count)
    {
        // 64 by 40 is a ratio of 1.6, the same as the one expected of the picture on a card.
        QImage picture(64, 40, QImage::Format_RGB32);
        picture.fill(QColor(40, 90, 160));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        for (int i = 0; i < count; ++i) {
            app.site.assetSite().addAsset(
                QStringLiteral("42"),
                Json{{"mime_type", "image/png"},
                     {"collection", "gallery"},
                     {"owner_username", "user42"},
                     {"metadata", Json{{"title", "A rather long picture title that no card of a four column grid holds, number "
                                                          + std::to_string(i) + ".png"},
                                       {"tags", Json::array({"夜景", "Moon"})}}}},
                png);
        }
    }
};

// Walks one open gallery through card shape, window width, language and tag search. The order
// matters: the language is switched to English before the tag menu and the tooltip are read,
// because their expected texts are English.
TEST_F(PageTest, GalleryCardsKeepTheirShapeAndFollowTheLanguage)
{
    addPictures(12);
    AssetLibraryPage *page = open(QStringLiteral("/gallery"));
    ASSERT_NE(page, nullptr);
    // A function rather than a stored list, because the card widgets may be replaced when the
    // screen is rebuilt.
    const auto cards = [&] { return page->screenWidget()->findChildren<QWidget *>(QStringLiteral("gallery-card")); };
    ASSERT_EQ(cards().size(), 12);
    for (QWidget *card : cards()) {
        const auto *picture = card->findChild<asset_library::NativeGalleryImage *>();
        ASSERT_NE(picture, nullptr);
        // The cast avoids integer division, which would turn 1.6 into 1. The tolerance absorbs
        // rounding to whole pixels: a picture 300 wide and 188 high gives 1.596 and passes.
        EXPECT_NEAR(double(picture->width()) / picture->height(), 1.6, 0.02) << picture->width() << "x" << picture->height();
        const auto *tag = card->findChild<QLabel *>(QStringLiteral("gallery-card-tag"));
        ASSERT_NE(tag, nullptr);
        // Each picture carries two tags, 夜景 and Moon; the label found on the card has to show the
        // first.
        EXPECT_EQ(tag->text(), QStringLiteral("夜景"));
        // A long title is cut to the card, not the card widened to the title.
        const auto *title = card->findChild<QLabel *>(QStringLiteral("gallery-card-title"));
        // U+2026 is the single ellipsis character, so a title ending in three separate dots would
        // not pass.
        EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
        // A loose upper bound: a card in a four column grid takes at most a quarter of the page,
        // while one widened to its title would go past a third.
        EXPECT_LE(card->width(), page->width() / 3);
    }

    // The column choice shows only where the discovery card is at least 960 wide.
    EXPECT_NE(page->screenWidget()->findChild<QToolButton *>(QStringLiteral("gallery-columns-3")), nullptr);
    // At 1000 the window no longer leaves the discovery card 960 wide, so the button has to go; at
    // 1280 it has to return. Both waits search again on each poll because the resize rebuilds the
    // screen.
    app.window->resize(1000, 820);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !page->screenWidget()->findChild<QToolButton *>(QStringLiteral("gallery-columns-3")); }, 3000));
    app.window->resize(1280, 820);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page->screenWidget()->findChild<QToolButton *>(QStringLiteral("gallery-columns-3")) != nullptr; }, 3000));

    // Finds the label anew on each call and gives an empty string when it is missing, so a wait
    // can poll it while the screen is being rebuilt.
    const auto text = [&](const char *name) {
        const auto *label = page->screenWidget()->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QString();
    };
    EXPECT_EQ(text("gallery-heading"), QStringLiteral("图库"));
    test_support::waitFor(app.context().locale->setLanguage(QStringLiteral("en")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("gallery-heading") == QLatin1String("Gallery"); }, 3000));
    // Read without a wait of its own: once the heading has changed, the count must have changed
    // with it.
    EXPECT_EQ(text("gallery-count"), QStringLiteral("12 images"));

    // The tag menu speaks the language too; a tag replaces the search and clears the category.
    page->state().category = QStringLiteral("wallpaper");
    auto *tags = page->screenWidget()->findChild<QToolButton *>(QStringLiteral("gallery-tags"));
    ASSERT_NE(tags, nullptr);
    QStringList offered;
    for (QAction *action : tags->menu()->actions())
        offered.append(action->text());
    // Compares the whole list in order, which also establishes that the action at index 1,
    // triggered next, is Moon.
    EXPECT_EQ(offered, (QStringList{"Venloe", "Moon", "Night", "Stars"}));
    // Triggering the action has the effect of choosing it, without opening the menu and its own
    // event loop.
    tags->menu()->actions().at(1)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastQueryValue("/api/assets/gallery", QStringLiteral("search")) == "Moon"; }, 3000));
    // The category was set to wallpaper before the tag was chosen, so an empty value here shows
    // that the choice cleared it.
    EXPECT_EQ(lastQueryValue("/api/assets/gallery", QStringLiteral("category")), QString());
    page = settledPage();
    auto *clear = page->screenWidget()->findChild<QToolButton *>(QStringLiteral("gallery-search-clear"));
    ASSERT_NE(clear, nullptr);
    // Asks whether the button would show if the page did, so the result does not depend on the
    // state of the window around it.
    EXPECT_TRUE(clear->isVisibleTo(page));
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Clear search"));
    // Counted right before the click, so that the listing caused by the tag is not mistaken for
    // the one caused by clearing.
    const int before = listings("/api/assets/gallery");
    clear->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listings("/api/assets/gallery") == before + 1; }, 3000));
    EXPECT_EQ(lastQueryValue("/api/assets/gallery", QStringLiteral("search")), QString());
}

// Emits the lifecycle signal by hand instead of moving the real window between background and
// foreground, then tells from the request log which page reloaded.
TEST_F(PageTest, ComingBackToTheForegroundReloadsOnlyThePageOnTop)
{
    AssetLibraryPage *attachments = open(QStringLiteral("/attachments"));
    ASSERT_NE(attachments, nullptr);
    core::WindowLifecycle *lifecycle = app.context().lifecycle;
    ASSERT_NE(lifecycle, nullptr);
    // Taken after the page has settled, so the listing from opening it is already included and one
    // more means one reload.
    const int first = listings("/api/assets");
    emit lifecycle->foregroundChanged(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listings("/api/assets") == first + 1; }, 3000));
    emit lifecycle->foregroundChanged(false);

    ASSERT_NE(open(QStringLiteral("/gallery")), nullptr);
    // Both counts are taken after the gallery has loaded, so its first listing cannot pass for a
    // reload.
    const int underneath = listings("/api/assets");
    const int gallery = listings("/api/assets/gallery");
    emit lifecycle->foregroundChanged(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listings("/api/assets/gallery") == gallery + 1; }, 3000));
    // The gallery's reload has already been seen; the extra time lets an unwanted reload of the
    // covered attachments page reach the site before the counts are compared.
    QTest::qWait(100);
    EXPECT_EQ(listings("/api/assets"), underneath);
}

// Leaving a page while it still asks whether the account is a moderator: the late answer finds
// the page gone and touches nothing of it.
TEST_F(PageTest, LeavingWhileTheRoleIsAskedLeavesNothingBehind)
{
    for (const char *route : {"/gallery", "/attachments", "/gallery/manage"}) {
        SCOPED_TRACE(route);
        // The answer is held back for 150 ms, which leaves time to leave the page first. The 300
        // ms waited at the end of the round outlast that delay.
        app.site.respondFor(QStringLiteral("42"), "GET", "/api/user/profile",
                            test_support::FakeSite::ok(Json{{"role", "admin"}}).headDelay(150));
        // Counted before navigating, since the profile may have been asked for earlier, for
        // instance at sign-in or in a previous round.
        const qsizetype asked = app.site.requests("/api/user/profile").size();
        app.context().navigate(QString::fromLatin1(route));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.site.requests("/api/user/profile").size() > asked; }, 5000));
        // A QPointer becomes null when its widget is destroyed, so the wait below checks that the
        // page is really gone and not merely hidden.
        QPointer<QWidget> page = app.navigator()->currentPage();
        ASSERT_NE(qobject_cast<AssetLibraryPage *>(page.data()), nullptr);
        app.context().navigate(QStringLiteral("/hub"), true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, 5000));
        QTest::qWait(300); // the answer arrives after the page went
        EXPECT_EQ(app.navigator()->currentRoute()->name, QStringLiteral("/hub"));
    }
}

// Until a listing page was read, the gallery shows the failure and its retry, and no count or
// empty gallery it never saw.
TEST_F(PageTest, AGalleryNotReadYetClaimsNothing)
{
    // Scripted before the page opens, so that its very first listing fails.
    app.site.respond("GET", "/api/assets/gallery", test_support::FakeSite::failure(503, QStringLiteral("站点暂时无法访问")));
    AssetLibraryPage *page = open(QStringLiteral("/gallery"));
    ASSERT_NE(page, nullptr);
    // Looked up from the page as a whole, whereas the claims below are looked up within its screen
    // widget.
    auto *error = page->findChild<QWidget *>(QStringLiteral("content-page-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    for (const char *claim : {"gallery-count", "gallery-empty", "gallery-search", "gallery-next"})
        EXPECT_EQ(page->screenWidget()->findChild<QWidget *>(QLatin1String(claim)), nullptr) << claim;

    // The good answer has to replace the failure before retry is clicked, or the second listing
    // would fail as well.
    app.site.respond("GET", "/api/assets/gallery",
                     test_support::FakeSite::ok(Json{{"assets", Json::array()},
                                                     {"pagination", Json{{"page", 1}, {"totalPages", 1}, {"total", 0}}}}));
    // The button is found by type alone, as the first push button inside the error widget.
    auto *retry = error->findChild<QPushButton *>();
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    page = settledPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->state().error.isEmpty());
    auto *count = page->screenWidget()->findChild<QLabel *>(QStringLiteral("gallery-count"));
    ASSERT_NE(count, nullptr);
    // Zero may be shown now because the site reported it; before the retry the same label was not
    // there at all.
    EXPECT_EQ(count->text(), QStringLiteral("共 0 张图片"));
    EXPECT_NE(page->screenWidget()->findChild<QWidget *>(QStringLiteral("gallery-empty")), nullptr);
}

// The pages are built before they are placed in the window: their header still follows the
// signed-in account, bell included.
// The same for the attachments: no count of a list never read.
TEST_F(PageTest, AttachmentsNotReadYetClaimNothing)
{
    app.site.respondFor(QString(), "GET", "/api/assets", test_support::FakeSite::failure(503, QStringLiteral("站点暂时无法访问")));
    AssetLibraryPage *page = open(QStringLiteral("/attachments"));
    ASSERT_NE(page, nullptr);
    // The state keeps the site's own message, not a general one.
    EXPECT_EQ(page->state().error, QStringLiteral("站点暂时无法访问"));
    EXPECT_EQ(page->screenWidget()->findChild<QWidget *>(QStringLiteral("asset-count")), nullptr);
}

TEST_F(PageTest, TheHeaderFollowsTheSignedInAccount)
{
    for (const char *route : {"/attachments", "/gallery"}) {
        SCOPED_TRACE(route);
        AssetLibraryPage *page = open(QString::fromLatin1(route));
        ASSERT_NE(page, nullptr);
        auto *bell = page->findChild<QWidget *>(QStringLiteral("site-header-notifications"));
        ASSERT_NE(bell, nullptr);
        // The bell exists before it is shown, so finding it is not enough and its visibility is
        // waited for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bell->isVisible(); }, 2000));
        app.navigator()->pop();
    }
}

// A theme switched with the page open: its buttons take the new palette's colours.
TEST_F(PageTest, TheScreenFollowsTheTheme)
{
    AssetLibraryPage *page = open(QStringLiteral("/gallery"));
    ASSERT_NE(page, nullptr);
    // Reads the style sheet of the button that exists at the moment of the call, and gives an
    // empty string when there is none.
    const auto sheet = [&] {
        auto *button = page->screenWidget()->findChild<QPushButton *>(QStringLiteral("gallery-switch"));
        return button ? button->styleSheet() : QString();
    };
    const QString before = sheet();
    // An empty starting value would make the later comparison meaningless.
    ASSERT_FALSE(before.isEmpty());
    app.context().toggleTheme();
    // Being different is not enough: while the screen is rebuilt the button can be missing, and
    // the empty string it then yields also differs from the old sheet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet().isEmpty() && sheet() != before; }, 3000)) << sheet().toStdString();
}

TEST_F(PageTest, SignedOutTheSignInCardsShowAndNothingIsAsked)
{
    // The logout has to finish before the count is taken, so that requests belonging to the
    // signed-in state stay out of it.
    test_support::waitFor(app.room().logout());
    const int before = listings("/api/assets") + listings("/api/assets/gallery");
    for (const auto &[route, card] : {std::pair{"/attachments", "asset-signin-card"}, std::pair{"/gallery/manage", "gallery-signin-card"}}) {
        SCOPED_TRACE(route);
        AssetLibraryPage *page = open(QString::fromLatin1(route));
        ASSERT_NE(page, nullptr);
        EXPECT_NE(page->screenWidget()->findChild<QWidget *>(QLatin1String(card)), nullptr);
        app.navigator()->pop();
    }
    // Counts only grow, so an unchanged sum means that neither listing was requested.
    EXPECT_EQ(listings("/api/assets") + listings("/api/assets/gallery"), before);
}

TEST_F(PageTest, TheEditorsAssetButtonPicksThroughTheInstalledPicker)
{
    // The id is kept because the inserted link is built from it.
    const int id = app.site.assetSite().addAsset(QStringLiteral("42"),
                                                 Json{{"mime_type", "image/png"}, {"metadata", Json{{"title", "moon.png"}}}});
    articles::EditorPage *editor = app.open();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->toolbar()->assetButton()->isVisible());
    selectInBody(*editor, "", 0, 0);
    editor->toolbar()->assetButton()->click();
    // No navigation by the test here: the click on the toolbar button is what brings up the page.
    AssetLibraryPage *picker = settledPage();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(app.currentRoute(), QStringLiteral("/attachments"));
    // The route is the same as for plain attachments; the title tells that the page was opened to
    // choose one.
    EXPECT_EQ(picker->frame()->config().title, QStringLiteral("选择附件"));
    ASSERT_EQ(picker->state().assets.size(), 1);
    auto *insert = picker->screenWidget()->findChild<QPushButton *>(QStringLiteral("asset-insert"));
    ASSERT_NE(insert, nullptr);
    insert->click();
    // Compares pointers: the user must return to the same editor and not to a new one, which would
    // have lost the text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.navigator()->currentPage() == editor; }, 3000));
    // With id 7 the expected text is ![moon.png](/files/7).
    const QString expected = QStringLiteral("![moon.png](/files/%1)").arg(id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->bodyField()->text().contains(expected); }, 3000))
        << editor->bodyField()->text().toStdString();
}

} // namespace
} // namespace asset_library_page_test
