/*
 * Renders raster pieces into an off-screen image and reads pixels back as numbers, so tests can
 * compare colours within a tolerance.
 */
#include "painted_image.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace live2d_stage_test {

QImage paintedPieces(const std::vector<live2d_stage::RasterPiece> &pieces, const QSizeF &size, double pixelRatio,
                     const QColor &ground)
{
    // Measured in device pixels: 10 x 5 at ratio 2 gives 20 x 10. The lower limit of 1 x 1 keeps
    // an empty size paintable.
    QImage image((size * pixelRatio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    image.setDevicePixelRatio(pixelRatio);
    QPainter painter(&image);
    live2d_stage::RasterFrame frame;
    frame.pieces = pieces;
    frame.paint(painter);
    return image;
}

Pixel pixelAt(const QImage &image, int x, int y)
{
    // Takes the stored 32-bit word as it is, so x and y are device pixels inside the image, and
    // its format must be a 32-bit ARGB one.
    const QRgb raw = reinterpret_cast<const QRgb *>(image.constScanLine(y))[x];
    return {qRed(raw), qGreen(raw), qBlue(raw), qAlpha(raw)};
}

bool isBlank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (pixelAt(image, x, y)[3] != 0)
                return false;
        }
    }
    return true;
}

void expectPixelNear(const Pixel &actual, const Pixel &expected, int tolerance)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[std::size_t(c)], expected[std::size_t(c)], tolerance)
            << "channel " << c << " of (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3]
            << ")";
}

} // namespace live2d_stage_test
