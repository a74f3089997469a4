#pragma once

#include "orvessa_gpu_soft.h"
#include "triangle_walker.h"

namespace mesh_raster {

// Rasterises the render pass recorded in buffer, on the calling thread: clears the colour
// attachment when the pass asks for it, then draws the recorded meshes in order, each clipped
// by its mask set. Sets the buffer's status and counts it on its device. False, with the
// status ERROR and nothing drawn, for a recording that cannot be drawn as recorded: no pass, a
// colour attachment that is no colour target, ranges outside the display list, or masks
// without a mask buffer of the recorded size on the device. drawn, when given, receives the
// pixels that the meshes may have changed: the box of every drawn mesh, a pixel wider all round,
// within the viewport; empty when nothing was drawn.
bool executeCommandBuffer(OvSoftCommandBuffer &buffer, ClipRect *drawn = nullptr);

} // namespace mesh_raster
