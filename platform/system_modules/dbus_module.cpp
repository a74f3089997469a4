// Keeping the display awake over D-Bus, loaded when first asked to.
#include "services/dbus_keep_awake.h"

extern "C" Q_DECL_EXPORT platform::KeepAwake *orvessa_create_keep_awake(const QString *applicationName)
{
    return new platform::DbusKeepAwake(*applicationName);
}
