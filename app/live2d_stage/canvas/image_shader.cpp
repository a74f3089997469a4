/*
 * Converts a texture once into the format that draws sample.
 */
#include "live2d_stage/canvas/image_shader.h"

namespace live2d_stage {

ImageShader::ImageShader(const QImage &texture) : m_image(texture.convertToFormat(kFormat))
{
}

} // namespace live2d_stage
