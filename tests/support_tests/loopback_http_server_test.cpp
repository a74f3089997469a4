/*
 * Checks the scripted loopback server from the client's side: what it logs, the order of its
 * answers, its timing, and how it cuts a body short or stays silent. Most tests script an answer,
 * send a request through fetch, which runs under waitFor so that server and client share one event
 * loop, and then compare the Received value with the script. The test of cut bodies reads the raw
 * bytes from a socket instead, since it is about the exact framing.
 */
#include "loopback_http_server.h"
#include "printers.h"
#include "wait_for.h"

#include <QCoro/QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using test_support::LoopbackHttpServer;
using test_support::ScriptedResponse;

namespace {

struct Received
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Body data as it arrived, one entry for each non-empty read; the server's chunks may be
    // merged, so tests join the entries to compare content.
    QList<QByteArray> pieces;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// Request, method and body are taken by value because a coroutine keeps its own copies across
// waits; the manager is only pointed to and must outlive the task.
QCoro::Task<Received> fetch(QNetworkAccessManager *manager, QNetworkRequest request, QByteArray method, QByteArray body)
{
    std::unique_ptr<QNetworkReply> reply(manager->sendCustomRequest(request, method, body));
    Received received;
    while (!reply->isFinished()) {
        // Suspends until data arrives or the reply finishes, so the result can be empty at the
        // end.
        const QByteArray piece = co_await qCoro(reply.get()).readAll();
        if (!piece.isEmpty())
            received.pieces.append(piece);
    }
    // Picks up bytes that came in together with the end of the reply, after the loop's last read.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty())
        received.pieces.append(rest);
    // Stays 0 when no response head arrived, as the attribute is then invalid.
    received.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    received.error = reply->error();
    for (const auto &pair : reply->rawHeaderPairs())
        received.headers.append(pair);
    co_return received;
}

} // namespace

TEST(LoopbackHttpServer, LogsRequestsWithHeadersInOrder)
{
    LoopbackHttpServer server;
    server.respond("POST", "/api/x", ScriptedResponse::json(201, R"({"ok":true})").header("Set-Cookie", "a=1").header("Set-Cookie", "b=2"));
    QNetworkAccessManager manager;
    QNetworkRequest request(server.url(QStringLiteral("/api/x?q=1")));
    request.setRawHeader("X-First", "1");
    request.setRawHeader("Cookie", "sid=abc");
    request.setRawHeader("Content-Type", "application/json");
    const Received received = test_support::waitFor(fetch(&manager, request, "POST", R"({"v":1})"));
    EXPECT_EQ(received.status, 201);
    EXPECT_EQ(received.pieces.join(), QByteArray(R"({"ok":true})"));
    int cookies = 0;
    for (const auto &header : received.headers)
        cookies += header.first.compare("set-cookie", Qt::CaseInsensitive) == 0 ? 1 : 0;
    // Qt may join repeated Set-Cookie headers into one entry, so the two that were sent can count
    // as one here.
    EXPECT_GE(cookies, 1);

    ASSERT_EQ(server.requests().size(), 1);
    const auto &logged = server.requests().constFirst();
    EXPECT_EQ(logged.method, QByteArray("POST"));
    EXPECT_EQ(logged.path(), QByteArray("/api/x"));
    EXPECT_EQ(logged.query(), QByteArray("q=1"));
    EXPECT_EQ(logged.body, QByteArray(R"({"v":1})"));
    // Looked up in lower case, although the request set the names with capitals.
    const QList<QByteArray> names = logged.headerNames();
    EXPECT_LT(names.indexOf("x-first"), names.indexOf("cookie"));
    EXPECT_EQ(logged.header("cookie"), QByteArray("sid=abc"));
}

TEST(LoopbackHttpServer, StreamsChunksWithDelaysAndEndsCleanly)
{
    LoopbackHttpServer server;
    server.respond("GET", "/events",
                   ScriptedResponse::eventStream({"event: chat\ndata: {\"a\":1}\n\n", "data: {}\n\n", ": ping\n\n"}, 60));
    QNetworkAccessManager manager;
    QElapsedTimer elapsed;
    elapsed.start();
    const Received received = test_support::waitFor(fetch(&manager, QNetworkRequest(server.url(QStringLiteral("/events"))), "GET", {}));
    EXPECT_EQ(received.error, QNetworkReply::NoError);
    // The 60 ms pauses keep the three chunks apart, so they should not collapse into one read.
    EXPECT_GE(received.pieces.size(), 3);
    EXPECT_EQ(received.pieces.join(), QByteArray("event: chat\ndata: {\"a\":1}\n\ndata: {}\n\n: ping\n\n"));
    // Two pauses would make only 120 ms, so this asks for a third as well; three make 180, which
    // leaves 30 ms for timer inaccuracy.
    EXPECT_GE(elapsed.elapsed(), 150);
}

