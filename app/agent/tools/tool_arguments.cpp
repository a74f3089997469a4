/*
 * Checks tool arguments against a part of JSON Schema, descending through nested values.
 * validateArguments() handles the keywords that apply to any value, then picks a helper by type,
 * and the object and array helpers call it again for their contents. Failures come in two kinds: a
 * value that does not fit raises ApiFailure, which an alternative of oneOf or anyOf may absorb,
 * while a broken schema raises TypeError or FormatError and ends the whole check.
 */
#include "agent/tools/tool_arguments.h"

#include "core/failures.h"
#include "core/js_regex.h"

#include <cmath>

namespace agent {

namespace {

// Applies to each object on its own, not to the total across nested ones: 200 members pass, 201
// are refused.
constexpr std::size_t kMaxObjectEntries = 200;
// These two defaults hold only where the schema sets no bound; a schema may set a higher one.
constexpr qint64 kDefaultMaxLength = 65536;
constexpr qint64 kDefaultMaxItems = 200;

[[noreturn]] void refuse(const char *message)
{
    throw core::ApiFailure(QString::fromUtf8(message));
}

[[noreturn]] void malformed(const char *what)
{
    throw core::TypeError(QStringLiteral("Malformed tool schema: %1").arg(QLatin1String(what)));
}

// A bound that must be an integer when present.
qint64 integerBound(const core::Json &schema, const char *key, qint64 fallback)
{
    if (!schema.contains(key))
        return fallback;
    const core::Json &bound = schema.at(key);
    // Unsigned values are capped before the cast, as one above INT64_MAX would otherwise turn
    // negative: 18446744073709551615 becomes 9223372036854775807.
    if (bound.is_number_unsigned())
        return qint64(std::min<std::uint64_t>(bound.get<std::uint64_t>(), std::uint64_t(INT64_MAX)));
    // A bound written as a real, such as 10.0, counts as malformed, and so does null.
    if (!bound.is_number_integer())
        malformed(key);
    return bound.get<qint64>();
}

const core::Json &objectMember(const core::Json &schema, const char *key)
{
    // The key must be present, so callers test contains() first.
    const core::Json &member = schema.at(key);
    if (!member.is_object())
        malformed(key);
    return member;
}

// -1, 0 or 1 as a compares with b; integers compare exactly, anything with a real as doubles.
int compareNumbers(const core::Json &a, const core::Json &b)
{
    if (a.is_number_integer() && b.is_number_integer()) {
        const bool aNegative = a.is_number_unsigned() ? false : a.get<qint64>() < 0;
        const bool bNegative = b.is_number_unsigned() ? false : b.get<qint64>() < 0;
        // Settling the signs first avoids converting a negative number to unsigned: -1 against
        // 18446744073709551615 gives -1 here.
        if (aNegative != bNegative)
            return aNegative ? -1 : 1;
        if (aNegative) {
            const qint64 x = a.get<qint64>(), y = b.get<qint64>();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        const std::uint64_t x = a.get<std::uint64_t>(), y = b.get<std::uint64_t>();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Doubles can lose the last digits of large integers: 9007199254740993 against
    // 9007199254740992.0 compares as equal.
    const double x = a.get<double>(), y = b.get<double>();
    return x < y ? -1 : x > y ? 1 : 0;
}

// Counts the alternatives of a list that the value passes; only this check's own refusals make
// an alternative fail, anything else propagates.
int passingAlternatives(const core::Json &alternatives, const core::Json &value)
{
    // Goes through the whole list even after a match, because oneOf needs the exact count.
    int passing = 0;
    for (const core::Json &alternative : alternatives) {
        if (!alternative.is_object())
            malformed("alternative");
        try {
            validateArguments(alternative, value);
            ++passing;
        } catch (const core::ApiFailure &) {
        }
    }
    return passing;
}

void validateObject(const core::Json &schema, const core::Json &value)
{
    if (!value.is_object() || value.size() > kMaxObjectEntries)
        refuse("工具参数必须是有界对象");
    if (schema.contains("required")) {
        const core::Json &required = schema.at("required");
        if (!required.is_array())
            malformed("required");
        for (const core::Json &name : required) {
            if (!name.is_string())
                malformed("required");
            // Only presence matters here: a member set to null satisfies "required" and is left to
            // its own schema.
            if (!value.contains(name.get<std::string>()))
                throw core::ApiFailure(QStringLiteral("缺少工具参数：") + core::fromUtf8(name.get<std::string>()));
        }
    }
    const core::Json *properties = schema.contains("properties") ? &objectMember(schema, "properties") : nullptr;
    // When the keyword is absent neither test below applies, so members without a schema of their
    // own are accepted.
    const core::Json &additional = core::jsonMember(schema, "additionalProperties");
    for (const auto &[key, entry] : value.items()) {
        if (properties) {
            auto property = properties->find(key);
            // A member listed with something other than an object as its schema is handled by the
            // additionalProperties rule instead.
            if (property != properties->end() && property->is_object()) {
                validateArguments(*property, entry);
                continue;
            }
        }
        if (additional.is_boolean() && !additional.get<bool>())
            refuse("工具包含未知参数");
        if (additional.is_object())
            validateArguments(additional, entry);
    }
}

void validateString(const core::Json &schema, const core::Json &value)
{
    if (!value.is_string() || value.get_ref<const std::string &>().find('\0') != std::string::npos)
        refuse("工具参数必须是文本");
    const qint64 maxLength = integerBound(schema, "maxLength", kDefaultMaxLength);
    const qint64 minLength = integerBound(schema, "minLength", 0);
    const QString text = core::fromUtf8(value.get_ref<const std::string &>());
    // Lengths count UTF-16 units, so a character outside the basic plane, such as an emoji, counts
    // as 2. Both bounds are inclusive.
    if (text.size() > maxLength || text.size() < minLength)
        refuse("工具参数长度无效");
    const core::Json &pattern = core::jsonMember(schema, "pattern");
    if (pattern.is_string()) {
        const core::JsRegExp regex(core::fromUtf8(pattern.get<std::string>()));
        // An unusable pattern is the schema's failure, not the value's, so it is not raised
        // through refuse().
        if (!regex.isValid())
            throw core::FormatError(QStringLiteral("Invalid tool schema pattern: ") + regex.errorString());
        if (!regex.test(text))
            refuse("工具参数格式无效");
    }
}

void validateArray(const core::Json &schema, const core::Json &value)
{
    const qint64 maxItems = integerBound(schema, "maxItems", kDefaultMaxItems);
    const qint64 minItems = integerBound(schema, "minItems", 0);
    if (!value.is_array() || qint64(value.size()) > maxItems || qint64(value.size()) < minItems)
        refuse("工具数组参数无效");
    // Without "items" only the number of elements is checked.
    if (!schema.contains("items"))
        return;
    const core::Json &items = objectMember(schema, "items");
    for (const core::Json &item : value)
        validateArguments(items, item);
}

} // namespace

// Expects a value already known to be a number. Both bounds are inclusive, and one that is missing
// or not a number is ignored.
void validateNumber(const core::Json &schema, const core::Json &value)
{
    const core::Json &minimum = core::jsonMember(schema, "minimum");
    const core::Json &maximum = core::jsonMember(schema, "maximum");
    if ((minimum.is_number() && compareNumbers(value, minimum) < 0)
        || (maximum.is_number() && compareNumbers(value, maximum) > 0))
        refuse("工具数值参数超出范围");
}

void validateArguments(const core::Json &schema, const core::Json &value)
{
    if (!schema.is_object())
        malformed("schema");
    if (schema.contains("enum")) {
        const core::Json &allowed = schema.at("enum");
        if (!allowed.is_array())
            malformed("enum");
        // Values are compared by their dumped text, which lets objects and arrays be enum entries
        // as well as plain values.
        const std::string text = core::jsonDump(value);
        if (std::none_of(allowed.begin(), allowed.end(), [&](const core::Json &item) { return core::jsonDump(item) == text; }))
            refuse("工具参数不在允许范围");
    }
    if (schema.contains("const") && core::jsonDump(schema.at("const")) != core::jsonDump(value))
        refuse("工具参数不符合固定值");
    for (const char *keyword : {"oneOf", "anyOf"}) {
        const core::Json &alternatives = core::jsonMember(schema, keyword);
        if (!alternatives.is_array())
            continue;
        const int passing = passingAlternatives(alternatives, value);
        // With two alternatives passing, anyOf accepts and oneOf refuses. An empty list counts 0
        // and is refused under both.
        if (passing == 0 || (std::string_view(keyword) == "oneOf" && passing != 1))
            refuse("工具参数不符合协议");
    }
    const core::Json &allOf = core::jsonMember(schema, "allOf");
    if (allOf.is_array()) {
        for (const core::Json &alternative : allOf) {
            if (!alternative.is_object())
                malformed("allOf");
            validateArguments(alternative, value);
        }
    }
    // Raised as a refusal, so inside anyOf an alternative with a reference merely fails and
    // another one may still pass.
    if (schema.contains("$ref"))
        refuse("工具参数引用了未支持的协议，操作已停止");

    const core::Json &type = core::jsonMember(schema, "type");
    if (type.is_array()) {
        // Turns a list of types into anyOf over copies that name one type each and keep the other
        // keywords. For ["string","null"] and the value null, the string copy refuses and the null
        // copy passes, so the count is 1.
        core::Json alternatives = core::Json::array();
        for (const core::Json &each : type) {
            core::Json copy = schema;
            copy["type"] = each;
            alternatives.push_back(std::move(copy));
        }
        validateArguments(core::Json{{"anyOf", std::move(alternatives)}}, value);
        return;
    }
    // Without a type, the keywords checked above are the whole test.
    if (!type.is_string())
        return;
    const std::string &kind = type.get_ref<const std::string &>();
    if (kind == "object") {
        validateObject(schema, value);
    } else if (kind == "string") {
        validateString(schema, value);
    } else if (kind == "boolean") {
        if (!value.is_boolean())
            refuse("工具参数必须是布尔值");
    } else if (kind == "integer") {
        // Goes by how the number is stored, so 5 passes and 5.0 does not.
        if (!value.is_number_integer())
            refuse("工具参数必须是整数");
        validateNumber(schema, value);
    } else if (kind == "number") {
        if (!value.is_number_integer() && !(value.is_number_float() && std::isfinite(value.get<double>())))
            refuse("工具参数必须是有限数值");
        validateNumber(schema, value);
    } else if (kind == "null") {
        if (!value.is_null())
            refuse("工具参数必须为空");
    } else if (kind == "array") {
        validateArray(schema, value);
    }
}

} // namespace agent
