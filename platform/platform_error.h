#pragma once

#include "failure.h"

namespace platform {

// A platform service failed (storage could not be opened, the keychain refused). The message is
// for diagnostics and never holds a secret.
class PlatformError : public Failure
{
public:
    explicit PlatformError(QString message) : Failure("PlatformError", std::move(message)) {}

protected:
    PlatformError(const char *kind, QString message) : Failure(kind, std::move(message)) {}
};

} // namespace platform
