/*
 * Turns one DeepSeek chat answer, streamed or whole, into text events followed by one completion.
 * read() picks the branch by content type and passes each decoded object to consume(), which adds
 * it to the running text, thinking, tool calls, server steps and usage. addToolCall() joins the
 * pieces of a call by its index. complete() then builds the result from that state, so it must run
 * after consume() has seen a finish reason. Nothing resets the text or the calls, so one object
 * serves one answer.
 */
#include "providers/deepseek_reply.h"

#include "core/failures.h"
#include "core/http_exchange.h"
#include "providers/deepseek.h"
#include "providers/deepseek_client.h"
#include "providers/providers_common.h"
#include "room_context/wire/model_call.h"
#include "room_context/wire/model_failures.h"
#include "core/stream/model_bound.h"
#include "core/stream/model_frames.h"

#include <QNetworkReply>

#include <cmath>

namespace providers {
namespace {

using core::Json;

const QString kInterrupted = QStringLiteral("连接中断，回复尚未完成");

// The encoded length a text adds inside a JSON string, quotes left out.
qint64 encodedTextBytes(const std::string &text)
{
    return core::jsonEncodedSize(Json(text)) - 2;
}

qint64 callIndex(const Json &fragment)
{
    const Json &index = core::jsonMember(fragment, "index");
    // Fragments without an index all belong to call 0 and are merged into one call.
    if (index.is_null())
        return 0;
    if (!index.is_number())
        throw core::FormatError(QStringLiteral("model answer member index must be a number"));
    // Far beyond any real index; keeps the conversion defined.
    constexpr double kLargest = 1e15;
    // Fractions are cut toward zero, so 1.9 and 1 name the same call, and everything above 1e15
    // shares one index.
    return qint64(std::trunc(std::clamp(index.get<double>(), -kLargest, kLargest)));
}

// A streamed chunk carries its part under "delta", a whole JSON answer under "message"; choosing
// here lets consume() serve both. A null delta counts as absent.
const Json &choiceDelta(const Json &choice)
{
    if (!core::jsonMember(choice, "delta").is_null())
        return objectMember(choice, "delta");
    return objectMember(choice, "message");
}

} // namespace

DeepseekReply::DeepseekReply(QString endpointText) : m_endpointText(std::move(endpointText)) {}

QCoro::AsyncGenerator<ModelWireEvent> DeepseekReply::read(QPointer<QNetworkReply> reply, Timings timings,
                                                          core::Redaction redaction, std::function<void()> changed)
{
    // Lower case because media types ignore case; contains() below allows for parameters such as a
    // charset. A reply that is already gone leaves the type empty and ends in the last branch.
    const QByteArray contentType = reply ? reply->rawHeader("Content-Type").toLower() : QByteArray();
    if (contentType.contains("application/json")) {
        const Json object = co_await DeepseekClient::readJson(reply, timings.json, std::move(redaction));
        const QString piece = consume(object);
        // Runs before the text is yielded, so a view reading this object already finds the piece
        // in replyText().
        if (changed)
            changed();
        if (!piece.isEmpty()) {
            ModelWireEvent text{ModelWireEvent::Kind::Text, piece, std::nullopt};
            co_yield text;
        }
    } else if (contentType.contains("text/event-stream")) {
        bool done = false;
        {
            // The inner block destroys the frame generator before the completion is yielded,
            // whether the loop stopped at the marker or ran out of frames.
            QCoro::AsyncGenerator<core::WireFrame> frames =
                core::modelFrames(core::replyChunks(reply, core::ReplyReading{.idle = timings.piece}));
            auto frame = co_await frames.begin();
            while (frame != frames.end()) {
                if ((*frame).data == "[DONE]") {
                    done = true;
                    break;
                }
                const Json chunk =
                    requireObject(core::parseJson((*frame).data, QStringLiteral("模型响应格式不兼容，请检查接口协议")),
                                  "chunk");
                const QString piece = consume(chunk);
                if (changed)
                    changed();
                if (!piece.isEmpty()) {
                    ModelWireEvent text{ModelWireEvent::Kind::Text, piece, std::nullopt};
                    co_yield text;
                }
                co_await ++frame;
            }
        }
        // A finish reason alone does not end a stream: without the marker the answer counts as cut
        // off.
        if (!done)
            throw room_context::ModelStreamInterrupted(kInterrupted);
    } else {
        throw core::ApiFailure(QStringLiteral("接口没有返回流式对话"));
    }
    // complete() can still throw after text has been yielded, so the pieces are no finished answer
    // until this event arrives.
    ModelWireEvent complete{ModelWireEvent::Kind::Complete, QString(), this->complete()};
    co_yield complete;
}

// Limits are checked after the addition: a chunk that crosses one throws, its piece is not
// returned, and the oversized text stays in the state.
QString DeepseekReply::consume(const Json &chunk)
{
    if (!core::jsonMember(chunk, "error").is_null())
        throw core::ApiFailure(QStringLiteral("DeepSeek 未完成回复"));
    // Read before the choice is looked up, because a chunk may carry usage and no choice. A later
    // object replaces the earlier one; null leaves it alone.
    const Json &usage = core::jsonMember(chunk, "usage");
    if (usage.is_object())
        m_usage = usage;
    const Json *choice = firstChatChoice(chunk);
    if (!choice)
        return {};
    const Json &delta = choiceDelta(*choice);
    const Json &finish = core::jsonMember(*choice, "finish_reason");

    if (core::isText(finish, "content_filter")) {
        // Neither the thinking nor the record of a refused answer is shown or kept.
        m_reasoning.clear();
        m_metadata.reset();
        throw room_context::RoomProviderRefusal();
    }

    const Json &content = core::jsonMember(delta, "content");
    const QString piece = content.is_string() ? core::fromUtf8(content.get_ref<const std::string &>()) : QString();
    m_replyText += piece;
    if (m_replyText.size() > kTextUnits)
        throw core::ApiFailure(QStringLiteral("模型回复过长"));
    m_reasoning += core::fromUtf8(textMember(delta, "reasoning_content"));
    if (m_reasoning.size() > kTextUnits)
        throw core::ApiFailure(QStringLiteral("模型思考过长"));

    for (const Json &fragment : listMember(delta, "tool_calls")) {
        if (fragment.is_object())
            addToolCall(fragment);
    }

    const Json &event = core::jsonMember(*choice, "server_tool_event");
    const Json &call = core::jsonMember(event, "call");
    if (event.is_object() && call.is_object()) {
        // Step 2 with call index 0 gives the key "2:0". A later event for that key overwrites the
        // stored call in its place, so the limit below counts distinct calls, not events.
        const QString key = core::jsonScalarText(core::jsonMember(event, "step")) + u':'
            + core::jsonScalarText(core::jsonMember(call, "index"));
        auto step = std::find_if(m_serverSteps.begin(), m_serverSteps.end(),
                                 [&key](const auto &entry) { return entry.first == key; });
        if (step != m_serverSteps.end())
            step->second = call;
        else
            m_serverSteps.emplace_back(key, call);
        if (qsizetype(m_serverSteps.size()) > kMaxServerSteps)
            throw core::ApiFailure(QStringLiteral("搜索步骤过多"));
    }

    bool extrasChanged = false;
    for (const char *key : {"server_tool_calls", "annotations", "title"}) {
        const Json &value = core::jsonMember(delta, key);
        if (!value.is_null()) {
            // The new value replaces the former one whole; lists are not joined across chunks.
            m_extras[key] = value;
            extrasChanged = true;
        }
    }
    if (!finish.is_null())
        m_finishReason = core::jsonScalarText(finish);

    // The record is built on the first chunk with a choice, then again when an extra or a finish
    // reason arrives; plain text chunks in between skip that work.
    if (m_metadata && finish.is_null() && !extrasChanged)
        return piece;
    Json source = m_extras;
    source["provider"] = "deepseek";
    source["endpoint"] = core::toUtf8(m_endpointText);
    // Becomes true only with the finish reason "length", so skipping the rebuild on that chunk
    // would lose the flag.
    source["truncated"] = m_finishReason == u"length";
    m_metadata = Deepseek::metadata(source);
    // The finished record is the base for later chunks and also where complete() finds the server
    // tool calls.
    m_extras = *m_metadata;
    return piece;
}

void DeepseekReply::addToolCall(const Json &fragment)
{
    static const qint64 kEmptyCallBytes = core::jsonEncodedSize(Json{{"id", ""}, {"name", ""}, {"arguments", ""}});
    const qint64 index = callIndex(fragment);
    auto call = std::find_if(m_partialCalls.begin(), m_partialCalls.end(),
                             [index](const PartialCall &partial) { return partial.index == index; });
    if (call == m_partialCalls.end()) {
        m_partialCalls.push_back(PartialCall{index, {}, {}, {}, kEmptyCallBytes});
        call = std::prev(m_partialCalls.end());
    }
    const Json &id = core::jsonMember(fragment, "id");
    if (id.is_string()) {
        // An id replaces the former one while name and arguments are appended, so the old length
        // is taken off: "call_1" followed by "call_22" adds 7 - 6 = 1. This must run before the
        // assignment, which overwrites the old id.
        call->encodedBytes += encodedTextBytes(id.get_ref<const std::string &>()) - encodedTextBytes(call->id);
        call->id = id.get_ref<const std::string &>();
    }
    const Json &function = objectMember(fragment, "function");
    const std::string &name = textMember(function, "name");
    const std::string &arguments = textMember(function, "arguments");
    call->name += name;
    call->arguments += arguments;
    call->encodedBytes += encodedTextBytes(name) + encodedTextBytes(arguments);
    if (call->encodedBytes > kCallBytes)
        throw core::ApiFailure(core::kModelContentTooLarge);
    if (qsizetype(m_partialCalls.size()) > kMaxCalls)
        throw core::ApiFailure(QStringLiteral("工具调用数量超过限制"));
}

ModelCompletion DeepseekReply::complete() const
{
    // Thinking or server steps alone do not count as an answer.
    if (m_finishReason.isEmpty() || (m_replyText.isEmpty() && m_partialCalls.empty()))
        throw room_context::ModelStreamInterrupted(kInterrupted);
    ModelCompletion completion;
    completion.text = m_replyText;
    completion.protocol = QStringLiteral("openai");
    completion.usage = m_usage;
    for (const PartialCall &partial : m_partialCalls)
        completion.toolCalls.append(room_context::ModelCall::make(
            core::fromUtf8(partial.id), core::fromUtf8(partial.name), core::fromUtf8(partial.arguments), kCallBytes));

    Json item = Json::object();
    item["role"] = "assistant";
    // Null, not an empty string, when the answer has tool calls alone.
    item["content"] = m_replyText.isEmpty() ? Json() : Json(core::toUtf8(m_replyText));
    item["reasoning_content"] = core::toUtf8(m_reasoning);
    if (!completion.toolCalls.isEmpty()) {
        Json calls = Json::array();
        for (const room_context::ModelCall &call : std::as_const(completion.toolCalls))
            calls.push_back(call.openAi());
        item["tool_calls"] = std::move(calls);
    }
    const Json &serverCalls = core::jsonMember(m_extras, "server_tool_calls");
    if (serverCalls.is_array() && !serverCalls.empty())
        item["server_tool_calls"] = serverCalls;
    completion.items = Json::array({std::move(item)});
    return completion;
}

Json DeepseekReply::serverSteps() const
{
    // Starts as an object so that an answer without steps gives {} and not null.
    Json steps = Json::object();
    for (const auto &[key, call] : m_serverSteps)
        steps[core::toUtf8(key)] = call;
    return steps;
}

} // namespace providers
