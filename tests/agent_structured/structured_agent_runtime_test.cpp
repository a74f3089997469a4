/*
 * Runs the structured agent loop end to end against a scripted model server and a real tool
 * gateway over a temporary workspace. A test queues streamed replies, calls run, and then inspects
 * two records: the events the runtime and the gateway emitted, and the request bodies the server
 * received. Together they show what the user sees and what the model is told at each step. The
 * tests cover tool use, the single repair of a bad reply, the limits on history and tool calls,
 * and cancelling in mid-stream.
 */
#include "agent/structured/structured_agent_runtime.h"

#include "agent/structured/structured_action.h"
#include "agent/structured/structured_prompts.h"
#include "structured_fixture.h"

#include "failure_text.h"
#include "fake_model_provider.h"
#include "printers.h"
#include "providers/llm_client.h"
#include "quick_llm_timings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

namespace agent {
namespace {

using test_support::FakeModelProvider;
using test_support::failureText;
using test_support::ScriptedResponse;

// Used both to build the model address in settings() and to script and look up requests on the
// server, so the two cannot drift apart.
const QByteArray kPath = "/v1/chat/completions";

// One chat-completions stream event carrying a piece of visible text.
QByteArray contentEvent(const QString &piece)
{
    return "data: "
         + QByteArray::fromStdString(core::jsonDump(core::Json{
             {"choices", core::Json::array({core::Json{{"index", 0}, {"delta", {{"content", core::toUtf8(piece)}}}, {"finish_reason", nullptr}}})}}))
         + "\n\n";
}

// The reply split into pieces of at most size characters.
QStringList piecesOf(const QString &reply, qsizetype size)
{
    QStringList pieces;
    // The last piece may be shorter: 10 characters in steps of 7 give pieces of 7 and 3. An empty
    // reply gives an empty list, and size must be positive or the loop would not advance.
    for (qsizetype at = 0; at < reply.size(); at += size)
        pieces.append(reply.mid(at, size));
    return pieces;
}

// The small default size splits JSON keys and values across events, so the runtime has to assemble
// a reply from fragments.
ScriptedResponse streamed(const QString &reply, qsizetype size = 7)
{
    return FakeModelProvider::stream(QStringLiteral("openai"), piecesOf(reply, size));
}

// A stream that breaks off after the pieces.
ScriptedResponse cutOff(const QStringList &pieces)
{
    QList<QByteArray> events;
    for (const QString &piece : pieces)
        events.append(contentEvent(piece));
    // The body ends without any event that carries a finish reason, which is how the runtime can
    // tell a truncated reply from a complete one.
    return ScriptedResponse::eventStream(events).closeMidBody();
}

QString action(const core::Json &object)
{
    return core::jsonDumpText(object);
}

// Goes through the JSON writer rather than a string template, so text with quotes or line breaks
// still yields a valid reply.
QString finalAnswer(const QString &text)
{
    return action(core::Json{{"type", "final"}, {"text", core::toUtf8(text)}});
}

class StructuredRuntimeTest : public GatewayFixture
{
protected:
    void SetUp() override
    {
        // Must come first: it creates the workspace directory that the gateway and the session are
        // pointed at.
        GatewayFixture::SetUp();
        gateway = makeGateway(extraTools());
        // As the controller does: one sink for the engine and the gateway.
        gateway->onEvent = [this](const AgentEvent &event) { events.append(event); };
        auto client = std::make_unique<providers::LlmClient>(test_support::quickTimings());
        // The runtime is given a reference to the gateway, so the gateway has to exist before it
        // and outlive it.
        runtime = std::make_unique<StructuredAgentRuntime>(*gateway, std::move(client));
        session = AgentSession{QStringLiteral("s"), QStringLiteral("o"), workspace(), {}, std::nullopt};
    }

    // Called from SetUp and not from a constructor, so an override in a derived fixture takes
    // effect.
    virtual QList<AgentTool> extraTools() { return {}; }

    core::RoomSettings settings() const
    {
        core::RoomSettings settings;
        settings.llmUrl = provider.origin() + QString::fromLatin1(kPath);
        settings.model = QStringLiteral("test-model");
        settings.apiKey = QStringLiteral("sk-test");
        settings.demo = true;
        return settings;
    }

