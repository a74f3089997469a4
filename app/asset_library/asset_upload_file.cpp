/*
 * Describes a local file for upload: its name, size and modification time, a function that reads a
 * byte range, and one that tells whether the file still matches. Reads run on a worker thread and
 * resume the awaiting coroutine with the bytes or the error. One table of types serves the MIME
 * lookup, the extension filter and the fallback name.
 */
#include "asset_library/asset_upload_file.h"

#include "core/failures.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

namespace asset_library {

namespace {

using ReadOutcome = std::pair<QByteArray, std::exception_ptr>;

// The range excludes end: start 4 and end 10 read the six bytes 4 to 9.
ReadOutcome readRange(const QString &path, qint64 start, qint64 end)
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw core::ApiFailure(QStringLiteral("无法读取文件：") + file.errorString());
        if (!file.seek(start))
            throw core::ApiFailure(QStringLiteral("无法读取文件：") + file.errorString());
        QByteArray bytes = file.read(end - start);
        // A short read means the file no longer reaches end, so the part cannot be sent as
        // planned.
        if (bytes.size() != end - start)
            throw core::ApiFailure(QStringLiteral("文件已改变，请重新选择文件上传"));
        return {std::move(bytes), nullptr};
    } catch (...) {
        // Carried back as a value and rethrown in readOnWorker, so the awaiting code catches the
        // original exception type, not the wrapper QtConcurrent would put around it.
        return {QByteArray(), std::current_exception()};
    }
}

qint64 modifiedMs(const QFileInfo &info)
{
    const QDateTime modified = info.lastModified();
    // Without a valid time both sides of the later comparison are 0, which leaves the size to
    // decide.
    return modified.isValid() ? modified.toMSecsSinceEpoch() : 0;
}

QCoro::Task<QByteArray> readOnWorker(QString path, qint64 start, qint64 end)
{
    QFuture<ReadOutcome> future = QtConcurrent::run(readRange, path, start, end);
    ReadOutcome outcome = co_await future;
    if (outcome.second)
        std::rethrow_exception(outcome.second);
    co_return std::move(outcome.first);
}

} // namespace

const QList<AssetUploadType> &assetUploadTypes()
{
    // Order matters where types repeat: fromXFile takes the first extension for a MIME type, so
    // image/jpeg gives jpg and video/mp4 gives mp4.
    static const QList<AssetUploadType> types = {
        {"jpg", "image/jpeg"},   {"jpeg", "image/jpeg"},    {"png", "image/png"},        {"gif", "image/gif"},
        {"webp", "image/webp"},  {"mp4", "video/mp4"},      {"m4v", "video/mp4"},        {"webm", "video/webm"},
        {"mov", "video/quicktime"}, {"mp3", "audio/mpeg"}, {"flac", "audio/flac"},     {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},    {"m4a", "audio/mp4"},      {"pdf", "application/pdf"}, {"txt", "text/plain"},
        {"md", "text/markdown"}, {"markdown", "text/markdown"},
    };
    return types;
}

QString assetMimeOf(const QString &fileName)
{
    // Takes what follows the last dot, so "a.b.PNG" gives "png". A name without a dot is taken
    // whole.
    const QString extension = fileName.section(u'.', -1).toLower();
    for (const AssetUploadType &type : assetUploadTypes()) {
        if (extension == QLatin1String(type.extension))
            return QLatin1String(type.mimeType);
    }
    return {};
}

QStringList assetUploadExtensions(bool imagesOnly)
{
    QStringList extensions;
    for (const AssetUploadType &type : assetUploadTypes()) {
        if (!imagesOnly || QLatin1String(type.mimeType).startsWith(QLatin1String("image/")))
            extensions.append(QLatin1String(type.extension));
    }
    return extensions;
}

AssetUploadFile AssetUploadFile::fromXFile(const QString &path, const QString &mimeType)
{
    const QFileInfo info(path);
    AssetUploadFile file;
    file.name = path.section(u'/', -1);
    // A path that is empty or ends in a slash has no last segment. The name then comes from the
    // MIME type, or is "upload.bin" if the type is not in the table.
    if (file.name.isEmpty()) {
        QString extension = QStringLiteral("bin");
        for (const AssetUploadType &type : assetUploadTypes()) {
            if (mimeType == QLatin1String(type.mimeType)) {
                extension = QLatin1String(type.extension);
                break;
            }
        }
        file.name = QStringLiteral("upload.") + extension;
    }
    if (!info.exists() || !info.isFile())
        throw core::ApiFailure(QStringLiteral("文件不存在或不是普通文件"));
    file.size = info.size();
    file.lastModified = modifiedMs(info);
    file.read = [path](qint64 start, qint64 end) { return readOnWorker(path, start, end); };
    // Captures the size and time recorded above by value, and builds a new QFileInfo on each call
    // because an existing one caches what it has read.
    file.isUnchanged = [path, size = file.size, modified = file.lastModified] {
        const QFileInfo now(path);
        return now.isFile() && now.size() == size && modifiedMs(now) == modified;
    };
    return file;
}

} // namespace asset_library
