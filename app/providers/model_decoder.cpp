/*
 * Turns the frames of a streamed model answer into text and activity events while gathering what
 * is needed to build the whole answer. A frame is first compared with the end marker, then read as
 * a few flat facts; if those cannot be read, or the frame may change a table of blocks, items or
 * calls, it is parsed into a whole tree and handled by protocol. Both paths end in the same
 * helpers, which add to the shared reply, reasoning and tables before they append an event.
 * finish() comes after the last frame: it needs the end flag that a closing frame sets, and takes
 * either the answer decoded from a final frame or one assembled from the gathered state.
 */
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
using namespace std::string_view_literals;

// Chat slots therefore run from 0 to 5, and a seventh Ollama call is refused before it is stored.
constexpr qsizetype kMaxStreamedCalls = 6;
// This cap and the next are checked after a frame has been handled, so a table can hold a 33rd
// record just before consumeTree() throws.
constexpr qsizetype kMaxBlocks = 32;
constexpr qsizetype kMaxOutputItems = 32;
// Limits the assembled name of a streamed call, not a single fragment of it.
constexpr qint64 kCallNameBytes = 80;

const QString kReasoning = QStringLiteral("reasoning");
const QString kTools = QStringLiteral("tools");

ModelWireEvent activity(const QString &what)
{
    return ModelWireEvent{ModelWireEvent::Kind::Activity, what, std::nullopt};
}

// A linear search is enough because the tables are capped at a few dozen records. The pointer
// leads into the vector, so adding a record can invalidate it; an unknown index gives null.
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
    // Order in the vector is order of first arrival, and the built answer follows it: storing 0, 1
    // and then 0 again leaves the new record 0 in front of 1.
    if (Record *existing = find(records, index))
        *existing = std::move(record);
    else
        records.emplace_back(index, std::move(record));
}

// Strict on purpose of the tables: a text such as "1" or a fraction such as 1.0 throws instead of
// choosing a record.
qint64 integerMember(const Json &object, std::string_view key)
{
    const Json &value = core::jsonMember(object, key);
    if (!value.is_number_integer())
        throw core::FormatError(QStringLiteral("model stream member %1 must be an integer")
                                  .arg(core::fromUtf8(std::string(key))));
    return value.get<qint64>();
}

// Shared by two cases: too many whole calls from Ollama, and a chat fragment whose slot is out of
// range.
[[noreturn]] void badCallCount()
{
    throw core::ApiFailure(QStringLiteral("模型工具调用数量无效"));
}

[[noreturn]] void streamError()
{
    throw core::ApiFailure(QStringLiteral("模型流式服务返回错误"));
}

// The types that fail a frame in modelStatus() or checkModelRefusal().
bool failingType(std::string_view type)
{
    return type == "error"sv || type == "response.incomplete"sv || type == "response.failed"sv
           || type == "response.refusal.delta"sv || type == "response.refusal.done"sv;
}

// consumeResponses() compares the same two kinds itself, so a kind added here must be added there
// too, or the two paths would differ.
bool isReasoningKind(std::string_view kind)
{
    return kind == "response.reasoning_summary_text.delta"sv || kind == "response.reasoning_text.delta"sv;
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
        // Complete falls through to the last return, which also gives the function a value for a
        // kind outside the enum.
        break;
    }
    return QStringLiteral("complete");
}

// The first fragment for a key moves the member's present text into a growing text, and later ones
// extend that. With "text" at "He" in the object, the fragment "llo" gives "Hello".
void WireRecord::append(const std::string &key, const QString &fragment, qint64 fragmentBytes, qint64 limit)
{
    WireText *growing = nullptr;
    for (auto &[name, text] : m_growing) {
        if (name == key)
            growing = &text;
    }
    if (!growing) {
        WireText start;
        // The text the member already had counts towards the limit as well.
        start.add(core::jsonScalarText(core::jsonMember(m_object, key)), limit);
        m_growing.emplace_back(key, std::move(start));
        // Taken only after emplace_back(), which may move the elements and would leave an earlier
        // pointer dangling.
        growing = &m_growing.back().second;
        // An empty member stands in the object until strings() fills it, so object() shows that
        // the key exists but not its assembled text.
        if (!m_object.contains(key))
            m_object[key] = "";
    }
    growing->add(fragment, fragmentBytes, limit);
}

