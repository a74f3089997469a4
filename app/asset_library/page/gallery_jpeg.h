#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSize>

namespace asset_library {

// The size a gallery picture is re-encoded at: never enlarged, at most 2200 x 1800, keeping its
// proportions (halves round away from zero), at least 1 x 1.
QSize galleryTargetSize(QSize source);

// A baseline JPEG of quality 86 with every component sampled 1x1 from straight RGBA pixels
// (row by row, 4 bytes each); the alpha channel is dropped, so transparent pixels keep their
// stored colour. Runs on whatever thread calls it.
QByteArray encodeGalleryJpeg(int width, int height, const QByteArray &rgba);

// The picture in bytes as the gallery stores it: its first frame decoded straight to the target
// size, then encoded by encodeGalleryJpeg, both on a worker. Throws ApiFailure with the decoder's
// text when it cannot be read.
QCoro::Task<QByteArray> galleryImage(QByteArray bytes);

} // namespace asset_library
