#include "core/json.h"

#include "core/failures.h"

namespace core {

QString fromUtf8(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::string toUtf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

Json jsonMap(const Json &value)
{
    return value.is_object() ? value : Json::object();
}

Json jsonRows(const Json &value)
{
    Json rows = Json::array();
    if (!value.is_array())
        return rows;
    for (const Json &item : value) {
        if (item.is_object())
            rows.push_back(item);
    }
    return rows;
}

const Json &jsonMember(const Json &object, std::string_view key)
{
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

QString jsonText(const Json &object, std::string_view key, const QString &fallback)
{
    const Json &value = jsonMember(object, key);
    return value.is_string() ? fromUtf8(value.get_ref<const std::string &>()) : fallback;
}

QString jsonString(const Json &value)
{
    return value.is_string() ? fromUtf8(value.get_ref<const std::string &>()) : QString();
}

bool isText(const Json &value, std::string_view text)
{
    return value.is_string() && value.get_ref<const std::string &>() == text;
}

bool isTrue(const Json &value)
{
    return value.is_boolean() && value.get<bool>();
}

QString jsonScalarText(const Json &value)
{
    return fromUtf8(jsonScalarUtf8(value));
}

std::string jsonScalarUtf8(const Json &value)
{
    // The compact form already writes bools, integers and reals the way the text form wants them.
    if (value.is_null())
        return {};
    if (value.is_string())
        return value.get_ref<const std::string &>();
    return jsonDump(value);
}

std::string jsonDump(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QString jsonDumpText(const Json &value)
{
    return fromUtf8(jsonDump(value));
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
        return qint64(jsonDump(value).size());
    }
}

Json parseJson(const std::string &utf8, const QString &failureMessage)
{
    Json parsed = Json::parse(utf8, nullptr, false);
    if (parsed.is_discarded())
        throw FormatError(failureMessage);
    return parsed;
}

Json parseJson(const QByteArray &utf8, const QString &failureMessage)
{
    return parseJson(std::string(utf8.constData(), size_t(utf8.size())), failureMessage);
}

} // namespace core

// The one copy of what json.h declares extern.
template class nlohmann::basic_json<nlohmann::ordered_map>;
template class nlohmann::detail::serializer<core::Json>;
template class nlohmann::detail::lexer<core::Json, nlohmann::detail::iterator_input_adapter<const char *>>;
template class nlohmann::detail::parser<core::Json, nlohmann::detail::iterator_input_adapter<const char *>>;
template class nlohmann::detail::lexer<core::Json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::parser<core::Json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
