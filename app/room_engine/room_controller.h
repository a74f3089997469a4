#pragma once

#include "core/account.h"
#include "core/async.h"
#include "core/chat_turn.h"
#include "core/date_time_value.h"
#include "core/json.h"
#include "core/room_settings.h"
#include "core/session.h"
#include "core/site/room_events.h"
#include "core/site/site_cookie_jar.h"
#include "room_engine/room_workspace_host.h"
#include "room_engine/stream_text.h"
#include "room_engine/visible_turns.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

namespace core {
class Clock;
class DeviceRoomStorage;
class SiteClient;
}

namespace platform {
class AudioRecorders;
class Geolocation;
}

namespace providers {
class AudioVoice;
class DeepseekClient;
class LlmClient;
struct LlmTurnInput;
}

namespace room_engine {

class IdleRoomAnimation;
class RoomAnimation;
class RoomVoiceInput;
class RoomWorkspace;

// The platform services the room reaches beyond the four that start-up hands over.
struct RoomControllerPlatform
{
    // Must outlive the controller.
    platform::AudioRecorders &audioRecorders;
    // None when no location service is registered.
    platform::Geolocation *geolocation = nullptr;
    // The system's when null; must outlive the controller.
    const core::Clock *clock = nullptr;
};

// The application's one room and session model: the settings, the signed-in account, the
// device state of the current scope (history, composer, attachments, the session's recording),
// the status texts and busy flags that screens show, and the services built around it. Emits
// changed() after every change; the streamed reply and the memories announce themselves through
// streamTickChanged() and memoryRefreshChanged().
//
// The scope is switched as a whole: everything of the new scope is read before any of it is
// shown, and a scope that could not be read leaves the room empty and unloaded (canSend() false,
// no draft written) until a load of the current scope succeeds, so no account's data is ever
// shown or stored under another account's scope.
class RoomController final : public QObject, public RoomWorkspaceHost, public core::SessionKeeper
{
    Q_OBJECT

public:
    // A request of a turn: whether the character opens the conversation, and the turn it replaces.
    struct TurnRequest
    {
        bool opener = false;
        std::optional<core::ChatTurn> replacing;
    };

    // llm, siteClient, storage and voice are start-up's and must outlive the controller.
    RoomController(providers::LlmClient &llm, core::SiteClient &siteClient, core::DeviceRoomStorage &storage,
                   providers::AudioVoice &voice, RoomControllerPlatform platform, QObject *parent = nullptr);
    ~RoomController() override;

    // The start-up load: settings, the site's cookies, the remembered account, the scope's device
    // state, then the confirmation of the stored session. Never throws; what failed is error().
    QCoro::Task<void> initialize();

    // Session and account. Each fails with core::ApiFailure "请等待当前操作完成" while a turn,
    // a session operation, a synchronisation or the storing of a reply runs (logout: "请等待同步完成"
    // except for a turn, which it stops). A failed sign-in puts the previous session, account and
    // scope back before it raises its failure.
    // Signs in through one of the site's authentication paths with the given body.
    QCoro::Task<void> login(QString path, core::Json body) override;
    // Adopts the session cookie of a sign-in through another service, for the current site only.
    QCoro::Task<void> acceptSiteSession(QString siteUrl, QString cookie) override;
    // Signs out on the site (its failure is ignored) and on the device, then loads the guest scope.
    QCoro::Task<void> logout() override;
    // Takes a changed nickname or avatar of the signed-in account from a profile the site sent.
    QCoro::Task<void> updateAccountProfile(core::Json profile) override;
    // Stores new settings, then switches to them: another site signs out in memory, another site
    // or demo mode loads that scope.
    QCoro::Task<void> configure(core::RoomSettings settings) override;
    // Takes settings the caller has just stored through storage(), as they are: no checks, no
    // reload and no notification. For what the settings page stores at once (the knowledge list)
    // while the rest of its form waits for configure().
    void adoptStoredSettings(core::RoomSettings settings) override { m_settings = std::move(settings); }
    // Reads the current scope again after a load that failed (the room then says so in error()
    // and cannot send). Fails like login() while an operation runs; a failed read stays in error().
    QCoro::Task<void> reloadScope();
    // The current scope's history, drafts and workspace are read and shown.
    bool isScopeLoaded() const;

