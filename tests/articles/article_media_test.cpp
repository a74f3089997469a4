/*
 * Drives the media view and the embed card with fake players and web views, while loopback HTTP
 * servers answer address checks and poster downloads. The fixture installs an app context holding
 * the fakes on a host widget, and views made as its children get their components from it. A media
 * view probes its address with HEAD, follows redirects, then hands the final address and headers
 * to the player, so a test has to run the event loop before reading what was opened. The embed
 * tests check the generated page and how navigation and permission requests are answered.
 */
#include "articles/native_article_embed.h"
#include "articles/native_media_view.h"
#include "core/app_context.h"
#include "fake_media_services.h"
#include "loopback_http_server.h"

#include <QBuffer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using articles::NativeArticleEmbed;
using articles::NativeMediaView;
using platform_fakes::FakeMediaPlayer;
using test_support::LoopbackHttpServer;
using test_support::ScriptedResponse;

namespace {

// Passed as the headers of a media address; tests compare the value session=s1 with what the
// servers and the fake player received.
const QMap<QString, QString> kCookie{{QStringLiteral("Cookie"), QStringLiteral("session=s1")}};

// A window holding the fakes of the player and web view components.
class MediaHost : public ::testing::Test
{
protected:
    // The members are already initialised when this body runs, so players and webViews can be used
    // although they are declared last. The context has to be installed before a view is made under
    // host. Destruction runs in reverse order of declaration, so host and its child views go
    // before context.
    MediaHost()
    {
        context.services.mediaPlayers = players;
        context.services.webViews = webViews;
        core::AppContext::install(&host, &context);
        host.resize(640, 480);
    }

    // Gives a shown view owned by host through the Qt parent link, so the caller must not delete
    // it. Showing host as well matters because isVisible() is false for a child of a hidden
    // window.
    NativeMediaView &media(const QString &src, std::optional<QString> poster = std::nullopt,
                           std::optional<QMap<QString, QString>> headers = std::nullopt)
    {
        auto *view = new NativeMediaView(src, std::move(poster), std::move(headers), &host);
        view->resize(480, 270);
        view->show();
        host.show();
        return *view;
    }

    // The cast is unchecked and holds because the fixture installs the fake players. A null player
    // stays null, which waitOpened relies on while the view has none yet.
    FakeMediaPlayer *playerOf(NativeMediaView &view) { return static_cast<FakeMediaPlayer *>(view.player()); }

    bool waitOpened(NativeMediaView &view)
    {
        // Runs the event loop until the view has a player and that player has been given an
        // address, or 5 seconds pass. The null test comes first because the player may not exist
        // in the early rounds.
        return QTest::qWaitFor([&] { return playerOf(view) && !playerOf(view)->opened.isEmpty(); }, 5000);
    }

    core::AppContext context;
    QWidget host;
    std::shared_ptr<platform_fakes::FakeMediaPlayers> players = std::make_shared<platform_fakes::FakeMediaPlayers>();
    std::shared_ptr<platform_fakes::FakeWebViews> webViews = std::make_shared<platform_fakes::FakeWebViews>();
};

TEST_F(MediaHost, NothingLoadsBeforePlayThenThePlayerOpensTheAddress)
{
    LoopbackHttpServer site;
    site.respond("HEAD", "/v.mp4", ScriptedResponse(200));
    NativeMediaView &view = media(site.url(QStringLiteral("/v.mp4")).toString());
    // Lets queued work run, so that a load started by construction or showing would be noticed by
    // the checks below.
    QTest::qWait(20);
    EXPECT_EQ(players->initializations, 0);
    EXPECT_EQ(view.player(), nullptr);
    auto *play = view.findChild<QPushButton *>(QStringLiteral("article-media-play"));
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text(), QStringLiteral("播放"));
    EXPECT_TRUE(play->isVisible());
    play->click();
    ASSERT_TRUE(waitOpened(view));
    EXPECT_EQ(players->initializations, 1);
    EXPECT_EQ(playerOf(view)->opened.front(), site.url(QStringLiteral("/v.mp4")));
    EXPECT_TRUE(view.started());
    EXPECT_FALSE(play->isVisible());
}

