/*
 * Builds model answers in several wire formats and hands them to a loopback HTTP server, whose
 * recorded requests can be read back. stream() and whole() take the same kind of text and tool
 * calls and pick a builder by protocol name, so one scenario can run against each format. The
 * helpers at the top shape calls and events, and the builders differ mainly in where calls appear
 * and whether their arguments are JSON text or an object. Answers are registered for a path with
 * answer() before the client asks; requests(), bodies() and multipartParts() then show what the
 * client sent.
 */
#include "fake_model_provider.h"

#include "fixture_files.h"

namespace test_support {
namespace {

using core::Json;

constexpr const char *kModel = "fake-model";

// Frames one server-sent event. An empty name leaves out the "event:" line; the blank line at the
// end is what makes a client dispatch the event. With the name "done" the frame is "event: done",
// then the "data:" line, then the blank line.
QByteArray dataEvent(const Json &data, const QByteArray &event = {})
{
    QByteArray frame;
    if (!event.isEmpty())
        frame += "event: " + event + "\n";
    return frame + "data: " + QByteArray::fromStdString(core::jsonDump(data)) + "\n\n";
}

// The arguments as a string holding JSON, which the chat, responses and streamed messages formats
// need. Ollama calls, whole messages answers and the relay's own call list carry the object
// itself, so the two must not be swapped.
std::string argumentsText(const FakeToolCall &call)
{
    return core::jsonDump(call.arguments);
}

// One call in the chat completions shape. The streamed and whole chat answers and the relay's
// continuation share it, so a change here reaches all three.
Json chatCall(const FakeToolCall &call)
{
    return Json{{"id", core::toUtf8(call.id)},
                {"type", "function"},
                {"function", Json{{"name", core::toUtf8(call.name)}, {"arguments", argumentsText(call)}}}};
}

ScriptedResponse eventStream(const QList<QByteArray> &events, int gapMs)
{
    return ScriptedResponse::eventStream(events, gapMs);
}

// Sends one chunk per text piece, one per tool call, then a closing chunk and the "[DONE]" marker.
// Two pieces and one call give five events. With no pieces and no calls the closing chunk and the
// marker still go out, which is a valid empty answer.
ScriptedResponse chatStream(const QStringList &pieces, const QList<FakeToolCall> &calls, int gapMs)
{
    QList<QByteArray> events;
    for (const QString &piece : pieces)
        events.append(dataEvent(Json{{"id", "c1"}, {"model", kModel},
                                     {"choices", Json::array({Json{{"index", 0},
                                                                   {"delta", {{"content", core::toUtf8(piece)}}},
                                                                   {"finish_reason", nullptr}}})}}));
    for (qsizetype i = 0; i < calls.size(); ++i) {
        Json call = chatCall(calls[i]);
        // Streamed calls carry their position, by which a client joins the fragments of one call.
        // Here each call arrives complete in a single chunk, so the second call is simply index 1.
        call["index"] = i;
        events.append(dataEvent(Json{{"choices", Json::array({Json{{"index", 0},
                                                                   {"delta", {{"tool_calls", Json::array({call})}}}}})}}));
    }
    // The finish reason comes alone with an empty delta, after the content. It must say
    // "tool_calls" when there are calls, since clients use it to tell a finished reply from a
    // request to run tools.
    events.append(dataEvent(Json{{"choices", Json::array({Json{{"index", 0}, {"delta", Json::object()},
                                                              {"finish_reason", calls.isEmpty() ? "stop" : "tool_calls"}}})},
                                 {"usage", {{"total_tokens", 7}}}}));
    events.append("data: [DONE]\n\n");
    return eventStream(events, gapMs);
}

// The text message comes first, then one item per call; empty text adds no message item. A call
// "a" gets the item id "fc_a" but keeps "a" as its call_id, the id a tool result refers back to.
Json responsesOutput(const QString &text, const QList<FakeToolCall> &calls)
{
    Json output = Json::array();
    if (!text.isEmpty())
        output.push_back(Json{{"type", "message"}, {"id", "m1"}, {"role", "assistant"},
                              {"content", Json::array({Json{{"type", "output_text"}, {"text", core::toUtf8(text)}}})}});
    for (const FakeToolCall &call : calls)
        output.push_back(Json{{"type", "function_call"}, {"id", "fc_" + core::toUtf8(call.id)},
                              {"call_id", core::toUtf8(call.id)}, {"name", core::toUtf8(call.name)},
                              {"arguments", argumentsText(call)}});
    return output;
}

// Only text is streamed as deltas. Tool calls appear solely in the closing "response.completed"
// event, whose output also repeats the joined text, so "Hel" and "lo" come back there as "Hello".
// A client that adds both sources would show the text twice.
ScriptedResponse responsesStream(const QStringList &pieces, const QList<FakeToolCall> &calls, int gapMs)
{
    QList<QByteArray> events;
    for (const QString &piece : pieces)
        events.append(dataEvent(Json{{"type", "response.output_text.delta"}, {"output_index", 0},
                                     {"delta", core::toUtf8(piece)}}));
    events.append(dataEvent(Json{{"type", "response.completed"},
                                 {"response", Json{{"model", kModel}, {"status", "completed"},
                                                   {"output", responsesOutput(pieces.join(QString()), calls)}}}}));
    return eventStream(events, gapMs);
}

// Content blocks of a whole answer: text first if there is some, then a block per call with its
// arguments as an object. messagesStream() sends the same blocks in pieces.
Json messagesContent(const QString &text, const QList<FakeToolCall> &calls)
{
    Json content = Json::array();
    if (!text.isEmpty())
        content.push_back(Json{{"type", "text"}, {"text", core::toUtf8(text)}});
    for (const FakeToolCall &call : calls)
        content.push_back(Json{{"type", "tool_use"}, {"id", core::toUtf8(call.id)}, {"name", core::toUtf8(call.name)},
                               {"input", call.arguments}});
    return content;
}

// Each event carries its type twice, as the event name and inside the JSON, and the two must
// agree. The order is message_start, then start, deltas and stop of each block, then message_delta
// with the stop reason, then message_stop.
ScriptedResponse messagesStream(const QStringList &pieces, const QList<FakeToolCall> &calls, int gapMs)
{
    QList<QByteArray> events;
    events.append(dataEvent(Json{{"type", "message_start"},
                                 {"message", {{"model", kModel}, {"role", "assistant"}, {"content", Json::array()}}}},
                            "message_start"));
    // Blocks are numbered across text and calls together, and the number moves on only when a
    // block stops. Text with two calls uses 0, 1 and 2; without text the first call takes 0.
    int index = 0;
    if (!pieces.isEmpty()) {
        events.append(dataEvent(Json{{"type", "content_block_start"}, {"index", index},
                                     {"content_block", {{"type", "text"}, {"text", ""}}}},
                                "content_block_start"));
        for (const QString &piece : pieces)
            events.append(dataEvent(Json{{"type", "content_block_delta"}, {"index", index},
                                         {"delta", {{"type", "text_delta"}, {"text", core::toUtf8(piece)}}}},
                                    "content_block_delta"));
        events.append(dataEvent(Json{{"type", "content_block_stop"}, {"index", index++}}, "content_block_stop"));
    }
    for (const FakeToolCall &call : calls) {
        // A tool block opens with an empty input object; the real arguments follow as JSON text in
        // one input_json_delta, which the client has to collect and parse.
        events.append(dataEvent(Json{{"type", "content_block_start"}, {"index", index},
                                     {"content_block", {{"type", "tool_use"}, {"id", core::toUtf8(call.id)},
                                                        {"name", core::toUtf8(call.name)}, {"input", Json::object()}}}},
                                "content_block_start"));
        events.append(dataEvent(Json{{"type", "content_block_delta"}, {"index", index},
                                     {"delta", {{"type", "input_json_delta"}, {"partial_json", argumentsText(call)}}}},
                                "content_block_delta"));
        events.append(dataEvent(Json{{"type", "content_block_stop"}, {"index", index++}}, "content_block_stop"));
    }
    events.append(dataEvent(Json{{"type", "message_delta"},
                                 {"delta", {{"stop_reason", calls.isEmpty() ? "end_turn" : "tool_use"}}},
                                 {"usage", {{"output_tokens", 5}}}},
                            "message_delta"));
    events.append(dataEvent(Json{{"type", "message_stop"}}, "message_stop"));
    return eventStream(events, gapMs);
}

Json ollamaCalls(const QList<FakeToolCall> &calls)
{
    Json list = Json::array();
    for (const FakeToolCall &call : calls)
        list.push_back(Json{{"id", core::toUtf8(call.id)},
                            {"function", {{"name", core::toUtf8(call.name)}, {"arguments", call.arguments}}}});
    return list;
}

// This format is one JSON object per line rather than server-sent events, so it is built from
// chunked pieces instead of eventStream(). The newline that ends each object is the only separator
// a client has.
ScriptedResponse ollamaStream(const QStringList &pieces, const QList<FakeToolCall> &calls, int gapMs)
{
    ScriptedResponse response(200);
    response.header("Content-Type", "application/x-ndjson").framing(ScriptedResponse::Framing::Chunked);
    const auto line = [](const Json &object) { return QByteArray::fromStdString(core::jsonDump(object)) + "\n"; };
    for (const QString &piece : pieces)
        response.piece(line(Json{{"model", kModel}, {"message", {{"role", "assistant"}, {"content", core::toUtf8(piece)}}},
                                 {"done", false}}),
                       gapMs);
    // All calls travel in one line of their own, after the text and before the closing line, with
    // empty content.
    if (!calls.isEmpty())
        response.piece(line(Json{{"model", kModel},
                                 {"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", ollamaCalls(calls)}}},
                                 {"done", false}}),
                       gapMs);
    // Sent in every case, as "done" set to true marks the end. The reason stays "stop" even when
    // calls were made, so a client must look at tool_calls instead.
    response.piece(line(Json{{"model", kModel}, {"message", {{"role", "assistant"}, {"content", ""}}}, {"done", true},
                             {"done_reason", "stop"}}),
                   gapMs);
    return response;
}

