#pragma once

#include "core/async.h"
#include "core/chat_turn.h"
#include "core/json.h"
#include "room_engine/room_workspace_host.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace room_context {
class ModelCall;
class RoomContextPack;
class RoomTools;
}

namespace room_engine {

class RoomArchive;

// The room's data of the current scope beside the chat history: the visitor profile, the room
// note, the site's environment facts, the memories kept on this device and the memory source of a
// signed-in account, with the diary archive and the tool-server client. Emits changed() after
// every change.
//
// A scope is switched as a whole: load reads everything of the new scope before it replaces
// anything, and a failed load clears the data and leaves the workspace unloaded, in which state
// nothing is written, so one account's data can never be stored under another account's keys.
class RoomWorkspace : public QObject
{
    Q_OBJECT

public:
    // controller owns the workspace and outlives it.
    explicit RoomWorkspace(RoomWorkspaceHost &controller, QObject *parent = nullptr);
    ~RoomWorkspace() override;

    RoomWorkspaceHost &controller() const { return m_controller; }
    RoomArchive &archive() const { return *m_archive; }
    room_context::RoomTools &tools() const { return *m_tools; }

    // Reloads everything of the controller's current scope. A stored value that cannot be read
    // (not JSON, of the wrong kind) is set aside and read as empty; the result names those values
    // for the room's notice. A load overtaken by a later one changes nothing and ends quietly. A
    // failed read clears the scope's data, leaves the workspace unloaded and reaches the caller.
    QCoro::Task<QStringList> load();
    // Whether the last successful load was of the controller's current scope.
    bool isLoaded() const;
    // Drops the scope's data (the diary archive keeps the scope's own) and leaves the workspace
    // unloaded, for a scope whose other device state could not be read; a load still running
    // ends quietly.
    void unload();

    // Writes the workspace record of the scope, then queues the write of the device memories.
    // Does nothing while unloaded. Throws core::ApiFailure "草稿保存失败".
    QCoro::Task<void> persist();

    // One site request with the current site address; the whole reply object. Throws
    // core::ApiFailure 409 "账号已切换，请重试" when the scope changed while it waited (the site
    // may have carried the request out), and the site client's failures.
    QCoro::Task<core::Json> request(QString method, QString path, std::optional<core::Json> body = {});

    // Reloads the environment facts from the site, with the device's position when locate is set.
    // Never throws: the outcome is worldStatus(). Does nothing while a shared scene is shown; an
    // answer that arrives after a newer load is dropped without a word.
    QCoro::Task<void> refreshWorld(bool locate = false);

    // Stores a finished turn as a device memory (or, with replace, first drops the unedited
    // captures of that turn). Does nothing while unloaded. Throws the failures of persist and
    // 409 when the memory identity changed meanwhile.
    QCoro::Task<void> captureGuestTurn(core::ChatTurn turn, bool replace = false);

    // Trimmed; then persisted and announced. Do nothing while unloaded.
    QCoro::Task<void> saveProfile(QString nickname, QString signature);
    // Untrimmed; then persisted and announced.
    QCoro::Task<void> saveNote(QString text);

    const core::Json &world() const { return m_world; }
    // The environment of a shared conversation on show; while set it stands in for world().
    // The controller sets and clears it with the shared view and announces the change itself.
    const std::optional<core::Json> &sharedScene() const { return m_sharedScene; }
    void setSharedScene(std::optional<core::Json> scene) { m_sharedScene = std::move(scene); }
    const core::Json &profile() const { return m_profile; }
    const QString &note() const { return m_note; }
    // "已更新" or the failure of the last environment refresh; survives loads.
    const QString &worldStatus() const { return m_worldStatus; }
    const core::Json &localMemories() const { return m_localMemories; }
    const core::Json &guestMemories() const { return m_guestMemories; }
    // "local" or "cloud"; always "local" for a guest after a load.
    const QString &memorySource() const { return m_memorySource; }
    const QString &choiceFingerprint() const { return m_choiceFingerprint; }
    bool memoryChoiceRequired() const { return m_memoryChoiceRequired; }
    bool memoryChoiceBusy() const { return m_memoryChoiceBusy; }
    bool memoryChoiceLoading() const { return m_memoryChoiceLoading; }
    const QString &memoryChoiceError() const { return m_memoryChoiceError; }
    const QString &memoryChoiceProgress() const { return m_memoryChoiceProgress; }
    bool memoryEditing() const { return m_memoryEditing; }
    const std::optional<core::Json> &editingMemory() const { return m_editingMemory; }
    std::optional<qint64> cloudMemoryCount() const { return m_cloudMemoryCount; }
    // The longest memory content the site accepts.
    qint64 maxContentLength() const { return m_maxContentLength; }
    quint64 loadGeneration() const { return m_loadGeneration; }
    quint64 choiceGeneration() const { return m_choiceGeneration; }

