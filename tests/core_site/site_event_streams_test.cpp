/*
 * Drives the client's room and channel event streams against a scripted loopback site and checks
 * both what arrives and how each stream finishes. Each test scripts a reply, drains the stream
 * through one collecting coroutine, and compares the gathered events with a failure text. An empty
 * text stands for a quiet end, so a wrong answer or a timeout can be told apart from a session
 * change, a stop or a dispose.
 */
#include "site_test_fixture.h"

namespace {

struct Collected
{
    QList<core::RoomServerEvent> events;
    QString failure; // "" when the stream ended without error
};

// The stream is taken by value so that it lives in the coroutine frame across suspensions. An
// exception becomes text instead of leaving the coroutine, which keeps the events received before
// it. onEvent runs after the append and before the next event is awaited, so an event whose
// callback ends the stream is still counted.
QCoro::Task<Collected> collect(QCoro::AsyncGenerator<core::RoomServerEvent> stream,
                               std::function<void(const core::RoomServerEvent &)> onEvent = {})
{
    Collected collected;
    try {
        QCORO_FOREACH(const core::RoomServerEvent &event, stream) {
            collected.events.append(event);
            if (onEvent)
                onEvent(event);
        }
    } catch (...) {
        collected.failure = test_support::failureText(std::current_exception());
    }
    co_return collected;
}

} // namespace

TEST_F(SiteClientTest, RoomEventsSendOnlyTheSessionAndYieldEvents)
{
    client->setSessionCookie(siteUrl(), QStringLiteral("orvessa_session=s"));
    client->cookies().setReaderCookie(site.origin(), QStringLiteral("orvessa_reader=r"));
    // Three chunks give two events, because a line that starts with a colon is a comment in the
    // event stream format and yields nothing.
    site.respond("GET", "/api/room/memory/events",
                 Response::eventStream({": hello\n\n", "event: chat\ndata: {\"turn\":1}\n\n", "event: ready\ndata: {}\n\n"}, 20));
    const Collected collected = test_support::waitFor(collect(client->roomEvents(siteUrl())));
    EXPECT_EQ(collected.failure, QString());
    ASSERT_EQ(collected.events.size(), 2);
    EXPECT_EQ(collected.events[0].name, QStringLiteral("chat"));
    const auto &sent = site.requests().constFirst();
    EXPECT_EQ(sent.header("Accept"), QByteArray("text/event-stream"));
    // Both cookies belong to this origin, so the exact list proves that the reader cookie was held
    // back.
    EXPECT_EQ(sent.headerValues("Cookie"), QList<QByteArray>{"orvessa_session=s"});
    EXPECT_TRUE(sent.header("X-Requested-With").isNull());
}

TEST_F(SiteClientTest, EventStreamsFailOnWrongAnswersAndSilence)
{
    int expired = 0;
    QObject::connect(client.get(), &core::SiteClient::sessionExpired, [&] { ++expired; });
    // The third and fourth cases reach the fixture's two 400 ms limits in turn: silence never
    // sends a response head, while the open stream delivers one event and then goes idle. Both end
    // in the same timeout text.
    const struct { Response response; const char *failure; } cases[] = {
        {Response::json(401, "{}"), "ApiFailure 401: 实时连接暂不可用"},
        {Response::json(200, "{}"), "ApiFailure 200: 实时连接暂不可用"},
        {Response::silence(), "TransportError: 连接超时，请检查网络后重试"},
        {Response::eventStream({"data: {}\n\n"}).stayOpen(), "TransportError: 连接超时，请检查网络后重试"},
        // Cut inside the announced length: Qt may take a chunked body cut between two chunks for a
        // finished one when the data and the close arrive together.
        {Response::eventStream({"data: {\"a\":1}\n\n"}).framing(Response::Framing::ContentLength).closeMidBody(),
         "TransportError: 无法连接汐珀空间，已保留本机内容"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failure);
        site.respond("GET", "/api/room/memory/events", c.response);
        EXPECT_EQ(test_support::waitFor(collect(client->roomEvents(siteUrl()))).failure, QString::fromUtf8(c.failure));
    }
    // The counter spans all five cases, so only the 401 may raise the signal.
    EXPECT_EQ(expired, 1);
}

TEST_F(SiteClientTest, EventStreamsEndQuietlyOnSessionChangeStopOrDispose)
{
    // The stream stays open with more events scripted, so the single collected event shows that
    // the cookie change ended it, not the server.
    site.respond("GET", "/api/room/memory/events",
                 Response::eventStream({"data: {\"n\":1}\n\n", "data: {\"n\":2}\n\n", "data: {\"n\":3}\n\n"}, 50).stayOpen());
    const Collected switched = test_support::waitFor(collect(client->roomEvents(siteUrl()), [&](const auto &) {
        client->setCookie(QStringLiteral("orvessa_session=other"));
    }));
    EXPECT_EQ(switched.failure, QString());
    EXPECT_EQ(switched.events.size(), 1);

    auto stop = std::make_shared<core::Gate>();
    site.respond("GET", "/api/chatroom/live", Response::eventStream({"data: {\"m\":1}\n\n"}).stayOpen());
    // The test and the stream share the gate, which lets the callback stop the stream from inside
    // its own loop.
    const Collected stopped = test_support::waitFor(collect(
        client->channelEvents(siteUrl(), QStringLiteral("大厅 & more"), stop), [&](const auto &) { stop->open(); }));
    EXPECT_EQ(stopped.failure, QString());
    EXPECT_EQ(stopped.events.size(), 1);
    // The ampersand inside the channel name must become %26, or the server would read a second
    // parameter.
    EXPECT_EQ(site.requests().constLast().query(), QByteArray("channel=%E5%A4%A7%E5%8E%85%20%26%20more"));

    const qsizetype sent = site.requests().size();
    client->dispose();
    const Collected disposed = test_support::waitFor(collect(client->roomEvents(siteUrl())));
    EXPECT_EQ(disposed.failure, QString());
    EXPECT_TRUE(disposed.events.isEmpty());
    // A disposed client yields an empty stream without contacting the site.
    EXPECT_EQ(site.requests().size(), sent);
}
