#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace core {
struct Account;
class ChatTurn;
class Clock;
class DeviceRoomStorage;
class RoomSettings;
class SiteClient;
}

namespace platform {
class Geolocation;
}

namespace room_engine {

// What the room workspace reads of the room controller that owns it. The controller implements
// it and hands itself to the workspace; every value is read at its use, so it always describes the
// room as it is at that moment.
class RoomWorkspaceHost
{
public:
    virtual const core::RoomSettings &settings() const = 0;
    // Kept while the session is expired.
    virtual const std::optional<core::Account> &account() const = 0;
    virtual bool isExpired() const = 0;
    // The stored session is being confirmed with the site at start-up.
    virtual bool isSessionChecking() const = 0;
    virtual core::DeviceRoomStorage &storage() const = 0;
    virtual core::SiteClient &siteClient() const = 0;
    virtual const QList<core::ChatTurn> &history() const = 0;
    // "demo", or the site origin + ":" + the account id or "guest".
    virtual QString scope() const = 0;
    // The platform's location service; null when none is registered.
    virtual platform::Geolocation *geolocation() const = 0;
    virtual const core::Clock &clock() const = 0;

protected:
    ~RoomWorkspaceHost() = default;
};

} // namespace room_engine
