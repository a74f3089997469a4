#pragma once

#include "core/account.h"
#include "core/json.h"
#include "core/room_settings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace core {

class Clock;
class DeviceRoomStorage;
class SiteClient;

// What the session reads of the room that keeps the signed-in state, and the sign-in, sign-out
// and settings operations it hands on to it. The room controller implements it; every value is
// read at its use.
class SessionKeeper
{
public:
    virtual const RoomSettings &settings() const = 0;
    // Kept while the session is expired.
    virtual const std::optional<Account> &account() const = 0;
    virtual bool isExpired() const = 0;
    virtual bool isSessionChecking() const = 0;
    virtual bool isSessionVerified() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool isBusy() const = 0;
    virtual QString scope() const = 0;

    virtual QCoro::Task<void> login(QString path, Json body) = 0;
    virtual QCoro::Task<void> acceptSiteSession(QString siteUrl, QString cookie) = 0;
    virtual QCoro::Task<void> logout() = 0;
    virtual QCoro::Task<void> updateAccountProfile(Json profile) = 0;
    virtual QCoro::Task<void> configure(RoomSettings settings) = 0;
    virtual void adoptStoredSettings(RoomSettings settings) = 0;
    virtual void expireSession() = 0;

protected:
    ~SessionKeeper() = default;
};

// The run's session: the settings, the signed-in account and its expiry, the scope they make,
// the site client, the device storage and the clock, with the sign-in, sign-out and settings
// operations. The room controller keeps the state and announces each change through announce();
// each part has a signal of its own, emitted only when that part differs from the last
// announcement, after the whole change is in place (a listener of accountChanged() already sees
// the new scope and the emptied room).
class Session final : public QObject
{
    Q_OBJECT

public:
    // Everything given must outlive the session.
    Session(SessionKeeper &keeper, SiteClient &siteClient, DeviceRoomStorage &storage, const Clock &clock,
            QObject *parent = nullptr);
    ~Session() override;

    const RoomSettings &settings() const { return m_keeper.settings(); }
    const std::optional<Account> &account() const { return m_keeper.account(); }
    // The site no longer knows the session: the account stays, shown as signed out.
    bool isExpired() const { return m_keeper.isExpired(); }
    // The stored session is being confirmed with the site at start-up.
    bool isSessionChecking() const { return m_keeper.isSessionChecking(); }
    bool isSessionVerified() const { return m_keeper.isSessionVerified(); }
    // The start-up load has not finished.
    bool isLoading() const { return m_keeper.isLoading(); }
    // A sign-in, sign-out, settings change, new conversation or diary ending is under way.
    bool isBusy() const { return m_keeper.isBusy(); }
    // "demo" in demo mode, else the site origin, ":" and the account id (kept while expired) or
    // "guest". Throws core::FormatError for a site address that is not one.
    QString scope() const { return m_keeper.scope(); }
    SiteClient &siteClient() const { return m_siteClient; }
    DeviceRoomStorage &storage() const { return m_storage; }
    const Clock &clock() const { return m_clock; }

    // The operations of the room controller of the same names.
    QCoro::Task<void> login(QString path, Json body);
    QCoro::Task<void> acceptSiteSession(QString siteUrl, QString cookie);
    QCoro::Task<void> logout();
    QCoro::Task<void> updateAccountProfile(Json profile);
    QCoro::Task<void> configure(RoomSettings settings);
    void adoptStoredSettings(RoomSettings settings);
    void expireSession();

    // Called by the keeper after each change of its state: emits the signal of every part that
    // differs from the last announcement.
    void announce();

signals:
    void settingsChanged();
    void accountChanged();
    void expiryChanged();
    // The confirmation of the stored session started, ended or failed.
    void verificationChanged();
    void loadingChanged();
    void busyChanged();
    void scopeChanged();
    // The site session's cookie was set or dropped since the last announcement.
    void siteSessionChanged();

private:
    struct Announced
    {
        RoomSettings settings;
        std::optional<Account> account;
        bool expired = false;
        bool checking = false;
        bool verified = false;
        bool loading = false;
        bool busy = false;
        std::optional<QString> scope;
        std::optional<QString> cookie;
        qint64 sessionRevision = 0;
    };
    Announced current() const;

    SessionKeeper &m_keeper;
    SiteClient &m_siteClient;
    DeviceRoomStorage &m_storage;
    const Clock &m_clock;
    Announced m_announced;
};

} // namespace core
