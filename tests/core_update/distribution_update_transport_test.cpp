/*
 * Exercises a cancellation token and a coroutine-based HTTPS download reader against a scripted
 * server. A typical transport test registers a response on `server`, lets collect() drain the
 * asynchronous body into one byte array, and compares either those bytes or the failure code
 * extracted by codeOf(). `requested` and server.requests() record the traffic, so the refusal
 * tests can show that nothing further went out. A response has to be registered before the read
 * that needs it, and tests that reuse a path register it again to change the answer.
 */
#include "core/update/distribution_update_transport.h"
#include "core/update/update_cancellation.h"
#include "update_test_fixture.h"

#include <QTimer>

namespace {

using core::UpdateCancellation;
using namespace update_test;
using namespace std::chrono_literals;

// Takes its arguments by value because a coroutine keeps its parameters in its own frame:
// temporaries passed by the tests are gone once the first suspension returns to the caller. The
// default stopAfter of -1 never equals the chunk count, so the body is read to its end.
QCoro::Task<QByteArray> collect(core::DistributionUpdateTransport transport, QUrl address,
                                std::shared_ptr<UpdateCancellation> cancellation,
                                std::function<void(const QByteArray &)> onChunk = {}, int stopAfter = -1)
{
    QByteArray bytes;
    QCoro::AsyncGenerator<QByteArray> body = transport.read(std::move(address), cancellation);
    int chunks = 0;
    // A failure inside read() surfaces at begin() or at ++chunk and leaves through the returned
    // task. The bytes gathered so far are then lost to the caller, who can still see them through
    // onChunk.
    for (auto chunk = co_await body.begin(); chunk != body.end(); co_await ++chunk) {
        bytes += *chunk;
        // Runs before the stop check, so the last chunk taken is reported too. The test for an
        // empty function is needed because calling one throws.
        if (onChunk)
            onChunk(*chunk);
        // Counts first, then compares: with stopAfter 1 the first chunk makes 1 == 1 and ends the
        // loop. The generator is then destroyed with this coroutine's locals, which is how a
        // consumer walks away.
        if (++chunks == stopAfter)
            break;
    }
    co_return bytes;
}

QUrl hostUrl(const char *pathAndQuery)
{
    return QUrl(QStringLiteral("https://downloads.test") + QString::fromLatin1(pathAndQuery));
}

TEST(UpdateCancellationTest, RunsActionsOnceInOrderAndThenReportsItsReason)
{
    UpdateCancellation cancellation;
    QStringList ran;
    cancellation.add([&] { ran << QStringLiteral("a"); });
    const auto removed = cancellation.add([&] { ran << QStringLiteral("removed"); });
    cancellation.add([&] { ran << QStringLiteral("c"); });
    // Must drop just the entry whose handle add() returned; the list expected below, a then c,
    // fails if another one goes.
    cancellation.remove(removed);
    EXPECT_NO_THROW(cancellation.check());

    cancellation.cancel(QStringLiteral("network"));
    // The second call must neither run the actions again nor replace the first reason.
    cancellation.cancel(QStringLiteral("cancelled"));
    EXPECT_EQ(ran, QStringList({QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_TRUE(cancellation.cancelled());
    EXPECT_EQ(cancellation.reason(), QStringLiteral("network"));
    try {
        cancellation.check();
        // Without this line a check() that returned normally would let the test pass unnoticed.
        ADD_FAILURE() << "check passed after cancel";
    } catch (const core::UpdateFailure &failure) {
        EXPECT_EQ(failure.code(), QStringLiteral("network"));
    }

    // Registered late: runs at once.
    cancellation.add([&] { ran << QStringLiteral("late"); });
    // cancel() is not called again, so the action can only have run inside add().
    EXPECT_EQ(ran.last(), QStringLiteral("late"));
}

TEST(DistributionUpdateTransportTest, TrustsOnlyReleaseFilesOverHttpsOnTheDownloadHost)
{
    const core::DistributionUpdateTransport transport(testSettings());
    // Port 443 is the HTTPS default and host names ignore case, so those spellings name the same
    // host. A bare "?" or "#" counts as a query or fragment even though its text is empty, so
    // testing the text for emptiness would not be enough. "%2F" is an encoded slash and is refused
    // just like the real extra folder in "a/b.deb".
    const struct
    {
        const char *address;
        bool trusted;
    } cases[] = {
        {"https://downloads.test/releases.json", true},
        {"https://DOWNLOADS.test/releases.json", true},
        {"https://downloads.test:443/releases.json", true},
        {"https://downloads.test/releases/v1.2.3-beta.1/orvessa-space-1.2.3-linux-x64.deb", true},
        {"https://downloads.test/releases/v1.2.3/SHA256SUMS.txt", true},
        {"http://downloads.test/releases.json", false},
        {"https://downloads.test:8443/releases.json", false},
        {"https://user@downloads.test/releases.json", false},
        {"https://user:pw@downloads.test/releases.json", false},
        {"https://downloads.test/releases.json?", false},
        {"https://downloads.test/releases.json?x=1", false},
        {"https://downloads.test/releases.json#", false},
        {"https://downloads.test/releases.json#top", false},
        {"https://mirror.test/releases.json", false},
        {"https://cdn.downloads.test/releases.json", false},
        {"https://downloads.test.evil/releases.json", false},
        {"https://downloads.test/releases.json/", false},
        {"https://downloads.test/other.json", false},
        {"https://downloads.test/releases/1.2.3/file.deb", false},
        {"https://downloads.test/releases/v1.2.3/", false},
        {"https://downloads.test/releases/v1.2.3/a/b.deb", false},
        {"https://downloads.test/releases/v1.2.3/a%2Fb.deb", false},
        {"https://downloads.test/releases/v1.2.3/a b.deb", false},
        {"/releases.json", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(transport.trusted(QUrl(QString::fromLatin1(row.address))), row.trusted);
    }
}

class TransportTest : public UpdateHostTest
{
};

TEST_F(TransportTest, SendsTheUpdaterHeadersAndStreamsTheBody)
{
    server.respond("GET", "/releases.json", Response::json(200, "[]"));
    // Split into pieces so that the body can reach the reader in more than one chunk.
    server.respond("GET", "/releases/v1.0.0/SHA256SUMS.txt",
                   Response(200).piece("first ").piece("second ", 30).piece("third", 30).framing(
                       Response::Framing::Chunked));
    auto cancellation = std::make_shared<UpdateCancellation>();

    EXPECT_EQ(test_support::waitFor(collect(transport(), hostUrl("/releases.json"), cancellation)), "[]");
    QList<QByteArray> chunks;
    const QByteArray body = test_support::waitFor(
        collect(transport(), hostUrl("/releases/v1.0.0/SHA256SUMS.txt"), cancellation,
                [&chunks](const QByteArray &chunk) { chunks.append(chunk); }));
    EXPECT_EQ(body, "first second third");
    // Only a lower bound: the network may join neighbouring pieces, so three pieces need not give
    // three chunks.
    EXPECT_GE(chunks.size(), 2);

    // ASSERT rather than EXPECT, because at(0) and at(1) below would be out of range with fewer
    // requests.
    ASSERT_EQ(server.requests().size(), 2);
    const auto &list = server.requests().at(0);
    EXPECT_EQ(list.header("User-Agent"), "Orvessa-Vizid-App-Updater");
    // The Accept header depends on the address: JSON for the release list, a plain byte stream for
    // a release file.
    EXPECT_EQ(list.header("Accept"), "application/json");
    // Asks the server for no content encoding, so the bytes read are those of the file itself.
    EXPECT_EQ(list.header("Accept-Encoding"), "identity");
    EXPECT_TRUE(list.header("Cookie").isNull());
    const auto &file = server.requests().at(1);
    EXPECT_EQ(file.header("Accept"), "application/octet-stream");
    EXPECT_EQ(file.header("Accept-Encoding"), "identity");
    EXPECT_FALSE(cancellation->cancelled());
}

TEST_F(TransportTest, FollowsFiveRedirectsOnTheHostButNotASixth)
{
    // Entry i answers r<i> and points to r<i+1>. For example "r3", met at /releases/v1.0.0/r2,
    // resolves to /releases/v1.0.0/r3, and "../v1.0.0/r5", met at r4, resolves to
    // /releases/v1.0.0/r5.
    const QList<QPair<int, QByteArray>> hops = {
        {302, "/releases/v1.0.0/r1"},                         // absolute path
        {301, "https://downloads.test/releases/v1.0.0/r2"},   // absolute address
        {303, "r3"},                                          // relative to the current folder
        {307, "https://DOWNLOADS.test:443/releases/v1.0.0/r4"},
        {308, "../v1.0.0/r5"},
    };
    for (int i = 0; i < hops.size(); ++i) {
        // Each redirect carries a body of its own; the result "arrived" shows that none of these
        // bytes reach the reader.
        server.respond("GET", "/releases/v1.0.0/r" + QByteArray::number(i),
                       Response(hops[i].first).header("Location", hops[i].second).body("moved"));
    }
    server.respond("GET", "/releases/v1.0.0/r5", Response(200).body("arrived"));
    auto cancellation = std::make_shared<UpdateCancellation>();
    EXPECT_EQ(test_support::waitFor(collect(transport(), hostUrl("/releases/v1.0.0/r0"), cancellation)), "arrived");
    // The first request plus five redirects.
    EXPECT_EQ(server.requests().size(), 6);

    // Turns the former end of the chain into a sixth redirect. r6 would answer with 200, so only
    // the limit on hops can make this read fail.
    server.respond("GET", "/releases/v1.0.0/r5", Response(302).header("Location", "/releases/v1.0.0/r6"));
    server.respond("GET", "/releases/v1.0.0/r6", Response(200).body("too far"));
    EXPECT_EQ(codeOf(collect(transport(), hostUrl("/releases/v1.0.0/r0"), cancellation)), QStringLiteral("untrusted"));
    // The limit has to apply before the next request is sent, not after its answer arrives.
    EXPECT_EQ(hits(QStringLiteral("/releases/v1.0.0/r6")), 0);
}

TEST_F(TransportTest, RefusesRedirectsItCannotTrustOrRead)
{
    // A redirect without a target counts as "untrusted" too, not as a network failure. In the last
    // row the first Location alone would be acceptable, so the refusal must come from the presence
    // of the second.
    const struct
    {
        const char *name;
        Response response;
        const char *code;
    } cases[] = {
        {"another host", Response(302).header("Location", "https://mirror.test/releases/v1.0.0/x"), "untrusted"},
        {"plain http", Response(302).header("Location", "http://downloads.test/releases/v1.0.0/x"), "untrusted"},
        {"with a query", Response(302).header("Location", "/releases/v1.0.0/x?token=1"), "untrusted"},
        {"outside the releases", Response(301).header("Location", "/admin"), "untrusted"},
        {"no location", Response(302), "untrusted"},
        {"a second location elsewhere",
         Response(302).header("Location", "/releases/v1.0.0/a").header("Location", "https://mirror.test/releases/v1.0.0/a"),
         "untrusted"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        server.respond("GET", "/releases/v1.0.0/start", row.response);
        // The log grows across rows; clearing it makes the count below belong to this row alone.
        requested->clear();
        EXPECT_EQ(codeOf(collect(transport(), hostUrl("/releases/v1.0.0/start"),
                                 std::make_shared<UpdateCancellation>())),
                  QString::fromLatin1(row.code));
        // Nothing but the first address was ever asked for.
        EXPECT_EQ(requested->size(), 1);
    }
}

TEST_F(TransportTest, RefusesAnUntrustedAddressBeforeSendingAnything)
{
    EXPECT_EQ(codeOf(collect(transport(), hostUrl("/releases/v1.0.0/file.deb?x=1"),
                             std::make_shared<UpdateCancellation>())),
              QStringLiteral("untrusted"));
    EXPECT_TRUE(requested->isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TransportTest, MapsStatusesToFailureCodes)
{
    // 204 is a success status and still fails, so accepting the whole 2xx range would break this
    // table. Only 403 and 429 are told apart from the other statuses here.
    const struct
    {
        int status;
        const char *code;
    } cases[] = {{403, "rateLimit"}, {429, "rateLimit"}, {404, "network"}, {500, "network"},
                 {304, "network"},   {204, "network"},   {401, "network"}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.status);
        server.respond("GET", "/releases.json", Response::text(row.status, "no"));
        EXPECT_EQ(codeOf(collect(transport(), hostUrl("/releases.json"), std::make_shared<UpdateCancellation>())),
                  QString::fromLatin1(row.code));
    }
}

TEST_F(TransportTest, TransferFailuresAreNetworkFailures)
{
    // Both waits are cut to 300 ms so that the two stalled responses below end quickly.
    core::UpdateTransportLimits limits = shortTransportLimits();
    limits.head = 300ms;
    limits.chunkGap = 300ms;
    const auto read = [&](const char *path) {
        return codeOf(collect(transport(limits), hostUrl(path), std::make_shared<UpdateCancellation>()));
    };

    server.respond("GET", "/releases/v1.0.0/silent", Response::silence());
    EXPECT_EQ(read("/releases/v1.0.0/silent"), QStringLiteral("network"));

    // The head and one chunk arrive and the connection stays open, so it is the limit on the gap
    // between chunks that has to end the read.
    server.respond("GET", "/releases/v1.0.0/quiet",
                   Response(200).piece("one").framing(Response::Framing::Chunked).stayOpen());
    QByteArray seen;
    EXPECT_EQ(codeOf(collect(transport(limits), hostUrl("/releases/v1.0.0/quiet"),
                             std::make_shared<UpdateCancellation>(),
                             [&seen](const QByteArray &chunk) { seen += chunk; })),
              QStringLiteral("network"));
    // Data handed over before the failure stays with the consumer; the callback is needed because
    // collect() returns nothing when it fails.
    EXPECT_EQ(seen, "one");

    // A connection closed in the middle of the body must give a failure, not a shorter file.
    server.respond("GET", "/releases/v1.0.0/cut", Response(200).piece("partial").closeMidBody());
    EXPECT_EQ(read("/releases/v1.0.0/cut"), QStringLiteral("network"));

    const quint16 closedPort = 1;
    // The local copy lets the factory lambda hold the log itself instead of the fixture's `this`.
    // closedPort needs no capture because it is a constant integer.
    auto log = requested;
    const core::DistributionUpdateTransport refused(testSettings(), [log] { return new LoopbackRouter(closedPort, log); },
                                                    limits);
    EXPECT_EQ(codeOf(collect(refused, hostUrl("/releases.json"), std::make_shared<UpdateCancellation>())),
              QStringLiteral("network"));
}

TEST_F(TransportTest, OpeningAndTheResponseHeadHaveLimitsOfTheirOwn)
{
    core::UpdateTransportLimits limits = shortTransportLimits();
    limits.open = 400ms;
    limits.head = 1500ms;
    // Later than the opening limit, within the head limit once the request is out.
    server.respond("GET", "/releases.json", Response::json(200, "[1]").headDelay(700));
    EXPECT_EQ(test_support::waitFor(collect(transport(limits), hostUrl("/releases.json"),
                                            std::make_shared<UpdateCancellation>())),
              "[1]");
    // The run above showed that a delay of 700 gets past the opening limit of 400, so this failure
    // comes from the head limit, now 300.
    limits.head = 300ms;
    EXPECT_EQ(codeOf(collect(transport(limits), hostUrl("/releases.json"), std::make_shared<UpdateCancellation>())),
              QStringLiteral("network"));
}

TEST_F(TransportTest, CancellationAbortsTheTransferWithItsReason)
{
    const auto slowFile = Response(200).piece("a").piece("b", 200).piece("c", 200);
    server.respond("GET", "/releases/v1.0.0/slow", slowFile);
    // Two different reasons show that the failure code is the one given to cancel(), not a fixed
    // word.
    for (const QString &reason : {QStringLiteral("cancelled"), QStringLiteral("network")}) {
        SCOPED_TRACE(reason.toStdString());
        auto cancellation = std::make_shared<UpdateCancellation>();
        // cancel() is called while collect() is still handling the first chunk, so the failure has
        // to appear when the next one is requested.
        EXPECT_EQ(codeOf(collect(transport(), hostUrl("/releases/v1.0.0/slow"), cancellation,
                                 [&](const QByteArray &) { cancellation->cancel(reason); })),
                  reason);
    }

    // While waiting for the head.
    server.respond("GET", "/releases/v1.0.0/silent", Response::silence());
    // The timer shares ownership of the token, and cancel() without an argument is expected to
    // give "cancelled".
    auto waiting = std::make_shared<UpdateCancellation>();
    QTimer::singleShot(100, [waiting] { waiting->cancel(); });
    EXPECT_EQ(codeOf(collect(transport(), hostUrl("/releases/v1.0.0/silent"), waiting)), QStringLiteral("cancelled"));

    // Before anything was sent.
    auto early = std::make_shared<UpdateCancellation>();
    early->cancel(QStringLiteral("network"));
    // Earlier parts of this test already made requests, so the count is compared with a starting
    // value instead of zero.
    const int before = server.requests().size();
    EXPECT_EQ(codeOf(collect(transport(), hostUrl("/releases.json"), early)), QStringLiteral("network"));
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(TransportTest, AConsumerMayStopEarly)
{
    // The pause before "b" keeps it out of the first chunk, so stopping after one chunk gives
    // exactly "a".
    server.respond("GET", "/releases/v1.0.0/long",
                   Response(200).piece("a").piece("b", 100).framing(Response::Framing::Chunked).stayOpen());
    // The body never ends; walking away after the first chunk must end the read at once.
    EXPECT_EQ(test_support::waitFor(collect(transport(), hostUrl("/releases/v1.0.0/long"),
                                            std::make_shared<UpdateCancellation>(), {}, 1)),
              "a");
}

} // namespace
