#pragma once

class QObject;

namespace core {

class DesktopWindowController;

// The run's window controller as the application context carries it.
class DesktopWindowScope
{
public:
    // The controller of the context around context, or null. Looking it up does not subscribe: a
    // caller that follows changes listens to the controller.
    static DesktopWindowController *maybeOf(const QObject *context);
};

} // namespace core
