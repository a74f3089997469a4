#pragma once

#include <QImage>
#include <QRect>

namespace live2d_stage {

// The bounding box of the pixels of a premultiplied 32-bit image that are not fully transparent
// (any non-zero pixel, since a transparent premultiplied pixel is all zeros); empty when there
// are none. Reads only the transparent margins around the box and the rows it spans up to the
// box's sides found so far.
QRect inkedRect(const QImage &image);

} // namespace live2d_stage
