// Random meshes through the rasteriser: whatever the vertices (NaN, infinite, huge), indices
// (past the vertices), colours, opacity, blend mode, mask and target, it must stay inside the
// target and the clip, and leave every premultiplied pixel valid where the blend keeps alpha
// meaningful.

#include "mesh_drawer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace mesh_raster;

// The do-while makes the macro a single statement, so it can stand as a branch of the if and else
// below. Unlike assert it stays active when NDEBUG is defined, and abort() is what the fuzzer
// records as a crash.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "check failed: %s\n", #condition);                                                    \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace {

// Reads the input front to back; past its end every read gives zeros.
class Input
{
public:
    // Keeps only the pointer, so the data must outlive the reader.
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    template<typename T>
    T take()
    {
        T value{};
        // A short read fills the front of the value and leaves the rest zero: with one byte left,
        // a float gets that byte and three zero bytes. From then on count is 0.
        const std::size_t count = std::min(sizeof(T), m_size - m_at);
        std::memcpy(&value, m_data + m_at, count);
        m_at += count;
        return value;
    }
    // Spends one byte and gives 0 to limit - 1; limit must be above 0.
    int small(int limit) { return int(take<std::uint8_t>() % limit); }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// A premultiplied pixel: no colour above its alpha.
bool isPremultiplied(const std::uint8_t *pixel, ChannelOrder)
{
    // Alpha is byte 3 in both channel orders, so the order makes no difference to the test.
    return pixel[0] <= pixel[3] && pixel[1] <= pixel[3] && pixel[2] <= pixel[3];
}

} // namespace

