#include "mesh_drawer.h"

#include "texel_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace mesh_raster {

namespace {

using detail::Sampler;

// Pixels are handled as 32-bit words, two 8-bit channels at a time in the lanes of kLanes:
// R and B (bytes 0 and 2), then A and G shifted down by 8 (bytes 1 and 3).
constexpr std::uint32_t kLanes = 0x00FF00FFu;

MESH_RASTER_INLINE std::uint32_t load(const std::uint8_t *p)
{
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

MESH_RASTER_INLINE void store(std::uint8_t *p, std::uint32_t word)
{
    std::memcpy(p, &word, 4);
}

// a (1 - w) + b w with w in 1/256 steps, both lanes at once, rounded.
MESH_RASTER_INLINE std::uint32_t mixLanes(std::uint32_t a, std::uint32_t b, std::uint32_t w)
{
    return ((a * (256u - w) + b * w + 0x00800080u) >> 8) & kLanes;
}

// x * f / 255 in both lanes, rounded, for f in 0..255.
MESH_RASTER_INLINE std::uint32_t scaleLanes255(std::uint32_t x, std::uint32_t f)
{
    std::uint32_t t = x * f + 0x00800080u;
    return ((t + ((t >> 8) & kLanes)) >> 8) & kLanes;
}

// x * k / 256 in both lanes, rounded, for k in 0..256.
MESH_RASTER_INLINE std::uint32_t scaleLanes256(std::uint32_t x, std::uint32_t k)
{
    return ((x * k + 0x00800080u) >> 8) & kLanes;
}

// a + b in both lanes, each lane held at 255.
MESH_RASTER_INLINE std::uint32_t addLanesSaturated(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t sum = a + b;
    const std::uint32_t carry = sum & 0x01000100u;
    sum |= carry - (carry >> 8);
    return sum & kLanes;
}

MESH_RASTER_INLINE std::uint32_t swapRedAndBlue(std::uint32_t rgba)
{
    return (rgba & 0xFF00FF00u) | ((rgba & 0xFFu) << 16) | ((rgba >> 16) & 0xFFu);
}

// NaN lands on lo.
inline float clampTo(float value, float lo, float hi)
{
    return value >= lo ? (value <= hi ? value : hi) : lo;
}

inline int coverageAt(const CoverageImage &image, float x, float y)
{
    const float fx = std::floor(x), fy = std::floor(y);
    int x0 = int(fx), y0 = int(fy);
    int ax = int((x - fx) * 256.0f + 0.5f), ay = int((y - fy) * 256.0f + 0.5f);
    if (ax == 256) {
        ++x0;
        ax = 0;
    }
    if (ay == 256) {
        ++y0;
        ay = 0;
    }
    const auto at = [&image](int px, int py) -> int {
        return unsigned(px) < unsigned(image.width) && unsigned(py) < unsigned(image.height)
                   ? image.pixels[py * image.stride + px]
                   : 0;
    };
    if (ax == 0 && ay == 0)
        return at(x0, y0);
    const int top = at(x0, y0) * (256 - ax) + at(x0 + 1, y0) * ax;
    const int bottom = at(x0, y0 + 1) * (256 - ax) + at(x0 + 1, y0 + 1) * ax;
    return (top * (256 - ay) + bottom * ay + 32768) >> 16;
}

// The kit's colours on a premultiplied texel: c * multiply, then screened.
std::uint32_t tint(std::uint32_t texel, const Shading &s)
{
    const float a = float(texel >> 24) * (1.0f / 255.0f);
    std::uint32_t out = texel & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        float value = float((texel >> (8 * c)) & 0xFFu) * (1.0f / 255.0f) * s.multiply[c];
        value = value + s.screen[c] * a - value * s.screen[c];
        // Kept a valid premultiplied colour, whatever the colours were.
        value = clampTo(value, 0.0f, a);
        out |= std::uint32_t(value * 255.0f + 0.5f) << (8 * c);
    }
    return out;
}

// What one triangle's spans need: the texture level, texel coordinates as gradients, the
// shading and the mask.
struct SpanJob
{
    const Surface *target;
    Sampler sampler;
    Gradient u, v;
    const Shading *shading;
    std::uint32_t opacity256;
    const MaskView *mask;
};

using SpanFunction = void (*)(const SpanJob &job, int y, int x0, int x1);

template<ChannelOrder Order, Blend Mode, bool Tinted, bool Masked>
void shadeSpan(const SpanJob &job, int y, int x0, int x1)
{
    const double cx = x0 + 0.5, cy = y + 0.5;
    float u = float(job.u.at(cx, cy)), v = float(job.v.at(cx, cy));
    const float du = float(job.u.dx), dv = float(job.v.dx);
    float mx = 0, my = 0, dmx = 0;
    if constexpr (Masked) {
        const MaskView &mask = *job.mask;
        mx = float((cx - mask.originX) / mask.scaleX - 0.5);
        my = float((cy - mask.originY) / mask.scaleY - 0.5);
        dmx = 1.0f / mask.scaleX;
    }
    std::uint8_t *pixel = job.target->pixels + y * job.target->stride + 4 * x0;
    for (int x = x0; x < x1; ++x, pixel += 4, u += du, v += dv, mx += dmx) {
        std::uint32_t k = job.opacity256;
        if constexpr (Masked) {
            int coverage = coverageAt(job.mask->image, mx, my);
            if (job.mask->inverted)
                coverage = 255 - coverage;
            k = (k * std::uint32_t(coverage) + 127u) / 255u;
            if (k == 0)
                continue;
        }
        std::uint32_t source = job.sampler.at(u, v);
        if (source == 0)
            continue; // changes nothing in any blend, tinted or not
        if constexpr (Tinted)
            source = tint(source, *job.shading);
        if (k != 256)
            source = scaleLanes256(source & kLanes, k) | (scaleLanes256((source >> 8) & kLanes, k) << 8);
        if constexpr (Order == ChannelOrder::Bgra)
            source = swapRedAndBlue(source);
        const std::uint32_t alpha = source >> 24;
        if constexpr (Mode == Blend::Normal) {
            if (alpha == 255) {
                store(pixel, source);
                continue;
            }
            const std::uint32_t under = load(pixel), keep = 255u - alpha;
            const std::uint32_t rb = addLanesSaturated(source & kLanes, scaleLanes255(under & kLanes, keep));
            const std::uint32_t ag = addLanesSaturated((source >> 8) & kLanes, scaleLanes255((under >> 8) & kLanes, keep));
            store(pixel, rb | (ag << 8));
        } else if constexpr (Mode == Blend::Additive) {
            const std::uint32_t under = load(pixel);
            const std::uint32_t rb = addLanesSaturated(source & kLanes, under & kLanes);
            const std::uint32_t g = std::min(255u, ((source >> 8) & 0xFFu) + ((under >> 8) & 0xFFu));
            store(pixel, rb | (g << 8) | (under & 0xFF000000u));
        } else if constexpr (Mode == Blend::CanvasPlus) {
            const std::uint32_t under = load(pixel);
            const std::uint32_t rb = addLanesSaturated(source & kLanes, under & kLanes);
            const std::uint32_t ag = addLanesSaturated((source >> 8) & kLanes, (under >> 8) & kLanes);
            store(pixel, rb | (ag << 8));
        } else if constexpr (Mode == Blend::CanvasMultiply) {
            std::uint8_t *d = pixel;
            const std::uint32_t underAlpha = d[3];
            const std::uint32_t keepUnder = 255u - alpha, keepSource = 255u - underAlpha;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t s = (source >> (8 * c)) & 0xFFu;
                const std::uint32_t sum = s * keepSource + d[c] * keepUnder + s * d[c];
                d[c] = std::uint8_t(std::min(255u, (sum + 127u) / 255u));
            }
            d[3] = std::uint8_t(alpha + underAlpha - (alpha * underAlpha + 127u) / 255u);
        } else {
            // d (s + 1 - as), channel by channel; the alpha stays.
            std::uint8_t *d = pixel;
            const std::uint32_t keep = 255u - alpha;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t factor = std::min(255u, ((source >> (8 * c)) & 0xFFu) + keep);
                d[c] = std::uint8_t(scaleLanes255(d[c], factor));
            }
        }
    }
}

