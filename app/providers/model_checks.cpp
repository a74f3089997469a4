/*
 * Judges and reads the loose JSON that providers send. Members of an unexpected kind are mostly
 * passed over, so the same checks serve several protocols.
 */
#include "providers/model_checks.h"

#include "core/failures.h"
#include "providers/providers_common.h"
#include "room_context/wire/model_failures.h"

namespace providers {
using core::isText;
using core::Json;

QString modelText(const Json &content)
{
    if (content.is_string())
        return core::fromUtf8(content.get_ref<const std::string &>());
    if (!content.is_array())
        return {};
    // Parts are joined as UTF-8 bytes and decoded once. A text part "a", an image part and an
    // output_text part "b" give "ab".
    std::string joined;
    for (const Json &part : content) {
        const Json &type = core::jsonMember(part, "type");
        if (isText(type, "text") || isText(type, "output_text")) {
            const Json &text = core::jsonMember(part, "text");
            if (text.is_string())
                joined += text.get_ref<const std::string &>();
        }
    }
    return core::fromUtf8(joined);
}

// The order decides which failure the caller sees: an object that carries both a finish reason
// "length" and an error is reported as incomplete, not as a service error.
void modelStatus(const Json &object)
{
    room_context::checkModelRefusal(object);

    for (const Json &reason : room_context::modelFinishReasons(object)) {
        if (isText(reason, "length") || isText(reason, "max_tokens"))
            throw room_context::ModelIncompleteFailure(QStringLiteral("模型回复未完整结束，请重试"));
    }
    const Json &type = core::jsonMember(object, "type");
    const Json &status = core::jsonMember(object, "status");
    if (isText(type, "response.incomplete") || isText(type, "response.failed") || isText(status, "incomplete")
        || isText(status, "failed"))
        throw room_context::ModelIncompleteFailure(QStringLiteral("模型回复未完整结束，请重试"));

    // Only a real boolean false counts as failure; a missing member, null or 0 passes. An error
    // member counts unless it is null.
    const Json &success = core::jsonMember(object, "success");
    if (!core::jsonMember(object, "error").is_null() || isText(type, "error")
        || (success.is_boolean() && !success.get<bool>()))
        throw core::ApiFailure(QStringLiteral("模型服务返回错误，请稍后重试"));
}

} // namespace providers
