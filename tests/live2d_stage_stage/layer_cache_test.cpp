#include "live2d_stage/stage/layer_cache.h"

#include <gtest/gtest.h>

using namespace live2d_stage;

namespace {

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
    QColor ink = Qt::red;
    const LayerCache::Drawing draw = [&](QPainter &painter) {
        ++draws;
        painter.fillRect(QRect(10, 10, 20, 20), ink);
    };
    const auto paintOn = [&](QImage &target, const QRegion &region) {
        QPainter painter(&target);
        cache.paint(painter, region, target.size(), 1, draw);
    };

    QImage first = ground();
    paintOn(first, QRegion(0, 0, 200, 100));
    EXPECT_EQ(first.pixelColor(15, 15), QColor(Qt::red));
    EXPECT_EQ(first.pixelColor(100, 50), QColor(Qt::white)) << "transparent where nothing was drawn";
    EXPECT_EQ(cache.inked(), QRegion(0, 0, LayerCache::kTile, LayerCache::kTile));

    QImage part = ground();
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
    painter.end();
    EXPECT_EQ(qAlpha(target.pixel(199, 99)), 128) << "copied, not blended over black";
}
