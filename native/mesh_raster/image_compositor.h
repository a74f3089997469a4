#pragma once

#include "mesh_drawer.h"
#include "raster_image.h"

namespace mesh_raster {

// How a whole image combines with the target under it, in premultiplied colour: the canvas's
// own modes (source-over, plus and multiply as Blend::Normal, Blend::CanvasPlus and
// Blend::CanvasMultiply draw them) and keeping the target by the image's alpha (destination-in)
// or by its complement (destination-out).
enum class Composite { SourceOver, Plus, Multiply, DestinationIn, DestinationOut };

// Composites source onto target with its top-left pixel at (x, y), over the pixels where they
// overlap; both have the same channel order. Destination-in leaves the target as it is outside
// the source: as with a layer, only what the source covers is touched.
void compositeImage(const Surface &target, const Surface &source, int x, int y, Composite mode);

} // namespace mesh_raster
