/*
 * Writes finished tool rounds into a provider's request body and makes canonical keys for tool
 * arguments. modelWithTools first checks the size and shape of the rounds, then appends them to
 * the body's history in one of three layouts, and last adds the tool definitions. The answer's own
 * items go back nearly as received, so a round fits only the protocol it came from.
 * modelArgumentKey is separate from that path and lets a caller recognise equal calls.
 */
#include "providers/model_with_tools.h"

#include "core/failures.h"
#include "core/stream/model_bound.h"
#include "providers/providers_common.h"

#include <QSet>

#include <algorithm>
#include <set>

namespace providers {
namespace {

using core::isText;
using core::Json;

// ModelToolRounds applies its own bound of 524,288 first, so rounds coming from there stay well
// below this one.
constexpr qint64 kRoundsBytes = 8'388'608;

[[noreturn]] void mismatch()
{
    throw core::ApiFailure(QStringLiteral("模型工具调用与结果不匹配"));
}

struct CallId
{
    std::string id;
    std::string name;
};

// Collects the calls in their order, reading each from where the protocol puts it. Items of other
// types, such as text, add no call here but remain in the continuation that is sent back.
std::vector<CallId> roundCalls(const Json &items, const QString &protocol)
{
    std::vector<CallId> calls;
    for (const Json &item : items) {
        requireObject(item, "continuation.items");
        if (protocol == u"responses") {
            // The output item refers to its call by call_id, so that member is the one to match
            // and not the item's id.
            if (isText(core::jsonMember(item, "type"), "function_call"))
                calls.push_back({textMember(item, "call_id"), textMember(item, "name")});
        } else if (protocol == u"anthropic") {
            if (isText(core::jsonMember(item, "type"), "tool_use"))
                calls.push_back({textMember(item, "id"), textMember(item, "name")});
        } else {
            // Items here are whole messages, and one message may hold several calls. Ids are
            // needed for Ollama too, although ollamaItem leaves them out of the request.
            for (const Json &call : listMember(item, "tool_calls")) {
                requireObject(call, "tool_calls");
                calls.push_back({textMember(call, "id"), textMember(objectMember(call, "function"), "name")});
            }
        }
    }
    return calls;
}

// Equal counts, distinct ids on both sides and a result for each call together make the match one
// to one. Results may come in another order than the calls.
void checkRound(const Json &round, const QString &protocol)
{
    requireObject(round, "round");
    const Json &continuation = objectMember(round, "continuation");
    if (!isText(core::jsonMember(continuation, "protocol"), core::toUtf8(protocol)))
        throw core::ApiFailure(QStringLiteral("模型续接协议不匹配"));
    const std::vector<CallId> calls = roundCalls(listMember(continuation, "items"), protocol);
    const Json &results = listMember(round, "results");
    // A round without calls is refused as well, even when its results are empty too.
    if (calls.empty() || calls.size() != results.size())
        mismatch();
    std::set<std::string> callIds;
    std::set<std::string> resultIds;
    for (const CallId &call : calls) {
        if (!callIds.insert(call.id).second)
            mismatch();
    }
    for (const Json &result : results) {
        if (!result.is_object() || !core::jsonMember(result, "content").is_string()
            || !core::jsonMember(result, "isError").is_boolean())
            mismatch();
        // For calls c1 and c2, results c1 and c1 pass the count and stop here, while c1 and c3
        // pass here and stop in the search below, where c2 has no answer.
        if (!resultIds.insert(textMember(result, "id")).second)
            mismatch();
    }
    for (const CallId &call : calls) {
        const auto answered = std::find_if(results.begin(), results.end(), [&](const Json &result) {
            // The name has to agree as well as the id, since Ollama's tool message identifies its
            // result by name alone.
            return textMember(result, "id") == call.id && isText(core::jsonMember(result, "name"), call.name);
        });
        if (answered == results.end())
            mismatch();
    }
}

Json toolDefinitions(const Json &tools, const QString &protocol)
{
    Json definitions = Json::array();
    for (const Json &tool : tools) {
        const Json &name = core::jsonMember(tool, "name");
        const Json &description = core::jsonMember(tool, "description");
        const Json &schema = core::jsonMember(tool, "inputSchema");
        if (protocol == u"responses") {
            // Strict mode accepts only a restricted form of JSON Schema, so it is turned off to
            // let inputSchema go out as given.
            definitions.push_back(Json{{"type", "function"}, {"name", name}, {"description", description},
                                       {"parameters", schema}, {"strict", false}});
        } else if (protocol == u"anthropic") {
            definitions.push_back(Json{{"name", name}, {"description", description}, {"input_schema", schema}});
        } else {
            // Chat Completions and Ollama share this form, with the definition nested under
            // "function".
            definitions.push_back(Json{{"type", "function"},
                                       {"function", Json{{"name", name}, {"description", description}, {"parameters", schema}}}});
        }
    }
    return definitions;
}

// Ollama takes its calls back without ids and with the arguments as an object.
Json ollamaItem(const Json &item)
{
    Json copy = item;
    const Json &calls = core::jsonMember(item, "tool_calls");
    // A message without calls goes back unchanged.
    if (calls.is_null())
        return copy;
    Json rewritten = Json::array();
    for (const Json &call : listMember(item, "tool_calls")) {
        const Json &function = objectMember(call, "function");
        const Json &arguments = core::jsonMember(function, "arguments");
        // Arguments held as the text "{\"q\":1}" become the object {"q":1}; arguments that are
        // already parsed are copied.
        Json parsed = arguments.is_string()
            ? core::parseJson(arguments.get_ref<const std::string &>(), QStringLiteral("模型工具参数不是有效的 JSON"))
            : arguments;
        // Built from name and arguments alone, which is what drops the id. The message's other
        // members survive in the copy.
        rewritten.push_back(Json{{"function", Json{{"name", core::jsonMember(function, "name")}, {"arguments", std::move(parsed)}}}});
    }
    copy["tool_calls"] = std::move(rewritten);
    return copy;
}

// Rebuilds the value from the inside out, so nested objects inside lists are ordered too. Scalars
// are returned as they are.
Json canonical(const Json &value)
{
    if (value.is_object()) {
        // The pointers lead into value, which must stay unchanged until the loop below has copied
        // each member.
        std::vector<std::pair<QString, const Json *>> members;
        for (auto it = value.begin(); it != value.end(); ++it)
            members.emplace_back(core::fromUtf8(it.key()), &it.value());
        // QString compares UTF-16 code units, the order the key must follow.
        std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        Json sorted = Json::object();
        for (const auto &[key, member] : members)
            sorted[core::toUtf8(key)] = canonical(*member);
        return sorted;
    }
    if (value.is_array()) {
        // Order is part of a list's meaning: [1,2] and [2,1] must give different keys.
        Json list = Json::array();
        for (const Json &element : value)
            list.push_back(canonical(element));
        return list;
    }
    return value;
}

} // namespace

Json modelWithTools(const Json &body, const QString &protocol, const Json &tools, const Json &rounds)
{
    Json result = body;
    core::modelBound(rounds, kRoundsBytes);
    static const Json noRounds = Json::array();
    // Null counts as no rounds, as on the first request of a turn; any other value that is not a
    // list is an error.
    const Json &roundList = rounds.is_null() ? noRounds : rounds;
    if (!roundList.is_array())
        throw core::TypeError(QStringLiteral("tool rounds must be a list"));
    // All rounds are checked before any is written. The loops below rely on this and read the
    // members without further checks.
    for (const Json &round : roundList)
        checkRound(round, protocol);

    if (protocol == u"responses") {
        Json input = listMember(body, "input");
        for (const Json &round : roundList) {
            for (const Json &item : core::jsonMember(core::jsonMember(round, "continuation"), "items"))
                input.push_back(item);
            // This item has no error flag, so the model learns of a failure only from the content
            // text.
            for (const Json &output : core::jsonMember(round, "results"))
                input.push_back(Json{{"type", "function_call_output"}, {"call_id", core::jsonMember(output, "id")}, {"output", core::jsonMember(output, "content")}});
        }
        result["input"] = std::move(input);
        // Set even without rounds. The input carries the calls and their outputs itself, so
        // continuing does not depend on a response kept by the provider.
        result["store"] = false;
    } else if (protocol == u"anthropic") {
        Json messages = listMember(body, "messages");
        for (const Json &round : roundList) {
            // The items are content blocks of one answer, so they form a single assistant message.
            messages.push_back(Json{{"role", "assistant"}, {"content", core::jsonMember(core::jsonMember(round, "continuation"), "items")}});
            Json results = Json::array();
            for (const Json &output : core::jsonMember(round, "results"))
                results.push_back(Json{{"type", "tool_result"}, {"tool_use_id", core::jsonMember(output, "id")},
                                       {"content", core::jsonMember(output, "content")}, {"is_error", core::jsonMember(output, "isError")}});
            // The Messages API expects the results of an answer together in the next user message:
            // two calls give one message with two tool_result blocks.
            messages.push_back(Json{{"role", "user"}, {"content", std::move(results)}});
        }
        result["messages"] = std::move(messages);
    } else {
        const bool ollama = protocol == u"ollama";
        Json messages = listMember(body, "messages");
        for (const Json &round : roundList) {
            for (const Json &item : core::jsonMember(core::jsonMember(round, "continuation"), "items"))
                messages.push_back(ollama ? ollamaItem(item) : item);
            for (const Json &output : core::jsonMember(round, "results")) {
                // With the ids dropped from the calls, the tool's name links the result to its
                // call.
                if (ollama)
                    messages.push_back(Json{{"role", "tool"}, {"tool_name", core::jsonMember(output, "name")}, {"content", core::jsonMember(output, "content")}});
                else
                    messages.push_back(Json{{"role", "tool"}, {"tool_call_id", core::jsonMember(output, "id")}, {"content", core::jsonMember(output, "content")}});
            }
        }
        result["messages"] = std::move(messages);
        // Models that think before a tool call need their thinking back to continue.
        const Json &preserve = core::jsonMember(body, "preserve_thinking");
        // Only an explicit false is overridden, and only once a round exists. A missing member
        // stays missing, so servers that do not know the field are not sent it.
        if (!roundList.empty() && preserve.is_boolean() && !preserve.get<bool>())
            result["preserve_thinking"] = true;
    }

    // With no tools to offer, "tools" is left as the given body has it.
    if (tools.is_array() && !tools.empty())
        result["tools"] = toolDefinitions(tools, protocol);
    return result;
}

// Text is parsed before it is ordered, so spacing and key order do not matter: the text { "b":1,
// "a":2 } and the parsed object {"a":2,"b":1} give the same key.
QString modelArgumentKey(const Json &arguments)
{
    const Json value = arguments.is_string()
        ? core::parseJson(arguments.get_ref<const std::string &>(), QStringLiteral("模型工具参数不是有效的 JSON"))
        : arguments;
    return core::jsonDumpText(canonical(value));
}

QString modelArgumentKey(const QString &argumentsText)
{
    // Wrapping the text as a JSON string value selects the other overload, which parses it;
    // passing the QString on would call this function again.
    return modelArgumentKey(core::Json(core::toUtf8(argumentsText)));
}

} // namespace providers
