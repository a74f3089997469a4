#pragma once

#include <stdexcept>

namespace puppet_kit {

// A failure inside the kit, carrying the kit's own text.
class KitError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace puppet_kit