    // Runs one task to its end and returns its failure text or the no-failure marker. The event
    // loop turns meanwhile, which the cancel test relies on for its timers. The user event is put
    // into the session first because the history sent to the model is built from it; emitted
    // events go to the events list, not back into the session, so a second run does not see
    // earlier answers through this helper.
    QString run(const QString &task)
    {
        gateway->begin();
        session.events.append(AgentEvent(QStringLiteral("user"), task));
        return failureText(runtime->send(session, task, settings(), [this](const AgentEvent &event) { events.append(event); }));
    }

    // The user message of the n-th request.
    QString message(int n) const
    {
        // The index counts from 0 over all requests made in the test, across several runs. The
        // last entry of messages is the user's and the first is the system prompt.
        const core::Json messages = provider.bodies(kPath).at(n).at("messages");
        return core::fromUtf8(messages.back().at("content").get<std::string>());
    }
    QString systemMessage(int n) const
    {
        const core::Json messages = provider.bodies(kPath).at(n).at("messages");
        return core::fromUtf8(messages.front().at("content").get<std::string>());
    }

    // The events without the activity line, each as "type id-suffix text {data}", the ids cut
    // to what follows the task id.
    QStringList timeline() const
    {
        // Each line holds the type, the shortened id and the first 20 characters of the text. An
        // event without an id leaves two spaces in a row, as in the info lines the tests look for.
        QStringList lines;
        for (const AgentEvent &event : events) {
            if (event.type() == QLatin1String("modelProgress"))
                continue;
            QString id = event.id();
            if (event.type() == QLatin1String("assistant") || event.type() == QLatin1String("commentary"))
                id = id.section(QLatin1Char('-'), 3);
            else if (!id.isEmpty())
                id = QStringLiteral("*");
            lines.append(QStringLiteral("%1 %2 %3").arg(event.type(), id, event.text().left(20)));
        }
        // Streaming repeats an event with growing text, which looks the same once cut to 20
        // characters. The first occurrence stays, so the order of first appearance is kept.
        lines.removeDuplicates();
        return lines;
    }

