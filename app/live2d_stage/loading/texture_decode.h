#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace live2d_stage {

// The size an atlas of `image` pixels is decoded at: its own when maxTextureSize is 0 or not
// below its longer side, else both sides scaled so the longer one is maxTextureSize, each
// rounded and at least 1.
QSize textureDecodeSize(QSize image, int maxTextureSize);

// The first frame of the encoded image at textureDecodeSize, in ImageShader::kFormat. Throws core::FormatError
// "模型贴图无法解码" when it cannot be read.
QImage decodeTexture(const QByteArray &encoded, int maxTextureSize);

} // namespace live2d_stage
