// Decoding speed of long streamed answers: MB/s of response body on one core, framed and decoded
// as the chat client does (16 KiB network chunks), from the first byte to the finished answer.
// The *Reference benchmarks frame the same body the same way and parse every frame with plain
// nlohmann::json, taking out the same text: the yardstick the decoder is measured against.

#include "core/stream/wire_framer.h"
#include "providers/model_decoder.h"
#include "providers/model_stream.h"
#include "stream_bodies.h"

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// Measures how fast a streamed chat reply is turned from bytes into text. Each benchmark builds a
// body, in the OpenAI or the Anthropic event format, and sends it through fresh parsing state on
// each iteration. The synchronous loops push chunks through the framer and hand the finished
// frames to the decoder or to a plain JSON parse; the asynchronous loop drives the decoding
// through a coroutine stream. One benchmark stops after framing, which shows how much of the time
// that step takes.
constexpr qsizetype kBodyBytes = 8 * 1024 * 1024;
// Cuts fall at multiples of 16,384 bytes whatever lies there, so a frame may begin in one chunk
// and end in the next.
constexpr qsizetype kChunkBytes = 16 * 1024;

QByteArray anthropicStream()
{
    QByteArray body = "event: message_start\n"
                      R"(data: {"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-4-6","content":[],"usage":{"input_tokens":9,"output_tokens":1}}})"
                      "\n\nevent: content_block_start\n"
                      R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"
                      "\n\n";
    int i = 0;
    // The size is tested before each append, so the body ends a little above kBodyBytes; the rates
    // therefore use body.size().
    while (body.size() < kBodyBytes) {
        body += "event: content_block_delta\n"
                R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")";
        // The pieces repeat in turn and go into the JSON string as they are, so they must already
        // be escaped for it.
        body += bench::kModelPieces[i++ % std::size(bench::kModelPieces)];
        body += "\"}}\n\n";
    }
    body += "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
            "event: message_delta\n"
            R"(data: {"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":99}})"
            "\n\nevent: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
    return body;
}

// Room-sized per-frame budgets, with the reply and body budgets opened up for the long stream.
providers::ModelLimits benchLimits()
{
    providers::ModelLimits limits;
    // Eight times the 8 MiB body, so that these budgets do not end the run early. frameBytes keeps
    // its default.
    limits.textBytes = 64 * 1024 * 1024;
    limits.wireBytes = 64 * 1024 * 1024;
    return limits;
}

