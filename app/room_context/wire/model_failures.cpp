/*
 * Looks for a refusal in one decoded object, which may be a full answer or a single stream event
 * of different protocols. Every sign leads to the same exception, so the order of the checks does
 * not change the outcome, and an object without a sign returns quietly. modelFinishReasons gathers
 * the stop reasons that the refusal check compares.
 */
#include "room_context/wire/model_failures.h"

namespace room_context {
namespace {

using core::isText;
using core::Json;

bool nonEmptyText(const Json &value)
{
    // The type test must come first, as get_ref throws on a value that is not a string.
    return value.is_string() && !value.get_ref<const std::string &>().empty();
}

} // namespace

Json modelFinishReasons(const Json &object)
{
    // An object with one choice that ended with "stop" and no other reason gives ["stop", null,
    // null, null].
    Json reasons = Json::array();
    const Json &choices = core::jsonMember(object, "choices");
    if (choices.is_array()) {
        for (const Json &choice : choices)
            reasons.push_back(core::jsonMember(choice, "finish_reason"));
    }
    reasons.push_back(core::jsonMember(object, "stop_reason"));
    reasons.push_back(core::jsonMember(object, "done_reason"));
    reasons.push_back(core::jsonMember(core::jsonMember(object, "delta"), "stop_reason"));
    return reasons;
}

void checkModelRefusal(const Json &object)
{
    const Json *details = &core::jsonMember(object, "incomplete_details");
    // Some stream events wrap the answer in "response", so the details are looked up there when
    // the top level has none.
    if (details->is_null())
        details = &core::jsonMember(core::jsonMember(object, "response"), "incomplete_details");
    if (isText(core::jsonMember(*details, "reason"), "content_filter"))
        throw RoomProviderRefusal();
    if (isText(core::jsonMember(object, "code"), "LLM_REFUSED"))
        throw RoomProviderRefusal();
    for (const Json &reason : modelFinishReasons(object)) {
        if (isText(reason, "refusal") || isText(reason, "content_filter"))
            throw RoomProviderRefusal();
    }
    const Json &type = core::jsonMember(object, "type");
    if (isText(type, "response.refusal.delta") || isText(type, "response.refusal.done"))
        throw RoomProviderRefusal();
    const Json &choices = core::jsonMember(object, "choices");
    if (choices.is_array()) {
        for (const Json &choice : choices) {
            // A null or empty "refusal" is no refusal; "message" belongs to whole completions and
            // "delta" to stream chunks.
            if (nonEmptyText(core::jsonMember(core::jsonMember(choice, "message"), "refusal"))
                || nonEmptyText(core::jsonMember(core::jsonMember(choice, "delta"), "refusal")))
                throw RoomProviderRefusal();
        }
    }
    const Json &output = core::jsonMember(object, "output");
    if (output.is_array()) {
        for (const Json &item : output) {
            const Json &content = core::jsonMember(item, "content");
            if (!content.is_array())
                continue;
            for (const Json &part : content) {
                if (isText(core::jsonMember(part, "type"), "refusal"))
                    throw RoomProviderRefusal();
            }
        }
    }
}

} // namespace room_context
