#pragma once

#include "embedding/encodable_value.h"
#include "orvessa_gpu_soft.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

// A failure of queued work, answered as the channel error "gpu" with this text.
class GpuFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline void require(bool condition, const char *text)
{
    if (!condition)
        throw GpuFailure(text);
}

// A refusal of the scene table, in the table's words. The text is read only after the call
// failed: reading it beside the call could take the one before.
inline void requireAccepted(bool accepted, const OvGpuApi &table)
{
    if (!accepted)
        throw GpuFailure(table.lastError());
}

// Readers of the channel's argument map: a missing or mistyped entry reads as nothing.
namespace channel_arguments {

const platform::EncodableValue *entry(const platform::EncodableValue &arguments, const char *key);
// The bytes of a typed-data value of any element type; none for anything else.
std::optional<std::span<const std::uint8_t>> bytes(const platform::EncodableValue *value);
// An integer of either width, else 0.
std::int64_t integer(const platform::EncodableValue *value);
// A double, or an integer taken as one, else 0.
double real(const platform::EncodableValue *value);
// The list's entries, or none.
std::span<const platform::EncodableValue> list(const platform::EncodableValue *value);

} // namespace channel_arguments