QString WireRecord::text(const std::string &key) const
{
    // The growing texts are searched first because m_object still holds the value from before the
    // first fragment.
    for (const auto &[name, text] : m_growing) {
        if (name == key)
            return text.text();
    }
    return core::jsonScalarText(core::jsonMember(m_object, key));
}

Json WireRecord::strings() const
{
    // Working on a copy leaves the record as it was, so more fragments can follow and strings()
    // can be called again.
    Json copy = m_object;
    for (const auto &[name, text] : m_growing)
        copy[name] = core::toUtf8(text.text());
    return copy;
}

// m_kind is worked out from m_protocol, since the parameter has been moved from by then;
// m_protocol must therefore stay declared before m_kind. The text is kept too, because finish()
// hands it on and builtAnswer() compares it.
ModelDecoder::ModelDecoder(QString protocol, ModelLimits limits, bool toolsEnabled, QString callPrefix)
    : m_protocol(std::move(protocol))
    , m_kind(m_protocol == u"proxy"       ? Protocol::Proxy
             : m_protocol == u"responses" ? Protocol::Responses
             : m_protocol == u"anthropic" ? Protocol::Anthropic
             : m_protocol == u"ollama"    ? Protocol::Ollama
                                          : Protocol::Chat)
    , m_limits(limits)
    , m_toolsEnabled(toolsEnabled)
    , m_callPrefix(std::move(callPrefix))
{
}

// The match is exact and holds for every protocol. It sets both flags, so finish() accepts a
// stream closed by this marker without any other end event.
bool ModelDecoder::takeDoneMarker(const core::WireFrame &frame)
{
    if (frame.data != "[DONE]")
        return false;
    m_ended = true;
    m_stopped = true;
    return true;
}

QList<ModelWireEvent> ModelDecoder::consume(const core::WireFrame &frame)
{
    // If the frame fails partway, the events already gathered are lost with this list; the
    // overload taking a list keeps them.
    QList<ModelWireEvent> events;
    consume(frame, events);
    return events;
}

void ModelDecoder::consume(const core::WireFrame &frame, QList<ModelWireEvent> &events)
{
    // Must come before any parsing, because the marker is not valid JSON.
    if (takeDoneMarker(frame))
        return;
    // piece() depends on m_frameLoneSurrogates describing the current frame, so this runs before
    // any text is taken from it.
    const QByteArrayView json = standInLoneSurrogates(frame.data, m_standIns, &m_frameLoneSurrogates);
    // consumeFacts() declines before it changes anything, so the tree path can then read the same
    // frame without counting its text twice.
    if (!readFrameFacts(json, m_facts) || !consumeFacts(frame.event, events))
        consumeTree(frame, events);
}

QList<ModelWireEvent> ModelDecoder::consumeFromTree(const core::WireFrame &frame)
{
    QList<ModelWireEvent> events;
    if (!takeDoneMarker(frame))
        consumeTree(frame, events);
    return events;
}

// A Responses frame's kind: its "type", or the event's name when it has none.
std::string_view ModelDecoder::responsesKind(const QString &event, std::string &storage) const
{
    // The view points into m_facts or into storage, so the caller keeps storage alive while using
    // it. A type that is present wins even when it differs from the event's name.
    if (m_facts.type.present)
        return m_facts.type.value;
    storage = core::toUtf8(event);
    return storage;
}

// The frames the facts cover change no table: a frame that may is left to the tree.
bool ModelDecoder::coversFacts(const QString &event) const
{
    const FrameFacts &facts = m_facts;
    // Left to the tree, where modelStatus() sees the whole object and can raise the proper
    // failure.
    if (facts.type.present && failingType(facts.type.value))
        return false;
    switch (m_kind) {
    case Protocol::Proxy:
        // "done" needs the complete object to build the final answer.
        return event != u"done";
    case Protocol::Responses: {
        std::string storage;
        const std::string_view kind = responsesKind(event, storage);
        // The first three kinds change m_outputItems and the last one builds the final answer;
        // other kinds at most emit text or activity.
        return kind != "response.output_item.added"sv && kind != "response.output_item.done"sv
               && kind != "response.function_call_arguments.delta"sv && kind != "response.completed"sv;
    }
    case Protocol::Anthropic: {
        const std::string_view type = facts.type.value;
        // Neither case touches a block, and consumeFacts() recognises the stop by type or by event
        // name.
        if (!facts.type.present || type == "message_stop"sv)
            return true;
        // Only a text delta with a known index can be finished from the facts. Tool input,
        // thinking and signature deltas go into other members of a block and need the tree.
        if (type == "content_block_delta"sv)
            return facts.deltaIsObject && facts.hasIndex && facts.deltaType.present
                   && std::string_view(facts.deltaType.value) == "text_delta"sv && facts.deltaText.present;
        // message_start carries nested usage and content_block_start stores a block, so both need
        // the tree.
        return type != "message_start"sv && type != "content_block_start"sv;
    }
    case Protocol::Ollama:
        // The closing frame sets the end flags and brings the token counts, which only
        // consumeOllama() reads.
        return !facts.done;
    case Protocol::Chat:
        // consumeFacts() handles no tool calls, usage or finish reason for chat, so the two paths
        // agree only as long as readFrameFacts() declines frames that carry them.
        return true;
    }
    return false;
}

