/*
 * Wraps nlohmann's JSON type for Qt code: text conversion, forgiving reads, compact output and
 * parsing. The readers check the type first and answer a wrong one with an empty value, null,
 * false or a fallback instead of throwing. The parse functions share one path through a
 * depth-limited builder and differ in how they report failure: a discarded value, nlohmann's
 * parse_error or a FormatError with the caller's message.
 */
#include "core/json.h"

#include "core/failures.h"

#include <cstdint>
#include <string>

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

// Entries that are not objects are dropped, so positions in the result may differ from those in
// value.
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

// A missing key and a non-object both give the shared null, so lookups can be chained without
// checks. The reference otherwise points into object and must not outlive it.
const Json &jsonMember(const Json &object, std::string_view key)
{
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

// The fallback also replaces null and numbers, but a present empty string is returned as it is.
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
    // Texts and integers without a UTF-8 copy on the way.
    if (value.is_string())
        return fromUtf8(value.get_ref<const std::string &>());
    // Unsigned must be tested first, because is_number_integer() is true for it as well:
    // 18446744073709551615 read as qint64 would print as -1.
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    return fromUtf8(jsonScalarUtf8(value));
}

// Null gives an empty string and a string its bare content, without quotes; objects and arrays
// come out as compact JSON.
std::string jsonScalarUtf8(const Json &value)
{
    // The compact form already writes bools, integers and reals the way the text form wants them.
    if (value.is_null())
        return {};
    if (value.is_string())
        return value.get_ref<const std::string &>();
    // Ids are nearly always integers: written as the compact form writes them, without a writer
    // made for each.
    if (value.is_number_unsigned())
        return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return std::to_string(value.get<std::int64_t>());
    return jsonDump(value);
}

std::string jsonDump(const Json &value)
{
    // The replace handler substitutes U+FFFD for malformed UTF-8, where the default handler would
    // throw.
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

// Computes the length of the compact form without building it for strings and containers. For
// {"a":[1,2]} the array is 2 brackets, 1 comma and 2 digits, so 5; the object adds 2 braces, 3 for
// the key and 1 colon, so 11.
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

namespace {

using JsonTextInput = nlohmann::detail::iterator_input_adapter<const char *>;

// One of nlohmann's DOM builders with a depth limit; the reader calls these members statically.
template<typename DomBuilder>
class DepthLimited : public DomBuilder
{
public:
    // The extra options, such as a filter callback, go between result and throws because the
    // builder's constructor takes them in that order.
    template<typename... Options>
    DepthLimited(Json &result, bool throws, Options &&...options)
        : DomBuilder(result, std::forward<Options>(options)..., throws)
        , m_throws(throws)
    {
    }

    // enter() comes first, so a container beyond the limit never reaches the builder; returning
    // false makes the reader stop.
    bool start_object(std::size_t elements) { return enter() && DomBuilder::start_object(elements); }
    bool start_array(std::size_t elements) { return enter() && DomBuilder::start_array(elements); }
    bool end_object()
    {
        // Makes m_depth count open containers only: "[[],[]]" reaches 2, not 3.
        --m_depth;
        return DomBuilder::end_object();
    }
    bool end_array()
    {
        --m_depth;
        return DomBuilder::end_array();
    }

private:
    bool enter()
    {
        if (++m_depth <= kMaxJsonDepth)
            return true;
        // The same exception type as a syntax error, so one catch covers both.
        if (m_throws)
            throw Json::parse_error::create(101, 0, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels",
                                            nullptr);
        return false;
    }

    const bool m_throws;
    int m_depth = 0;
};

// False on malformed input (or throws Json::parse_error when asked to).
template<typename DomBuilder, typename... Options>
bool readJsonText(std::string_view utf8, Json &result, bool throws, Options &&...options)
{
    DepthLimited<DomBuilder> builder(result, throws, std::forward<Options>(options)...);
    nlohmann::detail::parser<Json, JsonTextInput> reader(
        nlohmann::detail::input_adapter(utf8.data(), utf8.data() + utf8.size()), nullptr, throws);
    // The true asks for strict reading: anything but white space after the first value is an
    // error.
    return reader.sax_parse(&builder, true);
}

Json readPlainJson(std::string_view utf8, bool throws)
{
    Json result;
    // A failed read may leave result half built, so it is replaced by a discarded value.
    if (!readJsonText<nlohmann::detail::json_sax_dom_parser<Json>>(utf8, result, throws))
        return Json(Json::value_t::discarded);
    return result;
}

} // namespace

Json parseJsonOrDiscarded(std::string_view utf8)
{
    return readPlainJson(utf8, false);
}

Json parseJsonOrDiscarded(const QByteArray &utf8)
{
    return readPlainJson(std::string_view(utf8.constData(), size_t(utf8.size())), false);
}

Json parseJsonOrDiscarded(std::string_view utf8, const Json::parser_callback_t &filter)
{
    if (!filter)
        return readPlainJson(utf8, false);
    Json result;
    if (!readJsonText<nlohmann::detail::json_sax_dom_callback_parser<Json>>(utf8, result, false, filter))
        return Json(Json::value_t::discarded);
    // As nlohmann's reader does: a whole document the filter dropped reads as null.
    return result.is_discarded() ? Json(nullptr) : result;
}

Json parseJsonOrThrow(std::string_view utf8)
{
    return readPlainJson(utf8, true);
}

Json parseJson(std::string_view utf8, const QString &failureMessage)
{
    // Only a failed read is discarded; the document "null" parses to an ordinary null and is
    // returned.
    Json parsed = readPlainJson(utf8, false);
    if (parsed.is_discarded())
        throw FormatError(failureMessage);
    return parsed;
}

Json parseJson(const QByteArray &utf8, const QString &failureMessage)
{
    return parseJson(std::string_view(utf8.constData(), size_t(utf8.size())), failureMessage);
}

} // namespace core

// The one copy of what json.h declares extern.
template class nlohmann::basic_json<core::json_detail::JsonObjectMap>;
template class nlohmann::detail::serializer<core::Json>;
// The const char * pair serves readJsonText(); the std::string iterator pair below serves strings
// handed straight to nlohmann's own parse().
template class nlohmann::detail::lexer<core::Json, nlohmann::detail::iterator_input_adapter<const char *>>;
template class nlohmann::detail::parser<core::Json, nlohmann::detail::iterator_input_adapter<const char *>>;
template class nlohmann::detail::lexer<core::Json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::parser<core::Json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
