/*
 * Holds the diary document in memory and writes it, with its pending deletions and sync flags, to
 * device storage as one record. Getters mostly hand out copies, while a change edits the document
 * first and then goes through commit(), which counts it, stores it and announces it. load() must
 * run before the stored diary is visible, and again after the scope changes. Because loading and
 * storing suspend, the load generation and change counter let suspended work notice that the state
 * has moved on.
 */
#include "room_engine/room_archive.h"

#include "core/date_time_value.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/text_measure.h"
#include "room_engine/archive_document.h"
#include "room_engine/room_engine_logging.h"
#include "room_engine/stored_value_reset.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace room_engine {
namespace {

using core::Json;

const char *const kRecordSuffix = ".room-archive";
// 20,971,520 bytes, measured as UTF-8 and not as characters.
constexpr qsizetype kMaxImportBytes = 20 * 1024 * 1024;

QString statusLocalOnly()
{
    return QStringLiteral("本机存档");
}

QString statusWaitingForSync()
{
    return QStringLiteral("等待同步");
}

} // namespace

// Starts with the default document and touches neither the storage nor the callbacks. The clock is
// kept by reference, so it must outlive the archive just as the storage must.
RoomArchive::RoomArchive(core::DeviceRoomStorage &storage, core::SiteClient *siteClient, Callbacks callbacks,
                         const core::Clock &clock, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_siteClient(siteClient)
    , m_callbacks(std::move(callbacks))
    , m_clock(clock)
    , m_document(defaultArchive(clock))
    , m_status(statusLocalOnly())
{
}

QCoro::Task<bool> RoomArchive::load()
{
    // Raised before the first wait, so that an older load still suspended sees a different number
    // when it resumes, and a running sync fails its next guard().
    const quint64 generation = ++m_loadGeneration;
    QPointer<RoomArchive> self(this);
    // Fixed before waiting: a damaged record is later set aside under the same key it was read
    // from, even if the scope has changed by then.
    const QString key = m_callbacks.scope() + QString::fromLatin1(kRecordSuffix);
    std::exception_ptr failure;
    QString text;
    try {
        text = co_await m_storage.checkedDraft(key);
    } catch (...) {
        // Kept for later because a handler cannot contain co_await, and because the old state must
        // be reset before the caller hears of the failure.
        failure = std::current_exception();
    }
    // The pointer is tested first, since the archive may have been destroyed during the wait and
    // its members may be read only if it still exists.
    if (!self || m_loadGeneration != generation)
        co_return false;
    reset();

    if (!failure && !text.isEmpty()) {
        try {
            const Json record = core::parseJson(core::toUtf8(text), QStringLiteral("本机日记存档已损坏"));
            Json document = normalizeArchive(core::jsonMember(record, "archive"), m_clock);
            // Assigned only once normalizing has succeeded.
            m_document = std::move(document);
            const Json &deleted = core::jsonMember(record, "deleted");
            if (deleted.is_array()) {
                for (const Json &id : deleted)
                    markDeleted(core::jsonScalarText(id));
            }
            // Comparing with true makes a missing or non-boolean flag count as false.
            m_dirty = core::jsonMember(record, "dirty") == Json(true);
            m_clearing = core::jsonMember(record, "clearing") == Json(true);
            m_revision = wholeNumber(core::jsonMember(record, "revision"));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    bool setAside = false;
    // Only a damaged record is moved away. After another failure the record stays where it is and
    // the failure is rethrown below, once the reset state has been announced.
    if (failure && isDamagedValue(failure)) {
        // Nothing of a record read halfway stays.
        reset();
        core::logFailure(lcRoomEngine(), QtWarningMsg, "damaged diary record set aside", failure);
        failure = nullptr;
        try {
            co_await m_storage.setAsideDraft(key);
            setAside = true;
        } catch (...) {
            failure = std::current_exception();
        }
        // Setting aside was another wait, so the same check is needed again.
        if (!self || m_loadGeneration != generation)
            co_return false;
    }
    // Also after a failure: the screens must stop showing the previous scope's diary.
    m_status = m_callbacks.canSync() ? statusWaitingForSync() : statusLocalOnly();
    emit changed();
    if (failure)
        std::rethrow_exception(failure);
    co_return setAside;
}

const Json &RoomArchive::data() const
{
    return core::jsonMember(m_document, "data");
}

Json RoomArchive::prompts() const
{
    return core::jsonMap(core::jsonMember(data(), "prompts"));
}

// Returns a stored id without checking that it names a card. Without one, the first card's key is
// used, and with no cards the result is empty, which savePersona() relies on.
QString RoomArchive::activeId() const
{
    const Json &active = core::jsonMember(data(), "activePersonaId");
    if (!active.is_null())
        return core::jsonScalarText(active);
    const Json cards = prompts();
    return cards.empty() ? QString() : core::fromUtf8(cards.begin().key());
}

// An active id that names no object gives the built-in card, so callers can read a card in every
// case.
Json RoomArchive::persona() const
{
    const Json &card = core::jsonMember(core::jsonMember(data(), "prompts"), core::toUtf8(activeId()));
    return card.is_object() ? card : defaultPersona();
}

Json RoomArchive::personaData() const
{
    const Json card = persona();
    return core::jsonMap(core::jsonMember(card, "data"));
}

Json RoomArchive::entries() const
{
    Json rows = core::jsonRows(core::jsonMember(data(), "diary"));
    // Each sort key is computed once instead of at every comparison. The pointers lead into rows,
    // which must not grow or shrink until the entries have been moved out.
    std::vector<std::pair<qint64, Json *>> keyed;
    keyed.reserve(rows.size());
    for (Json &row : rows)
        keyed.emplace_back(diarySortKey(row), &row);
    // Comparing the keys alone keeps ties in place: keys 5, 3, 5 become 3, then the first 5, then
    // the second.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    Json sorted = Json::array();
    for (const auto &item : keyed)
        sorted.push_back(std::move(*item.second));
    return sorted;
}

// Leaves m_dirty alone: that flag covers the persona metadata, while sync() finds new entries by
// comparing ids with the site's.
QCoro::Task<void> RoomArchive::append(Json entry)
{
    if (!entry.is_object())
        throw core::TypeError(QStringLiteral("A diary entry must be an object"));
    const QString id = diaryIdText(entry);
    Json diary = Json::array();
    for (Json &row : entries()) {
        if (diaryIdText(row) != id)
            diary.push_back(std::move(row));
    }
    diary.push_back(std::move(entry));
    mutableData()["diary"] = std::move(diary);
    co_await commit();
}

QCoro::Task<void> RoomArchive::deleteEntry(QString diaryId)
{
    markDeleted(diaryId);
    Json diary = Json::array();
    for (Json &row : core::jsonRows(core::jsonMember(data(), "diary"))) {
        if (diaryIdText(row) != diaryId)
            diary.push_back(std::move(row));
    }
    mutableData()["diary"] = std::move(diary);
    co_await commit();
}

// The marked ids cover the entries held here. m_clearing makes the next sync ask the site to
// delete its whole diary, which also reaches entries this device never had.
QCoro::Task<void> RoomArchive::clear()
{
    for (const Json &row : entries())
        markDeleted(diaryIdText(row));
    mutableData()["diary"] = Json::array();
    m_clearing = true;
    co_await commit();
}

QCoro::Task<void> RoomArchive::importText(QString text)
{
    if (core::utf8ByteCount(text) > kMaxImportBytes)
        throw core::FormatError(QStringLiteral("存档不能超过 20 MB"));
    // Parsing and normalizing work on a local value, so a bad file throws before any member has
    // changed.
    Json imported = normalizeArchive(core::parseJson(core::toUtf8(text), QStringLiteral("存档不是有效的 JSON 文件")),
                                     m_clock);
    Json &importedData = imported["data"];

    // An imported entry takes the place of the device's entry with the same id.
    QStringList order;
    QHash<QString, Json> byId;
    // The first appearance of an id fixes its place and the last one its content. With device
    // entries a, b and file entries b, c the result is a, b, c, where b comes from the file.
    const auto put = [&order, &byId](Json entry) {
        const QString id = diaryIdText(entry);
        if (!byId.contains(id))
            order.append(id);
        byId.insert(id, std::move(entry));
    };
    for (Json &entry : entries())
        put(std::move(entry));
    for (const Json &entry : importedData["diary"])
        put(entry);
    Json diary = Json::array();
    for (const QString &id : std::as_const(order))
        diary.push_back(byId.take(id));

    Json cards = prompts();
    for (const auto &[key, card] : importedData["prompts"].items())
        cards[key] = card;

    // importedData refers into imported, so both parts must be in place before the document is
    // moved away.
    importedData["diary"] = std::move(diary);
    importedData["prompts"] = std::move(cards);
    m_document = std::move(imported);
    // Every entry now in the diary loses its deletion mark, or the next sync would delete it again
    // on the site.
    unmarkDeleted(QSet<QString>(order.cbegin(), order.cend()));
    m_dirty = true;
    co_await commit();
}

QString RoomArchive::exportText() const
{
    Json document = m_document;
    const qint64 micros = m_clock.microsecondsSinceEpoch();
    // Rounds down, where plain division would round towards zero: -1500 microseconds give -1 - 1 =
    // -2 ms, and 1500 give 1 ms.
    document["timestamp"] = micros / 1000 - ((micros % 1000 < 0) ? 1 : 0);
    document["exportDate"] = core::toUtf8(core::DateTimeValue::localFromMicroseconds(micros).toIso8601());
    // Invalid UTF-8 in a string is written as the replacement character; the default handler would
    // throw.
    return core::fromUtf8(document.dump(2, ' ', false, Json::error_handler_t::replace));
}

// Overwrites field by field, so fields of the card that are not passed keep their values. A value
// that is not an object changes no field, but the card is still stored and marked dirty.
QCoro::Task<void> RoomArchive::savePersona(Json fields)
{
    QString key = activeId();
    Json card = persona();
    Json cardData = core::jsonMap(core::jsonMember(card, "data"));
    if (fields.is_object()) {
        for (const auto &[field, value] : fields.items())
            cardData[field] = value;
    }
    card["data"] = std::move(cardData);
    // A document without any card (only possible from outside) gets the built-in one back.
    if (key.isEmpty()) {
        key = QString::fromLatin1(kDefaultPersonaId);
        mutableData()["activePersonaId"] = core::toUtf8(key);
    }
    Json cards = prompts();
    cards[core::toUtf8(key)] = std::move(card);
    mutableData()["prompts"] = std::move(cards);
    m_dirty = true;
    co_await commit();
}

QCoro::Task<void> RoomArchive::selectPersona(QString personaId)
{
    if (!prompts().contains(core::toUtf8(personaId)))
        throw core::ApiFailure(QStringLiteral("人设不存在"));
    mutableData()["activePersonaId"] = core::toUtf8(personaId);
    m_dirty = true;
    co_await commit();
}

// Gives writers an object in every case, so that assigning by key cannot throw on another JSON
// type.
Json &RoomArchive::mutableData()
{
    Json &data = m_document["data"];
    if (!data.is_object())
        data = Json::object();
    return data;
}

// The load generation and change counter are left out: they must keep growing, or suspended work
// could mistake the new state for its own.
void RoomArchive::reset()
{
    m_document = defaultArchive(m_clock);
    m_deleted.clear();
    m_deletedLookup.clear();
    m_dirty = false;
    m_clearing = false;
    m_revision = 0;
}

// The list keeps the order of deletion and the set answers lookups. Both must hold the same ids,
// so change them only together.
void RoomArchive::markDeleted(const QString &diaryId)
{
    if (m_deletedLookup.contains(diaryId))
        return;
    m_deletedLookup.insert(diaryId);
    m_deleted.append(diaryId);
}

void RoomArchive::unmarkDeleted(const QSet<QString> &diaryIds)
{
    m_deletedLookup.subtract(diaryIds);
    m_deleted.removeIf([&diaryIds](const QString &id) { return diaryIds.contains(id); });
}

// The member names must match those load() reads.
QString RoomArchive::deviceRecord() const
{
    Json deleted = Json::array();
    for (const QString &id : m_deleted)
        deleted.push_back(core::toUtf8(id));
    Json record = Json::object();
    record["archive"] = m_document;
    record["deleted"] = std::move(deleted);
    record["dirty"] = m_dirty;
    record["clearing"] = m_clearing;
    record["revision"] = m_revision;
    return core::jsonDumpText(record);
}

// The counter rises before the write, so a running sync notices the change even while it is still
// being stored. A failed write throws past the signal.
QCoro::Task<void> RoomArchive::commit()
{
    ++m_changeCounter;
    QPointer<RoomArchive> self(this);
    co_await persist();
    if (self)
        emit changed();
}

// Called directly by the synchronisation, because commit() would raise the change counter and make
// the sync's own next guard() fail.
QCoro::Task<void> RoomArchive::persist()
{
    // Key and text are taken now: a later change or scope switch must not alter this write.
    co_await m_storage.saveDraft(m_callbacks.scope() + QString::fromLatin1(kRecordSuffix), deviceRecord());
}

} // namespace room_engine

#include "moc_room_archive.cpp"
