/*
 * Tests the agent's HTTP server over real loopback sockets, with requests written as raw bytes so
 * that framing, splitting and pipelining are under the test's control. Server and client share one
 * thread, so both advance only while an event loop runs, and the waits therefore poll conditions
 * through Qt. A handler gets an HttpExchange and either answers at once, streams, or hands it to
 * readInto(), which reads the body and records the outcome. The tests cover bad heads, body
 * limits, connection reuse, answer order, and clients or servers that go away in the middle.
 */
#include "agent/http/agent_http_server.h"


#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace agent_http;
using namespace std::chrono_literals;

namespace {

// A raw client that keeps everything it received.
struct RawClient
{
    QTcpSocket socket;
    QByteArray received;
    // Set by the disconnected signal, so it changes only while events are being processed.
    bool closed = false;

    // waitForConnected() does not need the server's code to run: the system completes the
    // connection for a listening port, and the server picks it up once the event loop turns.
    explicit RawClient(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket.waitForConnected(5000));
    }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        // Hands the bytes to the system now instead of at the next turn of the event loop, so that
        // separate sends can arrive as separate pieces.
        socket.flush();
    }
    // Keeps processing events while it waits, which is also what lets the server in the same
    // thread do its work.
    bool waitUntil(const std::function<bool()> &done, int ms = 5000) { return QTest::qWaitFor(done, ms); }
    bool waitClosed() { return waitUntil([this] { return closed; }); }
};

// What a handler saw of one request body.
struct BodyOutcome
{
    // Set last by readInto(), so once it is true the other two fields are final. On success
    // failureKind stays empty.
    bool done = false;
    QByteArray body;
    QString failureKind;
};

// The exchange may be destroyed while the read is suspended, so it is held through a QPointer. The
// outcome is shared, so the coroutine can still write to it if the test has already dropped its
// own reference.
QCoro::Task<void> readInto(QPointer<HttpExchange> exchange, std::shared_ptr<BodyOutcome> outcome,
                           std::chrono::milliseconds idle, qint64 cap)
{
    try {
        outcome->body = co_await exchange->readBody(idle, cap);
        // Checked again because the client may have left during the co_await, and the exchange
        // goes with its connection.
        if (exchange)
            exchange->respond(200, "text/plain", "got " + QByteArray::number(outcome->body.size()));
    } catch (const HttpBodyTimedOut &) {
        outcome->failureKind = QStringLiteral("timeout");
    } catch (const HttpBodyTooLarge &) {
        outcome->failureKind = QStringLiteral("too large");
    } catch (const core::FormatError &) {
        outcome->failureKind = QStringLiteral("format");
    } catch (const core::TransportError &) {
        outcome->failureKind = QStringLiteral("gone");
    }
    // Reached after a failed read too. If the exchange still exists and has no answer yet, it gets
    // a plain 400, so the client is not left waiting.
    if (exchange && !exchange->hasAnswered())
        exchange->respond(400);
    outcome->done = true;
}

struct BodyServer
{
    std::shared_ptr<BodyOutcome> outcome = std::make_shared<BodyOutcome>();
    // Read by the handler when a request arrives, so a test can change idle or cap after
    // construction as long as it does so before sending.
    std::chrono::milliseconds idle = 2000ms;
    qint64 cap = 1000;
    // The returned task is dropped on purpose: a QCoro task starts at once and carries on without
    // its handle. The server is the last member, so it is destroyed before the values its handler
    // uses.
    AgentHttpServer server{[this](HttpExchange *exchange) { readInto(exchange, outcome, idle, cap); }};

    BodyServer() { server.listen(); }
};

} // namespace

TEST(AgentHttpServer, ListensOnLoopbackOnly)
{
    AgentHttpServer server([](HttpExchange *exchange) { exchange->respond(204); });
    server.listen();
    ASSERT_TRUE(server.isListening());
    // No port is given to listen(), so the test has to ask the server which one it got.
    EXPECT_NE(server.port(), 0);
    RawClient client(server.port());
    EXPECT_EQ(client.socket.peerAddress(), QHostAddress(QHostAddress::LocalHost));
    // Asking for "close" makes the server end the connection, which is what waitClosed() waits
    // for.
    client.send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(client.waitClosed());
    EXPECT_TRUE(client.received.startsWith("HTTP/1.1 204 No Content\r\n"));
    EXPECT_TRUE(client.received.contains("Connection: close\r\n"));
}

