#pragma once

#include "core/json.h"

#include <QString>

namespace room_context {

// What the body builder asks of the per-model runtime configuration. The provider layer
// implements it (over the settings' "runtimeConfig"); the request rules here stay free of it.
class ChatRequestRuntime
{
public:
    virtual ~ChatRequestRuntime() = default;

    // Throws core::ApiFailure (status 400) when the capability ("text", "image", "tools",
    // "streaming") is declared unsupported.
    virtual void require(const QString &capability) const = 0;
    // True only when the capability is declared unsupported.
    virtual bool unsupported(const QString &capability) const = 0;
    // A copy of the body with the sampling parameters moved, overridden or dropped.
    virtual core::Json apply(const core::Json &body) const = 0;
};

} // namespace room_context