bool ModelDecoder::consumeFacts(const QString &event, QList<ModelWireEvent> &events)
{
    // This check has to stay ahead of every change of state, since a false result makes consume()
    // read the frame again as a tree.
    if (!coversFacts(event))
        return false;
    const FrameFacts &facts = m_facts;
    if (event == u"error")
        streamError();
    if (facts.model.present)
        setModel(facts.model.value);

    switch (m_kind) {
    case Protocol::Proxy:
        if (event == u"delta")
            emitText(facts.text, events);
        break;
    case Protocol::Responses: {
        std::string storage;
        const std::string_view kind = responsesKind(event, storage);
        if (kind == "response.output_text.delta"sv)
            emitText(facts.delta, events);
        else if (isReasoningKind(kind))
            events.append(activity(kReasoning));
        break;
    }
    case Protocol::Anthropic:
        // A block that is not in the table gives null, and emitBlockText() then adds the text to
        // the reply alone.
        if (facts.type.present && std::string_view(facts.type.value) == "content_block_delta"sv)
            emitBlockText(find(m_blocks, facts.index), facts.deltaText.value, events);
        // Tested apart from the type above because a stop may be known by the event's name alone.
        if ((facts.type.present && std::string_view(facts.type.value) == "message_stop"sv) || event == u"message_stop") {
            m_ended = true;
            m_stopped = true;
        }
        break;
    case Protocol::Ollama:
        emitText(facts.messageContent, events);
        // An empty thinking text still yields an activity event, as it does in the tree path.
        if (facts.messageThinking.present) {
            qint64 bytes = 0;
            const QString text = piece(facts.messageThinking.value, &bytes);
            addReasoning(text, bytes, events);
        }
        break;
    case Protocol::Chat:
        // Content wins whenever it is present, even if empty; the other text is used only when
        // content is absent.
        emitText(facts.content.present ? facts.content : facts.choiceText, events);
        if (facts.reasoning.present) {
            qint64 bytes = 0;
            const QString text = piece(facts.reasoning.value, &bytes);
            addReasoning(text, bytes, events);
        }
        break;
    }
    return true;
}

void ModelDecoder::consumeTree(const core::WireFrame &frame, QList<ModelWireEvent> &events)
{
    const Json object = parseWireJson(frame.data, &m_frameLoneSurrogates);
    requireObject(object, "frame");
    // Runs before the event name is looked at, so a failure described in the object is reported
    // ahead of the general stream error.
    modelStatus(object);
    if (frame.event == u"error")
        streamError();

    // The model name is looked for at the top, then in "message", then in "response"; the first
    // value that is not null is used. A pointer is needed because a reference could not be
    // rebound.
    const Json *model = &core::jsonMember(object, "model");
    if (model->is_null())
        model = &core::jsonMember(core::jsonMember(object, "message"), "model");
    if (model->is_null())
        model = &core::jsonMember(core::jsonMember(object, "response"), "model");
    if (!model->is_null()) {
        if (!model->is_string())
            throw core::FormatError(QStringLiteral("model stream member model must be a text"));
        setModel(model->get_ref<const std::string &>());
    }
    // Merged before the protocol's own handling, so usage found deeper in the same frame overrides
    // equal keys from the top.
    mergeUsage(core::jsonMember(object, "usage"));

    switch (m_kind) {
    case Protocol::Proxy:
        consumeProxy(object, frame.event, events);
        break;
    case Protocol::Responses:
        consumeResponses(object, frame.event, events);
        break;
    case Protocol::Anthropic:
        consumeAnthropic(object, frame.event, events);
        break;
    case Protocol::Ollama:
        consumeOllama(object, events);
        break;
    case Protocol::Chat:
        consumeChat(object, events);
        break;
    }

    // One frame stores at most one block or output item, so these two tables pass their cap by one
    // record at most. Calls are already limited where they are added.
    if (qsizetype(m_calls.size()) > kMaxStreamedCalls || qsizetype(m_blocks.size()) > kMaxBlocks
        || qsizetype(m_outputItems.size()) > kMaxOutputItems)
        throw core::ApiFailure(QStringLiteral("模型协议内容块过多"));
}

