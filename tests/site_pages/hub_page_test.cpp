/*
 * Checks the hub from its single parts up to the whole page. The first tests build widgets
 * directly or look up bundled pictures. The HubPageTest cases start the application against a fake
 * site, script its answers with serve() and then call open(), which returns once the page state
 * has stopped loading. The order matters, because the page sends its requests while it opens.
 * Widgets are found by object name, and as sections appear only after the event loop has run, many
 * checks wait for a condition first.
 */
#include "app_harness.h"
#include "core/app_context.h"
#include "core/bundle_assets.h"
#include "shell/orvessa_app.h"
#include "shell/site_navigator.h"
#include "printers.h"
#include "room_engine/room_controller.h"
#include "site_pages/hub_hero.h"
#include "site_pages/hub_page.h"
#include "site_pages/hub_page_state.h"
#include "site_shell/frame/pixel_art_preview.h"
#include "site_pages/site_page_widgets.h"
#include "site_shell/elided_label.h"
#include "site_shell/site_notice.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace site_pages_test {

using core::Json;
using test_support::FakeSite;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    // The watched widget becomes the parent, so the counter is deleted with it and the tests can
    // create one with new and never free it.
    explicit PaintCounter(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison adds 1 for a paint and 0 for any other event.
        count += event->type() == QEvent::Paint;
        // False passes the event on. Returning true would swallow the paints and change what is
        // being measured.
        return false;
    }
};

// Collects the labels of the buttons with this object name at any depth below root, in the order
// findChildren gives them, so callers can compare whole lists.
QStringList texts(const QWidget *root, const QString &name)
{
    QStringList found;
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>(name))
        found << button->text();
    return found;
}

} // namespace

TEST(HubHeroTest, CallbacksLimitAndCompactLayout)
{
    QWidget host;
    host.resize(1280, 820);
    QLineEdit field;
    QStringList entered;
    int explored = 0;
    // The hero works with a field it does not create and reports through two callbacks that hold
    // references to the locals above.
    auto *hero = new site_pages::HubHero(&field, [&](const QString &text) { entered << text; }, [&] { ++explored; }, &host);
    hero->resize(1280, 820);
    host.show();

    // Without a locale scope everything is Chinese.
    EXPECT_EQ(hero->findChild<QLabel *>(QStringLiteral("hub-hero-title"))->text(), QStringLiteral("给日常\n留一点月光。"));
    EXPECT_EQ(field.placeholderText(), QStringLiteral("和绮沙罗说点什么…"));
    EXPECT_EQ(texts(hero, QStringLiteral("hub-opener")),
              (QStringList{QStringLiteral("今天过得怎么样？  ↗"), QStringLiteral("想和你聊聊天  ↗"), QStringLiteral("给我一点鼓励  ↗")}));
    EXPECT_NE(hero->findChild<QWidget *>(QStringLiteral("hub-hero-chat")), nullptr);
    EXPECT_TRUE(hero->findChild<QLabel *>(QStringLiteral("hub-hero-season"))->text().endsWith(QStringLiteral("   ──   霁岚绮沙罗")));

    hero->findChild<QAbstractButton *>(QStringLiteral("hub-room-enter"))->click();
    // Index 1 is the second opener, whose text the expected list below repeats.
    hero->findChildren<QAbstractButton *>(QStringLiteral("hub-opener")).at(1)->click();
    hero->findChild<QAbstractButton *>(QStringLiteral("hub-explore"))->click();
    // Entering the room directly hands over an empty text. An opener hands over its label without
    // the arrow and the two spaces before it.
    EXPECT_EQ(entered, (QStringList{QString(), QStringLiteral("想和你聊聊天")}));
    EXPECT_EQ(explored, 1);

    // Too long an insert is cut, not refused: 2500 characters go in and 2000 stay.
    field.insert(QString(2500, u'月'));
    EXPECT_EQ(field.text().size(), 2000);
    QTest::keyClick(&field, Qt::Key_Return);
    // Entered once the key press has returned.
    EXPECT_EQ(entered.size(), 2);
    // The two clicks above left two entries, so the third can only come from the Return key.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.size() == 3; }, 2000));
    EXPECT_EQ(entered.last().size(), 2000);

    // No layout ties the hero to its host, so both are resized by hand.
    host.resize(600, 820);
    hero->resize(600, 820);
    // Lets the hero rebuild itself for the new width before its children are counted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(hero->heroLayout().compact);
    // The narrow form keeps two of the three openers and has neither the chat box nor the season
    // line.
    EXPECT_EQ(texts(hero, QStringLiteral("hub-opener")).size(), 2);
    EXPECT_EQ(hero->findChild<QWidget *>(QStringLiteral("hub-hero-chat")), nullptr);
    EXPECT_EQ(hero->findChild<QWidget *>(QStringLiteral("hub-hero-season")), nullptr);
    // The rebuild must carry the same field over with its text, and the field must still sit
    // inside the host window.
    EXPECT_EQ(field.text().size(), 2000);
    EXPECT_EQ(field.parentWidget()->window(), &host);
    // Locals die in reverse order, so the field and the captured variables go before host. Left to
    // its parent, the hero would outlive what it refers to, hence the explicit delete.
    delete hero;
}

