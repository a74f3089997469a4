/*
 * Passes the newest finished frame from the render side to the UI as a shared pointer swapped
 * under a lock, so no pixels are copied. Each image given out keeps its own hold on the buffer it
 * shows, whatever is presented later. Closing destroys the scene first, then drops the front
 * frame, the pool and the GPU objects.
 */
#include "ov_live_texture.h"

std::shared_ptr<PixelBuffer> OVLiveTexture::copyPixelBuffer()
{
    std::lock_guard guard(m_frameLock);
    return m_front;
}

QImage OVLiveTexture::copyFrame()
{
    QRect inked;
    return copyFrameWithInk(inked);
}

QImage OVLiveTexture::copyFrameWithInk(QRect &inked)
{
    std::shared_ptr<PixelBuffer> frame = copyPixelBuffer();
    inked = QRect();
    if (!frame)
        return {};
    const PixelBuffer::Area &area = frame->inked();
    if (area.x0 < area.x1 && area.y0 < area.y1)
        inked = QRect(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
    // QImage's cleanup function takes a plain pointer, so the hold sits on the heap until the last
    // copy of the image deletes it.
    auto *hold = new std::shared_ptr<PixelBuffer>(frame);
    return QImage(
        static_cast<const uchar *>(frame->pixels()), frame->width(), frame->height(), frame->stride(),
        QImage::Format_ARGB32_Premultiplied,
        [](void *held) { delete static_cast<std::shared_ptr<PixelBuffer> *>(held); }, hold);
}

void OVLiveTexture::present(std::shared_ptr<PixelBuffer> buffer)
{
    // Declared outside the locked block so that a replaced frame's last hold, and with it the
    // pixel memory, is released after the lock is.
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
