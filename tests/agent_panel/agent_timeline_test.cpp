/*
 * Checks the functions that turn raw agent events into what the timeline shows: which entries are
 * visible, in what order, and with which row texts, keys and error line. No widgets are involved;
 * events are built by hand, passed through agentTimeline or a text helper, and compared as plain
 * strings. One fake clock serves the whole file, so time stamps are predictable. The overload that
 * takes an AgentTimelineMerges keeps merged rows between calls, and it must give the same answer
 * as the one without.
 */
#include "agent/panel/agent_timeline.h"

#include "fake_clock.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace agent {
namespace {

using core::Json;

// The reading is fixed because it shows up in results: the key of an event without an id ends in
// this number.
test_support::FakeClock clock{1'741'064'767'089'000};

// Text is read as UTF-8 because the cases contain Chinese; types and ids are plain ASCII.
AgentEvent event(const char *type, const char *text, const char *id = "", Json data = Json::object())
{
    return AgentEvent(QString::fromLatin1(type), QString::fromUtf8(text), QString::fromLatin1(id), std::move(data), clock);
}

// "type text id {data}" per entry, the form the cases compare.
QStringList shown(const QList<AgentEvent> &timeline)
{
    // An empty id still leaves its separators, so an entry without one has two spaces before its
    // data, as in "commentary kept  {}".
    QStringList lines;
    for (const AgentEvent &entry : timeline)
        lines.append(entry.type() + u' ' + entry.text() + u' ' + entry.id() + u' ' + core::jsonDumpText(entry.data()));
    return lines;
}

TEST(AgentTimeline, DerivesTheVisibleEntries)
{
    struct Case
    {
        const char *name;
        QList<AgentEvent> events;
        QStringList expected;
    };
    // The first case also fixes the key order of a merge: the start's keys come first, "state"
    // keeps its place but takes the result's value, and "elapsedMs" is added at the end.
    const Case cases[] = {
        {"a start and its result make one row, the result's data winning",
         {event("toolStart", "fs_read", "t1", Json{{"arguments", {{"path", "a"}}}, {"state", "running"}}),
          event("toolResult", "fs_read", "t1", Json{{"state", "ok"}, {"elapsedMs", 4}})},
         {R"(toolResult fs_read t1 {"arguments":{"path":"a"},"state":"ok","elapsedMs":4})"}},
        {"a start without a result stays a start",
         {event("toolStart", "command", "t2", Json{{"state", "running"}})},
         {R"(toolStart command t2 {"state":"running"})"}},
        {"a result without a start stands alone",
         {event("toolResult", "fs_list", "t3", Json{{"state", "failed"}})},
         {R"(toolResult fs_list t3 {"state":"failed"})"}},
        {"discarded, empty and done events are hidden",
         {event("assistant", "gone", "a1", Json{{"discarded", true}}), event("assistant", ""), event("done", "本轮已结束"),
          event("commentary", "kept")},
         {"commentary kept  {}"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(agentTimeline(c.events, clock)), c.expected);
        // Kept merges give the same rows, the first time and again.
        AgentTimelineMerges merges;
        // The first call fills merges and the second finds it filled; both must match the call
        // that keeps nothing.
        EXPECT_EQ(shown(agentTimeline(c.events, clock, merges)), c.expected);
        EXPECT_EQ(shown(agentTimeline(c.events, clock, merges)), c.expected);
    }
}

TEST(AgentTimeline, ALeadInStandsBeforeTheToolRowsItIntroduces)
{
    // A lead-in comes in two forms, an assistant event whose kind is "commentary" or an event of
    // type commentary. The cases use one of each, so both have to move alike.
    const Json leadIn{{"kind", "commentary"}};
    const Json answer{{"kind", "answer"}};
    const AgentEvent user = event("user", "task", "u");
    const AgentEvent tool1 = event("toolStart", "fs_read", "t1"), tool2 = event("toolStart", "command", "t2");
    const AgentEvent lead1 = event("assistant", "lead1", "p1", leadIn), lead2 = event("commentary", "lead2", "p2");
    const AgentEvent reply = event("assistant", "done", "p3", answer);
    // Has no id, so the order lists it by its text, "a.txt".
    const AgentEvent diff = event("diff", "a.txt");
    struct Case
    {
        const char *name;
        QList<AgentEvent> events;
        QStringList expected;
    };
    // In the second case lead2 goes back before t2 but not before t1, which lead1 has already
    // introduced. In the third, lead2 follows t1 yet stays put, because t1 has its lead-in. The
    // last case shows that the move does not cross an earlier task: lead2 stops after the second
    // "u".
    const Case cases[] = {
        {"delivered after its tool and diff", {user, tool1, diff, lead1, reply}, {"u", "p1", "t1", "a.txt", "p3"}},
        {"each of two late steps", {user, tool1, lead1, tool2, lead2, reply}, {"u", "p1", "t1", "p2", "t2", "p3"}},
        {"steps delivered in order stay", {user, lead1, tool1, lead2, tool2, reply}, {"u", "p1", "t1", "p2", "t2", "p3"}},
        {"an answer after tools stays after them", {user, tool1, reply}, {"u", "t1", "p3"}},
        {"a late lead-in after an earlier task's reply", {user, lead1, tool1, reply, user, tool2, lead2},
         {"u", "p1", "t1", "p3", "u", "p2", "t2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList order;
        for (const AgentEvent &entry : agentTimeline(c.events, clock))
            order.append(entry.id().isEmpty() ? entry.text() : entry.id());
        EXPECT_EQ(order, c.expected);
    }
}

TEST(AgentTimeline, KeptMergesFollowAChangedStartOrResult)
{
    // One merges object lives through the whole test, so each later step runs against rows kept
    // from the step before.
    AgentTimelineMerges merges;
    QList<AgentEvent> events{event("toolStart", "fs_read", "t1", Json{{"arguments", {{"path", "a.md"}}}}),
                             event("toolResult", "fs_read", "t1", Json{{"state", "running"}})};
    EXPECT_EQ(shown(agentTimeline(events, clock, merges)),
              QStringList{R"(toolResult fs_read t1 {"arguments":{"path":"a.md"},"state":"running"})"});
    // Only the result changes while the id stays t1. A kept row found by id alone would still say
    // "running".
    events[1] = event("toolResult", "fs_read", "t1", Json{{"state", "done"}});
    EXPECT_EQ(shown(agentTimeline(events, clock, merges)),
              QStringList{R"(toolResult fs_read t1 {"arguments":{"path":"a.md"},"state":"done"})"});
    // Now only the start changes, so the kept row has to depend on both halves: the new path must
    // appear beside the unchanged "done".
    events[0] = event("toolStart", "fs_read", "t1", Json{{"arguments", {{"path", "b.md"}}}});
    EXPECT_EQ(shown(agentTimeline(events, clock, merges)),
              QStringList{R"(toolResult fs_read t1 {"arguments":{"path":"b.md"},"state":"done"})"});
    // Gone from the session, then back with other data.
    EXPECT_TRUE(agentTimeline({}, clock, merges).isEmpty());
    // The id t1 returns with another tool, and nothing of the fs_read row may come back with it.
    events = {event("toolStart", "command", "t1", Json{{"arguments", {{"command", "ls"}}}}),
              event("toolResult", "command", "t1", Json{{"state", "failed"}})};
    EXPECT_EQ(shown(agentTimeline(events, clock, merges)),
              QStringList{R"(toolResult command t1 {"arguments":{"command":"ls"},"state":"failed"})"});
}

TEST(AgentTimeline, ToolRowTexts)
{
    // Longer than the 160 characters a row's detail may hold.
    const QString longPath(200, QLatin1Char('p'));
    struct Case
    {
        AgentEvent entry;
        // Decides the status of a start that has no result: running while the agent is busy,
        // stopped otherwise. The last case is busy as well, but its result's state wins.
        bool busy;
        const char *title;
        const char *status;
        AgentToolRow::Mark mark;
    };
    // The detail after the dot comes from the arguments: runs of whitespace shrink to one space, a
    // null path gives way to the id 9, and arguments that are not an object give no detail. Tools
    // named mcp_web_search and site_thing get general labels. A declined call is marked Done, not
    // Failed.
    const Case cases[] = {
        {event("toolStart", "fs_read", "1", Json{{"arguments", {{"path", "src/a.cpp"}}}}), true, "读取文件 · src/a.cpp", "正在执行",
         AgentToolRow::Mark::Running},
        {event("toolStart", "command", "2", Json{{"arguments", {{"command", "  ls \n\t -la  "}}}}), false, "运行命令 · ls -la",
         "操作已停止", AgentToolRow::Mark::Stopped},
        {event("toolResult", "article_patch", "3", Json{{"arguments", {{"id", 9}, {"path", nullptr}}}, {"state", "failed"}}), false,
         "修改文章草稿 · 9", "操作失败", AgentToolRow::Mark::Failed},
        {event("toolResult", "mcp_web_search", "4", Json{{"state", "declined"}}), false, "调用 MCP 工具", "操作已拒绝",
         AgentToolRow::Mark::Done},
        {event("toolResult", "site_thing", "5", Json{{"arguments", "not an object"}, {"state", "ok"}}), true, "执行站内操作", "操作完成",
         AgentToolRow::Mark::Done},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const AgentToolRow row = agentToolRow(c.entry, c.busy);
        EXPECT_EQ(row.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(row.status, QString::fromUtf8(c.status));
        EXPECT_EQ(row.mark, c.mark);
    }
    // Of the 200 characters the first 160 remain, followed by an ellipsis, so the detail is 161
    // long.
    const AgentToolRow cut = agentToolRow(event("toolResult", "fs_write", "6", Json{{"arguments", {{"path", core::toUtf8(longPath)}}}}), false);
    EXPECT_EQ(cut.detail, longPath.left(160) + QChar(0x2026));
}

TEST(AgentTimeline, ElapsedTimesRowKeysAndTheErrorLine)
{
    // Minutes are not carried into hours: 4503 seconds are 75 * 60 + 3 and read "75:03". Seconds
    // are padded to two digits, minutes are not.
    const std::pair<qint64, const char *> times[] = {{0, "0:00"}, {7, "0:07"}, {65, "1:05"}, {750, "12:30"}, {3600, "60:00"}, {4503, "75:03"}};
    for (const auto &[seconds, text] : times)
        EXPECT_EQ(agentElapsedText(seconds), QString::fromLatin1(text));

    EXPECT_EQ(agentRowKey(event("assistant", "x", "a1")), QStringLiteral("agent-event-a1"));
    // Without an id the key is made of the type and the clock reading.
    EXPECT_EQ(agentRowKey(event("info", "x")), QStringLiteral("agent-event-info-1741064767089000"));

    // The separate error line is dropped only if an error event already shows exactly the same
    // text. A longer message still appears, an info event with equal text does not count, and an
    // empty message gives no line.
    const QList<AgentEvent> timeline{event("error", "模型超时")};
    EXPECT_FALSE(agentShowsErrorLine(QStringLiteral("模型超时"), timeline));
    EXPECT_TRUE(agentShowsErrorLine(QStringLiteral("模型超时了"), timeline));
    EXPECT_TRUE(agentShowsErrorLine(QStringLiteral("x"), {event("info", "x")}));
    EXPECT_FALSE(agentShowsErrorLine(QString(), {}));
}

} // namespace
} // namespace agent
