#pragma once

#include "core/account.h"
#include "core/room_settings.h"

#include <QList>
#include <QMetaObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QObject;

namespace core {

class DeviceRoomStorage;
class Session;
class SiteClient;

// What the site chrome, the search and the guide read of the session, as values they can be
// given by hand in tests.
struct SiteRoomAccess
{
    // Connects onChanged, run with receiver as its context, to the notifications of what the
    // chrome reads: the settings, the sign-in and its expiry, the session cookie and the start-up
    // load. The connections end with the receiver.
    using Observe = std::function<QList<QMetaObject::Connection>(QObject *receiver, std::function<void()> onChanged)>;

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

// The access to session; session must outlive every user of the result. A failed sign-out goes
// to onLogoutFailure.
SiteRoomAccess siteRoomAccess(Session &session, std::function<void(std::exception_ptr)> onLogoutFailure);

// Ends connections that observe gave.
void disconnectAll(QList<QMetaObject::Connection> &connections);

} // namespace core
