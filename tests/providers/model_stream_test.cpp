/*
 * Feeds hand-written event-stream bodies to decodeModelStream and checks where it stops reading
 * and at what size its limits refuse a body. Each test wraps its chunks with bodyOf, gathers the
 * decoded events with collect, and blocks in waitFor until the Outcome is ready.
 */
#include "providers/model_stream.h"
#include "chunked_body.h"
#include "printers.h"
#include "stream_helpers.h"
#include "wait_for.h"

#include <gtest/gtest.h>

using namespace stream_helpers;
using test_support::BodyProbe;
using test_support::bodyOf;

TEST(DecodeModelStream, StopsReadingAtTheEndEvent)
{
    auto probe = std::make_shared<BodyProbe>();
    // The done event is the second of four chunks, so a decoder that stops there has pulled 2 and
    // the late deltas stay out of the events.
    const QList<QByteArray> chunks = {
        "event: delta\ndata: {\"text\":\"a\"}\n\n",
        "event: done\ndata: {\"reply\":\"a\"}\n\n",
        "event: delta\ndata: {\"text\":\"late\"}\n\n",
        "event: delta\ndata: {\"text\":\"later\"}\n\n",
    };
    const Outcome outcome = test_support::waitFor(
        collect(providers::decodeModelStream(bodyOf(chunks, probe), QStringLiteral("proxy"), false, {}, {})));
    EXPECT_EQ(outcome.events, QStringList{"text:a"});
    ASSERT_TRUE(outcome.completion.has_value());
    EXPECT_EQ(probe->pulled, 2);
    EXPECT_TRUE(probe->released);
}

TEST(DecodeModelStream, FrameAndWireBudgetsComeFromTheLimits)
{
    const QByteArray body = "data: {\"choices\":[{\"delta\":{\"content\":\"abc\"},\"finish_reason\":\"stop\"}]}\n\n";
    providers::ModelLimits limits;
    // Two bytes less than the body is the data line without its two newlines; that budget is
    // already too small, so line ends count toward the frame.
    limits.frameBytes = body.size() - 2;
    Outcome outcome = test_support::waitFor(
        collect(providers::decodeModelStream(bodyOf({body}), QStringLiteral("openai"), false, {}, limits)));
    EXPECT_EQ(outcome.failure, QStringLiteral("ApiFailure: 模型协议内容超过安全上限"));

    // Back to the defaults, so that only the wire budget can refuse the body. It is inclusive:
    // size - 1 fails and size passes.
    limits = {};
    limits.wireBytes = body.size() - 1;
    outcome = test_support::waitFor(
        collect(providers::decodeModelStream(bodyOf({body}), QStringLiteral("openai"), false, {}, limits)));
    EXPECT_EQ(outcome.failure, QStringLiteral("ApiFailure: 模型传输超过安全上限"));

    limits.wireBytes = body.size();
    outcome = test_support::waitFor(
        collect(providers::decodeModelStream(bodyOf({body}), QStringLiteral("openai"), false, {}, limits)));
    EXPECT_EQ(outcome.events, QStringList{"text:abc"});
}
