#pragma once

#include <QtGlobal>

namespace providers {

// The UTF-8 byte budgets of one model exchange. The defaults are the room's; the desktop agent
// passes larger ones.
struct ModelLimits
{
    // The reply text, streamed or whole; an Anthropic text block while it streams.
    qint64 textBytes = 262'144;
    // The arguments of one tool call.
    qint64 argumentBytes = 32'768;
    // One streamed frame, and the JSON of every answer object read whole.
    qint64 frameBytes = 1'048'576;
    // The whole response body.
    qint64 wireBytes = 16'777'216;
    // Reasoning, thinking and signature texts, and each reasoning field of a continuation item.
    qint64 reasoningBytes = 262'144;

    bool operator==(const ModelLimits &) const = default;
};

} // namespace providers
