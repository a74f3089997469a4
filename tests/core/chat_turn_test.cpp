/*
 * Pins down the JSON form of a chat turn in both directions, and the rules for its times, flags
 * and identity. Turns are built from a Fields value, written as JSON and read back, which fixes
 * the member order, the defaults for absent members and the error type for wrong ones. To get a
 * changed turn, the tests edit a copy of the fields and build a new turn from it.
 */
#include "core/chat_turn.h"
#include "core/failures.h"
#include "printers.h"

#include <gtest/gtest.h>

using core::ChatTurn;
using core::Json;

namespace {

ChatTurn sampleTurn()
{
    ChatTurn::Fields f;
    f.id = QStringLiteral("app-1-00");
    f.user = QStringLiteral("你好");
    f.assistant = QStringLiteral("晚上好");
    // This many microseconds after the epoch is 2023-11-14T22:13:20.123 UTC, the text expected in
    // the written JSON.
    f.createdAt = core::DateTimeValue::utcFromMicroseconds(1'700'000'000'123'000);
    f.pending = true;
    return ChatTurn(f);
}

} // namespace

TEST(ChatTurn, WritesMembersInOrderWithNullImage)
{
    // A missing image is still written, as null, while the other optional members are left out.
    EXPECT_EQ(core::jsonDump(sampleTurn().toJson()),
              R"({"id":"app-1-00","user":"你好","assistant":"晚上好","createdAt":"2023-11-14T22:13:20.123Z",)"
              R"("pending":true,"image":null,"memoryEnabled":true})");
}

TEST(ChatTurn, WritesOptionalMembersOnlyWhenPresent)
{
    ChatTurn::Fields f = sampleTurn().fields();
    f.memorySource = QStringLiteral("local");
    f.localMemoryKey = QStringLiteral("demo");
    f.image = Json::parse(R"({"name":"a.png"})");
    f.deepseek = Json::parse(R"({"files":[]})");
    f.memoryEnabled = false;
    const Json json = ChatTurn(f).toJson();
    // Collected in iteration order, because the position of each member is part of what is
    // checked.
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "user", "assistant", "createdAt", "pending", "image",
                                              "deepseek", "memoryEnabled", "memorySource", "localMemoryKey"}));
    EXPECT_EQ(ChatTurn::fromJson(json), ChatTurn(f));
}

TEST(ChatTurn, ReadsLenientFlags)
{
    // Only real JSON booleans count: 1 and 0 are ignored, which leaves pending at false and
    // memoryEnabled at true. The source is compared with its case, so LOCAL reads as cloud, and an
    // image that is a string instead of an object counts as absent.
    const struct { const char *extra; bool pending, memoryEnabled; const char *source; bool hasImage; } cases[] = {
        {"", false, true, "cloud", false},
        {R"(,"pending":1,"memoryEnabled":0)", false, true, "cloud", false},
        {R"(,"pending":true,"memoryEnabled":false,"memorySource":"local")", true, false, "local", false},
        {R"(,"memorySource":"LOCAL")", false, true, "cloud", false},
        {R"(,"image":"data:x")", false, true, "cloud", false},
        {R"(,"image":{"name":"p"})", false, true, "cloud", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extra);
        const ChatTurn turn = ChatTurn::fromJson(Json::parse(
            std::string(R"({"id":"t","user":"","assistant":"a","createdAt":"2024-01-02T03:04:05.000")") + c.extra + "}"));
        EXPECT_EQ(turn.isPending(), c.pending);
        EXPECT_EQ(turn.isMemoryEnabled(), c.memoryEnabled);
        EXPECT_EQ(turn.memorySource(), QString::fromUtf8(c.source));
        EXPECT_EQ(turn.image().has_value(), c.hasImage);
    }
}