template<ChannelOrder Order, Blend Mode>
SpanFunction pickByFlags(bool tinted, bool masked)
{
    if (tinted)
        return masked ? shadeSpan<Order, Mode, true, true> : shadeSpan<Order, Mode, true, false>;
    return masked ? shadeSpan<Order, Mode, false, true> : shadeSpan<Order, Mode, false, false>;
}

template<ChannelOrder Order>
SpanFunction pickByBlend(Blend blend, bool tinted, bool masked)
{
    switch (blend) {
    case Blend::Additive: return pickByFlags<Order, Blend::Additive>(tinted, masked);
    case Blend::Multiplicative: return pickByFlags<Order, Blend::Multiplicative>(tinted, masked);
    case Blend::CanvasPlus: return pickByFlags<Order, Blend::CanvasPlus>(tinted, masked);
    case Blend::CanvasMultiply: return pickByFlags<Order, Blend::CanvasMultiply>(tinted, masked);
    case Blend::Normal: break;
    }
    return pickByFlags<Order, Blend::Normal>(tinted, masked);
}

bool isTinted(const Shading &shading)
{
    for (int c = 0; c < 3; ++c) {
        if (shading.multiply[c] != 1.0f || shading.screen[c] != 0.0f)
            return true;
    }
    return false;
}

bool usable(const MipChain &texture)
{
    if (!texture.levels || texture.count < 1)
        return false;
    const TextureLevel &base = texture.levels[0];
    return base.pixels && base.width > 0 && base.height > 0;
}

ClipRect within(const ClipRect &clip, int width, int height)
{
    return {std::max(clip.x0, 0), std::max(clip.y0, 0), std::min(clip.x1, width), std::min(clip.y1, height)};
}

