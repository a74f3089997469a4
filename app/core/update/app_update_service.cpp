/*
 * Fetches the release list, downloads an installer into the update folder, and checks a downloaded
 * file again on request. The public methods forward to free coroutines that share ownership of the
 * Context. A download reads the checksum list first, then prepares and prunes the folder, writes a
 * ".part" file, hashes it and renames it to its final name. Time limits and callers stop an
 * operation through the same UpdateCancellation, which the steps check between waits. Failed steps
 * throw UpdateFailure with a short code such as "metadata", "storage" or "integrity".
 */
#include "core/update/app_update_service.h"

#include "core/async.h"
#include "core/failures.h"
#include "core/js_regex.h"
#include "core/json.h"
#include "core/update/update_failure.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace core {

// Everything a running operation needs, shared so that it outlives a service that goes away.
struct AppUpdateService::Context
{
    DistributionUpdateTransport transport;
    CacheFolder cacheFolder;
    UpdateServiceLimits limits;
    // Not owned; the clock has to outlive the operations that hold this context.
    const Clock *clock;

    // Asks cacheFolder anew on each call, so it can throw whatever that function throws, as
    // defaultCacheFolder does when there is no folder.
    QString updateFolder() const { return QDir::cleanPath(cacheFolder() + QStringLiteral("/orvessa-updates")); }
};

namespace {

using Context = AppUpdateService::Context;

UpdateFailure failure(const char *code)
{
    return UpdateFailure(QString::fromLatin1(code));
}

QString defaultCacheFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty())
        throw TypeError(QStringLiteral("the platform names no cache folder"));
    return folder;
}

// The whole body of address as strict UTF-8, refused ("metadata") once it passes limit bytes.
QCoro::Task<QString> readText(std::shared_ptr<const Context> context, QUrl address, qint64 limit,
                              std::shared_ptr<UpdateCancellation> cancellation)
{
    QByteArray bytes;
    QCoro::AsyncGenerator<QByteArray> body = context->transport.read(std::move(address), cancellation);
    for (auto chunk = co_await body.begin(); chunk != body.end(); co_await ++chunk) {
        // Tested before appending, so the buffer itself does not grow past limit; a body of
        // exactly limit bytes is accepted.
        if (bytes.size() + (*chunk).size() > limit)
            throw failure("metadata");
        bytes += *chunk;
    }
    cancellation->check();
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a later
    // call. ConvertInitialBom keeps a leading byte order mark as a character in the text.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode is lazy and does its work on conversion to QString. The explicit type is therefore
    // needed: with auto, hasError would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw failure("metadata");
    co_return text;
}

// readText within the metadata time limit; on expiry the read is cancelled and fails "network".
QCoro::Task<QString> readTimedText(std::shared_ptr<const Context> context, QUrl address, qint64 limit,
                                   std::shared_ptr<UpdateCancellation> cancellation)
{
    // Read before the context is moved away in the call below.
    const std::chrono::milliseconds timeLimit = context->limits.metadataRead;
    // Built outside the co_await expression (docs/coroutines.md).
    std::function<void()> abort = [cancellation] { cancellation->cancel(QStringLiteral("cancelled")); };
    QCoro::Task<std::optional<QString>> timed =
        withTimeout(readText(std::move(context), std::move(address), limit, cancellation), timeLimit, std::move(abort));
    std::optional<QString> text = co_await std::move(timed);
    if (!text)
        throw failure("network");
    co_return std::move(*text);
}

QCoro::Task<std::optional<AppUpdateRelease>> runCheck(std::shared_ptr<const Context> context, AppVersion installed,
                                                      bool previews, std::shared_ptr<UpdateCancellation> cancellation)
{
    // The reference stays valid across the co_await because this coroutine holds its own share of
    // the context.
    const BuildSettings &settings = context->transport.settings();
    const QString text = co_await readTimedText(context, appReleasesApi(settings), AppUpdateService::kReleaseListLimit,
                                                cancellation);
    Json document;
    try {
        document = parseJson(text.toUtf8(), QStringLiteral("metadata"));
    } catch (const FormatError &) {
        throw failure("metadata");
    }
    co_return selectAppUpdate(document, installed, previews, settings);
}

