/*
 * Moves files between the user's disk and the room: it saves bytes, loads a text archive, and
 * turns a picked picture into a PNG record of bounded size. Each coroutine first asks the dialogs
 * for a path and ends early when there is none. Both ways of opening a file read it through
 * readLimitedFile, so they share one size limit. A picture is read and prepared on a worker
 * thread, and a failure there comes back as a value and is thrown again in the coroutine.
 */
#include "room_engine/room_files.h"

#include "core/failures.h"
#include "core/utf8_stream_decoder.h"
#include "platform_error.h"
#include "services/file_dialogs.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace room_engine {
namespace {

// Formats without a scaled decode (PNG, GIF) allocate the full picture before scaling it: room
// for the largest accepted one at 16 bits per channel.
constexpr int kDecodeAllocationLimitMiB = int(kRoomImageMaxPixels * 8 / (1024 * 1024)) + 1;

// Decodes the original bytes anew for each target, so a smaller attempt never scales an already
// reduced frame. An undecodable picture throws, which ends the attempts; a frame that cannot be
// written as PNG gives empty bytes, and the caller then tries a smaller side.
QByteArray encodedFrame(const QByteArray &bytes, QSize target)
{
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // The limit works out at 763 MiB: 100,000,000 pixels of 8 bytes are 762 whole MiB, plus 1 for
    // the remainder. Qt's lower default would refuse pictures that the pixel check lets through.
    reader.setAllocationLimit(kDecodeAllocationLimitMiB);
    reader.setScaledSize(target);
    const QImage frame = reader.read();
    if (frame.isNull())
        throw platform::PlatformError(reader.errorString());

    QByteArray png;
    QBuffer sink(&png);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "png");
    if (!writer.write(frame))
        return {};
    return png;
}

// The lower bound keeps very narrow pictures alive: 10,000 by 2 at scale 0.16 gives a height of
// 0.32, which rounds to 0 and is raised to 1.
int scaledSide(int side, double scale)
{
    return std::clamp(int(std::lround(side * scale)), 1, kRoomImageMaxSide);
}

core::Json imageRecord(const QString &name, const QByteArray &png)
{
    core::Json record = core::Json::object();
    record["name"] = core::toUtf8(name);
    record["type"] = "image/png";
    record["size"] = qint64(png.size());
    record["dataUrl"] = "data:image/png;base64," + png.toBase64().toStdString();
    return record;
}

// The bytes of a file, refused with tooLarge over the limit before anything is read.
QByteArray readLimitedFile(const QString &path, const QString &tooLarge)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::PlatformError(file.errorString());
    if (file.size() > kRoomFileMaxBytes)
        throw core::ApiFailure(tooLarge);
    // Read one byte past the limit: a file that grew since (or a device without a size) is
    // refused the same way.
    QByteArray bytes = file.read(kRoomFileMaxBytes + 1);
    if (bytes.size() > kRoomFileMaxBytes)
        throw core::ApiFailure(tooLarge);
    // read itself returns only bytes, so without this check a failed read would pass for an empty
    // or shorter file.
    if (file.error() != QFileDevice::NoError)
        throw platform::PlatformError(file.errorString());
    return bytes;
}

// Carries either the record or the exception out of the worker. QtConcurrent does not preserve the
// type of exceptions that are not derived from QException, and callers tell failures apart by
// type.
struct PreparedPick
{
    core::Json record;
    std::exception_ptr failure;
};

PreparedPick readAndPrepare(const QString &path)
{
    try {
        const QByteArray bytes = readLimitedFile(path, QStringLiteral("图片不能超过 20 MB"));
        return {prepareRoomImage(bytes, QFileInfo(path).fileName()), nullptr};
    } catch (...) {
        return {core::Json(), std::current_exception()};
    }
}

} // namespace

