/*
 * Builds a synthetic event-stream body, slices such a body into an async generator, and counts the
 * decoded events of another generator to its end.
 */
#include "stream_bodies.h"

namespace bench {

const QByteArray kOpenAiClosingFrames =
    R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":9,"completion_tokens":99}})"
    "\n\ndata: [DONE]\n\n";

QByteArray openAiStream(qsizetype bytes)
{
    QByteArray body;
    int i = 0;
    // The size is tested before a whole frame is added, so the frames overshoot by less than one
    // frame before the closing ones follow.
    while (body.size() < bytes) {
        body += R"(data: {"id":"chatcmpl-9x","object":"chat.completion.chunk","created":1760000000,"model":"gpt-4o-mini",)"
                R"("system_fingerprint":"fp_1","choices":[{"index":0,"delta":{"content":")";
        body += kModelPieces[i++ % std::size(kModelPieces)];
        body += R"("},"logprobs":null,"finish_reason":null}]})" "\n\n";
    }
    return body + kOpenAiClosingFrames;
}

QCoro::AsyncGenerator<QByteArray> chunked(const QByteArray *body, qsizetype chunkBytes)
{
    // The generator reads through the pointer each time it resumes, so the body must outlive it;
    // chunkBytes must be positive or the loop never ends.
    for (qsizetype offset = 0; offset < body->size(); offset += chunkBytes) {
        QByteArray chunk = body->mid(offset, chunkBytes);
        co_yield chunk;
    }
}

QCoro::Task<qsizetype> drainEvents(QCoro::AsyncGenerator<providers::ModelWireEvent> events)
{
    qsizetype count = 0;
    auto it = co_await events.begin();
    while (it != events.end()) {
        ++count;
        co_await ++it;
    }
    co_return count;
}

} // namespace bench
