/*
 * Wraps a room controller in a set of pointers and callbacks, through which site code reads its
 * state, ends its session or watches for changes without using the controller's type.
 */
#include "shell/room_access.h"

#include "core/async.h"
#include "room_engine/room_controller.h"
#include "shell/detached_failure.h"

namespace shell {

core::SiteRoomAccess siteRoomAccess(room_engine::RoomController &room)
{
    // The callbacks hold room by reference and ask it anew on each call, so their answers follow
    // its current state.
    return {
        .siteClient = &room.siteClient(),
        .storage = &room.storage(),
        .settings = [&room] { return room.settings(); },
        .account = [&room] { return room.account(); },
        .expired = [&room] { return room.isExpired(); },
        .loading = [&room] { return room.isLoading(); },
        .switching = [&room] { return room.isBusy(); },
        .expireSession = [&room] { room.expireSession(); },
        .logout = [&room] { core::runDetached(room.logout(), warnDetachedFailure); },
        .observe = [&room](QObject *receiver, std::function<void()> onChanged) {
            return QObject::connect(&room, &room_engine::RoomController::changed, receiver, std::move(onChanged));
        },
    };
}

} // namespace shell
