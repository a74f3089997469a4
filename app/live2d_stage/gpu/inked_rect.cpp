#include "live2d_stage/gpu/inked_rect.h"

#include <cstdint>
#include <cstring>

namespace live2d_stage {

namespace {

// Pixels are read eight at a time, as four 64-bit words, so that the compiler can widen the
// loops; a block with ink is then searched pixel by pixel.
constexpr int kBlock = 8;

bool blockHasInk(const std::uint32_t *pixels)
{
    std::uint64_t words[kBlock / 2];
    std::memcpy(words, pixels, sizeof words);
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}

bool rowHasInk(const std::uint32_t *row, int width)
{
    std::uint32_t any = 0;
    for (int x = 0; x < width; ++x)
        any |= row[x];
    return any != 0;
}

// The first pixel with ink in [from, to), or to.
int firstInk(const std::uint32_t *row, int from, int to)
{
    int x = from;
    while (x + kBlock <= to && !blockHasInk(row + x))
        x += kBlock;
    while (x < to && !row[x])
        ++x;
    return x;
}

// The last pixel with ink in [from, to), or from - 1.
int lastInk(const std::uint32_t *row, int from, int to)
{
    int x = to;
    while (x - kBlock >= from && !blockHasInk(row + x - kBlock))
        x -= kBlock;
    while (x > from && !row[x - 1])
        --x;
    return x - 1;
}

const std::uint32_t *rowOf(const QImage &image, int y)
{
    return reinterpret_cast<const std::uint32_t *>(image.constScanLine(y));
}

} // namespace

QRect inkedRect(const QImage &image)
{
    if (image.isNull() || image.depth() != 32)
        return {};
    const int width = image.width(), height = image.height();
    int top = 0;
    while (top < height && !rowHasInk(rowOf(image, top), width))
        ++top;
    if (top == height)
        return {};
    int bottom = height - 1;
    while (bottom > top && !rowHasInk(rowOf(image, bottom), width))
        --bottom;
    // Each row only needs reading outside the sides found so far.
    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint32_t *row = rowOf(image, y);
        left = firstInk(row, 0, left);
        right = lastInk(row, right + 1, width);
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace live2d_stage
