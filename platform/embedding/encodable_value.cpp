/*
 * Reads integers of either width and finds map members by a linear scan.
 */
#include "encodable_value.h"

namespace platform {

std::optional<std::int64_t> EncodableValue::integer() const
{
    if (const auto *small = as<std::int32_t>())
        return *small;
    if (const auto *large = as<std::int64_t>())
        return *large;
    return std::nullopt;
}

const EncodableValue *EncodableValue::member(const EncodableValue &key) const
{
    const auto *map = as<EncodableMap>();
    if (!map)
        return nullptr;
    // The first equal key wins, and equality includes the alternative held: an int32 5 does not
    // find an int64 5.
    for (const auto &[memberKey, value] : *map) {
        if (memberKey == key)
            return &value;
    }
    return nullptr;
}

} // namespace platform
