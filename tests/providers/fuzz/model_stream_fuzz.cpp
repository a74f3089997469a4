// libFuzzer target: random bytes, cut into random chunks, through the framing and decoding of every
// protocol and of DeepSeek's replies. The first byte picks the protocol (its low three bits) and
// the limits, the second the chunk sizes. Every
// failure the decoders document is an expected outcome; anything else (another exception, a
// crash, a sanitizer report) is a finding.

#include "core/failures.h"
#include "core/stream/wire_framer.h"
#include "deepseek_reply_fuzz.h"
#include "providers/model_decoder.h"

#include <cstddef>
#include <cstdint>

namespace {

const char *const kProtocols[] = {"openai", "responses", "anthropic", "ollama", "proxy", "deepseek"};

void decode(QByteArrayView body, const QString &protocol, const providers::ModelLimits &limits, uint8_t chunking)
{
    core::WireFramer framer({.eventBytes = limits.frameBytes, .ndjson = protocol == u"ollama", .wireBytes = limits.wireBytes});
    providers::ModelDecoder decoder(protocol, limits, (chunking & 0x80) != 0, QStringLiteral("ollama_1"));
    QList<core::WireFrame> frames;
    // Chunk sizes cycle through small primes scaled by the selector, so lines, characters and CR
    // LF pairs get split everywhere.
    const qsizetype base = (chunking & 0x7F) + 1;
    const qsizetype steps[] = {base, 1, base * 3, 2, base * 7};
    qsizetype offset = 0;
    for (int step = 0; offset < body.size() && !decoder.stopped(); ++step) {
        const qsizetype length = qMin(steps[step % 5], body.size() - offset);
        frames.clear();
        framer.push(body.sliced(offset, length), frames);
        offset += length;
        for (const core::WireFrame &frame : frames) {
            for (const providers::ModelWireEvent &event : decoder.consume(frame)) {
                if (event.kind == providers::ModelWireEvent::Kind::Text && event.text.isEmpty())
                    __builtin_trap();
            }
            if (decoder.stopped())
                break;
        }
    }
    if (!decoder.stopped()) {
        frames.clear();
        framer.finish(frames);
        for (const core::WireFrame &frame : frames) {
            decoder.consume(frame);
            if (decoder.stopped())
                break;
        }
    }
    const providers::ModelCompletion completion = decoder.finish();
    // What the decoder promises about every answer it lets through.
    if (completion.toolCalls.size() > 6 || completion.items.size() > 32)
        __builtin_trap();
    if (completion.text.isEmpty() && completion.toolCalls.isEmpty())
        __builtin_trap();
    if (completion.toolCalls.isEmpty() && !completion.items.empty())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t selector = data[0];
    const QString protocol = QString::fromLatin1(kProtocols[(selector & 0x07) % std::size(kProtocols)]);
    providers::ModelLimits limits;
    // Small budgets half of the time, so that every limit is reached by short inputs too.
    if (selector & 0x08) {
        limits.textBytes = 64;
        limits.argumentBytes = 32;
        limits.frameBytes = 256;
        limits.wireBytes = 4096;
        limits.reasoningBytes = 48;
    }
    try {
        if (protocol == u"deepseek") {
            fuzzDeepseekReply(QByteArrayView(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2)), data[1]);
            return 0;
        }
        decode(QByteArrayView(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2)), protocol, limits, data[1]);
    } catch (const core::ApiFailure &) {
    } catch (const core::FormatError &) {
        // Malformed answers end here; a TypeError would be a programming error, and a finding.
    }
    return 0;
}