// The final object of the relay's own format, used both as the last stream event and as the whole
// answer. Without calls it holds just the reply and the model; toolCalls and continuation are left
// out rather than sent empty.
Json relayDone(const QString &text, const QList<FakeToolCall> &calls)
{
    Json done{{"reply", core::toUtf8(text)}, {"model", kModel}};
    if (!calls.isEmpty()) {
        Json toolCalls = Json::array();
        Json items = Json::array();
        Json openAiCalls = Json::array();
        for (const FakeToolCall &call : calls) {
            toolCalls.push_back(Json{{"id", core::toUtf8(call.id)}, {"name", core::toUtf8(call.name)},
                                     {"arguments", call.arguments}});
            openAiCalls.push_back(chatCall(call));
        }
        // The same calls a second time, as the assistant message in chat form that belongs in the
        // history of the next request. Its arguments are JSON text, while those in toolCalls are
        // objects.
        items.push_back(Json{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", openAiCalls}});
        done["toolCalls"] = toolCalls;
        done["continuation"] = Json{{"protocol", "openai"}, {"items", items}};
    }
    return done;
}

// Text pieces go out as "delta" events and the closing "done" event repeats them joined, along
// with any calls.
ScriptedResponse relayStream(const QStringList &pieces, const QList<FakeToolCall> &calls, int gapMs)
{
    QList<QByteArray> events;
    for (const QString &piece : pieces)
        events.append(dataEvent(Json{{"text", core::toUtf8(piece)}}, "delta"));
    events.append(dataEvent(relayDone(pieces.join(QString()), calls), "done"));
    return eventStream(events, gapMs);
}

} // namespace

FakeModelProvider::FakeModelProvider(int lifetimeMs) : m_http(lifetimeMs) {}

void FakeModelProvider::answer(const QByteArray &path, ScriptedResponse response)
{
    m_http.respond("POST", path, std::move(response));
}

void FakeModelProvider::answer(const QByteArray &method, const QByteArray &path, ScriptedResponse response)
{
    m_http.respond(method, path, std::move(response));
}

// Keeps the order of arrival. An empty path matches every request; otherwise the path must be
// equal, so "/v1" does not find "/v1/files".
QList<RecordedRequest> FakeModelProvider::requests(const QByteArray &path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : m_http.requests()) {
        if (path.isEmpty() || request.path() == path)
            matching.append(request);
    }
    return matching;
}

