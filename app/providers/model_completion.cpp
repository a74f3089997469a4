/*
 * Turns a whole answer object of any supported chat protocol into one checked ModelCompletion. The
 * static json method bounds and status-checks the object, then hands it to one reader per
 * protocol. Each reader fills a shared Answer with text, calls and continuation items, and passes
 * its calls through one CallReader so that ids, names and arguments follow the same rules
 * everywhere. Limits on the gathered result are applied afterwards in one place, and nothing is
 * returned unless all of them hold.
 */
#include "providers/model_completion.h"

#include "core/failures.h"
#include "core/stream/model_bound.h"
#include "providers/model_checks.h"
#include "providers/providers_common.h"
#include "room_context/wire/model_failures.h"

#include <QSet>

namespace providers {
namespace {

using core::isText;
using core::Json;

constexpr qsizetype kMaxCalls = 6;
constexpr qsizetype kMaxItems = 32;

// Holds references to the limits, protocol and prefix, so it must not outlive the call of json
// that creates it. One reader serves a whole answer because the counter for generated ids lives
// here: two Ollama calls without ids become ollama_0 and ollama_1 with the default prefix.
class CallReader
{
public:
    CallReader(const ModelLimits &limits, const QString &protocol, const QString &callPrefix)
        : m_limits(limits), m_protocol(protocol), m_callPrefix(callPrefix) {}

