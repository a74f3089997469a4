/*
 * Checks that the pixel memory behind pooled images returns to the pool when the last copy of an
 * image goes, and serves a later image of about the same size. One test follows a single block by
 * its address through release and reuse. The other releases many images, from a worker thread and
 * then in bulk, and checks the limits on what is kept.
 */
#include "live2d_stage/canvas/image_memory_pool.h"

#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <vector>

using namespace live2d_stage;

TEST(ImageMemoryPool, AFrameOfAboutTheSameSizeDrawsIntoTheLastFramesMemory)
{
    ImageMemoryPool pool;
    const uchar *first = nullptr;
    {
        QImage image = pool.image({300, 500});
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(image.bytesPerLine(), 300 * 4);
        first = image.bits();
        image.fill(Qt::red); // written in place, not copied away
        EXPECT_EQ(image.constBits(), first);
        EXPECT_EQ(pool.keptBlocks(), 0u);
    }
    EXPECT_EQ(pool.keptBlocks(), 1u) << "the last copy gave the memory back";

    // A piece a few pixels larger or smaller fits; a small layer does not take a frame's block.
    QImage small = pool.image({20, 20});
    EXPECT_NE(small.constBits(), first);
    // The first image needs 300 * 500 * 4 = 600000 bytes and this one 304 * 503 * 4 = 611648, so
    // reuse depends on blocks being allocated with some room to spare.
    QImage grown = pool.image({304, 503});
    EXPECT_EQ(grown.constBits(), first);
    EXPECT_EQ(grown.size(), QSize(304, 503));
    EXPECT_EQ(pool.keptBlocks(), 0u);

    EXPECT_TRUE(pool.image({0, 10}).isNull());
}

TEST(ImageMemoryPool, ImagesReleasedOnAnyThreadComeBackAndTheKeptMemoryIsBounded)
{
    ImageMemoryPool pool;
    std::vector<QImage> images;
    for (std::size_t i = 0; i < ImageMemoryPool::kKeptBlocks + 6; ++i)
        images.push_back(pool.image({64, 64}));
    // Moving the vector into the task leaves the worker with the only references, so the memory is
    // given back on that thread.
    QtConcurrent::run([moved = std::move(images)]() mutable { moved.clear(); }).waitForFinished();
    EXPECT_EQ(pool.keptBlocks(), ImageMemoryPool::kKeptBlocks);

    std::vector<QImage> large;
    for (int i = 0; i < 8; ++i)
        large.push_back(pool.image({2048, 2048})); // 16 MB each
    large.clear();
    EXPECT_LE(pool.keptBytes(), ImageMemoryPool::kKeptBytes);
    EXPECT_GE(pool.keptBlocks(), 1u);
}
