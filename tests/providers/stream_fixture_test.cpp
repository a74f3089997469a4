/*
 * Decodes recorded streams and compares events, completion and failure with what stream_cases.json
 * expects. Each case is replayed under every entry of kChunkings: split cuts the body,
 * decodeModelStream reads the pieces and collect gathers the Outcome, which must be the same each
 * time.
 */
#include "providers/model_stream.h"
#include "chunked_body.h"
#include "fixture_files.h"
#include "printers.h"
#include "stream_helpers.h"
#include "wait_for.h"

#include <gtest/gtest.h>

using namespace stream_helpers;
using core::Json;
using test_support::bodyOf;
using test_support::split;

namespace {

// One way to cut a body. A size of 0 leaves it whole; with seed 0 the pieces have exactly that
// size, otherwise it is the upper bound of random ones. The seeds are fixed so that a failure can
// be repeated.
struct Chunking
{
    const char *name;
    int size;
    unsigned seed;
};

// Decoding must not depend on where the network splits the body: whole, byte by byte (which
// splits every multi-byte character and every CR LF), and at random places.
const Chunking kChunkings[] = {
    {"whole", 0, 0}, {"1 byte", 1, 0}, {"2 bytes", 2, 0}, {"7 bytes", 7, 0},
    {"random up to 5", 5, 11}, {"random up to 40", 40, 23}, {"random up to 300", 300, 37},
};

} // namespace

TEST(StreamFixtures, DecodeEveryProtocolUnderEveryChunking)
{
    const Json cases = test_support::fixtureJson(QStringLiteral("stream_cases.json"));
    // With an empty or shortened case list the loop below would pass without testing much.
    ASSERT_GE(cases.size(), 40u);
    for (const Json &c : cases) {
        const QString name = core::jsonText(c, "name");
        const QByteArray body = test_support::fixtureBytes(QStringLiteral("streams/") + core::jsonText(c, "file"));
        QStringList expectedEvents;
        for (const Json &event : c["events"])
            expectedEvents.append(core::fromUtf8(event.get<std::string>()));

        for (const Chunking &chunking : kChunkings) {
            SCOPED_TRACE(name.toStdString() + " / " + chunking.name);
            const Outcome outcome = test_support::waitFor(collect(providers::decodeModelStream(
                bodyOf(split(body, chunking.size, chunking.seed)), core::jsonText(c, "protocol"),
                c.value("toolsEnabled", false), core::jsonText(c, "callPrefix", QStringLiteral("ollama_0")),
                providers::ModelLimits{})));

            // Compared for failing cases too: events decoded before the failure have already
            // reached the consumer.
            EXPECT_EQ(outcome.events, expectedEvents);
            EXPECT_FALSE(outcome.eventAfterComplete);
            if (c.contains("failure")) {
                EXPECT_FALSE(outcome.completion.has_value());
                // Joined the same way as failureText writes it, kind, colon, message.
                EXPECT_EQ(outcome.failure,
                          core::jsonText(c["failure"], "kind") + QStringLiteral(": ") + core::jsonText(c["failure"], "message"));
            } else {
                EXPECT_EQ(outcome.failure, QString());
                // Must be an ASSERT, since the next line dereferences the completion.
                ASSERT_TRUE(outcome.completion.has_value());
                EXPECT_EQ(core::jsonDump(*outcome.completion), core::jsonDump(c["completion"]));
            }
        }
    }
}
