/*
 * Uploads one picked file in parts so that a broken upload can be taken up again. runAssetUpload
 * checks the file, derives a receipt key from it, finds or creates the site's upload record and
 * hands over to sendAndSave, which sends the parts the site lacks and polls until the asset is
 * saved. The receipt in device storage carries the request id and record id from one try to the
 * next. check() is repeated after waits, because cancellation or the account can change while a
 * coroutine is suspended.
 */
#include "asset_library/asset_upload_run_p.h"

#include "core/clock.h"
#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/random_ids.h"
#include "core/session.h"
#include "core/site/site_repository.h"
#include "core/uri_components.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace asset_library {

namespace {

using core::Json;

constexpr qint64 kResumeHeadBytes = 65'536;
constexpr qint64 kReceiptLifetimeMs = 86'400'000;
// Retries after the first try, so six tries in all. The progress text in withRetries spells out
// "/5" and has to change with it.
constexpr int kMaxRetries = 5;
constexpr int kMaxCompleteRequests = 3;

const QString kUploadsPath = QStringLiteral("/api/assets/uploads");

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Hashing 4 MiB takes long enough to be felt in a frame, so it runs on a worker.
QCoro::Task<QString> sha256OnWorker(QByteArray bytes)
{
    QFuture<QString> future = QtConcurrent::run(sha256Hex, bytes);
    co_return co_await future;
}

// Holds no record id yet, and that absence is what makes runAssetUpload create a record. The
// lifetime is 24 hours from nowMs until the record's own expiry replaces it.
Json freshReceipt(qint64 nowMs)
{
    return Json{{"requestId", core::toUtf8(core::newUuidV4())}, {"expiresAt", nowMs + kReceiptLifetimeMs}};
}

// Missing, unparsable or non-object text gives an empty object. Having no expiresAt, it counts as
// expired, so a damaged receipt leads to a fresh one instead of an error.
Json storedReceipt(const QString &text)
{
    if (text.isEmpty())
        return Json::object();
    const Json parsed = core::parseJsonOrDiscarded(core::toUtf8(text));
    return parsed.is_object() ? parsed : Json::object();
}

// A receipt whose expiry is not a number cannot be trusted to say anything: it counts as expired
// rather than failing every later upload of the same file.
bool receiptExpired(const Json &receipt, qint64 nowMs)
{
    const Json &expiresAt = core::jsonMember(receipt, "expiresAt");
    if (expiresAt.is_null())
        return true;
    if (!expiresAt.is_number())
        return true;
    return expiresAt.get<double>() <= double(nowMs);
}

// An empty text forgets the receipt.
QCoro::Task<void> saveReceiptText(core::DeviceRoomStorage &storage, QString key, QString text)
{
    try {
        co_await storage.saveDraft(key, text);
    } catch (const platform::Failure &) {
        // A receipt that cannot be kept only costs the resume of a later try.
    }
}

QCoro::Task<void> saveReceipt(core::DeviceRoomStorage &storage, QString key, Json receipt)
{
    co_await saveReceiptText(storage, key, core::jsonDumpText(receipt));
}

QCoro::Task<QString> readReceiptText(core::DeviceRoomStorage &storage, QString key)
{
    try {
        co_return co_await storage.draft(key);
    } catch (const platform::Failure &) {
        co_return QString();
    }
}

// Without a status there is no HTTP answer to judge by, so another try is worthwhile. The 409
// thrown here for a changed file or account is not in the list and ends the upload at once.
bool retriable(std::optional<int> status)
{
    if (!status)
        return true;
    return *status >= 500 || *status == 408 || *status == 422 || *status == 429;
}

Json dataOf(const Json &reply)
{
    return core::jsonMap(core::jsonMember(reply, "data"));
}

// Parts are read one at a time, so a file edited meanwhile would reach the site as a mix of two
// versions with every part's hash in order.
void ensureUnchanged(const AssetUploadFile &file)
{
    if (!file.isUnchanged())
        throw core::ApiFailure(QStringLiteral("文件已改变，请重新选择文件上传"), 409);
}

// The type test comes first, so a missing or text value gives false instead of making get throw,
// and 4.5 is not cut to 4.
bool isInteger(const Json &value, qint64 expected)
{
    return value.is_number_integer() && value.get<qint64>() == expected;
}

using Operation = std::function<QCoro::Task<Json>()>;

// Runs operation until it succeeds, retrying what may pass (no answer, a server error, 408, 422,
// 429) after 1, 2, 4, 8 and 16 s; a cancellation or scope change replaces any failure.
QCoro::Task<Json> withRetries(std::shared_ptr<AssetUploadRun> run, Operation operation)
{
    for (int attempt = 0;; ++attempt) {
        run->check();
        // co_await is not allowed inside a catch block, so the failure is kept and dealt with
        // after it.
        std::exception_ptr failure;
        Json result;
        try {
            result = co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
        run->check();
        if (!failure)
            co_return result;
        if (attempt >= kMaxRetries || !retriable(core::failureStatus(failure)))
            std::rethrow_exception(failure);
        run->report(std::nullopt, QStringLiteral("连接不稳定，正在重试（%1/5）…").arg(attempt + 1));
        // Doubles from firstRetryWait up to retryWaitCap: with a first wait of 1 s, attempt 3
        // waits 1 s * 8 = 8 s if the cap allows it.
        const std::chrono::milliseconds wait =
            std::min<std::chrono::milliseconds>(run->timings.firstRetryWait * (qint64(1) << attempt), run->timings.retryWaitCap);
        co_await run->cancellation.delay(wait, run->clock);
        run->check();
    }
}

QCoro::Task<Json> siteCall(std::shared_ptr<AssetUploadRun> run, QString method, QString path,
                           std::optional<Json> body = std::nullopt)
{
    Operation operation = [run, method, path, body]() {
        return scopedSiteRequest(run->controller, run->repository, method, path, body);
    };
    const Json reply = co_await withRetries(run, operation);
    co_return dataOf(reply);
}

// Steps that run while the record exists; a failure here may abandon the record.
QCoro::Task<Json> sendAndSave(std::shared_ptr<AssetUploadRun> run, const AssetUploadFile &file, Json record,
                              QString recordPath)
{
    // A resumed record may have been created with another part size. Part numbers and hashes line
    // up only when both sizes agree.
    if (!isInteger(core::jsonMember(record, "size"), file.size)
        || !isInteger(core::jsonMember(record, "chunkBytes"), NativeAssetService::kPartBytes))
        throw core::ApiFailure(QStringLiteral("上传记录不匹配，请重新选择文件"), 409);
    const Json &parts = core::jsonMember(record, "parts");
    if (!parts.is_null() && !parts.is_array())
        throw core::FormatError(QStringLiteral("上传记录的分片列表无法识别，请重新选择文件"));
    const qint64 heldCount = parts.is_array() ? qint64(parts.size()) : 0;

    // Rounds up so that a short last part counts: with parts of 4 bytes, a file of 10 gives (10 +
    // 3) / 4 = 3, the last being [8, 10).
    const qint64 partCount = (file.size + NativeAssetService::kPartBytes - 1) / NativeAssetService::kPartBytes;
    for (qint64 n = 0; n < partCount; ++n) {
        run->check();
        const qint64 start = n * NativeAssetService::kPartBytes;
        const qint64 end = std::min(start + NativeAssetService::kPartBytes, file.size);
        const QByteArray bytes = co_await file.read(start, end);
        run->check();
        ensureUnchanged(file);
        const QString hash = co_await sha256OnWorker(bytes);
        // An object in the list marks a part the site already holds. It is not sent again, but its
        // hash must match the local bytes, which catches a file that shares the receipt key yet
        // differs past its head. A null entry, or a part past the end of the list, is sent.
        if (n < heldCount && parts[size_t(n)].is_object()) {
            if (core::jsonText(parts[size_t(n)], "hash") != hash)
                throw core::ApiFailure(QStringLiteral("文件已改变，请重新选择文件上传"), 409);
        } else {
            const QString partPath = recordPath + u'/' + QString::number(n);
            // The closure holds the bytes, so a later try has them without reading the file again.
            Operation send = [run, partPath, bytes, hash]() -> QCoro::Task<Json> {
                co_await sendAssetPart(run, partPath, bytes, hash);
                co_return Json();
            };
            co_await withRetries(run, send);
        }
        // Sending fills the progress up to 0.95: halfway through it shows 0.5 * 0.95 = 0.475. The
        // rest is left for saving.
        run->report(double(end) / double(file.size) * 0.95, QStringLiteral("正在上传…"));
    }
    // Covers a change made while the last part was being sent, before the site is asked to
    // complete the record.
    ensureUnchanged(file);

    run->report(0.96, QStringLiteral("文件已接收，正在保存…"));
    const qint64 deadline = run->nowMs() + run->timings.saveDeadline.count();
    int completeRequests = 0;
    for (;;) {
        if (run->nowMs() >= deadline)
            throw core::ApiFailure(QStringLiteral("文件仍在保存，请稍后刷新附件库；重新选择同一文件可继续检查"));
        run->check();
        const Json state = co_await siteCall(run, QStringLiteral("GET"), recordPath);
        if (core::jsonMember(state, "completed") == true && core::jsonMember(state, "asset").is_object())
            co_return core::jsonMap(core::jsonMember(state, "asset"));
        // Neither finished nor at work, so the site is asked to complete the record. After three
        // such requests the next idle state ends the upload with the site's error text. While
        // processing is true the loop just polls and the count stays.
        if (core::jsonMember(state, "processing") != true) {
            if (completeRequests >= kMaxCompleteRequests) {
                const Json &error = core::jsonMember(state, "error");
                throw core::ApiFailure(error.is_null() ? QStringLiteral("保存附件失败，重新选择同一文件可重试")
                                                       : core::jsonScalarText(error));
            }
            co_await siteCall(run, QStringLiteral("POST"), recordPath + QStringLiteral("/complete"));
            ++completeRequests;
        }
        co_await run->cancellation.delay(run->timings.savePoll, run->clock);
        run->check();
    }
}

// Statuses after which the record is given up. After others, such as 500, record and receipt stay,
// and picking the same file continues with the parts already held.
bool abandons(std::optional<int> status)
{
    return status && (*status == 400 || *status == 409 || *status == 413 || *status == 415);
}

} // namespace

// Compares with the scope runAssetUpload stores at its start, so that has to be set before the
// first call.
void AssetUploadRun::check() const
{
    cancellation.check();
    if (repositoryScope(*repository) != scope)
        throw core::ApiFailure(QStringLiteral("账号已切换，请重试"), 409);
}

void AssetUploadRun::report(std::optional<double> fraction, const QString &text) const
{
    if (onProgress)
        onProgress(fraction, text);
}

qint64 AssetUploadRun::nowMs() const
{
    return clock.microsecondsSinceEpoch() / 1000;
}

QCoro::Task<Json> runAssetUpload(std::shared_ptr<AssetUploadRun> run, AssetUploadFile file, QString storageChoice)
{
    if (file.size < 1)
        throw core::ApiFailure(QStringLiteral("文件内容为空"));
    if (file.size > NativeAssetService::kMaxFileBytes)
        throw core::ApiFailure(QStringLiteral("单个文件不能超过 100 MB"), 413);
    const QString mime = file.mime();
    if (mime.isEmpty())
        throw core::ApiFailure(QStringLiteral("请选择图片、音视频、PDF、TXT 或 Markdown"));
    if (!run->controller.account() || run->controller.isExpired())
        throw core::ApiFailure(QStringLiteral("请先登录后上传附件"), 401);
    run->scope = repositoryScope(*run->repository);
    core::DeviceRoomStorage &storage = run->controller.storage();

    run->report(0.0, QStringLiteral("正在检查文件…"));
    const QByteArray head = co_await file.read(0, std::min(file.size, kResumeHeadBytes));
    run->check();
    // A JSON array keeps the fields apart, so different names and numbers cannot run together into
    // the same text. Changing its content or order changes the key, and receipts already stored
    // would no longer be found.
    const Json identity = Json::array({core::toUtf8(file.name), file.size, file.lastModified, core::toUtf8(storageChoice)});
    const QByteArray resumeInput = QByteArray::fromStdString(core::jsonDump(identity)) + head;
    const QString receiptKey = QStringLiteral("asset-upload:") + run->scope + u':' + sha256Hex(resumeInput);

    Json receipt = storedReceipt(co_await readReceiptText(storage, receiptKey));
    if (receiptExpired(receipt, run->nowMs()))
        receipt = freshReceipt(run->nowMs());
    run->check();
    // Stored before the record is created: if the app stops before the answer arrives, the next
    // try sends the same requestId again.
    co_await saveReceipt(storage, receiptKey, receipt);

    std::optional<Json> record;
    const Json &storedId = core::jsonMember(receipt, "id");
    if (!storedId.is_null()) {
        std::exception_ptr readFailure;
        try {
            record = co_await siteCall(run, QStringLiteral("GET"),
                                       kUploadsPath + u'/' + core::uriComponent(core::jsonScalarText(storedId)));
        } catch (...) {
            readFailure = std::current_exception();
        }
        if (readFailure) {
            const std::optional<int> status = core::failureStatus(readFailure);
            if (status != 404 && status != 410)
                std::rethrow_exception(readFailure);
            // The site dropped the record: start afresh under a new request id.
            receipt = freshReceipt(run->nowMs());
            co_await saveReceipt(storage, receiptKey, receipt);
        }
    }
    if (!record) {
        static const QRegularExpression lastExtension(QStringLiteral("\\.[^.]+$"));
        // Drops the last extension alone: "trip.tar.gz" becomes "trip.tar", and a name without a
        // dot stays whole.
        const QString alt = QString(file.name).replace(lastExtension, QString());
        const Json body{{"requestId", core::jsonMember(receipt, "requestId")},
                        {"size", file.size},
                        {"fileName", core::toUtf8(file.name)},
                        {"mimeType", core::toUtf8(mime)},
                        {"alt", core::toUtf8(alt)},
                        {"storage", core::toUtf8(storageChoice)}};
        record = co_await siteCall(run, QStringLiteral("POST"), kUploadsPath, body);
    }

    // With the id stored before the first part goes out, a try after an interruption reads this
    // record instead of creating another.
    receipt["id"] = core::jsonMember(*record, "id");
    if (!core::jsonMember(*record, "expiresAt").is_null())
        receipt["expiresAt"] = core::jsonMember(*record, "expiresAt");
    co_await saveReceipt(storage, receiptKey, receipt);
    run->check();

    const QString recordPath = kUploadsPath + u'/' + core::uriComponent(core::jsonScalarText(core::jsonMember(*record, "id")));
    std::exception_ptr failure;
    Json asset;
    try {
        asset = co_await sendAndSave(run, file, *record, recordPath);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A switched account also fails with 409, and without the scope test the DELETE would go
        // out under the new account. A cancelled upload keeps its record so that it can be
        // resumed.
        if (abandons(core::failureStatus(failure)) && !run->cancellation.cancelled()
            && repositoryScope(*run->repository) == run->scope) {
            bool deleted = false;
            try {
                co_await scopedSiteRequest(run->controller, run->repository, QStringLiteral("DELETE"), recordPath,
                                           std::nullopt);
                deleted = true;
            } catch (const platform::Failure &) {
                // The receipt stays, so a later try finds the record again.
            }
            if (deleted)
                co_await saveReceiptText(storage, receiptKey, QString());
        }
        std::rethrow_exception(failure);
    }
    co_await saveReceiptText(storage, receiptKey, QString());
    run->report(1.0, QStringLiteral("附件已上传"));
    co_return asset;
}

} // namespace asset_library