    FakeModelProvider provider;
    // Declared before the runtime, so it is destroyed after it.
    std::unique_ptr<ToolGateway> gateway;
    std::unique_ptr<StructuredAgentRuntime> runtime;
    AgentSession session;
    QList<AgentEvent> events;
};

TEST_F(StructuredRuntimeTest, WritesAFileThenAnswers)
{
    // 5 characters of opening tag, 4989 of filler and 6 of closing tag make 5000, the byte count
    // expected in the history note further down.
    const QString svg = QStringLiteral("<svg>") + QString(4989, QLatin1Char('x')) + QStringLiteral("</svg>");
    ASSERT_EQ(svg.size(), 5000);
    provider.answer(kPath, streamed(action(core::Json{{"type", "tool"},
                                                      {"commentary", "Saving the drawing."},
                                                      {"name", "fs_write"},
                                                      {"arguments", {{"path", "art.svg"}, {"content", core::toUtf8(svg)}}}}),
                                    97));
    provider.answer(kPath, streamed(action(core::Json{{"type", "final"}, {"text", "Saved art.svg."}, {"commentary", "Done."}})));
    ASSERT_EQ(run(QStringLiteral("draw a circle")), test_support::kNoFailure);

    QFile written(workspace() + QStringLiteral("/art.svg"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), svg.toUtf8());

    // Each kind of event first appears in this order.
    QStringList firsts;
    for (const QString &line : timeline()) {
        // Keeps type and id but not the text, so the growing versions of one streamed message
        // count as a single kind.
        const QString kind = line.section(QLatin1Char(' '), 0, 1);
        if (!firsts.contains(kind))
            firsts.append(kind);
    }
    EXPECT_EQ(firsts, (QStringList{QStringLiteral("commentary 0-0-update"), QStringLiteral("toolStart *"), QStringLiteral("diff "),
                                   QStringLiteral("toolResult *"), QStringLiteral("assistant 1-0-answer"),
                                   QStringLiteral("commentary 1-0-update")}))
        << timeline().join(QLatin1Char('\n')).toStdString();
    // The accepted commentary closes before the tool runs, and the answer comes last.
    qsizetype toolStart = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events[i].type() == QLatin1String("toolStart")) {
            toolStart = i;
            break;
        }
    }
    // Above zero, not just found, because the event before it is read next.
    ASSERT_GT(toolStart, 0);
    const AgentEvent &closing = events[toolStart - 1];
    EXPECT_EQ(closing.type(), QStringLiteral("commentary"));
    EXPECT_EQ(closing.text(), QStringLiteral("Saving the drawing."));
    EXPECT_EQ(closing.data(), (core::Json{{"streaming", false}}));
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events[events.size() - 2].text(), QStringLiteral("Done."));
    EXPECT_EQ(events[events.size() - 2].data(), (core::Json{{"streaming", false}}));
    EXPECT_EQ(events.last().type(), QStringLiteral("assistant"));
    EXPECT_EQ(events.last().text(), QStringLiteral("Saved art.svg."));
    EXPECT_EQ(events.last().data(), (core::Json{{"streaming", false}}));
    EXPECT_EQ(events.first().data(), (core::Json{{"phase", "waiting"}, {"step", 1}}));

    ASSERT_EQ(provider.requests(kPath).size(), 2);
    EXPECT_TRUE(message(0).endsWith(QStringLiteral("user: draw a circle\nCurrent task: draw a circle")));
    const QString second = message(1);
    // The history names the written file and its size in place of the content, so a large artifact
    // is not sent to the model again. The check for a run of x below confirms that none of it
    // leaks in elsewhere.
    EXPECT_TRUE(second.contains(QStringLiteral(
        R"(Executed action: {"type":"tool","commentary":"Saving the drawing.","name":"fs_write","arguments":{"path":"art.svg","content":"[written 5000 UTF-8 bytes]"}})")));
    EXPECT_FALSE(second.contains(QStringLiteral("xxxxx")));

    QFile golden(QStringLiteral(AGENT_STRUCTURED_GOLDEN));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // The workspace path differs on every run, so the golden file holds a placeholder that is
    // filled in before comparing.
    const QString expected = QString::fromUtf8(golden.readAll()).replace(QStringLiteral("{workspace}"), workspace());
    EXPECT_EQ(systemMessage(0), expected);
}

TEST_F(StructuredRuntimeTest, RepairsOneBadReply)
{
    // The JSON stops inside the text value, yet both text and commentary have already been
    // streamed out as partial events by then. Those have to be withdrawn before the repair.
    provider.answer(kPath, cutOff(piecesOf(QStringLiteral(R"({"type":"final","commentary":"Let me","text":"half)"), 5)));
    provider.answer(kPath, streamed(finalAnswer(QStringLiteral("whole"))));
    ASSERT_EQ(run(QStringLiteral("t")), test_support::kNoFailure);
    const QString raw = QStringLiteral(R"({"type":"final","commentary":"Let me","text":"half)");
    // The repair prompt quotes the partial text exactly as received, and it stands at the very end
    // of the user message.
    EXPECT_TRUE(message(1).endsWith(structuredActionRepair(
        raw, QStringLiteral("The previous reply was truncated. Return a shorter complete JSON action; no file has been written."))));
    int notices = 0;
    for (const AgentEvent &event : events)
        notices += event.type() == QLatin1String("info");
    EXPECT_EQ(notices, 1);
    const QStringList lines = timeline();
    const qsizetype notice = lines.indexOf(QStringLiteral("info  动作格式不完整，正在修复一次"));
    // At least two lines must precede the notice, since both withdrawals are read by position.
    // Their text is empty, hence the trailing space in each expected line.
    ASSERT_GE(notice, 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[notice - 2], QStringLiteral("assistant 0-0-answer "));
    EXPECT_EQ(lines[notice - 1], QStringLiteral("commentary 0-0-update "));
    // The discarded events replace the partial ones of the same ids.
    for (const AgentEvent &event : events) {
        if (event.id().endsWith(QStringLiteral("-0-0-answer")) && event.text().isEmpty()) {
            EXPECT_EQ(event.data(), (core::Json{{"discarded", true}}));
        }
    }
    // Without this check the test would also pass if the partial answer had never been shown and
    // there was nothing to withdraw.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const AgentEvent &event) {
        return event.id().endsWith(QStringLiteral("-0-0-answer")) && !event.text().isEmpty()
            && event.data() == core::Json{{"streaming", true}};
    }));
    // In the id the first number is the step and the second the attempt: a repaired reply moves
    // from 0-0 to 0-1, while the reply after a tool call is 1-0.
    EXPECT_EQ(lines.last(), QStringLiteral("assistant 0-1-answer whole"));
}

