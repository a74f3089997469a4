#include "pixel/pixel_image_io.h"

#include "core/failures.h"
#include "pixel/pixel_area_scaler.h"
#include "pixel/pixel_painter.h"
#include "pixel/pixel_png_rows.h"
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

// Formats without a scaled decode (GIF, TIFF) allocate the whole picture before scaling: room
// for the largest accepted one at 16 bits per channel.
constexpr int kDecodeAllocationLimitMiB = int(kImageMaxPixels * 8 / (1024 * 1024)) + 1;

// Rows converted at a time when a decoded picture is shrunk piece by piece.
constexpr int kBandRows = 64;

// Formats with more than 8 bits per channel. Qt scales them at that depth, with a second full-size
// copy (1.6 GB for the largest accepted picture) and a wrong alpha for translucent pixels.
bool isDeep(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return true;
    default:
        return false;
    }
}

// frame shrunk to target a band of rows at a time, so the only full-size picture is frame itself.
QImage shrunkInBands(const QImage &frame, QSize target)
{
    PixelAreaScaler scaler(frame.size(), target);
    for (int top = 0; top < frame.height(); top += kBandRows) {
        const int rows = std::min(kBandRows, frame.height() - top);
        const QImage band = QImage(frame.constScanLine(top), frame.width(), rows, frame.bytesPerLine(), frame.format())
                                .convertToFormat(QImage::Format_RGBA8888);
        for (int y = 0; y < rows; ++y)
            scaler.addRow(band.constScanLine(y));
    }
    return scaler.result();
}

// The picture at decodeSize and 8 bits per channel. Qt decodes most formats at that size directly
// (or at 8 bits and then scales); a deep one is read at 8 bits and shrunk as its rows come in
// (PNG), or decoded once and shrunk in bands.
QImage decodeFrame(QImageReader &reader, const QByteArray &bytes, QSize size, QSize decodeSize)
{
    if (size != decodeSize && isDeep(reader.imageFormat())) {
        if (reader.format() == "png")
            return readPngShrunk(bytes, decodeSize);
        const QImage full = reader.read();
        if (full.isNull())
            throw platform::PlatformError(reader.errorString());
        return shrunkInBands(full, decodeSize);
    }
    reader.setScaledSize(decodeSize);
    const QImage frame = reader.read();
    if (frame.isNull())
        throw platform::PlatformError(reader.errorString());
    return isDeep(frame.format()) ? frame.convertToFormat(QImage::Format_RGBA8888) : frame;
}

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
    QImage frame = decodeFrame(reader, bytes, size, geometry.decodeSize);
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