TEST(AgentHttpServer, AnswersBadHeadsItself)
{
    // Must still be 0 at the end: these requests are answered by the server without reaching the
    // handler.
    int handled = 0;
    AgentHttpServer server([&handled](HttpExchange *exchange) {
        ++handled;
        exchange->respond(204);
    });
    server.listen();
    // The first head has more than 70,000 bytes and no end, so the 431 has to come before the head
    // is complete. The second has a space inside a header name, and the third declares its body
    // length in two conflicting ways.
    const struct
    {
        const char *name;
        QByteArray request;
        QByteArray statusLine;
    } cases[] = {
        {"over 64 KiB", "GET / HTTP/1.1\r\nX: " + QByteArray(70000, 'a'), "HTTP/1.1 431 "},
        {"malformed", "GET / HTTP/1.1\r\nBad Header: x\r\n\r\n", "HTTP/1.1 400 "},
        {"smuggling framing", "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 400 "},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        // A new client for each case, because the server closes the connection after a bad head.
        RawClient client(server.port());
        client.send(item.request);
        ASSERT_TRUE(client.waitClosed());
        EXPECT_TRUE(client.received.startsWith(item.statusLine)) << client.received.left(60).toStdString();
    }
    EXPECT_EQ(handled, 0);
}

TEST(AgentHttpServer, ReadsBodiesPieceByPiece)
{
    // The pieces are cut at awkward places. In the chunked case the first cut falls inside the
    // data of the 5-byte chunk, and the second between the CR and LF of the size line "6". The
    // chunks "hello" and " world" add up to the 11 bytes expected.
    const struct
    {
        const char *name;
        QByteArray head;
        QList<QByteArray> pieces;
        QByteArray body;
    } cases[] = {
        {"length", "POST /x HTTP/1.1\r\nContent-Length: 11\r\n\r\n", {"hel", "lo w", "orld"}, "hello world"},
        {"chunked", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", {"5\r\nhel", "lo\r\n6\r", "\n world\r\n0\r\n\r\n"},
         "hello world"},
        {"none", "POST /x HTTP/1.1\r\n\r\n", {}, ""},
        {"zero length", "POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", {}, ""},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        BodyServer rig;
        RawClient client(rig.server.port());
        client.send(item.head);
        for (const QByteArray &piece : item.pieces) {
            // Gives the server time to take in the previous piece, so that it sees the body arrive
            // in parts.
            QTest::qWait(30);
            client.send(piece);
        }
        // Includes the blank line before the body, so the match means that the whole answer has
        // arrived and nothing follows it.
        const QByteArray answerEnd = "\r\n\r\ngot " + QByteArray::number(item.body.size());
        ASSERT_TRUE(client.waitUntil([&] { return client.received.endsWith(answerEnd); }));
        EXPECT_EQ(rig.outcome->body, item.body);
        EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_TRUE(client.received.endsWith("\r\n\r\ngot " + QByteArray::number(item.body.size())));
    }
}

TEST(AgentHttpServer, BodyLimitsAndBrokenBodies)
{
    // The limits are tested just past the edge. The cap is 1000, the declared length is 1001, and
    // the chunk size 3e9 is hexadecimal for 3*256 + 14*16 + 9 = 1001. The stalled cases send 3
    // bytes and then nothing more, and "zz" is not a hexadecimal size.
    const struct
    {
        const char *name;
        QByteArray request;
        QString failure;
    } cases[] = {
        {"stalled length body", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "timeout"},
        {"stalled chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", "timeout"},
        {"declared length over the cap", "POST / HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", "too large"},
        {"chunks over the cap", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" + QByteArray(1001, 'a'),
         "too large"},
        {"broken chunk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "format"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        BodyServer rig;
        // Shortened so that the two stalled cases end quickly. It must be set before the request
        // is sent, since the handler reads it on arrival.
        rig.idle = 200ms;
        RawClient client(rig.server.port());
        client.send(item.request);
        ASSERT_TRUE(client.waitUntil([&] { return rig.outcome->done; }));
        EXPECT_EQ(rig.outcome->failureKind, item.failure);
    }
}

TEST(AgentHttpServer, ClientThatLeavesMidBodyEndsTheRead)
{
    BodyServer rig;
    RawClient client(rig.server.port());
    client.send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    // Lets the head and the first 3 of 10 bytes reach the handler, so the read is already waiting
    // when the client aborts. The pause is far below the 2 s idle limit, so the expected outcome
    // is "gone" and not "timeout".
    QTest::qWait(50);
    client.socket.abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.outcome->done; }, 5000));
    EXPECT_EQ(rig.outcome->failureKind, "gone");
}

