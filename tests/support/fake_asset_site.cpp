/*
 * Plays an asset-hosting site from memory. Requests enter through answer, where a queued
 * misbehaviour wins over the normal routes; those lead to stored bytes, listings, resumable
 * uploads, the gallery upload or deletion. An upload record is created with one slot for each
 * part, filled by PUT requests and turned into an asset by "complete", perhaps after some reads in
 * a processing state. Assets from uploads and those added directly both pass through addAsset, so
 * listings treat them alike. Nothing is locked, so calls on one object must not overlap.
 */
#include "fake_asset_site.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrlQuery>

#include <algorithm>

namespace test_support {

namespace {

using core::Json;

// "success" follows from the status, so the two cannot disagree: 200 gives true, 401 gives false.
// Passing nullptr as data sends a JSON null.
ScriptedResponse assetEnvelope(int status, const Json &data, const QString &message = {})
{
    Json body = Json::object();
    body["success"] = status < 300;
    body["data"] = data;
    body["message"] = core::toUtf8(message);
    return ScriptedResponse::json(status, QByteArray::fromStdString(core::jsonDump(body)));
}

QString partHashHex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Percent escapes are decoded, so "%20" arrives as a space, but QUrlQuery leaves a plus sign as it
// is.
QString assetQueryValue(const RecordedRequest &request, const QString &name)
{
    return QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(name, QUrl::FullyDecoded);
}

// The text that the "search" filter looks in: the first of these fields that isn't empty, or else
// the id.
QString assetName(const Json &asset)
{
    const Json &metadata = core::jsonMember(asset, "metadata");
    for (const char *key : {"title", "fileName", "alt"}) {
        const QString text = core::jsonText(metadata, key);
        if (!text.isEmpty())
            return text;
    }
    return core::jsonScalarText(core::jsonMember(asset, "id"));
}

// An unknown type falls through to the last line and means whatever is not image, video or audio.
// A PDF therefore matches "document" as well as a type such as "other".
bool typeMatches(const QString &type, const QString &mime)
{
    if (type.isEmpty() || type == QLatin1String("all"))
        return true;
    if (type == QLatin1String("image") || type == QLatin1String("video") || type == QLatin1String("audio"))
        return mime.startsWith(type + u'/');
    if (type == QLatin1String("document"))
        return mime == QLatin1String("application/pdf") || mime.startsWith(QLatin1String("text/"));
    return !mime.startsWith(QLatin1String("image/")) && !mime.startsWith(QLatin1String("video/"))
        && !mime.startsWith(QLatin1String("audio/"));
}

} // namespace

// The returned number and the key of the bytes come from the counter, even when the record brings
// an "id" of its own. A first asset with id 50 still returns 1 and has its bytes under "/files/1".
int FakeAssetSite::addAsset(const QString &ownerId, Json record, const QByteArray &bytes)
{
    const int id = m_nextAsset++;
    if (!record.contains("id"))
        record["id"] = id;
    if (!record.contains("owner_id"))
        record["owner_id"] = core::toUtf8(ownerId);
    if (!record.contains("created_at"))
        record["created_at"] = QDateTime::currentMSecsSinceEpoch();
    if (!record.contains("access_url"))
        record["access_url"] = "/files/" + std::to_string(id);
    m_assets.append(record);
    m_bytes.insert(id, bytes);
    return id;
}

Json FakeAssetSite::assets() const
{
    Json rows = Json::array();
    for (const Json &asset : m_assets)
        rows.push_back(asset);
    return rows;
}

// Stores one entry per response in call order. answer takes the first match, so responses for the
// same method and prefix are used in the order given.
void FakeAssetSite::misbehave(const QByteArray &method, const QByteArray &pathPrefix, QList<ScriptedResponse> responses)
{
    for (ScriptedResponse &response : responses)
        m_misbehaviour.append({method, pathPrefix, std::move(response)});
}

// An unknown id is ignored. The record itself stays, so upload still returns it while requests get
// the status.
void FakeAssetSite::dropUpload(const QString &id, int status)
{
    if (m_uploads.contains(id))
        m_uploads[id].gone = status;
}

Json FakeAssetSite::upload(const QString &id) const
{
    return m_uploads.contains(id) ? recordOf(m_uploads.value(id)) : Json();
}

// Builds the wire form afresh for each reply, so it reflects the upload's state at that moment.
Json FakeAssetSite::recordOf(const Upload &upload) const
{
    Json parts = Json::array();
    // A part not yet received is a null in its place, so a position in the array is the part
    // number.
    for (const QString &hash : upload.parts)
        parts.push_back(hash.isEmpty() ? Json() : Json{{"hash", core::toUtf8(hash)}});
    // Without a set expiry the record expires 86,400,000 ms, or 24 hours, after this reply, so the
    // time moves on with each read. A set value also shows in records created before it was set.
    Json record{{"id", core::toUtf8(upload.id)},
                {"expiresAt", m_expiry.value_or(Json(QDateTime::currentMSecsSinceEpoch() + 86'400'000))},
                {"size", upload.size},
                {"chunkBytes", kPartBytes},
                {"parts", parts},
                {"completed", upload.completed},
                {"processing", upload.processing}};
    if (!upload.error.isEmpty())
        record["error"] = core::toUtf8(upload.error);
    if (upload.completed) {
        // Looked up by id each time, so after the asset is deleted a completed record comes
        // without "asset".
        for (const Json &asset : m_assets) {
            if (core::jsonMember(asset, "id") == upload.assetId)
                record["asset"] = asset;
        }
    }
    return record;
}

// The order of the checks matters: misbehaviour first, then what guests may fetch, then the login
// check, then the routes that need an account.
std::optional<ScriptedResponse> FakeAssetSite::answer(const RecordedRequest &request, const QString &account)
{
    const QByteArray path = request.path();
    if (!path.startsWith("/api/assets") && !path.startsWith("/files/"))
        return std::nullopt;
    for (qsizetype i = 0; i < m_misbehaviour.size(); ++i) {
        const Misbehaviour &entry = m_misbehaviour.at(i);
        if (entry.method == request.method && path.startsWith(entry.pathPrefix)) {
            // Copied before the removal, since entry refers into the list. Each entry serves one
            // request, and guests can receive it too because no account has been checked yet.
            ScriptedResponse response = entry.response;
            m_misbehaviour.removeAt(i);
            return response;
        }
    }
    if (path.startsWith("/files/")) {
        // Drops the 7 characters of "/files/". Text that isn't a number becomes 0, which is never
        // a key because ids start at 1, so it gets the 404.
        const int id = path.mid(7).toInt();
        if (!m_bytes.contains(id))
            return ScriptedResponse::text(404, "missing");
        // The type is image/png whatever the asset's own "mime_type" says.
        return ScriptedResponse(200).header("Content-Type", "image/png").body(m_bytes.value(id));
    }
    const bool get = request.method == "GET";
    if (get && path == "/api/assets/gallery/public") {
        Json rows = Json::array();
        // Picks the oldest gallery asset, so the answer is predictable; without one the list is
        // empty.
        for (const Json &asset : m_assets) {
            if (core::jsonText(asset, "collection") == QLatin1String("gallery")) {
                rows.push_back(asset);
                break;
            }
        }
        return assetEnvelope(200, Json{{"assets", rows}});
    }
    // Placed before the login check so that guests can browse the gallery.
    if (get && path == "/api/assets/gallery")
        return listing(request, account, true);
    if (account.isEmpty())
        return assetEnvelope(401, nullptr, QStringLiteral("请先登录"));
    // Has to come before the DELETE route below, whose prefix also matches
    // "/api/assets/uploads/up-1" and would look for an asset there.
    if (path == "/api/assets/uploads" || path.startsWith("/api/assets/uploads/"))
        return uploads(request, account);
    if (get && path == "/api/assets")
        return listing(request, account, false);
    if (request.method == "POST" && path == "/api/assets")
        return galleryUpload(request, account);
    if (request.method == "DELETE" && path.startsWith("/api/assets/")) {
        // Drops the 12 characters of "/api/assets/". The id is compared as a number, so a record
        // with a text id isn't found.
        const Json id = QByteArray::fromPercentEncoding(path.mid(12)).toInt();
        for (qsizetype i = 0; i < m_assets.size(); ++i) {
            if (core::jsonMember(m_assets.at(i), "id") == id) {
                const bool own = core::jsonScalarText(core::jsonMember(m_assets.at(i), "owner_id")) == account;
                if (!own && !m_moderators.contains(account))
                    return assetEnvelope(403, nullptr, QStringLiteral("无权删除"));
                // Only the record goes. Its bytes stay in m_bytes, and "/files/<id>" keeps serving
                // them.
                m_assets.removeAt(i);
                return assetEnvelope(200, nullptr);
            }
        }
        return assetEnvelope(404, nullptr, QStringLiteral("附件不存在"));
    }
    return assetEnvelope(404, nullptr, QStringLiteral("接口不存在"));
}

ScriptedResponse FakeAssetSite::listing(const RecordedRequest &request, const QString &account, bool gallery) const
{
    const QString scope = assetQueryValue(request, QStringLiteral("scope"));
    const bool everyone = scope == QLatin1String("all") && m_moderators.contains(account);
    // Decides whose assets are listed. The plain listing is limited to the account unless a
    // moderator asks for "all". The gallery shows everybody's by default, and only the account's
    // own for "mine", or for "all" from someone who is no moderator.
    const bool own = !gallery || scope == QLatin1String("mine") || (scope == QLatin1String("all") && !everyone);
    // Reached by guests only through the gallery with scope "mine" or "all"; answer has already
    // refused them the plain listing.
    if (own && account.isEmpty())
        return assetEnvelope(401, nullptr, QStringLiteral("请先登录"));
    const QString search = assetQueryValue(request, QStringLiteral("search"));
    const QString type = assetQueryValue(request, QStringLiteral("type"));
    const QString category = assetQueryValue(request, QStringLiteral("category"));
    QList<Json> matching;
    for (const Json &asset : m_assets) {
        const bool inGallery = core::jsonText(asset, "collection") == QLatin1String("gallery");
        // The two listings never overlap: an asset whose collection is "gallery" appears only in
        // the gallery, and the others only in the plain listing.
        if (gallery != inGallery)
            continue;
        if (own && !everyone && core::jsonScalarText(core::jsonMember(asset, "owner_id")) != account)
            continue;
        if (!search.isEmpty() && !assetName(asset).contains(search, Qt::CaseInsensitive))
            continue;
        if (!typeMatches(type, core::jsonText(asset, "mime_type")))
            continue;
        if (!category.isEmpty() && core::jsonText(core::jsonMember(asset, "metadata"), "category") != category)
            continue;
        matching.append(asset);
    }
    // m_assets is in order of addition, so reversing gives the latest first. "created_at" plays no
    // part, and a record added with an old date still counts as new.
    if (assetQueryValue(request, QStringLiteral("sort")) != QLatin1String("oldest"))
        std::reverse(matching.begin(), matching.end());
    // A missing, unreadable or negative number becomes 1, so a request without "limit" gets a
    // single row per page.
    const int limit = std::max(1, assetQueryValue(request, QStringLiteral("limit")).toInt());
    const int page = std::max(1, assetQueryValue(request, QStringLiteral("page")).toInt());
    Json rows = Json::array();
    // Page 3 with a limit of 2 starts at index 4. A page past the end gives an empty list, not an
    // error.
    for (qsizetype i = qsizetype(page - 1) * limit; i < matching.size() && rows.size() < size_t(limit); ++i)
        rows.push_back(matching.at(i));
    // Rounds up: 5 matches with a limit of 2 make (5 + 1) / 2 = 3 pages. No matches still count as
    // one page.
    const int totalPages = std::max<int>(1, int((matching.size() + limit - 1) / limit));
    return assetEnvelope(200, Json{{"assets", rows},
                              {"pagination", Json{{"page", page}, {"totalPages", totalPages}, {"total", matching.size()}}}});
}

ScriptedResponse FakeAssetSite::galleryUpload(const RecordedRequest &request, const QString &account)
{
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    const QString dataUrl = core::jsonText(body, "dataUrl");
    const QString prefix = QStringLiteral("data:image/jpeg;base64,");
    if (!dataUrl.startsWith(prefix))
        return assetEnvelope(400, nullptr, QStringLiteral("图片格式不正确"));
    const QByteArray bytes = QByteArray::fromBase64(dataUrl.mid(prefix.size()).toLatin1());
    // The collection is copied from the request, and it alone decides which listing will show the
    // asset.
    Json record{{"mime_type", "image/jpeg"},
                {"collection", core::jsonMember(body, "collection")},
                {"owner_username", "user" + core::toUtf8(account)},
                {"metadata", Json{{"fileName", core::jsonMember(body, "fileName")}, {"alt", core::jsonMember(body, "alt")}}}};
    addAsset(account, record, bytes);
    // Answers with the stored record, since addAsset fills in the id, owner, time and address on
    // its own copy and not on the local one.
    return assetEnvelope(200, m_assets.constLast());
}

ScriptedResponse FakeAssetSite::uploads(const RecordedRequest &request, const QString &account)
{
    // What remains of "/api/assets/uploads/up-1/0" splits into "", "up-1" and "0".
    const QList<QByteArray> segments = request.path().mid(int(qstrlen("/api/assets/uploads"))).split('/');
    // segments: "" (the list), or "", id [, part or "complete"]
    const QString id = segments.size() > 1 ? QString::fromUtf8(QByteArray::fromPercentEncoding(segments.at(1))) : QString();
    if (id.isEmpty()) {
        if (request.method == "GET") {
            Json rows = Json::array();
            for (const QString &uploadId : m_uploadOrder) {
                const Upload &upload = m_uploads[uploadId];
                if (upload.owner != account || upload.completed || upload.gone)
                    continue;
                qint64 received = 0;
                for (qsizetype n = 0; n < upload.parts.size(); ++n) {
                    // The last part may be short: with a size of 5,000,000, part 0 counts
                    // 4,194,304 bytes and part 1 the remaining 805,696.
                    if (!upload.parts.at(n).isEmpty())
                        received += std::min(kPartBytes, upload.size - n * kPartBytes);
                }
                rows.push_back(Json{{"id", core::toUtf8(upload.id)},
                                    {"fileName", core::toUtf8(upload.fileName)},
                                    {"received", received},
                                    {"size", upload.size}});
            }
            return assetEnvelope(200, rows);
        }
        if (request.method != "POST")
            return assetEnvelope(405, nullptr, QStringLiteral("方法不支持"));
        const Json body = Json::parse(request.body.toStdString(), nullptr, false);
        const QString requestId = core::jsonText(body, "requestId");
        // Makes creation repeatable: the same request id from the same account returns the
        // existing record, even a completed one. A dropped record doesn't count, so the client
        // then gets a new one.
        for (const QString &uploadId : m_uploadOrder) {
            const Upload &known = m_uploads[uploadId];
            if (known.owner == account && known.requestId == requestId && !known.gone)
                return assetEnvelope(200, recordOf(known));
        }
        Upload upload;
        upload.id = QStringLiteral("up-%1").arg(m_nextUpload++);
        upload.owner = account;
        upload.requestId = requestId;
        // A size that is missing or not an integer becomes 0, which the range check below refuses.
        upload.size = core::jsonMember(body, "size").is_number_integer() ? core::jsonMember(body, "size").get<qint64>() : 0;
        upload.fileName = core::jsonText(body, "fileName");
        upload.mimeType = core::jsonText(body, "mimeType");
        upload.alt = core::jsonText(body, "alt");
        upload.storage = core::jsonText(body, "storage");
        // Allows up to 100 MiB inclusive, which is 25 parts. A refused creation has already used
        // up its id number but leaves the prefilled hashes for the next one.
        if (upload.size < 1 || upload.size > 104'857'600)
            return assetEnvelope(413, nullptr, QStringLiteral("文件过大"));
        // Reading past the end of m_prefill gives an empty hash, which marks a missing part. The
        // list thus has exactly partCount entries, and the index in the PUT branch relies on that.
        for (int n = 0; n < partCount(upload); ++n)
            upload.parts.append(m_prefill.value(n));
        m_prefill.clear();
        m_uploads.insert(upload.id, upload);
        m_uploadOrder.append(upload.id);
        return assetEnvelope(200, recordOf(upload));
    }
    // Another account's upload gets the same answer as an unknown id.
    if (!m_uploads.contains(id) || m_uploads[id].owner != account)
        return assetEnvelope(404, nullptr, QStringLiteral("上传记录不存在"));
    Upload &upload = m_uploads[id];
    // Checked before the method, so a dropped record refuses reads, parts and completion alike.
    if (upload.gone)
        return assetEnvelope(upload.gone, nullptr, QStringLiteral("上传记录已过期"));
    const QByteArray tail = segments.value(2);
    if (request.method == "DELETE" && tail.isEmpty()) {
        // Marks the record instead of removing it, so uploadIds still lists it.
        upload.gone = 404;
        return assetEnvelope(200, nullptr);
    }
    if (request.method == "GET" && tail.isEmpty()) {
        // Only these reads advance the processing. With two reads set, the first GET still reports
        // "processing" and the second reports "completed".
        if (upload.processing && --upload.processingLeft <= 0) {
            upload.processing = false;
            upload.completed = true;
        }
        return assetEnvelope(200, recordOf(upload));
    }
    if (request.method == "POST" && tail == "complete") {
        // Counted before the checks, so requests refused for missing parts or ending in a failed
        // save are included.
        ++m_completeRequests;
        if (std::any_of(upload.parts.cbegin(), upload.parts.cend(), [](const QString &hash) { return hash.isEmpty(); }))
            return assetEnvelope(409, nullptr, QStringLiteral("分片不完整"));
        // A failed save still answers 200 and reports the trouble in the record's "error". The
        // parts are kept, so a later "complete" can succeed without sending them again.
        if (m_failingSaves > 0) {
            --m_failingSaves;
            upload.error = QStringLiteral("存储服务暂不可用");
            return assetEnvelope(200, recordOf(upload));
        }
        upload.error.clear();
        Json asset{{"mime_type", core::toUtf8(upload.mimeType)},
                   {"owner_username", "user" + core::toUtf8(account)},
                   {"storage_key", "uploads/" + core::toUtf8(upload.fileName)},
                   {"metadata", Json{{"fileName", core::toUtf8(upload.fileName)}, {"alt", core::toUtf8(upload.alt)}}}};
        // The asset exists from here on, so listings show it even while the record is processing;
        // the record names it only once completed. The upload reference stays valid because
        // addAsset doesn't touch m_uploads.
        upload.assetId = addAsset(account, asset, upload.content);
        upload.processingLeft = m_processingReads;
        upload.processing = m_processingReads > 0;
        upload.completed = !upload.processing;
        return assetEnvelope(200, recordOf(upload));
    }
    if (request.method == "PUT") {
        bool numeric = false;
        const int n = tail.toInt(&numeric);
        if (!numeric || n < 0 || n >= partCount(upload))
            return assetEnvelope(400, nullptr, QStringLiteral("分片序号无效"));
        // Each part must be full except the last, which holds the remainder, so a client cannot
        // choose its own part size.
        const qint64 expected = std::min(kPartBytes, upload.size - n * kPartBytes);
        const QString hash = partHashHex(request.body);
        // The header must be lowercase hex, since that is what toHex produces and the comparison
        // is exact.
        if (request.body.size() != expected || QString::fromLatin1(request.header("X-Upload-SHA256")) != hash)
            return assetEnvelope(400, nullptr, QStringLiteral("分片校验失败"));
        upload.parts[n] = hash;
        // Only uploads of up to 1 MiB keep their content, and these have a single part, so the
        // body is the whole file. A larger one becomes an asset with empty bytes.
        if (upload.size <= 1'048'576)
            upload.content = request.body;
        // A part sent again replaces its hash but is listed here once more, which makes repeated
        // sends visible.
        m_receivedParts.append(n);
        return assetEnvelope(200, Json{{"received", n}}).headDelay(m_partDelayMs);
    }
    return assetEnvelope(405, nullptr, QStringLiteral("方法不支持"));
}

} // namespace test_support
