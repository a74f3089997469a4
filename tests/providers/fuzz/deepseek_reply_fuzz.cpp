/*
 * Drives a DeepseekReply through a framed event stream: the body is cut into chunks, the framer
 * turns them into frames, and the decoder's state is checked after each chunk object it consumes.
 * A "[DONE]" frame ends the reading and leads to complete(), whose result is checked too. Failures
 * thrown on the way are not caught here but left to the caller.
 */
#include "deepseek_reply_fuzz.h"

#include "core/json.h"
#include "providers/deepseek_reply.h"
#include "providers/providers_common.h"
#include "core/stream/wire_framer.h"

#include <QList>

namespace {

// The decoder's promises about its running state and about every answer it completes.
void checkState(const providers::DeepseekReply &reply)
{
    if (reply.replyText().size() > providers::DeepseekReply::kTextUnits
        || reply.reasoning().size() > providers::DeepseekReply::kTextUnits
        || reply.serverStepCount() > providers::DeepseekReply::kMaxServerSteps)
        __builtin_trap();
    if (reply.metadata() && reply.metadata()->size() != 7)
        __builtin_trap();
}

// Gives false once "[DONE]" has been read.
bool consume(providers::DeepseekReply &reply, const QList<core::WireFrame> &frames)
{
    for (const core::WireFrame &frame : frames) {
        if (frame.data == "[DONE]")
            return false;
        reply.consume(providers::requireObject(core::parseJson(frame.data, QStringLiteral("not JSON")), "chunk"));
        checkState(reply);
    }
    return true;
}

} // namespace

void fuzzDeepseekReply(QByteArrayView body, uint8_t chunking)
{
    core::WireFramer framer;
    providers::DeepseekReply reply(QStringLiteral("https://api.deepseek.com/chat/completions"));
    QList<core::WireFrame> frames;
    // The low seven bits give a base of 1 to 128. With chunking 5 the base is 6 and the sizes
    // cycle through 6, 1, 18, 2 and 42, each capped by what is left of the body.
    const qsizetype base = (chunking & 0x7F) + 1;
    const qsizetype steps[] = {base, 1, base * 3, 2, base * 7};
    bool reading = true;
    qsizetype offset = 0;
    for (int step = 0; offset < body.size() && reading; ++step) {
        const qsizetype length = qMin(steps[step % 5], body.size() - offset);
        frames.clear();
        framer.push(body.sliced(offset, length), frames);
        offset += length;
        reading = consume(reply, frames);
    }
    // Without "[DONE]" so far, finish() may still yield a last frame. If that is not "[DONE]"
    // either, the reply is incomplete and complete() is not called.
    if (reading) {
        frames.clear();
        framer.finish(frames);
        if (consume(reply, frames))
            return;
    }
    const providers::ModelCompletion completion = reply.complete();
    if (completion.toolCalls.size() > providers::DeepseekReply::kMaxCalls || completion.items.size() != 1)
        __builtin_trap();
    if (completion.text.isEmpty() && completion.toolCalls.isEmpty())
        __builtin_trap();
}
