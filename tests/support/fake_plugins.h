#pragma once

#include "embedding/plugin_registrar.h"

namespace platform_fakes {

// The runner's sixteen plug-in keys in their order, each registering a fake service (the
// in-memory secure store and preferences of test_support among them). The media libraries'
// entry registers nothing, as the real one; the Live2D entry publishes nothing here.
QList<platform::PluginEntry> fakePlugins();

} // namespace platform_fakes