TEST_F(StructuredRuntimeTest, ACutReplyWithoutTextAsksForAnAction)
{
    // The stream closes before any text arrives, so there is nothing to quote and the error asks
    // for an action instead of reporting truncation.
    provider.answer(kPath, cutOff({}));
    provider.answer(kPath, streamed(finalAnswer(QStringLiteral("ok"))));
    ASSERT_EQ(run(QStringLiteral("t")), test_support::kNoFailure);
    EXPECT_TRUE(message(1).contains(QStringLiteral("Validation error: No JSON action was returned. Return a shorter")));
}

TEST_F(StructuredRuntimeTest, TwoBadRepliesStopTheTask)
{
    struct Case
    {
        QString reply;
        QString failure;
        QString notice;
    };
    const Case cases[] = {
        {QStringLiteral(R"({"type":"tool","name":"fs_delete","arguments":{}})"), QStringLiteral("ApiFailure: 模型两次未返回有效工具动作，任务已停止"),
         QStringLiteral("动作格式不完整，正在修复一次")},
        {QStringLiteral("not json"), QStringLiteral("ApiFailure: 模型两次未返回有效工具动作，任务已停止"), QStringLiteral("动作格式不完整，正在修复一次")},
        {QStringLiteral(R"({"type":"tool","name":"fs_read","arguments":{"path":7}})"),
         QStringLiteral("ApiFailure: 模型两次未返回有效工具参数，任务已停止"), QStringLiteral("动作参数不符合要求，正在修复一次")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        // Keeps the notice of an earlier case from satisfying this one.
        events.clear();
        // One answer is enough for both attempts, because the server repeats its last answer.
        provider.answer(kPath, streamed(c.reply));
        EXPECT_EQ(run(QStringLiteral("t")), c.failure);
        EXPECT_TRUE(timeline().contains(QStringLiteral("info  ") + c.notice));
    }
    // Each case makes two requests, so the repair request of the first case is number 1 and that
    // of the third is 2 * 2 + 1 = 5.
    EXPECT_TRUE(message(1).contains(QStringLiteral("Validation error: Unknown tool\n")));
    EXPECT_TRUE(message(5).contains(QStringLiteral("Validation error: 工具参数必须是文本\n")));
}

// A tool whose result is a text of the given length.
class LongResultTest : public StructuredRuntimeTest
{
protected:
    QList<AgentTool> extraTools() override
    {
        AgentTool tool;
        tool.name = QStringLiteral("long_result");
        tool.description = QStringLiteral("A long result.");
        // With its two JSON quotes the result is 12001 characters long, one more than is kept.
        tool.handler = [](core::Json) -> QCoro::Task<core::Json> { co_return core::Json(std::string(11999, 'r')); };
        return {tool};
    }
};

TEST_F(LongResultTest, CutsLongResultsAndKeepsTheEndOfTheHistory)
{
    // The history keeps its last 24000 characters. The line for the user's task takes 8 of them, a
    // line break and 7 characters, which leaves 23992 of the h filler and drops the "old " prefix.
    // The discarded event must not appear at all, so the filler runs straight into the task line.
    session.events.append(AgentEvent(QStringLiteral("assistant"), QStringLiteral("old ") + QString(30000, QLatin1Char('h'))));
    session.events.append(AgentEvent(QStringLiteral("assistant"), QStringLiteral("withdrawn"), QStringLiteral("x"),
                                     core::Json{{"discarded", true}}));
    provider.answer(kPath, streamed(action(core::Json{{"type", "tool"}, {"name", "long_result"}, {"arguments", core::Json::object()}})));
    provider.answer(kPath, streamed(finalAnswer(QStringLiteral("ok"))));
    ASSERT_EQ(run(QStringLiteral("t")), test_support::kNoFailure);

    const QString first = message(0);
    EXPECT_TRUE(first == QString(24000 - 8, QLatin1Char('h')) + QStringLiteral("\nuser: t") + QString::fromUtf16(structured_prompts::kCurrentTask)
                             + QStringLiteral("t"))
        << first.size() << " " << first.left(40).toStdString();
    const QString second = message(1);
    // The cut at 12000 characters keeps the opening quote and all 11999 letters and loses the
    // closing quote.
    const QString cut = QStringLiteral("\nTool result: \"") + QString(11999, QLatin1Char('r')) + QStringLiteral("\n[truncated]");
    EXPECT_TRUE(second.contains(cut));
    // The action and its result have been added, yet the history is back at 24000 characters; the
    // task line is appended outside that limit.
    EXPECT_EQ(second.size(), 24000 + QStringLiteral("\nCurrent task: t").size());
}

TEST_F(StructuredRuntimeTest, StopsAtTheToolLimitAndGoesOnAfterADecline)
{
    // The approval callback of the fixture returns this flag. A refusal reaches the model as an
    // ordinary tool result, so the task goes on to a final answer.
    allow = false;
    provider.answer(kPath, streamed(action(core::Json{{"type", "tool"}, {"name", "command"}, {"arguments", {{"command", "curl x"}, {"network", true}}}})));
    provider.answer(kPath, streamed(finalAnswer(QStringLiteral("declined"))));
    ASSERT_EQ(run(QStringLiteral("t")), test_support::kNoFailure);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(message(1).endsWith(QStringLiteral("\nTool result: {\"declined\":true}\nCurrent task: t")));

    // The last answer repeats: every iteration asks for a listing.
    provider.answer(kPath, streamed(action(core::Json{{"type", "tool"}, {"name", "fs_list"}, {"arguments", core::Json::object()}})));
    const int before = provider.requests(kPath).size();
    EXPECT_EQ(run(QStringLiteral("list forever")), QStringLiteral("ApiFailure: 已达到 20 轮工具调用上限"));
    // 20 replies lead to a tool call each; the 21st asks for one more, which ends the task without
    // running it.
    EXPECT_EQ(provider.requests(kPath).size() - before, 21);
    EXPECT_EQ(gateway->callCount(), 20);
}

TEST_F(StructuredRuntimeTest, ACancelWhileStreamingStopsAndClosesTheConnection)
{
    auto channel = std::make_shared<test_support::LiveChannel>();
    provider.answer(kPath, ScriptedResponse::live(channel));
    // Fires once run() turns the event loop, since the request does not exist before that. The
    // locals captured by reference stay alive because run() returns before the test does.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(channel->waitForOpen(1));
        channel->send(contentEvent(QStringLiteral(R"({"type":"final","text":"par)")));
        // The delay lets the partial text arrive and be emitted before the cancel. The channel is
        // left open, so it is the cancel that ends the task.
        QTimer::singleShot(200, [&] { core::runDetached(runtime->cancel(), [](std::exception_ptr) {}); });
    });
    EXPECT_EQ(run(QStringLiteral("t")), QStringLiteral("ApiFailure: Agent 已停止"));
    EXPECT_TRUE(timeline().contains(QStringLiteral("assistant 0-0-answer par")));
    QElapsedTimer waited;
    waited.start();
    // The server notices the closed connection some time after run() has returned, so events are
    // processed for up to 5 seconds.
    while (channel->openCount() > 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(channel->openCount(), 0);

    // The engine stays usable.
    provider.answer(kPath, streamed(finalAnswer(QStringLiteral("again"))));
    EXPECT_EQ(run(QStringLiteral("t2")), test_support::kNoFailure);
}

} // namespace
} // namespace agent