TEST(AgentHttpServer, StreamsEachPieceAtOnce)
{
    // Keeps the exchange reachable after the handler has returned, so the test can go on with the
    // answer from outside. It becomes null if the exchange is destroyed.
    QPointer<HttpExchange> open;
    AgentHttpServer server([&open](HttpExchange *exchange) {
        exchange->beginStream(200, {{"Content-Type", "text/event-stream"}});
        exchange->writeChunk("data: one\n\n");
        open = exchange;
    });
    server.listen();
    RawClient client(server.port());
    client.send("POST /s HTTP/1.1\r\nConnection: close\r\n\r\n");
    // The first piece arrives while the answer is still open.
    ASSERT_TRUE(client.waitUntil([&] { return client.received.endsWith("data: one\n\n\r\n"); }));
    EXPECT_FALSE(client.closed);
    ASSERT_TRUE(open);
    open->writeChunk("data: two\n\n");
    open->finish();
    ASSERT_TRUE(client.waitClosed());
    // Each piece is framed as its own chunk. "data: one\n\n" has 11 bytes, hence the size line
    // "b", and finish() adds the closing "0" chunk.
    EXPECT_EQ(client.received,
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
              "Connection: close\r\n\r\nb\r\ndata: one\n\n\r\nb\r\ndata: two\n\n\r\n0\r\n\r\n");
}

