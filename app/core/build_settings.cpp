#include "core/build_settings.h"

namespace core {

const BuildSettings &buildSettings()
{
    static const BuildSettings settings;
    return settings;
}

} // namespace core
