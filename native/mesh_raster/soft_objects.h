#pragma once

#include "orvessa_gpu_soft.h"
#include "raster_image.h"

#include <cstdint>
#include <memory>

// Making, filling and releasing the software GPU objects of orvessa_gpu_soft.h. Counters on the
// device change atomically: textures may be released on any thread.
namespace mesh_raster {

void initialiseDevice(OvSoftDevice &device);

int bytesPerPixel(std::uint32_t format);

// One zero-filled level of width x height; null for a size outside 1..the device's limit, an
// unknown format or memory that cannot be had.
OvSoftTexture *createTexture(OvSoftDevice *device, std::uint32_t format, int width, int height);
// Fills the levels below 0 of an RGBA8 texture by 2 x 2 box filtering, down to 1 x 1. False
// when their memory cannot be had; the texture then keeps level 0 alone.
bool generateMipmaps(OvSoftTexture &texture);
// One level over pixels that someone else owns and keeps alive; null for bad arguments or
// when memory cannot be had.
OvSoftTexture *wrapTexture(OvSoftDevice *device, std::uint32_t format, int width, int height, int stride,
                           std::uint8_t *pixels);
void releaseTexture(OvSoftTexture *texture) noexcept;

struct TextureDeleter
{
    void operator()(OvSoftTexture *texture) const noexcept { releaseTexture(texture); }
};
using TexturePtr = std::unique_ptr<OvSoftTexture, TextureDeleter>;

// The texture's levels as the rasteriser reads them; levels must hold OV_SOFT_MAX_LEVELS.
MipChain mipChainOf(const OvSoftTexture &texture, TextureLevel *levels);

// The device's clipping-mask buffer, grown to at least width x height (throws std::bad_alloc);
// and its release.
void ensureMaskBuffer(OvSoftDevice &device, int width, int height);
void releaseMaskBuffer(OvSoftDevice &device) noexcept;

OvSoftCommandBuffer *createCommandBuffer(OvSoftDevice *device);
void releaseCommandBuffer(OvSoftCommandBuffer *buffer) noexcept;
// Empties the display list, keeping its storage, and records again.
void resetCommandBuffer(OvSoftCommandBuffer &buffer);

struct CommandBufferDeleter
{
    void operator()(OvSoftCommandBuffer *buffer) const noexcept { releaseCommandBuffer(buffer); }
};
using CommandBufferPtr = std::unique_ptr<OvSoftCommandBuffer, CommandBufferDeleter>;

// Room for count more elements at the end of a display-list array; returns the first of them.
// Throws std::bad_alloc.
float *appendVertices(OvSoftCommandBuffer &buffer, std::uint32_t count);
std::uint16_t *appendIndices(OvSoftCommandBuffer &buffer, std::uint32_t count);
std::uint32_t *appendMasks(OvSoftCommandBuffer &buffer, std::uint32_t count);
OvSoftMesh *appendMesh(OvSoftCommandBuffer &buffer);
std::uint32_t *appendDraws(OvSoftCommandBuffer &buffer, std::uint32_t count);

} // namespace mesh_raster
