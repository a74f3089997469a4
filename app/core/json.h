#pragma once

#include <QByteArray>
#include <QString>

#include "core/json_object_map.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace core {

// Ordered JSON keeps member order and the integer/real distinction that stored records and wire
// bodies rely on. Strings inside are UTF-8. Objects are JsonObjectMaps: ordered like
// nlohmann::ordered_json's, with lookups that stay fast in wide objects.
using Json = nlohmann::basic_json<JsonObjectMap>;

// The one pair of conversions between QString and UTF-8 at the JSON boundary.
QString fromUtf8(const std::string &utf8);
std::string toUtf8(const QString &text);

// Lenient readers: a copy of the object, or an empty object for anything else.
Json jsonMap(const Json &value);
// Lenient readers: the object members of a list, or an empty list for anything else.
Json jsonRows(const Json &value);

// The member of an object, or null when the value is not an object or lacks the member.
const Json &jsonMember(const Json &object, std::string_view key);
// The answer would point into a temporary that is gone by the time it is read: keep the object in
// a local first.
const Json &jsonMember(Json &&object, std::string_view key) = delete;

// A text member as QString, or the fallback when absent, null or not text.
QString jsonText(const Json &object, std::string_view key, const QString &fallback = {});
// A text value as QString; "" for anything else.
QString jsonString(const Json &value);
// True when the value is the given text.
bool isText(const Json &value, std::string_view text);
// True when the value is the boolean true (not a truthy number or text).
bool isTrue(const Json &value);

// Any value as text: strings as they are, bools as "true"/"false", integers in decimal, reals in
// their shortest round-trip form ("1.0" for whole reals), null as "", others as compact JSON.
QString jsonScalarText(const Json &value);
// The same text in UTF-8, without a round trip through QString.
std::string jsonScalarUtf8(const Json &value);

// Compact form, UTF-8 kept as it is, invalid UTF-8 replaced by U+FFFD.
std::string jsonDump(const Json &value);
QString jsonDumpText(const Json &value);
// The UTF-8 length of the compact form (jsonDump), counted without building it.
qint64 jsonEncodedSize(const Json &value);

// The deepest nesting of arrays and objects the readers accept. Copying, comparing and writing a
// value recurse once per level, so a deeper document would overflow a worker thread's stack; none
// of the documents the application handles comes near it.
inline constexpr int kMaxJsonDepth = 512;

// Every reader of JSON text goes through these: each treats nesting deeper than kMaxJsonDepth as
// malformed input.
// Parses UTF-8 JSON. Throws core::FormatError with the given message on malformed input.
Json parseJson(const QByteArray &utf8, const QString &failureMessage);
Json parseJson(std::string_view utf8, const QString &failureMessage);
// The same without exceptions: a discarded value on malformed input.
Json parseJsonOrDiscarded(std::string_view utf8);
Json parseJsonOrDiscarded(const QByteArray &utf8);
// The same, keeping only what the filter keeps (the parser callback of nlohmann's reader).
Json parseJsonOrDiscarded(std::string_view utf8, const Json::parser_callback_t &filter);
// The same, throwing the reader's own Json::parse_error, whose text says where the input broke off.
Json parseJsonOrThrow(std::string_view utf8);

} // namespace core

// The ordered JSON type, its writer and its readers of UTF-8 text are compiled once, in json.cpp:
// every other file only calls them (most files use them, and each copy took seconds to optimise).
extern template class nlohmann::basic_json<core::JsonObjectMap>;
extern template class nlohmann::detail::serializer<core::Json>;
extern template class nlohmann::detail::lexer<core::Json, nlohmann::detail::iterator_input_adapter<const char *>>;
extern template class nlohmann::detail::parser<core::Json, nlohmann::detail::iterator_input_adapter<const char *>>;
extern template class nlohmann::detail::lexer<core::Json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
extern template class nlohmann::detail::parser<core::Json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
