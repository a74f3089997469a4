#include "ov_live_texture.h"

std::shared_ptr<PixelBuffer> OVLiveTexture::copyPixelBuffer()
{
    std::lock_guard guard(m_frameLock);
    return m_front;
}

QImage OVLiveTexture::copyFrame()
{
    std::shared_ptr<PixelBuffer> frame = copyPixelBuffer();
    if (!frame)
        return {};
    auto *hold = new std::shared_ptr<PixelBuffer>(frame);
    return QImage(
        static_cast<const uchar *>(frame->pixels()), frame->width(), frame->height(), frame->stride(),
        QImage::Format_ARGB32_Premultiplied,
        [](void *held) { delete static_cast<std::shared_ptr<PixelBuffer> *>(held); }, hold);
}

void OVLiveTexture::present(std::shared_ptr<PixelBuffer> buffer)
{
    std::shared_ptr<PixelBuffer> previous;
    {
        std::lock_guard guard(m_frameLock);
        previous = std::exchange(m_front, std::move(buffer));
    }
}

void OVLiveTexture::close()
{
    LiveTextureResources &r = m_resources;
    if (r.scene) {
        r.api->destroy(r.scene);
        r.scene = nullptr;
    }
    present(nullptr);
    r.pool.reset();
    r.cache.reset();
    r.atlases.clear();
    r.depth.reset();
    r.commands.reset();
}