    // The session part of the room, for those that need nothing else of it.
    core::Session &session() const { return *m_session; }
    providers::LlmClient &llm() const { return m_llm; }
    providers::AudioVoice &voice() const { return m_voice; }
    RoomWorkspace &workspace() const { return *m_workspace; }
    RoomAnimation &animation() const;
    // The character stage's animation; null returns to one that plays nothing. Not owned.
    // Announced by animationChanged().
    void setAnimation(RoomAnimation *animation);
    providers::DeepseekClient &deepseek() const { return *m_deepseek; }
    RoomVoiceInput &voiceInput() const { return *m_voiceInput; }
    // Open article drafts by key: the article editor adds and removes its own, the desktop agent
    // reads them.
    QHash<QString, QPointer<QObject>> &articleDrafts() { return m_articleDrafts; }

    // RoomWorkspaceHost
    const core::RoomSettings &settings() const override { return m_settings; }
    const std::optional<core::Account> &account() const override { return m_account; }
    bool isExpired() const override { return m_expired; }
    bool isSessionChecking() const override { return m_sessionChecking; }
    core::DeviceRoomStorage &storage() const override { return m_storage; }
    core::SiteClient &siteClient() const override { return m_siteClient; }
    const QList<core::ChatTurn> &history() const override { return *m_history; }
    // "demo" in demo mode, else the site origin, ":" and the account id (kept while expired) or
    // "guest". Throws core::FormatError for a site address that is not one.
    QString scope() const override;
    platform::Geolocation *geolocation() const override { return m_geolocation; }
    const core::Clock &clock() const override { return m_clock; }

    bool isSessionVerified() const override { return m_sessionVerified; }
    bool isLoading() const override { return m_loading; }

    const QList<core::ChatTurn> &recordedTurns() const { return m_recordedTurns; }
    const std::optional<core::Json> &pendingDiary() const { return m_pendingDiary; }
    const QString &draft() const { return m_draft; }
    const std::optional<core::Json> &imageDraft() const { return m_imageDraft; }
    const core::Json &files() const { return m_files; }
    const std::optional<QString> &pendingId() const { return m_pendingId; }
    const std::optional<core::DateTimeValue> &sessionStart() const { return m_sessionStart; }
    const QSet<QString> &hiddenTurnIds() const { return *m_hiddenTurnIds; }
    const std::optional<core::Json> &sharedConversation() const { return m_sharedConversation; }
    const std::optional<core::ChatTurn> &sharedTurn() const { return m_sharedTurn; }
    // The transcript's turns; the same list object until the history, the conversation window or
    // the shared turn changes.
    const QList<core::ChatTurn> &visibleTurns() const;
    bool isSharedTurn(const core::ChatTurn &turn) const;

    bool isSending() const { return m_sending; }
    qint64 generation() const { return m_generation; }
    std::optional<qint64> committing() const { return m_committing; }
    const std::optional<TurnRequest> &currentRequest() const { return m_currentRequest; }
    const std::optional<TurnRequest> &retryRequest() const { return m_retryRequest; }
    std::optional<int> retryStatus() const { return m_retryStatus; }
    const QString &unfinishedReply() const { return m_unfinishedReply; }
    const QString &pendingPrompt() const { return m_pendingPrompt; }
    // The reply streamed so far.
    const QString &partial() const { return m_partial.text(); }
    qint64 streamTick() const { return m_streamTick; }

    const QString &error() const { return m_error; }
    const QString &syncStatus() const { return m_syncStatus; }
    const QString &diaryText() const { return m_diaryText; }
    const QString &diaryStatus() const { return m_diaryStatus; }

