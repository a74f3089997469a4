/*
 * Checks how pictures in a room are fetched and decoded, from data URLs and over HTTP. Small
 * servers on the loopback interface stand in for the site and for a foreign host, and record the
 * headers they receive. The load helper builds a request, runs it to the end and returns either an
 * image or the text to show in its place. A separate test covers the strict parser for Base64 data
 * URLs.
 */
#include "core/failures.h"
#include "loopback_http_server.h"
#include "printers.h"
#include "room_screens/base/room_image_data.h"
#include "room_screens/base/room_image_loader.h"
#include "wait_for.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using room_screens::RoomImageLoader;
using room_screens::RoomImageRequest;
using room_screens::RoomLoadedImage;
using test_support::LoopbackHttpServer;
using test_support::ScriptedResponse;

namespace {

const QByteArray kCookie = "orvessa_session=abc";

QByteArray pngBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes into bytes, which must therefore outlive it; the PNG encoder needs an open
    // device.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ScriptedResponse imageAnswer()
{
    return ScriptedResponse(200).header("Content-Type", "image/png").body(pngBytes(QSize(40, 80)));
}

ScriptedResponse redirectTo(const QString &location)
{
    return ScriptedResponse(302).header("Location", location.toUtf8());
}

RoomLoadedImage load(const QString &siteUrl, const core::Json &image, std::optional<QString> cookie = QString::fromLatin1(kCookie))
{
    // A new loader for each call, so no picture or connection kept by one can answer the next.
    RoomImageLoader loader;
    RoomImageRequest request;
    request.image = image;
    request.siteUrl = siteUrl;
    request.cookie = std::move(cookie);
    // The height the picture is wanted in. Larger pictures are reduced to it and smaller ones keep
    // their size.
    request.pixelHeight = 20;
    return test_support::waitFor(loader.load(request));
}

} // namespace

TEST(RoomImageLoaderTest, ARelativeAddressLoadsFromTheSiteWithTheCookieAndDecodesAtTheTargetHeight)
{
    LoopbackHttpServer site;
    site.respond("GET", "/uploads/a.png", imageAnswer());
    const RoomLoadedImage loaded = load(site.origin(), core::Json{{"url", "/uploads/a.png"}});
    EXPECT_EQ(loaded.message, QString());
    // The picture is 40 x 80 and the target height 20. 20 / 80 is a quarter, so the width becomes
    // 40 / 4 = 10.
    EXPECT_EQ(loaded.image.size(), QSize(10, 20));
    ASSERT_EQ(site.requests().size(), 1);
    EXPECT_EQ(site.requests().first().header("Cookie"), kCookie);
}

TEST(RoomImageLoaderTest, TheCookieNeverReachesAnotherOriginAlsoNotThroughARedirect)
{
    LoopbackHttpServer site;
    LoopbackHttpServer other;
    other.respond("GET", "/b.png", imageAnswer());
    // The site itself sends the loader away. The cookie is right for this first request and wrong
    // for the one that follows it.
    site.respond("GET", "/moved.png", redirectTo(other.origin() + QStringLiteral("/b.png")));

    const RoomLoadedImage direct = load(site.origin(), core::Json{{"url", core::toUtf8(other.origin() + QStringLiteral("/b.png"))}});
    EXPECT_FALSE(direct.image.isNull());
    // The address has no leading slash and still has to resolve against the site's origin.
    const RoomLoadedImage redirected = load(site.origin(), core::Json{{"url", "moved.png"}});
    EXPECT_FALSE(redirected.image.isNull());

    // One request only: the direct load went straight to the other server and did not touch the
    // site.
    ASSERT_EQ(site.requests().size(), 1);
    EXPECT_EQ(site.requests().first().header("Cookie"), kCookie);
    ASSERT_EQ(other.requests().size(), 2);
    // isNull means the header was absent. An empty Cookie header would not pass.
    for (const auto &request : other.requests())
        EXPECT_TRUE(request.header("Cookie").isNull());
}