TEST(ChatTurn, RefusesMissingOrWrongFields)
{
    // A required member that is missing, null or of the wrong type gives a TypeError, as does a
    // localMemoryKey that is a number. A createdAt that is a string but not a date gives a
    // FormatError instead.
    const char *typeErrors[] = {
        R"({"user":"","assistant":"","createdAt":"2024-01-01T00:00:00"})",
        R"({"id":1,"user":"","assistant":"","createdAt":"2024-01-01T00:00:00"})",
        R"({"id":"x","user":"","assistant":"","createdAt":"2024-01-01T00:00:00","localMemoryKey":3})",
        R"({"id":"x","user":"","assistant":null,"createdAt":"2024-01-01T00:00:00"})",
    };
    for (const char *text : typeErrors) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ChatTurn::fromJson(Json::parse(text)), core::TypeError);
    }
    EXPECT_THROW(ChatTurn::fromJson(Json::parse(R"({"id":"x","user":"","assistant":"","createdAt":"yesterday"})")),
                 core::FormatError);
    // For the optional localMemoryKey an explicit null is as good as leaving it out.
    EXPECT_NO_THROW(ChatTurn::fromJson(
        Json::parse(R"({"id":"x","user":"","assistant":"","createdAt":"2024-01-01T00:00:00","localMemoryKey":null})")));
}

TEST(ChatTurn, TimesRoundTripLocalAndUtc)
{
    // An offset is folded into UTC, so 08:30:15+08:00 becomes 00:30:15.000Z, while text without
    // one stays local. Digits past the microseconds are cut and not rounded: .1234567 gives
    // .123456. The fraction is written with three digits, or with six when the microseconds need
    // them.
    const struct { const char *text; const char *written; bool utc; } cases[] = {
        {"2024-05-01T08:30:15.123", "2024-05-01T08:30:15.123", false},
        {"2024-05-01T08:30:15.123456Z", "2024-05-01T08:30:15.123456Z", true},
        {"2024-05-01T08:30:15+08:00", "2024-05-01T00:30:15.000Z", true},
        {"2024-05-01 08:30:15.1234567Z", "2024-05-01T08:30:15.123456Z", true},
        {"2024-05-01", "2024-05-01T00:00:00.000", false},
        {"+275760-09-13T00:00:00Z", "+275760-09-13T00:00:00.000Z", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = core::DateTimeValue::parseIso8601(QString::fromUtf8(c.text));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->isUtc(), c.utc);
        EXPECT_EQ(parsed->toIso8601(), QString::fromUtf8(c.written));
    }
    // Past the range of a date, up to where the microseconds would overflow and beyond.
    for (const char *bad : {"2024-13-01T00:00:00", "2024-02-30", "noon", "2024-05-01T08:30:15.123 UTC",
                            "+275760-09-13T00:00:00.001Z", "+275760-09-13T00:00:00-00:01",
                            "+551520-09-13T00:00:00Z", "-999999-01-01T00:00:00Z", "+999999-12-31"}) {
        SCOPED_TRACE(bad);
        // The last accepted instant is +275760-09-13T00:00:00Z. One millisecond more is refused,
        // and so is the same clock time at -00:01, which is a minute later in UTC.
        EXPECT_FALSE(core::DateTimeValue::parseIso8601(QString::fromUtf8(bad)).has_value());
    }
}

TEST(ChatTurn, SyncedChangesOnlyPending)
{
    const ChatTurn pending = sampleTurn();
    const ChatTurn synced = pending.synced();
    EXPECT_FALSE(synced.isPending());
    ChatTurn::Fields expected = pending.fields();
    expected.pending = false;
    EXPECT_EQ(synced, ChatTurn(expected));
    EXPECT_TRUE(pending.isPending());
}

TEST(ChatTurn, SameRecordHoldsForCopiesOnlyNotForEqualRebuilds)
{
    const ChatTurn turn = sampleTurn();
    const ChatTurn copy = turn;
    // Equality compares the contents, sameRecord the identity: a copy stays the same record, but a
    // turn rebuilt from equal fields or made by synced() is a new one.
    const ChatTurn rebuilt(turn.fields());
    EXPECT_TRUE(copy.sameRecord(turn));
    EXPECT_EQ(rebuilt, turn);
    EXPECT_FALSE(rebuilt.sameRecord(turn));
    EXPECT_FALSE(turn.synced().sameRecord(turn));
}