void ModelDecoder::consumeProxy(const Json &object, const QString &event, QList<ModelWireEvent> &events)
{
    if (event == u"delta") {
        emitText(core::jsonMember(object, "text"), events);
    } else if (event == u"done") {
        // The relay repeats the whole reply (or its tool calls) in "done": the answer is built
        // from that object alone.
        m_finalAnswer = ModelCompletion::json(object, QStringLiteral("proxy"), m_toolsEnabled, m_limits, m_callPrefix);
        // The flags are set after the answer is built: if building it throws, the stream does not
        // count as ended.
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
        // Without an index the item goes to the next free number by count: with two items stored,
        // it gets 2.
        const qint64 index = core::jsonMember(object, "output_index").is_null()
            ? qint64(m_outputItems.size())
            : integerMember(object, "output_index");
        // A finished item replaces the added one together with its assembled fragments, so the
        // arguments it carries itself are the ones that count.
        store(m_outputItems, index, WireRecord(item));
        if (isText(core::jsonMember(item, "type"), "function_call"))
            events.append(activity(kTools));
    } else if (kind == "response.function_call_arguments.delta") {
        // Here a missing index means the first item, not the next place as for a new item.
        const qint64 index = core::jsonMember(object, "output_index").is_null() ? 0 : integerMember(object, "output_index");
        WireRecord *item = find(m_outputItems, index);
        if (!item)
            throw core::ApiFailure(QStringLiteral("模型工具参数没有对应输出项"));
        // Wrapped as a text first, because piece() throws for a value that is neither null nor a
        // string.
        append(*item, "arguments", core::Json(core::jsonScalarUtf8(core::jsonMember(object, "delta"))),
               m_limits.argumentBytes);
        events.append(activity(kTools));
    } else if (kind == "response.completed") {
        const Json &nested = core::jsonMember(object, "response");
        // The response is either nested in the frame or the frame itself. It is copied because
        // streamed parts may be filled in below.
        Json response = nested.is_null() ? object : requireObject(nested, "response");
        // The check in consumeTree() looked at the outer object, so a nested response needs its
        // own.
        modelStatus(response);
        const Json &output = core::jsonMember(response, "output");
        // The provider's own output is preferred; the streamed items fill in only when it is
        // missing or empty.
        if ((output.is_null() || (output.is_array() && output.empty())) && !m_outputItems.empty()) {
            Json items = Json::array();
            for (const auto &[index, item] : m_outputItems)
                items.push_back(item.strings());
            response["output"] = std::move(items);
        }
        // Looked up again, because the assignment above may have added or replaced the member.
        const Json &filled = core::jsonMember(response, "output");
        // The streamed text is used only when there is still no output at all, so it never stands
        // beside items that may hold the same text.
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
        // The stored record already contains this opening text, so it goes only to the reply;
        // adding it to the block as well would double it.
        if (isText(core::jsonMember(block, "type"), "text"))
            emitText(core::jsonMember(block, "text"), events);
    } else if (isText(type, "content_block_delta")) {
        const Json &delta = requireObject(core::jsonMember(object, "delta"), "delta");
        // The index must be an integer even for a delta that can do without a block; null here
        // means that no such block was started.
        WireRecord *block = find(m_blocks, integerMember(object, "index"));
        const Json &deltaType = core::jsonMember(delta, "type");
        if (isText(deltaType, "text_delta")) {
            const Json &text = core::jsonMember(delta, "text");
            // A string is converted once for both reply and block. For other kinds emitText() may
            // read a list of parts, while append() takes only null and throws for the rest.
            if (text.is_string()) {
                emitBlockText(block, text.get_ref<const std::string &>(), events);
            } else {
                emitText(text, events);
                if (block)
                    append(*block, "text", text, m_limits.textBytes);
            }
        } else if (isText(deltaType, "input_json_delta")) {
            // Tool input has no use outside its block, so unlike text it fails without one.
            if (!block)
                throw core::ApiFailure(QStringLiteral("模型工具参数没有对应内容块"));
            // Fragments are not valid JSON by themselves, for example {"a": followed by 1}. They
            // are joined in a separate member and parsed in builtAnswer().
            append(*block, "partial", core::jsonMember(delta, "partial_json"), m_limits.argumentBytes);
            events.append(activity(kTools));
        } else if (isText(deltaType, "thinking_delta") || isText(deltaType, "signature_delta")) {
            // These texts stay in the block and do not reach m_reasoning, so reasoning() gives
            // nothing for this protocol.
            const std::string field = isText(deltaType, "thinking_delta") ? "thinking" : "signature";
            if (block)
                append(*block, field, core::jsonMember(delta, field), m_limits.reasoningBytes);
            events.append(activity(kReasoning));
        }
    }
    // Stands outside the chain above because the stop may come as an event name with no type in
    // the object.
    if (isText(type, "message_stop") || event == u"message_stop") {
        m_ended = true;
        m_stopped = true;
    }
}

