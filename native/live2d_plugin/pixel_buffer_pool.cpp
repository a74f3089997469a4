/*
 * Hands out output buffers of one size: first any that the pool alone still holds, then a new one
 * while fewer than three exist.
 */
#include "pixel_buffer_pool.h"

#include <new>

std::shared_ptr<PixelBuffer> PixelBuffer::allocate(int width, int height)
{
    // Widening before the multiplication keeps the byte count out of int range trouble: 40000 by
    // 20000 pixels need 3,200,000,000 bytes.
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[std::size_t(width) * 4u * std::size_t(height)]);
    if (!pixels)
        return nullptr;
    // The PixelBuffer object and the shared_ptr's control block come from throwing allocations, so
    // a failure there also has to be turned into null.
    try {
        return std::shared_ptr<PixelBuffer>(new PixelBuffer(width, height, std::move(pixels)));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

PixelBuffer::PixelBuffer(int width, int height, std::unique_ptr<std::uint8_t[]> pixels)
    : m_width(width), m_height(height), m_pixels(std::move(pixels))
{
}

PixelBufferPool::Status PixelBufferPool::acquire(std::shared_ptr<PixelBuffer> &buffer)
{
    // Only the pool can hand out new holds on a buffer it alone holds, so a count of one
    // cannot rise behind its back.
    for (const std::shared_ptr<PixelBuffer> &candidate : m_buffers) {
        if (candidate.use_count() == 1) {
            buffer = candidate;
            return Status::Acquired;
        }
    }
    // Reached only when every pooled buffer is held elsewhere; the caller's buffer is then left as
    // it was.
    if (int(m_buffers.size()) >= kAllocationThreshold)
        return Status::WouldExceedThreshold;
    std::shared_ptr<PixelBuffer> made = PixelBuffer::allocate(m_width, m_height);
    if (!made)
        return Status::AllocationFailed;
    m_buffers.push_back(made);
    buffer = std::move(made);
    return Status::Acquired;
}