QList<Json> FakeModelProvider::bodies(const QByteArray &path) const
{
    QList<Json> bodies;
    // Parsing without exceptions turns a body that is not JSON, such as an empty or multipart one,
    // into a discarded value. The list thus keeps one entry per request and its indexes match
    // those of requests().
    for (const RecordedRequest &request : requests(path))
        bodies.append(Json::parse(request.body.toStdString(), nullptr, false));
    return bodies;
}

// A name not tested here falls through to the chat completions format, so a misspelt protocol
// gives a chat stream and no error.
ScriptedResponse FakeModelProvider::stream(const QString &protocol, const QStringList &pieces,
                                           const QList<FakeToolCall> &calls, int gapMs)
{
    if (protocol == u"responses")
        return responsesStream(pieces, calls, gapMs);
    if (protocol == u"anthropic")
        return messagesStream(pieces, calls, gapMs);
    if (protocol == u"ollama")
        return ollamaStream(pieces, calls, gapMs);
    if (protocol == u"proxy")
        return relayStream(pieces, calls, gapMs);
    return chatStream(pieces, calls, gapMs);
}

// The unstreamed counterpart of stream(), with the same protocol names and the same fallback to
// chat completions.
ScriptedResponse FakeModelProvider::whole(const QString &protocol, const QString &text,
                                          const QList<FakeToolCall> &calls)
{
    // Empty text becomes JSON null for the chat format at the end, where an answer made of calls
    // alone has null content. The other branches work from the text itself.
    const Json content = text.isEmpty() ? Json() : Json(core::toUtf8(text));
    if (protocol == u"responses")
        return json(200, Json{{"model", kModel}, {"status", "completed"}, {"output", responsesOutput(text, calls)}});
    if (protocol == u"anthropic")
        return json(200, Json{{"type", "message"}, {"role", "assistant"}, {"model", kModel},
                              {"content", messagesContent(text, calls)},
                              {"stop_reason", calls.isEmpty() ? "end_turn" : "tool_use"}});
    if (protocol == u"ollama") {
        // Ollama keeps an empty string where the chat format has null, and gets tool_calls only
        // when there are calls.
        Json message{{"role", "assistant"}, {"content", core::toUtf8(text)}};
        if (!calls.isEmpty())
            message["tool_calls"] = ollamaCalls(calls);
        return json(200, Json{{"model", kModel}, {"message", message}, {"done", true}});
    }
    if (protocol == u"proxy")
        return json(200, relayDone(text, calls));
    Json message{{"role", "assistant"}, {"content", content}};
    if (!calls.isEmpty()) {
        Json list = Json::array();
        for (const FakeToolCall &call : calls)
            list.push_back(chatCall(call));
        message["tool_calls"] = list;
    }
    return json(200, Json{{"id", "c1"}, {"model", kModel},
                          {"choices", Json::array({Json{{"index", 0}, {"message", message},
                                                        {"finish_reason", calls.isEmpty() ? "stop" : "tool_calls"}}})}});
}