TEST_F(MediaHost, AnInvalidAddressIsRefusedAtOnceAndAgainOnRetry)
{
    // One address fails for its ftp scheme, the other for the user name before the host. Both
    // rounds share the fixture's fakes, so the count of initializations must still be 0 after the
    // second.
    for (const QString &address : {QStringLiteral("ftp://a.example/v.mp4"), QStringLiteral("https://user@a.example/v.mp4")}) {
        NativeMediaView &view = media(address);
        view.open();
        // Read without running the event loop: the refusal is set inside open() itself, not by a
        // later reply.
        EXPECT_EQ(view.errorText(), QStringLiteral("媒体地址无效")) << address.toStdString();
        auto *retry = view.findChild<QPushButton *>(QStringLiteral("article-media-retry"));
        ASSERT_TRUE(retry->isVisible());
        EXPECT_EQ(retry->text(), QStringLiteral("重试"));
        retry->click();
        EXPECT_EQ(view.errorText(), QStringLiteral("媒体地址无效"));
        EXPECT_EQ(players->initializations, 0);
    }
}

TEST_F(MediaHost, APosterChangeKeepsPlayingAndAHeaderChangeStops)
{
    LoopbackHttpServer site;
    site.respond("HEAD", "/v.mp4", ScriptedResponse(200));
    const QString address = site.url(QStringLiteral("/v.mp4")).toString();
    NativeMediaView &view = media(address, std::nullopt, kCookie);
    view.open();
    ASSERT_TRUE(waitOpened(view));
    FakeMediaPlayer *player = playerOf(view);
    // Address and headers are the same as before and only the poster is new, so the very same
    // player object must remain, not a replacement that also plays.
    view.setMedia(address, site.url(QStringLiteral("/p.png")).toString(), kCookie);
    EXPECT_EQ(view.player(), player);
    EXPECT_TRUE(player->isPlaying());
    // Only the cookie value differs, s1 to s2, and that is enough to drop the player and bring
    // back the play button. The saved player pointer is not used after this.
    view.setMedia(address, site.url(QStringLiteral("/p.png")).toString(),
                  QMap<QString, QString>{{QStringLiteral("Cookie"), QStringLiteral("session=s2")}});
    EXPECT_EQ(view.player(), nullptr);
    EXPECT_FALSE(view.started());
    EXPECT_TRUE(view.findChild<QPushButton *>(QStringLiteral("article-media-play"))->isVisible());
}

