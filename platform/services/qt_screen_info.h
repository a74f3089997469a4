/*
 * Implements ScreenInfo by asking Qt afresh on each call, keeping no state.
 */
#pragma once

#include "screen_info.h"

namespace platform {

class QtScreenInfo final : public ScreenInfo
{
public:
    QList<ScreenDetails> screens() const override;
    std::optional<ScreenDetails> screenOf(const QWidget *widget) const override;
};

} // namespace platform
