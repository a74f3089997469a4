#include "providers/official_settings.h"

#include "payments/official_service.h"
#include "providers/model_runtime.h"

namespace providers {

core::RoomSettings officialRoomSettings(const core::RoomSettings &settings, const core::Json &dashboard)
{
    return payments::officialRoomSettings(settings, dashboard, [](const core::RoomSettings &official) {
        const ModelRuntime runtime(official);
        return payments::OfficialRuntimeFacts{
            runtime.configuration(), runtime.modelKey(),
            core::jsonMember(core::jsonMember(runtime.resolveParameters(), "maxOutputTokens"), "value")};
    });
}

} // namespace providers
