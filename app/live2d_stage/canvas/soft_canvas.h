#pragma once

#include "live2d_stage/canvas/draw_list.h"

#include <QImage>
#include <QSize>

namespace live2d_stage {

// Replays a recording onto target (premultiplied ARGB32), in target pixels: meshes through the
// software rasteriser (top-left rule, bilinear sampling clamped to the edge, the tint in its
// inner loop, no edge anti-aliasing), layers composited by their blend modes when restored. A
// clip or layer rectangle covers the pixels whose centres lie inside it. Safe on any thread for
// a list nobody changes.
void replayDrawList(const DrawList &list, QImage &target);

// A transparent image of pixels with the recording replayed onto it; a null image for an empty
// size. Throws std::bad_alloc when the image cannot be had.
QImage rasterizeDrawList(const DrawList &list, QSize pixels);

} // namespace live2d_stage
