/*
 * Feeds server-sent event streams to the decoder and compares the room events that come out. The
 * same bytes are cut into pieces of several sizes, because a network read can end anywhere, even
 * inside a character or a line ending. Other tests cover the size cap, malformed UTF-8 and the
 * asynchronous wrapper around the decoder.
 */
#include "core/failures.h"
#include "core/site/room_events.h"
#include "printers.h"
#include "wait_for.h"

#include <gtest/gtest.h>

using core::Json;
using core::RoomEventDecoder;
using core::RoomServerEvent;

namespace {

// Decodes the stream fed in pieces of `step` bytes (0: all at once).
QList<RoomServerEvent> decode(const QByteArray &stream, int step = 0)
{
    RoomEventDecoder decoder;
    QList<RoomServerEvent> events;
    if (step <= 0) {
        events += decoder.feed(stream);
    } else {
        // mid() shortens the last piece to what is left, so the size need not be a multiple of
        // step.
        for (qsizetype at = 0; at < stream.size(); at += step)
            events += decoder.feed(stream.mid(at, step));
    }
    // finish() must come last: a character cut off by the end of the stream is reported only then.
    events += decoder.finish();
    return events;
}

RoomServerEvent event(const char *name, const char *data)
{
    return RoomServerEvent{QString::fromUtf8(name), Json::parse(data)};
}

} // namespace

TEST(RoomEventDecoder, DecodesEventsWhateverTheChunking)
{
    // A blank line ends an event. Its name is "message" unless an event field sets one, and the
    // name does not carry over to the next event; an empty event field gives an empty name.
    // Several data lines are joined by newlines. Events without data, with data that is not a JSON
    // object, or without their closing blank line produce nothing.
    const struct { const char *stream; QList<RoomServerEvent> events; } cases[] = {
        {"data: {\"a\":1}\n\n", {event("message", R"({"a":1})")}},
        {"event: chat\ndata: {}\n\ndata: {\"b\":2}\n\n", {event("chat", "{}"), event("message", R"({"b":2})")}},
        {"data: {\"a\":\ndata: 1}\n\n", {event("message", R"({"a":1})")}},
        {"data:{\"x\":1}\n\ndata: {\"x\":1}\n\ndata:  {\"x\":1}\n\n",
         {event("message", R"({"x":1})"), event("message", R"({"x":1})"), event("message", R"({"x":1})")}},
        {"event: ready\n\n", {}},
        {"data: [1]\n\ndata: \"s\"\n\ndata: nope\n\ndata: null\n\ndata: {\"ok\":true}\n\n", {event("message", R"({"ok":true})")}},
        {"data: {\"a\":\n: keep-alive\ndata: 2}\n\n", {event("message", R"({"a":2})")}},
        {"event: m\r\ndata: {}\r\n\r\nevent: n\rdata: {}\r\revent: o\ndata: {}\n\n",
         {event("m", "{}"), event("n", "{}"), event("o", "{}")}},
        {"data: {\"cut\":1}\n", {}},
        {"data: {\"cut\":1}", {}},
        {"event:\ndata: {}\n\n", {event("", "{}")}},
        {"id: 7\nretry: 10\nunknown: x\ndata: {\"汐\":\"珀\"}\n\n", {event("message", R"({"汐":"珀"})")}},
        {"data\n\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stream);
        // Steps of one byte split every CR LF pair and every multi-byte character, which the
        // larger steps may miss.
        for (int step : {0, 1, 2, 3, 7}) {
            SCOPED_TRACE(step);
            EXPECT_EQ(decode(QByteArray(c.stream), step), c.events);
        }
    }
}

TEST(RoomEventDecoder, CapsDataAtHalfAMebicharacter)
{
    const qsizetype cap = RoomEventDecoder::kMaxDataChars;
    // Two data lines totalling exactly the cap (the joining newline is not counted).
    const QByteArray first = "{\"t\":\"" + QByteArray(cap / 2 - 6, 'a');
    // The opening {"t":" is 6 characters, so the first part is cap / 2 long; the closing quote and
    // brace take the 2 subtracted here.
    const QByteArray second = QByteArray(cap - first.size() - 2, 'b') + "\"}";
    ASSERT_EQ(first.size() + second.size(), cap);
    const QByteArray atCap = "data:" + first + "\ndata:" + second + "\n\n";
    EXPECT_EQ(decode(atCap).size(), 0); // the newline inside the string makes it invalid JSON, skipped
    // 6 + (cap - 8) + 2 is exactly the cap, which is still accepted.
    const QByteArray oneLine = "data:" + QByteArray("{\"t\":\"") + QByteArray(cap - 8, 'c') + "\"}\n\n";
    EXPECT_EQ(decode(oneLine).size(), 1);
    try {
        // One character more is refused. Feeding 4096 bytes at a time shows that the count runs
        // across chunks.
        decode("data:" + QByteArray("{\"t\":\"") + QByteArray(cap - 7, 'c') + "\"}\n\n", 4096);
        FAIL() << "no failure";
    } catch (const core::FormatError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("事件内容过大"));
    }
}

TEST(RoomEventDecoder, JoinsSplitUtf8AndRefusesMalformedBytes)
{
    EXPECT_EQ(decode("data: {\"k\":\"汐珀😀\"}\n\n", 1), QList<RoomServerEvent>{event("message", R"({"k":"汐珀😀"})")});
    // One byte-order mark opens the stream and is dropped; one inside an event is text, however
    // the chunks fall.
    for (int step : {0, 1, 3, 5}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(decode("\xEF\xBB\xBF" "data: {\"k\":\"\xEF\xBB\xBF\"}\n\n", step),
                  QList<RoomServerEvent>{event("message", "{\"k\":\"\xEF\xBB\xBF\"}")});
    }
    // The byte FF cannot occur in UTF-8, so it fails as soon as it is read.
    EXPECT_THROW(decode("data: {\"k\":\"\xff\"}\n\n"), core::FormatError);
    // These are the first two bytes of a three-byte character, so only the end of the stream shows
    // that it is incomplete. The error is raised even though a whole event came before it.
    EXPECT_THROW(decode("data: {}\n\n\xe6\xb1"), core::FormatError);
}

TEST(RoomEventDecoder, StreamsFromAnAsyncBody)
{
    // The pieces break inside the word "data" and between a CR and its LF.
    auto body = []() -> QCoro::AsyncGenerator<QByteArray> {
        co_yield QByteArray("event: chat\nda");
        co_yield QByteArray("ta: {\"n\":1}\r");
        co_yield QByteArray("\n\r\ndata: {\"n\":2}\n\n");
    };
    auto collect = [](QCoro::AsyncGenerator<QByteArray> source) -> QCoro::Task<QList<RoomServerEvent>> {
        QList<RoomServerEvent> events;
        QCORO_FOREACH(const RoomServerEvent &e, core::decodeRoomEvents(std::move(source))) {
            events.append(e);
        }
        co_return events;
    };
    EXPECT_EQ(test_support::waitFor(collect(body())),
              (QList<RoomServerEvent>{event("chat", R"({"n":1})"), event("message", R"({"n":2})")}));
}
