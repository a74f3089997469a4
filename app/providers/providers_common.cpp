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
        if (!candidate.is_object())
            continue;
        const Json &index = core::jsonMember(candidate, "index");
        if (index.is_null() || (index.is_number() && index == 0))
            return &candidate;
    }
    return nullptr;
}

const Json &requireObject(const Json &value, std::string_view what)
{
    if (!value.is_object())
        wrongKind(what, "an object");
    return value;
}

namespace {

qint64 encodedStringSize(const std::string &text)
{
    qint64 size = 2;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t')
            size += 2;
        else if (byte < 0x20)
            size += 6;
        else
            size += 1;
    }
    return size;
}

} // namespace

qint64 jsonEncodedSize(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        return encodedStringSize(value.get_ref<const std::string &>());
    case Json::value_t::object: {
        qint64 size = 2 + (value.empty() ? 0 : qint64(value.size()) - 1);
        for (auto it = value.begin(); it != value.end(); ++it)
            size += encodedStringSize(it.key()) + 1 + jsonEncodedSize(it.value());
        return size;
    }
    case Json::value_t::array: {
        qint64 size = 2 + (value.empty() ? 0 : qint64(value.size()) - 1);
        for (const Json &element : value)
            size += jsonEncodedSize(element);
        return size;
    }
    default:
        return qint64(core::jsonDump(value).size());
    }
}

std::string textForm(const Json &value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return value.get_ref<const std::string &>();
    return core::jsonDump(value);
}

} // namespace providers