core::Json prepareRoomImage(const QByteArray &bytes, const QString &name)
{
    // Repeated here because bytes may come from a caller that did not use readLimitedFile.
    if (bytes.size() > kRoomFileMaxBytes)
        throw core::ApiFailure(QStringLiteral("图片不能超过 20 MB"));

    QSize size;
    {
        QBuffer source;
        source.setData(bytes);
        source.open(QIODevice::ReadOnly);
        QImageReader header(&source);
        size = header.size();
        if (!size.isValid() || size.isEmpty())
            throw platform::PlatformError(header.errorString());
    }
    // Multiplied in 64 bits: 70,000 by 70,000 is 4,900,000,000, more than a 32-bit int holds.
    if (qint64(size.width()) * size.height() > kRoomImageMaxPixels)
        throw core::ApiFailure(QStringLiteral("图片尺寸过大"));

    const int longer = std::max(size.width(), size.height());
    // 1,600, 1,200, 900, 675, 506, 379.
    for (int side = kRoomImageMaxSide; side >= kRoomImageMinSide; side = int(std::floor(side * 0.75))) {
        // The cap of 1.0 prevents enlarging. An 800 by 600 picture keeps its size at the sides
        // 1,600, 1,200 and 900, and first shrinks at 675, to 675 by 506.
        const double scale = std::min(1.0, double(side) / longer);
        const QSize target(scaledSide(size.width(), scale), scaledSide(size.height(), scale));
        const QByteArray png = encodedFrame(bytes, target);
        if (!png.isEmpty() && png.size() <= kRoomImageMaxPngBytes)
            return imageRecord(name, png);
    }
    throw core::ApiFailure(QStringLiteral("图片压缩失败，请选择较小的图片"));
}

QCoro::Task<bool> exportRoomFile(platform::FileDialogs &dialogs, QByteArray bytes, QString suggestedName,
                                 QString mimeType)
{
    platform::FileDialogOptions options;
    options.suggestedName = std::move(suggestedName);
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (type.isValid() && !type.suffixes().isEmpty())
        options.filters.append({type.comment(), type.suffixes()});
    const std::optional<QString> path = co_await dialogs.saveFile(std::move(options));
    if (!path)
        co_return false;

    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure
    // before that leaves the target alone.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        throw platform::PlatformError(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // Copied first, because cancelWriting sets an error of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw platform::PlatformError(reason);
    }
    if (!file.commit())
        throw platform::PlatformError(file.errorString());
    co_return true;
}

QCoro::Task<std::optional<QString>> importRoomFile(platform::FileDialogs &dialogs)
{
    platform::FileDialogOptions options;
    options.filters.append({QStringLiteral("JSON 存档"), {QStringLiteral("json")}});
    const std::optional<QString> path = co_await dialogs.openFile(std::move(options));
    if (!path)
        co_return std::nullopt;

    const QByteArray bytes = readLimitedFile(*path, QStringLiteral("存档不能超过 20 MB"));
    // QString::fromUtf8 replaces invalid bytes instead of failing, so the strict decoder has to
    // run before it.
    core::Utf8StreamDecoder decoder;
    const QByteArray checked = decoder.decode(bytes);
    decoder.finish();
    co_return QString::fromUtf8(checked);
}

QCoro::Task<std::optional<core::Json>> pickRoomImage(platform::FileDialogs &dialogs)
{
    platform::FileDialogOptions options;
    options.filters.append({QStringLiteral("图片"),
                            {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                             QStringLiteral("webp"), QStringLiteral("gif")}});
    const std::optional<QString> path = co_await dialogs.openFile(std::move(options));
    if (!path)
        co_return std::nullopt;

    // Awaiting the future suspends the coroutine instead of blocking its thread while the worker
    // decodes.
    QFuture<PreparedPick> preparing = QtConcurrent::run(readAndPrepare, QString(*path));
    PreparedPick prepared = co_await preparing;
    if (prepared.failure)
        std::rethrow_exception(prepared.failure);
    co_return std::move(prepared.record);
}

} // namespace room_engine
