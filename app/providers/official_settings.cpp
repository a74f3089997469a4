/*
 * Hands the payments code a callback that builds a ModelRuntime from the settings it is given, not
 * from the caller's, and reports its configuration, model key and the resolved value of
 * "maxOutputTokens".
 */
#include "providers/official_settings.h"

#include "payments/official_service.h"
#include "providers/model_runtime.h"

namespace providers {

core::RoomSettings officialRoomSettings(const core::RoomSettings &settings, const core::Json &dashboard)
{
    return payments::officialRoomSettings(settings, dashboard, [](const core::RoomSettings &official) {
        const ModelRuntime runtime(official);
        const core::Json parameters = runtime.resolveParameters();
        return payments::OfficialRuntimeFacts{runtime.configuration(), runtime.modelKey(),
                                              core::jsonMember(core::jsonMember(parameters, "maxOutputTokens"), "value")};
    });
}

} // namespace providers
