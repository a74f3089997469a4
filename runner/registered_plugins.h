#pragma once

#include "embedding/plugin_registrar.h"

namespace runner {

// The sixteen plug-ins the runner registers, in their fixed order.
QList<platform::PluginEntry> registeredPlugins();

} // namespace runner
