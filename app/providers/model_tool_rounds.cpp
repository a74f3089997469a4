/*
 * Carries the tool calls of one chat turn across its requests. requestBody builds a request from
 * the counters and the recorded rounds, and run then answers the calls in the reply, appends a
 * round and advances the request number, so the two alternate. Both take the offered tools from
 * offered(), which keeps what is sent and what is accepted in step. Results are kept by tool name
 * and canonical arguments, so a repeated call is answered without running again.
 */
#include "providers/model_tool_rounds.h"

#include "core/failures.h"
#include "core/text_measure.h"
#include "core/stream/model_bound.h"
#include "providers/model_with_tools.h"
#include "providers/providers_logging.h"

#include <QLoggingCategory>
#include <QSet>

namespace providers {
namespace {

using core::Json;

// Why a call gets the failure result; only the model learns of it, as that result.
class ToolCallRefused : public platform::Failure
{
public:
    explicit ToolCallRefused(const char *reason) : Failure("ToolCallRefused", QString::fromLatin1(reason)) {}
};

QSet<QString> namesOf(const Json &tools)
{
    QSet<QString> names;
    for (const Json &tool : tools)
        names.insert(core::jsonText(tool, "name"));
    return names;
}

// Holds no id or name, because the stored result may later answer a call with another id.
Json resultOf(const QString &content, bool isError)
{
    return Json{{"content", core::toUtf8(content)}, {"isError", isError}};
}

} // namespace

// Anything but an array becomes an empty list, so the loops over m_tools need no type check.
ModelToolRounds::ModelToolRounds(Json tools) : m_tools(tools.is_array() ? std::move(tools) : Json::array()) {}

// Either limit ends the offer. Four calls executed in the first round leave the second request
// without tools, although m_request is only 1.
Json ModelToolRounds::offered() const
{
    return m_request < kMaxRequests - 1 && m_executed < kMaxExecuted ? m_tools : Json::array();
}

// The Messages API wants tool definitions whenever the history holds tool blocks, so an empty
// offer cannot simply drop them once a round exists.
bool ModelToolRounds::forbidsToolChoice(const QString &protocol, bool relay) const
{
    return !relay && protocol == u"anthropic" && !m_rounds.empty() && offered().empty();
}

Json ModelToolRounds::declared(const QString &protocol, bool relay) const
{
    if (!forbidsToolChoice(protocol, relay))
        return offered();
    QSet<QString> used;
    for (const Json &round : m_rounds) {
        for (const Json &result : round["results"])
            used.insert(core::jsonText(result, "name"));
    }
    // Names come from results, which include refused calls, so filtering m_tools keeps invented
    // names out of the declaration.
    Json tools = Json::array();
    for (const Json &tool : m_tools) {
        if (used.contains(core::jsonText(tool, "name")))
            tools.push_back(tool);
    }
    return tools.empty() ? m_tools : tools;
}

Json ModelToolRounds::requestBody(const Json &turnBody, const QString &protocol, bool relay) const
{
    core::modelBound(m_rounds, kRoundsBytes);
    if (!relay)
        return modelWithTools(turnBody, protocol, declared(protocol, relay), m_rounds);
    Json body = turnBody;
    const Json tools = offered();
    if (!tools.empty())
        body["tools"] = tools;
    if (!m_rounds.empty())
        body["agentTurns"] = m_rounds;
    return body;
}

QCoro::Task<bool> ModelToolRounds::run(ModelCompletion completion, ModelToolRunner runner,
                                       std::function<bool()> isCurrent)
{
    // m_request is 0, 1 or 2. At 2 the last request has gone out, and another round would have no
    // request to carry it.
    if (m_request >= kMaxRequests - 1)
        throw core::ApiFailure(QStringLiteral("工具调用预算已用完，请缩小问题范围后重试"));
    // Taken once before the loop: when the fourth execution empties offered(), later calls in the
    // same answer are still checked against what their request offered.
    const QSet<QString> offeredNames = namesOf(offered());
    Json results = Json::array();
    for (const room_context::ModelCall &call : std::as_const(completion.toolCalls)) {
        if (!isCurrent())
            co_return false;
        // With canonical arguments, {"a":1,"b":2} and {"b":2,"a":1} give one key for the same
        // tool.
        const QString key = core::jsonDumpText(
            Json::array({core::toUtf8(call.name()), core::toUtf8(modelArgumentKey(call.arguments()))}));

        Json result;
        bool known = false;
        bool failed = false;
        try {
            if (!offeredNames.contains(call.name()))
                throw ToolCallRefused("not offered");
            known = m_results.contains(key);
            // A repeat skips the budget check and the count, so it is answered even after four
            // executions. A stored failure is repeated as well, not retried.
            if (known) {
                result = m_results.value(key);
            } else {
                if (m_executed >= kMaxExecuted)
                    throw ToolCallRefused("over the budget of calls");
                // Counted before the runner starts, so a call that fails still uses up one of the
                // four.
                ++m_executed;
                if (!runner)
                    throw ToolCallRefused("no runner");
                QCoro::Task<Json> running = runner(call);
                const Json answer = co_await std::move(running);
                // The turn may have ended while the tool ran. Leaving here records no round and
                // keeps m_request, though the execution stays counted.
                if (!isCurrent())
                    co_return false;
                const Json &content = core::jsonMember(answer, "content");
                if (!content.is_string())
                    throw ToolCallRefused("content is not text");
                const QString text = core::fromUtf8(content.get_ref<const std::string &>());
                if (core::trimmedWhiteSpace(text).isEmpty())
                    throw ToolCallRefused("empty content");
                const Json &isError = core::jsonMember(answer, "isError");
                result = resultOf(text.left(kContentUnits), core::isTrue(isError));
            }
        } catch (...) {
            // Whatever stopped the call (a refusal here, the tool's own failure, its time-out or
            // cancellation) reaches the model only as the failure result.
            core::logFailure(lcProviders(), QtDebugMsg, qUtf8Printable(QStringLiteral("tool call ") + call.name()),
                             std::current_exception());
            failed = true;
        }
        if (failed) {
            // An exception skips the check after the await, so it is made here.
            if (!isCurrent())
                co_return false;
            result = resultOf(kFailedContent, true);
        }
        if (!known)
            m_results.insert(key, result);
        // The id is this call's own even when the result is reused, since modelWithTools pairs
        // results with calls by id.
        results.push_back(Json{{"id", core::toUtf8(call.id())},
                               {"name", core::toUtf8(call.name())},
                               {"content", result["content"]},
                               {"isError", result["isError"]}});
    }
    m_rounds.push_back(Json{{"continuation", completion.continuation()}, {"results", std::move(results)}});
    ++m_request;
    co_return true;
}

} // namespace providers
