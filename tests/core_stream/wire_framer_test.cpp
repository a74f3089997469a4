/*
 * Tests how a streamed model reply is cut into frames, first with WireFramer alone and then
 * through the lazy modelFrames generator. The framer tables run through frame(), which turns
 * delivered frames and a final failure into one list of strings, so a row shows both what came out
 * before a failure and the failure itself. The same body is fed in several chunk sizes, because
 * chunk borders must not change the result. The generator tests use a BodyProbe, which records how
 * many chunks were pulled and whether the body was released.
 */
#include "core/failures.h"
#include "core/stream/model_frames.h"
#include "core/stream/wire_framer.h"
#include "chunked_body.h"
#include "failure_text.h"
#include "printers.h"
#include "wait_for.h"

#include <gtest/gtest.h>

using core::FrameOptions;
using core::WireFrame;
using core::WireFramer;
using test_support::BodyProbe;
using test_support::bodyOf;
using test_support::ReleaseMark;
using test_support::split;

namespace {

// Frames as "event|data", or the failure's kind and message, for chunks of the given size.
QStringList frame(const QByteArray &body, FrameOptions options = {}, int chunkSize = 0)
{
    WireFramer framer(options);
    // Lives outside the try, so frames delivered before a throw can still be listed in the catch
    // block.
    QList<WireFrame> frames;
    QStringList out;
    try {
        for (const QByteArray &chunk : split(body, chunkSize))
            framer.push(chunk, frames);
        // Needed for the end of the body: an NDJSON line without a line end comes out here, and a
        // character cut off by the end is reported here.
        framer.finish(frames);
    } catch (...) {
        // Frames first, failure last: {"message|ab", kFrameTooLarge} means one frame was delivered
        // before the limit was hit.
        for (const WireFrame &f : frames)
            out.append(f.event + u'|' + f.text());
        out.append(QStringLiteral("!") + test_support::failureText(std::current_exception()));
        return out;
    }
    for (const WireFrame &f : frames)
        out.append(f.event + u'|' + f.text());
    return out;
}

const QString kFrameTooLarge = QStringLiteral("!ApiFailure: 模型协议内容超过安全上限");
const QString kWireTooLarge = QStringLiteral("!ApiFailure: 模型传输超过安全上限");
const QString kNotUtf8 = QStringLiteral("!FormatError: 模型数据流不是有效的 UTF-8");

} // namespace

TEST(WireFramer, ServerSentEvents)
{
    // LF, CR and CRLF each end a line, and several data lines are joined with a newline. Just one
    // space after the colon is dropped, so "data:  x" keeps one. A bare "data" is an empty line,
    // hence "\ny". An event name without data gives no frame and does not carry over to the next
    // one, and a frame not closed by a blank line is dropped at the end.
    const struct { const char *body; QStringList frames; } cases[] = {
        {"data: a\r\ndata: b\r\n\r\n", {"message|a\nb"}},
        {"event: delta\ndata: {}\n\ndata: x\n\n", {"delta|{}", "message|x"}},
        {"data: a\r\rdata: b\r\n\n", {"message|a", "message|b"}},
        {"data:x\n\ndata:  x\n\ndata\ndata: y\n\n", {"message|x", "message| x", "message|\ny"}},
        {": keep-alive\n\n", {}},
        {"event: ping\n\ndata: y\n\n", {"message|y"}},
        {"event:\ndata: z\n\n", {"message|z"}},
        {"id: 1\nretry: 5\nfoo: bar\ndatax: no\ndata: q\n\n", {"message|q"}},
        {"data: first\n\ndata: x", {"message|first"}},
        {"data: 汐😀\n\n", {"message|汐😀"}},
        {"data: a:b: c\n\n", {"message|a:b: c"}},
        {"\n\n\r\n\rdata: e\n\n", {"message|e"}},
    };
    for (const auto &c : cases) {
        // Size 0 is the whole body as one chunk. Size 1 separates the CR from the LF of a CRLF,
        // and sizes 1 and 3 both cut the four-byte emoji.
        for (const int chunkSize : {0, 1, 3}) {
            SCOPED_TRACE(std::string(c.body) + " / chunk " + std::to_string(chunkSize));
            EXPECT_EQ(frame(QByteArray(c.body), {}, chunkSize), c.frames);
        }
    }
}

TEST(WireFramer, NewlineDelimitedJson)
{
    const FrameOptions ndjson{.ndjson = true};
    // Each line is trimmed and passed on as a "message" frame; blank lines give nothing. Trimming
    // covers Unicode spaces too: c2 a0 is U+00A0 and e3 80 80 is U+3000. The last row shows that a
    // line is neither read as an event field nor checked for being JSON.
    const struct { const char *body; QStringList frames; } cases[] = {
        {"  {\"a\":1}  \n\n{\"b\":2}", {"message|{\"a\":1}", "message|{\"b\":2}"}},
        {"{\"a\":1}\r\n{\"b\":2}\r\n", {"message|{\"a\":1}", "message|{\"b\":2}"}},
        {"\xc2\xa0{\"c\":3}\xe3\x80\x80\n \t\n", {"message|{\"c\":3}"}},
        {"event: x\n", {"message|event: x"}},
    };
    for (const auto &c : cases) {
        for (const int chunkSize : {0, 1}) {
            SCOPED_TRACE(std::string(c.body) + " / chunk " + std::to_string(chunkSize));
            EXPECT_EQ(frame(QByteArray(c.body), ndjson, chunkSize), c.frames);
        }
    }
}