// Calls draw(a, b, c, level, u, v) for every triangle with usable indices and area.
template<typename Draw>
void forEachTriangle(const MeshView &mesh, const MipChain &texture, Draw &&draw)
{
    for (int t = 0; t + 2 < mesh.indexCount; t += 3) {
        const int i0 = mesh.indices[t], i1 = mesh.indices[t + 1], i2 = mesh.indices[t + 2];
        if (i0 >= mesh.vertexCount || i1 >= mesh.vertexCount || i2 >= mesh.vertexCount)
            continue;
        const MeshVertex &a = mesh.vertices[i0], &b = mesh.vertices[i1], &c = mesh.vertices[i2];
        const int level = mipLevelFor(texture, a, b, c);
        const TextureLevel &chosen = texture.levels[level];
        const auto texelU = [&chosen](const MeshVertex &p) { return double(p.u) * chosen.width - 0.5; };
        const auto texelV = [&chosen](const MeshVertex &p) { return double(p.v) * chosen.height - 0.5; };
        Gradient u, v;
        const Point pa{a.x, a.y}, pb{b.x, b.y}, pc{c.x, c.y};
        if (!gradientOf(pa, pb, pc, texelU(a), texelU(b), texelU(c), u)
            || !gradientOf(pa, pb, pc, texelV(a), texelV(b), texelV(c), v))
            continue;
        if (!std::isfinite(u.dx + u.dy + u.at0 + v.dx + v.dy + v.at0))
            continue;
        draw(pa, pb, pc, chosen, u, v);
    }
}

} // namespace

int mipLevelFor(const MipChain &texture, const MeshVertex &a, const MeshVertex &b, const MeshVertex &c)
{
    const TextureLevel &base = texture.levels[0];
    const double uvArea = std::fabs((double(b.u) - a.u) * (double(c.v) - a.v) - (double(c.u) - a.u) * (double(b.v) - a.v));
    const double texelArea = uvArea * base.width * base.height;
    const double pixelArea = std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
    if (!(pixelArea > 0) || !(texelArea > pixelArea) || !std::isfinite(texelArea / pixelArea))
        return 0;
    const int level = int(std::floor(0.5 * std::log2(texelArea / pixelArea)));
    return std::clamp(level, 0, texture.count - 1);
}

void drawMesh(const Surface &target, const ClipRect &clip, const MeshView &mesh, const MipChain &texture,
              const Shading &shading, const MaskView *mask)
{
    const ClipRect bounded = within(clip, target.width, target.height);
    if (bounded.isEmpty() || !target.pixels || !usable(texture) || !mesh.vertices || !mesh.indices)
        return;
    const float opacity = clampTo(shading.opacity, 0.0f, 1.0f);
    const auto opacity256 = std::uint32_t(std::lround(opacity * 256.0f));
    if (opacity256 == 0)
        return;
    const bool masked = mask && mask->image.pixels && mask->scaleX > 0 && mask->scaleY > 0;
    if (mask && !masked && !mask->inverted)
        return; // no coverage at all
    const bool tinted = isTinted(shading);
    const SpanFunction span = target.order == ChannelOrder::Rgba
                                  ? pickByBlend<ChannelOrder::Rgba>(shading.blend, tinted, masked)
                                  : pickByBlend<ChannelOrder::Bgra>(shading.blend, tinted, masked);
    forEachTriangle(mesh, texture,
                    [&](const Point &a, const Point &b, const Point &c, const TextureLevel &level, const Gradient &u,
                        const Gradient &v) {
                        const SpanJob job{&target, Sampler(level), u, v, &shading, opacity256, masked ? mask : nullptr};
                        walkTriangle(a, b, c, bounded, [&job, span](int y, int x0, int x1) { span(job, y, x0, x1); });
                    });
}

void drawCoverage(const CoverageImage &target, const ClipRect &clip, const MeshView &mesh, const MipChain &texture)
{
    const ClipRect bounded = within(clip, target.width, target.height);
    if (bounded.isEmpty() || !target.pixels || !usable(texture) || !mesh.vertices || !mesh.indices)
        return;
    forEachTriangle(mesh, texture,
                    [&](const Point &a, const Point &b, const Point &c, const TextureLevel &level, const Gradient &u,
                        const Gradient &v) {
                        const Sampler sampler(level);
                        walkTriangle(a, b, c, bounded, [&](int y, int x0, int x1) {
                            const double cx = x0 + 0.5, cy = y + 0.5;
                            float su = float(u.at(cx, cy)), sv = float(v.at(cx, cy));
                            const float du = float(u.dx), dv = float(v.dx);
                            std::uint8_t *pixel = target.pixels + y * target.stride + x0;
                            for (int x = x0; x < x1; ++x, ++pixel, su += du, sv += dv) {
                                const std::uint32_t alpha = sampler.at(su, sv) >> 24;
                                *pixel = std::uint8_t(*pixel + scaleLanes255(alpha, 255u - *pixel));
                            }
                        });
                    });
}

} // namespace mesh_raster
