/*
 * Brings the device's diary and persona metadata into line with the site's, one request at a time.
 * sync() notes the generation, scope, account and change counter, and runSync() then reads the
 * site's diary, sends a pending clear, deletions and missing entries, settles the metadata and
 * finally replaces the local diary. Every request checks that note before and after its wait, so a
 * load, edit or account switch ends the run with a 409 failure. Progress is stored along the way,
 * so a later run continues with what is still pending.
 */
#include "room_engine/room_archive.h"

#include "core/failures.h"
#include "core/site/site_client.h"
#include "room_engine/archive_document.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace room_engine {
namespace {

using core::Json;

constexpr size_t kDeletionBatch = 100;
constexpr size_t kUploadBatch = 25;
const char *const kSyncedCharacterDefaultName = "绮沙罗";

QString changedMessage()
{
    return QStringLiteral("存档或账号已变更，请再次同步");
}

Json textList(const QStringList &texts)
{
    Json list = Json::array();
    for (const QString &text : texts)
        list.push_back(core::toUtf8(text));
    return list;
}

// A missing or non-numeric statistic counts as 0.
double statistic(const Json &document, const char *key)
{
    const Json &value = core::jsonMember(document, key);
    return value.is_number() ? value.get<double>() : 0.0;
}

// Only null becomes 0. A value of another type passes through unchanged, whereas statistic()
// counts it as 0.
Json statisticOrZero(const Json &object, const char *key)
{
    const Json &value = core::jsonMember(object, key);
    return value.is_null() ? Json(0) : value;
}

} // namespace

Json RoomArchive::metadata() const
{
    const Json &stats = core::jsonMember(core::jsonMember(data(), "gameData"), "characterStats");
    // Held in a local because name refers into it.
    const Json persona = personaData();
    const Json &name = core::jsonMember(persona, "name");
    Json document = Json::object();
    document["slotId"] = core::jsonMember(m_document, "slotId");
    document["prompts"] = prompts();
    document["activePersonaId"] = core::toUtf8(activeId());
    document["affection"] = statisticOrZero(stats, "affection");
    document["trust"] = statisticOrZero(stats, "trust");
    document["characterName"] = name.is_null() ? Json(kSyncedCharacterDefaultName) : name;
    return document;
}

// Replaces the cards instead of merging them, so a merge must be done beforehand. It neither
// stores the record nor touches m_dirty or the revision; syncMetadata() and runSync() see to that.
void RoomArchive::applyMetadata(const Json &document)
{
    const Json &slot = core::jsonMember(document, "slotId");
    m_document["slotId"] = slot.is_null() ? Json(1) : slot;
    Json &target = mutableData();
    target["prompts"] = core::jsonMember(document, "prompts");
    target["activePersonaId"] = core::jsonMember(document, "activePersonaId");
    // A document without cards or active id (another client's, or an empty one) would leave the
    // persona getters nothing to read.
    normalizePersonas(target);

    // Copied out, changed and put back, so that other game data and statistics survive. Values
    // that are not objects are replaced by objects here.
    Json gameData = core::jsonMap(core::jsonMember(target, "gameData"));
    Json stats = core::jsonMap(core::jsonMember(gameData, "characterStats"));
    stats["affection"] = statisticOrZero(document, "affection");
    stats["trust"] = statisticOrZero(document, "trust");
    gameData["characterStats"] = std::move(stats);
    target["gameData"] = std::move(gameData);
}