void decodeWhole(benchmark::State &state, const QByteArray &body, const QString &protocol)
{
    for (auto _ : state) {
        // Framer and decoder carry state between chunks, so each iteration needs a new pair. Both
        // get the same frame limit.
        core::WireFramer framer({.eventBytes = benchLimits().frameBytes, .wireBytes = benchLimits().wireBytes});
        providers::ModelDecoder decoder(protocol, benchLimits(), false, QStringLiteral("ollama_0"));
        QList<core::WireFrame> frames;
        QList<providers::ModelWireEvent> frameEvents;
        qsizetype events = 0;
        // A stopped decoder must end both loops: the break below leaves the frames of this chunk,
        // and this condition leaves the remaining chunks.
        for (qsizetype offset = 0; offset < body.size() && !decoder.stopped(); offset += kChunkBytes) {
            frames.clear();
            // sliced takes a view without copying and needs a range inside the body, so qMin
            // shortens the last chunk: of 40,000 bytes the third holds 7,232.
            framer.push(QByteArrayView(body).sliced(offset, qMin(kChunkBytes, body.size() - offset)), frames);
            for (const core::WireFrame &frame : frames) {
                frameEvents.clear();
                decoder.consume(frame, frameEvents);
                events += frameEvents.size();
                if (decoder.stopped())
                    break;
            }
        }
        const providers::ModelCompletion completion = decoder.finish();
        benchmark::DoNotOptimize(events);
        benchmark::DoNotOptimize(completion.text.size());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

// The text member of one parsed frame: choices[0].delta.content or delta.text.
const std::string *referenceText(const nlohmann::json &frame)
{
    // With choices present the delta sits in its first entry, otherwise at the top of the frame:
    // {"choices":[{"delta":{"content":"Hi"}}]} and {"delta":{"text":"Hi"}} both give Hi. An empty
    // choices list falls back to the frame itself.
    const auto choices = frame.find("choices");
    const nlohmann::json *delta = nullptr;
    if (choices != frame.end() && choices->is_array() && !choices->empty())
        delta = &(*choices)[0];
    const nlohmann::json &holder = delta ? *delta : frame;
    const auto found = holder.find("delta");
    if (found == holder.end() || !found->is_object())
        return nullptr;
    for (const char *key : {"content", "text"}) {
        const auto text = found->find(key);
        // A null content is passed over here. The caller gets a pointer into frame, good only
        // while frame lives.
        if (text != found->end() && text->is_string())
            return &text->get_ref<const std::string &>();
    }
    return nullptr;
}

void referenceWhole(benchmark::State &state, const QByteArray &body)
{
    for (auto _ : state) {
        core::WireFramer framer({.eventBytes = benchLimits().frameBytes, .wireBytes = benchLimits().wireBytes});
        QList<core::WireFrame> frames;
        std::string reply;
        for (qsizetype offset = 0; offset < body.size(); offset += kChunkBytes) {
            frames.clear();
            framer.push(QByteArrayView(body).sliced(offset, qMin(kChunkBytes, body.size() - offset)), frames);
            for (const core::WireFrame &frame : frames) {
                // The OpenAI end marker is not JSON; parse would throw on it.
                if (frame.data == "[DONE]")
                    continue;
                const nlohmann::json parsed = nlohmann::json::parse(frame.data.begin(), frame.data.end());
                if (const std::string *text = referenceText(parsed))
                    reply += *text;
            }
        }
        benchmark::DoNotOptimize(reply.size());
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

// The same through the asynchronous stream the chat client consumes; nothing here waits, so the
// tasks finish synchronously without an event loop.
void decodeStream(benchmark::State &state, const QByteArray &body, const QString &protocol)
{
    for (auto _ : state) {
        QCoro::Task<qsizetype> task = bench::drainEvents(
            providers::decodeModelStream(bench::chunked(&body), protocol, false, QStringLiteral("ollama_0"), benchLimits()));
        // No event loop runs here, so a task that had suspended would have nothing to resume it
        // and its time would mean nothing.
        if (!task.isReady())
            state.SkipWithError("the stream waited");
        benchmark::DoNotOptimize(task);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

void BM_OpenAiStream(benchmark::State &state)
{
    // Static, since the library may call this function several times while it settles the
    // iteration count, and the body should be built once.
    static const QByteArray body = bench::openAiStream(kBodyBytes);
    decodeWhole(state, body, QStringLiteral("openai"));
}

void BM_AnthropicStream(benchmark::State &state)
{
    static const QByteArray body = anthropicStream();
    decodeWhole(state, body, QStringLiteral("anthropic"));
}

void BM_OpenAiReference(benchmark::State &state)
{
    static const QByteArray body = bench::openAiStream(kBodyBytes);
    referenceWhole(state, body);
}

void BM_AnthropicReference(benchmark::State &state)
{
    static const QByteArray body = anthropicStream();
    referenceWhole(state, body);
}

void BM_OpenAiStreamAsync(benchmark::State &state)
{
    static const QByteArray body = bench::openAiStream(kBodyBytes);
    decodeStream(state, body, QStringLiteral("openai"));
}

void BM_AnthropicStreamAsync(benchmark::State &state)
{
    static const QByteArray body = anthropicStream();
    decodeStream(state, body, QStringLiteral("anthropic"));
}

// The reply of the chat client's benchmark, decoded alone: the floor the client is measured against.
void BM_OneMiBReplyAsync(benchmark::State &state)
{
    // Must stay equal to kReplyBytes in the client's benchmark, or the two times cannot be
    // compared.
    static const QByteArray body = bench::openAiStream(1024 * 1024);
    decodeStream(state, body, QStringLiteral("openai"));
}

void BM_FramingOnly(benchmark::State &state)
{
    static const QByteArray body = bench::openAiStream(kBodyBytes);
    for (auto _ : state) {
        core::WireFramer framer({.wireBytes = 64 * 1024 * 1024});
        QList<core::WireFrame> frames;
        qsizetype count = 0;
        for (qsizetype offset = 0; offset < body.size(); offset += kChunkBytes) {
            frames.clear();
            framer.push(QByteArrayView(body).sliced(offset, qMin(kChunkBytes, body.size() - offset)), frames);
            count += frames.size();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
}

} // namespace

// Each synchronous decoder is registered just before its reference on the same format, so the two
// rates stand together in the output.
BENCHMARK(BM_OpenAiStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAiReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnthropicStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnthropicReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAiStreamAsync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnthropicStreamAsync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMiBReplyAsync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramingOnly)->Unit(benchmark::kMillisecond);

