/*
 * Turns an OpenAI chat-completions request into a body for the room's own endpoint, in the
 * protocol derived from its URL. agentRequestBody finds the last user message, feeds all messages
 * in order to a Conversation, calls finish and then adds tools and options. Conversation converts
 * each message on arrival and tracks which tool calls still wait for a result, so order matters
 * and a broken pairing fails the request. A tool call found in the continuations brings back the
 * items recorded with its completion, which replace the rebuilt turn or supply its reasoning
 * fields.
 */
#include "agent/server/agent_request_body.h"

#include "agent/base/agent_failure.h"
#include "core/room_settings.h"
#include "core/stream/model_bound.h"
#include "providers/model_runtime.h"
#include "providers/model_with_tools.h"
#include "room_context/wire/chat_body.h"
#include "room_context/wire/chat_endpoint.h"
#include "room_context/wire/model_call.h"

#include <QRegularExpression>
#include <QSet>

namespace agent {

namespace {

using core::Json;
using Completion = std::shared_ptr<const providers::ModelCompletion>;

// Text parts are joined without a separator, so parts "ab" and "cd" give "abcd". Parts of other
// types are dropped, and content that is neither string nor array gives an empty text.
QString contentText(const Json &content)
{
    if (content.is_string())
        return core::jsonString(content);
    QString text;
    if (content.is_array()) {
        for (const Json &entry : content) {
            if (core::isText(core::jsonMember(entry, "type"), "text") || core::isText(core::jsonMember(entry, "type"), "output_text"))
                text += core::jsonText(entry, "text");
        }
    }
    return text;
}

QString argumentsText(const Json &function)
{
    // Arguments may arrive as JSON text, as a JSON value or not at all. All three end up as text,
    // with "{}" for a call without arguments.
    const Json &arguments = core::jsonMember(function, "arguments");
    if (arguments.is_null())
        return QStringLiteral("{}");
    if (arguments.is_string())
        return core::jsonString(arguments);
    return core::jsonDumpText(arguments);
}

// Used for the protocols that carry arguments as a JSON object rather than as text, here anthropic
// and ollama.
Json argumentsObject(const room_context::ModelCall &call)
{
    return core::parseJson(core::toUtf8(call.arguments()), QStringLiteral("模型工具参数必须是对象"));
}

QString joined(const QStringList &texts)
{
    return texts.join(QLatin1Char('\n'));
}

// The conversation in the endpoint's protocol, built message by message.
class Conversation
{
public:
    Conversation(QString protocol, const AgentContinuations &continuations)
        : m_protocol(std::move(protocol)), m_continuations(continuations) {}

    void add(const Json &message, bool beforeLastUser);
    // Call after the last add: a call still open here would reach the provider without its result.
    void finish() const
    {
        if (!m_open.isEmpty())
            failWith("Agent 工具调用没有配对结果");
    }

    QStringList systemTexts;
    // Filled for every protocol except responses, which uses input instead.
    Json messages = Json::array();
    Json input = Json::array();

private:
    void addToolResult(const Json &message);
    void addTurn(const QString &role, const Json &message, bool beforeLastUser);
    Completion takeCalls(const Json &calls, QList<room_context::ModelCall> &parsed);

