/*
 * Feeds hand-built event lines to AgentServerEvents and checks which AgentEvents come out and when
 * the turn counts as ended. Small builders make the JSON, line() turns it into a data line, and
 * Rig passes the lines on in order and collects what the callback reports. State carries over
 * between feeds within a test, so order matters: a role, a text or a busy status seen earlier
 * decides what a later line does.
 */
#include "agent/server/agent_server_events.h"

#include <gtest/gtest.h>

using namespace agent;
using core::Json;

namespace {

QString line(const Json &event)
{
    return QStringLiteral("data: ") + core::jsonDumpText(event);
}

Json message(const char *id, const char *role, const char *session = "ses_1", Json finish = nullptr)
{
    Json info = {{"id", id}, {"sessionID", session}, {"role", role}};
    if (!finish.is_null())
        info["finish"] = finish;
    return {{"type", "message.updated"}, {"properties", {{"info", info}}}};
}

// The text is the part's whole content so far, unlike delta(), which adds to it; ended sets the
// end time that turns streaming off.
Json part(const char *id, const char *messageId, const char *text, bool ended = false, const char *session = "ses_1")
{
    Json time = {{"start", 1}};
    if (ended)
        time["end"] = 2;
    return {{"type", "message.part.updated"},
            {"properties", {{"part", {{"id", id}, {"sessionID", session}, {"messageID", messageId}, {"type", "text"},
                                      {"text", text}, {"time", time}}}}}};
}

// Names the part but not its message, so the role has to come from an earlier part line.
Json delta(const char *partId, const char *text)
{
    return {{"type", "message.part.delta"},
            {"properties", {{"sessionID", "ses_1"}, {"partID", partId}, {"field", "text"}, {"delta", text}}}};
}

Json status(const char *type)
{
    return {{"type", "session.status"}, {"properties", {{"sessionID", "ses_1"}, {"status", {{"type", type}, {"attempt", 2}}}}}};
}

struct Rig
{
    QList<AgentEvent> seen;
    // The callback appends to seen, so seen is declared first and exists before events can report.
    AgentServerEvents events{QStringLiteral("ses_1"), [this](const AgentEvent &event) { seen.append(event); }};
    void feed(const QList<QString> &lines)
    {
        for (const QString &text : lines)
            events.handleLine(text);
    }
    QStringList texts() const
    {
        QStringList all;
        for (const AgentEvent &event : seen)
            all.append(event.type() + QLatin1Char(':') + event.text());
        return all;
    }
};

} // namespace

TEST(AgentServerEvents, ShowsAssistantPartsAsTheyGrow)
{
    Rig rig;
    rig.feed({
        line(message("m0", "user")),
        line(part("u1", "m0", "the task", true)),           // never shown
        line(part("p1", "m1", "")),                         // role not known yet
        line(delta("p1", "Hel")),
        line(delta("p1", "lo")),
        line(message("m1", "assistant")),                   // now it shows, once
        line(part("p1", "m1", "Hello!", true)),
    });
    // Nothing is reported while m1 has no role; then "" + "Hel" + "lo" comes out as one event, and
    // the ended part brings the full text.
    EXPECT_EQ(rig.texts(), (QStringList{"assistant:Hello", "assistant:Hello!"}));
    EXPECT_EQ(rig.seen[0].id(), "p1");
    EXPECT_EQ(rig.seen[0].data(), Json({{"streaming", true}, {"kind", "answer"}}));
    EXPECT_EQ(rig.seen[1].data(), Json({{"streaming", false}, {"kind", "answer"}}));

    rig.feed({line(message("m1", "assistant", "ses_1", "tool-calls"))});
    EXPECT_EQ(rig.seen.last().data()["kind"], "commentary");
}

TEST(AgentServerEvents, IgnoresWhatIsNotThisSessionsEvent)
{
    Rig rig;
    rig.feed({
        line(message("m1", "assistant")),
        line(part("x1", "m9", "other", false, "ses_2")),
        line(message("m9", "assistant", "ses_2")),
        QStringLiteral("event: message"),
        QStringLiteral("data:") + core::jsonDumpText(part("p1", "m1", "no blank")),
        QStringLiteral("data: {broken"),
        QStringLiteral(": keep-alive"),
        line(status("idle")),                                // before busy: left over
    });
    EXPECT_TRUE(rig.seen.isEmpty());
    EXPECT_FALSE(rig.events.ended());

    // The event may sit inside a payload object; m1's role is still known from the first feed.
    rig.feed({line(Json{{"payload", part("p2", "m1", "wrapped")}})});
    EXPECT_EQ(rig.texts(), QStringList{"assistant:wrapped"});

    rig.feed({line(status("retry"))});
    EXPECT_EQ(rig.seen.last().text(), "模型服务正在重试");
    EXPECT_EQ(rig.seen.last().data(), Json({{"phase", "retry"}, {"attempt", 2}}));

    // Idle ends the turn here because busy came before it; the idle in the first feed had no busy
    // to close.
    rig.feed({line(status("busy")), line(status("idle"))});
    EXPECT_TRUE(rig.events.ended());
    EXPECT_FALSE(rig.events.error());
}

TEST(AgentServerEvents, SessionErrorEndsTheTurnOnce)
{
    Rig rig;
    const Json error = {{"name", "APIError"}, {"data", {{"statusCode", 429}}}};
    rig.feed({line(status("busy")),
              line({{"type", "session.error"}, {"properties", {{"sessionID", "ses_1"}, {"error", error}}}}),
              line(status("idle"))});
    // The idle that follows must not clear the error, which is dereferenced below and so asserted
    // first.
    ASSERT_TRUE(rig.events.ended());
    ASSERT_TRUE(rig.events.error());
    EXPECT_EQ(*rig.events.error(), error);
}