TEST(LoopbackHttpServer, QueuedAnswersComeInOrderThenRepeat)
{
    LoopbackHttpServer server;
    server.respond("GET", "/a", ScriptedResponse::text(500, "first"));
    server.respond("GET", "/a", ScriptedResponse::text(200, "second"));
    // Only consulted for requests without a scripted answer: /a keeps its queue and /b ends up
    // here.
    server.setHandler([](const test_support::RecordedRequest &request) {
        return ScriptedResponse::text(200, "handled " + request.path());
    });
    QNetworkAccessManager manager;
    const auto get = [&](const char *path) {
        return test_support::waitFor(fetch(&manager, QNetworkRequest(server.url(QString::fromLatin1(path))), "GET", {}));
    };
    EXPECT_EQ(get("/a").status, 500);
    EXPECT_EQ(get("/a").pieces.join(), QByteArray("second"));
    // The queue is down to its last answer, which is repeated instead of running out.
    EXPECT_EQ(get("/a").pieces.join(), QByteArray("second"));
    EXPECT_EQ(get("/b").pieces.join(), QByteArray("handled /b"));
    EXPECT_EQ(server.requests().size(), 4);
}

TEST(LoopbackHttpServer, CutsBodiesShort)
{
    // Read with a raw socket: Qt itself sometimes takes a chunked body cut before its last chunk
    // for a complete one, which is exactly what clients must be tested against.
    LoopbackHttpServer server;
    // Both bodies stop after the same seven bytes; only the framing tells the client that
    // something is missing.
    server.respond("GET", "/chunked", ScriptedResponse(200).framing(ScriptedResponse::Framing::Chunked).piece("partial").closeMidBody());
    server.respond("GET", "/length", ScriptedResponse(200).piece("partial").closeMidBody());
    const auto rawGet = [&](const QByteArray &path) {
        QTcpSocket socket;
        QByteArray received;
        QEventLoop loop;
        QObject::connect(&socket, &QTcpSocket::connected, [&] {
            socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
        // The server closing the connection ends the wait; the timer below ends it after 3 s if
        // that does not happen.
        QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        loop.exec();
        // Takes whatever was still buffered when the loop ended.
        received += socket.readAll();
        return received;
    };
    const QByteArray chunked = rawGet("/chunked");
    EXPECT_TRUE(chunked.contains("Transfer-Encoding: chunked"));
    // The 7 is the chunk's length in hexadecimal. A complete body would go on with a chunk of
    // length 0, so ending here proves the cut.
    EXPECT_TRUE(chunked.endsWith("7\r\npartial\r\n")) << chunked.toStdString();
    const QByteArray length = rawGet("/length");
    // One byte more than the seven of "partial", so the client is left waiting for the eighth.
    EXPECT_TRUE(length.contains("Content-Length: 8\r\n")) << length.toStdString();
    EXPECT_TRUE(length.endsWith("\r\n\r\npartial"));
}

TEST(LoopbackHttpServer, SilenceLeavesTheClientWaiting)
{
    LoopbackHttpServer server;
    server.respond("GET", "/quiet", ScriptedResponse::silence());
    QNetworkAccessManager manager;
    QNetworkRequest request(server.url(QStringLiteral("/quiet")));
    // Qt aborts the reply after 150 ms without progress, which is reported as
    // OperationCanceledError; without it the wait would have no such limit.
    request.setTransferTimeout(150);
    const Received received = test_support::waitFor(fetch(&manager, request, "GET", {}));
    EXPECT_EQ(received.error, QNetworkReply::OperationCanceledError);
    // Shows that the request did reach the server, so the timeout came from its silence and not
    // from a failed connection.
    EXPECT_TRUE(server.waitForRequests(1));
}
