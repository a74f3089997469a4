/*
 * Pins the JSON form in which agent events, sessions and tools are written, and how events and
 * sessions are read back. Values are written out, compared as text where the order of members
 * matters, and decoded again, with a fake clock standing in for the present so that times can be
 * compared exactly. Input of the wrong shape must fail with the right kind of error. The last test
 * covers the failure raised when a model stays silent.
 */
#include "agent/base/agent_failure.h"
#include "agent/base/agent_records.h"

#include "failure_text.h"
#include "fake_clock.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace agent {
namespace {

using test_support::failureText;

// 2023-11-14T22:13:20 UTC, with a fraction set per test.
constexpr qint64 kBase = 1'700'000'000'000'000;

TEST(AgentEvent, RoundTripsAndWritesMillisecondsOnlyWhenMicrosecondsAreZero)
{
    struct Case
    {
        qint64 micros;
        QString fraction;
    };
    // 123,000 microseconds are whole milliseconds and give ".123", while 123,456 need all six
    // digits. A whole second still gets ".000".
    for (const Case &c : {Case{kBase + 123'000, QStringLiteral(".123")}, Case{kBase + 123'456, QStringLiteral(".123456")},
                          Case{kBase, QStringLiteral(".000")}}) {
        SCOPED_TRACE(c.fraction.toStdString());
        test_support::FakeClock clock(c.micros);
        const AgentEvent event(QStringLiteral("toolResult"), QStringLiteral("fs_read"), QStringLiteral("app-1-ab"),
                               core::Json{{"state", "completed"}, {"elapsedMs", 12}}, clock);
        const core::Json json = event.toJson();
        // Position 0 means the text starts this way, which fixes the order of the members. It
        // stops before the time, whose text depends on the time zone of the machine.
        ASSERT_EQ(core::jsonDump(json).find(R"({"type":"toolResult","text":"fs_read","id":"app-1-ab","data":{"state":"completed","elapsedMs":12},"at":")"),
                  0u);
        const QString at = core::fromUtf8(json.at("at").get<std::string>());
        EXPECT_TRUE(at.endsWith(c.fraction)) << at.toStdString();
        // The time is local and written without a zone mark. The expected value below is built by
        // the same local conversion, so the test holds in any time zone.
        EXPECT_FALSE(at.endsWith(QLatin1Char('Z')));
        EXPECT_EQ(at, core::DateTimeValue::localFromMicroseconds(c.micros).toIso8601());

        // This clock runs 99 seconds ahead, so an event that took its time from the clock instead
        // of the JSON would differ below.
        test_support::FakeClock later(c.micros + 99'000'000);
        const AgentEvent back = AgentEvent::fromJson(json, later);
        EXPECT_EQ(back.type(), event.type());
        EXPECT_EQ(back.text(), event.text());
        EXPECT_EQ(back.id(), event.id());
        EXPECT_EQ(back.data(), event.data());
        EXPECT_EQ(back.at(), event.at());
        EXPECT_EQ(back.toJson(), json);
    }
}

TEST(AgentEvent, DecodesDefaultsAndRefusesWrongKinds)
{
    test_support::FakeClock clock(kBase + 5);
    // Only the type and the text are given. The id becomes empty, the data an empty object, and
    // the time that of the clock.
    const AgentEvent bare = AgentEvent::fromJson(core::Json{{"type", "info"}, {"text", "x"}}, clock);
    EXPECT_EQ(bare.id(), QString());
    EXPECT_EQ(bare.data(), core::Json::object());
    EXPECT_EQ(bare.at(), core::DateTimeValue::localFromMicroseconds(kBase + 5));
    // Text that is no date falls back to the clock in the same way as a missing time.
    const AgentEvent unreadable = AgentEvent::fromJson(core::Json{{"type", "info"}, {"text", ""}, {"at", "soon"}}, clock);
    EXPECT_EQ(unreadable.at(), core::DateTimeValue::localFromMicroseconds(kBase + 5));

    // A member that is there with the wrong kind is refused even if it may be left out: a null id,
    // a list as data and a number as time all raise a TypeError.
    for (const char *text : {R"({"text":"x"})", R"({"type":"info","text":1})", R"({"type":"info","text":"x","id":null})",
                             R"({"type":"info","text":"x","data":[]})", R"({"type":"info","text":"x","at":5})", R"([])"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(failureText([&] { AgentEvent::fromJson(core::Json::parse(text)); }).startsWith("TypeError"));
    }
}

TEST(AgentSession, DecodesStoredSessionsAndRefusesOtherShapes)
{
    test_support::FakeClock clock;
    // The bare 3 among the events is no object and is skipped, so three entries leave two events.
    const AgentSession session = AgentSession::decode(
        QString::fromUtf8(R"({"id":"s","owner":"o","workspace":"/w","events":[3,{"type":"user","text":"a"},{"type":"done","text":"本轮已结束"}]})"),
        clock);
    ASSERT_EQ(session.events.size(), 2);
    EXPECT_EQ(session.events[1].text(), QStringLiteral("本轮已结束"));
    EXPECT_FALSE(session.nativeId);

    // A session without a native id still writes the member, as null, and reading that null gives
    // an absent id again.
    const core::Json written = AgentSession{QStringLiteral("s"), QStringLiteral("o"), QStringLiteral("/w"), session.events, std::nullopt}.toJson();
    EXPECT_TRUE(written.at("nativeId").is_null());
    // rfind with position 0 tries the start of the text alone, so this is a prefix test.
    EXPECT_EQ(core::jsonDump(written).rfind(R"({"id":"s","owner":"o","workspace":"/w","events":[{"type":"user")", 0), 0u);
    const AgentSession again = AgentSession::decode(core::jsonDumpText(written), clock);
    EXPECT_FALSE(again.nativeId);
    EXPECT_EQ(again.toJson(), written);

    const AgentSession native = AgentSession::decode(QStringLiteral(R"({"id":"s","owner":"o","workspace":"/w","events":[],"nativeId":"ses_1"})"));
    EXPECT_EQ(native.nativeId.value_or(QString()), QStringLiteral("ses_1"));

    struct Case
    {
        const char *text;
        const char *kind;
    };
    // Text that cannot be parsed gives a FormatError, JSON of another shape a TypeError. An event
    // that is an object but lacks its text fails the whole session, unlike the bare number above.
    for (const Case &c : {Case{"", "FormatError"}, Case{"{", "FormatError"}, Case{"[]", "TypeError"},
                          Case{R"({"id":"s","owner":"o","workspace":"/w"})", "TypeError"},
                          Case{R"({"id":1,"owner":"o","workspace":"/w","events":[]})", "TypeError"},
                          Case{R"({"id":"s","owner":"o","workspace":"/w","events":[],"nativeId":2})", "TypeError"},
                          Case{R"({"id":"s","owner":"o","workspace":"/w","events":[{"type":"user"}]})", "TypeError"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(failureText([&] { AgentSession::decode(QString::fromUtf8(c.text)); }).startsWith(QLatin1String(c.kind)));
    }
}

TEST(AgentTool, SchemaAlwaysListsRequiredAndForbidsExtraArguments)
{
    // "required" is left unset at first, and the schema must still contain it as an empty list.
    // The whole text is compared, so the order of the members counts too.
    AgentTool tool;
    tool.name = QStringLiteral("fs_list");
    tool.description = QStringLiteral("List.");
    tool.properties = core::Json{{"path", {{"type", "string"}}}};
    EXPECT_EQ(core::jsonDump(tool.toJson()),
              R"({"name":"fs_list","description":"List.","inputSchema":{"type":"object","properties":{"path":{"type":"string"}},"required":[],"additionalProperties":false}})");
    tool.required = {QStringLiteral("path")};
    EXPECT_EQ(core::jsonDump(tool.schema().at("required")), R"(["path"])");
    // Nothing above sets the summary, so this is the default a tool has until it is given its own.
    EXPECT_EQ(tool.approvalSummary, QStringLiteral("此操作会写入外部服务"));
}

TEST(AgentResponseTimeout, IsAnApiFailureWithItsMessageAndNoStatus)
{
    // Caught through the base type, so code that handles an ApiFailure handles the timeout as
    // well. It has no status because no HTTP reply stands behind it.
    try {
        throw AgentResponseTimeout();
    } catch (const core::ApiFailure &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("自动模式长时间未收到模型输出"));
        EXPECT_FALSE(failure.statusCode());
    }
}

} // namespace
} // namespace agent
