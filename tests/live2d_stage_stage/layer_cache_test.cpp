/*
 * Checks two caches that keep drawn content and copy it on later paints, by painting into images
 * and reading the pixels back. LayerCache holds one drawing, and PartedLayerCache holds a list of
 * boxed parts that together must look exactly like one layer. Both keep their content until they
 * are invalidated or painted at another size, and both report where they hold ink. Counters inside
 * the callbacks tell a copy from a fresh drawing.
 */
#include "live2d_stage/stage/layer_cache.h"

#include <gtest/gtest.h>

using namespace live2d_stage;

namespace {

// An opaque image, so that any pixel the cache leaves alone keeps the ground colour.
QImage ground(QColor colour = Qt::white)
{
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

TEST(LayerCache, DrawsOnceShowsOnlyTheRegionAskedForAndDrawsAgainWhenInvalidated)
{
    LayerCache cache;
    int draws = 0;
    // The drawing captures this by reference. Changing it later has no effect on the cached layer
    // until the drawing runs again.
    QColor ink = Qt::red;
    const LayerCache::Drawing draw = [&](QPainter &painter) {
        ++draws;
        painter.fillRect(QRect(10, 10, 20, 20), ink);
    };
    // The painter ends with the lambda, so the image is complete before its pixels are read.
    const auto paintOn = [&](QImage &target, const QRegion &region) {
        QPainter painter(&target);
        cache.paint(painter, region, target.size(), 1, draw);
    };

    QImage first = ground();
    paintOn(first, QRegion(0, 0, 200, 100));
    EXPECT_EQ(first.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_EQ(first.pixelColor(100, 50), QColor(Qt::white)) << "transparent where nothing was drawn";
    // Ink is reported in whole tiles: the 20 by 20 square at (10, 10) marks the entire first tile.
    EXPECT_EQ(cache.inked(), QRegion(0, 0, LayerCache::kTile, LayerCache::kTile));

    QImage part = ground();
    // The square covers x from 10 to 29 and the region begins at 20, so x = 15 is left out and x =
    // 25 is shown.
    paintOn(part, QRegion(20, 0, 100, 100));
    EXPECT_EQ(part.pixelColor(15, 15), QColor(Qt::white)) << "outside the region asked for";
    EXPECT_EQ(part.pixelColor(25, 15), QColor(Qt::red));
    EXPECT_EQ(draws, 1) << "later paints copy the layer";

    ink = Qt::blue;
    cache.invalidate();
    QImage again = ground();
    paintOn(again, QRegion(0, 0, 200, 100));
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(again.pixelColor(15, 15), QColor(Qt::blue));

    // Another size draws the layer again at that size.
    QImage larger(300, 100, QImage::Format_ARGB32_Premultiplied);
    larger.fill(Qt::white);
    paintOn(larger, QRegion(0, 0, 300, 100));
    EXPECT_EQ(draws, 3);
}

TEST(LayerCache, ALayerShownWithSourceReplacesWhatWasThere)
{
    LayerCache cache;
    QImage target = ground(Qt::black);
    QPainter painter(&target);
    cache.paint(painter, QRegion(0, 0, 200, 100), target.size(), 1,
                [](QPainter &layer) { layer.fillRect(QRect(0, 0, 200, 100), QColor(0, 255, 0, 128)); },
                QPainter::CompositionMode_Source);
    // Ends the painting before the pixel is read. Ordinary blending over opaque black would leave
    // an alpha of 255 where the copied layer has 128.
    painter.end();
    EXPECT_EQ(qAlpha(target.pixel(199, 99)), 128) << "copied, not blended over black";
}

namespace {

// Antialiased edges at fractional places and translucent ink, where an image placed off the
// pixel grid or blended in another order shows.
LayerCache::Drawing disc(QPointF centre, QColor colour)
{
    // Captures by value, because the returned drawing runs after the arguments have gone.
    return [centre, colour](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 1.3));
        painter.setBrush(colour);
        painter.drawEllipse(centre, 13.7, 9.2);
    };
}

QImage shownOn(qreal ratio, const std::function<void(QPainter &, QSize)> &show)
{
    const QSize size(300, 200);
    QImage target(size * ratio, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    target.fill(QColor(90, 140, 200));
    QPainter painter(&target);
    show(painter, size);
    return target;
}

} // namespace

TEST(PartedLayerCache, ShowsThePixelsOfOneLayerOverTheWholeSize)
{
    // Both inks are translucent, so their order shows wherever they overlap. The second and third
    // boxes share x from 97 to 116.
    const QColor translucent(255, 40, 40, 150), other(40, 200, 90, 110);
    // The first and the last meet, and the second meets the last only: the three are drawn as
    // one, in their order. The fourth lies apart.
    const QList<PartedLayerCache::Part> parts{{QRectF(30.5, 20.5, 40, 30), disc(QPointF(50.3, 35.6), translucent)},
                                              {QRectF(97, 20, 34, 30), disc(QPointF(112.4, 35.2), other)},
                                              {QRectF(80, 20, 36, 30), disc(QPointF(97.3, 36.1), translucent)},
                                              {QRectF(230, 150, 40, 30), disc(QPointF(250.6, 165.2), other)}};
    // The reference: the same parts in list order, drawn through a single layer.
    const LayerCache::Drawing all = [&parts](QPainter &painter) {
        for (const PartedLayerCache::Part &part : parts)
            part.draw(painter);
    };
    // At fractional ratios box edges fall between device pixels, for example 30.5 * 1.1 = 33.55,
    // which is where a misplaced part would differ.
    for (const qreal ratio : {1.0, 2.0, 1.25, 1.1}) {
        SCOPED_TRACE(ratio);
        LayerCache single;
        PartedLayerCache parted;
        const QImage expected = shownOn(ratio, [&](QPainter &painter, QSize size) {
            single.paint(painter, QRegion(QRect(QPoint(), size)), size, ratio, all);
        });
        const QImage shown = shownOn(ratio, [&](QPainter &painter, QSize size) {
            parted.paint(painter, QRegion(QRect(QPoint(), size)), size, ratio, [&parts] { return parts; });
        });
        EXPECT_EQ(shown, expected);
        // Checks one direction only: the parted cache may report less ink than the single layer
        // but none outside it.
        EXPECT_TRUE((parted.inked() - single.inked()).isEmpty()) << "ink found in the same tiles, cut to the boxes";
    }
}

TEST(PartedLayerCache, AsksForItsPartsAgainOnlyWhenInvalidatedOrResized)
{
    PartedLayerCache parted;
    int asked = 0;
    const PartedLayerCache::Parts parts = [&asked] {
        ++asked;
        return QList<PartedLayerCache::Part>{{QRectF(10, 10, 40, 30), disc(QPointF(30, 25), Qt::red)}};
    };
    // The image from shownOn is thrown away, since only the number of requests matters. The size
    // handed to the cache is the argument and not the canvas size, so 280 by 200 counts as a
    // resize on an unchanged canvas.
    const auto paint = [&](QSize size) {
        shownOn(1, [&](QPainter &painter, QSize) { parted.paint(painter, QRegion(0, 0, 300, 200), size, 1, parts); });
    };
    paint(QSize(300, 200));
    paint(QSize(300, 200));
    EXPECT_EQ(asked, 1);
    parted.invalidate();
    paint(QSize(300, 200));
    EXPECT_EQ(asked, 2);
    paint(QSize(280, 200));
    EXPECT_EQ(asked, 3);
    // The box ends at 10 + 40 = 50 and 10 + 30 = 40, which cuts off the tiles there.
    EXPECT_EQ(parted.inked(), QRegion(0, 0, 50, 40)) << "the tiles from the grid's corner to the box's end only";
}
