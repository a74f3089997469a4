/*
 * Creates, grows and frees the C-style objects of the software device: textures, a shared mask
 * buffer and command buffers. They live in calloc, malloc and realloc memory, so zeroed fields are
 * the starting state and std::free ends them. Textures report to their device's live counters when
 * created and released, so the device must outlive them. Command buffers collect their data in
 * arrays that grow on append and are kept across resets. Failure shows as a null pointer or false
 * when creating, and as std::bad_alloc when growing.
 */
#include "soft_objects.h"

#include "mip_chain.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace mesh_raster {

namespace {

// Makes a plain integer field atomic for this one update, so updates from several threads are not
// lost. Relaxed order suffices for a total, but it publishes no other data between threads.
void count(std::int64_t &counter, std::int64_t change)
{
    std::atomic_ref<std::int64_t>(counter).fetch_add(change, std::memory_order_relaxed);
}

// Zero for wrapped pixels. Creation and release both use this sum, and generateMipmaps adds the
// same stride times height for its new levels, so the device total returns to where it began.
std::uint64_t ownedBytes(const OvSoftTexture &texture)
{
    if (!texture.ownsPixels)
        return 0;
    std::uint64_t bytes = 0;
    for (int level = 0; level < texture.levelCount; ++level)
        bytes += std::uint64_t(texture.levels[level].stride) * std::uint64_t(texture.levels[level].height);
    return bytes;
}

// calloc leaves ownsPixels and levelCount at 0, so a texture owns nothing until its creator says
// so.
OvSoftTexture *newTexture(OvSoftDevice *device, std::uint32_t format, int width, int height)
{
    auto *texture = static_cast<OvSoftTexture *>(std::calloc(1, sizeof(OvSoftTexture)));
    if (!texture)
        return nullptr;
    texture->device = device;
    texture->format = format;
    texture->width = width;
    texture->height = height;
    return texture;
}

// Reserves more elements at the end and returns the first, uninitialised. realloc may move the
// array, so pointers from earlier calls on it become invalid, and T must be copyable byte by byte.
// If it throws, array, used and capacity are unchanged.
template<typename T>
T *grow(T *&array, std::uint32_t &used, std::uint32_t &capacity, std::uint32_t more)
{
    // Compared by subtraction because used + more could wrap around.
    if (more > std::numeric_limits<std::uint32_t>::max() - used)
        throw std::bad_alloc();
    const std::uint32_t needed = used + more;
    if (needed > capacity) {
        // At least doubling keeps repeated small appends cheap: 64 used of 64 with 10 more needs
        // 74 and gets 128. The smallest allocation is 64 elements.
        std::uint64_t larger = std::max<std::uint64_t>({needed, 2ull * capacity, 64ull});
        larger = std::min<std::uint64_t>(larger, std::numeric_limits<std::uint32_t>::max());
        void *moved = std::realloc(array, larger * sizeof(T));
        if (!moved)
            throw std::bad_alloc();
        array = static_cast<T *>(moved);
        capacity = std::uint32_t(larger);
    }
    T *first = array + used;
    used = needed;
    return first;
}

} // namespace

// Overwrites the fields without freeing anything, so a device that holds a mask buffer must have
// it released first.
void initialiseDevice(OvSoftDevice &device)
{
    std::memset(&device, 0, sizeof device);
    device.structSize = sizeof(OvSoftDevice);
    device.maxTextureSide = OV_SOFT_MAX_TEXTURE_SIDE;
}

// 0 marks an unknown format; createTexture and wrapTexture use it as their format check.
int bytesPerPixel(std::uint32_t format)
{
    switch (format) {
    case OV_SOFT_FORMAT_RGBA8:
    case OV_SOFT_FORMAT_BGRA8:
    case OV_SOFT_FORMAT_DEPTH32F:
        return 4;
    default:
        return 0;
    }
}

