#pragma once

#include "providers/model_decoder.h"

#include <QByteArray>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

namespace bench {

// Pieces like a model's: a few words, CJK and ASCII mixed, some written as JSON escapes.
inline constexpr const char *kModelPieces[] = {"你好", "，今天", " the weather", "看起来", "不错。", "\\n\\n", "Let's ", "\\\"go\\\"", "🌤️", " outside"};

// The closing frames of openAiStream: the finish reason with the usage, then "[DONE]".
extern const QByteArray kOpenAiClosingFrames;

// A chat-completions event stream of at least the given size: frames of a few words each, CJK and
// ASCII mixed, some needing JSON escapes, then kOpenAiClosingFrames.
QByteArray openAiStream(qsizetype bytes);

// The body in network-sized chunks.
QCoro::AsyncGenerator<QByteArray> chunked(const QByteArray *body, qsizetype chunkBytes = 16 * 1024);

// Reads every event; gives their number.
QCoro::Task<qsizetype> drainEvents(QCoro::AsyncGenerator<providers::ModelWireEvent> events);

} // namespace bench
