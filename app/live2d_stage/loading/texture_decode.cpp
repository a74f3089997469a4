#include "live2d_stage/loading/texture_decode.h"

#include "core/failures.h"
#include "live2d_stage/canvas/image_shader.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace live2d_stage {

QSize textureDecodeSize(QSize image, int maxTextureSize)
{
    const int longer = std::max(image.width(), image.height());
    if (maxTextureSize == 0 || maxTextureSize >= longer)
        return image;
    const double factor = double(maxTextureSize) / longer;
    return {std::max(1, int(std::lround(image.width() * factor))), std::max(1, int(std::lround(image.height() * factor)))};
}

QImage decodeTexture(const QByteArray &encoded, int maxTextureSize)
{
    QBuffer buffer;
    buffer.setData(encoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize own = reader.size();
    if (own.isValid())
        reader.setScaledSize(textureDecodeSize(own, maxTextureSize));
    QImage image = reader.read();
    if (image.isNull())
        throw core::FormatError(QStringLiteral("模型贴图无法解码"));
    if (!own.isValid()) // a format that cannot tell its size before decoding
        image = image.scaled(textureDecodeSize(image.size(), maxTextureSize), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // In the format the painter samples, so the model's texture and its shader share one copy.
    image.convertTo(ImageShader::kFormat);
    return image;
}

} // namespace live2d_stage
