#pragma once

#include "live2d_stage/painter/raster_frame.h"

#include <QColor>
#include <QImage>
#include <QSizeF>

#include <array>
#include <vector>

namespace live2d_stage_test {

using Pixel = std::array<int, 4>; // premultiplied red, green, blue, alpha

// The pieces drawn as a view of size at pixelRatio would show them, over ground.
QImage paintedPieces(const std::vector<live2d_stage::RasterPiece> &pieces, const QSizeF &size, double pixelRatio = 1,
                     const QColor &ground = Qt::transparent);

Pixel pixelAt(const QImage &image, int x, int y);
bool isBlank(const QImage &image);
// Each channel within tolerance.
void expectPixelNear(const Pixel &actual, const Pixel &expected, int tolerance = 1);

} // namespace live2d_stage_test