void ModelDecoder::consumeOllama(const Json &object, QList<ModelWireEvent> &events)
{
    const Json &message = core::jsonMember(object, "message");
    const Json &content = core::jsonMember(message, "content");
    // Only a null content gives way to "response"; an empty one is kept and emits nothing.
    emitText(content.is_null() ? core::jsonMember(object, "response") : content, events);

    const Json &thinking = core::jsonMember(message, "thinking");
    if (thinking.is_string())
        addReasoning(thinking, events);

    const Json &toolCalls = core::jsonMember(message, "tool_calls");
    if (toolCalls.is_array()) {
        // Calls arrive whole here, so each one takes a new slot and none is extended later.
        for (const Json &call : toolCalls) {
            if (qsizetype(m_calls.size()) >= kMaxStreamedCalls)
                badCallCount();
            const qint64 slot = qint64(m_calls.size());
            const Json &function = core::jsonMember(requireObject(call, "tool_calls"), "function");
            // The false marks a call that was not assembled: builtAnswer() then returns it as it
            // came and adds no "function" it did not have.
            m_calls.emplace_back(slot, Call{call, WireRecord(function), false});
        }
        events.append(activity(kTools));
    }

    const Json &done = core::jsonMember(object, "done");
    if (core::isTrue(done)) {
        m_ended = true;
        m_stopped = true;
        const Json &evalCount = core::jsonMember(object, "eval_count");
        const Json &promptEvalCount = core::jsonMember(object, "prompt_eval_count");
        // The counts are stored under the names used for usage here. A missing or non-integer
        // count leaves an earlier value in place.
        if (evalCount.is_number_integer())
            m_usage["completion_tokens"] = evalCount;
        if (promptEvalCount.is_number_integer())
            m_usage["prompt_tokens"] = promptEvalCount;
    }
}

void ModelDecoder::consumeChat(const Json &object, QList<ModelWireEvent> &events)
{
    const Json *choice = firstChatChoice(object);
    // A frame may carry usage and no choice; consumeTree() has merged that usage by now.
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
        // With slots held to 0 to 5 and one record per slot, m_calls cannot outgrow its cap here.
        if (slot < 0 || slot >= kMaxStreamedCalls)
            badCallCount();
        Call *call = find(m_calls, slot);
        if (!call) {
            // The id and both function members start as empty texts, so the reference to "id"
            // below is valid and the fragments have something to extend.
            m_calls.emplace_back(slot, Call{Json{{"id", ""}}, WireRecord(Json{{"name", ""}, {"arguments", ""}}), true});
            call = &m_calls.back().second;
        }
        const Json &id = core::jsonMember(fragment, "id");
        if (!id.is_null()) {
            const std::string &current = call->base["id"].get_ref<const std::string &>();
            const std::string next = core::jsonScalarUtf8(id);
            // An id may be set once and repeated, but not changed: "a" followed by "a" passes, "b"
            // after that throws.
            if (!current.empty() && current != next)
                throw core::ApiFailure(QStringLiteral("模型工具调用标识在流中发生变化"));
            call->base["id"] = next;
        }
        const Json &function = objectMember(fragment, "function");
        // Some providers repeat the whole name in every fragment: an equal name is kept once.
        const Json name = Json(core::jsonScalarUtf8(core::jsonMember(function, "name")));
        // The stored name has its surrogates restored, so the new one is restored before
        // comparing. "get_" and "time" give "get_time"; a further "get_time" is dropped.
        if (restoreLoneSurrogates(core::fromUtf8(name.get_ref<const std::string &>())) != call->function.text("name"))
            append(call->function, "name", name, kCallNameBytes);
        // Arguments are joined without such a comparison, because equal pieces can rightly follow
        // each other, as in the digits of 11.
        append(call->function, "arguments", Json(core::jsonScalarUtf8(core::jsonMember(function, "arguments"))),
               m_limits.argumentBytes);
        events.append(activity(kTools));
    }

    mergeUsage(core::jsonMember(*choice, "usage"));
    // Usage can follow the finish reason, so reading goes on until "[DONE]" or the end.
    if (!core::jsonMember(*choice, "finish_reason").is_null())
        m_ended = true;
}

