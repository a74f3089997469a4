#pragma once

#include <QImage>

#include <memory>

namespace live2d_stage {

// A texture as a draw samples it: bilinearly, clamped to the edge on both axes, without mipmaps.
// Holds the image in premultiplied RGBA, converted once; never changed afterwards, so workers
// may sample it while the owner goes on.
class ImageShader
{
public:
    // The format sampled. A texture already in it is shared, not copied.
    static constexpr QImage::Format kFormat = QImage::Format_RGBA8888_Premultiplied;

    explicit ImageShader(const QImage &texture);

    const QImage &image() const { return m_image; }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

private:
    QImage m_image;
};

using ImageShaderPtr = std::shared_ptr<const ImageShader>;

} // namespace live2d_stage