// Deletes release files and partial files of any platform that were last written more than a
// week ago. Looks at no more than the first 64 entries; any error ends it quietly.
void prune(const QString &folder, const QString &keep, const Clock &clock)
{
    // Matches the installer names of updateInstallerName, with or without ".part", so files with
    // other names in the folder are left alone.
    static const JsRegExp releaseFile(QStringLiteral(
        "^orvessa-space-\\d+\\.\\d+\\.\\d+-(?:windows-x64-setup\\.exe|macos-universal\\.dmg|linux-x64\\.deb"
        "|android-(?:arm64-v8a|x86_64)\\.apk|ios-arm64-unsigned\\.ipa)(?:\\.part)?$"));
    const qint64 nowMs = clock.microsecondsSinceEpoch() / 1000;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Skipped entries count towards the limit as well.
    for (int seen = 0; seen < AppUpdateService::kPruneEntryLimit && entries.hasNext(); ++seen) {
        const QString path = entries.next();
        const QFileInfo info = entries.fileInfo();
        // isFile follows links, so links have to be ruled out separately.
        if (info.isSymLink() || !info.isFile())
            continue;
        const QString name = info.fileName();
        // The file named keep is spared at any age, because placeInstaller may reuse it.
        if (name == keep || !releaseFile.test(name))
            continue;
        const QDateTime modified = info.lastModified();
        if (!modified.isValid())
            return;
        if (nowMs - modified.toMSecsSinceEpoch() > AppUpdateService::kPruneAgeSeconds * 1000 && !QFile::remove(path))
            return;
    }
}

