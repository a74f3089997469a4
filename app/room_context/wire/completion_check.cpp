/*
 * Judges a whole completion by throwing or returning quietly, across the answer shapes of several
 * protocols. The checks run in a fixed order, first refusal, then a reported error, then a cut-off
 * answer, so an object that shows several signs is reported as the earliest of them.
 */
#include "room_context/wire/completion_check.h"

#include "room_context/wire/model_failures.h"

namespace room_context {
namespace {

using core::isText;
using core::Json;

bool isUnfinished(const Json &reason)
{
    // A tool-call stop is unfinished too: the callers of this check offer no tools.
    for (const char *stop : {"length", "max_tokens", "tool_calls", "function_call", "tool_use"}) {
        if (isText(reason, stop))
            return true;
    }
    return false;
}

} // namespace

void validateCompletion(const Json &completion)
{
    checkModelRefusal(completion);

    const Json &error = core::jsonMember(completion, "error");
    const Json &success = core::jsonMember(completion, "success");
    const Json &type = core::jsonMember(completion, "type");
    // Any non-null "error" counts, even an empty one, while "success" counts when it is the
    // boolean false; a missing "success" is no error.
    if (!error.is_null() || (success.is_boolean() && !success.get<bool>()) || isText(type, "error"))
        throw core::ApiFailure(QStringLiteral("模型服务返回错误，请检查配置"));

    Json reasons = Json::array();
    const Json &choices = core::jsonMember(completion, "choices");
    if (choices.is_array()) {
        for (const Json &choice : choices)
            reasons.push_back(core::jsonMember(choice, "finish_reason"));
    }
    // Missing reasons are pushed as null and match no stop word, so an answer without a reason
    // passes the loop below.
    reasons.push_back(core::jsonMember(completion, "stop_reason"));
    reasons.push_back(core::jsonMember(core::jsonMember(completion, "delta"), "stop_reason"));
    reasons.push_back(core::jsonMember(core::jsonMember(completion, "message"), "stop_reason"));
    for (const Json &reason : reasons) {
        if (isUnfinished(reason))
            throw ModelIncompleteFailure(QStringLiteral("模型回复未完整结束，请重试"));
    }

    const Json &status = core::jsonMember(completion, "status");
    if (isText(type, "response.failed") || isText(type, "response.incomplete") || isText(status, "failed")
        || isText(status, "incomplete"))
        throw ModelIncompleteFailure(QStringLiteral("模型回复未完整结束，请重试"));
}

} // namespace room_context
