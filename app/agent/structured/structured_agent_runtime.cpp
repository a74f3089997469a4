/*
 * Carries out a task as a loop of model requests and tool calls. For each step send() streams a
 * reply, feeds it to AgentJsonPreview for live events and has the complete text checked by
 * parseStructuredAction(). A final action ends the loop; a tool action runs through the gateway,
 * and its result joins the conversation sent with the next request. cancel() and a newer send()
 * raise m_generation, which a running send() compares after its waits to learn that it must stop.
 */
#include "agent/structured/structured_agent_runtime.h"

#include "agent/base/agent_failure.h"
#include "agent/structured/agent_json_preview.h"
#include "agent/structured/structured_action.h"
#include "agent/structured/structured_prompts.h"
#include "agent/tools/tool_gateway.h"
#include "core/failures.h"
#include "core/random_ids.h"
#include "providers/llm_client.h"
#include "room_context/wire/model_failures.h"

namespace agent {

namespace {

using namespace structured_prompts;

[[noreturn]] void stopped()
{
    failWith("Agent 已停止");
}

QString lastChars(const QString &text, qsizetype limit)
{
    return text.size() > limit ? text.right(limit) : text;
}

// Only a literal true counts. "discarded" is the mark send() puts on the events of an attempt
// whose reply was rejected.
bool skippedByHistory(const AgentEvent &event)
{
    const core::Json &data = event.data();
    return core::jsonMember(data, "discarded") == core::Json(true) || core::jsonMember(data, "interrupted") == core::Json(true);
}

QString exampleAction()
{
    return core::jsonDumpText(core::Json{{"type", "tool"},
                                         {"commentary", "I will save the SVG."},
                                         {"name", "fs_write"},
                                         {"arguments", {{"path", "artwork.svg"}, {"content", kExampleSvg}}}});
}

// The action as it enters the history: a written file's content is replaced by its size.
core::Json executedAction(const core::Json &action)
{
    core::Json executed = action;
    if (core::isText(core::jsonMember(action, "name"), "fs_write")) {
        // A std::string's size is its byte count, so "é" counts as 2. get_ref() throws unless
        // "content" is a string.
        const qint64 bytes = qint64(core::jsonMember(action.at("arguments"), "content").get_ref<const std::string &>().size());
        executed["arguments"]["content"] = "[written " + std::to_string(bytes) + " UTF-8 bytes]";
    }
    return executed;
}

QString resultText(const core::Json &result)
{
    const QString text = core::jsonDumpText(result);
    // A shortened result is no longer valid JSON, and the marker tells the model so. The limit is
    // half of kMaxHistoryChars, which leaves room for earlier conversation next to one large
    // result.
    return text.size() > StructuredAgentRuntime::kMaxResultChars
        ? text.left(StructuredAgentRuntime::kMaxResultChars) + QStringLiteral("\n[truncated]")
        : text;
}

core::Json streamingData(bool streaming)
{
    return core::Json{{"streaming", streaming}};
}

core::Json discardedData()
{
    return core::Json{{"discarded", true}};
}

} // namespace

// The gateway and the clock are kept as references and must outlive the engine; the client is
// owned.
StructuredAgentRuntime::StructuredAgentRuntime(ToolGateway &gateway, std::unique_ptr<providers::LlmClient> client,
                                               const core::Clock &clock, std::optional<QString> cookie,
                                               std::optional<QString> accountId)
    : m_gateway(gateway), m_client(std::move(client)), m_clock(clock), m_cookie(std::move(cookie)), m_accountId(std::move(accountId))
{
}

StructuredAgentRuntime::~StructuredAgentRuntime() = default;

QString StructuredAgentRuntime::systemPrompt(const ToolGateway &gateway, const QString &workspace)
{
    core::Json tools = core::Json::array();
    for (const AgentTool &tool : gateway.tools())
        tools.push_back(tool.toJson());
    return QString::fromUtf16(kIdentity) + QString::fromUtf16(kCommunication) + QString::fromUtf16(kProtocol) + exampleAction()
         + QString::fromUtf16(kWorkspace) + workspace + QString::fromUtf16(kToolsHeading) + core::jsonDumpText(tools);
}

QString StructuredAgentRuntime::history(const QList<AgentEvent> &events)
{
    QStringList entries;
    for (const AgentEvent &event : events) {
        const QString &type = event.type();
        // Progress, info and commentary events stay out of the model's history.
        if (type != QLatin1String("user") && type != QLatin1String("assistant") && type != QLatin1String("toolResult")
            && type != QLatin1String("diff"))
            continue;
        if (skippedByHistory(event))
            continue;
        // An entry reads "user: hello", followed by a line with the event's data as JSON when
        // there is any.
        QString entry = type + QStringLiteral(": ") + event.text();
        if (!event.data().empty())
            entry += QLatin1Char('\n') + core::jsonDumpText(event.data());
        entries.append(entry);
    }
    // The cut takes from the oldest end and may fall in the middle of an entry.
    return lastChars(entries.join(QLatin1Char('\n')), kMaxHistoryChars);
}

QCoro::Task<void> StructuredAgentRuntime::start(AgentSession &)
{
    co_return;
}

QCoro::Task<void> StructuredAgentRuntime::cancel()
{
    // Raised before the client and the gateway are cancelled, so a send() that wakes up because of
    // them already finds itself stopped.
    ++m_generation;
    m_client->cancel();
    m_gateway.cancel();
    co_return;
}

QCoro::Task<void> StructuredAgentRuntime::dispose()
{
    return cancel();
}

QCoro::Task<void> StructuredAgentRuntime::send(AgentSession &session, QString task, core::RoomSettings settings, AgentEventSink onEvent)
{
    // Starting a task also ends an earlier one still waiting: it holds generation 1, m_generation
    // is now 2, and its next check stops it.
    const qint64 generation = ++m_generation;
    const core::AliveToken alive = m_alive.token();
    // The token is tested first, because m_generation must not be read once the engine is gone.
    auto isStopped = [&] { return !alive || m_generation != generation; };
    const core::Clock &clock = m_clock;
    auto report = [&](const QString &type, const QString &text, const QString &id, core::Json data) {
        if (onEvent)
            onEvent(AgentEvent(type, text, id, std::move(data), clock));
    };

    // Built once per task; each request of the loop carries the same instructions while the
    // conversation changes.
    const QString instructions = systemPrompt(m_gateway, session.workspace);
    core::RoomSettings::Changes withoutDemo;
    withoutDemo.demo = false;
    const core::RoomSettings replySettings = settings.copyWith(withoutDemo);
    QString conversation = history(session.events);
    const QString taskId = core::newTurnId(m_clock);

    core::Json action;
    QString acceptedAnswerId;
    for (int iteration = 0;; ++iteration) {
        // Starts empty at each step, so the repair text of an earlier step is not sent again.
        QString repair;
        QString answerId, updateId;
        for (int attempt = 0; attempt < 2; ++attempt) {
            // With task id T, the second attempt of the first step is T-0-1 and its events are
            // T-0-1-answer and T-0-1-update. Separate ids let one attempt's drafts be withdrawn
            // without touching those of another.
            const QString attemptId = taskId + QLatin1Char('-') + QString::number(iteration) + QLatin1Char('-') + QString::number(attempt);
            answerId = attemptId + QStringLiteral("-answer");
            updateId = attemptId + QStringLiteral("-update");
            QString raw;
            AgentJsonPreview preview;
            report(QStringLiteral("modelProgress"), attempt == 0 ? QStringLiteral("正在规划下一步") : QStringLiteral("正在修复动作格式"), {},
                   core::Json{{"phase", "waiting"}, {"step", iteration + 1}});

            bool incomplete = false;
            {
                // The surrounding block destroys the generator before the reply is judged and
                // before another request or a tool starts.
                QCoro::AsyncGenerator<QString> reply =
                    m_client->reply(replySettings, {}, conversation + QString::fromUtf16(kCurrentTask) + task + repair,
                                    {.systemPrompt = instructions,
                                     .cookie = m_cookie,
                                     .accountId = m_accountId,
                                     .agentMode = true,
                                     .maxReplyChars = kMaxReplyChars});
                try {
                    auto piece = co_await reply.begin();
                    while (piece != reply.end()) {
                        if (isStopped())
                            stopped();
                        raw += *piece;
                        // This ends the task at once; an oversized reply gets no repair attempt.
                        if (raw.size() > kMaxReplyChars)
                            failWith("Agent 动作超过安全上限，请缩小任务");
                        preview.add(*piece);
                        const bool toolAction = preview.isCompleted(u"type") && preview.text(u"type") == QLatin1String("tool");
                        report(QStringLiteral("modelProgress"), toolAction ? QStringLiteral("正在准备工具操作") : QStringLiteral("正在生成回复"),
                               {}, core::Json{{"activity", true}});
                        if (!preview.text(u"commentary").isEmpty())
                            report(QStringLiteral("commentary"), preview.text(u"commentary"), updateId, streamingData(true));
                        // The text is held back until "type" has closed as "final": with
                        // {"text":"Hi","type":"final"} it appears only when the type string ends.
                        // Each event carries the whole text so far under the same id, not just the
                        // new piece.
                        if (preview.isCompleted(u"type") && preview.text(u"type") == QLatin1String("final")
                            && !preview.text(u"text").isEmpty())
                            report(QStringLiteral("assistant"), preview.text(u"text"), answerId, streamingData(true));
                        co_await ++piece;
                    }
                } catch (const room_context::ModelIncompleteFailure &) {
                    // Only a reply that was cut short goes on to the repair; other failures of the
                    // model call leave send().
                    incomplete = true;
                }
            }
            // The check in the loop does not run after the last wait. Without this one, a
            // cancelled and half-received reply would be judged and repaired.
            if (isStopped())
                stopped();

            QString problem;
            bool argumentProblem = false;
            if (incomplete) {
                problem = QString::fromUtf16(raw.isEmpty() ? kNoReply : kTruncatedReply) + QString::fromUtf16(kShorterAction);
            } else {
                try {
                    action = parseStructuredAction(raw, m_gateway);
                    // The break leaves answerId and updateId at the accepted attempt, so the
                    // closing events below replace that attempt's drafts.
                    acceptedAnswerId = answerId;
                    break;
                } catch (const core::FormatError &error) {
                    problem = error.message();
                } catch (const core::ApiFailure &failure) {
                    problem = failure.message();
                    argumentProblem = true;
                }
            }
            repair = structuredActionRepair(raw, problem);
            // Sent before the failure below, so the drafts of a second rejected attempt are
            // withdrawn too.
            report(QStringLiteral("assistant"), {}, answerId, discardedData());
            report(QStringLiteral("commentary"), {}, updateId, discardedData());
            if (attempt == 1)
                failWith(argumentProblem ? "模型两次未返回有效工具参数，任务已停止" : "模型两次未返回有效工具动作，任务已停止");
            report(QStringLiteral("info"), argumentProblem ? QStringLiteral("动作参数不符合要求，正在修复一次") : QStringLiteral("动作格式不完整，正在修复一次"),
                   {}, core::Json::object());
        }

        const core::Json &commentary = core::jsonMember(action, "commentary");
        if (commentary.is_string())
            report(QStringLiteral("commentary"), core::fromUtf8(commentary.get<std::string>()), updateId, streamingData(false));
        if (core::isText(core::jsonMember(action, "type"), "final"))
            break;
        // Steps 0 to 19 may each run a tool. Step 20 still asks the model, but only a final answer
        // is accepted from it.
        if (iteration == kMaxIterations)
            failWith("已达到 20 轮工具调用上限");

        core::Json result;
        try {
            // Named before the wait: with temporaries in the awaited call, GCC 12's coroutine code
            // corrupted the frame when the call failed.
            QString name = core::jsonText(action, "name");
            core::Json arguments = action.at("arguments");
            // No attempt number is needed, since at most one action per step reaches the gateway.
            std::optional<QString> callId = taskId + QLatin1Char('-') + QString::number(iteration);
            result = co_await m_gateway.call(std::move(name), std::move(arguments), std::move(callId));
        } catch (...) {
            // A failed tool does not end the task: its message becomes the result, and the model
            // can react to it in the next step. A stop must be told apart first, or it would be
            // reported to the model as a tool error.
            if (isStopped())
                stopped();
            result = core::Json{{"error", core::toUtf8(core::failureMessage(std::current_exception(), kAgentFailureFallback))}};
        }
        if (isStopped())
            stopped();
        // The oldest text is cut first. The task itself cannot be lost this way, because each
        // request adds it again after the conversation.
        conversation = lastChars(conversation + QStringLiteral("\nExecuted action: ") + core::jsonDumpText(executedAction(action))
                                     + QStringLiteral("\nTool result: ") + resultText(result),
                                 kMaxHistoryChars);
    }
    // Uses the id of the streamed drafts and marks the answer as finished; it is sent even when no
    // draft was shown.
    report(QStringLiteral("assistant"), core::jsonText(action, "text"), acceptedAnswerId, streamingData(false));
}

} // namespace agent
