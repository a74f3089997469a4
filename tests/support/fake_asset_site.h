#pragma once

#include "core/json.h"
#include "loopback_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace test_support {

// The site's asset store in its wire form, kept in memory: resumable uploads under
// "/api/assets/uploads" (create with a request id the site recognises again, read the record,
// raw PUT of each 4 MiB part checked against "X-Upload-SHA256", "/complete", DELETE, and the
// list of the account's unfinished uploads), the listings "/api/assets" and "/api/assets/gallery"
// with "page", "limit", "search", "type", "category", "sort" and "scope", the random pick
// "/api/assets/gallery/public", the gallery upload (POST "/api/assets" with a data URL), deletion
// and the stored bytes under "/files/<id>". It misbehaves on demand: queued answers per method
// and path prefix, slow saving, failing saves, dropped records and a text "expiresAt".
class FakeAssetSite
{
public:
    static constexpr qint64 kPartBytes = 4'194'304;

    // An asset record of owner; returns its id. Fills "id", "owner_id", "created_at" and the
    // addresses when the record lacks them; bytes are served under its "access_url".
    int addAsset(const QString &ownerId, core::Json record, const QByteArray &bytes = {});
    core::Json assets() const;
    QByteArray bytesOf(int assetId) const { return m_bytes.value(assetId); }

    // Answers the next requests whose method matches and whose path starts with pathPrefix with
    // these responses, one each, before anything else.
    void misbehave(const QByteArray &method, const QByteArray &pathPrefix, QList<ScriptedResponse> responses);
    // The next record created holds these part hashes already (an upload the site has seen).
    void prefillParts(const QStringList &hashes) { m_prefill = hashes; }
    // Each complete request leaves the record "processing" for this many reads.
    void setProcessingReads(int reads) { m_processingReads = reads; }
    // This many complete requests end with the record's "error".
    void setFailingSaves(int saves) { m_failingSaves = saves; }
    // "expiresAt" of records from now on, as sent (a number by default).
    void setRecordExpiry(std::optional<core::Json> value) { m_expiry = std::move(value); }
    // The record answers status (404 or 410) from now on, as if the site dropped it.
    void dropUpload(const QString &id, int status);
    // Accounts whose "scope=all" listings show every user's assets.
    void setModerators(const QStringList &accounts) { m_moderators = accounts; }
    // Answers to part PUTs wait this long before their head.
    void setPartDelay(int ms) { m_partDelayMs = ms; }

    // Upload ids in creation order, and one record as the site keeps it.
    QStringList uploadIds() const { return m_uploadOrder; }
    core::Json upload(const QString &id) const;
    // The part numbers received by PUT, in arrival order, for every upload.
    QList<int> receivedParts() const { return m_receivedParts; }
    int completeRequests() const { return m_completeRequests; }

    // The answer to a request of account ("" for a guest) under "/api/assets" or "/files", or
    // none for another path.
    std::optional<ScriptedResponse> answer(const RecordedRequest &request, const QString &account);

private:
    struct Upload
    {
        QString id;
        QString owner;
        QString requestId;
        qint64 size = 0;
        QString fileName;
        QString mimeType;
        QString alt;
        QString storage;
        QStringList parts;
        bool processing = false;
        int processingLeft = 0;
        bool completed = false;
        QString error;
        int assetId = 0;
        int gone = 0;
        QByteArray content;
    };
    struct Misbehaviour
    {
        QByteArray method;
        QByteArray pathPrefix;
        ScriptedResponse response;
    };

    core::Json recordOf(const Upload &upload) const;
    ScriptedResponse uploads(const RecordedRequest &request, const QString &account);
    ScriptedResponse listing(const RecordedRequest &request, const QString &account, bool gallery) const;
    ScriptedResponse galleryUpload(const RecordedRequest &request, const QString &account);
    int partCount(const Upload &upload) const { return int((upload.size + kPartBytes - 1) / kPartBytes); }

    QStringList m_moderators;
    QList<core::Json> m_assets;
    QHash<int, QByteArray> m_bytes;
    QHash<QString, Upload> m_uploads;
    QStringList m_uploadOrder;
    QList<Misbehaviour> m_misbehaviour;
    QStringList m_prefill;
    std::optional<core::Json> m_expiry;
    int m_processingReads = 0;
    int m_failingSaves = 0;
    int m_partDelayMs = 0;
    int m_nextAsset = 1;
    int m_nextUpload = 1;
    int m_completeRequests = 0;
    QList<int> m_receivedParts;
};

} // namespace test_support
