#include "mesh_drawer.h"

#include <algorithm>
#include <cmath>

namespace mesh_raster {

namespace {

inline int div255(int x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// NaN lands on lo.
inline float clampTo(float value, float lo, float hi)
{
    return value >= lo ? (value <= hi ? value : hi) : lo;
}

struct Texel
{
    int r, g, b, a;
};

// Bilinear, clamped to the edge, in texel coordinates (texel centres at integers).
class Sampler
{
public:
    explicit Sampler(const TextureLevel &level)
        : m_pixels(level.pixels), m_stride(level.stride), m_lastX(level.width - 1), m_lastY(level.height - 1),
          m_maxU(float(level.width - 1)), m_maxV(float(level.height - 1))
    {
    }

    Texel at(float u, float v) const
    {
        const int fu = int(clampTo(u, 0.0f, m_maxU) * 256.0f);
        const int fv = int(clampTo(v, 0.0f, m_maxV) * 256.0f);
        const int x0 = fu >> 8, y0 = fv >> 8;
        const int ax = fu & 255, ay = fv & 255;
        const int x1 = std::min(x0 + 1, m_lastX), y1 = std::min(y0 + 1, m_lastY);
        const std::uint8_t *row0 = m_pixels + y0 * m_stride;
        const std::uint8_t *row1 = m_pixels + y1 * m_stride;
        const std::uint8_t *p00 = row0 + 4 * x0, *p01 = row0 + 4 * x1;
        const std::uint8_t *p10 = row1 + 4 * x0, *p11 = row1 + 4 * x1;
        const auto channel = [&](int c) {
            const int top = p00[c] * (256 - ax) + p01[c] * ax;
            const int bottom = p10[c] * (256 - ax) + p11[c] * ax;
            return (top * (256 - ay) + bottom * ay + 32768) >> 16;
        };
        return {channel(0), channel(1), channel(2), channel(3)};
    }

private:
    const std::uint8_t *m_pixels;
    std::ptrdiff_t m_stride;
    int m_lastX, m_lastY;
    float m_maxU, m_maxV;
};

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

// What one triangle's spans need: the texture level, texel coordinates as gradients, the
// shading and the mask.
struct SpanJob
{
    const Surface *target;
    Sampler sampler;
    Gradient u, v;
    const Shading *shading;
    int opacity256;
    const MaskView *mask;
};

using SpanFunction = void (*)(const SpanJob &job, int y, int x0, int x1);

template<ChannelOrder Order, Blend Mode, bool Tinted, bool Masked>
void shadeSpan(const SpanJob &job, int y, int x0, int x1)
{
    constexpr int kRed = Order == ChannelOrder::Rgba ? 0 : 2;
    constexpr int kBlue = 2 - kRed;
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
        int k = job.opacity256;
        if constexpr (Masked) {
            int coverage = coverageAt(job.mask->image, mx, my);
            if (job.mask->inverted)
                coverage = 255 - coverage;
            k = (k * coverage + 127) / 255;
        }
        if (k == 0)
            continue;
        Texel t = job.sampler.at(u, v);
        if ((t.r | t.g | t.b | t.a) == 0)
            continue; // changes nothing in any blend, tinted or not
        if constexpr (Tinted) {
            const Shading &s = *job.shading;
            const float a = t.a * (1.0f / 255.0f);
            int *channels[3] = {&t.r, &t.g, &t.b};
            for (int c = 0; c < 3; ++c) {
                float value = *channels[c] * (1.0f / 255.0f) * s.multiply[c];
                value = value + s.screen[c] * a - value * s.screen[c];
                *channels[c] = int(clampTo(value, 0.0f, 1.0f) * 255.0f + 0.5f);
            }
        }
        const int r = (t.r * k + 128) >> 8, g = (t.g * k + 128) >> 8, b = (t.b * k + 128) >> 8;
        const int a = (t.a * k + 128) >> 8;
        if constexpr (Mode == Blend::Normal) {
            const int keep = 255 - a;
            pixel[kRed] = std::uint8_t(std::min(255, r + div255(pixel[kRed] * keep)));
            pixel[1] = std::uint8_t(std::min(255, g + div255(pixel[1] * keep)));
            pixel[kBlue] = std::uint8_t(std::min(255, b + div255(pixel[kBlue] * keep)));
            pixel[3] = std::uint8_t(std::min(255, a + div255(pixel[3] * keep)));
        } else if constexpr (Mode == Blend::Additive) {
            pixel[kRed] = std::uint8_t(std::min(255, pixel[kRed] + r));
            pixel[1] = std::uint8_t(std::min(255, pixel[1] + g));
            pixel[kBlue] = std::uint8_t(std::min(255, pixel[kBlue] + b));
        } else {
            const int keep = 255 - a;
            pixel[kRed] = std::uint8_t(std::min(255, div255(pixel[kRed] * (r + keep))));
            pixel[1] = std::uint8_t(std::min(255, div255(pixel[1] * (g + keep))));
            pixel[kBlue] = std::uint8_t(std::min(255, div255(pixel[kBlue] * (b + keep))));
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
    const int opacity256 = int(std::lround(opacity * 256.0f));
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
                                const int alpha = sampler.at(su, sv).a;
                                *pixel = std::uint8_t(*pixel + div255(alpha * (255 - *pixel)));
                            }
                        });
                    });
}

} // namespace mesh_raster
