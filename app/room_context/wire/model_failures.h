#pragma once

#include "core/failures.h"
#include "core/json.h"

namespace room_context {

// The provider refused the request ("模型拒绝了本次请求"); the room answers with its own refusal reply.
class RoomProviderRefusal : public core::ApiFailure
{
public:
    RoomProviderRefusal() : core::ApiFailure("RoomProviderRefusal", QStringLiteral("模型拒绝了本次请求")) {}
};

// A model answer that did not end properly or holds nothing usable.
class ModelIncompleteFailure : public core::ApiFailure
{
public:
    explicit ModelIncompleteFailure(QString message)
        : core::ApiFailure("ModelIncompleteFailure", std::move(message)) {}

protected:
    ModelIncompleteFailure(const char *kind, QString message) : core::ApiFailure(kind, std::move(message)) {}
};

// The connection broke off or timed out before the answer ended; the room keeps the partial reply.
class ModelStreamInterrupted : public ModelIncompleteFailure
{
public:
    explicit ModelStreamInterrupted(QString message)
        : ModelIncompleteFailure("ModelStreamInterrupted", std::move(message)) {}
};

// Throws RoomProviderRefusal when a decoded completion or stream event marks a refusal: a content
// filter, the relay's "LLM_REFUSED", a refusal finish reason, a refusal event, a non-empty
// "refusal" text of a choice, or a refusal part in a Responses output item.
void checkModelRefusal(const core::Json &object);

// The finish reasons of an object in the order the checks read them: "finish_reason" of every
// choice, "stop_reason", "done_reason" and the delta's "stop_reason" (missing ones as null).
core::Json modelFinishReasons(const core::Json &object);

} // namespace room_context
