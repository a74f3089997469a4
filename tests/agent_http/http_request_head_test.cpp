/*
 * Feeds literal request bytes to parseRequestHead and ChunkedBodyDecoder and checks what they
 * report, with no socket involved. The head tests read the returned HeadParse: one looks at the
 * parsed fields, the framing and the consumed count, the others at the state and the size limit.
 * The decoder tests pass wire bytes to feed, which returns a state and appends the decoded data to
 * the caller's array. A decoder keeps its position between calls, so each body gets a fresh one.
 */
#include "agent/http/http_request_head.h"

#include <gtest/gtest.h>

using namespace agent_http;

namespace {

// One row of the classification table. The name goes into the trace, so a failure says which head
// was judged wrongly.
struct HeadCase
{
    const char *name;
    QByteArray text;
    HeadParse::State state;
};

} // namespace

TEST(HttpRequestHead, ReadsMethodTargetHeadersAndFraming)
{
    const QByteArray text = "POST /mcp?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization:  Bearer abc \r\n"
                            "X-Twice: a\r\nx-twice: b\r\nContent-Length: 12\r\n\r\nbody follows";
    const HeadParse parse = parseRequestHead(text, 65536);
    ASSERT_EQ(parse.state, HeadParse::State::Complete);
    EXPECT_EQ(parse.head.method, "POST");
    EXPECT_EQ(parse.head.target, "/mcp?x=1");
    EXPECT_EQ(parse.head.path, "/mcp");
    // The wire has two blanks before the value and one after it; both ends are trimmed.
    EXPECT_EQ(parse.head.singleHeader("authorization"), QByteArray("Bearer abc"));
    EXPECT_EQ(parse.head.headerValues("x-twice"), (QList<QByteArray>{"a", "b"}));
    // A repeated header has no single value, so a caller of singleHeader can't take one of two
    // conflicting values by accident.
    EXPECT_FALSE(parse.head.singleHeader("x-twice").has_value());
    EXPECT_EQ(parse.framing.kind, BodyFraming::Kind::Length);
    EXPECT_EQ(parse.framing.length, 12);
    // The consumed count includes the blank line, so the body starts right there. Its 12 bytes
    // match the Content-Length above.
    EXPECT_EQ(text.mid(parse.consumed), "body follows");
}

TEST(HttpRequestHead, ClassifiesHeads)
{
    // Longer than the 65536 limit used below, so both heads built with it exceed the limit,
    // whether or not their blank line is present.
    const QByteArray big(70000, 'a');
    const HeadCase cases[] = {
        {"bare line feeds", "GET / HTTP/1.1\nHost: x\n\n", HeadParse::State::Complete},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", HeadParse::State::Complete},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n", HeadParse::State::Complete},
        {"same length twice", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n",
         HeadParse::State::Complete},
        {"no blank line yet", "GET / HTTP/1.1\r\nHost: x\r\n", HeadParse::State::Incomplete},
        {"nothing", "", HeadParse::State::Incomplete},
        {"HTTP/2", "GET / HTTP/2\r\n\r\n", HeadParse::State::Malformed},
        {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", HeadParse::State::Malformed},
        {"blank in target", "GET /a b HTTP/1.1\r\n\r\n", HeadParse::State::Malformed},
        {"missing version", "GET /\r\n\r\n", HeadParse::State::Malformed},
        {"bad method", "G(T / HTTP/1.1\r\n\r\n", HeadParse::State::Malformed},
        {"blank before colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", HeadParse::State::Malformed},
        {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", HeadParse::State::Malformed},
        {"no colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", HeadParse::State::Malformed},
        {"control byte in value", QByteArray("GET / HTTP/1.1\r\nA: b\x01\r\n\r\n"), HeadParse::State::Malformed},
        {"length and chunked", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         HeadParse::State::Malformed},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
         HeadParse::State::Malformed},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: -3\r\n\r\n", HeadParse::State::Malformed},
        {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", HeadParse::State::Malformed},
        {"gzip coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", HeadParse::State::Malformed},
        {"endless head", "GET / HTTP/1.1\r\nX: " + big, HeadParse::State::TooLarge},
        {"head ends past the limit", "GET / HTTP/1.1\r\nX: " + big + "\r\n\r\n", HeadParse::State::TooLarge},
    };
    for (const HeadCase &item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(parseRequestHead(item.text, 65536).state, item.state);
    }
}

TEST(HttpRequestHead, HeadExactlyAtTheLimitIsAccepted)
{
    QByteArray text = "GET / HTTP/1.1\r\nX: ";
    const QByteArray end = "\r\n\r\n";
    // The prefix takes 19 bytes and the end 4, so 65513 filler bytes bring the head to exactly
    // 65536.
    text += QByteArray(65536 - text.size() - end.size(), 'a') + end;
    ASSERT_EQ(text.size(), 65536);
    EXPECT_EQ(parseRequestHead(text, 65536).state, HeadParse::State::Complete);
    // One byte less of limit refuses the same head, although its closing blank line is in the
    // buffer.
    EXPECT_EQ(parseRequestHead(text + "GET", 65535).state, HeadParse::State::TooLarge);
}

TEST(ChunkedBodyDecoder, DecodesWholeAndBytewise)
{
    // The chunk extension and the trailer must not reach the output, and neither must the bytes
    // after the final blank line.
    const QByteArray wire = "5;name=value\r\nhello\r\n7\r\n, world\r\n0\r\nTrailer: yes\r\n\r\nignored";
    QByteArray whole;
    ChunkedBodyDecoder at;
    EXPECT_EQ(at.feed(wire, whole), ChunkedBodyDecoder::State::Done);
    EXPECT_EQ(whole, "hello, world");

    QByteArray pieces;
    ChunkedBodyDecoder slow;
    ChunkedBodyDecoder::State state = ChunkedBodyDecoder::State::Reading;
    // Single bytes split each size line and line end across calls. The loop also runs on past the
    // end of the body, so the decoder must stay Done when fed more.
    for (char c : wire)
        state = slow.feed(QByteArray(1, c), pieces);
    EXPECT_EQ(state, ChunkedBodyDecoder::State::Done);
    EXPECT_EQ(pieces, "hello, world");
}

TEST(ChunkedBodyDecoder, RefusesBrokenFraming)
{
    // Each body must be refused within a single feed. The size row is 2^60, which still fits a
    // signed 64-bit integer, so catching overflow alone would not refuse it.
    const QByteArray cases[] = {
        "x\r\nabc\r\n",                          // not hex
        "3\r\nabcd\r\n",                         // data longer than its size
        "3\r\nabc\r\n0\r\nno colon\r\n\r\n",     // bad trailer
        "1000000000000000\r\n",                  // size beyond any body
        "\r\n",                                  // empty size
        QByteArray(5000, '1'),                   // endless size line
    };
    for (const QByteArray &wire : cases) {
        // The trace is cut to 40 bytes because the last row is 5000 bytes long.
        SCOPED_TRACE(wire.left(40).toStdString());
        QByteArray out;
        ChunkedBodyDecoder decoder;
        EXPECT_EQ(decoder.feed(wire, out), ChunkedBodyDecoder::State::Malformed);
    }
}
