/*
 * Checks how a RoomChatImage gets its picture, from the site over HTTP or from a data URL through
 * RoomMessageCache, and what it reports afterwards. The tests build an image from a controller
 * session, a cache and a JSON description, let waitLoaded settle it, then read message() and
 * sizeHint().
 */
#include "core/site/site_client.h"
#include "room_screens/transcript/room_chat_image.h"
#include "room_screens/transcript/room_message_cache.h"
#include "room_send_fixture.h"

#include <QBuffer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using room_screens::RoomChatImage;
using room_screens::RoomMessageCache;

namespace {

QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The isLoading() check matters: an image that has already settled may emit no further signal, and
// the wait would run its five seconds out. A failed ASSERT leaves just this helper, so the calling
// test goes on.
void waitLoaded(RoomChatImage &image)
{
    QSignalSpy loaded(&image, &RoomChatImage::loaded);
    if (image.isLoading()) {
        ASSERT_TRUE(loaded.wait(5000));
    }
}

} // namespace

TEST(RoomChatImageTest, ASiteImageLoadsWithTheSessionCookieAndFitsTheHeight)
{
    room_send_test::Room room;
    room.signIn();
    room_engine::RoomController &controller = room.start(room.directSettings());
    const std::optional<QString> cookie = controller.siteClient().cookie();
    ASSERT_TRUE(cookie.has_value());
    room.site.respond("GET", "/uploads/a.png",
                      test_support::ScriptedResponse(200).header("Content-Type", "image/png").body(png(QSize(600, 400))));

    RoomMessageCache cache;
    RoomChatImage image(controller.session(), cache, core::Json{{"url", "/uploads/a.png"}});
    waitLoaded(image);
    EXPECT_EQ(image.message(), QString());
    // The height is brought to 160 and the width follows: 600 x 400 scaled by 0.4 gives 240 x 160.
    EXPECT_EQ(image.sizeHint(), QSize(240, 160));
    const QList<test_support::RecordedRequest> requests = room.site.requests("/uploads/");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(QString::fromUtf8(requests.first().header("Cookie")), *cookie);
}

TEST(RoomChatImageTest, InlineImagesGoThroughTheViewsCacheAndFailuresShowText)
{
    room_send_test::Room room;
    room_engine::RoomController &controller = room.start(room.directSettings());
    RoomMessageCache cache;
    const QString dataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png(QSize(20, 10)).toBase64());
    RoomChatImage inline_(controller.session(), cache, core::Json{{"dataUrl", core::toUtf8(dataUrl)}});
    waitLoaded(inline_);
    EXPECT_TRUE(cache.hasImage(dataUrl));
    // Small pictures are scaled up to the same height: 20 x 10 times 16 gives 320 x 160.
    EXPECT_EQ(inline_.sizeHint(), QSize(320, 160));

    RoomChatImage bad(controller.session(), cache, core::Json{{"dataUrl", "data:image/png;base64,%%%"}});
    waitLoaded(bad);
    EXPECT_EQ(bad.message(), QStringLiteral("图片暂不可用"));
    // An unsupported scheme has its own text, distinct from the one for data that fails to decode.
    RoomChatImage ftp(controller.session(), cache, core::Json{{"url", "ftp://example.org/a.png"}});
    waitLoaded(ftp);
    EXPECT_EQ(ftp.message(), QStringLiteral("图片地址不可用"));
}
