#include "live2d_stage/canvas/image_memory_pool.h"

#include <algorithm>
#include <limits>
#include <new>

namespace live2d_stage {

namespace {

// Room to grow: a character's pieces change size by a few pixels from frame to frame.
std::size_t capacityFor(std::size_t bytes)
{
    constexpr std::size_t kPage = 4096;
    return (bytes + bytes / 8 + kPage - 1) / kPage * kPage;
}

} // namespace

struct ImageMemoryPool::Lease
{
    ImageMemoryPool *pool;
    Block block;
};

ImageMemoryPool &ImageMemoryPool::shared()
{
    // Never destroyed: images may die on worker threads after the exit handlers have run.
    static ImageMemoryPool *const pool = new ImageMemoryPool;
    return *pool;
}

ImageMemoryPool::~ImageMemoryPool() = default;

QImage ImageMemoryPool::image(QSize pixels)
{
    if (pixels.isEmpty())
        return {};
    const auto stride = std::size_t(pixels.width()) * 4;
    const std::size_t bytes = stride * std::size_t(pixels.height());
    if (stride > std::size_t(std::numeric_limits<qsizetype>::max()) / std::size_t(pixels.height()))
        return {};
    Block block = take(bytes);
    if (!block.bytes)
        return {};
    auto *lease = new (std::nothrow) Lease{this, std::move(block)};
    if (!lease)
        return {};
    auto *memory = reinterpret_cast<uchar *>(lease->block.bytes.get());
    return QImage(
        memory, pixels.width(), pixels.height(), qsizetype(stride), QImage::Format_ARGB32_Premultiplied,
        [](void *held) {
            auto *gone = static_cast<Lease *>(held);
            gone->pool->giveBack(std::move(gone->block));
            delete gone;
        },
        lease);
}

ImageMemoryPool::Block ImageMemoryPool::take(std::size_t bytes)
{
    {
        const std::lock_guard guard(m_lock);
        // The smallest block that fits, but not one twice as large: a small layer must not hold
        // the memory a whole frame needs.
        auto best = m_free.end();
        for (auto it = m_free.begin(); it != m_free.end(); ++it) {
            if (it->capacity >= bytes && it->capacity / 2 <= bytes && (best == m_free.end() || it->capacity < best->capacity))
                best = it;
        }
        if (best != m_free.end()) {
            Block found = std::move(*best);
            m_free.erase(best);
            m_freeBytes -= found.capacity;
            return found;
        }
    }
    const std::size_t capacity = capacityFor(bytes);
    return {std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[capacity]), capacity};
}

void ImageMemoryPool::giveBack(Block block)
{
    const std::lock_guard guard(m_lock);
    m_free.push_back(std::move(block));
    m_freeBytes += m_free.back().capacity;
    // The oldest blocks go first: the newest fit what is drawn now.
    while (m_free.size() > kKeptBlocks || m_freeBytes > kKeptBytes) {
        m_freeBytes -= m_free.front().capacity;
        m_free.erase(m_free.begin());
    }
}

std::size_t ImageMemoryPool::keptBlocks() const
{
    const std::lock_guard guard(m_lock);
    return m_free.size();
}

std::size_t ImageMemoryPool::keptBytes() const
{
    const std::lock_guard guard(m_lock);
    return m_freeBytes;
}

} // namespace live2d_stage
