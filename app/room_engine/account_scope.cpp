#include "room_engine/account_scope.h"

#include "core/endpoints.h"
#include "core/failures.h"
#include "core/site/site_repository.h"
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

std::unique_ptr<core::SiteRepository> accountRepository(RoomController &room, ExpiredSession expired)
{
    RoomController *owner = &room;
    return std::make_unique<core::SiteRepository>(
        [owner, expired]() -> std::optional<QString> {
            const std::optional<core::Account> &account = owner->account();
            if (!account || (expired == ExpiredSession::Guest && owner->isExpired()))
                return std::nullopt;
            return account->id;
        },
        room.siteClient(), [owner] { return owner->settings().siteUrl; }, room.storage());
}

} // namespace room_engine
