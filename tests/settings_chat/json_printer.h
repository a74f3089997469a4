#pragma once

#include "core/json.h"

#include <ostream>

// gtest would print a JSON value as a container of itself, without end.
NLOHMANN_JSON_NAMESPACE_BEGIN
inline void PrintTo(const ::core::Json &value, std::ostream *os)
{
    *os << value.dump();
}
NLOHMANN_JSON_NAMESPACE_END
