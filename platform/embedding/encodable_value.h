#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
// Members in the order they were written or received, as the codec keeps them.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString,
                                      QByteArray, std::vector<std::int32_t>, std::vector<std::int64_t>,
                                      std::vector<float>, std::vector<double>, EncodableList, EncodableMap>;

// One value of the standard message codec: null, a bool, a 32- or 64-bit integer, a double, a
// string, a typed array (bytes, int32, int64, float32, float64), a list or a map. The alternative
// held is the wire type: an int32_t is written as a 32-bit integer, an int64_t as a 64-bit one.
class EncodableValue : public EncodableVariant
{
public:
    using EncodableVariant::EncodableVariant;
    EncodableValue() = default;
    // Without these a string literal would pick the bool alternative.
    EncodableValue(const char *utf8) : EncodableVariant(QString::fromUtf8(utf8)) {}
    EncodableValue(const QString &text) : EncodableVariant(text) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }

    template<typename T>
    bool is() const { return std::holds_alternative<T>(*this); }
    template<typename T>
    const T *as() const { return std::get_if<T>(this); }

    // Either integer width, as a 64-bit value.
    std::optional<std::int64_t> integer() const;
    // The member under key when this is a map.
    const EncodableValue *member(const EncodableValue &key) const;

    bool operator==(const EncodableValue &other) const
    {
        return static_cast<const EncodableVariant &>(*this) == static_cast<const EncodableVariant &>(other);
    }
};

} // namespace platform
