#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace core {
class DeviceRoomStorage;
class SiteClient;
}

namespace room_engine {

// The diary archive of the current room scope: the companion's diary entries, the persona cards
// that write them and a few character statistics, kept in memory, on the device as the draft
// scope + ".room-archive", and (with an account) on the site. Emits changed() after every change.
class RoomArchive : public QObject
{
    Q_OBJECT

public:
    // Read at each use, so that they always describe the room as it is at that moment.
    struct Callbacks
    {
        // Not demo, signed in, the session not expired and no session check under way.
        std::function<bool()> canSync;
        // "" without an account.
        std::function<QString()> accountId;
        std::function<QString()> scope;
        std::function<QString()> siteAddress;
    };

    // storage must outlive the archive; without a site client nothing is ever synchronised.
    RoomArchive(core::DeviceRoomStorage &storage, core::SiteClient *siteClient, Callbacks callbacks,
                const core::Clock &clock = core::Clock::system(), QObject *parent = nullptr);

    // Replaces the whole state with the record of the current scope. A stored record that cannot
    // be read is set aside (kept under another key) and the default document used: the result
    // then is true. A load overtaken by a later one changes nothing.
    QCoro::Task<bool> load();

    // The live "data" object of the document (not a copy).
    const core::Json &data() const;
    // Copies.
    core::Json document() const { return m_document; }
    core::Json prompts() const;
    QString activeId() const;
    core::Json persona() const;
    core::Json personaData() const;
    // Oldest first by diarySortKey; entries with equal keys keep their stored order.
    core::Json entries() const;

    // Every change below is made in memory first, then stored, then announced. When storing
    // fails, the change stays in memory, the failure reaches the caller and nothing is announced.

    // Replaces an entry with the same "diaryId" (compared as text).
    QCoro::Task<void> append(core::Json entry);
    // Remembers the id for the site even when no entry has it.
    QCoro::Task<void> deleteEntry(QString diaryId);
    // Removes every entry; persona cards stay.
    QCoro::Task<void> clear();
    // Merges an archive file: its entries win by "diaryId", its cards win by key, and every other
    // field comes from the file. Fails with core::FormatError and changes nothing on a bad file.
    QCoro::Task<void> importText(QString text);
    // Two-space indented JSON stamped with the current moment (the held document keeps its stamps).
    QString exportText() const;
    // Writes the fields over the "data" of the active card.
    QCoro::Task<void> savePersona(core::Json fields);
    // Fails with core::ApiFailure "人设不存在" for an id that names no card.
    QCoro::Task<void> selectPersona(QString personaId);

    // Brings the device's diary and persona cards together with the site's: sends the pending
    // deletions and the entries the site lacks, reconciles the persona metadata against the
    // site's revision, then makes the diary equal to the site's. Never throws: the outcome is
    // status(). Does nothing while one runs, when the room cannot synchronise or without a site
    // client.
    QCoro::Task<void> sync();
    // The persona part of the archive as the site stores it; a new document on each call.
    core::Json metadata() const;
    // Writes a metadata document into the archive; cards and active id are then repaired as a
    // load repairs them, so the persona getters always find a card.
    void applyMetadata(const core::Json &document);
    // The site's metadata merged with the archive's own: a card both sides changed is kept twice,
    // the device's under a "-local-" key that the active persona follows; the statistics and the
    // slot take the greater value.
    core::Json mergeMetadata(const core::Json &site) const;

    const QString &status() const { return m_status; }
    bool syncing() const { return m_syncing; }
    bool isDirty() const { return m_dirty; }
    bool isClearing() const { return m_clearing; }
    qint64 revision() const { return m_revision; }
    // Deleted on the device and not yet confirmed deleted on the site, in order of deletion.
    const QStringList &deletedIds() const { return m_deleted; }
    quint64 loadGeneration() const { return m_loadGeneration; }
    quint64 changeCounter() const { return m_changeCounter; }
    core::SiteClient *siteClient() const { return m_siteClient; }

signals:
    void changed();

private:
    // What a synchronisation noted at its start; any change of it ends the synchronisation.
    struct SyncMark
    {
        quint64 loadGeneration = 0;
        QString scope;
        QString accountId;
        quint64 changeCounter = 0;
    };
    // The site's diary as read by one synchronisation.
    struct RemoteDiary
    {
        QStringList order;
        QHash<QString, core::Json> entries;
        QSet<QString> deleted;
    };

    QCoro::Task<void> runSync(SyncMark mark);
    // Throws core::ApiFailure 409 unless the archive, its scope and account are still as noted.
    void guard(const SyncMark &mark) const;
    // One site request between two guards; the answer's "data" object.
    QCoro::Task<core::Json> request(SyncMark mark, QString method, QString path, std::optional<core::Json> body = {});
    QCoro::Task<RemoteDiary> readRemote(SyncMark mark);
    QCoro::Task<void> sendDiaryBatch(SyncMark mark, core::Json entries, core::Json deletedIds);
    QCoro::Task<void> syncMetadata(SyncMark mark);

    core::Json &mutableData();
    void reset();
    void markDeleted(const QString &diaryId);
    void unmarkDeleted(const QSet<QString> &diaryIds);
    QString deviceRecord() const;
    // Raises the change counter, stores the record, then announces the change.
    QCoro::Task<void> commit();
    // Writes the device record of the scope current at this moment.
    QCoro::Task<void> persist();

    core::DeviceRoomStorage &m_storage;
    core::SiteClient *m_siteClient;
    Callbacks m_callbacks;
    const core::Clock &m_clock;

    core::Json m_document;
    QStringList m_deleted;
    QSet<QString> m_deletedLookup;
    bool m_dirty = false;
    bool m_clearing = false;
    qint64 m_revision = 0;
    quint64 m_loadGeneration = 0;
    quint64 m_changeCounter = 0;
    bool m_syncing = false;
    QString m_status;
};

} // namespace room_engine