void ModelDecoder::setModel(const std::string &utf8)
{
    // Most frames repeat the model: it is converted only when it changes.
    if (utf8 == m_modelUtf8 && !m_model.isNull())
        return;
    // A later name replaces an earlier one, so finish() falls back on the last model seen.
    m_modelUtf8 = utf8;
    m_model = core::fromUtf8(utf8);
}

QString ModelDecoder::piece(const std::string &utf8, qint64 *bytes) const
{
    if (!m_frameLoneSurrogates) {
        *bytes = qint64(utf8.size());
        return core::fromUtf8(utf8);
    }
    *bytes = -1;
    return restoreLoneSurrogates(core::fromUtf8(utf8));
}

QString ModelDecoder::piece(const Json &value, qint64 *bytes) const
{
    // Null counts as an empty piece, so optional members need no check by the caller; other values
    // that are not strings throw.
    if (value.is_null()) {
        *bytes = 0;
        return {};
    }
    if (!value.is_string())
        throw core::FormatError(QStringLiteral("model stream text must be a text"));
    return piece(value.get_ref<const std::string &>(), bytes);
}

void ModelDecoder::emitText(const Json &value, QList<ModelWireEvent> &events)
{
    if (!value.is_string()) {
        // Content given as a list of parts.
        const QString text = modelText(value);
        // The joined parts have no single source length, so -1 asks for the text to be counted.
        emitPiece(m_frameLoneSurrogates ? restoreLoneSurrogates(text) : text, -1, events);
        return;
    }
    qint64 bytes = 0;
    const QString text = piece(value, &bytes);
    emitPiece(text, bytes, events);
}

void ModelDecoder::emitText(const FrameFacts::Text &value, QList<ModelWireEvent> &events)
{
    if (!value.present)
        return;
    qint64 bytes = 0;
    const QString text = piece(value.value, &bytes);
    emitPiece(text, bytes, events);
}

void ModelDecoder::emitPiece(const QString &text, qint64 bytes, QList<ModelWireEvent> &events)
{
    // Keeps the promise that a text event is never empty; reasoning differs and reports activity
    // even for an empty piece.
    if (text.isEmpty())
        return;
    // The reply takes the text before the event is appended, so if adding fails, no event
    // announces that piece.
    if (bytes < 0)
        m_reply.add(text, m_limits.textBytes);
    else
        m_reply.add(text, bytes, m_limits.textBytes);
    events.append(ModelWireEvent{ModelWireEvent::Kind::Text, text, std::nullopt});
}

void ModelDecoder::emitBlockText(WireRecord *block, const std::string &utf8, QList<ModelWireEvent> &events)
{
    qint64 bytes = 0;
    const QString text = piece(utf8, &bytes);
    emitPiece(text, bytes, events);
    // A delta for a block that never started is still shown, but kept in no block.
    static const std::string key = "text";
    // WireRecord::append() needs a real byte count, so a -1 is replaced by measuring the restored
    // text.
    if (block)
        block->append(key, text, bytes < 0 ? core::utf8ByteCount(text) : bytes, m_limits.textBytes);
}

void ModelDecoder::addReasoning(const Json &value, QList<ModelWireEvent> &events)
{
    qint64 bytes = 0;
    const QString text = piece(value, &bytes);
    addReasoning(text, bytes, events);
}

