/*
 * Computes test pictures pixel by pixel from fixed random seeds and encodes them in memory with
 * Qt's image writer.
 */
#include "test_pictures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace test_support {

QImage photoLikePicture(QSize size, int grain)
{
    QImage picture(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    const double w = size.width();
    const double h = size.height();
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double u = x / w;
            const double v = y / h;
            const double detail = 18 * std::sin(u * 90) * std::cos(v * 70) + 10 * std::sin((u + v) * 300);
            // With grain 8, bounded(17) gives 0 to 16, so the noise runs from -8 to 8. It is drawn
            // once for each pixel and shared by its three channels, which changes brightness
            // rather than hue.
            const int noise = grain > 0 ? int(random.bounded(2 * grain + 1)) - grain : 0;
            // The detail adds at most 28 either way, so at grain 8 red stays within 24 to 246. The
            // clamp matters for coarser grain, where qRgb would otherwise wrap the value.
            const auto channel = [&](double base) { return std::clamp(int(base + detail) + noise, 0, 255); };
            line[x] = qRgb(channel(60 + 150 * v), channel(90 + 110 * u * (1 - v)), channel(200 - 120 * u));
        }
    }
    return picture;
}

QImage noisePicture(QSize size)
{
    QImage picture(size, QImage::Format_ARGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate();
    }
    return picture;
}

QByteArray encodedPicture(const QImage &picture, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    // Throwing ends the test here instead of handing it empty or partial bytes.
    if (!writer.write(picture))
        throw std::runtime_error("cannot encode test picture: " + writer.errorString().toStdString());
    return bytes;
}

} // namespace test_support