// Sends the given chunks as they are, for streams that chatStream() cannot express. With done
// false the stream ends without its "[DONE]" marker, which lets a test see how a client takes a
// connection that stops early.
ScriptedResponse FakeModelProvider::deepseekStream(const QList<Json> &chunks, bool done, int gapMs)
{
    QList<QByteArray> events;
    for (const Json &chunk : chunks)
        events.append(dataEvent(chunk));
    if (done)
        events.append("data: [DONE]\n\n");
    return eventStream(events, gapMs);
}

// Wraps one delta as a chunk for deepseekStream(). The finish reason is passed as JSON so that it
// can be null while the answer goes on and a string at its end.
Json FakeModelProvider::deepseekDelta(const Json &delta, const Json &finishReason)
{
    return Json{{"choices", Json::array({Json{{"index", 0}, {"delta", delta}, {"finish_reason", finishReason}}})}};
}

// Replays a recorded stream byte for byte; the file's extension chooses the content type, and a
// name not ending in ".ndjson" is served as an event stream.
ScriptedResponse FakeModelProvider::fixture(const QString &file)
{
    // An odd size, so chunks end inside lines, CR LF pairs and multi-byte characters.
    constexpr qsizetype kChunkBytes = 37;
    const QByteArray bytes = fixtureBytes(QStringLiteral("streams/") + file);
    ScriptedResponse response(200);
    response.header("Content-Type", file.endsWith(u".ndjson") ? "application/x-ndjson" : "text/event-stream")
        .framing(ScriptedResponse::Framing::Chunked);
    // A file of 100 bytes is sent as pieces of 37, 37 and 26, as mid() stops at the end of the
    // data. An empty file adds no piece.
    for (qsizetype offset = 0; offset < bytes.size(); offset += kChunkBytes)
        response.piece(bytes.mid(offset, kChunkBytes));
    return response;
}

ScriptedResponse FakeModelProvider::json(int status, const Json &body)
{
    return ScriptedResponse::json(status, QByteArray::fromStdString(core::jsonDump(body)));
}

// Registers the upload, text recognition and speech recognition answers under one prefix. The
// prefix is joined as it is, so it must not end in a slash: "/x" serves "/x/files" and
// "/x/v1/tools/ocr".
void FakeModelProvider::serveDeepseekFiles(const QByteArray &prefix)
{
    answer(prefix + "/files", deepseekFile(QStringLiteral("file-fake-1")));
    answer(prefix + "/v1/tools/ocr", deepseekOcr({QStringLiteral("识别的文字")}));
    answer(prefix + "/v1/tools/asr", deepseekAsr(QStringLiteral("识别的语音")));
}

