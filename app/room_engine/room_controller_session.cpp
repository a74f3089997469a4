/*
 * Changes who the room controller is signed in as and which settings it runs with. login and
 * acceptSiteSession share one path: refuse while something else runs, note the present session,
 * set m_busy, confirm the new session with the site, store it, load its scope, then let
 * endSessionSwitch roll back or start synchronising. logout and configure use the same busy flag
 * but rethrow a failure without a rollback. After a co_await the coroutines test a QPointer to the
 * controller, because it may have been destroyed during the wait.
 */
#include "room_engine/room_controller.h"

#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/site/site_client.h"
#include "providers/speech/audio_voice.h"
#include "room_engine/room_drafts.h"
#include "room_engine/room_engine_logging.h"

namespace room_engine {

namespace {

using core::Json;

const QString kOperationRunning = QStringLiteral("请等待当前操作完成");
const QString kSyncRunning = QStringLiteral("请等待同步完成");
const QString kForeignSession = QStringLiteral("授权会话与当前站点不匹配");
const QString kSiteSwitched = QStringLiteral("站点已切换，请重新授权");
const QString kOfficialVoiceRefused = QStringLiteral("请登录后重新保存官方语音设置");

} // namespace

// What a sign-in replaces, so that a failed one can put it back.
struct RoomController::NotedSession
{
    std::optional<QString> cookie;
    std::optional<core::Account> account;
    bool expired = false;
    bool sessionVerified = false;
    QString syncStatus;
};

// Called before login, acceptSiteSession and configure change anything, so a refused call leaves
// the state as it was. logout has a looser test of its own.
void RoomController::requireNoOperation() const
{
    if (m_sending || m_busy || m_syncing || m_committing)
        throw core::ApiFailure(kOperationRunning);
}

RoomController::NotedSession RoomController::noteSession() const
{
    return {m_siteClient.cookie(), m_account, m_expired, m_sessionVerified, m_syncStatus};
}

// Puts back the fields in memory first, then the stored credential and, if the account had already
// been replaced, its remembered entry and scope. Store failures are logged rather than thrown, so
// the caller of the sign-in still receives the failure that caused the rollback.
QCoro::Task<void> RoomController::restoreSession(NotedSession noted, bool switched)
{
    QPointer<RoomController> self(this);
    // A refused session of the previous account's site expired that account on the way (the site
    // client reports every 401); the account was never the one refused.
    const bool expiredMeanwhile = m_expired && !noted.expired;
    try {
        setSessionCookie(noted.cookie);
    } catch (const core::FormatError &) {
        // Settings without a valid site address: the session stays unbound.
        m_siteClient.setCookie(noted.cookie);
    }
    m_account = noted.account;
    m_expired = noted.expired;
    m_sessionVerified = noted.sessionVerified;
    if (expiredMeanwhile)
        m_syncStatus = noted.syncStatus;
    try {
        co_await writeCredential(sessionKey(), noted.cookie);
    } catch (...) {
        core::logFailure(lcRoomEngine(), QtWarningMsg, "previous session not written back", std::current_exception());
    }
    if (!self)
        co_return;
    if (switched) {
        // The attempt may already have shown or half-loaded the other account's scope; without
        // this its history, drafts and memories would stay and later be stored under this one.
        try {
            co_await rememberAccount();
        } catch (...) {
            core::logFailure(lcRoomEngine(), QtWarningMsg, "previous account not remembered again", std::current_exception());
        }
        if (!self)
            co_return;
        try {
            co_await loadScope();
        } catch (...) {
            // The scope then stays unloaded, which stores nothing.
            core::logFailure(lcRoomEngine(), QtWarningMsg, "previous scope not reloaded", std::current_exception());
        }
        if (!self)
            co_return;
    }
    // startEvents refuses to open a stream while m_expired is set, so this has to come after the
    // flag is restored.
    if (expiredMeanwhile)
        startRetry();
}

// The end of a sign-in: a failure rolls the session back and reaches the caller; a success
// starts the retry timer and, outside demo mode, synchronises.
QCoro::Task<void> RoomController::endSessionSwitch(std::exception_ptr failure, NotedSession noted, bool switched)
{
    QPointer<RoomController> self(this);
    if (failure) {
        // m_busy stays set through the rollback, so no login or configure can start on a
        // half-restored session.
        co_await restoreSession(std::move(noted), switched);
        if (!self)
            co_return;
        m_busy = false;
        notifyChanged();
        std::rethrow_exception(failure);
    }
    m_busy = false;
    notifyChanged();
    startRetry();
    if (!m_settings.demo)
        co_await sync();
}

QCoro::Task<void> RoomController::login(QString path, Json body)
{
    requireNoOperation();
    NotedSession noted = noteSession();
    // Set before the first suspension, so a second call made while this one waits is turned away
    // by requireNoOperation.
    m_busy = true;
    m_error.clear();
    notifyChanged();

    QPointer<RoomController> self(this);
    std::exception_ptr failure;
    bool switched = false;
    try {
        m_voice.stop();
        core::Account account = co_await m_siteClient.authenticate(m_settings.siteUrl, body, path);
        if (!self)
            co_return;
        co_await writeCredential(sessionKey(), m_siteClient.cookie());
        if (!self)
            co_return;
        // Marks the point from which a rollback must also restore the remembered account and the
        // scope. A sign-in that the site rejects fails earlier with switched still false, so
        // restoreSession then leaves the loaded scope alone.
        switched = true;
        m_account = std::move(account);
        m_sessionVerified = true;
        co_await rememberAccount();
        if (!self)
            co_return;
        m_expired = false;
        co_await loadScope();
    } catch (...) {
        // Kept for later because C++ does not allow co_await inside a catch handler, and the
        // rollback has to await.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    co_await endSessionSwitch(failure, std::move(noted), switched);
}

// Adopts a session cookie handed in by the caller: it is installed provisionally, me() must answer
// with an account for it, and then it is stored in the same way as one from login.
QCoro::Task<void> RoomController::acceptSiteSession(QString siteUrl, QString cookie)
{
    requireNoOperation();
    const QString site = core::originOf(core::endpointUri(siteUrl));
    static const core::JsRegExp sessionForm(QString::fromLatin1(kSiteSessionCookiePattern));
    if (site != origin() || !sessionForm.test(cookie))
        throw core::ApiFailure(kForeignSession);
    NotedSession noted = noteSession();
    m_busy = true;
    notifyChanged();

    QPointer<RoomController> self(this);
    std::exception_ptr failure;
    bool switched = false;
    try {
        m_voice.stop();
        setSessionCookie(cookie);
        std::optional<core::Account> confirmed;
        std::exception_ptr refused;
        try {
            core::Account answer = co_await m_siteClient.me(m_settings.siteUrl);
            confirmed = std::move(answer);
        } catch (...) {
            refused = std::current_exception();
        }
        if (!self)
            co_return;
        // A site switched meanwhile explains whatever the wait ended with (the site client's own
        // 409 for the replaced session among it).
        if (origin() != site)
            throw core::ApiFailure(kSiteSwitched);
        if (refused)
            std::rethrow_exception(refused);
        core::Account account = std::move(*confirmed);
        co_await writeCredential(sessionKey(), m_siteClient.cookie());
        if (!self)
            co_return;
        switched = true;
        m_account = std::move(account);
        m_expired = false;
        m_sessionVerified = true;
        co_await rememberAccount();
        if (!self)
            co_return;
        co_await loadScope();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure)
        m_error.clear();
    co_await endSessionSwitch(failure, std::move(noted), switched);
}

// m_sending is not among the tests: a running send does not prevent signing out. No NotedSession
// is taken, so a failure on the device side is rethrown without putting the old session back.
QCoro::Task<void> RoomController::logout()
{
    if (m_busy || m_syncing || m_committing)
        throw core::ApiFailure(kSyncRunning);
    stop();
    // Raises the event generation, so events still arriving for the old session are ignored by
    // takeEvent.
    closeEvents();
    m_busy = true;
    notifyChanged();

    QPointer<RoomController> self(this);
    try {
        co_await m_siteClient.logout(m_settings.siteUrl);
    } catch (...) {
        // The device signs out all the same; the site's session then simply runs out.
        core::logFailure(lcRoomEngine(), QtWarningMsg, "site session not ended", std::current_exception());
    }
    if (!self)
        co_return;

    std::exception_ptr failure;
    try {
        // Follows the site call, which needs the session it is to end.
        setSessionCookie(std::nullopt);
        co_await writeCredential(sessionKey(), std::nullopt);
        if (!self)
            co_return;
        m_account.reset();
        m_sessionVerified = false;
        co_await rememberAccount();
        if (!self)
            co_return;
        m_expired = false;
        co_await loadScope();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_busy = false;
    notifyChanged();
    if (failure)
        std::rethrow_exception(failure);
}

// Applies a profile to the signed-in account; one for another id or username is silently ignored.
// A null nickname or avatar keeps the present value. With the nickname "Mia", a profile carrying "
// Mia " and a null avatar trims to the same values and returns without storing or notifying.
QCoro::Task<void> RoomController::updateAccountProfile(Json profile)
{
    if (!m_account || core::jsonScalarText(core::jsonMember(profile, "id")) != m_account->id
        || core::jsonScalarText(core::jsonMember(profile, "username")) != m_account->username)
        co_return;
    const Json &nicknameValue = core::jsonMember(profile, "nickname");
    const Json &avatarValue = core::jsonMember(profile, "avatar");
    const QString nickname =
        (nicknameValue.is_null() ? m_account->nickname : core::jsonScalarText(nicknameValue)).trimmed();
    const QString avatar = avatarValue.is_null() ? m_account->avatar : core::jsonScalarText(avatarValue);
    if (nickname == m_account->nickname && avatar == m_account->avatar)
        co_return;
    core::Account account = *m_account;
    account.nickname = nickname;
    account.avatar = avatar;
    m_account = std::move(account);
    QPointer<RoomController> self(this);
    co_await rememberAccount();
    if (self)
        notifyChanged();
}

// Validates first, then saves, then switches over in memory. A site change ends the session, and a
// change of site or demo mode reloads the scope.
QCoro::Task<void> RoomController::configure(core::RoomSettings settings)
{
    requireNoOperation();
    const QString newOrigin = core::originOf(core::endpointUri(settings.siteUrl));
    // The result is dropped: the call serves to reject an unusable address before anything is
    // saved. Demo mode skips it.
    if (!settings.demo)
        core::endpointUri(settings.llmUrl);
    if (settings.speak) {
        if (settings.option("ttsProvider") == u"official") {
            // The official voice is billed to one account of one site: only that account's own,
            // confirmed session may choose it, never an administration session.
            const bool allowed = m_account && m_sessionVerified && !m_expired && m_account->scope != u"admin"
                && m_account->id == settings.option("officialTtsAccount")
                && newOrigin == settings.option("officialTtsOrigin") && newOrigin == origin();
            if (!allowed)
                throw core::ApiFailure(kOfficialVoiceRefused);
        } else {
            core::endpointUri(settings.ttsUrl);
        }
    }
    m_busy = true;
    notifyChanged();

    QPointer<RoomController> self(this);
    std::exception_ptr failure;
    try {
        m_voice.stop();
        // Saved before m_settings changes, so a failed write leaves the old settings in force.
        co_await m_storage.saveSettings(settings);
        if (!self)
            co_return;
        // These comparisons need the old m_settings, so they must precede the move below.
        const bool siteChanged = newOrigin != origin();
        const bool scopeChanged = siteChanged || settings.demo != m_settings.demo;
        // A change to the voice alone does not reach resetInput; a new model, key, model address,
        // site or demo mode does.
        if (settings.llmUrl != m_settings.llmUrl || settings.model != m_settings.model
            || settings.apiKey != m_settings.apiKey || scopeChanged)
            resetInput();
        m_settings = std::move(settings);
        if (siteChanged) {
            m_account.reset();
            m_sessionVerified = false;
            setSessionCookie(std::nullopt);
            m_expired = false;
        }
        if (scopeChanged)
            co_await loadScope();
        if (!self)
            co_return;
        // Runs with the new settings: in demo mode it cancels the timer and closes the event
        // stream instead of starting them.
        startRetry();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure)
        m_error.clear();
    m_busy = false;
    notifyChanged();
    if (failure)
        std::rethrow_exception(failure);
}

// The counter gives observers a different value at each raise, so repeated requests can be told
// apart.
void RoomController::raiseMemoryRefresh()
{
    ++m_memoryRefresh;
    emit memoryRefreshChanged();
}

} // namespace room_engine