    // A session operation runs: sign-in, settings, new conversation, diary ending.
    bool isBusy() const override { return m_busy; }
    bool isSyncing() const { return m_syncing; }
    // An upload, a recognition, or a start or stop of the microphone.
    bool isInputBusy() const { return m_inputBusy; }
    bool isListening() const { return m_listening; }
    bool isPaused() const { return m_paused; }
    bool isVoicePlaying() const { return m_voicePlaying; }
    qint64 inputGeneration() const { return m_inputGeneration; }
    qint64 memoryRefresh() const { return m_memoryRefresh; }

    // Nothing runs, and the current scope is loaded.
    bool canSend() const;
    // The length rule of a sent message: at most this many UTF-16 units once trimmed of white
    // space, as send() trims it. The composer keeps a longer text in its field.
    static constexpr qsizetype kMaxMessageUnits = 12000;
    static bool messageFits(const QString &text);
    bool canRetryReply() const { return canSend() && m_retryRequest.has_value(); }
    // Turns of the history still waiting to be stored on the site.
    int pendingCount() const;

    // The image of the next turn (none removes it): kept and written to the scope's image draft.
    // Does nothing unless canSend(). Throws core::ApiFailure "草稿保存失败"; the image is kept
    // all the same.
    QCoro::Task<void> attach(std::optional<core::Json> image);
    // The composer text: kept (announced at once with notify) and written to the scope's draft.
    // Ignored while a turn, a session operation or the start-up load runs, and while the scope is
    // not loaded. Throws core::ApiFailure "草稿保存失败"; the text is kept all the same.
    QCoro::Task<void> saveComposerDraft(QString text, bool notify = false);
    // Drops the unfinished reply and the retry, ends any upload, recognition or recording and the
    // attached files. Announces nothing.
    void resetInput();

    // Ends the turn under way: it stops at its next check, its tools, model reply and speech are
    // cancelled. Does nothing while a finished reply is being stored. From the composer's stop
    // button the partial reply is kept as unfinishedReply() and the turn may be retried.
    void stop(bool fromComposer = false);
    // The site no longer knows the session: the account stays, shown as signed out, with its
    // history and drafts; the stored session cookie is deleted. Does nothing without an account
    // or when already expired.
    void expireSession() override;
    // Leaves the shared conversation on show (only the one of shareKey when given) and restores
    // the conversation window it replaced.
    void leaveSharedConversation(bool notify = true, std::optional<QString> shareKey = std::nullopt);

    // Uploads the pending turns one by one (their images first), then replaces the history by the
    // site's turns followed by those still pending. Never throws: the outcome is syncStatus().
    // Does nothing without a confirmed, unexpired account outside demo mode, while the scope is
    // not loaded, or while a synchronisation or a turn runs.
    QCoro::Task<void> sync();

    // --- Sending a turn ---
    // Sends a message (or lets the character open the conversation, or regenerates or edits the
    // last turn, given as replacement): the reply streams into partial(), is cleaned, stored in
    // the device history, captured as a device memory, spoken and synchronised. Never throws:
    // failures end in error(), with a retry offered when they came before the reply was stored.
    QCoro::Task<void> send(QString text, bool opener = false, std::optional<core::ChatTurn> replacement = {});
    // Sends the draft again with the request of the failed turn, reusing its turn id.
    QCoro::Task<void> retryReply();
    // The application left or returned to the foreground.
    void pause();
    void resume();
    // Speaks a reply; the character reacts when playback starts. Failures end in error().
    QCoro::Task<void> speak(QString reply);

