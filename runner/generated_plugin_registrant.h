#pragma once

#include "embedding/plugin_registrar.h"

namespace runner {

// The sixteen plug-ins the runner registers, in their fixed order.
QList<platform::PluginEntry> generatedPlugins();

void registerGeneratedPlugins(platform::PluginRegistry &registry);

} // namespace runner
