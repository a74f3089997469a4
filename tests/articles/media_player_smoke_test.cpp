/*
 * Plays a generated video through the article's media view and checks both the playback and the
 * request behind it. The view gets its player from the services in the installed context, so the
 * context has to be in place before the view opens.
 */
#include "articles/native_media_view.h"
#include "core/app_context.h"
#include "loopback_http_server.h"
#include "services/lazy_media_players.h"
#include "services/media_player.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One second of 16 x 16 grey video in the uncompressed YUV4MPEG2 format.
QByteArray greyVideo()
{
    // Each frame holds 16 x 16 luma bytes and two 8 x 8 chroma planes, 256 + 128 = 384 bytes; 25
    // frames at 25 a second last one second.
    QByteArray video("YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n");
    for (int frame = 0; frame < 25; ++frame)
        video += QByteArray("FRAME\n") + QByteArray(16 * 16 + 2 * 8 * 8, char(128));
    return video;
}

// The real player library plays a tiny file from a loopback server, with the site's cookie.
TEST(MediaPlayerSmoke, ARealPlayerPlaysTheArticleVideoFromTheSite)
{
    test_support::LoopbackHttpServer site;
    const QByteArray video = greyVideo();
    site.setHandler([video](const test_support::RecordedRequest &request) {
        auto response = test_support::ScriptedResponse(200).header("Content-Type", "video/x-yuv4mpeg");
        // An answer to HEAD must not have a body.
        if (request.method != "HEAD")
            response.body(video);
        return response;
    });
    // Declared before host, so it is destroyed after the widgets that use it.
    core::AppContext context;
    context.services.mediaPlayers = std::make_shared<platform::LazyMediaPlayers>();
    QWidget host;
    core::AppContext::install(&host, &context);
    auto *view = new articles::NativeMediaView(site.url(QStringLiteral("/grey.y4m")).toString(), std::nullopt,
                                               QMap<QString, QString>{{QStringLiteral("Cookie"), QStringLiteral("session=s1")}}, &host);
    view->resize(320, 180);
    host.resize(320, 180);
    host.show();
    view->open();
    // An error ends the wait too, so a failed start is reported without waiting 15 seconds.
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->player() != nullptr || !view->errorText().isEmpty(); }, 15000));
    ASSERT_NE(view->player(), nullptr) << view->errorText().toStdString();
    QSignalSpy completed(view->player(), &platform::MediaPlayer::completed);
    ASSERT_TRUE(completed.wait(20000)) << view->errorText().toStdString();
    EXPECT_TRUE(view->errorText().isEmpty()) << view->errorText().toStdString();
    // Without this flag the cookie check would pass when no GET arrived at all.
    bool fetched = false;
    for (const auto &request : site.requests())
        if (request.method == "GET") {
            fetched = true;
            EXPECT_EQ(request.header("Cookie"), QByteArray("session=s1"));
        }
    EXPECT_TRUE(fetched);
}

} // namespace