ScriptedResponse FakeModelProvider::deepseekFile(const QString &id, const QString &name)
{
    return json(200, Json{{"id", core::toUtf8(id)}, {"object", "file"}, {"bytes", 1024}, {"created_at", 1'767'225'600},
                          {"filename", core::toUtf8(name)}, {"purpose", "user_data"}});
}

// Pages are numbered from 0, and lastFinish applies to the last one alone. Three pages with
// "length" finish as "stop", "stop" and "length"; a single page takes lastFinish directly. No
// pages give an empty list.
ScriptedResponse FakeModelProvider::deepseekOcr(const QStringList &pages, const QString &lastFinish)
{
    Json list = Json::array();
    for (qsizetype i = 0; i < pages.size(); ++i)
        list.push_back(Json{{"index", i}, {"text", core::toUtf8(pages[i])},
                            {"finish_reason", i + 1 == pages.size() ? core::toUtf8(lastFinish) : "stop"}});
    return json(200, Json{{"object", "ocr.result"}, {"pages", list}});
}

ScriptedResponse FakeModelProvider::deepseekAsr(const QString &text)
{
    return json(200, Json{{"object", "asr.result"}, {"text", core::toUtf8(text)}});
}

// Splits a recorded multipart body into its parts, in order. A different content type, a missing
// boundary or a body that breaks off inside a part gives an empty list, even if earlier parts were
// complete.
QList<MultipartPart> multipartParts(const RecordedRequest &request)
{
    const QByteArray type = request.header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || at < 0)
        return {};
    // In the body each boundary is preceded by two dashes, so "boundary=abc" is searched for as
    // "--abc". The 9 skips "boundary=" itself.
    const QByteArray delimiter = "--" + type.mid(at + 9).trimmed();
    QList<MultipartPart> parts;
    const QByteArray &body = request.body;
    qsizetype start = body.indexOf(delimiter);
    while (start >= 0) {
        start += delimiter.size();
        // Two more dashes after the delimiter mark the end of the whole body.
        if (body.mid(start, 2) == "--")
            break;
        start += 2; // CR LF after the delimiter
        const qsizetype headEnd = body.indexOf("\r\n\r\n", start);
        // The line break before the next delimiter belongs to the delimiter, not to the data.
        // Searching for both together keeps it out of the part and leaves line breaks inside the
        // data alone.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd);
        if (headEnd < 0 || next < 0)
            return {};
        MultipartPart part;
        // Splitting at LF leaves a CR on each line, which trimmed() removes. Header names are
        // compared in lower case, but values are cut from the untouched line and keep their case.
        for (const QByteArray &line : body.mid(start, headEnd - start).split('\n')) {
            const QByteArray header = line.trimmed();
            if (header.toLower().startsWith("content-type:"))
                part.contentType = header.mid(13).trimmed();
            if (!header.toLower().startsWith("content-disposition:"))
                continue;
            // The leading "; " keeps this from matching the end of "filename=", which would give
            // the part its file's name.
            const qsizetype name = header.indexOf("; name=\"");
            if (name >= 0)
                part.name = header.mid(name + 8, header.indexOf('"', name + 8) - name - 8);
            const qsizetype file = header.indexOf("filename=\"");
            if (file >= 0) {
                // The value runs to the first quote that no backslash escapes.
                qsizetype end = file + 10;
                while (end < header.size() && header[end] != '"')
                    end += header[end] == '\\' ? 2 : 1;
                // Backslashes stay in the result, so a test sees the name exactly as it was
                // escaped on the wire.
                part.fileName = header.mid(file + 10, end - file - 10);
            }
        }
        // The 4 skips the blank line that ends the headers. With headEnd at 100 and next at 109,
        // the data starts at 104 and is 5 bytes long.
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        parts.append(part);
        // Moves past the CR LF onto the delimiter itself, where the loop expects to start.
        start = next + 2;
    }
    return parts;
}

// The account is reported as enabled and not an operator, with the models passed through
// unchanged. Usage is an empty list with a null cursor, so there is no further page to ask for.
Json FakeModelProvider::officialDashboard(const QString &siteAccount, const QString &officialAccount,
                                          const Json &models)
{
    return Json{{"enabled", true},
                {"me", {{"site_user_id", core::toUtf8(siteAccount)}, {"account_id", core::toUtf8(officialAccount)},
                        {"operator", false}}},
                {"models", models},
                {"usage", {{"items", Json::array()}, {"next_cursor", nullptr}}}};
}

} // namespace test_support
