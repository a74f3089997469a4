#include "room_engine/account_scope.h"

#include "core/endpoints.h"
#include "room_engine/room_controller.h"

namespace room_engine {

QString accountScope(const RoomController &controller)
{
    QString origin;
    try {
        origin = core::originOf(core::endpointUri(controller.settings().siteUrl));
    } catch (const std::exception &) {
        // An unusable address scopes to "" like any other site.
    }
    const auto &account = controller.account();
    const bool signedIn = account && !controller.isExpired();
    return origin + u':' + (signedIn ? account->id : QStringLiteral("guest"));
}

} // namespace room_engine
