/*
 * Reads a scope's stored records into memory, writes changes back, and guards both against an
 * account or scope switch during a wait. load gathers the values through readScope into a
 * ScopeData, hands them to apply and sets m_loadedScope last; from then on isLoaded lets the
 * saving methods through. Those change the field first and then call persist, which writes the
 * workspace record before the memory list. A coroutine may resume after the object is gone or
 * another load has begun, so the code keeps a QPointer to itself and compares m_loadGeneration,
 * the scope or the memory identity after waiting.
 */
#include "room_engine/room_workspace.h"

#include "core/account.h"
#include "core/clock.h"
#include "core/device_room_storage.h"
#include "core/endpoints.h"
#include "core/failures.h"
#include "core/random_ids.h"
#include "core/room_settings.h"
#include "core/site/site_client.h"
#include "room_context/context/room_memory_search.h"
#include "room_context/tools/room_tools.h"
#include "room_engine/room_archive.h"
#include "room_engine/room_engine_logging.h"
#include "room_engine/room_memory_import.h"
#include "room_engine/stored_value_reset.h"
#include "services/geolocation.h"

#include <QPointer>

#include <chrono>

namespace room_engine {

namespace {

using core::Json;
using namespace std::chrono_literals;

const QString kWorkspaceSuffix = QStringLiteral(".room-workspace");
const QString kMemoriesSuffix = QStringLiteral(".room-memories");
constexpr auto kPositionTimeout = 15s;
constexpr qsizetype kSummaryUnits = 280;

QString workspaceDamaged()
{
    return QStringLiteral("本机房间数据已损坏");
}

// The way JavaScript writes a number ("31.23", "25").
QString decimalText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Everything of one scope, read before any of it replaces the workspace's fields.
struct RoomWorkspace::ScopeData
{
    Json profile = Json::object();
    QString note;
    Json world = Json::object();
    QString memorySource;
    QString choiceFingerprint;
    Json localMemories = Json::array();
    // What was damaged, set aside and read as empty, named for the room's notice.
    QStringList reset;
};

RoomWorkspace::RoomWorkspace(RoomWorkspaceHost &controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_tools(std::make_unique<room_context::RoomTools>())
{
    // The callbacks ask the controller at each call instead of holding copies, so the archive sees
    // an account, scope or address change at once. The first one includes isLoaded(), and load()
    // sets m_loadedScope only after the archive's own load, so it answers false throughout the
    // first load of a new scope.
    RoomArchive::Callbacks callbacks{
        [this] {
            const core::RoomSettings &settings = m_controller.settings();
            return !settings.demo && m_controller.account() && !m_controller.isExpired()
                && !m_controller.isSessionChecking() && isLoaded();
        },
        [this] { return m_controller.account() ? m_controller.account()->id : QString(); },
        [this] { return m_controller.scope(); },
        [this] { return m_controller.settings().siteUrl; },
    };
    m_archive = new RoomArchive(controller.storage(), &controller.siteClient(), std::move(callbacks),
                                controller.clock(), this);
    connect(m_archive, &RoomArchive::changed, this, &RoomWorkspace::changed);
}

// Defined here because the header only forward-declares RoomTools, and unique_ptr needs the
// complete type to delete it.
RoomWorkspace::~RoomWorkspace() = default;

bool RoomWorkspace::isLoaded() const
{
    // Compares with the controller's scope at the moment of the call, so the answer turns false as
    // soon as the scope changes, before any new load has started. That is what stops persist()
    // from writing the old fields under the new scope's key.
    return m_loadedScope && *m_loadedScope == m_controller.scope();
}

void RoomWorkspace::unload()
{
    // A suspended load() compares its own number with this one after each wait; the new value
    // makes it return an empty list without touching the cleared fields.
    ++m_loadGeneration;
    ++m_choiceGeneration;
    clearScope();
    m_loadedScope.reset();
    emit changed();
}

QCoro::Task<QStringList> RoomWorkspace::load()
{
    // The number and the scope are taken together before the first wait. If two loads start in the
    // same pass of the event loop, the first sees the second's number after the zero delay and
    // ends before reading anything.
    const quint64 generation = ++m_loadGeneration;
    const QString scope = m_controller.scope();
    QPointer<RoomWorkspace> self(this);
    co_await core::delay(0ms);
    if (!self || m_loadGeneration != generation)
        co_return {};

    std::exception_ptr failure;
    std::optional<ScopeData> data;
    try {
        ScopeData read = co_await readScope(scope);
        data.emplace(std::move(read));
    } catch (...) {
        // A handler cannot contain co_await, so the exception is kept and the remaining steps run
        // first. It is thrown again further down, unless a newer load has made it irrelevant.
        failure = std::current_exception();
    }
    // Must stand before apply(): a slow read of an earlier scope would otherwise overwrite what a
    // newer load has put in place.
    if (!self || m_loadGeneration != generation)
        co_return {};
    QStringList reset;
    if (data) {
        reset = data->reset;
        apply(std::move(*data));
    }
    ++m_choiceGeneration;
    resetMemoryChoice();

    // The diary follows the scope even when the workspace's own records failed, so that nothing
    // of the previous scope stays in memory.
    try {
        const bool diaryReset = co_await m_archive->load();
        if (diaryReset)
            reset.append(stored_value::kDiary);
    } catch (...) {
        // The first failure wins: a diary error is reported only when the workspace's own records
        // were read.
        if (!failure)
            failure = std::current_exception();
    }
    if (!self || m_loadGeneration != generation)
        co_return {};
    if (failure) {
        // The fields may hold this scope's data (only the diary failed) or still the previous
        // scope's (the read failed). Both are cleared before the caller learns of the failure.
        clearScope();
        m_loadedScope.reset();
        emit changed();
        std::rethrow_exception(failure);
    }
    // Set only after all reads have succeeded, because it opens the way for writes. It takes the
    // scope captured at the start: if the controller has moved on meanwhile, isLoaded() stays
    // false.
    m_loadedScope = scope;
    emit changed();
    if (m_controller.account()) {
        // Runs on its own, so load() neither waits for the check nor fails with it; an error only
        // reaches the log.
        core::runDetached(refreshMemoryChoice(), [](std::exception_ptr error) {
            core::logFailure(lcRoomEngine(), QtWarningMsg, "memory choice not checked", error);
        });
    }
    co_return reset;
}

QCoro::Task<RoomWorkspace::ScopeData> RoomWorkspace::readScope(QString scope)
{
    QPointer<RoomWorkspace> self(this);
    core::DeviceRoomStorage &storage = m_controller.storage();
    // Account, demo flag and both keys are fixed before the first wait, so that all records read
    // here belong to one identity even if the controller changes in between. An invalid site
    // address makes the key functions throw, which load() treats as a failed read.
    const std::optional<core::Account> account = m_controller.account();
    const bool demo = m_controller.settings().demo;
    const QString choice = account ? choiceKey() : QString();
    const QString memoryKey = localMemoryKey();

    ScopeData data;
    const auto asRecord = [](const QString &text) { return storedObject(text, workspaceDamaged()); };
    const Json record =
        co_await readDraftOrReset(storage, scope + kWorkspaceSuffix, stored_value::kWorkspace, data.reset, asRecord);
    data.profile = core::jsonMap(core::jsonMember(record, "profile"));
    data.note = core::jsonScalarText(core::jsonMember(record, "note"));
    data.world = core::jsonMap(core::jsonMember(record, "world"));

    Json stored = Json::object();
    if (account)
        stored = co_await readDraftOrReset(storage, choice, stored_value::kMemoryChoice, data.reset, asRecord);
    if (!self)
        co_return data;
    // A guest's memories always live on the device.
    const bool local = !account || core::isText(core::jsonMember(stored, "mode"), "local");
    // For an account, everything except a stored "local" means "cloud", including a missing choice
    // and one that was just reset.
    data.memorySource = local ? QStringLiteral("local") : QStringLiteral("cloud");
    data.choiceFingerprint = core::jsonScalarText(core::jsonMember(stored, "fingerprint"));

    // An account in demo mode starts without the guest's memories of the demo workspace.
    const Json legacy = !account || !demo ? core::jsonRows(core::jsonMember(record, "memories")) : Json::array();
    std::exception_ptr failure;
    try {
        // A list is always passed, even an empty one. With no list, readLocalMemories would look
        // into the workspace record itself and bring back the very rows held back above for an
        // account in demo mode.
        Json memories = co_await readLocalMemories(memoryKey, legacy);
        data.localMemories = std::move(memories);
        co_return data;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a value that was read and found damaged may be set aside. Any other failure, such as a
    // failed read, says nothing about the stored memories and must leave them where they are.
    if (!isDamagedValue(failure))
        std::rethrow_exception(failure);
    core::logFailure(lcRoomEngine(), QtWarningMsg, "damaged device memories set aside", failure);
    // Has to finish before the second read below, which would otherwise meet the same damaged
    // value again.
    co_await storage.setAsideDraft(memoryKey + kMemoriesSuffix);
    data.reset.append(stored_value::kMemories);
    if (!self)
        co_return data;
    // What the workspace record still holds of them, if anything.
    Json memories = co_await readLocalMemories(memoryKey, legacy);
    data.localMemories = std::move(memories);
    co_return data;
}

void RoomWorkspace::apply(ScopeData data)
{
    // Emits nothing; the callers announce the change once the whole state is consistent.
    m_profile = std::move(data.profile);
    m_note = std::move(data.note);
    m_world = std::move(data.world);
    m_memorySource = std::move(data.memorySource);
    m_choiceFingerprint = std::move(data.choiceFingerprint);
    m_localMemories = std::move(data.localMemories);
}

void RoomWorkspace::clearScope()
{
    ScopeData empty;
    // The same default readScope gives when no choice is stored. The world status, the shared
    // scene and the diary are not part of ScopeData and stay as they are.
    empty.memorySource = m_controller.account() ? QStringLiteral("cloud") : QStringLiteral("local");
    apply(std::move(empty));
    resetMemoryChoice();
}

void RoomWorkspace::resetMemoryChoice()
{
    m_memoryChoiceRequired = false;
    m_memoryChoiceBusy = false;
    m_memoryChoiceLoading = false;
    m_memoryEditing = false;
    m_editingMemory.reset();
    m_cloudMemoryCount.reset();
    m_memoryChoiceProgress.clear();
    m_memoryChoiceError.clear();
    m_guestMemories = Json::array();
}

QCoro::Task<void> RoomWorkspace::persist()
{
    if (!isLoaded())
        co_return;
    QPointer<RoomWorkspace> self(this);
    // Scope, key and list are copied before the first wait, so both writes describe the same
    // moment even if the account or the memories change between them.
    const QString scope = m_controller.scope();
    const QString memoryKey = localMemoryKey();
    const Json memories = m_localMemories;

    Json record = Json::object();
    record["profile"] = m_profile;
    record["note"] = core::toUtf8(m_note);
    record["world"] = m_world;
    // A guest's list is kept here as well as under its own key, and readScope falls back on this
    // copy when the other is damaged. For an account the list is written empty, so after a save no
    // such copy remains.
    record["memories"] = m_controller.account() ? Json::array() : memories;
    co_await m_controller.storage().saveDraft(scope + kWorkspaceSuffix, core::jsonDumpText(record));
    // Each encoding of a long memory list takes milliseconds; the event loop runs between them.
    co_await core::delay(0ms);
    if (!self)
        co_return;
    co_await persistMemories(memoryKey, memories);
}

QCoro::Task<void> RoomWorkspace::persistMemories(QString key, Json rows)
{
    const QString text = core::jsonDumpText(rows);
    core::DeviceRoomStorage *storage = &m_controller.storage();
    const QString draftKey = key + kMemoriesSuffix;
    // Captures the storage pointer and copies of the texts, not the workspace: a write waiting
    // behind others stores the rows as they were when it was queued.
    auto write = [storage, draftKey, text] { return storage->saveDraft(draftKey, text); };
    co_await m_memoryWrites.run(key, write);
}

QCoro::Task<Json> RoomWorkspace::readLocalMemories(QString key, std::optional<Json> legacy)
{
    core::DeviceRoomStorage &storage = m_controller.storage();
    // Without this wait a read could return the list from before a write that is still queued.
    co_await m_memoryWrites.settled(key);
    const QString text = co_await storage.checkedDraft(key + kMemoriesSuffix);
    // Empty text means that no record exists. A saved empty list is the text "[]", which is not
    // empty, so memories that were all deleted do not come back from the older places below.
    if (!text.isEmpty())
        co_return core::jsonRows(storedList(text, QStringLiteral("本机记忆已损坏")));
    if (legacy)
        co_return core::jsonRows(*legacy);

    // Before memories had records of their own, an account's lived in its scope's workspace record.
    QString scope = key;
    // Turns a memory key into a scope: ORIGIN:user-local:42 becomes ORIGIN:42, the 12 characters
    // of the marker giving way to one colon. A guest key has no marker and is used unchanged.
    const qsizetype marker = scope.indexOf(u":user-local:");
    if (marker >= 0)
        scope.replace(marker, qsizetype(sizeof(":user-local:") - 1), QStringLiteral(":"));
    const QString workspaceText = co_await storage.draft(scope + kWorkspaceSuffix);
    if (workspaceText.isEmpty())
        co_return Json::array();
    const Json record = storedObject(workspaceText, workspaceDamaged());
    co_return core::jsonRows(core::jsonMember(record, "memories"));
}

QCoro::Task<Json> RoomWorkspace::request(QString method, QString path, std::optional<Json> body)
{
    const QString scope = m_controller.scope();
    QPointer<RoomWorkspace> self(this);
    Json reply = co_await m_controller.siteClient().request(m_controller.settings().siteUrl, method, path, body);
    // Checked after the reply, so that data fetched for one account is never handed to code that
    // now works for another. The site client's own failures pass through before this point.
    if (!self || m_controller.scope() != scope)
        throw core::ApiFailure(QStringLiteral("账号已切换，请重试"), 409);
    co_return reply;
}

QCoro::Task<QString> RoomWorkspace::locationQuery()
{
    platform::Geolocation *location = m_controller.geolocation();
    if (!location)
        throw core::StateError(QStringLiteral("no location service"));
    platform::LocationPermission permission = co_await location->checkPermission();
    // Only a plain refusal is asked about again, and only once; DeniedForever fails without a
    // prompt.
    if (permission == platform::LocationPermission::Denied) {
        const platform::LocationPermission answer = co_await location->requestPermission();
        permission = answer;
    }
    if (permission == platform::LocationPermission::Denied || permission == platform::LocationPermission::DeniedForever)
        throw core::ApiFailure(QStringLiteral("定位未授权，仍使用站点提供的环境信息"));
    const platform::GeoPosition position = co_await location->currentPosition(kPositionTimeout);
    // Latitude 31.23, longitude 121.47 and accuracy 25 give "?lat=31.23&lon=121.47&accuracy=25".
    co_return QStringLiteral("?lat=") + decimalText(position.latitude) + QStringLiteral("&lon=")
        + decimalText(position.longitude) + QStringLiteral("&accuracy=") + decimalText(position.accuracy);
}

QCoro::Task<void> RoomWorkspace::refreshWorld(bool locate)
{
    if (m_sharedScene)
        co_return;
    // Only remembered here, not raised: a refresh does not disturb a running load, but a load that
    // starts later makes this refresh drop its answer.
    const quint64 generation = m_loadGeneration;
    QPointer<RoomWorkspace> self(this);
    std::exception_ptr failure;
    try {
        QString query;
        if (locate) {
            // A refused or failed position jumps to the handler, so the site is not asked and
            // m_world keeps its value; the reason becomes the status.
            const QString located = co_await locationQuery();
            query = located;
        }
        if (!self)
            co_return;
        // Microseconds to milliseconds: 1,700,000,000,123,456 becomes 1,700,000,000,123.
        const qint64 now = m_controller.clock().microsecondsSinceEpoch() / 1000;
        const Json reply = co_await request(QStringLiteral("GET"),
                                            QStringLiteral("/api/room/world/live/") + QString::number(now) + query);
        if (!self || m_loadGeneration != generation)
            co_return;
        m_world = core::jsonMap(core::jsonMember(reply, "data"));
        m_worldStatus = QStringLiteral("已更新");
        co_await persist();
    } catch (...) {
        failure = std::current_exception();
    }
    // After a newer load the answer, or the failure, belongs to a scope no longer shown.
    if (!self || m_loadGeneration != generation)
        co_return;
    if (failure)
        m_worldStatus = core::failureMessage(failure, QStringLiteral("环境暂不可用，保留上次信息"));
    emit changed();
}

QCoro::Task<void> RoomWorkspace::captureGuestTurn(core::ChatTurn turn, bool replace)
{
    if (!isLoaded())
        co_return;
    // A guest's turn always goes on. An account's goes on when either the turn or the current
    // choice says "local"; only when neither does is it left out.
    if (m_controller.account() && turn.memorySource() != u"local" && m_memorySource != u"local")
        co_return;
    const QString memoryKey = localMemoryKey();
    // A turn that names the key it belongs to is dropped if another identity is now in use; a turn
    // without a key counts as the current one's.
    if (turn.localMemoryKey().value_or(memoryKey) != memoryKey)
        co_return;
    const QString identity = memoryIdentity();

    const QString text = QStringLiteral("用户：") + turn.user() + QStringLiteral("\n绮沙罗：") + turn.assistant();
    // The pattern is tested on question and answer together, so a sensitive reply alone is enough
    // to keep the turn out.
    const bool captured = turn.isMemoryEnabled() && !turn.user().isEmpty()
        && !room_context::sensitiveRoomMemory().test(text);
    // With replace, a turn that may not be stored still continues, because its earlier records
    // have to be removed.
    if (!captured && !replace)
        co_return;

    const std::string turnId = core::toUtf8(turn.id());
    const auto fromTurn = [&turnId](const Json &record) {
        return core::jsonScalarUtf8(core::jsonMember(record, "sourceTurnId")) == turnId;
    };
    Json rows = Json::array();
    bool alreadyCaptured = false;
    for (const Json &record : m_localMemories) {
        // Only an exact true protects a record. One that was edited by hand survives a replace and
        // then counts as the turn's capture, so the new text is not added beside it.
        if (replace && fromTurn(record) && core::jsonMember(record, "manuallyEdited") != Json(true))
            continue;
        alreadyCaptured = alreadyCaptured || fromTurn(record);
        rows.push_back(record);
    }
    if (captured && !alreadyCaptured) {
        const core::Clock &clock = m_controller.clock();
        const std::string stamp = core::toUtf8(
            roomMemoryTimestamp(core::DateTimeValue::utcFromMicroseconds(clock.microsecondsSinceEpoch())));
        Json record = Json::object();
        record["id"] = core::toUtf8(core::newTurnId(clock));
        record["sourceTurnId"] = turnId;
        record["type"] = "conversation";
        // Counts UTF-16 units, the three of the leading label included: a text of 300 units is cut
        // to its first 280 here, while "content" keeps all of it.
        record["summary"] = core::toUtf8(text.left(kSummaryUnits));
        record["content"] = core::toUtf8(text);
        record["importance"] = 0.5;
        record["confidence"] = 1;
        record["tags"] = Json::array({"chat-archive"});
        record["createdAt"] = stamp;
        record["updatedAt"] = stamp;
        rows.push_back(std::move(record));
    }
    // There is no wait between reading the old list and this assignment, so two captures cannot
    // both start from the same list and lose one record.
    m_localMemories = std::move(rows);

    QPointer<RoomWorkspace> self(this);
    co_await persist();
    if (!self)
        co_return;
    // By now the record is saved under the key that was current when persist() began. The 409
    // tells the caller that the identity has changed since; it does not undo the save.
    requireMemoryIdentity(identity);
    emit changed();
}

QCoro::Task<void> RoomWorkspace::saveProfile(QString nickname, QString signature)
{
    if (!isLoaded())
        co_return;
    // Builds a new object, so any other member of the previous profile is dropped. The field
    // changes before the write: if persist() throws, the new profile stays in memory and changed()
    // is not emitted.
    Json profile = Json::object();
    profile["nickname"] = core::toUtf8(nickname.trimmed());
    profile["signature"] = core::toUtf8(signature.trimmed());
    m_profile = std::move(profile);
    QPointer<RoomWorkspace> self(this);
    co_await persist();
    if (self)
        emit changed();
}

QCoro::Task<void> RoomWorkspace::saveNote(QString text)
{
    if (!isLoaded())
        co_return;
    // As in saveProfile, the note is already replaced when the write begins and stays so if the
    // write fails.
    m_note = text;
    QPointer<RoomWorkspace> self(this);
    co_await persist();
    if (self)
        emit changed();
}

QString RoomWorkspace::origin() const
{
    return core::originOf(core::endpointUri(m_controller.settings().siteUrl));
}

QString RoomWorkspace::localMemoryKey() const
{
    // The account is tested before demo mode, so a signed-in user keeps a separate list per
    // account even in the demo.
    if (const std::optional<core::Account> &account = m_controller.account())
        return origin() + QStringLiteral(":user-local:") + account->id;
    return guestMemoryKey();
}

QString RoomWorkspace::guestMemoryKey() const
{
    // In demo mode the site address is not parsed at all, so this cannot fail on an invalid one.
    return m_controller.settings().demo ? QStringLiteral("demo") : origin() + QStringLiteral(":guest");
}

QString RoomWorkspace::choiceKey() const
{
    const std::optional<core::Account> &account = m_controller.account();
    return origin() + QStringLiteral(":roomMemorySource:") + (account ? account->id : QStringLiteral("guest"));
}

QString RoomWorkspace::memoryIdentity() const
{
    // A guest in demo mode gives "demo|local". A new source changes the text even when the account
    // stays the same.
    return localMemoryKey() + u'|' + m_memorySource;
}

void RoomWorkspace::requireMemoryIdentity(const QString &identity) const
{
    // Compares only the present state with the remembered text: switching away and back again
    // during the wait passes.
    if (memoryIdentity() != identity)
        throw core::ApiFailure(QStringLiteral("登录身份或记忆来源已变化，请重新操作"), 409);
}

} // namespace room_engine

#include "moc_room_workspace.cpp"
