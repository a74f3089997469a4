/*
 * Keeps a tint shader's float uniforms and texture, and throws for an index outside its slots.
 */
#include "live2d_stage/canvas/tint_shader.h"

#include <stdexcept>

namespace live2d_stage {

TintShader::TintShader(TintProgramPtr program) : m_program(std::move(program))
{
}

void TintShader::setFloat(int index, double value)
{
    if (index < 0 || index >= TintProgram::kFloats)
        throw std::out_of_range("tint shader float index");
    // Stored as float, so floatAt may return a rounded value.
    m_floats[std::size_t(index)] = float(value);
    // Counted even when the value has not changed.
    ++m_floatWrites;
}

float TintShader::floatAt(int index) const
{
    if (index < 0 || index >= TintProgram::kFloats)
        throw std::out_of_range("tint shader float index");
    return m_floats[std::size_t(index)];
}

void TintShader::setImageSampler(int index, ImageShaderPtr texture)
{
    if (index != 0)
        throw std::out_of_range("tint shader sampler index");
    m_texture = std::move(texture);
}

} // namespace live2d_stage
