/*
 * Reads members of provider JSON by reference and keeps absence apart from a wrong kind: null
 * yields a shared empty value, another kind ends in wrongKind(), which throws. firstChatChoice()
 * builds on listMember(), so "choices" of another kind throws there too.
 */
#include "providers/providers_common.h"

#include "core/failures.h"

namespace providers {
namespace {

using core::Json;

[[noreturn]] void wrongKind(std::string_view key, const char *kind)
{
    throw core::FormatError(QStringLiteral("model answer member %1 must be %2")
                              .arg(core::fromUtf8(std::string(key)), QString::fromLatin1(kind)));
}

} // namespace

const std::string &textMember(const Json &object, std::string_view key)
{
    // Static because a reference is returned; otherwise the result points into object, which must
    // outlive it.
    static const std::string empty;
    const Json &value = core::jsonMember(object, key);
    if (value.is_null())
        return empty;
    if (!value.is_string())
        wrongKind(key, "a text");
    return value.get_ref<const std::string &>();
}

const Json &objectMember(const Json &object, std::string_view key)
{
    static const Json empty = Json::object();
    const Json &value = core::jsonMember(object, key);
    if (value.is_null())
        return empty;
    if (!value.is_object())
        wrongKind(key, "an object");
    return value;
}

const Json &listMember(const Json &object, std::string_view key)
{
    static const Json empty = Json::array();
    const Json &value = core::jsonMember(object, key);
    if (value.is_null())
        return empty;
    if (!value.is_array())
        wrongKind(key, "a list");
    return value;
}

const Json *firstChatChoice(const Json &object)
{
    for (const Json &candidate : listMember(object, "choices")) {
        // A stray entry is skipped, not refused, so a later choice can still be found.
        if (!candidate.is_object())
            continue;
        const Json &index = core::jsonMember(candidate, "index");
        if (index.is_null() || (index.is_number() && index == 0))
            return &candidate;
    }
    return nullptr;
}

// Unlike the member readers this refuses null as well; what only names the value in the error
// text.
const Json &requireObject(const Json &value, std::string_view what)
{
    if (!value.is_object())
        wrongKind(what, "an object");
    return value;
}

} // namespace providers
