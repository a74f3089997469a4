#pragma once

#include "room_controller_rig.h"
#include "wait_for.h"

namespace admin_test {

// Points the rig's controller at its fake site and signs in there as the super administrator
// "root" (id "9", password "pw9").
inline void signInRoot(test_support::RoomControllerRig &rig)
{
    rig.site.addAccount(core::Json{{"id", "9"}, {"username", "root"}, {"role", "super_admin"}}, QStringLiteral("pw9"));
    core::RoomSettings settings;
    settings.siteUrl = rig.site.origin();
    test_support::waitFor(rig.storage.saveSettings(settings));
    test_support::waitFor(rig.controller.initialize());
    test_support::waitFor(
        rig.controller.login(QStringLiteral("/api/auth/login"), core::Json{{"username", "root"}, {"password", "pw9"}}));
}

} // namespace admin_test
