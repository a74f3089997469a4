/*
 * Runs downloadGalleryBytes against two loopback servers and checks redirects, cookie scope, size
 * cap, timeouts and the account-switch check. The fixture's download helper turns each outcome
 * into one string, either a byte count or a failure text, so the tests can compare success and
 * failure alike. Each test scripts its replies on the servers first and then downloads, since the
 * helper blocks until the task has ended.
 */
#include "asset_library/gallery/gallery_download.h"
#include "core/http_exchange.h"
#include "failure_text.h"
#include "loopback_http_server.h"
#include "printers.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace asset_library_gallery_test {
namespace {

using core::Json;
using test_support::LoopbackHttpServer;
using test_support::ScriptedResponse;
using namespace std::chrono_literals;

const std::optional<QString> kCookie = QStringLiteral("orvessa_session=s1");

struct DownloadTest : ::testing::Test
{
    // Two servers give two origins, so a redirect from one to the other leaves the site whose
    // cookie is being sent.
    LoopbackHttpServer site;
    LoopbackHttpServer other;
    std::unique_ptr<QNetworkAccessManager> manager{core::newNetworkManager(nullptr)};
    // Kept short so that the replies which never finish end in a timeout quickly.
    asset_library::GalleryDownloadLimits limits{.head = 400ms, .idle = 400ms};

    // Wraps the path in a record with only access_url, waits for the task and catches whatever it
    // throws. Success reports the size alone, so "picture" comes back as "bytes:7".
    QString download(const QString &path, std::function<bool()> isCurrent = [] { return true; })
    {
        try {
            const QByteArray bytes = test_support::waitFor(asset_library::downloadGalleryBytes(
                Json{{"access_url", core::toUtf8(path)}}, site.origin(), kCookie, *manager, std::move(isCurrent), limits));
            return QStringLiteral("bytes:%1").arg(bytes.size());
        } catch (...) {
            return test_support::failureText(std::current_exception());
        }
    }
};

TEST_F(DownloadTest, RedirectsAreFollowedByHandAndTheCookieStaysOnTheSite)
{
    // The chain goes site, other, site. The middle hop must arrive without a Cookie header, and
    // the last one must carry it again, so the choice is made per request and not once for the
    // chain.
    site.respond("GET", "/a", ScriptedResponse(302).header("Location", other.url("/b").toString().toUtf8()));
    other.respond("GET", "/b", ScriptedResponse(307).header("Location", site.url("/c").toString().toUtf8()));
    site.respond("GET", "/c", ScriptedResponse(200).body("picture"));
    EXPECT_EQ(download(QStringLiteral("/a")), QStringLiteral("bytes:7"));
    EXPECT_EQ(site.requests().first().header("Cookie"), kCookie->toUtf8());
    EXPECT_TRUE(other.requests().first().header("Cookie").isNull());
    EXPECT_EQ(site.requests().last().header("Cookie"), kCookie->toUtf8());
}

TEST_F(DownloadTest, FailuresEachHaveTheirMessage)
{
    // Builds /loop0 to /loop5, each pointing to the next. Starting at /loop0 takes six redirects
    // to reach /loop6, which is one too many.
    for (int i = 0; i < 6; ++i)
        site.respond("GET", "/loop" + QByteArray::number(i),
                     ScriptedResponse(301).header("Location", "/loop" + QByteArray::number(i + 1)));
    site.respond("GET", "/loop6", ScriptedResponse(200).body("never"));
    // Enters the same chain at /loop2: one redirect here plus four up to /loop6 makes five, the
    // highest number accepted. The body "never" then gives "bytes:5".
    site.respond("GET", "/five0", ScriptedResponse(301).header("Location", "/loop2"));
    site.respond("GET", "/nowhere", ScriptedResponse(302));
    site.respond("GET", "/ftp", ScriptedResponse(303).header("Location", "ftp://127.0.0.1/x"));
    site.respond("GET", "/missing", ScriptedResponse::text(404, "no"));
    // One byte more than 100 * 1024 * 1024 = 104857600, so the declared length alone must cause
    // the refusal; the body sent is a single byte.
    site.respond("GET", "/declared", ScriptedResponse(200).header("Content-Length", "104857601").body("x"));
    site.respond("GET", "/quiet", ScriptedResponse::silence());
    // Sends a head and one piece and then leaves the connection open, so the wait runs out in the
    // middle of the body, while /quiet gets no answer at all.
    site.respond("GET", "/stall", ScriptedResponse(200).framing(ScriptedResponse::Framing::Chunked).piece("part").stayOpen());
    struct Case
    {
        const char *path;
        const char *outcome;
    };
    for (const Case &c : {Case{"/loop0", "ApiFailure: 图片重定向次数过多"}, Case{"/five0", "bytes:5"},
                          Case{"/nowhere", "ApiFailure: 图片重定向地址无效"}, Case{"/ftp", "ApiFailure: 图片重定向地址无效"},
                          Case{"/missing", "ApiFailure 404: 图片下载失败"},
                          Case{"/declared", "ApiFailure: 单个文件不能超过 100 MB"},
                          Case{"/quiet", "TransportError: 连接超时，请检查网络后重试"},
                          Case{"/stall", "TransportError: 连接超时，请检查网络后重试"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(download(QString::fromUtf8(c.path)), QString::fromUtf8(c.outcome));
    }
    // Calls the function directly because the helper can only fill access_url. The one address
    // here has a scheme that can't be used, so no address is left to try.
    EXPECT_EQ(test_support::failureText(asset_library::downloadGalleryBytes(Json{{"url", "ftp://x/y"}}, site.origin(), kCookie,
                                                                            *manager, [] { return true; }, limits)),
              QStringLiteral("ApiFailure: 图片没有可用的下载地址"));
}

TEST_F(DownloadTest, AStreamedBodyOverTheCapAndAScopeChangeStopTheRead)
{
    ScriptedResponse big(200);
    big.framing(ScriptedResponse::Framing::Chunked);
    // 26 pieces of 4 MiB make 104 MiB. Chunked framing declares no length, so the cap can only be
    // noticed by counting what arrives.
    for (int i = 0; i < 26; ++i)
        big.piece(QByteArray(4 * 1024 * 1024, 'x'));
    site.respond("GET", "/big", big);
    // Raised so that a slow moment in this large transfer doesn't end as a timeout instead of the
    // size failure.
    limits.idle = 5000ms;
    EXPECT_EQ(download(QStringLiteral("/big")), QStringLiteral("ApiFailure: 单个文件不能超过 100 MB"));

    site.respond("GET", "/pieces", ScriptedResponse(200)
                                       .framing(ScriptedResponse::Framing::Chunked)
                                       .piece("one")
                                       .piece("two", 100)
                                       .piece("three", 100));
    int asked = 0;
    // The predicate says yes the first time and no from the second on, so the download has to ask
    // again after it has begun. The delayed pieces keep the body arriving meanwhile.
    EXPECT_EQ(download(QStringLiteral("/pieces"), [&asked] { return ++asked < 2; }),
              QStringLiteral("ApiFailure 409: 账号已切换，请重试"));
    EXPECT_EQ(download(QStringLiteral("/pieces"), [] { return false; }), QStringLiteral("ApiFailure 409: 账号已切换，请重试"));
}

} // namespace
} // namespace asset_library_gallery_test
