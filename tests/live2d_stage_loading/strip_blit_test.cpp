/*
 * Checks that painting an image in strips over a region gives, pixel for pixel, what one whole
 * draw gives there. Both draws start from equal opaque grounds and use the same patterned frame. A
 * third ground, never painted, supplies the expected pixels outside the region.
 */
#include "live2d_stage/gpu/strip_blit.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace live2d_stage;

namespace {

// Every pixel differs from its neighbours, with all kinds of alpha.
QImage patterned(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Alpha moves by 7 per column and 13 per row, modulo 256, so direct neighbours always
            // differ in it.
            const int alpha = (x * 7 + y * 13) % 256;
            image.setPixelColor(x, y, QColor((x * 31) % 256, (y * 17) % 256, (x + y) % 256, alpha));
        }
    }
    return image;
}

QImage ground(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 90, 160));
    return image;
}

} // namespace

TEST(StripBlit, ShowsThePixelsOfOneWholeDrawWithinTheRegion)
{
    // Wide enough that a whole draw is past the size Qt splits across its threads.
    const QImage frame = patterned({700, 400});
    QImage whole = ground(frame.size());
    {
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(frame.rect(), frame);
    }
    const QRegion parts = QRegion(10, 5, 600, 390) + QRegion(650, 0, 50, 7);
    QImage strips = ground(frame.size());
    {
        QPainter painter(&strips);
        // The added rectangle covers -20 to -11 on both axes, wholly outside the image, and must
        // change nothing.
        drawImageInStrips(painter, frame, parts + QRegion(-20, -20, 10, 10));
    }
    const QImage untouched = ground(frame.size());
    int differing = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb expected = parts.contains(QPoint(x, y)) ? whole.pixel(x, y) : untouched.pixel(x, y);
            differing += strips.pixel(x, y) != expected ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
}