// Starts from the site's cards and adds the device's. Under a shared key, identical cards stay
// one; otherwise the site's keeps the key and the device's moves to a derived one. Changes no
// member, so the result takes effect only through applyMetadata().
Json RoomArchive::mergeMetadata(const Json &site) const
{
    const Json own = metadata();
    Json cards = core::jsonMap(core::jsonMember(site, "prompts"));
    std::string active = core::toUtf8(activeId());
    for (const auto &[key, card] : core::jsonMember(own, "prompts").items()) {
        const auto existing = cards.find(key);
        if (existing == cards.end()) {
            cards[key] = card;
            continue;
        }
        // Cards are compared by their serialized text, which is also what the derived key is
        // computed from.
        const std::string text = core::jsonDump(card);
        if (core::jsonDump(*existing) == text)
            continue;
        // The suffix depends only on the card's content, so the same conflict met again gives the
        // same key and no further copy. A hash of 35 is "z" in base 36, which turns key "a" into
        // "a-local-z".
        const std::string localKey =
            key + "-local-" + core::toUtf8(QString::number(fnv1aHash32(core::fromUtf8(text)), 36));
        Json copy = card;
        if (copy.is_object())
            copy["id"] = localKey;
        cards[localKey] = std::move(copy);
        // Otherwise the active persona would silently switch to the site's version of the card.
        if (key == active)
            active = localKey;
    }

    // The order matters: fields only the site has survive, the device's values overwrite shared
    // ones, and the merged cards and active id then replace the device's own.
    Json merged = site.is_object() ? site : Json::object();
    for (const auto &[key, value] : own.items())
        merged[key] = value;
    merged["prompts"] = std::move(cards);
    merged["activePersonaId"] = active;
    for (const char *key : {"affection", "trust", "slotId"}) {
        // With 40 on the site and 30 here the result is 40. On a tie, or when the site's value is
        // lower or not a number, the device's value stays unless it is a negative number below the
        // 0 counted for the site.
        if (statistic(site, key) > statistic(own, key))
            merged[key] = core::jsonMember(site, key);
    }
    return merged;
}