TEST_F(MediaHost, LeavingTheRoutePausesAfterAFrameAndNothingResumes)
{
    LoopbackHttpServer site;
    site.respond("HEAD", "/v.mp4", ScriptedResponse(200));
    NativeMediaView &view = media(site.url(QStringLiteral("/v.mp4")).toString());
    view.open();
    ASSERT_TRUE(waitOpened(view));
    FakeMediaPlayer *player = playerOf(view);
    ASSERT_TRUE(player->isPlaying());
    view.setRouteCurrent(false);
    // The pause is deferred: directly after the call the player still runs, and it stops once the
    // event loop has had its turn.
    EXPECT_TRUE(player->isPlaying());
    QTest::qWait(10);
    EXPECT_FALSE(player->isPlaying());
    // Returning to the route must not start playback by itself, so the player is still paused
    // after the wait.
    view.setRouteCurrent(true);
    QTest::qWait(10);
    EXPECT_FALSE(player->isPlaying());
    // A page covering this one hides it: that pauses too.
    player->play();
    // The route is current again here and the player was started by hand, so hiding the window is
    // the one cause left for the pause.
    host.hide();
    QTest::qWait(10);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(MediaHost, ReleasingTheViewWhileOpeningLeavesNoErrorAndNoPlayer)
{
    LoopbackHttpServer site;
    // The reply is held back for 300 ms, which leaves time to delete the view while its probe is
    // still unanswered.
    site.respond("HEAD", "/slow.mp4", ScriptedResponse(200).headDelay(300));
    auto *view = new NativeMediaView(site.url(QStringLiteral("/slow.mp4")).toString(), std::nullopt, std::nullopt, &host);
    view->open();
    // Without this wait the view could be deleted before its request was sent, and the case would
    // not be exercised.
    ASSERT_TRUE(site.waitForRequests(1));
    // A QPointer turns null when its object is destroyed, so it can be tested after the view is
    // gone.
    QPointer<FakeMediaPlayer> player = playerOf(*view);
    delete view;
    // 450 ms outlasts the 300 ms delay, so a late reply would arrive within the wait. A player
    // that still exists must then have opened no address.
    QTest::qWait(450);
    EXPECT_TRUE(!player || player->opened.isEmpty());
}

// The site's cookie reaches the media address and, across redirects, only addresses of its origin;
// the player gets the final address, with the cookie only when that is still on the origin.
TEST_F(MediaHost, TheCookieNeverFollowsARedirectToAnotherOrigin)
{
    LoopbackHttpServer site;
    LoopbackHttpServer other;
    // Two servers running side by side cannot share one address and port, so this redirect changes
    // the origin. The next one has a relative Location and stays on it.
    site.respond("HEAD", "/away.mp4", ScriptedResponse(302).header("Location", other.url(QStringLiteral("/v.mp4")).toEncoded()));
    site.respond("HEAD", "/here.mp4", ScriptedResponse(301).header("Location", "/final.mp4"));
    site.respond("HEAD", "/final.mp4", ScriptedResponse(200));
    other.respond("HEAD", "/v.mp4", ScriptedResponse(200));

    NativeMediaView &away = media(site.url(QStringLiteral("/away.mp4")).toString(), std::nullopt, kCookie);
    away.open();
    ASSERT_TRUE(waitOpened(away));
    EXPECT_EQ(playerOf(away)->opened.front(), other.url(QStringLiteral("/v.mp4")));
    EXPECT_TRUE(playerOf(away)->openedHeaders.front().isEmpty());
    // The single request is the redirected probe; the fake player records addresses and adds no
    // request of its own.
    ASSERT_EQ(other.requests().size(), 1);
    EXPECT_EQ(other.requests().front().header("Cookie"), QByteArray());
    EXPECT_EQ(site.requests().front().header("Cookie"), QByteArray("session=s1"));

    NativeMediaView &here = media(site.url(QStringLiteral("/here.mp4")).toString(), std::nullopt, kCookie);
    here.open();
    ASSERT_TRUE(waitOpened(here));
    EXPECT_EQ(playerOf(here)->opened.front(), site.url(QStringLiteral("/final.mp4")));
    EXPECT_EQ(playerOf(here)->openedHeaders.front().value("Cookie"), QByteArray("session=s1"));
    // The last request is the one for /final.mp4, made after /here.mp4, so this shows the cookie
    // surviving a redirect within the origin.
    EXPECT_EQ(site.requests().back().header("Cookie"), QByteArray("session=s1"));
}

TEST_F(MediaHost, PostersGetTheHeadersOnlyOnTheMediaOrigin)
{
    LoopbackHttpServer site;
    LoopbackHttpServer other;
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    site.respond("GET", "/p.png", ScriptedResponse::text(200, png, "image/png"));
    other.respond("GET", "/p.png", ScriptedResponse::text(200, png, "image/png"));
    // Both views have the same media address and cookie and differ only in the poster's server.
    // Neither is opened, so posters load without playback.
    NativeMediaView &same = media(site.url(QStringLiteral("/v.mp4")).toString(), site.url(QStringLiteral("/p.png")).toString(), kCookie);
    NativeMediaView &elsewhere = media(site.url(QStringLiteral("/v.mp4")).toString(), other.url(QStringLiteral("/p.png")).toString(), kCookie);
    // Once both images are decoded, both servers have recorded a request, so front() below has an
    // element to return.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !same.posterImage().isNull() && !elsewhere.posterImage().isNull(); }, 5000));
    EXPECT_EQ(site.requests().front().header("Cookie"), QByteArray("session=s1"));
    EXPECT_EQ(other.requests().front().header("Cookie"), QByteArray());
}

TEST(EmbedPage, TheFrameIsEscapedAndOnlyThePlayerHostGetsTheSameOrigin)
{
    // The quotes in the address and the angle brackets in the title would break out of their
    // attributes if copied as they are; y="2" has to come out as y=&quot;2&quot;.
    const QString page = articles::articleEmbedPage(QStringLiteral("https://a.example/e?x=1&y=\"2\""), QStringLiteral("<T>'s"));
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!doctype html>")));
    // Matching the attributes as one run also fixes the end of the sandbox list: the quote right
    // after allow-presentation shows that allow-same-origin is absent.
    EXPECT_TRUE(page.contains(QStringLiteral("src=\"https:&#x2F;&#x2F;a.example&#x2F;e?x=1&amp;y=&quot;2&quot;\" "
                                             "title=\"&lt;T&gt;&#x27;s\" sandbox=\"allow-scripts allow-forms allow-popups "
                                             "allow-popups-to-escape-sandbox allow-presentation\" "
                                             "referrerpolicy=\"strict-origin-when-cross-origin\" "
                                             "allow=\"fullscreen; picture-in-picture; encrypted-media\" allowfullscreen>")))
        << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("html,body{margin:0;width:100%;height:100%;background:transparent}"
                                             "iframe{border:0;width:100%;height:100%}")));
    const QString player = articles::articleEmbedPage(QStringLiteral("https://player.bilibili.com/player.html?bvid=BV1"), QString());
    EXPECT_TRUE(player.contains(QStringLiteral("allow-presentation allow-same-origin\"")));
}

