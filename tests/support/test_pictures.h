#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace test_support {

// A picture with the texture of a photograph: soft gradients, some detail and sensor-like grain
// (of up to grain levels either way, from a fixed seed), so its encoded size is like a photo's and
// the same on every run. Without grain it compresses like a drawing.
QImage photoLikePicture(QSize size, int grain = 8);
// Pixels of independent random colour and opacity: no encoder can shrink them.
QImage noisePicture(QSize size);
// The picture encoded in a format Qt writes ("PNG", "JPG", "WEBP", "BMP").
QByteArray encodedPicture(const QImage &picture, const char *format, int quality = -1);

} // namespace test_support
