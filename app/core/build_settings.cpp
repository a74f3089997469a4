/*
 * Builds the settings on first use and hands every caller the same read-only object.
 */
#include "core/build_settings.h"

namespace core {

QString buildFullVersion()
{
    return QStringLiteral(ORVESSA_FULL_VERSION);
}

const BuildSettings &buildSettings()
{
    static const BuildSettings settings;
    return settings;
}

} // namespace core