// A client that pools connections sends its next request on the same one at once: the server
// keeps it open unless the client asked for "close", the request was HTTP/1.0 or a body was left
// unread.
TEST(AgentHttpServer, KeepsTheConnectionForTheNextRequest)
{
    // Three ways to answer: "/early" refuses without touching the body, "/stream" sends chunks,
    // and other paths read the body first.
    AgentHttpServer server([](HttpExchange *exchange) {
        if (exchange->path() == "/early") {
            exchange->respond(401);
        } else if (exchange->path() == "/stream") {
            exchange->beginStream(200, {});
            exchange->writeChunk("piece");
            exchange->finish();
        } else {
            readInto(exchange, std::make_shared<BodyOutcome>(), 2s, 1000);
        }
    });
    server.listen();

    RawClient client(server.port());
    // Each request waits for the previous answer. The received bytes are not cleared in between,
    // so the checks look at the end of the buffer and the final count covers three answers.
    client.send("POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\none");
    ASSERT_TRUE(client.waitUntil([&] { return client.received.endsWith("got 3"); }));
    EXPECT_FALSE(client.received.contains("Connection: close"));
    client.send("GET /stream HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.waitUntil([&] { return client.received.endsWith("5\r\npiece\r\n0\r\n\r\n"); }));
    client.send("POST /b HTTP/1.1\r\nContent-Length: 4\r\n\r\ntwo!");
    ASSERT_TRUE(client.waitUntil([&] { return client.received.endsWith("got 4"); }));
    EXPECT_FALSE(client.closed);
    EXPECT_EQ(client.received.count("HTTP/1.1 200 OK\r\n"), 3);

    // "Close" must be found within a list and in any letter case. In the unread case 30 bytes are
    // declared and the 18 that follow look like a request, but they belong to the body. A chunked
    // request body also ends the connection, even when it was read to its end.
    const struct
    {
        const char *name;
        QByteArray request;
    } closing[] = {
        {"asked to close", "POST /a HTTP/1.1\r\nConnection: keep-alive, Close\r\nContent-Length: 3\r\n\r\none"},
        {"HTTP/1.0", "POST /a HTTP/1.0\r\nContent-Length: 3\r\n\r\none"},
        {"body left unread", "POST /early HTTP/1.1\r\nContent-Length: 30\r\n\r\nGET / HTTP/1.1\r\n\r\n"},
        {"chunked body", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\none\r\n0\r\n\r\n"},
    };
    for (const auto &item : closing) {
        SCOPED_TRACE(item.name);
        RawClient other(server.port());
        other.send(item.request);
        ASSERT_TRUE(other.waitClosed());
        EXPECT_TRUE(other.received.contains("\r\nConnection: close\r\n")) << other.received.toStdString();
        // Exactly one answer: nothing in the unread body may be taken for a second request.
        EXPECT_EQ(other.received.count(" 200 OK\r\n") + other.received.count(" 401 "), 1);
    }
}

// Requests sent behind each other in one write are all answered, in order, whatever framing the
// one in front had; none is left waiting on an open connection.
TEST(AgentHttpServer, AnswersPipelinedRequestsInOrder)
{
    // GET is answered inside the handler, while other methods go through a coroutine that may
    // suspend. Mixing them checks that the next request waits for its turn in both cases.
    AgentHttpServer server([](HttpExchange *exchange) {
        if (exchange->method() == "GET")
            exchange->respond(200, "text/plain", "<" + exchange->path() + ">");
        else
            readInto(exchange, std::make_shared<BodyOutcome>(), 2s, 1000);
    });
    server.listen();
    // In the "body" case the second request starts right behind "one", so the Content-Length of 3
    // is the only thing that separates them.
    const struct
    {
        const char *name;
        QByteArray requests;
        QList<QByteArray> answers;
    } cases[] = {
        {"no body", "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n", {"</a>", "</b>"}},
        {"empty body", "POST /a HTTP/1.1\r\nContent-Length: 0\r\n\r\nGET /b HTTP/1.1\r\n\r\n", {"got 0", "</b>"}},
        {"body", "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nonePOST /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi",
         {"got 3", "got 2"}},
        {"three", "GET /1 HTTP/1.1\r\n\r\nPOST /2 HTTP/1.1\r\n\r\nGET /3 HTTP/1.1\r\n\r\n", {"</1>", "got 0", "</3>"}},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.name);
        RawClient client(server.port());
        client.send(item.requests);
        ASSERT_TRUE(client.waitUntil([&] { return client.received.endsWith(item.answers.last()); }))
            << client.received.toStdString();
        // The search for each answer starts behind the previous one, which is what checks the
        // order. A missing answer gives -1, and since at is 0 or more, -1 > at - 1 is false and
        // the check fails.
        qsizetype at = 0;
        for (const QByteArray &answer : item.answers) {
            const qsizetype found = client.received.indexOf("\r\n\r\n" + answer, at);
            EXPECT_GT(found, at - 1) << answer.toStdString();
            at = found + 1;
        }
        EXPECT_EQ(client.received.count("HTTP/1.1 200 OK\r\n"), item.answers.size());
        EXPECT_FALSE(client.closed);
    }

    // A long run of requests in one write is answered without the server nesting per request.
    QByteArray many;
    QByteArray expected;
    // The number in each path comes back in its answer, so comparing the whole text also proves
    // the order. Content-Length grows with the number, from 4 for "</0>" to 8 for "</19999>".
    for (int i = 0; i < 20000; ++i) {
        const QByteArray body = "</" + QByteArray::number(i) + ">";
        many += "GET /" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n";
        expected += "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
                    + "\r\n\r\n" + body;
    }
    RawClient client(server.port());
    // An event loop of its own: the polling waits of the other tests sleep between turns.
    QEventLoop loop;
    // Connected after the client's own readyRead slot. Qt calls slots in the order of connection,
    // so received already holds the new bytes when the size is compared.
    QObject::connect(&client.socket, &QTcpSocket::readyRead, &loop, [&] {
        if (client.received.size() >= expected.size())
            loop.quit();
    });
    // Ends the loop after 20 seconds if answers are missing, and the comparison below then fails
    // instead of the test hanging.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    client.send(many);
    loop.exec();
    // Compares inside EXPECT_TRUE, so a failure prints two sizes and not two very long buffers.
    EXPECT_TRUE(client.received == expected) << client.received.size() << " of " << expected.size() << " bytes";
}

// A refused client has to come back on a new connection: what it sent behind the refused request
// is not read.
TEST(AgentHttpServer, ClosesTheConnectionAfterUnauthorized)
{
    int handled = 0;
    AgentHttpServer server([&handled](HttpExchange *exchange) {
        ++handled;
        exchange->respond(exchange->path() == "/open" ? 204 : 401);
    });
    server.listen();
    RawClient client(server.port());
    client.send("GET /open HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.waitUntil([&] { return client.received.contains("204"); }));
    // The refused request has an empty body, so nothing is left unread and the close comes from
    // the 401 itself. The GET behind it must not reach the handler, which is why handled stays at
    // 2.
    client.send("POST /locked HTTP/1.1\r\nContent-Length: 0\r\n\r\nGET /open HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.waitClosed());
    EXPECT_TRUE(client.received.endsWith("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"))
        << client.received.toStdString();
    EXPECT_EQ(handled, 2);
}

TEST(AgentHttpServer, WritingToAClientThatLeftFails)
{
    QPointer<HttpExchange> open;
    AgentHttpServer server([&open](HttpExchange *exchange) {
        exchange->beginStream(200, {});
        open = exchange;
    });
    server.listen();
    RawClient client(server.port());
    client.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.waitUntil([&] { return !open.isNull(); }));
    // A plain pointer is enough inside the slot, because the exchange itself is sending the signal
    // and still exists at that moment.
    HttpExchange *exchange = open;
    bool lateWriteFailed = false;
    QObject::connect(exchange, &HttpExchange::disconnected, [exchange, &lateWriteFailed] {
        // The exception is caught here because it must not leave a slot and pass through Qt's
        // signal delivery.
        try {
            exchange->writeChunk("late");
        } catch (const core::TransportError &) {
            lateWriteFailed = true;
        }
    });
    client.socket.abort();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lateWriteFailed; }, 5000));
    // The exchange goes with its connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return open.isNull(); }, 5000));
}