    // --- Ending the conversation, shared conversations and replay ---
    // Ends the session. Unless skip, the character first writes a diary of the recorded turns,
    // which is archived and, when signed in, confirmed by the site (a diary written by an earlier
    // attempt is reused). The conversation is then emptied on the site and on the device. Gives
    // the diary entry pending at that moment; none when the room cannot send or the scope changed
    // while the diary was written. Throws core::ApiFailure (and reports it in diaryStatus()); the
    // conversation stays whenever it fails.
    QCoro::Task<std::optional<core::Json>> finishDiary(bool skip);
    // Stops the diary being written; a diary already written stays pending for the next ending.
    void cancelDiary();
    // Empties the conversation on the site and on the device at once. Throws core::ApiFailure.
    QCoro::Task<void> startConversation();
    // Speaks an earlier reply again; without speech error() asks for it.
    QCoro::Task<void> replay(QString reply);
    // Shows a conversation another user shared as a read-only first turn, hiding the history
    // until leaveSharedConversation(). Throws core::ApiFailure without a key or reply, or when
    // the room cannot send.
    void showSharedConversation(const core::Json &shared);
    bool isDiaryCancelled() const { return m_diaryCancelled; }
    // The client writing the diary; null when none is being written.
    providers::LlmClient *diaryClient() const { return m_diaryClient.get(); }

    // --- Attachments and voice input ---
    // Uploads a document for the next turn, or reads the text of a document or picture (ocr) or
    // of a recording (asr) into the composer. Never throws: failures end in error(); a result
    // that arrives after the input was reset or the scope, settings or session changed is dropped.
    QCoro::Task<void> attachDocument(QByteArray bytes, QString fileName, QString mediaType, bool ocr = false,
                                     bool asr = false);
    void removeFile(const QString &fileId);
    bool deepseekSupported() const;
    // Flips a DeepSeek option of the settings and stores them through configure().
    QCoro::Task<void> toggleDeepseek(QString key);
    // Starts the microphone, or stops it and transcribes the recording into the composer.
    // Never throws: failures end in error().
    QCoro::Task<void> toggleVoiceInput();

    // --- Background music ---
    // A player's pause (true) or play (false).
    using MusicSuspender = std::function<QCoro::Task<void>(bool)>;
    // Replaces an earlier callback of the same owner; while the music is suspended the new one
    // is called with true at once.
    void registerBackgroundMusic(QObject *owner, MusicSuspender suspend);
    void unregisterBackgroundMusic(QObject *owner);
    // Counted: the music plays again only once every suspension has been resumed. The players
    // registered at that moment are called in registration order, each awaited.
    QCoro::Task<void> suspendBackgroundMusic();
    QCoro::Task<void> resumeBackgroundMusic();
    int musicSuspensions() const { return m_musicSuspensions; }

signals:
    void changed();
    // The turns waiting to be stored on the site, the synchronisation or its status changed;
    // announced with changed().
    void syncChanged();
    // The workspace's memory source changed; announced with changed().
    void memorySourceChanged();
    // animation() is another object: one was set, or the one set is gone.
    void animationChanged();
    void streamTickChanged();
    void memoryRefreshChanged();

private:
    QCoro::Task<void> startUp();
    // Reloads the history, drafts and workspace of the current scope. Its failure (after the
    // scope was emptied and marked unloaded) reaches the caller; a load overtaken by a newer one
    // ends quietly.
    QCoro::Task<void> loadScope();
    void setHistory(QList<core::ChatTurn> history);
    void notifyChanged();
    void voiceChanged();
    void cookieChanged(core::SiteCookie kind, const QString &origin, const std::optional<QString> &cookie);
    // Keychain writes of one key happen in call order; a failed one does not hold up the next.
    QCoro::Task<void> writeCredential(QString key, std::optional<QString> value);
    void writeCredentialDetached(QString key, std::optional<QString> value);
    QString origin() const;
    QString sessionKey() const;
    QString accountKey() const;
    void setSessionCookie(std::optional<QString> cookie);
    QCoro::Task<void> rememberAccount();
    QCoro::Task<void> saveRecording();