TEST_F(MediaHost, AnEmbedLoadsOnlyWhenAskedAndKeepsItsPageInPlace)
{
    int opened = 0;
    auto *embed = new NativeArticleEmbed(QStringLiteral("https://video.example/e/1"), QString(), 420, [&opened] { ++opened; }, &host);
    embed->resize(600, embed->heightForWidth(600));
    host.show();
    EXPECT_EQ(embed->webView(), nullptr);
    // With no title given, the card shows the host of the address; the title set at the end of the
    // test replaces it.
    EXPECT_EQ(embed->cardTitle(), QStringLiteral("video.example"));
    EXPECT_EQ(embed->findChild<QPushButton *>(QStringLiteral("article-embed-load"))->text(), QStringLiteral("加载嵌入内容"));
    EXPECT_EQ(embed->findChild<QPushButton *>(QStringLiteral("article-embed-open"))->text(), QStringLiteral("打开原链接"));

    embed->findChild<QPushButton *>(QStringLiteral("article-embed-load"))->click();
    auto *web = static_cast<platform_fakes::FakeWebView *>(embed->webView());
    ASSERT_NE(web, nullptr);
    ASSERT_EQ(web->pages.size(), 1);
    EXPECT_TRUE(web->pages.front().contains(QStringLiteral("video.example")));
    EXPECT_FALSE(webViews->settings.front().javaScriptCanOpenWindows);
    EXPECT_FALSE(embed->loading());
    // The frame height of 420 given to the constructor plus 40 for the rest of the widget makes
    // 460.
    EXPECT_EQ(embed->heightForWidth(600), 420 + 40);

    // A link that moves the whole view opens the embed's own address outside and is cancelled;
    // the embedded frame's own https loads and about pages pass; other schemes do nothing.
    const struct
    {
        const char *url;
        // True when the whole page would be replaced, false when the navigation happens inside the
        // embedded frame.
        bool mainFrame;
        bool allowed;
        // How many times this row alone must run the callback passed to the constructor.
        int opens;
    } navigations[] = {
        {"https://elsewhere.example/page", true, false, 1},
        {"https://video.example/e/1/next", false, true, 0},
        {"about:blank", true, true, 0},
        {"javascript:alert(1)", false, false, 0},
        {"intent://x", true, false, 0},
        {"", true, false, 0},
    };
    for (const auto &row : navigations) {
        // Counts per row, as opened keeps its value between rows: the first row takes it from 0 to
        // 1, and the others must leave it at 1.
        const int before = opened;
        EXPECT_EQ(web->askNavigation({QUrl(QString::fromLatin1(row.url)), row.mainFrame, true}), row.allowed) << row.url;
        EXPECT_EQ(opened - before, row.opens) << row.url;
    }
    // Refused even when the asking origin is the embed's own.
    EXPECT_FALSE(web->askPermission(platform::WebPermission::Camera, QUrl(QStringLiteral("https://video.example"))));
    EXPECT_FALSE(web->askPermission(platform::WebPermission::Microphone, QUrl(QStringLiteral("https://video.example"))));

    // A new address returns to the card.
    embed->setSource(QStringLiteral("https://video.example/e/2"), QStringLiteral("Two"), 300);
    // The new address discards the web view, so web must not be used from here on.
    EXPECT_FALSE(embed->activated());
    EXPECT_EQ(embed->webView(), nullptr);
    EXPECT_EQ(embed->cardTitle(), QStringLiteral("Two"));
}

} // namespace
