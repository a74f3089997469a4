/*
 * Reads, saves and deletes the room's memories, which live either on the site under the account or
 * in a list on this device, and switches between the two. usesSiteStore picks the store for an
 * operation, which notes memoryIdentity at its start and compares it again after waiting, so that
 * a change in between is noticed. refreshMemoryChoice decides whether guest memories call for a
 * choice of source. chooseMemorySource carries the choice out: it copies or uploads records,
 * stores the choice and only then switches m_memorySource. m_choiceGeneration lets a newer refresh
 * or choice overrule an older refresh.
 */
#include "room_engine/room_workspace.h"

#include "core/account.h"
#include "core/clock.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/random_ids.h"
#include "core/room_settings.h"
#include "room_engine/room_memory_import.h"

#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace room_engine {

namespace {

using core::Json;

constexpr qint64 kPageSize = 80;
const QString kUnknownFailure = QStringLiteral("未知错误");
const QString kModes[] = {QStringLiteral("local"), QStringLiteral("merge"), QStringLiteral("cloud")};

// The workspace of an operation is still there and still works on the memories it began with.
void requireSameMemories(const QPointer<RoomWorkspace> &workspace, const QString &identity)
{
    // A QPointer turns null once its object is destroyed, so this is tested before a member is
    // reached.
    if (!workspace)
        throw core::ApiFailure(QStringLiteral("登录身份或记忆来源已变化，请重新操作"), 409);
    workspace->requireMemoryIdentity(identity);
}

// Encodes text as one URL component, so an id such as a/b becomes a%2Fb and adds no path segment.
// The encoded bytes are ASCII, which makes the Latin-1 conversion exact.
QString component(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString idText(const Json &record)
{
    return core::jsonScalarText(core::jsonMember(record, "id"));
}

// The memories but the one with id.
Json withoutMemory(const Json &rows, const QString &id)
{
    Json kept = Json::array();
    for (const Json &row : rows) {
        if (idText(row) != id)
            kept.push_back(row);
    }
    return kept;
}

} // namespace

// Stays true while the session is expired, since the host keeps the account then. Operations that
// contact the site therefore test isExpired as well and refuse, rather than falling back to the
// device's list.
bool RoomWorkspace::usesSiteStore() const
{
    return m_controller.account() && m_memorySource != u"local";
}

bool RoomWorkspace::hasMemoryIdentity(const QString &identity) const
{
    try {
        return memoryIdentity() == identity;
    } catch (const core::FormatError &) {
        return false;
    }
}

bool RoomWorkspace::cloudMemoryAvailable() const
{
    return usesSiteStore() && !m_controller.isExpired();
}

QString RoomWorkspace::memoryLocationText() const
{
    if (!m_controller.account())
        return QStringLiteral("访客记忆仅保存在此设备。");
    if (!usesSiteStore())
        return QStringLiteral("本地记忆仅供当前账号在此设备使用，云端原有记忆保留。");
    return QStringLiteral("当前账号的私有云端记忆，可跨设备使用。本地原件仍保留。");
}

void RoomWorkspace::setEditingMemory(std::optional<Json> record)
{
    m_memoryEditing = record.has_value();
    m_editingMemory = std::move(record);
    emit changed();
}

// Unwraps the reply and completes with its data member alone.
QCoro::Task<Json> RoomWorkspace::siteMemoryRequest(QString method, QString path, std::optional<Json> body)
{
    const Json reply = co_await request(std::move(method), std::move(path), std::move(body));
    co_return core::jsonMember(reply, "data");
}

QCoro::Task<Json> RoomWorkspace::memories(qint64 offset, QString query, QString type)
{
    const QString identity = memoryIdentity();
    if (usesSiteStore()) {
        if (m_controller.isExpired())
            throw core::ApiFailure(QStringLiteral("请重新登录后管理账号记忆"), 401);
        QPointer<RoomWorkspace> self(this);
        // Both texts go into one arg call. Filled in one after the other, the %2F of an encoded
        // a/b would itself be taken for a place marker when the type is inserted.
        const QString path = QStringLiteral("/api/room/memory?view=manage&limit=%1&offset=%2&q=%3&type=%4")
                                 .arg(kPageSize)
                                 .arg(offset)
                                 .arg(component(query), component(type));
        Json page = co_await siteMemoryRequest(QStringLiteral("GET"), path);
        requireSameMemories(self, identity);
        co_return page;
    }

    const QString needle = query.toLower();
    Json matches = Json::array();
    for (const Json &record : m_localMemories) {
        if (!type.isEmpty() && core::jsonScalarText(core::jsonMember(record, "type")) != type)
            continue;
        // The search runs over the record's whole JSON text, so keys count as well as values; an
        // empty query matches every record that passed the type filter.
        if (core::jsonDumpText(record).toLower().contains(needle))
            matches.push_back(record);
    }
    const qint64 total = qint64(matches.size());
    // An offset outside the list is pulled to its ends, giving an empty page past the last record.
    // With 200 matches, offset 80 yields records 80 to 159 and hasMore, since 160 < 200; offset
    // 160 yields the last 40 and no more.
    const qint64 from = std::clamp<qint64>(offset, 0, total);
    const qint64 to = std::min(total, from + kPageSize);
    Json page = Json::object();
    page["items"] = Json(matches.begin() + from, matches.begin() + to);
    page["total"] = total;
    page["hasMore"] = offset + kPageSize < total;
    requireMemoryIdentity(identity);
    co_return page;
}

QCoro::Task<Json> RoomWorkspace::memoryDetail(Json record)
{
    const QString identity = memoryIdentity();
    if (!usesSiteStore())
        co_return record;
    if (m_controller.isExpired())
        throw core::ApiFailure(QStringLiteral("请重新登录后读取账号记忆"), 401);
    QPointer<RoomWorkspace> self(this);
    Json full = co_await siteMemoryRequest(QStringLiteral("GET"), QStringLiteral("/api/room/memory/") + component(idText(record)));
    requireSameMemories(self, identity);
    co_return full;
}

QCoro::Task<void> RoomWorkspace::saveMemory(Json record)
{
    const QString identity = memoryIdentity();
    roomMemoryScoreValue(core::jsonMember(record, "importance"), QStringLiteral("importance"), 0.5);
    roomMemoryScoreValue(core::jsonMember(record, "confidence"), QStringLiteral("confidence"), 0.8);
    QPointer<RoomWorkspace> self(this);
    const Json &idValue = core::jsonMember(record, "id");
    // Without a usable id the record is new: the site gets a POST, and the device makes an id of
    // its own. With one it is a PUT, or a replacement in the device's list.
    const bool hasId = !idValue.is_null() && !idText(record).isEmpty();

    if (usesSiteStore()) {
        if (m_controller.isExpired())
            throw core::ApiFailure(QStringLiteral("请重新登录后保存账号记忆"));
        Json body = record;
        body["captureChat"] = false;
        const QString method = hasId ? QStringLiteral("PUT") : QStringLiteral("POST");
        const QString path = hasId ? QStringLiteral("/api/room/memory/") + component(idText(record))
                                   : QStringLiteral("/api/room/memory");
        const Json reply = co_await request(method, path, body);
    } else {
        const core::Clock &clock = m_controller.clock();
        const QString id = hasId ? idText(record) : core::newTurnId(clock);
        const std::string now =
            core::toUtf8(roomMemoryTimestamp(core::DateTimeValue::utcFromMicroseconds(clock.microsecondsSinceEpoch())));
        Json saved = record;
        saved["id"] = core::toUtf8(id);
        saved["manuallyEdited"] = true;
        if (core::jsonMember(record, "createdAt").is_null())
            saved["createdAt"] = now;
        saved["updatedAt"] = now;
        // The old row with this id is taken out before the new one is appended, so the id occurs
        // once and an edited record moves to the end.
        Json rows = withoutMemory(m_localMemories, id);
        rows.push_back(std::move(saved));
        m_localMemories = std::move(rows);
        co_await persist();
    }
    requireSameMemories(self, identity);
    emit changed();
}

// Deletes the memory with id, or the whole store of the current source when id is nullopt. On the
// site, the request for all of them names the account it is meant for.
QCoro::Task<void> RoomWorkspace::deleteMemory(std::optional<QString> id)
{
    const QString identity = memoryIdentity();
    QPointer<RoomWorkspace> self(this);
    if (usesSiteStore()) {
        if (m_controller.isExpired())
            throw core::ApiFailure(QStringLiteral("请重新登录后删除账号记忆"));
        const QString path = id ? QStringLiteral("/api/room/memory/") + component(*id)
                                : QStringLiteral("/api/room/memory?expectedUserId=") + component(m_controller.account()->id);
        const Json reply = co_await request(QStringLiteral("DELETE"), path);
    } else {
        m_localMemories = id ? withoutMemory(m_localMemories, *id) : Json::array();
        co_await persist();
    }
    requireSameMemories(self, identity);
    emit changed();
}

QCoro::Task<void> RoomWorkspace::refreshMemoryChoice(bool force)
{
    if (!m_controller.account()) {
        m_memoryChoiceRequired = false;
        co_return;
    }
    // A later refresh or a finished choice raises the counter too, and this run then stops
    // publishing its findings.
    const quint64 generation = ++m_choiceGeneration;
    QString identity;
    try {
        identity = memoryIdentity();
    } catch (const core::FormatError &) {
        // No memories of an invalid site address can be read; nothing to offer.
        co_return;
    }
    m_memoryChoiceLoading = true;
    emit changed();

    QPointer<RoomWorkspace> self(this);
    const auto current = [&] { return hasMemoryIdentity(identity) && m_choiceGeneration == generation; };
    bool decided = false;
    std::exception_ptr failure;
    try {
        Json guests = co_await readLocalMemories(guestMemoryKey());
        if (!self)
            co_return;
        requireMemoryIdentity(identity);
        if (m_choiceGeneration == generation) {
            m_guestMemories = std::move(guests);
            const QString fingerprint = guestRoomMemoryFingerprint(m_guestMemories);
            m_memoryChoiceError.clear();
            // Asks when there are guest memories whose fingerprint differs from the one kept from
            // the last choice, so unchanged guests are not offered again. force asks even when
            // there are none.
            m_memoryChoiceRequired = force || (!m_guestMemories.empty() && fingerprint != m_choiceFingerprint);
            m_memoryChoiceLoading = false;
            decided = true;
            emit changed();
            if (m_memoryChoiceRequired && !m_controller.isExpired()) {
                std::optional<Json> status = co_await core::withTimeout(
                    siteMemoryRequest(QStringLiteral("GET"), QStringLiteral("/api/room/memory/status")),
                    m_memoryTimeLimits.status);
                if (!self)
                    co_return;
                requireMemoryIdentity(identity);
                // An empty status means the time limit ran out; the earlier count and length limit
                // then stay in place.
                if (status && m_choiceGeneration == generation) {
                    const Json &count = core::jsonMember(*status, "count");
                    m_cloudMemoryCount = count.is_number() ? std::optional<qint64>(qint64(count.get<double>()))
                                                           : std::nullopt;
                    const Json &limit = core::jsonMember(*status, "maxContentLength");
                    const double longest = limit.is_number() ? limit.get<double>() : 0;
                    // A limit that is missing, not finite or below 4000 falls back to 12000, and
                    // larger ones stop at 100000: 3999 gives 12000, 50000 stays, 250000 gives
                    // 100000. mergeIntoSite passes the result on when it forms its batches.
                    m_maxContentLength =
                        std::isfinite(longest) && longest >= 4000 ? std::min<qint64>(qint64(longest), 100000) : 12000;
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Once the choice was decided, a failed status request only leaves the counts unknown.
    if (failure && !decided && current()) {
        m_memoryChoiceRequired = true;
        m_memoryChoiceError = QStringLiteral("读取记忆状态失败：") + core::failureMessage(failure, kUnknownFailure)
            + QStringLiteral("。原数据仍保留，请重试。");
    }
    if (current()) {
        m_memoryChoiceLoading = false;
        emit changed();
    }
}

// Uploads records in batches, one request at a time. accountId is the id noted when the choice
// began, and each body carries it as expectedUserId, so the batches stay bound to that account
// even if the controller's changes.
QCoro::Task<void> RoomWorkspace::mergeIntoSite(QString identity, QString accountId, Json records)
{
    QPointer<RoomWorkspace> self(this);
    // Every record is checked before the first request, so a bad one sends nothing.
    const QList<Json> batches = roomMemoryImportBatches(records, m_maxContentLength, m_controller.clock());
    const qsizetype count = batches.size();
    for (qsizetype i = 0; i < count; ++i) {
        requireMemoryIdentity(identity);
        m_memoryChoiceProgress = QStringLiteral("正在合并第 %1 / %2 批记忆…").arg(i + 1).arg(count);
        emit changed();
        Json body = Json::object();
        body["expectedUserId"] = core::toUtf8(accountId);
        body["records"] = batches[i];
        std::exception_ptr failure;
        bool answered = false;
        try {
            std::optional<Json> reply = co_await core::withTimeout(
                siteMemoryRequest(QStringLiteral("POST"), QStringLiteral("/api/room/memory/import"), body),
                m_memoryTimeLimits.batch);
            answered = reply.has_value();
        } catch (...) {
            failure = std::current_exception();
        }
        // A changed identity explains any other failure of this batch (the scope check's among them).
        requireSameMemories(self, identity);
        if (failure)
            std::rethrow_exception(failure);
        if (!answered)
            throw core::ApiFailure(QStringLiteral("连接超时，请检查网络后重试"));
    }
}

QCoro::Task<void> RoomWorkspace::chooseMemorySource(QString mode)
{
    if (m_memoryChoiceBusy || !m_controller.account())
        co_return;
    if (m_memoryEditing) {
        m_memoryChoiceError = QStringLiteral("请先保存或取消正在编辑的记忆，再切换来源。");
        emit changed();
        throw core::ApiFailure(m_memoryChoiceError);
    }
    if (std::find(std::begin(kModes), std::end(kModes), mode) == std::end(kModes))
        throw core::ApiFailure(QStringLiteral("记忆来源无效"));

    // Noted before the first wait, as account and source may change during it. These calls can
    // throw, so they come before the busy flag is set, which would otherwise stay set.
    const QString identity = memoryIdentity();
    const QString accountId = m_controller.account()->id;
    const QString memoryKey = localMemoryKey();
    const QString choice = choiceKey();
    m_memoryChoiceBusy = true;
    m_memoryChoiceProgress.clear();
    m_memoryChoiceError.clear();
    emit changed();

    QPointer<RoomWorkspace> self(this);
    // Whether the device key is still the one this choice began with. The busy flag and progress
    // text are cleared on this test, not on the identity noted before m_memorySource was switched.
    const auto sameKey = [&] {
        try {
            return localMemoryKey() == memoryKey;
        } catch (const core::FormatError &) {
            return false;
        }
    };
    std::exception_ptr failure;
    try {
        const Json guests = co_await readLocalMemories(guestMemoryKey());
        if (!self)
            co_return;
        requireMemoryIdentity(identity);
        const QString fingerprint = guestRoomMemoryFingerprint(guests);
        const Json own = co_await readLocalMemories(memoryKey);
        if (!self)
            co_return;
        requireMemoryIdentity(identity);

        // Marks a guest record copied into this account's device list: for account 7, guest a1
        // becomes user-local:7:import:a1. The id is the same at each try, which lets both branches
        // recognise earlier copies.
        const QString prefix = QStringLiteral("user-local:") + accountId + QStringLiteral(":import:");
        if (mode == u"local") {
            // Guests copied before are skipped, so choosing local again adds only new ones and
            // leaves edited copies alone. present also grows with each copy, which drops a guest
            // id that occurs twice.
            QSet<QString> present;
            for (const Json &record : m_localMemories)
                present.insert(idText(record));
            Json rows = m_localMemories;
            for (const Json &guest : guests) {
                const QString id = prefix + idText(guest);
                if (present.contains(id))
                    continue;
                Json copy = guest;
                copy["id"] = core::toUtf8(id);
                rows.push_back(std::move(copy));
                present.insert(id);
            }
            m_localMemories = rows;
            co_await persistMemories(memoryKey, std::move(rows));
            if (!self)
                co_return;
            requireMemoryIdentity(identity);
        } else if (mode == u"merge") {
            if (m_controller.isExpired())
                throw core::ApiFailure(QStringLiteral("请重新登录后合并云端记忆"), 401);
            // A guest copied to the device list earlier is uploaded through that copy, which may
            // have been edited since. Cutting the prefix off user-local:7:import:a1 gives a1, so
            // guest a1 is not sent a second time under its own id.
            QSet<QString> imported;
            for (const Json &record : own) {
                const QString id = idText(record);
                if (id.startsWith(prefix))
                    imported.insert(id.mid(prefix.size()));
            }
            Json uploads = Json::array();
            for (const Json &guest : guests) {
                if (!imported.contains(idText(guest)))
                    uploads.push_back(guest);
            }
            for (const Json &record : own)
                uploads.push_back(record);
            co_await mergeIntoSite(identity, accountId, std::move(uploads));
            if (!self)
                co_return;
        }

        requireMemoryIdentity(identity);
        // merge is stored as cloud, because the records are on the site by now; choosing cloud
        // itself uploads nothing.
        const QString stored = mode == u"local" ? QStringLiteral("local") : QStringLiteral("cloud");
        Json choiceRecord = Json::object();
        choiceRecord["mode"] = core::toUtf8(stored);
        choiceRecord["fingerprint"] = core::toUtf8(fingerprint);
        // The choice is stored before m_memorySource changes, so a failed write leaves the earlier
        // source in use.
        co_await m_controller.storage().saveDraft(choice, core::jsonDumpText(choiceRecord));
        if (!self)
            co_return;
        requireMemoryIdentity(identity);

        m_memorySource = stored;
        m_choiceFingerprint = fingerprint;
        // Turns away a refresh begun before this choice, whose older findings could otherwise
        // bring the question back.
        ++m_choiceGeneration;
        m_memoryChoiceRequired = false;
        emit memorySourceChosen();
        if (sameKey()) {
            m_memoryChoiceBusy = false;
            m_memoryChoiceProgress.clear();
            emit changed();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // With the workspace gone there is no member left to update, and the failure ends here instead
    // of reaching the caller.
    if (!failure || !self)
        co_return;
    if (hasMemoryIdentity(identity)) {
        m_memoryChoiceError = QStringLiteral("操作未完成：") + core::failureMessage(failure, kUnknownFailure)
            + QStringLiteral("。本地原件保留，重试不会重复导入已成功的批次。");
    }
    if (sameKey()) {
        m_memoryChoiceBusy = false;
        m_memoryChoiceProgress.clear();
        emit changed();
    }
    std::rethrow_exception(failure);
}

} // namespace room_engine
