#include "pixel/pixel_image_io.h"

#include "core/failures.h"
#include "pixel/pixel_painter.h"
#include "platform_error.h"

#include <QBuffer>
#include <QFile>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace pixel {

namespace {

// Formats without a scaled decode (PNG, GIF) allocate the whole picture before scaling: room
// for the largest accepted one at 16 bits per channel.
constexpr int kDecodeAllocationLimitMiB = int(kImageMaxPixels * 8 / (1024 * 1024)) + 1;

int decodedSide(int side, qreal scale)
{
    return std::clamp(int(std::lround(side * scale)), 1, kImageDecodeSide);
}

// Runs work on a worker and hands its result or failure back. Callables are named locals, never
// temporaries inside a co_await: GCC 12 destroys such temporaries twice.
template<typename Work>
QCoro::Task<QByteArray> onWorker(Work work)
{
    auto guarded = [work = std::move(work)]() -> std::pair<QByteArray, std::exception_ptr> {
        try {
            return {work(), nullptr};
        } catch (...) {
            return {QByteArray(), std::current_exception()};
        }
    };
    QFuture<std::pair<QByteArray, std::exception_ptr>> future = QtConcurrent::run(std::move(guarded));
    auto outcome = co_await future;
    if (outcome.second)
        std::rethrow_exception(outcome.second);
    co_return outcome.first;
}

} // namespace

QByteArray pixelPngNow(const PixelSnapshot &snapshot)
{
    QByteArray png;
    {
        QImage image(snapshot.width() * kPngCellPixels, snapshot.height() * kPngCellPixels, QImage::Format_RGB32);
        if (!image.isNull()) {
            QPainter painter(&image);
            PixelPainter(snapshot, false).paint(painter, QSizeF(image.size()));
            painter.end();
            QBuffer sink(&png);
            sink.open(QIODevice::WriteOnly);
            QImageWriter writer(&sink, "png");
            if (!writer.write(image))
                png.clear();
        }
    }
    if (png.isEmpty())
        throw core::ApiFailure(QStringLiteral("图片导出失败"));
    return png;
}

QCoro::Task<QByteArray> pixelPng(PixelSnapshot snapshot)
{
    // The cell image is built once per snapshot under a once-flag, so the worker may build it.
    auto work = [snapshot = std::move(snapshot)] { return pixelPngNow(snapshot); };
    QCoro::Task<QByteArray> task = onWorker(std::move(work));
    co_return co_await std::move(task);
}

ImportGeometry importGeometry(QSize picture, int canvasWidth, int canvasHeight)
{
    const int longer = std::max(picture.width(), picture.height());
    const qreal scale = std::min(1.0, qreal(kImageDecodeSide) / longer);
    const QSize decoded(decodedSide(picture.width(), scale), decodedSide(picture.height(), scale));
    const qreal aspect = qreal(canvasWidth) / canvasHeight;
    const qreal dw = decoded.width();
    const qreal dh = decoded.height();
    const QSizeF source = dw / dh > aspect ? QSizeF(dh * aspect, dh) : QSizeF(dw, dw / aspect);
    const QRectF crop(QPointF((dw - source.width()) / 2, (dh - source.height()) / 2), source);
    // Whole pixels for the copy: the rounded size, centred the same way.
    const int cropWidth = std::clamp(int(std::lround(source.width())), 1, decoded.width());
    const int cropHeight = std::clamp(int(std::lround(source.height())), 1, decoded.height());
    const QRect pixelCrop((decoded.width() - cropWidth) / 2, (decoded.height() - cropHeight) / 2, cropWidth, cropHeight);
    return {decoded, crop, pixelCrop};
}

QByteArray pixelImageRgbaNow(const QByteArray &bytes, int canvasWidth, int canvasHeight)
{
    if (bytes.size() > kImageMaxBytes)
        throw core::ApiFailure(QStringLiteral("图片不能超过 20 MB"));

    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setAllocationLimit(kDecodeAllocationLimitMiB);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw platform::PlatformError(reader.errorString());
    if (qint64(size.width()) * size.height() > kImageMaxPixels)
        throw core::ApiFailure(QStringLiteral("图片尺寸过大"));

    const ImportGeometry geometry = importGeometry(size, canvasWidth, canvasHeight);
    reader.setScaledSize(geometry.decodeSize);
    QImage frame = reader.read();
    if (frame.isNull())
        throw platform::PlatformError(reader.errorString());
    // A reader that ignores the requested size still hands over the size the crop expects.
    if (frame.size() != geometry.decodeSize)
        frame = frame.scaled(geometry.decodeSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    const QImage scaled = frame.copy(geometry.pixelCrop)
                              .scaled(canvasWidth, canvasHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGBA8888);
    if (scaled.isNull() || scaled.width() != canvasWidth || scaled.height() != canvasHeight)
        throw core::ApiFailure(QStringLiteral("图片转换失败"));
    QByteArray rgba;
    rgba.reserve(qsizetype(canvasWidth) * canvasHeight * 4);
    for (int y = 0; y < canvasHeight; ++y)
        rgba.append(reinterpret_cast<const char *>(scaled.constScanLine(y)), qsizetype(canvasWidth) * 4);
    return rgba;
}

QCoro::Task<QByteArray> pixelImageRgba(QByteArray bytes, int canvasWidth, int canvasHeight)
{
    auto work = [bytes = std::move(bytes), canvasWidth, canvasHeight] {
        return pixelImageRgbaNow(bytes, canvasWidth, canvasHeight);
    };
    QCoro::Task<QByteArray> task = onWorker(std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<QByteArray> pixelImageFileRgba(QString path, int canvasWidth, int canvasHeight)
{
    auto work = [path = std::move(path), canvasWidth, canvasHeight] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw platform::PlatformError(file.errorString());
        if (file.size() > kImageMaxBytes)
            throw core::ApiFailure(QStringLiteral("图片不能超过 20 MB"));
        // One byte past the limit: a file that grew meanwhile is refused the same way.
        const QByteArray bytes = file.read(kImageMaxBytes + 1);
        if (file.error() != QFileDevice::NoError)
            throw platform::PlatformError(file.errorString());
        return pixelImageRgbaNow(bytes, canvasWidth, canvasHeight);
    };
    QCoro::Task<QByteArray> task = onWorker(std::move(work));
    co_return co_await std::move(task);
}

} // namespace pixel
