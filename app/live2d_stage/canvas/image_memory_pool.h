#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace live2d_stage {

// Memory for the images the rasteriser draws each frame. A frame's images die a frame or two
// later; taken from the system each time, every frame paid for fresh pages (faulted in, zeroed,
// given back). Blocks come back here when the last copy of their image goes, from any thread,
// and serve the next image of about their size. Thread-safe.
class ImageMemoryPool
{
public:
    // Blocks kept while unused, and their bytes at most; blocks beyond go back to the system.
    static constexpr std::size_t kKeptBlocks = 24;
    static constexpr std::size_t kKeptBytes = std::size_t(48) << 20;

    static ImageMemoryPool &shared();

    ImageMemoryPool() = default;
    ~ImageMemoryPool();
    ImageMemoryPool(const ImageMemoryPool &) = delete;
    ImageMemoryPool &operator=(const ImageMemoryPool &) = delete;

    // A premultiplied ARGB32 image of pixels whose contents are undefined; a null image for an
    // empty size or when no memory can be had. The pool must outlive the image.
    QImage image(QSize pixels);

    std::size_t keptBlocks() const;
    std::size_t keptBytes() const;

private:
    struct Block
    {
        std::unique_ptr<std::byte[]> bytes;
        std::size_t capacity = 0;
    };
    struct Lease;

    Block take(std::size_t bytes);
    void giveBack(Block block);

    mutable std::mutex m_lock;
    std::vector<Block> m_free;
    std::size_t m_freeBytes = 0;
};

} // namespace live2d_stage