    // Keys of the device memories. Each may throw the site address's format error.
    // Scheme, host and port of the site address.
    QString origin() const;
    // Without account "demo" in demo mode, else origin + ":guest"; with one (demo or not)
    // origin + ":user-local:" + the account id.
    QString localMemoryKey() const;
    // "demo" in demo mode, else origin + ":guest", whoever is signed in.
    QString guestMemoryKey() const;
    // origin + ":roomMemorySource:" + the account id or "guest".
    QString choiceKey() const;
    // localMemoryKey + "|" + memorySource: whose memories an operation works on.
    QString memoryIdentity() const;
    // Throws core::ApiFailure 409 "登录身份或记忆来源已变化，请重新操作" unless the identity is
    // still the given one.
    void requireMemoryIdentity(const QString &identity) const;

    // The device memories of key, after the last queued write of that key has ended; else the
    // legacy list; else the "memories" of the workspace record of the key's scope.
    QCoro::Task<core::Json> readLocalMemories(QString key, std::optional<core::Json> legacy = {});
    // Queues the write of the memory list of key behind the earlier writes of that key; the rows
    // are encoded at once. Its failure reaches this caller only.
    QCoro::Task<void> persistMemories(QString key, core::Json rows);

    // Checks whether the signed-in account must choose where its memories live: offered when the
    // guest memories of this device changed since the account's last choice, or always with
    // force. Never throws; a failure to read the guest memories becomes memoryChoiceError().
    QCoro::Task<void> refreshMemoryChoice(bool force = false);

    // Memories of the store in use, and the memory-source choice. The site's store serves a
    // signed-in account whose source is not "local", the device's store everything else. Every
    // operation fails with core::ApiFailure 409 "登录身份或记忆来源已变化，请重新操作" when
    // memoryIdentity() changed while it waited.
    struct MemoryTimeLimits
    {
        std::chrono::milliseconds status{8000};
        std::chrono::milliseconds batch{20000};
    };
    void setMemoryTimeLimits(MemoryTimeLimits limits) { m_memoryTimeLimits = limits; }
    // Signed in, the site's store in use and the session not expired.
    bool cloudMemoryAvailable() const;
    // Where the memories in use live, in one sentence for the user.
    QString memoryLocationText() const;
    // A page {"items", "total", "hasMore"} of at most 80 records from offset, matching query
    // (anywhere in the record, ignoring case) and type ("" for all).
    QCoro::Task<core::Json> memories(qint64 offset, QString query, QString type);
    QCoro::Task<core::Json> memoryDetail(core::Json record);
    // Creates or replaces the record; a device record moves to the end, marked as edited. Throws
    // the score checks' refusals before anything is stored.
    QCoro::Task<void> saveMemory(core::Json record);
    // One record by id, or every record of the store in use.
    QCoro::Task<void> deleteMemory(std::optional<QString> id);
    // Applies a choice: "local" imports the guest memories into the account's device memories,
    // "merge" uploads them with the account's device memories, "cloud" moves nothing. A failure
    // also becomes memoryChoiceError() and keeps the stored choice as it was.
    QCoro::Task<void> chooseMemorySource(QString mode);
    // The memory manager's record open for editing (none when it closed); a choice waits for it.
    void setEditingMemory(std::optional<core::Json> record);

    // --- Turn context and model tools ---
    // Time limits of the site sources of a turn; tests shorten them.
    struct ContextLimits
    {
        // Site memories, persona memories, the site feed and the growth status.
        std::chrono::milliseconds source{2000};
        std::chrono::milliseconds relationship{1200};
    };
    void setContextLimits(ContextLimits limits) { m_contextLimits = limits; }