TEST(AgentHttpServer, CloseDropsEveryConnection)
{
    // Stays at 1: the second client's head lacks the final blank line, so its request never
    // reaches the handler.
    int handled = 0;
    AgentHttpServer server([&handled](HttpExchange *exchange) {
        ++handled;
        exchange->beginStream(200, {});
    });
    server.listen();
    RawClient answered(server.port());
    answered.send("GET / HTTP/1.1\r\n\r\n");
    RawClient halfway(server.port());
    halfway.send("GET / HTTP/1.1\r\n");
    ASSERT_TRUE(answered.waitUntil([&] { return handled == 1; }));
    // The server's sockets are its children, while those of the test clients are not. Two children
    // mean that the unfinished connection has been accepted too, so close() has both kinds to
    // drop.
    ASSERT_TRUE(halfway.waitUntil([&] { return server.findChildren<QTcpSocket *>().size() == 2; }));
    server.close();
    EXPECT_TRUE(answered.waitClosed());
    EXPECT_TRUE(halfway.waitClosed());
    EXPECT_FALSE(server.isListening());
}

TEST(AgentHttpServer, SlowHeadIsDropped)
{
    AgentHttpServer server([](HttpExchange *exchange) { exchange->respond(204); });
    // Set before listen(), so the short limit applies to the first connection.
    server.setHeadTimeout(100ms);
    server.listen();
    RawClient client(server.port());
    // The head lacks its closing blank line, so the server keeps waiting for more until the
    // timeout ends the connection.
    client.send("GET / HTTP/1.1\r\n");
    EXPECT_TRUE(client.waitClosed());
    // A slow head is dropped without a status line, unlike the malformed heads above, which get a
    // 400 or 431.
    EXPECT_TRUE(client.received.isEmpty());
}