QCoro::Task<void> RoomArchive::sync()
{
    // No wait lies between this test and setting m_syncing, so a second call cannot slip in.
    if (m_syncing || !m_callbacks.canSync() || !m_siteClient)
        co_return;
    SyncMark mark;
    try {
        // Taken before the first signal, so that a change made by a listener of changed() already
        // counts as one.
        mark = SyncMark{m_loadGeneration, m_callbacks.scope(), m_callbacks.accountId(), m_changeCounter};
    } catch (const core::FormatError &) {
        // No scope can be formed for the site address: nothing to synchronise with.
        co_return;
    }
    m_syncing = true;
    m_status = QStringLiteral("正在同步日记");
    emit changed();

    QPointer<RoomArchive> self(this);
    std::exception_ptr failure;
    try {
        co_await runSync(mark);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // After a newer load the status belongs to that load and is left alone. The success text is
    // set at the end of runSync().
    if (failure && m_loadGeneration == mark.loadGeneration)
        m_status = core::failureMessage(failure, QStringLiteral("同步失败"), core::ShownFailures::SiteAndConnection) + QStringLiteral("；本机存档已保留");
    m_syncing = false;
    emit changed();
}

// If an entry is appended during a request, the counter goes from, say, 7 to 8 and the next guard
// throws. A scope that can no longer be formed counts as changed too.
void RoomArchive::guard(const SyncMark &mark) const
{
    bool same = m_loadGeneration == mark.loadGeneration && m_changeCounter == mark.changeCounter;
    if (same) {
        try {
            same = m_callbacks.scope() == mark.scope && m_callbacks.accountId() == mark.accountId;
        } catch (const core::FormatError &) {
            same = false;
        }
    }
    if (!same)
        throw core::ApiFailure(changedMessage(), 409);
}

// The mark and strings are taken by value because a coroutine's reference parameters could dangle
// after the first wait.
QCoro::Task<Json> RoomArchive::request(SyncMark mark, QString method, QString path, std::optional<Json> body)
{
    guard(mark);
    QPointer<RoomArchive> self(this);
    const Json reply = co_await m_siteClient->request(m_callbacks.siteAddress(), method, path, body);
    // Must come before guard(), which reads members of an archive that may be gone.
    if (!self)
        throw core::ApiFailure(changedMessage(), 409);
    // An answer that arrives after a change belongs to an earlier state and must not be used.
    guard(mark);
    const Json &answer = core::jsonMember(reply, "data");
    co_return answer.is_object() ? answer : Json::object();
}

// Follows the cursor from page to page until it reads as empty text. Deleted rows are collected
// apart from live ones, so that runSync() does not upload an entry the site has already deleted.
QCoro::Task<RoomArchive::RemoteDiary> RoomArchive::readRemote(SyncMark mark)
{
    RemoteDiary remote;
    QString cursor;
    do {
        QString path = QStringLiteral("/api/room/diary");
        // Encoded because characters such as "&" or "+" in a cursor would change the meaning of
        // the query.
        if (!cursor.isEmpty())
            path += QStringLiteral("?cursor=") + QString::fromLatin1(QUrl::toPercentEncoding(cursor));
        const Json page = co_await request(mark, QStringLiteral("GET"), path);
        // Checked on each page before its rows are used, so entries of another account cannot mix
        // in.
        if (core::jsonScalarText(core::jsonMember(page, "userId")) != mark.accountId)
            throw core::ApiFailure(QStringLiteral("云端账号不一致"));
        for (const Json &row : core::jsonRows(core::jsonMember(page, "entries"))) {
            if (!row.is_object())
                continue;
            const QString id = diaryIdText(row);
            if (core::jsonMember(row, "deleted") == Json(true)) {
                remote.deleted.insert(id);
                continue;
            }
            const Json &entry = core::jsonMember(row, "entry");
            // A repeated id keeps its first place but takes the later content, and order lists
            // each id once.
            if (!remote.entries.contains(id))
                remote.order.append(id);
            remote.entries.insert(id, entry.is_object() ? entry : Json::object());
        }
        cursor = core::jsonScalarText(core::jsonMember(page, "nextCursor"));
    } while (!cursor.isEmpty());
    co_return remote;
}

// Returns only after the site has answered. A failure throws, so the callers' bookkeeping after
// this call is skipped and the batch stays pending.
QCoro::Task<void> RoomArchive::sendDiaryBatch(SyncMark mark, Json entries, Json deletedIds)
{
    Json body = Json::object();
    body["expectedUserId"] = core::toUtf8(mark.accountId);
    body["entries"] = std::move(entries);
    body["deletedIds"] = std::move(deletedIds);
    const Json answer = co_await request(mark, QStringLiteral("POST"), QStringLiteral("/api/room/diary/sync"), std::move(body));
    Q_UNUSED(answer);
}

QCoro::Task<void> RoomArchive::runSync(SyncMark mark)
{
    QPointer<RoomArchive> self(this);
    // Needed after persist() and syncMetadata(), before members are used again; request() makes
    // this check for itself.
    const auto ensureAlive = [&self] {
        if (!self)
            throw core::ApiFailure(changedMessage(), 409);
    };
    guard(mark);
    RemoteDiary remote = co_await readRemote(mark);

    if (m_clearing) {
        Json body = Json::object();
        body["expectedUserId"] = core::toUtf8(mark.accountId);
        const Json answer = co_await request(mark, QStringLiteral("DELETE"), QStringLiteral("/api/room/diary"), std::move(body));
        Q_UNUSED(answer);
        // Dropped only after the site has answered and stored at once, so that a failure further
        // on does not make the next run clear the site again.
        m_clearing = false;
        co_await persist();
        ensureAlive();
        // The first reading still lists the entries just cleared, so it is replaced.
        RemoteDiary reread = co_await readRemote(mark);
        remote = std::move(reread);
    }

    // A copy, because unmarkDeleted() shrinks m_deleted inside the loop. 250 ids go out as 100,
    // 100 and 50.
    const QStringList deletions = m_deleted;
    for (qsizetype from = 0; from < deletions.size(); from += qsizetype(kDeletionBatch)) {
        const QStringList batch = deletions.mid(from, qsizetype(kDeletionBatch));
        co_await sendDiaryBatch(mark, Json::array(), textList(batch));
        const QSet<QString> confirmed(batch.cbegin(), batch.cend());
        // Each confirmed batch is unmarked and then stored, so an interrupted run repeats only the
        // batches left.
        unmarkDeleted(confirmed);
        for (const QString &id : batch) {
            // Noted as deleted so that the upload below skips the id. The entry map and its order
            // list must stay in step.
            remote.deleted.insert(id);
            if (remote.entries.remove(id))
                remote.order.removeOne(id);
        }
        co_await persist();
        ensureAlive();
    }

    std::vector<Json> missing;
    for (const Json &entry : entries()) {
        const QString id = diaryIdText(entry);
        // An id the site already has is not uploaded, even if its content differs here; the site's
        // version replaces it at the end.
        if (!remote.entries.contains(id) && !remote.deleted.contains(id))
            missing.push_back(entry);
    }
    // 60 entries go out as 25, 25 and 10; the minimum keeps the last batch within the list.
    for (size_t from = 0; from < missing.size(); from += kUploadBatch) {
        Json batch = Json::array();
        for (size_t i = from; i < std::min(missing.size(), from + kUploadBatch); ++i)
            batch.push_back(missing[i]);
        co_await sendDiaryBatch(mark, batch, Json::array());
        // Sent entries are added to the local picture of the site, which saves reading it again
        // for the final diary.
        for (const Json &entry : batch) {
            const QString id = diaryIdText(entry);
            if (!remote.entries.contains(id))
                remote.order.append(id);
            remote.entries.insert(id, entry);
        }
    }

    // Done before the diary is replaced, so a metadata failure leaves the device's entries as they
    // were.
    co_await syncMetadata(mark);
    ensureAlive();

    std::vector<Json> diary;
    diary.reserve(size_t(remote.order.size()));
    for (const QString &id : std::as_const(remote.order))
        diary.push_back(remote.entries.value(id));
    // Orders by "timestamp" alone and keeps ties in the site's order. Readers still get
    // diarySortKey() order, since entries() sorts again.
    std::stable_sort(diary.begin(), diary.end(), [](const Json &a, const Json &b) {
        return wholeNumber(core::jsonMember(a, "timestamp")) < wholeNumber(core::jsonMember(b, "timestamp"));
    });
    // Entries the site reported as deleted are absent from this list and so vanish here as well.
    mutableData()["diary"] = Json(diary);
    co_await persist();
    ensureAlive();
    m_status = QStringLiteral("已与网站同步");
}

QCoro::Task<void> RoomArchive::syncMetadata(SyncMark mark)
{
    QPointer<RoomArchive> self(this);
    const Json answer = co_await request(mark, QStringLiteral("GET"), QStringLiteral("/api/room/diary/metadata"));
    if (core::jsonScalarText(core::jsonMember(answer, "userId")) != mark.accountId)
        throw core::ApiFailure(QStringLiteral("云端人设账号不一致"));
    const qint64 siteRevision = wholeNumber(core::jsonMember(answer, "revision"));
    const Json siteDocument = core::jsonMap(core::jsonMember(answer, "metadata"));

    Json chosen = siteDocument;
    qint64 revision = siteRevision;
    if (siteDocument.empty() || m_dirty) {
        // With local changes based on revision 4, a site still at 4 gets the device's metadata as
        // it is, while a site at 6 gets a merge. An empty site gets the device's metadata even
        // when nothing is dirty, and without local changes the site's is adopted with no PUT.
        chosen = siteDocument.empty() || m_revision == siteRevision ? metadata() : mergeMetadata(siteDocument);
        Json body = Json::object();
        body["expectedUserId"] = core::toUtf8(mark.accountId);
        // The revision just read, not m_revision, because a merge already includes the site's
        // state at that number.
        body["expectedRevision"] = siteRevision;
        body["metadata"] = chosen;
        const Json stored = co_await request(mark, QStringLiteral("PUT"), QStringLiteral("/api/room/diary/metadata"),
                                             std::move(body));
        const Json &newRevision = core::jsonMember(stored, "revision");
        // wholeNumber() would turn a missing revision into 0, so it is refused before anything is
        // applied.
        if (!newRevision.is_number())
            throw core::FormatError(QStringLiteral("站点未返回人设版本"));
        revision = wholeNumber(newRevision);
    }
    if (!self)
        throw core::ApiFailure(changedMessage(), 409);
    // Repeated directly before the members are written, with no wait in between.
    guard(mark);
    applyMetadata(chosen);
    m_revision = revision;
    // Cleared only once both sides hold the same metadata. The flag and the revision reach the
    // device with the persist() at the end of runSync().
    m_dirty = false;
}

} // namespace room_engine
