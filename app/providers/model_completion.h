#pragma once

#include "core/json.h"
#include "providers/model_limits.h"
#include "room_context/wire/model_call.h"

#include <QList>
#include <QString>

namespace providers {

// One finished model answer, read from a whole answer object of any chat protocol or built at the
// end of a stream.
struct ModelCompletion
{
    // The reply text ("" when the answer is only tool calls).
    QString text;
    // The protocol whose form the items have; for a relay answer the protocol the relay reports.
    QString protocol;
    // The model the provider reported, "" when none.
    QString model;
    // At most 6, ids distinct.
    QList<room_context::ModelCall> toolCalls;
    // The continuation items in the protocol's own form (at most 32); empty without tool calls.
    core::Json items = core::Json::array();
    // The provider's usage figures as it sent them.
    core::Json usage = core::Json::object();

    // {"protocol", "items"}: travels with the tool results into the next request.
    core::Json continuation() const;

    // Reads a whole answer of the protocol ("openai", "responses", "anthropic", "ollama",
    // "proxy"; any other reads like "openai"). Throws the status and size failures, the tool-call
    // failures, ModelIncompleteFailure "模型请求了未启用的工具" for calls when tools are off and
    // "模型没有返回可用回复" for an answer with neither text nor call; core::FormatError for
    // members of the wrong kind. Calls without an id get callPrefix + "_" + n for Ollama.
    static ModelCompletion json(const core::Json &object, const QString &protocol, bool toolsEnabled,
                                const ModelLimits &limits, const QString &callPrefix = QStringLiteral("ollama"));
};

} // namespace providers