TEST(WireFramer, FrameBudgetCountsLinesAndTheirEnds)
{
    // The limit is inclusive and counts UTF-8 bytes, not characters: "data: 汐" is 6 + 3 bytes, 10
    // with its line end. A CRLF costs one byte like a plain LF, so "data: ab\r\n" fits into 9. In
    // NDJSON {"a":123} is 9 bytes and fits into 10 with its line end, while {"a":1234} needs 11.
    const struct { const char *body; qint64 eventBytes; bool ndjson; QStringList frames; } cases[] = {
        // "data: ab" and its line end are 9 bytes; the blank line only closes the frame.
        {"data: ab\n\n", 9, false, {"message|ab"}},
        {"data: ab\n\n", 8, false, {kFrameTooLarge}},
        {"data: ab\r\n\r\n", 9, false, {"message|ab"}},
        // Ignored lines count too, and the count starts again with every frame.
        {": 12345\ndata: a\n\n", 16, false, {"message|a"}},
        {": 12345\ndata: a\n\n", 15, false, {kFrameTooLarge}},
        {"data: ab\n\ndata: cd\n\n", 9, false, {"message|ab", "message|cd"}},
        // A line still arriving counts as it arrives.
        {"data: ab\n\ndata: toolong", 9, false, {"message|ab", kFrameTooLarge}},
        {"{\"a\":123}\n{\"b\":456}\n", 10, true, {"message|{\"a\":123}", "message|{\"b\":456}"}},
        {"{\"a\":1234}\n", 10, true, {kFrameTooLarge}},
        {"data: 汐\n\n", 10, false, {"message|汐"}},
        {"data: 汐\n\n", 9, false, {kFrameTooLarge}},
    };
    for (const auto &c : cases) {
        for (const int chunkSize : {0, 1}) {
            SCOPED_TRACE(std::string(c.body) + " / " + std::to_string(c.eventBytes) + " / chunk " + std::to_string(chunkSize));
            EXPECT_EQ(frame(QByteArray(c.body), {.eventBytes = c.eventBytes, .ndjson = c.ndjson}, chunkSize), c.frames);
        }
    }
}