    // The reference block of a turn: the time, environment, knowledge, memories, site feed,
    // persona memories, relationship, growth and tool results, packed for the chat endpoint.
    // excludedTurnIds: the turn answered and the turns of the recent conversation sent with it
    // (their memories are never offered). isCurrent turns false when the turn is abandoned.
    // cacheKey: a repeated call with the same key reuses the sources of the last one and reads
    // only the memories again. protocol: the turn's (turnProtocol); Ollama's smaller context
    // window gets a smaller block. Throws core::ApiFailure "账号已切换", 409 when the memory identity
    // changed, "对话已取消", and the image tool's failures; the other sources fail silently.
    QCoro::Task<room_context::RoomContextPack> context(QString question, QStringList excludedTurnIds,
                                                       std::optional<core::Json> image,
                                                       std::function<bool()> isCurrent, QString cacheKey,
                                                       QString protocol);
    // The tools the model may call in a turn with or without an image.
    core::Json modelTools(const std::optional<core::Json> &image) const;
    // Runs one tool call of the model: {"content": text, "isError": false}. Throws
    // core::ApiFailure "模型工具未授权" for a tool not offered in this turn, the argument check's
    // failures and the tool server's.
    QCoro::Task<core::Json> executeModelTool(room_context::ModelCall call, std::optional<core::Json> image);

signals:
    void changed();
    // A memory-source choice was applied: every view of the memories reloads.
    void memorySourceChosen();
    // A turn's memories could not be read: the room shows status as its synchronisation state.
    void syncStatusReported(const QString &status);

private:
    struct ScopeData;

    QCoro::Task<ScopeData> readScope(QString scope);
    void apply(ScopeData data);
    void clearScope();
    void resetMemoryChoice();
    QCoro::Task<QString> locationQuery();

    // Memories and the memory-source choice.
    bool usesSiteStore() const;
    // memoryIdentity() equals identity (false while the site address is invalid).
    bool hasMemoryIdentity(const QString &identity) const;
    QCoro::Task<core::Json> siteMemoryRequest(QString method, QString path, std::optional<core::Json> body = {});
    QCoro::Task<void> mergeIntoSite(QString identity, QString accountId, core::Json records);
    MemoryTimeLimits m_memoryTimeLimits;

    RoomWorkspaceHost &m_controller;
    std::unique_ptr<room_context::RoomTools> m_tools;
    RoomArchive *m_archive = nullptr;

    core::Json m_world = core::Json::object();
    std::optional<core::Json> m_sharedScene;
    core::Json m_profile = core::Json::object();
    QString m_note;
    QString m_worldStatus;
    core::Json m_localMemories = core::Json::array();
    core::Json m_guestMemories = core::Json::array();
    QString m_memorySource = QStringLiteral("cloud");
    QString m_choiceFingerprint;
    bool m_memoryChoiceRequired = false;
    bool m_memoryChoiceBusy = false;
    bool m_memoryChoiceLoading = false;
    QString m_memoryChoiceError;
    QString m_memoryChoiceProgress;
    bool m_memoryEditing = false;
    std::optional<core::Json> m_editingMemory;
    std::optional<qint64> m_cloudMemoryCount;
    qint64 m_maxContentLength = 12000;
    quint64 m_loadGeneration = 0;
    quint64 m_choiceGeneration = 0;
    // The scope whose load succeeded last; none before the first and after a failed load.
    std::optional<QString> m_loadedScope;
    core::WriteChain m_memoryWrites;

    // --- Turn context ---
    QCoro::Task<core::Json> chatMemories(QString question, QStringList excludedTurnIds,
                                         std::optional<QStringList> memoryIds);
    QCoro::Task<core::Json> buildSources(QString question, QStringList excludedTurnIds, std::optional<core::Json> image,
                                         core::Json rows, std::function<void()> checkCurrent);
    // The answer of one site source within limit, or none when it failed or timed out.
    QCoro::Task<std::optional<core::Json>> siteSource(QString path, std::chrono::milliseconds limit,
                                                      std::function<void()> checkCurrent);
    ContextLimits m_contextLimits;
    std::optional<QString> m_contextCacheKey;
    core::Json m_contextCacheSources;
    core::Json m_contextCacheMemories = core::Json::array();
};

} // namespace room_engine
