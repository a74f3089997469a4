#pragma once

#include "live2d_stage/canvas/image_shader.h"
#include "live2d_stage/model/tint_program.h"

#include <array>
#include <memory>

namespace live2d_stage {

// A shader made from the tint program: the texture at sampler 0 and the program's float
// uniforms (0, 1 the texture's size in pixels; 2 to 4 the multiply colour; 5 to 7 the screen
// colour). Its owner rewrites the uniforms between frames; a recording copies them when it
// records a draw, so a recorded frame never sees a later value.
class TintShader
{
public:
    explicit TintShader(TintProgramPtr program);

    void setFloat(int index, double value);
    float floatAt(int index) const;
    void setImageSampler(int index, ImageShaderPtr texture);

    const ImageShaderPtr &texture() const { return m_texture; }
    const TintProgramPtr &program() const { return m_program; }
    // Counts setFloat calls, so that an owner's economy with them can be seen.
    int floatWrites() const { return m_floatWrites; }

private:
    TintProgramPtr m_program;
    ImageShaderPtr m_texture;
    std::array<float, TintProgram::kFloats> m_floats{};
    int m_floatWrites = 0;
};

using TintShaderPtr = std::shared_ptr<TintShader>;

} // namespace live2d_stage
