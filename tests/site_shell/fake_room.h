#pragma once

#include "core/device_room_storage.h"
#include "core/site/site_client.h"
#include "core/site_room_access.h"

#include <QObject>

#include <optional>

namespace site_shell_test {

// The parts of the room controller the site chrome reads, set by hand. notify() stands for the
// controller's change notification; expireSession only counts its calls.
class FakeRoom : public QObject
{
    Q_OBJECT

public:
    FakeRoom(core::SiteClient &client, core::DeviceRoomStorage &storage, QString siteUrl)
        : client(client), storage(storage)
    {
        settings.siteUrl = std::move(siteUrl);
    }

    core::SiteClient &client;
    core::DeviceRoomStorage &storage;
    core::RoomSettings settings;
    std::optional<core::Account> account;
    bool expired = false;
    bool loading = false;
    bool switching = false;
    int expireCalls = 0;
    int logoutCalls = 0;

    core::SiteRoomAccess access()
    {
        return {
            .siteClient = &client,
            .storage = &storage,
            .settings = [this] { return settings; },
            .account = [this] { return account; },
            .expired = [this] { return expired; },
            .loading = [this] { return loading; },
            .switching = [this] { return switching; },
            .expireSession = [this] { ++expireCalls; },
            .logout = [this] { ++logoutCalls; },
            .observe = [this](QObject *receiver, std::function<void()> onChanged) {
                return QList<QMetaObject::Connection>{QObject::connect(this, &FakeRoom::changed, receiver, std::move(onChanged))};
            },
        };
    }

    // Signs in as id (scope "user") with the session cookie the site handed out.
    void signIn(const QString &id, const QString &cookie = {})
    {
        account = core::Account{.id = id, .username = QStringLiteral("user") + id};
        if (!cookie.isEmpty())
            client.setCookie(cookie);
        expired = false;
        emit changed();
    }

    void notify() { emit changed(); }

    // Signs in with a role and an avatar address, as the site reports the account.
    void signInAs(const QString &id, const QString &role, const QString &avatar = {})
    {
        account = core::Account{.id = id, .username = QStringLiteral("user") + id, .role = role, .avatar = avatar};
        expired = false;
        emit changed();
    }

signals:
    void changed();
};

} // namespace site_shell_test