void ModelDecoder::addReasoning(const QString &text, qint64 bytes, QList<ModelWireEvent> &events)
{
    if (bytes < 0)
        m_reasoning.add(text, m_limits.reasoningBytes);
    else
        m_reasoning.add(text, bytes, m_limits.reasoningBytes);
    // The event tells only that reasoning goes on; the text itself is kept in m_reasoning.
    events.append(activity(kReasoning));
}

void ModelDecoder::append(WireRecord &record, const std::string &key, const Json &value, qint64 limit)
{
    qint64 bytes = 0;
    const QString text = piece(value, &bytes);
    // The same replacement of -1 as in emitBlockText(), for members that are not shown as reply
    // text.
    record.append(key, text, bytes < 0 ? core::utf8ByteCount(text) : bytes, limit);
}

void ModelDecoder::mergeUsage(const Json &usage)
{
    if (!usage.is_object())
        return;
    // Values are replaced key by key, not summed: {"input": 10, "output": 1} followed by
    // {"output": 25} leaves 10 and 25.
    for (auto it = usage.begin(); it != usage.end(); ++it)
        m_usage[it.key()] = it.value();
}

Json ModelDecoder::builtAnswer() const
{
    Json answer = Json::object();
    answer["model"] = core::toUtf8(m_model);
    answer["usage"] = m_usage;
    if (m_kind == Protocol::Anthropic) {
        // A position in the table, not a stream index. With no fallback block it stays -1, and the
        // tool input of every block is kept.
        qsizetype lastFallback = -1;
        for (qsizetype i = 0; i < qsizetype(m_blocks.size()); ++i) {
            if (isText(core::jsonMember(m_blocks[i].second.object(), "type"), "fallback"))
                lastFallback = i;
        }
        Json content = Json::array();
        for (qsizetype i = 0; i < qsizetype(m_blocks.size()); ++i) {
            Json block = m_blocks[i].second.strings();
            // Copied, because the next line removes the member from the block. "partial" is a
            // working member of this decoder and must not appear in the answer.
            const Json partial = core::jsonMember(block, "partial");
            block.erase("partial");
            // Tool input streamed before the provider switched to its fallback model is void.
            if (i > lastFallback && partial.is_string() && !partial.get_ref<const std::string &>().empty())
                block["input"] = core::parseJson(partial.get_ref<const std::string &>(),
                                                 QStringLiteral("模型工具参数不是有效的 JSON"));
            // Blocks from before the fallback are kept as well, without their streamed input. For
            // tool, fallback, tool only the last one has its fragments parsed.
            content.push_back(std::move(block));
        }
        // Covers text deltas whose block was never started: the reply has the text but the table
        // is empty.
        if (content.empty() && !m_reply.isEmpty())
            content.push_back(Json{{"type", "text"}, {"text", core::toUtf8(m_reply.text())}});
        answer["content"] = std::move(content);
        return answer;
    }
    Json message = Json{{"role", "assistant"}, {"content", core::toUtf8(m_reply.text())}};
    // Ollama names this member differently from the chat form, and it is left out when there was
    // no reasoning.
    if (!m_reasoning.isEmpty())
        message[m_protocol == u"ollama" ? "thinking" : "reasoning_content"] = core::toUtf8(m_reasoning.text());
    if (!m_calls.empty()) {
        Json calls = Json::array();
        for (const auto &[slot, call] : m_calls) {
            Json copy = call.base;
            // An assembled call has its function only in the record, so it is written in each
            // time; a whole call gets one only if it came with one.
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
    // Text already received is not enough: without a closing frame the answer counts as
    // interrupted.
    if (!m_ended)
        throw room_context::ModelStreamInterrupted(QStringLiteral("连接中断，未完成的回复没有保存"));
    // An answer from a final frame takes precedence over one built from the pieces. It is copied,
    // so the decoder's state stays unchanged.
    ModelCompletion answer = m_finalAnswer
        ? *m_finalAnswer
        : ModelCompletion::json(builtAnswer(), m_protocol, m_toolsEnabled, m_limits, m_callPrefix);
    // A final frame may lack the text or the model; what was streamed then fills the gap.
    if (answer.text.isEmpty())
        answer.text = m_reply.text();
    if (answer.model.isEmpty())
        answer.model = m_model;
    // Usage gathered from the stream overrides equal keys in the answer and leaves its other keys
    // alone.
    for (auto it = m_usage.begin(); it != m_usage.end(); ++it)
        answer.usage[it.key()] = it.value();
    return answer;
}

} // namespace providers
