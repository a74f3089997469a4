#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>

namespace live2d_stage {

// Draws the parts of image that fall in region, image's top-left at the painter's origin, one
// strip of fewer than 65536 pixels at a time. Qt hands a larger untransformed image to its
// thread pool in pieces, and waking the pool for every frame costs more CPU than the blend it
// spreads; each strip is blended on the painter's own thread. The pixels are those of one
// drawImage of the whole image under an identity transform.
void drawImageInStrips(QPainter &painter, const QImage &image, const QRegion &region);

} // namespace live2d_stage
