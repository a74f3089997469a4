/*
 * Relays sign-in, sign-out and settings calls to the keeper, and turns changes of its state into
 * one signal for each part that changed. The only state held here is the last announced snapshot:
 * current() gathers the keeper's values with the site client's cookie and revision, and announce()
 * compares the result with that snapshot. Nothing here notices a change by itself, so the keeper
 * has to call announce() once its new state is in place.
 */
#include "core/session.h"

#include "core/failures.h"
#include "core/site/site_client.h"

namespace core {

// current() already reads the keeper and the site client here, so both must be usable by now. It
// also needs the references bound, which holds because m_announced is declared after them. The
// state found at construction counts as announced and sends no signal.
Session::Session(SessionKeeper &keeper, SiteClient &siteClient, DeviceRoomStorage &storage, const Clock &clock,
                 QObject *parent)
    : QObject(parent)
    , m_keeper(keeper)
    , m_siteClient(siteClient)
    , m_storage(storage)
    , m_clock(clock)
    , m_announced(current())
{
}

Session::~Session() = default;

QCoro::Task<void> Session::login(QString path, Json body)
{
    return m_keeper.login(std::move(path), std::move(body));
}

QCoro::Task<void> Session::acceptSiteSession(QString siteUrl, QString cookie)
{
    return m_keeper.acceptSiteSession(std::move(siteUrl), std::move(cookie));
}

QCoro::Task<void> Session::logout()
{
    return m_keeper.logout();
}

QCoro::Task<void> Session::updateAccountProfile(Json profile)
{
    return m_keeper.updateAccountProfile(std::move(profile));
}

QCoro::Task<void> Session::configure(RoomSettings settings)
{
    return m_keeper.configure(std::move(settings));
}

void Session::adoptStoredSettings(RoomSettings settings)
{
    m_keeper.adoptStoredSettings(std::move(settings));
}

void Session::expireSession()
{
    m_keeper.expireSession();
}

Session::Announced Session::current() const
{
    Announced state{
        .settings = m_keeper.settings(),
        .account = m_keeper.account(),
        .expired = m_keeper.isExpired(),
        .checking = m_keeper.isSessionChecking(),
        .verified = m_keeper.isSessionVerified(),
        .loading = m_keeper.isLoading(),
        .busy = m_keeper.isBusy(),
        .scope = std::nullopt,
        .cookie = m_siteClient.cookie(),
        .sessionRevision = m_siteClient.sessionRevision(),
    };
    try {
        state.scope = m_keeper.scope();
    } catch (const FormatError &) {
        // A site address that is not one has no scope; listeners read it as such.
    }
    return state;
}

void Session::announce()
{
    Announced now = current();
    // The snapshot is replaced before anything is emitted, so a nested announce() from a listener
    // compares with this state and does not repeat signals still pending here.
    const Announced before = std::exchange(m_announced, now);
    // Every part is compared before any signal goes out: a listener that changes the session
    // again announces that change itself.
    const bool settings = !(now.settings == before.settings);
    const bool account = now.account != before.account;
    const bool expiry = now.expired != before.expired;
    const bool verification = now.checking != before.checking || now.verified != before.verified;
    const bool loading = now.loading != before.loading;
    const bool busy = now.busy != before.busy;
    // Two addresses without a scope both give nullopt and compare equal, so moving between them
    // sends no scopeChanged().
    const bool scope = now.scope != before.scope;
    // A new revision is enough, even when the cookie text is the same as before.
    const bool siteSession = now.cookie != before.cookie || now.sessionRevision != before.sessionRevision;
    if (settings)
        emit settingsChanged();
    if (account)
        emit accountChanged();
    if (expiry)
        emit expiryChanged();
    if (verification)
        emit verificationChanged();
    if (loading)
        emit loadingChanged();
    if (busy)
        emit busyChanged();
    if (scope)
        emit scopeChanged();
    if (siteSession)
        emit siteSessionChanged();
}

} // namespace core
