#pragma once

#include "services/platform_services.h"

class QObject;

namespace core {
class WindowLifecycle;
}

namespace articles {

// The platform services of the views below context: the run's, else a scope's (tests), else none.
platform::PlatformServices articleServices(const QObject *context);
// The run's window lifecycle, or null.
core::WindowLifecycle *articleLifecycle(const QObject *context);

} // namespace articles
