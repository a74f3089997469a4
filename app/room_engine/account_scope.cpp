#include "room_engine/account_scope.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "room_engine/room_controller.h"

namespace room_engine {

QString accountScope(const RoomController &room)
{
    QString origin;
    try {
        origin = core::originOf(core::endpointUri(room.settings().siteUrl));
    } catch (const core::FormatError &) {
        // No site to sign in to: the data stays on the device under the address as typed.
        origin = room.settings().siteUrl;
    }
    const std::optional<core::Account> &account = room.account();
    return origin + u':' + (account && !room.isExpired() ? account->id : QStringLiteral("guest"));
}

} // namespace room_engine