    // One rule for every protocol: id and name are texts ("" when missing), arguments a text as
    // sent or the JSON of any other value ("{}" when missing).
    room_context::ModelCall read(const Json &idValue, const Json &nameValue, const Json &argumentsValue)
    {
        QString id;
        if (idValue.is_null()) {
            // Ollama sends no call ids; other protocols must, and the empty id is refused below.
            if (m_protocol == u"ollama")
                id = m_callPrefix + u'_' + QString::number(m_generatedIds++);
        } else if (idValue.is_string()) {
            id = core::fromUtf8(idValue.get_ref<const std::string &>());
        } else {
            throw core::FormatError(QStringLiteral("model answer member id must be a text"));
        }
        if (!nameValue.is_null() && !nameValue.is_string())
            throw core::FormatError(QStringLiteral("model answer member name must be a text"));
        const QString name = core::jsonString(nameValue);
        // Protocols differ here: some send arguments as JSON text, others as an object. Text is
        // passed on unparsed, while an object such as {"a": 1} is written out, so ModelCall::make
        // receives text either way.
        const std::string arguments = argumentsValue.is_null() ? std::string("{}")
            : argumentsValue.is_string()                        ? argumentsValue.get_ref<const std::string &>()
                                                                 : core::jsonDump(argumentsValue);
        return room_context::ModelCall::make(id, name, core::fromUtf8(arguments), m_limits.argumentBytes);
    }

private:
    const ModelLimits &m_limits;
    const QString &m_protocol;
    const QString &m_callPrefix;
    int m_generatedIds = 0;
};

// What the readers gather before the common checks. The protocol starts as the one json was asked
// for, and only the relay reader may replace it.
struct Answer
{
    QString text;
    QString protocol;
    QList<room_context::ModelCall> calls;
    Json items = Json::array();
};

void readProxy(const Json &object, CallReader &reader, Answer &answer)
{
    answer.text = core::fromUtf8(textMember(object, "reply"));
    for (const Json &call : listMember(object, "toolCalls")) {
        requireObject(call, "toolCalls");
        answer.calls.append(reader.read(core::jsonMember(call, "id"), core::jsonMember(call, "name"),
                                        core::jsonMember(call, "arguments")));
    }
    const Json &continuation = core::jsonMember(object, "continuation");
    if (continuation.is_object()) {
        for (const Json &item : listMember(continuation, "items"))
            answer.items.push_back(requireObject(item, "continuation.items"));
        const std::string &protocol = textMember(continuation, "protocol");
        // Replaced only when the relay names a protocol; otherwise the answer stays "proxy".
        if (core::jsonMember(continuation, "protocol").is_string())
            answer.protocol = core::fromUtf8(protocol);
    }
}

void readResponses(const Json &object, CallReader &reader, Answer &answer)
{
    for (const Json &item : listMember(object, "output")) {
        requireObject(item, "output");
        const Json &type = core::jsonMember(item, "type");
        if (isText(type, "message"))
            answer.text += modelText(core::jsonMember(item, "content"));
        else if (isText(type, "function_call"))
            answer.calls.append(reader.read(core::jsonMember(item, "call_id"), core::jsonMember(item, "name"),
                                            core::jsonMember(item, "arguments")));
        // Every output item is kept in its original order, not just messages and calls, so that
        // other kinds such as reasoning go back with the tool results.
        answer.items.push_back(item);
    }
    if (answer.text.isEmpty())
        answer.text = core::fromUtf8(textMember(object, "output_text"));
}

void readAnthropic(const Json &object, CallReader &reader, Answer &answer)
{
    const Json &content = listMember(object, "content");
    // Blocks the provider answered before it switched to its fallback model are dropped, except
    // for text it already showed; the "fallback" marker block itself is dropped too.
    qsizetype lastFallback = -1;
    // The last marker must be known before any block is judged, hence two passes. This one also
    // checks that each block is an object, which the second relies on.
    for (qsizetype i = 0; i < qsizetype(content.size()); ++i) {
        if (isText(core::jsonMember(requireObject(content[i], "content"), "type"), "fallback"))
            lastFallback = i;
    }
    std::string text;
    for (qsizetype i = 0; i < qsizetype(content.size()); ++i) {
        const Json &block = content[i];
        const Json &type = core::jsonMember(block, "type");
        // For text A, tool_use, fallback, text B, tool_use, the marker is at index 2: the text
        // becomes AB, only the second call is read, and three items remain. With no marker
        // lastFallback stays -1 and every block is kept.
        if (i == lastFallback || (i < lastFallback && !isText(type, "text")))
            continue;
        if (isText(type, "text"))
            text += textMember(block, "text");
        else if (isText(type, "tool_use"))
            answer.calls.append(reader.read(core::jsonMember(block, "id"), core::jsonMember(block, "name"),
                                            core::jsonMember(block, "input")));
        answer.items.push_back(block);
    }
    answer.text = core::fromUtf8(text);
}

void readChat(const Json &object, CallReader &reader, Answer &answer)
{
    const Json *choice = firstChatChoice(object);
    // Static because choice, and the references taken from it, must stay valid to the end of the
    // function.
    static const Json noChoice = Json::object();
    if (!choice)
        choice = &noChoice;
    const Json *message = &core::jsonMember(*choice, "message");
    // Without a message in a choice, the one at the top level is used, which is where Ollama puts
    // it.
    if (message->is_null())
        message = &objectMember(object, "message");
    requireObject(*message, "message");

    answer.text = modelText(core::jsonMember(*message, "content"));
    // The older completion forms are tried only when the message has no text: first a top-level
    // "response", then the "text" of the choice.
    if (answer.text.isEmpty()) {
        const Json &response = core::jsonMember(object, "response");
        const Json &choiceText = core::jsonMember(*choice, "text");
        if (response.is_string())
            answer.text = core::fromUtf8(response.get_ref<const std::string &>());
        else if (choiceText.is_string())
            answer.text = core::fromUtf8(choiceText.get_ref<const std::string &>());
    }
    for (const Json &call : listMember(*message, "tool_calls")) {
        requireObject(call, "tool_calls");
        const Json &function = objectMember(call, "function");
        answer.calls.append(reader.read(core::jsonMember(call, "id"), core::jsonMember(function, "name"),
                                        core::jsonMember(function, "arguments")));
    }
    // Only an answer with calls needs a continuation. It is a single assistant message rebuilt
    // from the checked calls, not a copy of what the provider sent.
    if (answer.calls.isEmpty())
        return;
    Json assistant = Json::object();
    assistant["role"] = "assistant";
    // Null rather than an empty string marks a message that consists of tool calls only.
    assistant["content"] = answer.text.isEmpty() ? Json() : Json(core::toUtf8(answer.text));
    const Json &reasoning = core::jsonMember(*message, "reasoning_content");
    if (reasoning.is_string())
        assistant["reasoning_content"] = reasoning;
    const Json &thinking = core::jsonMember(*message, "thinking");
    // Tested against the protocol because "thinking" is sent back only to Ollama, whereas
    // reasoning_content is kept for any protocol read here.
    if (answer.protocol == u"ollama" && thinking.is_string())
        assistant["thinking"] = thinking;
    Json calls = Json::array();
    for (const room_context::ModelCall &call : answer.calls)
        calls.push_back(call.openAi());
    assistant["tool_calls"] = std::move(calls);
    answer.items.push_back(std::move(assistant));
}

} // namespace

Json ModelCompletion::continuation() const
{
    return Json{{"protocol", core::toUtf8(protocol)}, {"items", items}};
}

// The size bound comes first, so that an oversized object is refused before anything walks through
// it. The status check precedes the readers, so that a refusal or an unfinished answer is reported
// as such and not as a missing reply.
ModelCompletion ModelCompletion::json(const Json &object, const QString &protocol, bool toolsEnabled,
                                      const ModelLimits &limits, const QString &callPrefix)
{
    core::modelBound(object, limits.frameBytes);
    modelStatus(object);
    requireObject(object, "answer");

    Answer answer;
    answer.protocol = protocol;
    CallReader reader(limits, protocol, callPrefix);
    if (protocol == u"proxy")
        readProxy(object, reader, answer);
    else if (protocol == u"responses")
        readResponses(object, reader, answer);
    else if (protocol == u"anthropic")
        readAnthropic(object, reader, answer);
    else
        readChat(object, reader, answer);

    // A top-level text of the whole answer wins over the text gathered from its parts.
    const Json &reply = core::jsonMember(object, "reply");
    // "reply" is preferred to "output_text". Any string counts, even an empty one, which then
    // replaces the gathered text.
    const Json &outputText = core::jsonMember(object, "output_text");
    if (reply.is_string())
        answer.text = core::fromUtf8(reply.get_ref<const std::string &>());
    else if (outputText.is_string())
        answer.text = core::fromUtf8(outputText.get_ref<const std::string &>());

    // Repeated ids collapse in the set: calls a, b, a leave two ids for three calls and are
    // refused. Results are matched to calls by id, so a repeated one would be ambiguous.
    QSet<QString> ids;
    for (const room_context::ModelCall &call : answer.calls)
        ids.insert(call.id());
    if (answer.calls.size() > kMaxCalls || ids.size() != answer.calls.size())
        throw core::ApiFailure(QStringLiteral("模型工具调用数量或标识无效"));
    // Fails even when there is also text, so a call that nobody will carry out is not silently
    // dropped.
    if (!answer.calls.isEmpty() && !toolsEnabled)
        throw room_context::ModelIncompleteFailure(QStringLiteral("模型请求了未启用的工具"));
    // Measured here, after the top-level text may have replaced the gathered one, so the bound
    // applies to the text that is returned.
    core::modelBound(answer.text, limits.textBytes);
    if (answer.text.isEmpty() && answer.calls.isEmpty())
        throw room_context::ModelIncompleteFailure(QStringLiteral("模型没有返回可用回复"));
    // Counted even when there are no calls and the items are about to be dropped.
    if (qsizetype(answer.items.size()) > kMaxItems)
        throw core::ApiFailure(QStringLiteral("模型续接上下文过多"));
    // These fields can be far longer than the reply and have their own limit. It applies to each
    // field separately, not to their sum, and only to strings directly in an item.
    for (const Json &item : answer.items) {
        for (const char *field : {"reasoning_content", "thinking", "signature", "encrypted_content"}) {
            const Json &value = core::jsonMember(item, field);
            if (value.is_string())
                core::modelBound(value, limits.reasoningBytes);
        }
    }

    ModelCompletion completion;
    completion.text = answer.text;
    completion.protocol = answer.protocol;
    completion.toolCalls = answer.calls;
    const Json &usage = core::jsonMember(object, "usage");
    // Ollama reports its counts at the top level, so without a usage object they are put under the
    // OpenAI names. Missing or non-integer counts leave no entry.
    if (usage.is_object()) {
        completion.usage = usage;
    } else {
        const Json &evalCount = core::jsonMember(object, "eval_count");
        const Json &promptEvalCount = core::jsonMember(object, "prompt_eval_count");
        if (evalCount.is_number_integer())
            completion.usage["completion_tokens"] = evalCount;
        if (promptEvalCount.is_number_integer())
            completion.usage["prompt_tokens"] = promptEvalCount;
    }
    // Without calls there are no tool results to send back, so items keeps its empty array.
    if (!answer.calls.isEmpty())
        completion.items = std::move(answer.items);
    completion.model = core::jsonText(object, "model");
    return completion;
}

} // namespace providers
