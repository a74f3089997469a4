#include "providers/model_decoder.h"

#include "core/failures.h"
#include "core/text_measure.h"
#include "providers/model_checks.h"
#include "providers/providers_common.h"
#include "providers/wire_json.h"
#include "room_context/wire/model_failures.h"

namespace providers {
namespace {

using core::isText;
using core::Json;

constexpr qsizetype kMaxCalls = 6;
constexpr qsizetype kMaxBlocks = 32;
constexpr qsizetype kMaxOutputItems = 32;
constexpr qint64 kCallNameBytes = 80;

const QString kReasoning = QStringLiteral("reasoning");
const QString kTools = QStringLiteral("tools");

ModelWireEvent activity(const QString &what)
{
    return ModelWireEvent{ModelWireEvent::Kind::Activity, what, std::nullopt};
}

template<typename Record>
Record *find(std::vector<std::pair<qint64, Record>> &records, qint64 index)
{
    for (auto &[key, record] : records) {
        if (key == index)
            return &record;
    }
    return nullptr;
}

// Stores under index, keeping the place of an earlier record of the same index.
template<typename Record>
void store(std::vector<std::pair<qint64, Record>> &records, qint64 index, Record record)
{
    if (Record *existing = find(records, index))
        *existing = std::move(record);
    else
        records.emplace_back(index, std::move(record));
}

qint64 integerMember(const Json &object, std::string_view key)
{
    const Json &value = core::jsonMember(object, key);
    if (!value.is_number_integer())
        throw core::FormatError(QStringLiteral("model stream member %1 must be an integer")
                                  .arg(core::fromUtf8(std::string(key))));
    return value.get<qint64>();
}

[[noreturn]] void badCallCount()
{
    throw core::ApiFailure(QStringLiteral("模型工具调用数量无效"));
}

} // namespace

QString ModelWireEvent::kindName() const
{
    switch (kind) {
    case Kind::Text:
        return QStringLiteral("text");
    case Kind::Activity:
        return QStringLiteral("activity");
    case Kind::Complete:
        break;
    }
    return QStringLiteral("complete");
}

void WireRecord::append(const std::string &key, const QString &fragment, qint64 fragmentBytes, qint64 limit)
{
    WireText *growing = nullptr;
    for (auto &[name, text] : m_growing) {
        if (name == key)
            growing = &text;
    }
    if (!growing) {
        WireText start;
        start.add(core::jsonScalarText(core::jsonMember(m_object, key)), limit);
        m_growing.emplace_back(key, std::move(start));
        growing = &m_growing.back().second;
        if (!m_object.contains(key))
            m_object[key] = "";
    }
    growing->add(fragment, fragmentBytes, limit);
}

QString WireRecord::text(const std::string &key) const
{
    for (const auto &[name, text] : m_growing) {
        if (name == key)
            return text.text();
    }
    return core::jsonScalarText(core::jsonMember(m_object, key));
}

Json WireRecord::strings() const
{
    Json copy = m_object;
    for (const auto &[name, text] : m_growing)
        copy[name] = core::toUtf8(text.text());
    return copy;
}

ModelDecoder::ModelDecoder(QString protocol, ModelLimits limits, bool toolsEnabled, QString callPrefix)
    : m_protocol(std::move(protocol))
    , m_limits(limits)
    , m_toolsEnabled(toolsEnabled)
    , m_callPrefix(std::move(callPrefix))
{
}

QList<ModelWireEvent> ModelDecoder::consume(const core::WireFrame &frame)
{
    QList<ModelWireEvent> events;
    if (frame.data == "[DONE]") {
        m_ended = true;
        m_stopped = true;
        return events;
    }
    const Json object = parseWireJson(frame.data, &m_frameLoneSurrogates);
    requireObject(object, "frame");
    modelStatus(object);
    if (frame.event == u"error")
        throw core::ApiFailure(QStringLiteral("模型流式服务返回错误"));

    const Json *model = &core::jsonMember(object, "model");
    if (model->is_null())
        model = &core::jsonMember(core::jsonMember(object, "message"), "model");
    if (model->is_null())
        model = &core::jsonMember(core::jsonMember(object, "response"), "model");
    if (!model->is_null()) {
        if (!model->is_string())
            throw core::FormatError(QStringLiteral("model stream member model must be a text"));
        m_model = core::fromUtf8(model->get_ref<const std::string &>());
    }
    mergeUsage(core::jsonMember(object, "usage"));

    if (m_protocol == u"proxy")
        consumeProxy(object, frame.event, events);
    else if (m_protocol == u"responses")
        consumeResponses(object, frame.event, events);
    else if (m_protocol == u"anthropic")
        consumeAnthropic(object, frame.event, events);
    else if (m_protocol == u"ollama")
        consumeOllama(object, events);
    else
        consumeChat(object, events);

    if (qsizetype(m_calls.size()) > kMaxCalls || qsizetype(m_blocks.size()) > kMaxBlocks
        || qsizetype(m_outputItems.size()) > kMaxOutputItems)
        throw core::ApiFailure(QStringLiteral("模型协议内容块过多"));
    return events;
}

void ModelDecoder::consumeProxy(const Json &object, const QString &event, QList<ModelWireEvent> &events)
{
    if (event == u"delta") {
        emitText(core::jsonMember(object, "text"), events);
    } else if (event == u"done") {
        // The relay repeats the whole reply (or its tool calls) in "done": the answer is built
        // from that object alone.
        m_finalAnswer = ModelCompletion::json(object, QStringLiteral("proxy"), m_toolsEnabled, m_limits, m_callPrefix);
        m_ended = true;
        m_stopped = true;
    }
}

void ModelDecoder::consumeResponses(const Json &object, const QString &event, QList<ModelWireEvent> &events)
{
    const Json &type = core::jsonMember(object, "type");
    const std::string kind = type.is_null() ? core::toUtf8(event) : textMember(object, "type");

    if (kind == "response.output_text.delta") {
        emitText(core::jsonMember(object, "delta"), events);
    } else if (kind == "response.reasoning_summary_text.delta" || kind == "response.reasoning_text.delta") {
        events.append(activity(kReasoning));
    } else if (kind == "response.output_item.added" || kind == "response.output_item.done") {
        const Json &item = core::jsonMember(object, "item");
        if (!item.is_object())
            return;
        const qint64 index = core::jsonMember(object, "output_index").is_null()
            ? qint64(m_outputItems.size())
            : integerMember(object, "output_index");
        store(m_outputItems, index, WireRecord(item));
        if (isText(core::jsonMember(item, "type"), "function_call"))
            events.append(activity(kTools));
    } else if (kind == "response.function_call_arguments.delta") {
        const qint64 index = core::jsonMember(object, "output_index").is_null() ? 0 : integerMember(object, "output_index");
        WireRecord *item = find(m_outputItems, index);
        if (!item)
            throw core::ApiFailure(QStringLiteral("模型工具参数没有对应输出项"));
        append(*item, "arguments", core::Json(core::jsonScalarUtf8(core::jsonMember(object, "delta"))),
               m_limits.argumentBytes);
        events.append(activity(kTools));
    } else if (kind == "response.completed") {
        const Json &nested = core::jsonMember(object, "response");
        Json response = nested.is_null() ? object : requireObject(nested, "response");
        modelStatus(response);
        const Json &output = core::jsonMember(response, "output");
        if ((output.is_null() || (output.is_array() && output.empty())) && !m_outputItems.empty()) {
            Json items = Json::array();
            for (const auto &[index, item] : m_outputItems)
                items.push_back(item.strings());
            response["output"] = std::move(items);
        }
        const Json &filled = core::jsonMember(response, "output");
        if ((filled.is_null() || (filled.is_array() && filled.empty())) && !m_reply.isEmpty())
            response["output_text"] = core::toUtf8(m_reply.text());
        m_finalAnswer = ModelCompletion::json(response, QStringLiteral("responses"), m_toolsEnabled, m_limits, m_callPrefix);
        m_ended = true;
        m_stopped = true;
    }
}

void ModelDecoder::consumeAnthropic(const Json &object, const QString &event, QList<ModelWireEvent> &events)
{
    const Json &type = core::jsonMember(object, "type");
    if (isText(type, "message_start")) {
        mergeUsage(core::jsonMember(core::jsonMember(object, "message"), "usage"));
    } else if (isText(type, "content_block_start")) {
        const Json &block = requireObject(core::jsonMember(object, "content_block"), "content_block");
        const qint64 index = integerMember(object, "index");
        store(m_blocks, index, WireRecord(block));
        if (isText(core::jsonMember(block, "type"), "text"))
            emitText(core::jsonMember(block, "text"), events);
    } else if (isText(type, "content_block_delta")) {
        const Json &delta = requireObject(core::jsonMember(object, "delta"), "delta");
        WireRecord *block = find(m_blocks, integerMember(object, "index"));
        const Json &deltaType = core::jsonMember(delta, "type");
        if (isText(deltaType, "text_delta")) {
            const Json &text = core::jsonMember(delta, "text");
            emitText(text, events);
            // A delta for a block that never started is still shown, but kept in no block.
            if (block)
                append(*block, "text", text, m_limits.textBytes);
        } else if (isText(deltaType, "input_json_delta")) {
            if (!block)
                throw core::ApiFailure(QStringLiteral("模型工具参数没有对应内容块"));
            append(*block, "partial", core::jsonMember(delta, "partial_json"), m_limits.argumentBytes);
            events.append(activity(kTools));
        } else if (isText(deltaType, "thinking_delta") || isText(deltaType, "signature_delta")) {
            const std::string field = isText(deltaType, "thinking_delta") ? "thinking" : "signature";
            if (block)
                append(*block, field, core::jsonMember(delta, field), m_limits.reasoningBytes);
            events.append(activity(kReasoning));
        }
    }
    if (isText(type, "message_stop") || event == u"message_stop") {
        m_ended = true;
        m_stopped = true;
    }
}

void ModelDecoder::consumeOllama(const Json &object, QList<ModelWireEvent> &events)
{
    const Json &message = core::jsonMember(object, "message");
    const Json &content = core::jsonMember(message, "content");
    emitText(content.is_null() ? core::jsonMember(object, "response") : content, events);

    const Json &thinking = core::jsonMember(message, "thinking");
    if (thinking.is_string())
        addReasoning(thinking, events);

    const Json &toolCalls = core::jsonMember(message, "tool_calls");
    if (toolCalls.is_array()) {
        for (const Json &call : toolCalls) {
            if (qsizetype(m_calls.size()) >= kMaxCalls)
                badCallCount();
            const qint64 slot = qint64(m_calls.size());
            const Json &function = core::jsonMember(requireObject(call, "tool_calls"), "function");
            m_calls.emplace_back(slot, Call{call, WireRecord(function), false});
        }
        events.append(activity(kTools));
    }

    const Json &done = core::jsonMember(object, "done");
    if (done.is_boolean() && done.get<bool>()) {
        m_ended = true;
        m_stopped = true;
        const Json &evalCount = core::jsonMember(object, "eval_count");
        const Json &promptEvalCount = core::jsonMember(object, "prompt_eval_count");
        if (evalCount.is_number_integer())
            m_usage["completion_tokens"] = evalCount;
        if (promptEvalCount.is_number_integer())
            m_usage["prompt_tokens"] = promptEvalCount;
    }
}

void ModelDecoder::consumeChat(const Json &object, QList<ModelWireEvent> &events)
{
    const Json *choice = firstChatChoice(object);
    if (!choice)
        return;
    const Json &delta = objectMember(*choice, "delta");

    const Json &content = core::jsonMember(delta, "content");
    emitText(content.is_null() ? core::jsonMember(delta, "text") : content, events);

    const Json &reasoning = core::jsonMember(delta, "reasoning_content");
    if (reasoning.is_string())
        addReasoning(reasoning, events);

    // Fragments without "index" take the slots in order, counted afresh in every frame.
    qint64 unindexed = 0;
    for (const Json &fragment : listMember(delta, "tool_calls")) {
        requireObject(fragment, "tool_calls");
        const qint64 slot = core::jsonMember(fragment, "index").is_null() ? unindexed++ : integerMember(fragment, "index");
        if (slot < 0 || slot >= kMaxCalls)
            badCallCount();
        Call *call = find(m_calls, slot);
        if (!call) {
            m_calls.emplace_back(slot, Call{Json{{"id", ""}}, WireRecord(Json{{"name", ""}, {"arguments", ""}}), true});
            call = &m_calls.back().second;
        }
        const Json &id = core::jsonMember(fragment, "id");
        if (!id.is_null()) {
            const std::string &current = call->base["id"].get_ref<const std::string &>();
            const std::string next = core::jsonScalarUtf8(id);
            if (!current.empty() && current != next)
                throw core::ApiFailure(QStringLiteral("模型工具调用标识在流中发生变化"));
            call->base["id"] = next;
        }
        const Json &function = objectMember(fragment, "function");
        // Some providers repeat the whole name in every fragment: an equal name is kept once.
        const Json name = Json(core::jsonScalarUtf8(core::jsonMember(function, "name")));
        if (restoreLoneSurrogates(core::fromUtf8(name.get_ref<const std::string &>())) != call->function.text("name"))
            append(call->function, "name", name, kCallNameBytes);
        append(call->function, "arguments", Json(core::jsonScalarUtf8(core::jsonMember(function, "arguments"))),
               m_limits.argumentBytes);
        events.append(activity(kTools));
    }

    mergeUsage(core::jsonMember(*choice, "usage"));
    // Usage can follow the finish reason, so reading goes on until "[DONE]" or the end.
    if (!core::jsonMember(*choice, "finish_reason").is_null())
        m_ended = true;
}

QString ModelDecoder::piece(const Json &value, qint64 *bytes) const
{
    if (value.is_null()) {
        *bytes = 0;
        return {};
    }
    if (!value.is_string())
        throw core::FormatError(QStringLiteral("model stream text must be a text"));
    const std::string &utf8 = value.get_ref<const std::string &>();
    if (!m_frameLoneSurrogates) {
        *bytes = qint64(utf8.size());
        return core::fromUtf8(utf8);
    }
    const QString text = restoreLoneSurrogates(core::fromUtf8(utf8));
    *bytes = -1;
    return text;
}

void ModelDecoder::emitText(const Json &value, QList<ModelWireEvent> &events)
{
    if (!value.is_string()) {
        // Content given as a list of parts.
        const QString text = modelText(value);
        emitText(m_frameLoneSurrogates ? restoreLoneSurrogates(text) : text, events);
        return;
    }
    qint64 bytes = 0;
    const QString text = piece(value, &bytes);
    if (text.isEmpty())
        return;
    if (bytes < 0)
        m_reply.add(text, m_limits.textBytes);
    else
        m_reply.add(text, bytes, m_limits.textBytes);
    events.append(ModelWireEvent{ModelWireEvent::Kind::Text, text, std::nullopt});
}

void ModelDecoder::emitText(const QString &text, QList<ModelWireEvent> &events)
{
    if (text.isEmpty())
        return;
    m_reply.add(text, m_limits.textBytes);
    events.append(ModelWireEvent{ModelWireEvent::Kind::Text, text, std::nullopt});
}

void ModelDecoder::addReasoning(const Json &value, QList<ModelWireEvent> &events)
{
    qint64 bytes = 0;
    const QString text = piece(value, &bytes);
    if (bytes < 0)
        m_reasoning.add(text, m_limits.reasoningBytes);
    else
        m_reasoning.add(text, bytes, m_limits.reasoningBytes);
    events.append(activity(kReasoning));
}

void ModelDecoder::append(WireRecord &record, const std::string &key, const Json &value, qint64 limit)
{
    qint64 bytes = 0;
    const QString text = piece(value, &bytes);
    record.append(key, text, bytes < 0 ? core::utf8ByteCount(text) : bytes, limit);
}

void ModelDecoder::mergeUsage(const Json &usage)
{
    if (!usage.is_object())
        return;
    for (auto it = usage.begin(); it != usage.end(); ++it)
        m_usage[it.key()] = it.value();
}

Json ModelDecoder::builtAnswer() const
{
    Json answer = Json::object();
    answer["model"] = core::toUtf8(m_model);
    answer["usage"] = m_usage;
    if (m_protocol == u"anthropic") {
        qsizetype lastFallback = -1;
        for (qsizetype i = 0; i < qsizetype(m_blocks.size()); ++i) {
            if (isText(core::jsonMember(m_blocks[i].second.object(), "type"), "fallback"))
                lastFallback = i;
        }
        Json content = Json::array();
        for (qsizetype i = 0; i < qsizetype(m_blocks.size()); ++i) {
            Json block = m_blocks[i].second.strings();
            const Json partial = core::jsonMember(block, "partial");
            block.erase("partial");
            // Tool input streamed before the provider switched to its fallback model is void.
            if (i > lastFallback && partial.is_string() && !partial.get_ref<const std::string &>().empty())
                block["input"] = core::parseJson(partial.get_ref<const std::string &>(),
                                                 QStringLiteral("模型工具参数不是有效的 JSON"));
            content.push_back(std::move(block));
        }
        if (content.empty() && !m_reply.isEmpty())
            content.push_back(Json{{"type", "text"}, {"text", core::toUtf8(m_reply.text())}});
        answer["content"] = std::move(content);
        return answer;
    }
    Json message = Json{{"role", "assistant"}, {"content", core::toUtf8(m_reply.text())}};
    if (!m_reasoning.isEmpty())
        message[m_protocol == u"ollama" ? "thinking" : "reasoning_content"] = core::toUtf8(m_reasoning.text());
    if (!m_calls.empty()) {
        Json calls = Json::array();
        for (const auto &[slot, call] : m_calls) {
            Json copy = call.base;
            if (call.assembled || copy.contains("function"))
                copy["function"] = call.function.strings();
            calls.push_back(std::move(copy));
        }
        message["tool_calls"] = std::move(calls);
    }
    answer["message"] = std::move(message);
    return answer;
}

ModelCompletion ModelDecoder::finish()
{
    if (!m_ended)
        throw room_context::ModelStreamInterrupted(QStringLiteral("连接中断，未完成的回复没有保存"));
    ModelCompletion answer = m_finalAnswer
        ? *m_finalAnswer
        : ModelCompletion::json(builtAnswer(), m_protocol, m_toolsEnabled, m_limits, m_callPrefix);
    if (answer.text.isEmpty())
        answer.text = m_reply.text();
    if (answer.model.isEmpty())
        answer.model = m_model;
    for (auto it = m_usage.begin(); it != m_usage.end(); ++it)
        answer.usage[it.key()] = it.value();
    return answer;
}

} // namespace providers