OvSoftTexture *createTexture(OvSoftDevice *device, std::uint32_t format, int width, int height)
{
    const int limit = device ? device->maxTextureSide : OV_SOFT_MAX_TEXTURE_SIDE;
    if (!bytesPerPixel(format) || width < 1 || height < 1 || width > limit || height > limit)
        return nullptr;
    OvSoftTexture *texture = newTexture(device, format, width, height);
    if (!texture)
        return nullptr;
    const int stride = width * bytesPerPixel(format);
    // calloc makes the new texture start with every byte zero.
    auto *pixels = static_cast<std::uint8_t *>(std::calloc(std::size_t(stride), std::size_t(height)));
    if (!pixels) {
        std::free(texture);
        return nullptr;
    }
    texture->ownsPixels = 1;
    texture->levelCount = 1;
    texture->levels[0] = {width, height, stride, 0, pixels};
    if (device) {
        count(device->liveTextures, 1);
        count(device->liveTextureBytes, std::int64_t(ownedBytes(*texture)));
    }
    return texture;
}

bool generateMipmaps(OvSoftTexture &texture)
{
    // Without building anything, this reports whether the chain is already complete: true for a
    // second call after success or for a 1 x 1 texture, false for a larger single-level BGRA one.
    if (texture.format != OV_SOFT_FORMAT_RGBA8 || !texture.ownsPixels || texture.levelCount != 1)
        return texture.levelCount == mipLevelCount(texture.width, texture.height);
    const int levels = mipLevelCount(texture.width, texture.height);
    std::int64_t added = 0;
    for (int level = 1; level < levels; ++level) {
        const int width = mipSide(texture.width, level), height = mipSide(texture.height, level);
        auto *pixels = static_cast<std::uint8_t *>(std::malloc(std::size_t(width) * 4u * std::size_t(height)));
        if (!pixels) {
            // Undoes the levels made so far. levelCount has not been raised yet, so the texture
            // remains a valid one with its base level alone.
            for (int made = 1; made < level; ++made) {
                std::free(texture.levels[made].pixels);
                texture.levels[made] = {};
            }
            return false;
        }
        const OvSoftLevel &above = texture.levels[level - 1];
        downsampleBox({above.pixels, above.width, above.height, above.stride}, pixels, width, height, width * 4);
        texture.levels[level] = {width, height, width * 4, 0, pixels};
        added += std::int64_t(width) * 4 * height;
    }
    texture.levelCount = levels;
    if (texture.device)
        count(texture.device->liveTextureBytes, added);
    return true;
}

// The pixels stay the caller's and must outlive the texture. ownsPixels remains 0, so release does
// not free them, and only the texture count changes, not the byte total.
OvSoftTexture *wrapTexture(OvSoftDevice *device, std::uint32_t format, int width, int height, int stride,
                           std::uint8_t *pixels)
{
    if (!bytesPerPixel(format) || !pixels || width < 1 || height < 1 || stride < width * bytesPerPixel(format))
        return nullptr;
    OvSoftTexture *texture = newTexture(device, format, width, height);
    if (!texture)
        return nullptr;
    texture->levelCount = 1;
    texture->levels[0] = {width, height, stride, 0, pixels};
    if (device)
        count(device->liveTextures, 1);
    return texture;
}

void releaseTexture(OvSoftTexture *texture) noexcept
{
    if (!texture)
        return;
    // Counted before anything is freed, because ownedBytes reads the level records.
    if (texture->device) {
        count(texture->device->liveTextures, -1);
        count(texture->device->liveTextureBytes, -std::int64_t(ownedBytes(*texture)));
    }
    if (texture->ownsPixels) {
        for (int level = 0; level < texture->levelCount; ++level)
            std::free(texture->levels[level].pixels);
    }
    std::free(texture);
}

// The chain points into the caller's levels array, which needs room for up to OV_SOFT_MAX_LEVELS
// entries and must outlive it. Pixels are shared, not copied.
MipChain mipChainOf(const OvSoftTexture &texture, TextureLevel *levels)
{
    const int count = std::clamp(texture.levelCount, 0, int(OV_SOFT_MAX_LEVELS));
    for (int level = 0; level < count; ++level) {
        const OvSoftLevel &source = texture.levels[level];
        levels[level] = {source.pixels, source.width, source.height, source.stride};
    }
    return {levels, count};
}

