#pragma once

#include "providers/model_decoder.h"
#include "providers/model_limits.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroAsyncGenerator>

namespace providers {

// The events of a streamed model answer: text pieces, activity while the model reasons or
// prepares tool calls, and last one "complete" event with the whole answer. The body is framed as
// NDJSON for "ollama" and as server-sent events otherwise, within the limits' frame and wire
// budgets; reading stops at the answer's end event. See ModelDecoder for the failures.
QCoro::AsyncGenerator<ModelWireEvent> decodeModelStream(QCoro::AsyncGenerator<QByteArray> stream, QString protocol,
                                                        bool toolsEnabled, QString callPrefix, ModelLimits limits);

} // namespace providers