TEST(ElidedLabelTest, KeepsTheTextCutsTheLastLineAndFollowsTheWidth)
{
    const QString text = QStringLiteral("The moon over the lake keeps every passing traveller company tonight.");
    site_shell::ElidedLabel label(text, 2);
    // At 120 pixels the sentence needs more than the two lines allowed, so the second one ends in
    // an ellipsis.
    label.resize(120, 40);
    const QStringList lines = label.shownLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("…")));
    // Only the shown lines are cut; text() still returns the whole sentence.
    EXPECT_EQ(label.text(), text);
    // The height follows the lines really needed, up to the limit: two at 120 pixels, one at 2000.
    EXPECT_EQ(label.heightForWidth(120), 2 * label.fontMetrics().lineSpacing());
    EXPECT_EQ(label.heightForWidth(2000), label.fontMetrics().lineSpacing());
    label.resize(2000, 40);
    EXPECT_EQ(label.shownLines(), QStringList{text});
}

TEST(HubAssetsTest, EveryPictureTheHubNamesShips)
{
    QStringList assets = {QStringLiteral("assets/images/drift/lantern/lake-wide.webp"),
                          QStringLiteral("assets/images/navigation/wiki-study.webp"),
                          QStringLiteral("assets/images/navigation/miralen-run.webp")};
    assets << core::SeasonalArt::allPaths();
    for (const QString &asset : assets) {
        // Existence and decoding are checked apart, so a file left out of the bundle can be told
        // from one that Qt cannot read, for instance because its image format plugin is absent.
        EXPECT_TRUE(QFileInfo::exists(core::bundleAssetPath(asset))) << asset.toStdString();
        EXPECT_FALSE(QImage(core::bundleAssetPath(asset)).isNull()) << asset.toStdString();
    }
}

// "/hub" through the real start-up over the fake site.
class HubPageTest : public ::testing::Test
{
protected:
    test_support::AppHarness app;
    // The article's id 2 matters: a test below lists the same id among the latest articles to see
    // it left out there.
    Json preview{{"article", Json{{"id", 2}, {"title", "Featured"}, {"author_nickname", "Mira"}}},
                 {"messages", Json::array({Json{{"author_username", "luna"}, {"content", "hello"}, {"created_at", "2025-03-01"}}})},
                 {"pixel", Json{{"size", 4}, {"pixels", Json::array({1, 2, 3, 4})}}}};

    // Scripts the preview, the settings and the latest articles. Call it before open(); a test
    // that skips it gets the fake site's error answers instead.
    void serve(const Json &settings, const Json &latest)
    {
        app.site.respond("GET", "/api/hub-preview", FakeSite::ok(preview));
        app.site.respond("GET", "/api/settings", FakeSite::ok(settings));
        app.site.respondFor(QString(), "GET", "/api/live/", FakeSite::ok(latest));
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. The result can
    // therefore be null, and each caller asserts on it before going on.
    site_pages::HubPage *open()
    {
        app.navigator()->push(QStringLiteral("/hub"));
        EXPECT_TRUE(app.waitForRoute(QStringLiteral("/hub")));
        auto *page = qobject_cast<site_pages::HubPage *>(app.navigator()->currentPage());
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(QTest::qWaitFor([page] { return !page->state().loading(); }, 5000));
        }
        // Gives the event loop a little more time after loading, so that sections built later are
        // there too.
        QTest::qWait(50);
        return page;
    }
    static QString labelText(const QWidget *root, const QString &name)
    {
        const auto *label = root->findChild<QLabel *>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
};

TEST_F(HubPageTest, WithoutTheSiteTheSectionsShowTheirFallbacks)
{
    // serve() is left out on purpose, so the hub's requests end in the error text expected below.
    site_pages::HubPage *page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->findChild<QWidget *>(QStringLiteral("hub-error")); }, 3000));
    EXPECT_EQ(labelText(page, QStringLiteral("hub-error-text")), QStringLiteral("接口不存在"));
    EXPECT_NE(page->findChild<QAbstractButton *>(QStringLiteral("hub-error-retry")), nullptr);
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("hub-loading")), nullptr);
    EXPECT_EQ(labelText(page, QStringLiteral("hub-featured-title")), QStringLiteral("每一个故事，都值得被看见。"));
    // Without a featured article the card stays and leads to the stage.
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("hub-featured"))->property("path").toString(), QStringLiteral("/stage"));
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("hub-no-message")), nullptr);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("hub-art-fallback")), nullptr);
    // Unreadable settings: the pop-up stand-in with an empty summary.
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->findChild<QWidget *>(QStringLiteral("hub-announcement")); }, 3000));
    EXPECT_EQ(labelText(page, QStringLiteral("hub-announcement-summary")), QString());
    EXPECT_EQ(page->findChild<site_shell::SiteNotice *>(QStringLiteral("hub-announcement-notice"))->toPlainText().trimmed(),
              QStringLiteral("弹窗内容暂时无法读取。"));
}

