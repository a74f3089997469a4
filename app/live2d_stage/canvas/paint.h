#pragma once

#include "live2d_stage/canvas/blend_mode.h"
#include "live2d_stage/canvas/image_shader.h"
#include "live2d_stage/canvas/tint_shader.h"

namespace live2d_stage {

// How a draw colours what it covers: the shader's colour (the tint shader's when there is one)
// times the colour white with alpha, combined by the blend mode. Reused across frames by its
// owner; a recording copies what it needs.
struct Paint
{
    BlendMode blendMode = BlendMode::SourceOver;
    double alpha = 1;
    ImageShaderPtr shader;
    TintShaderPtr tint;
};

} // namespace live2d_stage