// Each input describes one case, read in a fixed order: target, texture, mesh, shading, mask.
// Adding, removing or moving a read changes what every saved input means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    const int width = 1 + in.small(48), height = 1 + in.small(48);
    const ChannelOrder order = in.small(2) ? ChannelOrder::Bgra : ChannelOrder::Rgba;
    // Each edge is drawn separately from -4 to 51 while the target's sides are 1 to 48, so empty,
    // reversed and partly outside clips all occur.
    const ClipRect clip{in.small(56) - 4, in.small(56) - 4, in.small(56) - 4, in.small(56) - 4};

    // A valid premultiplied target: colour no higher than alpha.
    const std::ptrdiff_t stride = 4 * width + 4 * in.small(3);
    std::vector<std::uint8_t> pixels(std::size_t(stride * height));
    // The stride is a multiple of 4, so this also fills the padding between rows, whose bytes are
    // compared at the end.
    for (std::size_t at = 0; at + 3 < pixels.size(); at += 4) {
        const std::uint8_t alpha = in.take<std::uint8_t>();
        // The remainder keeps colour at or below alpha: with alpha 100, byte 250 becomes 250 % 101
        // = 48. A zero alpha spends no bytes on colour.
        for (int c = 0; c < 3; ++c)
            pixels[at + c] = std::uint8_t(alpha ? in.take<std::uint8_t>() % (alpha + 1) : 0);
        pixels[at + 3] = alpha;
    }
    const std::vector<std::uint8_t> before = pixels;

    const int textureSide = 1 + in.small(8);
    std::vector<std::uint8_t> texels(std::size_t(4 * textureSide * textureSide));
    for (std::size_t at = 0; at < texels.size(); at += 4) {
        const std::uint8_t alpha = in.take<std::uint8_t>();
        for (int c = 0; c < 3; ++c)
            texels[at + c] = std::uint8_t(alpha ? in.take<std::uint8_t>() % (alpha + 1) : 0);
        texels[at + 3] = alpha;
    }
    const TextureLevel level{texels.data(), textureSide, textureSide, 4 * textureSide};

    std::vector<MeshVertex> vertices(std::size_t(in.small(24)));
    for (MeshVertex &vertex : vertices) {
        // Mostly near the target, sometimes any float at all.
        const bool wild = in.small(8) == 0;
        // The usual range is -128 to just under 128, which goes past every edge of the target; a
        // wild value takes four raw bytes and may be NaN or infinite.
        vertex.x = wild ? in.take<float>() : float(in.take<std::int16_t>()) / 256.0f;
        vertex.y = wild ? in.take<float>() : float(in.take<std::int16_t>()) / 256.0f;
        // Gives -2 to about 1.98, so sampling outside the 0 to 1 range is exercised too.
        vertex.u = float(in.take<std::int8_t>()) / 64.0f;
        vertex.v = float(in.take<std::int8_t>()) / 64.0f;
    }
    // Up to 39 indices, not rounded to a multiple of three, so a last incomplete triangle can
    // occur.
    std::vector<std::uint16_t> indices(std::size_t(in.small(40)));
    // With n vertices this gives 0 to n + 2, so the top three values point past the end; the 3
    // also keeps the limit above 0 when there are no vertices.
    for (std::uint16_t &index : indices)
        index = std::uint16_t(in.small(int(vertices.size()) + 3));

    Shading shading;
    for (int c = 0; c < 3; ++c) {
        // Reaches 1.275 at byte 255, so factors above 1 are tried as well.
        shading.multiply[c] = float(in.take<std::uint8_t>()) / 200.0f;
        shading.screen[c] = float(in.take<std::uint8_t>()) / 200.0f;
    }
    // When the selector is 0, opacity is any float, NaN and negative values included; otherwise it
    // lies in 0 to 1.
    shading.opacity = in.small(10) == 0 ? in.take<float>() : float(in.take<std::uint8_t>()) / 255.0f;
    const Blend blends[] = {Blend::Normal, Blend::Additive, Blend::Multiplicative, Blend::CanvasPlus,
                            Blend::CanvasMultiply};
    shading.blend = blends[in.small(5)];

    std::vector<std::uint8_t> coverage(std::size_t(width * height));
    for (std::uint8_t &value : coverage)
        value = in.take<std::uint8_t>();
    // The origin runs from -4 to 4 and the scale from 0.25 to 2, so the mask may cover only part
    // of the target.
    MaskView mask{{coverage.data(), width, height, width}, float(in.small(9)) - 4, float(in.small(9)) - 4,
                  0.25f + float(in.small(8)) / 4, 0.25f + float(in.small(8)) / 4, in.small(2) == 1};
    const bool masked = in.small(3) == 0;

    const Surface surface{pixels.data(), width, height, stride, order};
    const MeshView mesh{vertices.data(), int(vertices.size()), indices.data(), int(indices.size())};
    drawMesh(surface, clip, mesh, {&level, 1}, shading, masked ? &mask : nullptr);

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(y * stride + 4 * x);
            const bool inClip = x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1;
            // Pixels outside the clip must match the saved copy byte for byte. Inside it the alpha
            // rule is checked for every blend except Additive.
            if (!inClip)
                FUZZ_CHECK(std::memcmp(&pixels[at], &before[at], 4) == 0);
            else if (shading.blend != Blend::Additive)
                FUZZ_CHECK(isPremultiplied(&pixels[at], order));
        }
        // The bytes between rows are never written.
        for (std::ptrdiff_t at = 4 * width; at < stride; ++at)
            FUZZ_CHECK(pixels[std::size_t(y * stride + at)] == before[std::size_t(y * stride + at)]);
    }

    // The mask's own rasteriser: coverage only ever grows, and stays inside the clip.
    std::vector<std::uint8_t> grown = coverage;
    // Starts from the random coverage rather than zeros, so that a lowered value would show up
    // against the original.
    drawCoverage({grown.data(), width, height, width}, clip, mesh, {&level, 1});
    for (std::size_t at = 0; at < grown.size(); ++at) {
        // Coverage rows have no padding here, so the remainder and quotient by width give the
        // pixel's column and row.
        const int x = int(at) % width, y = int(at) / width;
        const bool inClip = x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1;
        FUZZ_CHECK(inClip ? grown[at] >= coverage[at] : grown[at] == coverage[at]);
    }
    return 0;
}
