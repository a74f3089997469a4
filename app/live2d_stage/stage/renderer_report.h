#pragma once

#include <QString>

namespace live2d_stage {

class Live2DModel;

// The diagnostics' account of how the character is drawn: renderer, meshes, the last update,
// for a GPU model its load time, output and frame times, the frame-rate cap and interaction
// count, and why the GPU path was left, when it was.
QString rendererReport(const Live2DModel &model, int fps, int interactions);

} // namespace live2d_stage
