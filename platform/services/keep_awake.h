#pragma once

#include <QCoro/QCoroTask>

namespace platform {

// Keeps the display from sleeping while something plays.
class KeepAwake
{
public:
    virtual ~KeepAwake() = default;
    // Enabling answers whether the display is now kept awake (false where the desktop offers no
    // way); disabling answers whether nothing holds it awake any more.
    virtual QCoro::Task<bool> setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

} // namespace platform