    // --- Ending the conversation ---
    // Writes (unless one is pending), archives and confirms the diary; false when the scope
    // changed while it was written.
    QCoro::Task<bool> writeDiary(QString scope);
    QCoro::Task<bool> streamDiary(QString scope, core::Json card);
    core::Json diaryEntry(const QString &text, const core::Json &card) const;
    QCoro::Task<void> deleteSiteConversation(const QString &expiredMessage);
    // The emptied history and recording of the scope, then its drafts in the given order.
    QCoro::Task<void> storeEmptyConversation(QString scope, QStringList draftKeys);
    std::shared_ptr<providers::LlmClient> m_diaryClient;
    bool m_diaryCancelled = false;

    // --- Attachments and voice input ---
    struct InputMark;
    InputMark noteInput() const;
    bool isInputCurrent(const InputMark &mark) const;
    QCoro::Task<void> uploadAttachment(InputMark mark, QByteArray bytes, QString fileName, QString mediaType,
                                       bool ocr, bool asr);
    QCoro::Task<void> stopVoiceInput();
    QCoro::Task<void> startVoiceInput();

    // --- Background music ---
    struct MusicOwner
    {
        QPointer<QObject> owner;
        MusicSuspender suspend;
    };
    QCoro::Task<void> callMusicOwners(bool suspend);
    QList<MusicOwner> m_musicOwners;
    int m_musicSuspensions = 0;

    // --- Sending a turn ---
    struct TurnPlan;
    QCoro::Task<void> runTurn(std::shared_ptr<TurnPlan> plan);
    bool isTurnCurrent(const TurnPlan &plan) const;
    providers::LlmTurnInput modelInput(const TurnPlan &plan);
    QCoro::Task<void> storeReplacementOnSite(const TurnPlan &plan, const QString &reply);
    core::ChatTurn builtTurn(const TurnPlan &plan, const QString &reply) const;
    // Arms the one refresh of the streamed reply: streamTick rises at most once per 32 ms.
    void streamChanged();
    QTimer *m_streamTimer = nullptr;

    // (Re)starts the room's event subscription and the periodic retry.
    void startRetry();
    // Ends the event subscription; every late callback of it, and its timers, are silenced.
    void closeEvents();

    // Session and account helpers.
    struct NotedSession;
    void requireNoOperation() const;
    NotedSession noteSession() const;
    // Puts a noted session back after a failed sign-in; with switched, also the remembered
    // account and the scope that the attempt replaced. Its own failures are only logged.
    QCoro::Task<void> restoreSession(NotedSession noted, bool switched);
    QCoro::Task<void> endSessionSwitch(std::exception_ptr failure, NotedSession noted, bool switched);
    void raiseMemoryRefresh();

    providers::LlmClient &m_llm;
    core::SiteClient &m_siteClient;
    core::DeviceRoomStorage &m_storage;
    providers::AudioVoice &m_voice;
    platform::Geolocation *m_geolocation;
    const core::Clock &m_clock;

    core::RoomSettings m_settings;
    std::optional<core::Account> m_account;
    bool m_expired = false;
    bool m_sessionVerified = false;
    bool m_sessionChecking = false;
    bool m_loading = true;

    VisibleTurns::Turns m_history;
    QList<core::ChatTurn> m_recordedTurns;
    std::optional<core::Json> m_pendingDiary;
    QString m_draft;
    std::optional<core::Json> m_imageDraft;
    core::Json m_files = core::Json::array();
    std::optional<QString> m_pendingId;
    std::optional<core::DateTimeValue> m_sessionStart;
    VisibleTurns::TurnIds m_hiddenTurnIds;
    std::optional<core::Json> m_sharedConversation;
    std::optional<core::ChatTurn> m_sharedTurn;
    std::optional<core::DateTimeValue> m_savedSessionStart;
    VisibleTurns::TurnIds m_savedHiddenTurnIds;
    mutable VisibleTurns m_visibleTurns;