void ensureMaskBuffer(OvSoftDevice &device, int width, int height)
{
    if (device.maskPixels && device.maskWidth >= width && device.maskHeight >= height)
        return;
    // Each side keeps its largest size so far: holding 100 x 50 and asking for 60 x 80 gives 100 x
    // 80. The old contents are not carried over.
    const int w = std::max(width, device.maskWidth), h = std::max(height, device.maskHeight);
    auto *pixels = static_cast<std::uint8_t *>(std::malloc(std::size_t(w) * std::size_t(h)));
    if (!pixels)
        throw std::bad_alloc();
    // Freed only after the new allocation succeeded, so a throw leaves the old buffer in place.
    std::free(device.maskPixels);
    device.maskPixels = pixels;
    device.maskWidth = w;
    device.maskHeight = h;
}

// Clearing the fields makes a repeated call harmless and lets ensureMaskBuffer allocate afresh.
void releaseMaskBuffer(OvSoftDevice &device) noexcept
{
    std::free(device.maskPixels);
    device.maskPixels = nullptr;
    device.maskWidth = 0;
    device.maskHeight = 0;
}

// The zeroed arrays and capacities are what grow expects: its first realloc on a null pointer acts
// as malloc.
OvSoftCommandBuffer *createCommandBuffer(OvSoftDevice *device)
{
    auto *buffer = static_cast<OvSoftCommandBuffer *>(std::calloc(1, sizeof(OvSoftCommandBuffer)));
    if (buffer)
        buffer->device = device;
    return buffer;
}

void releaseCommandBuffer(OvSoftCommandBuffer *buffer) noexcept
{
    if (!buffer)
        return;
    std::free(buffer->vertices);
    std::free(buffer->indices);
    std::free(buffer->masks);
    std::free(buffer->meshes);
    std::free(buffer->draws);
    std::free(buffer);
}

void resetCommandBuffer(OvSoftCommandBuffer &buffer)
{
    buffer.status = OV_SOFT_STATUS_RECORDING;
    buffer.pass = nullptr;
    std::memset(buffer.matrix, 0, sizeof buffer.matrix);
    buffer.targetWidth = buffer.targetHeight = 0;
    std::memset(buffer.viewport, 0, sizeof buffer.viewport);
    buffer.maskWidth = buffer.maskHeight = 0;
    // Only the counts go back to 0; arrays and capacities stay, so the next recording reuses the
    // memory and overwrites the old data.
    buffer.vertexCount = buffer.indexCount = buffer.maskCount = buffer.meshCount = buffer.drawCount = 0;
}

float *appendVertices(OvSoftCommandBuffer &buffer, std::uint32_t count)
{
    // Keeps count * 4 from wrapping in 32 bits.
    if (count > std::numeric_limits<std::uint32_t>::max() / 4u)
        throw std::bad_alloc();
    // Four floats a vertex: grow in floats, count in vertices.
    std::uint32_t floats = buffer.vertexCount * 4u, capacity = buffer.vertexCapacity * 4u;
    float *first = grow(buffer.vertices, floats, capacity, count * 4u);
    // Written back only after grow returns, so a throw leaves the vertex count as it was. Ten
    // vertices in an empty buffer reserve 64 floats, a capacity of 16 vertices.
    buffer.vertexCount = floats / 4u;
    buffer.vertexCapacity = capacity / 4u;
    return first;
}

std::uint16_t *appendIndices(OvSoftCommandBuffer &buffer, std::uint32_t count)
{
    return grow(buffer.indices, buffer.indexCount, buffer.indexCapacity, count);
}

std::uint32_t *appendMasks(OvSoftCommandBuffer &buffer, std::uint32_t count)
{
    return grow(buffer.masks, buffer.maskCount, buffer.maskCapacity, count);
}

OvSoftMesh *appendMesh(OvSoftCommandBuffer &buffer)
{
    OvSoftMesh *mesh = grow(buffer.meshes, buffer.meshCount, buffer.meshCapacity, 1u);
    // Grown or reused memory holds old bytes, so the record is cleared before it is handed out.
    std::memset(mesh, 0, sizeof *mesh);
    return mesh;
}

// The caller must fill all count words, and use the pointer before the next append to this array.
std::uint32_t *appendDraws(OvSoftCommandBuffer &buffer, std::uint32_t count)
{
    return grow(buffer.draws, buffer.drawCount, buffer.drawCapacity, count);
}

} // namespace mesh_raster
