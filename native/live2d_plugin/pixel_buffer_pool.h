#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One output frame: BGRA, 8 bits a channel, premultiplied (QImage::Format_ARGB32_Premultiplied
// on a little-endian machine), rows without padding.
class PixelBuffer
{
public:
    // Null when the memory cannot be had.
    static std::shared_ptr<PixelBuffer> allocate(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_width * 4; }
    std::uint8_t *pixels() { return m_pixels.get(); }
    const std::uint8_t *pixels() const { return m_pixels.get(); }

    // Pixels x0 <= x < x1, y0 <= y < y1 outside which the frame drawn into the buffer is all
    // transparent; the whole buffer until a frame says otherwise.
    struct Area
    {
        int x0, y0, x1, y1;
    };
    const Area &inked() const { return m_inked; }
    void setInked(Area area) { m_inked = area; }

private:
    PixelBuffer(int width, int height, std::unique_ptr<std::uint8_t[]> pixels);

    int m_width;
    int m_height;
    std::unique_ptr<std::uint8_t[]> m_pixels;
    Area m_inked{0, 0, m_width, m_height};
};

// The pixel buffers of one output size. A buffer is alive while anyone but the pool holds it
// (the texture's front frame, a copy the UI still shows, the frame being drawn); at most three
// are alive at once, and a buffer nobody else holds is handed out again.
class PixelBufferPool
{
public:
    static constexpr int kAllocationThreshold = 3;

    enum class Status { Acquired, WouldExceedThreshold, AllocationFailed };

    PixelBufferPool(int width, int height) : m_width(width), m_height(height) {}

    int width() const { return m_width; }
    int height() const { return m_height; }

    Status acquire(std::shared_ptr<PixelBuffer> &buffer);

private:
    int m_width;
    int m_height;
    std::vector<std::shared_ptr<PixelBuffer>> m_buffers;
};
