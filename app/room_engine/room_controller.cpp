/*
 * Holds the state of one room and moves it between device storage, the site session and the
 * listeners of its signals. Start-up reads the settings and secrets, restores the remembered
 * account, loads the drafts of its scope and then asks the site to confirm the session. The scope,
 * either "demo" or the site origin with the account id, keys the stored drafts, so a change of
 * account must pass through loadScope before sending is possible again. Loads overtaken by a newer
 * one are dropped by a generation number, and longer coroutines check a QPointer after their waits
 * because the room may be gone by then.
 */
#include "room_engine/room_controller.h"

#include "core/clock.h"
#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/site/site_client.h"
#include "providers/deepseek_client.h"
#include "providers/llm_client.h"
#include "providers/speech/audio_voice.h"
#include "room_context/tools/room_tools.h"
#include "room_engine/room_animation.h"
#include "room_engine/room_drafts.h"
#include "room_engine/room_engine_logging.h"
#include "room_engine/room_reply_text.h"
#include "room_engine/room_voice_input.h"
#include "room_engine/room_workspace.h"
#include "room_engine/stored_value_reset.h"

namespace room_engine {

namespace {

using core::Json;

const QString kDeviceOnly = QStringLiteral("仅保存在此设备");
const QString kAwaitingSync = QStringLiteral("等待同步");
const QString kSessionExpired = QStringLiteral("登录已过期，请重新登录；本机内容已保留");
const QString kStorageUnreadable = QStringLiteral("无法读取本地设置或安全存储，请检查系统密钥环");
const QString kScopeUnreadable = QStringLiteral("本机的对话内容未能读取，请重新载入");

// A pointer to an empty set rather than a null one, so holders of hidden ids need no null check.
std::shared_ptr<const QSet<QString>> noTurnIds()
{
    return std::make_shared<const QSet<QString>>();
}

} // namespace

RoomController::RoomController(providers::LlmClient &llm, core::SiteClient &siteClient,
                               core::DeviceRoomStorage &storage, providers::AudioVoice &voice,
                               RoomControllerPlatform platform, QObject *parent)
    : QObject(parent)
    , m_llm(llm)
    , m_siteClient(siteClient)
    , m_storage(storage)
    , m_voice(voice)
    , m_geolocation(platform.geolocation)
    , m_clock(platform.clock ? *platform.clock : core::Clock::system())
    , m_history(std::make_shared<const QList<core::ChatTurn>>())
    , m_hiddenTurnIds(noTurnIds())
    , m_savedHiddenTurnIds(noTurnIds())
    , m_syncStatus(kDeviceOnly)
    , m_idleAnimation(std::make_unique<IdleRoomAnimation>())
    , m_deepseek(std::make_unique<providers::DeepseekClient>())
    , m_voiceInput(std::make_unique<RoomVoiceInput>(platform.audioRecorders, m_clock))
{
    // Created in the body because both receive *this, and the members set above should exist by
    // then.
    m_session = std::make_unique<core::Session>(*this, m_siteClient, m_storage, m_clock);
    m_workspace = std::make_unique<RoomWorkspace>(*this);
    // Seeded with the starting value so that the first notifyChanged does not announce a memory
    // source that has not changed.
    m_announcedMemorySource = m_workspace->memorySource();
    connect(m_workspace.get(), &RoomWorkspace::changed, this, &RoomController::notifyChanged);
    connect(m_workspace.get(), &RoomWorkspace::memorySourceChosen, this, &RoomController::raiseMemoryRefresh);
    // Stores the status without announcing it; syncChanged follows with the next notifyChanged.
    connect(m_workspace.get(), &RoomWorkspace::syncStatusReported, this,
            [this](const QString &status) { m_syncStatus = status; });
    connect(&m_voice, &providers::AudioVoice::changed, this, &RoomController::voiceChanged);

    connect(&m_siteClient, &core::SiteClient::sessionExpired, this, &RoomController::expireSession);
    connect(&m_siteClient.cookies(), &core::SiteCookieJar::cookieChanged, this, &RoomController::cookieChanged);
    // Reads m_settings when called, so a changed setting takes effect without installing the
    // callback again.
    m_siteClient.setEnglishContent([this]() -> std::optional<bool> {
        try {
            return m_settings.flag("contentTranslation", true);
        } catch (const core::TypeError &) {
            // An option of the wrong kind counts as unset, which keeps the translation on.
            return std::nullopt;
        }
    });
}

RoomController::~RoomController()
{
    if (m_diaryClient)
        m_diaryClient->cancel();
    closeEvents();
    // The client is held by reference and may outlive the room, so the callback that captured this
    // must not stay in it.
    m_siteClient.setEnglishContent({});
}

// Falls back to the room's own idle animation, so callers get a usable reference even when none is
// attached.
RoomAnimation &RoomController::animation() const
{
    if (m_animation)
        return *m_animation;
    return *m_idleAnimation;
}

void RoomController::setAnimation(RoomAnimation *animation)
{
    if (animation == m_animation)
        return;
    // Without this, the later destruction of the previous animation would still announce a change
    // here.
    disconnect(m_animationGone);
    m_animation = animation;
    // The guard reads null by the time destroyed() is emitted: listeners see the idle animation.
    if (animation)
        m_animationGone = connect(animation, &QObject::destroyed, this, &RoomController::animationChanged);
    emit animationChanged();
}

QString RoomController::origin() const
{
    return core::originOf(core::endpointUri(m_settings.siteUrl));
}

// With an origin O, account id 7 gives "O:7" and no account gives "O:guest". The demo check comes
// first, so demo mode works even with a site address that origin() would reject with a
// FormatError.
QString RoomController::scope() const
{
    if (m_settings.demo)
        return QStringLiteral("demo");
    return origin() + u':' + (m_account ? m_account->id : QStringLiteral("guest"));
}

QString RoomController::sessionKey() const
{
    return QStringLiteral("session.") + origin();
}

QString RoomController::accountKey() const
{
    return QStringLiteral("account.") + origin();
}

// Compares the scope that was loaded with the one the settings and account give now, so it turns
// false as soon as either moves to another scope, even before a reload begins.
bool RoomController::isScopeLoaded() const
{
    if (!m_loadedScope || !m_workspace->isLoaded())
        return false;
    try {
        return *m_loadedScope == scope();
    } catch (const core::FormatError &) {
        return false;
    }
}

// The loaded scope is part of the condition so that new input is not filed under an account whose
// drafts have not been read.
bool RoomController::canSend() const
{
    return !m_sending && !m_busy && !m_loading && !m_inputBusy && !m_listening && !m_committing && isScopeLoaded();
}

int RoomController::pendingCount() const
{
    return int(std::count_if(m_history->cbegin(), m_history->cend(),
                             [](const core::ChatTurn &turn) { return turn.isPending(); }));
}

const QList<core::ChatTurn> &RoomController::visibleTurns() const
{
    return m_visibleTurns.of(m_history, m_sessionStart, m_sharedTurn, m_hiddenTurnIds);
}

bool RoomController::isSharedTurn(const core::ChatTurn &turn) const
{
    return m_sharedTurn && m_sharedTurn->id() == turn.id();
}

// Replaces the list instead of editing it, so anyone holding the earlier pointer keeps an
// unchanged snapshot.
void RoomController::setHistory(QList<core::ChatTurn> history)
{
    m_history = std::make_shared<const QList<core::ChatTurn>>(std::move(history));
}

void RoomController::notifyChanged()
{
    animation().setActivity(m_sending ? QStringLiteral("thinking") : QStringLiteral("idle"));
    // The change has happened; a listener that throws must not abort the operation that
    // announced it (a sign-in or scope switch half done leaves the room unable to send).
    try {
        // The three values are compared as one tuple, and the new one is stored before the signal,
        // so a listener that calls back into notifyChanged does not set off the same signal again.
        std::tuple<int, bool, QString> sync{pendingCount(), m_syncing, m_syncStatus};
        if (sync != m_announcedSync) {
            m_announcedSync = std::move(sync);
            emit syncChanged();
        }
        if (m_workspace->memorySource() != m_announcedMemorySource) {
            m_announcedMemorySource = m_workspace->memorySource();
            emit memorySourceChanged();
        }
        m_session->announce();
    } catch (...) {
        core::logFailure(lcRoomEngine(), QtCriticalMsg, "session listener failed", std::current_exception());
    }
    // A separate try block, so that a failing session listener does not keep this general signal
    // from going out.
    try {
        emit changed();
    } catch (...) {
        core::logFailure(lcRoomEngine(), QtCriticalMsg, "room listener failed", std::current_exception());
    }
}

void RoomController::voiceChanged()
{
    const bool playing = m_voice.isPlaying();
    // Passes on switches between playing and silent; other changes of the voice end here.
    if (playing == m_voicePlaying)
        return;
    m_voicePlaying = playing;
    notifyChanged();
}

// The prefixes must match the keys startUp reads, or a stored cookie would not be found at the
// next start.
void RoomController::cookieChanged(core::SiteCookie kind, const QString &origin, const std::optional<QString> &cookie)
{
    QString prefix;
    switch (kind) {
    case core::SiteCookie::Session:
        prefix = QStringLiteral("session.");
        break;
    case core::SiteCookie::Reader:
        prefix = QStringLiteral("reader.");
        break;
    case core::SiteCookie::Visitor:
        prefix = QStringLiteral("visitor.");
        break;
    case core::SiteCookie::Music:
        // The music library keeps its own cookie.
        return;
    }
    writeCredentialDetached(prefix + origin, cookie);
}

QCoro::Task<void> RoomController::writeCredential(QString key, std::optional<QString> value)
{
    // The write captures the storage and copies of its arguments instead of this, so it does not
    // depend on the controller while it runs.
    core::DeviceRoomStorage *storage = &m_storage;
    auto write = [storage, key, value] { return storage->writeSecret(key, value); };
    co_await m_credentialWrites.run(key, write);
}

// For callers that do not wait; a failure has nobody to report to and goes to the log.
void RoomController::writeCredentialDetached(QString key, std::optional<QString> value)
{
    core::runDetached(writeCredential(std::move(key), std::move(value)),
                      [](std::exception_ptr failure) { core::logFailure(lcRoomEngine(), QtWarningMsg, "keychain item not written", failure); });
}

void RoomController::setSessionCookie(std::optional<QString> cookie)
{
    m_siteClient.setSessionCookie(m_settings.siteUrl, std::move(cookie));
}

QCoro::Task<void> RoomController::rememberAccount()
{
    co_await m_storage.saveDraft(accountKey(), rememberedAccountDraft(m_account));
}

QCoro::Task<void> RoomController::saveRecording()
{
    // Until the scope is loaded, the recorded turns may still belong to the previous one, and
    // saving would put them under the wrong key.
    if (!isScopeLoaded())
        co_return;
    // Built before the wait: GCC 12 mishandles an aggregate temporary inside a co_await
    // expression and leaves the recorded turns moved from.
    const RoomRecording recording{m_recordedTurns, m_pendingDiary};
    QString text = recordingDraft(recording);
    co_await m_storage.saveDraft(recordingDraftKey(scope()), std::move(text));
}

QCoro::Task<void> RoomController::attach(std::optional<Json> image)
{
    if (!canSend())
        co_return;
    m_imageDraft = std::move(image);
    // Fixed before the wait, so a scope change during the save does not send the image to another
    // scope's draft.
    const QString key = imageDraftKey(scope());
    // Having no image is saved as an empty text, which replaces the earlier draft under this key.
    const QString text = m_imageDraft ? core::jsonDumpText(*m_imageDraft) : QString();
    QPointer<RoomController> self(this);
    // Held back so that listeners hear of the new image even when saving it failed; the caller
    // gets the exception afterwards.
    std::exception_ptr failure;
    try {
        co_await m_storage.saveDraft(key, text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        notifyChanged();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> RoomController::saveComposerDraft(QString text, bool notify)
{
    // Looser than canSend: text is still kept while m_inputBusy, m_listening or m_committing is
    // set.
    if (m_sending || m_busy || m_loading || !isScopeLoaded())
        co_return;
    m_draft = text;
    if (notify)
        notifyChanged();
    // The composer text is stored under the bare scope, while the image and recording drafts use
    // keys derived from it.
    co_await m_storage.saveDraft(scope(), text);
}

void RoomController::resetInput()
{
    m_unfinishedReply.clear();
    m_retryRequest.reset();
    m_retryStatus.reset();
    // Raised before the cancels, so anything comparing this number already finds itself out of
    // date if a cancel completes it at once.
    ++m_inputGeneration;
    m_deepseek->cancel();
    // The recorder stops in its own time; the flags below are cleared without waiting for it.
    core::runDetached(m_voiceInput->cancel(),
                      [](std::exception_ptr failure) { core::logFailure(lcRoomEngine(), QtWarningMsg, "microphone not stopped", failure); });
    m_files = Json::array();
    m_inputBusy = false;
    m_listening = false;
}

void RoomController::stop(bool fromComposer)
{
    // During a commit the call does nothing at all, so the voice keeps playing as well.
    if (m_committing)
        return;
    if (fromComposer && m_sending) {
        // Must be read before m_partial is emptied below, and the request copied before
        // m_currentRequest is reset, or there would be nothing to show or retry.
        m_unfinishedReply = cleanRoomReply(m_partial.text());
        m_retryRequest = m_currentRequest;
        m_error = QStringLiteral("已停止生成");
    } else {
        // A stop from elsewhere, or with nothing being sent, also discards an earlier unfinished
        // reply and its retry.
        m_unfinishedReply.clear();
        m_retryRequest.reset();
        m_retryStatus.reset();
    }
    m_currentRequest.reset();
    ++m_generation;
    m_workspace->tools().cancel();
    m_llm.cancel();
    m_voice.stop();
    m_sending = false;
    m_partial.setText({});
    m_pendingPrompt.clear();
    notifyChanged();
}

void RoomController::expireSession()
{
    // Makes repeated refusals harmless: after the first, the cookie is not deleted again and
    // listeners are not notified again.
    if (!m_account || m_expired)
        return;
    // The account itself stays set, so scope() does not change and the loaded local content
    // remains in place.
    m_expired = true;
    m_sessionVerified = false;
    closeEvents();
    m_syncStatus = kSessionExpired;
    try {
        writeCredentialDetached(sessionKey(), std::nullopt);
    } catch (const core::FormatError &) {
        // Without a site address no session of it can be stored either.
        qCWarning(lcRoomEngine) << "session cookie of an invalid site address not deleted";
    }
    notifyChanged();
}

void RoomController::leaveSharedConversation(bool notify, std::optional<QString> shareKey)
{
    if (!m_sharedConversation)
        return;
    // With a key given, a different conversation that has been opened in the meantime is left
    // alone.
    if (shareKey && core::jsonScalarText(core::jsonMember(*m_sharedConversation, "shareKey")) != *shareKey)
        return;
    // The room's own session start and hidden ids come back from their saved copies.
    m_sessionStart = m_savedSessionStart;
    m_hiddenTurnIds = m_savedHiddenTurnIds;
    m_savedHiddenTurnIds = noTurnIds();
    m_sharedTurn.reset();
    m_sharedConversation.reset();
    m_workspace->setSharedScene(std::nullopt);
    if (notify)
        notifyChanged();
}

// Wraps startUp so that the room leaves its loading state and begins its retries even when a
// setting or secret could not be read.
QCoro::Task<void> RoomController::initialize()
{
    QPointer<RoomController> self(this);
    std::exception_ptr failure;
    try {
        co_await startUp();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        core::logFailure(lcRoomEngine(), QtWarningMsg, "room not started", failure);
        m_error = kStorageUnreadable;
    }
    // startUp clears these flags too, but an exception can leave it before that point.
    m_sessionChecking = false;
    m_loading = false;
    startRetry();
    notifyChanged();
}

QCoro::Task<void> RoomController::startUp()
{
    QPointer<RoomController> self(this);
    QStringList reset;
    core::RoomSettings settings = co_await readRoomSettings(m_storage, reset);
    // The members must not be touched if the room was destroyed during the wait; the same check
    // follows the later waits.
    if (!self)
        co_return;
    m_settings = std::move(settings);
    // Collected rather than shown here; loadScope adds its own and reports them together.
    m_resetValues += reset;
    // Depends on the settings just stored, which is why the secrets are read after them.
    const QString site = origin();

    const std::optional<QString> reader = co_await m_storage.readSecret(QStringLiteral("reader.") + site);
    if (!self)
        co_return;
    if (reader)
        m_siteClient.cookies().setReaderCookie(site, *reader);
    const std::optional<QString> visitor = co_await m_storage.readSecret(QStringLiteral("visitor.") + site);
    if (!self)
        co_return;
    if (visitor && isVisitorCookie(*visitor))
        m_siteClient.cookies().setVisitorCookie(site, visitor);

    QString remembered;
    try {
        remembered = co_await m_storage.draft(accountKey());
    } catch (...) {
        // Nobody is remembered then; the site's answer below still signs the account in.
        core::logFailure(lcRoomEngine(), QtWarningMsg, "remembered account unreadable", std::current_exception());
    }
    if (!self)
        co_return;
    // Gives scope() an account id before the site has answered, so that account's drafts can load
    // without a connection.
    m_account = rememberedAccount(remembered);

    const std::optional<QString> session = co_await m_storage.readSecret(sessionKey());
    if (!self)
        co_return;
    setSessionCookie(session);
    const bool hasSession = m_siteClient.cookie().has_value();
    m_sessionChecking = hasSession;

    co_await loadScope();
    if (!self)
        co_return;
    // The loaded drafts become usable here, while m_sessionChecking stays set until the site has
    // answered.
    m_loading = false;
    notifyChanged();

    if (hasSession) {
        std::optional<core::Account> confirmed;
        // The refusal is carried out of the handler so that the check for a destroyed room comes
        // before any member changes.
        std::optional<std::pair<QString, std::optional<int>>> refused;
        try {
            core::Account account = co_await m_siteClient.me(m_settings.siteUrl);
            confirmed = std::move(account);
        } catch (const core::ApiFailure &failure) {
            refused.emplace(failure.message(), failure.statusCode());
        }
        if (!self)
            co_return;
        if (confirmed) {
            // Another id means another scope, so running work stops and the drafts are read again.
            // With the same id the drafts stay, along with whatever was typed while the site was
            // answering.
            const bool switched = !m_account || m_account->id != confirmed->id;
            if (switched)
                stop();
            // Has to be set before loadScope, which derives the scope from it.
            m_account = std::move(confirmed);
            m_sessionVerified = true;
            if (switched)
                co_await loadScope();
            if (!self)
                co_return;
            co_await rememberAccount();
            if (!self)
                co_return;
        } else {
            const std::optional<int> status = refused->second;
            // Other failures, such as a 500 or one without a status, show their message but do not
            // expire the session.
            if (status == 401 || status == 403)
                expireSession();
            m_error = refused->first;
        }
    } else if (m_account) {
        // An account is remembered but no session cookie is left, so it counts as expired while
        // its local content stays loaded.
        m_expired = true;
    }

    m_sessionChecking = false;
    m_loading = false;
    notifyChanged();
    // Runs after the flags are cleared and announced, so the room does not appear to be loading
    // during the sync.
    if (m_account)
        co_await sync();
}

QCoro::Task<void> RoomController::loadScope()
{
    // If a load of A is still waiting when a load of B begins, A finds a higher number on waking
    // and returns, so its late drafts do not overwrite those of B.
    const quint64 generation = ++m_scopeGeneration;
    // From here isScopeLoaded is false, which blocks sending and draft saves until the load
    // succeeds.
    m_loadedScope.reset();
    const QString scope = this->scope();
    QPointer<RoomController> self(this);

    // Must come before the two resets: leaving puts the saved session start and hidden ids back,
    // and those belong to the old scope.
    leaveSharedConversation();
    m_sessionStart.reset();
    m_hiddenTurnIds = noTurnIds();
    resetInput();

    std::exception_ptr failure;
    RoomScopeDrafts drafts;
    try {
        RoomScopeDrafts read = co_await readScopeDrafts(m_storage, scope);
        drafts = std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_scopeGeneration != generation)
        co_return;
    // After a failed read the room stays empty rather than keep the previous scope's data.
    setHistory(std::move(drafts.history));
    m_draft = std::move(drafts.composer);
    m_imageDraft = std::move(drafts.image);
    m_pendingId = std::move(drafts.pendingId);
    m_recordedTurns = std::move(drafts.recording.turns);
    m_pendingDiary = std::move(drafts.recording.pendingDiary);

    // The workspace and its diary follow the scope even when the drafts failed, so nothing of
    // the previous scope stays in them; its own records are then dropped as well.
    QStringList reset = std::move(drafts.reset);
    try {
        const QStringList workspaceReset = co_await m_workspace->load();
        reset += workspaceReset;
    } catch (...) {
        // The first failure is kept, so a workspace error does not hide the one from the drafts.
        if (!failure)
            failure = std::current_exception();
    }
    if (!self || m_scopeGeneration != generation)
        co_return;
    if (failure)
        m_workspace->unload();
    m_resetValues += reset;
    m_partial.setText({});
    m_pendingPrompt.clear();
    m_syncStatus = !m_account || m_settings.demo ? kDeviceOnly : kAwaitingSync;
    // m_loadedScope stays empty on this path, so the room cannot send until a later load succeeds.
    if (failure) {
        m_error = kScopeUnreadable;
        std::rethrow_exception(failure);
    }
    // Records the scope that was read, not the current one; if they differ by now, isScopeLoaded
    // stays false.
    m_loadedScope = scope;
    // Clears the message of an earlier failed load and leaves any other error visible.
    if (m_error == kScopeUnreadable)
        m_error.clear();
    if (!m_resetValues.isEmpty()) {
        m_error = storedValuesResetNotice(m_resetValues);
        // Emptied once reported, so the next load does not repeat the notice.
        m_resetValues.clear();
    }
}

QCoro::Task<void> RoomController::reloadScope()
{
    requireNoOperation();
    // Keeps sending and composer saves out while the drafts are being replaced.
    m_busy = true;
    notifyChanged();
    QPointer<RoomController> self(this);
    try {
        co_await loadScope();
    } catch (...) {
        // error() says so and the room offers the reload again.
        core::logFailure(lcRoomEngine(), QtWarningMsg, "scope not reloaded", std::current_exception());
    }
    if (!self)
        co_return;
    m_busy = false;
    notifyChanged();
}

} // namespace room_engine

#include "moc_room_controller.cpp"