    QString m_protocol;
    // A reference, so the continuations must outlive the conversation.
    const AgentContinuations &m_continuations;
    // Ids of calls whose result has not come yet. An id moves from here to m_answered when its
    // result is added, and is never in both.
    QSet<QString> m_open;
    QSet<QString> m_answered;
    // Call id to tool name, kept because an ollama result names its tool instead of the call id.
    QHash<QString, QString> m_names;
};

void Conversation::add(const Json &message, bool beforeLastUser)
{
    const QString role = core::jsonText(message, "role");
    if (role == u"system" || role == u"developer") {
        // System texts are collected from any position, also from before the last user message,
        // and are placed by agentRequestBody.
        systemTexts.append(contentText(core::jsonMember(message, "content")));
        return;
    }
    if (role != u"assistant" && role != u"user" && role != u"tool")
        failWith("Agent 消息角色无效");
    if (role == u"tool") {
        // Results of earlier tasks are history the model need not see again.
        if (!beforeLastUser)
            addToolResult(message);
        return;
    }
    addTurn(role, message, beforeLastUser);
}

void Conversation::addToolResult(const Json &message)
{
    const QString id = core::jsonText(message, "tool_call_id");
    // A result must follow its call and may come only once; an unknown id and a second result both
    // fail.
    if (!m_open.contains(id) || m_answered.contains(id))
        failWith("Agent 工具结果与调用不匹配");
    m_open.remove(id);
    m_answered.insert(id);
    const QString text = contentText(core::jsonMember(message, "content"));
    // A result counts as failed by its own flag or, if its text parses as JSON, by what
    // agentResultIsError finds in it. Plain text that is not JSON leaves it a success. Only the
    // anthropic form passes this on.
    bool error = core::jsonMember(message, "isError") == true;
    if (!error) {
        const Json parsed = core::parseJsonOrDiscarded(core::toUtf8(text));
        error = !parsed.is_discarded() && agentResultIsError(parsed);
    }
    if (m_protocol == u"responses") {
        input.push_back({{"type", "function_call_output"}, {"call_id", core::toUtf8(id)}, {"output", core::toUtf8(text)}});
    } else if (m_protocol == u"anthropic") {
        // The Messages protocol has no tool role: results travel as blocks of a user message, and
        // mergedByRole later joins neighbouring ones.
        messages.push_back({{"role", "user"},
                            {"content", Json::array({{{"type", "tool_result"},
                                                      {"tool_use_id", core::toUtf8(id)},
                                                      {"content", core::toUtf8(text)},
                                                      {"is_error", error}}})}});
    } else if (m_protocol == u"ollama") {
        messages.push_back({{"role", "tool"}, {"tool_name", core::toUtf8(m_names.value(id))}, {"content", core::toUtf8(text)}});
    } else {
        messages.push_back({{"role", "tool"}, {"tool_call_id", core::toUtf8(id)}, {"content", core::toUtf8(text)}});
    }
}

// Opens every call of one assistant turn, fills parsed in call order and returns the recorded
// completion the calls came from, or null when none of them is recorded.
Completion Conversation::takeCalls(const Json &calls, QList<room_context::ModelCall> &parsed)
{
    if (calls.size() > kAgentMaxToolCalls)
        failWith("Agent 工具调用数量过多");
    Completion remembered;
    for (const Json &call : calls) {
        const Json &function = core::jsonMember(call, "function");
        const room_context::ModelCall made = room_context::ModelCall::make(
            core::jsonText(call, "id"), core::jsonText(function, "name"), argumentsText(function), kAgentArgumentBytes);
        // Ids must be unique over all calls kept in this conversation, answered ones included, or
        // a result could not be paired.
        if (m_open.contains(made.id()) || m_answered.contains(made.id()))
            failWith("Agent 工具调用标识重复");
        m_open.insert(made.id());
        m_names.insert(made.id(), made.name());
        parsed.append(made);
        const Completion source = m_continuations.value(made.id());
        // An unrecorded call is no error; the turn is then rebuilt from the request itself.
        if (!source)
            continue;
        // Recorded items are sent in place of the request's calls, so both must agree on id, name
        // and arguments. Arguments are compared by key, not as raw text.
        const auto same = std::find_if(source->toolCalls.begin(), source->toolCalls.end(), [&](const auto &earlier) {
            return earlier.id() == made.id() && earlier.name() == made.name()
                   && providers::modelArgumentKey(earlier.arguments()) == providers::modelArgumentKey(made.arguments());
        });
        if (same == source->toolCalls.end())
            failWith("Agent 工具调用内容已改变");
        // All recorded calls of one turn must share one completion, since only one set of items
        // can be replayed.
        if (remembered && remembered != source)
            failWith("Agent 工具续接分组无效");
        remembered = source;
    }
    if (remembered) {
        // The replayed items contain every call of the completion. If it made calls A and B but
        // the request lists only A, B would never get a result, so this fails.
        for (const room_context::ModelCall &call : remembered->toolCalls) {
            if (!m_open.contains(call.id()))
                failWith("Agent 工具续接不完整");
        }
    }
    return remembered;
}

void Conversation::addTurn(const QString &role, const Json &message, bool beforeLastUser)
{
    // Every call must be answered before the next user or assistant turn starts.
    if (!m_open.isEmpty())
        failWith("Agent 工具结果不完整");
    const QString text = contentText(core::jsonMember(message, "content"));
    const Json &callList = core::jsonMember(message, "tool_calls");
    // Turns before the last user message keep only their text. Their calls are dropped together
    // with the results that add skips, so no half of a pair remains.
    const bool hasCalls = !beforeLastUser && callList.is_array() && !callList.empty();
    QList<room_context::ModelCall> calls;
    const Completion remembered = hasCalls ? takeCalls(callList, calls) : nullptr;
    const std::string roleUtf8 = core::toUtf8(role);
    const Json firstItem = remembered && !remembered->items.empty() ? remembered->items.front() : Json();

    if (m_protocol == u"responses") {
        if (remembered) {
            // The recorded items stand for the whole turn, so neither the message's text nor its
            // calls are added again.
            for (const Json &item : remembered->items)
                input.push_back(item);
            return;
        }
        if (!text.isEmpty())
            input.push_back({{"role", roleUtf8}, {"content", core::toUtf8(text)}});
        for (const room_context::ModelCall &call : calls) {
            input.push_back({{"type", "function_call"}, {"call_id", core::toUtf8(call.id())},
                             {"name", core::toUtf8(call.name())}, {"arguments", core::toUtf8(call.arguments())}});
        }
        return;
    }
    if (m_protocol == u"anthropic") {
        Json blocks = Json::array();
        if (remembered) {
            blocks = remembered->items;
        } else {
            if (!text.isEmpty())
                blocks.push_back({{"type", "text"}, {"text", core::toUtf8(text)}});
            for (const room_context::ModelCall &call : calls) {
                blocks.push_back({{"type", "tool_use"}, {"id", core::toUtf8(call.id())},
                                  {"name", core::toUtf8(call.name())}, {"input", argumentsObject(call)}});
            }
        }
        // A turn with no text and no kept calls leaves no message. The user turns around it then
        // become neighbours, which mergedByRole joins.
        if (!blocks.empty())
            messages.push_back({{"role", roleUtf8}, {"content", std::move(blocks)}});
        return;
    }
    Json converted = {{"role", roleUtf8}};
    // A turn that has only calls gets null content; an empty text without calls stays an empty
    // string.
    converted["content"] = text.isEmpty() && hasCalls ? Json() : Json(core::toUtf8(text));
    if (hasCalls)
        converted["tool_calls"] = callList;
    if (remembered && core::jsonMember(firstItem, "reasoning_content").is_string())
        converted["reasoning_content"] = firstItem["reasoning_content"];
    // Replaces the OpenAI call list set above: ollama gets arguments as an object and no call id.
    if (m_protocol == u"ollama" && hasCalls) {
        if (core::jsonMember(firstItem, "thinking").is_string())
            converted["thinking"] = firstItem["thinking"];
        Json ollamaCalls = Json::array();
        for (const room_context::ModelCall &call : calls)
            ollamaCalls.push_back({{"function", {{"name", core::toUtf8(call.name())}, {"arguments", argumentsObject(call)}}}});
        converted["tool_calls"] = std::move(ollamaCalls);
    }
    messages.push_back(std::move(converted));
}

// Consecutive messages of one role become one, as the Messages protocol wants them alternating.
Json mergedByRole(const Json &messages)
{
    // Needs content to be an array of blocks, as the anthropic branches build it. Two tool results
    // in a row become one user message with two tool_result blocks.
    Json merged = Json::array();
    for (const Json &message : messages) {
        if (!merged.empty() && merged.back()["role"] == message["role"]) {
            for (const Json &block : message["content"])
                merged.back()["content"].push_back(block);
        } else {
            merged.push_back(message);
        }
    }
    return merged;
}

Json toolsBody(const QString &protocol, const Json &tools)
{
    Json converted = Json::array();
    for (const Json &tool : tools) {
        const Json function = core::jsonMap(core::jsonMember(tool, "function"));
        if (protocol == u"responses") {
            Json entry = {{"type", "function"}};
            // The responses form has the function's fields beside "type" instead of nested under
            // "function". "strict" is set after the copy, so it overrides a value from the
            // request.
            for (const auto &[key, value] : function.items())
                entry[key] = value;
            entry["strict"] = false;
            converted.push_back(std::move(entry));
        } else {
            converted.push_back({{"name", core::jsonMember(function, "name")},
                                 {"description", core::toUtf8(core::jsonText(function, "description"))},
                                 {"input_schema", core::jsonMember(function, "parameters")}});
        }
    }
    return converted;
}

} // namespace

providers::ModelLimits agentModelLimits()
{
    // The values are positional and must stay in the order ModelLimits expects.
    return providers::ModelLimits{8'388'608, 2'097'152, 16'777'216, 67'108'864, 262'144};
}

bool agentResultIsError(const Json &result)
{
    if (!result.is_object())
        return false;
    const Json &exitCode = core::jsonMember(result, "exitCode");
    // Any non-null "error" counts, even an empty string or false. An integer exit code counts
    // unless it is 0, so {"exitCode": 1} is an error and {"exitCode": 0} is not.
    return !core::jsonMember(result, "error").is_null() || core::jsonMember(result, "declined") == true
           || core::jsonMember(result, "isError") == true
           || ((exitCode.is_number_integer() || exitCode.is_number_unsigned()) && exitCode != 0);
}

Json agentRequestBody(const Json &request, bool stream, const core::RoomSettings &settings,
                      const AgentContinuations &continuations)
{
    const providers::ModelRuntime runtime(settings);
    runtime.require(QStringLiteral("text"));
    const QUrl endpoint = room_context::roomChatEndpoint(settings.llmUrl);
    const QString protocol = room_context::roomProtocol(endpoint);

    const Json &messages = core::jsonMember(request, "messages");
    if (!messages.is_array() || std::any_of(messages.begin(), messages.end(), [](const Json &m) { return !m.is_object(); }))
        failWith("Agent 消息格式无效");
    // Stays -1 without a user message, so that no message counts as history. For user, assistant,
    // tool, user, assistant, tool it becomes 3, and indexes 0 to 2 are reduced to their text.
    qsizetype lastUser = -1;
    for (qsizetype i = 0; i < qsizetype(messages.size()); ++i) {
        if (core::isText(messages[i]["role"], "user"))
            lastUser = i;
    }
    Conversation conversation(protocol, continuations);
    for (qsizetype i = 0; i < qsizetype(messages.size()); ++i)
        conversation.add(messages[i], i < lastUser);
    conversation.finish();

    const Json tools = core::jsonMember(request, "tools").is_array() ? request["tools"] : Json::array();
    if (!tools.empty())
        runtime.require(QStringLiteral("tools"));
    // Streaming needs both the caller's wish and settings that do not mark it unsupported, so the
    // body may say false although stream is true.
    Json body = {{"model", core::toUtf8(settings.model)},
                 {"stream", stream && !runtime.unsupported(QStringLiteral("streaming"))}};
    if (protocol == u"responses") {
        body["instructions"] = core::toUtf8(joined(conversation.systemTexts));
        body["input"] = std::move(conversation.input);
        body["store"] = false;
        if (!tools.empty())
            body["tools"] = toolsBody(protocol, tools);
    } else if (protocol == u"anthropic") {
        body["system"] = core::toUtf8(joined(conversation.systemTexts));
        body["messages"] = mergedByRole(conversation.messages);
        const Json &maxTokens = core::jsonMember(request, "max_tokens");
        room_context::MessagesOptions options;
        // The Messages protocol requires a token limit, so 8192 is used when the request has no
        // integer one.
        options.maxTokens = maxTokens.is_number_integer() || maxTokens.is_number_unsigned() ? maxTokens.get<qint64>() : 8192;
        options.temperature = std::nullopt;
        const Json extra = room_context::roomMessagesOptions(endpoint, settings.model, options);
        // Added after the fields above, so an option with the same key replaces them.
        for (const auto &[key, value] : extra.items())
            body[key] = value;
        if (!tools.empty())
            body["tools"] = toolsBody(protocol, tools);
    } else {
        Json all = Json::array();
        if (!conversation.systemTexts.isEmpty())
            all.push_back({{"role", "system"}, {"content", core::toUtf8(joined(conversation.systemTexts))}});
        for (Json &message : conversation.messages)
            all.push_back(std::move(message));
        body["messages"] = std::move(all);
        if (!tools.empty())
            body["tools"] = tools;
        // Sampling options are copied only for the openai protocol, and only those the request
        // contains.
        if (protocol == u"openai") {
            for (const char *key : {"temperature", "top_p", "max_tokens", "max_completion_tokens", "stop", "seed"}) {
                if (request.contains(key))
                    body[key] = request[key];
            }
            static const QRegularExpression moonshot(QStringLiteral("moonshot|kimi"), QRegularExpression::CaseInsensitiveOption);
            // Overrides the temperature copied above: a request with 0.2 is sent with 1 when the
            // URL or the model name matches. The space keeps a match from spanning the two.
            if ((settings.llmUrl + QLatin1Char(' ') + settings.model).contains(moonshot))
                body["temperature"] = 1;
        }
    }
    body = runtime.apply(body);
    // The limit is checked after apply, so it covers the body as it will be sent.
    core::modelBound(body, kAgentRequestBytes);
    return body;
}

} // namespace agent