void removeQuietly(const QString &path)
{
    // exists follows links and is false for a dangling one, hence the second test. Removing a link
    // deletes the link, not its target.
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

// Steps of a download that write into the update folder; the caller removes the partial file
// when they fail. The partial file is closed when this frame ends, however it ends.
QCoro::Task<QString> placeInstaller(std::shared_ptr<const Context> context, AppUpdateRelease release,
                                    QString expected, QString finalPath, QString partPath,
                                    std::shared_ptr<UpdateCancellation> cancellation,
                                    AppUpdateService::Progress progress)
{
    const qint64 size = release.asset.size;
    const auto report = [&progress](qint64 received, qint64 total, bool verifying) {
        if (progress)
            progress(received, total, verifying);
    };
    // Opening a link for writing would put the bytes wherever it points.
    if (QFileInfo(finalPath).isSymLink() || QFileInfo(partPath).isSymLink())
        throw failure("storage");
    // An installer from an earlier download is reused when its size and digest match, which spares
    // the transfer. The size is compared first because hashing reads the whole file.
    if (QFileInfo::exists(finalPath)) {
        report(0, size, true);
        bool proven = false;
        if (QFileInfo(finalPath).size() == size) {
            const QString digest = co_await updateFileHash(finalPath);
            proven = digest == expected;
        }
        if (proven) {
            cancellation->check();
            removeQuietly(partPath);
            co_return finalPath;
        }
        // A file that does not match has to go now, since QFile::rename does not overwrite an
        // existing target.
        if (!QFile::remove(finalPath))
            throw failure("storage");
    }

    cancellation->check();
    QFile part(partPath);
    // Never resumed: an earlier partial file may hold bytes of another release.
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw failure("storage");
    bool writeFailed = false;
    qint64 received = 0;
    qint64 unflushed = 0;
    report(0, size, false);
    QCoro::AsyncGenerator<QByteArray> body = context->transport.read(release.asset.url, cancellation);
    for (auto chunk = co_await body.begin(); chunk != body.end(); co_await ++chunk) {
        cancellation->check();
        // A failed write is remembered and ends the download at the next chunk, or after the loop
        // when no chunk follows.
        if (writeFailed)
            throw failure("storage");
        const QByteArray &data = *chunk;
        received += data.size();
        // Stops before the surplus is written: for a size of 1000, chunks of 600 and 500 fail at
        // 1100.
        if (received > size)
            throw failure("integrity");
        if (part.write(data) != data.size())
            writeFailed = true;
        unflushed += data.size();
        // QFile buffers writes, so a full disk may only show on a flush; flushing at intervals
        // finds it before the whole body has arrived.
        if (unflushed >= AppUpdateService::kFlushBytes) {
            if (!part.flush())
                writeFailed = true;
            unflushed = 0;
        }
        report(received, size, false);
    }
    // The hash below opens the path anew, so the buffered bytes must have reached the file first.
    // Closing can fail as well, which is why the error is read after it.
    if (!part.flush())
        writeFailed = true;
    part.close();
    if (writeFailed || part.error() != QFileDevice::NoError)
        throw failure("storage");
    cancellation->check();
    // The loop caught a body that was too long; this catches one that ended early.
    if (received != size)
        throw failure("integrity");

    report(received, size, true);
    const QString digest = co_await updateFileHash(partPath);
    if (digest != expected)
        throw failure("integrity");
    cancellation->check();
    // The final name is given only after the digest matched, so an interrupted download leaves
    // nothing under it.
    if (!QFile::rename(partPath, finalPath))
        throw failure("storage");
    removeQuietly(partPath);
    co_return finalPath;
}

QCoro::Task<QString> runDownload(std::shared_ptr<const Context> context, AppUpdateRelease release,
                                 std::shared_ptr<UpdateCancellation> cancellation, AppUpdateService::Progress progress)
{
    // Read before the folder is touched, so an unusable checksum list fails without creating or
    // pruning anything.
    const QString checksums = co_await readTimedText(context, release.checksums.url, kChecksumFileLimit, cancellation);
    const QString expected = updateChecksum(checksums, release.asset);

    const QString folder = context->updateFolder();
    cancellation->check();
    // Checked before mkpath, which would accept a link to an existing folder.
    if (QFileInfo(folder).isSymLink())
        throw failure("storage");
    if (!QDir().mkpath(folder))
        throw failure("storage");
    prune(folder, release.asset.name, *context->clock);

    const QString finalPath = QDir(folder).filePath(release.asset.name);
    const QString partPath = finalPath + QStringLiteral(".part");
    QString file;
    // Holds the failure until the partial file is removed. By then the frame of placeInstaller is
    // gone and has closed the file.
    std::exception_ptr failed;
    try {
        file = co_await placeInstaller(context, std::move(release), expected, finalPath, partPath, cancellation,
                                       std::move(progress));
    } catch (const UpdateFailure &) {
        failed = std::current_exception();
    } catch (...) {
        // Other exceptions become an UpdateFailure: with the cancellation's reason if it was
        // cancelled, otherwise "storage".
        failed = std::make_exception_ptr(
            UpdateFailure(cancellation->cancelled() ? cancellation->reason() : QStringLiteral("storage")));
    }
    if (!failed)
        co_return file;
    removeQuietly(partPath);
    std::rethrow_exception(failed);
}

QCoro::Task<QString> runTimedDownload(std::shared_ptr<const Context> context, AppUpdateRelease release,
                                      std::shared_ptr<UpdateCancellation> cancellation,
                                      AppUpdateService::Progress progress)
{
    // Stops with this frame, however the download ends.
    QTimer limit;
    limit.setSingleShot(true);
    // One limit covers the checksum list, the transfer and the hashing. The reason "network" keeps
    // an expired limit distinct from a cancellation by the user.
    QObject::connect(&limit, &QTimer::timeout, [cancellation] { cancellation->cancel(QStringLiteral("network")); });
    limit.start(context->limits.download);
    QString file = co_await runDownload(std::move(context), std::move(release), cancellation, std::move(progress));
    co_return file;
}

QCoro::Task<void> runVerify(std::shared_ptr<const Context> context, QString file, AppUpdateRelease release,
                            std::shared_ptr<UpdateCancellation> cancellation)
{
    QString folder;
    try {
        // A cache folder that cannot be determined counts as a failed proof here, as do the other
        // mismatches below.
        folder = context->updateFolder();
    } catch (...) {
        throw failure("integrity");
    }
    const QString &name = release.asset.name;
    // The path must be spelled exactly as runDownload builds it, so a file from elsewhere is
    // refused before it is opened.
    if (file != QDir(folder).filePath(name))
        throw failure("integrity");
    const QFileInfo info(file);
    if (info.isSymLink() || !info.isFile())
        throw failure("integrity");
    // Resolving both sides allows links above the update folder while still requiring the file to
    // lie directly inside it. canonicalFilePath is empty for a missing folder.
    const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
    if (resolvedFolder.isEmpty() || info.canonicalFilePath() != QDir(resolvedFolder).filePath(name))
        throw failure("integrity");
    if (info.size() != release.asset.size)
        throw failure("integrity");

    QString expected;
    // A digest kept from the release list spares a network read; without one the checksum list is
    // fetched again.
    if (release.asset.sha256) {
        expected = *release.asset.sha256;
    } else {
        const QString checksums = co_await readText(context, release.checksums.url, kChecksumFileLimit, cancellation);
        expected = updateChecksum(checksums, release.asset);
    }
    QString actual;
    try {
        // updateFileHash reports an unreadable file as "storage"; here that means the file could
        // not be proven, so the code changes.
        actual = co_await updateFileHash(file);
    } catch (const UpdateFailure &) {
        throw failure("integrity");
    }
    if (actual != expected)
        throw failure("integrity");
    cancellation->check();
}

} // namespace

