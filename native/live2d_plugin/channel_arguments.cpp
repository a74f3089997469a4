/*
 * Reads loosely typed channel values as spans and numbers without throwing on a wrong type. The
 * spans point into the value they were read from, so the argument map must outlive them.
 */
#include "channel_arguments.h"

namespace channel_arguments {

using platform::EncodableValue;

namespace {

template<typename T>
std::span<const std::uint8_t> bytesOf(const std::vector<T> &values)
{
    // The element type is lost here: three doubles come out as 24 bytes, and the caller has to
    // check the size against the type it expects.
    return {reinterpret_cast<const std::uint8_t *>(values.data()), values.size() * sizeof(T)};
}

} // namespace

const EncodableValue *entry(const EncodableValue &arguments, const char *key)
{
    return arguments.member(EncodableValue(key));
}

std::optional<std::span<const std::uint8_t>> bytes(const EncodableValue *value)
{
    // No value differs from an empty typed list, which gives a span of size 0.
    if (!value)
        return std::nullopt;
    if (const auto *raw = value->as<QByteArray>())
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(raw->constData()),
                                             std::size_t(raw->size()));
    if (const auto *values = value->as<std::vector<std::int32_t>>())
        return bytesOf(*values);
    if (const auto *values = value->as<std::vector<std::int64_t>>())
        return bytesOf(*values);
    if (const auto *values = value->as<std::vector<float>>())
        return bytesOf(*values);
    if (const auto *values = value->as<std::vector<double>>())
        return bytesOf(*values);
    return std::nullopt;
}

std::int64_t integer(const EncodableValue *value)
{
    // A missing entry and a stored 0 look the same to the caller, so a required number needs its
    // own range check.
    return value ? value->integer().value_or(0) : 0;
}

double real(const EncodableValue *value)
{
    if (!value)
        return 0;
    if (const auto *number = value->as<double>())
        return *number;
    return double(integer(value));
}

std::span<const EncodableValue> list(const EncodableValue *value)
{
    // The span refers to the list inside value; nothing is copied.
    if (const auto *items = value ? value->as<platform::EncodableList>() : nullptr)
        return *items;
    return {};
}

} // namespace channel_arguments
