/*
 * Connects the plug-in to the software rasteriser: one device for the process, command buffers
 * made and run against it, and output buffers wrapped as render targets. Committing is
 * synchronous, so the drawing is over when it returns.
 */
#include "soft_gpu.h"

#include "command_executor.h"
#include "pixel_buffer_pool.h"

#include <mutex>
#include <new>

OvSoftDevice *softDevice()
{
    static std::once_flag once;
    static OvSoftDevice *device = nullptr;
    // The attempt is made once: if the allocation fails, later calls do not retry and keep
    // returning null.
    std::call_once(once, [] {
        device = new (std::nothrow) OvSoftDevice;
        if (device)
            mesh_raster::initialiseDevice(*device);
    });
    return device;
}

mesh_raster::CommandBufferPtr SoftCommandQueue::makeCommandBuffer() const
{
    return mesh_raster::CommandBufferPtr(mesh_raster::createCommandBuffer(m_device));
}

void SoftCommandQueue::commit(OvSoftCommandBuffer &buffer, mesh_raster::ClipRect *drawn) const
{
    mesh_raster::executeCommandBuffer(buffer, drawn);
}

mesh_raster::TexturePtr SoftTextureCache::wrap(PixelBuffer &buffer) const
{
    return mesh_raster::TexturePtr(mesh_raster::wrapTexture(m_device, OV_SOFT_FORMAT_BGRA8, buffer.width(),
                                                            buffer.height(), buffer.stride(), buffer.pixels()));
}
