#pragma once

#include "core/account.h"
#include "core/room_settings.h"

#include <QMetaObject>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace core {

class DeviceRoomStorage;
class SiteClient;

// What the site chrome, the search and the guide read of the room controller. The room
// controller lives in a library these do not link; the root fills this from the one it built.
struct SiteRoomAccess
{
    // Connects onChanged, run with receiver as its context, to the room controller's
    // notifications; the connection ends with the receiver.
    using Observe = std::function<QMetaObject::Connection(QObject *receiver, std::function<void()> onChanged)>;

    SiteClient *siteClient = nullptr;
    DeviceRoomStorage *storage = nullptr;
    std::function<RoomSettings()> settings;
    std::function<std::optional<Account>()> account;
    // The sign-in is marked expired: the account is kept but counts as signed out.
    std::function<bool()> expired;
    // The start-up load has not finished.
    std::function<bool()> loading;
    // A sign-in, sign-out, settings change, new conversation or diary ending is under way.
    std::function<bool()> switching;
    std::function<void()> expireSession;
    // Starts signing out; callers do not wait for it.
    std::function<void()> logout;
    Observe observe;

    bool signedIn() const { return account && account().has_value() && !expired(); }
    // The signed-in account's role is "admin" or "super_admin".
    bool administrator() const { return signedIn() && account()->isAdministrator(); }
    QString siteUrl() const { return settings().siteUrl; }
};

} // namespace core