    bool m_sending = false;
    qint64 m_generation = 0;
    std::optional<qint64> m_committing;
    std::optional<TurnRequest> m_currentRequest;
    std::optional<TurnRequest> m_retryRequest;
    std::optional<int> m_retryStatus;
    QString m_unfinishedReply;
    QString m_pendingPrompt;
    StreamText m_partial;
    qint64 m_streamTick = 0;

    QString m_error;
    // Damaged stored values set aside since error() last named them; a load that succeeds names them.
    QStringList m_resetValues;
    QString m_syncStatus;
    // The pending count, synchronisation and status that syncChanged() last announced.
    std::tuple<int, bool, QString> m_announcedSync;
    QString m_announcedMemorySource;
    QString m_diaryText;
    QString m_diaryStatus;

    bool m_busy = false;
    bool m_syncing = false;
    bool m_inputBusy = false;
    bool m_listening = false;
    bool m_paused = false;
    bool m_voicePlaying = false;
    qint64 m_inputGeneration = 0;
    qint64 m_memoryRefresh = 0;

    // The scope whose history and drafts were read last; none while a load runs and after one
    // failed.
    std::optional<QString> m_loadedScope;
    quint64 m_scopeGeneration = 0;
    core::WriteChain m_credentialWrites;
    QHash<QString, QPointer<QObject>> m_articleDrafts;

    // Synchronisation, the periodic retry and the room's event subscription.
public:
    qint64 eventGeneration() const { return m_eventGeneration; }
    // The scope and session cookie of the open subscription.
    const std::optional<QString> &eventKey() const { return m_eventKey; }
    bool isEventSubscribed() const { return bool(m_eventSubscription); }
    // Events taken and not yet acted on.
    bool isChatEventPending() const { return m_chatEventPending; }
    bool isMemoryEventPending() const { return m_memoryEventPending; }

private:
    // Steps of one synchronisation; false when it stopped because the scope changed.
    QCoro::Task<bool> uploadAndMerge(QString scope);
    // The current copy of the turn uploaded to the site (its image first); none when it stopped.
    QCoro::Task<std::optional<core::ChatTurn>> uploadTurn(QString scope, core::ChatTurn turn);
    bool isScope(const QString &scope) const;
    std::optional<core::ChatTurn> turnWithId(const QString &id) const;
    // Puts turn in place of the history's turn with its id and stores the history.
    QCoro::Task<void> replaceTurn(QString scope, core::ChatTurn turn);
    void reportSyncFailure(const std::exception_ptr &failure);
    void armRetryTimer();
    void retryTick();
    void startEvents();
    QCoro::Task<void> followEvents(QString siteUrl, qint64 generation, QString scope, std::shared_ptr<core::Gate> stop);
    void takeEvent(const core::RoomServerEvent &event, qint64 generation, const QString &scope);
    void reconnectEvents(qint64 generation, const QString &scope);
    void scheduleEventRefresh();
    QCoro::Task<void> refreshFromEvents(qint64 generation, bool chat, bool memory);

    QPointer<QTimer> m_retryTimer;
    // Opened to end the subscription's stream; none while no subscription is open.
    std::shared_ptr<core::Gate> m_eventSubscription;
    QPointer<QTimer> m_reconnectTimer;
    QPointer<QTimer> m_eventRefreshTimer;
    std::optional<QString> m_eventKey;
    qint64 m_eventGeneration = 0;
    bool m_chatEventPending = false;
    bool m_memoryEventPending = false;

    std::unique_ptr<core::Session> m_session;
    // Built last: the workspace reads the fields above from its constructor on.
    std::unique_ptr<IdleRoomAnimation> m_idleAnimation;
    QPointer<RoomAnimation> m_animation;
    QMetaObject::Connection m_animationGone;
    std::unique_ptr<providers::DeepseekClient> m_deepseek;
    std::unique_ptr<RoomVoiceInput> m_voiceInput;
    std::unique_ptr<RoomWorkspace> m_workspace;
};

} // namespace room_engine