TEST(RoomImageLoaderTest, FailuresBecomeTheTextShownInstead)
{
    LoopbackHttpServer site;
    site.respond("GET", "/loop.png", redirectTo(QStringLiteral("/loop.png")));
    site.respond("GET", "/missing.png", ScriptedResponse::text(404, "no"));
    site.respond("GET", "/text.png", ScriptedResponse::text(200, "not an image"));
    // A picture that does load, as the last check shows. In the table it proves that the site
    // address alone causes the failure.
    const QString good = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(QSize(4, 4)).toBase64());
    struct Case
    {
        const char *name;
        QString siteUrl;
        core::Json image;
        QString message;
    };
    // Only an address of an unusable scheme has its own message. The entry without the base64 mark
    // also carries an ftp address: it gets the general message, so a bad dataUrl does not fall
    // back to url.
    const Case cases[] = {
        {"another scheme", site.origin(), core::Json{{"url", "ftp://example.org/a.png"}}, QStringLiteral("图片地址不可用")},
        {"rejected site address", QStringLiteral("http://example.org"), core::Json{{"dataUrl", core::toUtf8(good)}},
         QStringLiteral("图片暂不可用")},
        {"bad Base64", site.origin(), core::Json{{"dataUrl", "data:image/png;base64,@@@@"}}, QStringLiteral("图片暂不可用")},
        {"no base64 mark", site.origin(), core::Json{{"dataUrl", "data:image/png,abcd"}, {"url", "ftp://x/y"}},
         QStringLiteral("图片暂不可用")},
        {"more than five redirects", site.origin(), core::Json{{"url", "/loop.png"}}, QStringLiteral("图片暂不可用")},
        {"not found", site.origin(), core::Json{{"url", "/missing.png"}}, QStringLiteral("图片暂不可用")},
        {"not an image", site.origin(), core::Json{{"url", "/text.png"}}, QStringLiteral("图片暂不可用")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RoomLoadedImage loaded = load(c.siteUrl, c.image);
        EXPECT_TRUE(loaded.image.isNull());
        EXPECT_EQ(loaded.message, c.message);
    }
    // The first request and five redirects, then it gives up.
    int loops = 0;
    // Adds one for each matching request, as true counts as 1: 1 + 5 = 6.
    for (const auto &request : site.requests())
        loops += request.path() == "/loop.png";
    EXPECT_EQ(loops, 6);

    const RoomLoadedImage inline_ = load(site.origin(), core::Json{{"dataUrl", core::toUtf8(good)}});
    // 4 pixels are fewer than the target height of 20, and the picture is not enlarged.
    EXPECT_EQ(inline_.image.size(), QSize(4, 4));
}

TEST(RoomImageDataTest, AcceptsOnlyStrictBase64DataUrls)
{
    EXPECT_EQ(room_screens::roomImageDataBytes(QStringLiteral("data:image/png;base64,aGVsbG8=")), QByteArray("hello"));
    // An empty media type and an empty payload are both accepted; the result is simply no bytes.
    EXPECT_EQ(room_screens::roomImageDataBytes(QStringLiteral("data:;base64,")), QByteArray());
    struct Case
    {
        const char *url;
        const char *message;
    };
    // The first three lack the exact ";base64," mark. The others have it, but their payload misses
    // its padding, holds a character outside the alphabet, or uses the underscore of the URL
    // variant.
    const Case cases[] = {
        {"data:image/png,aGVsbG8=", "Expected a Base64 image"},
        {"data:image/png;base64", "Expected a Base64 image"},
        {"data:image/png;base64x,aGVsbG8=", "Expected a Base64 image"},
        {"data:image/png;base64,aGVsbG8", "Invalid Base64 data"},
        {"data:image/png;base64,aGVs*G8=", "Invalid Base64 data"},
        {"data:image/png;base64,aGVs_G8=", "Invalid Base64 data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        try {
            room_screens::roomImageDataBytes(QString::fromLatin1(c.url));
            // Reached only if the call did not throw; without it an accepted bad address would
            // pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const core::FormatError &error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.message));
        }
    }
}
