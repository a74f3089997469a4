#pragma once

#include "pixel/pixel_snapshot.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QRectF>
#include <QSize>

namespace pixel {

inline constexpr qint64 kImageMaxBytes = 20 * 1024 * 1024;
inline constexpr qint64 kImageMaxPixels = 100'000'000;
inline constexpr int kImageDecodeSide = 2048;
inline constexpr int kPngCellPixels = 8;

// The PNG of a drawing at 8 × 8 image pixels per cell, without grid. Throws core::ApiFailure
// "图片导出失败" when nothing could be encoded.
QCoro::Task<QByteArray> pixelPng(PixelSnapshot snapshot);
QByteArray pixelPngNow(const PixelSnapshot &snapshot);

// How a picture of a given size is read for a canvas: decoded at decodeSize, then the centre
// part of the canvas's aspect (crop, in decoded pixels; pixelCrop its whole pixels) is scaled to
// the canvas.
struct ImportGeometry
{
    QSize decodeSize;
    QRectF crop;
    QRect pixelCrop;
};
ImportGeometry importGeometry(QSize picture, int canvasWidth, int canvasHeight);

// An image file as canvasWidth × canvasHeight × 4 bytes of straight RGBA, centre-cropped to the
// canvas's aspect; runs on a worker thread. Throws core::ApiFailure "图片不能超过 20 MB",
// "图片尺寸过大" or "图片转换失败", and platform::PlatformError when the file does not decode.
QCoro::Task<QByteArray> pixelImageRgba(QByteArray bytes, int canvasWidth, int canvasHeight);
QByteArray pixelImageRgbaNow(const QByteArray &bytes, int canvasWidth, int canvasHeight);
// The same for the file at path, read on the worker; a file over 20 MB is refused before it is
// read. Throws platform::PlatformError when it cannot be read.
QCoro::Task<QByteArray> pixelImageFileRgba(QString path, int canvasWidth, int canvasHeight);

} // namespace pixel
