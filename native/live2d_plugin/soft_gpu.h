#pragma once

#include "soft_objects.h"
#include "triangle_walker.h"

#include <memory>

class PixelBuffer;

// The plug-in's side of the software GPU: the process's device, and per texture a command
// queue that runs command buffers and a cache that wraps output buffers as render targets.

// Made once, on first use, and never released; null when it cannot be made.
OvSoftDevice *softDevice();

class SoftCommandQueue
{
public:
    explicit SoftCommandQueue(OvSoftDevice *device) : m_device(device) {}

    // Null when the memory cannot be had.
    mesh_raster::CommandBufferPtr makeCommandBuffer() const;
    // Rasterises what the buffer recorded, on the calling thread; the buffer's status tells
    // whether it completed. drawn, when given, receives the pixels the meshes may have changed.
    void commit(OvSoftCommandBuffer &buffer, mesh_raster::ClipRect *drawn = nullptr) const;

private:
    OvSoftDevice *m_device;
};

class SoftTextureCache
{
public:
    explicit SoftTextureCache(OvSoftDevice *device) : m_device(device) {}

    // A BGRA8 render target over the buffer's pixels, valid while the buffer lives; null when
    // it cannot be made.
    mesh_raster::TexturePtr wrap(PixelBuffer &buffer) const;

private:
    OvSoftDevice *m_device;
};