TEST_F(HubPageTest, AnnouncementRecentStoriesAndPlaces)
{
    // Both an announcement and a pop-up are set. The pop-up wins: its title becomes the summary
    // and its content the notice.
    serve(Json{{"siteAnnouncement", "欢迎访问汐珀空间"}, {"visitPopupContent", "今晚维护"}, {"visitPopupTitle", "维护通知"}},
          Json::array({Json{{"id", 2}}}));
    site_pages::HubPage *page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([page] { return labelText(page, QStringLiteral("hub-announcement-summary")) == u"维护通知"; }, 3000));
    EXPECT_EQ(page->findChild<site_shell::SiteNotice *>(QStringLiteral("hub-announcement-notice"))->toPlainText().trimmed(),
              QStringLiteral("今晚维护"));
    EXPECT_EQ(labelText(page, QStringLiteral("hub-featured-title")), QStringLiteral("Featured"));
    // The only latest article is the featured one.
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->state().latest().size() == 1; }, 3000));
    // Runs the pending rebuild first; otherwise the missing recent stories might only mean that
    // the page had not caught up.
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->findChildren<QWidget *>(QStringLiteral("hub-recent")).isEmpty());
    EXPECT_EQ(texts(page, QStringLiteral("hub-more-stories")), QStringList{QStringLiteral("去主舞台发现更多故事")});
    EXPECT_EQ(page->findChildren<QWidget *>(QStringLiteral("hub-message")).size(), 1);
    QStringList paths;
    for (const QWidget *place : page->findChildren<QWidget *>(QStringLiteral("hub-place")))
        paths << place->property("path").toString();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/gallery"), QStringLiteral("/pixel"), QStringLiteral("/wiki"), QStringLiteral("/game")}));
    EXPECT_NE(page->pixelPreview(), nullptr);
}

TEST_F(HubPageTest, TypingAndANewPixelPictureRepaintNeitherStoriesNorPlaces)
{
    serve(Json{{"siteAnnouncement", "Hello"}}, Json::array({Json{{"id", 3}, {"title", "Third"}}}));
    site_pages::HubPage *page = open();
    ASSERT_NE(page, nullptr);
    // Waits for the first picture, so that its arrival is not counted as a repaint later.
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->pixelPreview() && !page->pixelPreview()->image().isNull(); }, 3000));
    // Lets the paints of opening die down before the counters are attached.
    QTest::qWait(200);
    auto *stories = new PaintCounter(page->stories());
    QList<PaintCounter *> places;
    // The pixel place holds the preview, which has to repaint, so it is left out: four places
    // minus one gives the three asserted below.
    for (QWidget *place : page->findChildren<QWidget *>(QStringLiteral("hub-place"))) {
        if (place->property("path").toString() != u"/pixel")
            places << new PaintCounter(place);
    }
    ASSERT_EQ(places.size(), 3);

    page->field()->setFocus();
    QTest::keyClicks(page->field(), QStringLiteral("hello there"));
    QTest::qWait(100);
    site_shell::PixelArtPreview *pixel = page->pixelPreview();
    const int generation = pixel->generation();
    pixel->setArtwork(Json{{"size", 4}, {"pixels", Json::array({4, 3, 2, 1})}});
    // The generation must rise, which proves the new artwork was taken up. Without this the zero
    // counts could pass because nothing had happened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pixel->generation() > generation; }, 2000));
    QTest::qWait(200);
    EXPECT_EQ(stories->count, 0);
    for (const PaintCounter *place : places)
        EXPECT_EQ(place->count, 0);
}

TEST_F(HubPageTest, SignInAboveTheHubClearsTheFieldAndEnteringOpensTheRoom)
{
    serve(Json{{"siteAnnouncement", "Hello"}}, Json::array());
    app.site.addAccount(Json{{"id", "7"}, {"username", "mira"}}, QStringLiteral("pw7"));
    site_pages::HubPage *page = open();
    ASSERT_NE(page, nullptr);
    page->field()->setText(QStringLiteral(" word "));
    // The hub stays alive beneath the pushed page, which is why its pointer can still be used
    // below.
    app.navigator()->push(QStringLiteral("/friend-links"));
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/friend-links")));
    const qsizetype before = app.site.requests("/api/hub-preview").size();
    test_support::waitFor(app.room().login(QStringLiteral("/api/auth/login"), Json{{"username", "mira"}, {"password", "pw7"}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.site.requests("/api/hub-preview").size() == before + 1; }, 3000));
    // The wait above ends at the first new request. This pause would let a second one show up, so
    // the check after it proves a single reload.
    QTest::qWait(100);
    EXPECT_EQ(app.site.requests("/api/hub-preview").size(), before + 1);
    EXPECT_EQ(page->field()->text(), QString());

    app.navigator()->pop();
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/hub")));
    // Filled again because the sign-in emptied it. The spaces around the word are trimmed before
    // it becomes the room's draft.
    page->field()->setText(QStringLiteral(" word "));
    QTest::keyClick(page->field(), Qt::Key_Return);
    ASSERT_TRUE(app.waitForRoute(QStringLiteral("/room")));
    EXPECT_EQ(app.room().draft(), QStringLiteral("word"));
}

} // namespace site_pages_test