// An empty cacheFolder selects the platform's cache location and a null clock the system clock.
// The folder function is only stored, so a missing cache folder shows up in a later operation, not
// here.
AppUpdateService::AppUpdateService(DistributionUpdateTransport transport, CacheFolder cacheFolder,
                                   UpdateServiceLimits limits, const Clock *clock)
    : m_context(std::make_shared<const Context>(Context{std::move(transport),
                                                        cacheFolder ? std::move(cacheFolder) : defaultCacheFolder,
                                                        limits, clock ? clock : &Clock::system()}))
{
}

QCoro::Task<std::optional<AppUpdateRelease>> AppUpdateService::check(
    AppVersion installed, bool previews, std::shared_ptr<UpdateCancellation> cancellation) const
{
    return runCheck(m_context, std::move(installed), previews, std::move(cancellation));
}

QCoro::Task<QString> AppUpdateService::download(AppUpdateRelease release,
                                                std::shared_ptr<UpdateCancellation> cancellation,
                                                Progress progress) const
{
    return runTimedDownload(m_context, std::move(release), std::move(cancellation), std::move(progress));
}

QCoro::Task<void> AppUpdateService::verify(QString file, AppUpdateRelease release,
                                           std::shared_ptr<UpdateCancellation> cancellation) const
{
    return runVerify(m_context, std::move(file), std::move(release), std::move(cancellation));
}

// Hashes on a worker thread that has its own copy of the path, so the awaiting thread stays free
// during a large file. The worker signals failure with an empty string, which no real digest can
// equal, as a digest has 64 digits even for an empty file. The exception is thrown after the wait,
// in the coroutine.
QCoro::Task<QString> updateFileHash(QString path)
{
    QFuture<QString> hashing = QtConcurrent::run([path] {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            return QString();
        return QString::fromLatin1(hash.result().toHex());
    });
    const QString digest = co_await hashing;
    if (digest.isEmpty())
        throw UpdateFailure(QStringLiteral("storage"));
    co_return digest;
}

} // namespace core