TEST(WireFramer, LongLineFailsSoonAfterPassingTheBudget)
{
    // One 200 KiB chunk: the frame before the line is delivered, and the line fails within the
    // first pieces instead of after the whole chunk has been scanned.
    const QByteArray body = "data: a\n\ndata: " + QByteArray(200 * 1024, 'x');
    EXPECT_EQ(frame(body, {.eventBytes = 20'000}), (QStringList{"message|a", kFrameTooLarge}));
    // The budget of 20,000 lies between one piece (16,384) and two (32,768), so the line passes it
    // in the second piece. A changed piece size stops the build here, so that the numbers above
    // get looked at again.
    static_assert(WireFramer::kPieceBytes == 16'384);
}

TEST(WireFramer, WireBudgetIsCheckedBeforeAChunkIsRead)
{
    // The wire budget adds up over all pushes: 9 + 10 = 19 bytes fit into 20, and the third chunk
    // would make 28.
    WireFramer framer({.wireBytes = 20});
    QList<WireFrame> frames;
    framer.push("data: a\n\n", frames);
    framer.push("data: bb\n\n", frames);
    ASSERT_EQ(frames.size(), 2);
    try {
        framer.push("data: c\n\n", frames);
        FAIL() << "a body over its budget was read";
    } catch (const core::ApiFailure &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("模型传输超过安全上限"));
        EXPECT_FALSE(failure.statusCode().has_value());
    }
    // The refused chunk held a complete frame, yet nothing of it was delivered.
    EXPECT_EQ(frames.size(), 2);

    // A chunk of 40,000 bytes passes whole through the budget check before any of it is framed.
    const QByteArray big = "data: x\n\n" + QByteArray(40'000 - 9, ':');
    // The first 9 bytes are a complete frame, but one byte over the budget refuses the whole
    // chunk. With two more bytes and a budget of exactly 40,002 the body passes, and the colon
    // line is ignored as a comment.
    EXPECT_EQ(frame(big, {.wireBytes = 39'999}), QStringList{kWireTooLarge});
    EXPECT_EQ(frame(big + "\n\n", {.wireBytes = 40'002}), QStringList{"message|x"});
}

TEST(WireFramer, StrictUtf8)
{
    // The first row holds the highest code point and U+FFFF, both valid. Refused are overlong
    // forms (c0 af, e0 80 80), a surrogate (ed a0 80), a value above U+10FFFF (f4 90 80 80), a
    // five-byte form, a lone continuation byte and a sequence cut short by a space or by the end
    // of the body.
    const struct { QByteArray body; QStringList frames; } cases[] = {
        {"data: \xf4\x8f\xbf\xbf|\xef\xbf\xbf\n\n", {QStringLiteral("message|") + QString::fromUcs4(U"\U0010FFFF|\uFFFF")}},
        {"data: ok\n\ndata: \xc0\xaf\n\n", {"message|ok", kNotUtf8}},
        {"data: ok\n\ndata: \xe0\x80\x80\n\n", {"message|ok", kNotUtf8}},
        {"data: \xed\xa0\x80\n\n", {kNotUtf8}},
        {"data: \xf4\x90\x80\x80\n\n", {kNotUtf8}},
        {"data: \xf8\x88\x80\x80\x80\n\n", {kNotUtf8}},
        {"data: \x80\n\n", {kNotUtf8}},
        {"data: \xe6\xb1 \n\n", {kNotUtf8}},
        {"data: ok\n\n\xe6\xb1", {"message|ok", kNotUtf8}},
    };
    for (const auto &c : cases) {
        for (const int chunkSize : {0, 1, 2}) {
            SCOPED_TRACE(c.body.toStdString() + " / chunk " + std::to_string(chunkSize));
            EXPECT_EQ(frame(c.body, {}, chunkSize), c.frames);
        }
    }
}

namespace {

// Takes up to count frames as text, with a failure appended as in frame(). The generator is a
// by-value parameter, so it lives in this coroutine and still exists in the catch block. The flag
// copied there therefore shows that the body was released by the failure itself and not by the
// generator's destruction.
QCoro::Task<QStringList> takeFrames(QCoro::AsyncGenerator<WireFrame> frames, int count,
                                    std::shared_ptr<BodyProbe> probe, bool *releasedAtFailure)
{
    QStringList taken;
    try {
        auto it = co_await frames.begin();
        while (it != frames.end()) {
            taken.append((*it).text());
            // Must come before the advance, which could pull another chunk that the consumer never
            // asked for.
            if (taken.size() == count)
                break;
            co_await ++it;
        }
    } catch (...) {
        *releasedAtFailure = probe->released;
        taken.append(QStringLiteral("!") + test_support::failureText(std::current_exception()));
    }
    co_return taken;
}

QCoro::AsyncGenerator<QByteArray> failingBody(std::shared_ptr<BodyProbe> probe)
{
    // A local of the coroutine, so the throw below destroys it while unwinding.
    ReleaseMark mark{probe};
    ++probe->pulled;
    co_yield QByteArray("data: one\n\n");
    throw core::ApiFailure(QStringLiteral("模型响应超时，请稍后重试"));
}

} // namespace

TEST(ModelFrames, ReadsOnlyWhatTheConsumerTakes)
{
    auto probe = std::make_shared<BodyProbe>();
    const QList<QByteArray> chunks = {"data: 1\n\n", "data: 2\n\n", "data: 3\n\n"};
    {
        // Creating the generator runs nothing; even dropping it unused must not touch the body.
        auto frames = core::modelFrames(bodyOf(chunks, probe));
        EXPECT_EQ(probe->pulled, 0);
    }
    EXPECT_EQ(probe->pulled, 0);

    probe = std::make_shared<BodyProbe>();
    bool released = false;
    EXPECT_EQ(test_support::waitFor(takeFrames(core::modelFrames(bodyOf(chunks, probe)), 1, probe, &released)),
              QStringList{"1"});
    EXPECT_EQ(probe->pulled, 1);
    EXPECT_TRUE(probe->released);
}

TEST(ModelFrames, FailuresArriveAfterEarlierFramesWithTheBodyReleased)
{
    auto probe = std::make_shared<BodyProbe>();
    bool released = false;
    // The first two frames need 8 bytes each and fit into the limit of 10; the third does not. All
    // three are in the first chunk, so the second chunk must stay unpulled.
    const QList<QByteArray> chunks = {"data: 1\n\ndata: 2\n\ndata: 333333333333\n\n", "data: 4\n\n"};
    EXPECT_EQ(test_support::waitFor(takeFrames(core::modelFrames(bodyOf(chunks, probe), {.eventBytes = 10}), 10,
                                               probe, &released)),
              (QStringList{"1", "2", "!ApiFailure: 模型协议内容超过安全上限"}));
    EXPECT_TRUE(released);
    EXPECT_EQ(probe->pulled, 1);

    // A failure of the body itself (here its idle limit) passes on unchanged.
    probe = std::make_shared<BodyProbe>();
    EXPECT_EQ(test_support::waitFor(takeFrames(core::modelFrames(failingBody(probe)), 10, probe, &released)),
              (QStringList{"one", "!ApiFailure: 模型响应超时，请稍后重试"}));
}
