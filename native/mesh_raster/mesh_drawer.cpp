/*
 * Rasterises textured triangles, either as blended colour on a surface or as a union of alpha in a
 * coverage image. Both entry points clip to the target, reject unusable input and let
 * forEachTriangle pick a mip level and build texel gradients for each triangle. walkTriangle then
 * reports spans, which are processed in runs of at most kRunPixels pixels so that stack buffers
 * suffice. A TexelRow turns the gradients into samples for a span; when drawing colour, the
 * optional tint and mask weights are applied before or during the blend.
 */
#include "mesh_drawer.h"

#include "pixel_lanes.h"
#include "span_kernels.h"
#include "texel_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace mesh_raster {

namespace {

using detail::Sampler;
using detail::TexelSteps;

// NaN lands on lo.
inline float clampTo(float value, float lo, float hi)
{
    return value >= lo ? (value <= hi ? value : hi) : lo;
}

// Bilinear read with pixel centres at whole coordinates and 8-bit fractions. Pixels outside the
// image count as 0, so coverage fades out over one pixel at the border.
inline int coverageAt(const CoverageImage &image, float x, float y)
{
    const float fx = std::floor(x), fy = std::floor(y);
    int x0 = int(fx), y0 = int(fy);
    int ax = int((x - fx) * 256.0f + 0.5f), ay = int((y - fy) * 256.0f + 0.5f);
    // Rounding can lift a fraction to a full 256: x = 2.999 gives x0 = 2 and ax = 256, which is
    // the same place as x0 = 3 with ax = 0. Carrying it over lets the exact-hit test below catch
    // it.
    if (ax == 256) {
        ++x0;
        ax = 0;
    }
    if (ay == 256) {
        ++y0;
        ay = 0;
    }
    const auto at = [&image](int px, int py) -> int {
        // The casts turn negative coordinates into huge values, so one comparison per axis covers
        // both ends.
        return unsigned(px) < unsigned(image.width) && unsigned(py) < unsigned(image.height)
                   ? image.pixels[py * image.stride + px]
                   : 0;
    };
    if (ax == 0 && ay == 0)
        return at(x0, y0);
    const int top = at(x0, y0) * (256 - ax) + at(x0 + 1, y0) * ax;
    const int bottom = at(x0, y0 + 1) * (256 - ax) + at(x0 + 1, y0 + 1) * ax;
    // The four weights add up to 65536, hence the shift by 16 with half of that added for
    // rounding. Four pixels of 255 give exactly 255 again.
    return (top * (256 - ay) + bottom * ay + 32768) >> 16;
}

// The kit's colours on a premultiplied texel: c * multiply, then screened.
std::uint32_t tint(std::uint32_t texel, const Shading &s)
{
    const float a = float(texel >> 24) * (1.0f / 255.0f);
    std::uint32_t out = texel & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        float value = float((texel >> (8 * c)) & 0xFFu) * (1.0f / 255.0f) * s.multiply[c];
        // The screen term is scaled by alpha because the colour is premultiplied. With a = 1,
        // value = 0.5 and screen = 0.5 the result is 0.5 + 0.5 - 0.25 = 0.75, stored as 191.
        value = value + s.screen[c] * a - value * s.screen[c];
        // Kept a valid premultiplied colour, whatever the colours were.
        value = clampTo(value, 0.0f, a);
        out |= std::uint32_t(value * 255.0f + 0.5f) << (8 * c);
    }
    return out;
}

// The texel coordinates along one row of a triangle, as the sampling kernels walk them.
class TexelRow
{
public:
    TexelRow(const Gradient &u, const Gradient &v, int y, int x0, int x1) : m_u(u), m_v(v), m_y(y + 0.5), m_x0(x0)
    {
        const double firstU = u.at(x0 + 0.5, m_y) * detail::kTexelOne, firstV = v.at(x0 + 0.5, m_y) * detail::kTexelOne;
        const double du = u.dx * detail::kTexelOne, dv = v.dx * detail::kTexelOne;
        // Far outside the texture (a sliver of a triangle stretched across it) the fixed-point
        // walk would overflow: such rows are sampled pixel by pixel from the gradients.
        constexpr double kLimit = double(1 << 30);
        // Written as a negated conjunction so that a NaN, which fails each comparison, also leaves
        // m_stepped false.
        if (!(std::fabs(firstU) < kLimit && std::fabs(firstV) < kLimit && std::fabs(du) < kLimit && std::fabs(dv) < kLimit))
            return;
        const std::int64_t last = x1 - x0 - 1;
        m_steps = {std::int32_t(rounded(firstU)), std::int32_t(rounded(firstV)), std::int32_t(rounded(du)),
                   std::int32_t(rounded(dv))};
        // Positions change linearly along the row, so if the first and last are in range, those
        // between are too. The 64-bit last keeps this test itself from overflowing.
        m_stepped = std::abs(m_steps.u + last * m_steps.du) < (1 << 30) && std::abs(m_steps.v + last * m_steps.dv) < (1 << 30);
    }

    // Samples the count pixels from offset (from the row's start) into out.
    void sample(const detail::SpanKernels &kernels, const Sampler &sampler, int offset, int count,
                std::uint32_t *out) const
    {
        if (m_stepped) {
            kernels.sample(sampler, stepsFrom(offset), count, out);
            return;
        }
        // The slower path evaluates the gradients at each pixel centre and clamps in floating
        // point before converting to fixed point.
        const double x = m_x0 + offset + 0.5;
        for (int i = 0; i < count; ++i)
            out[i] = sampler.at(clampedFixed(m_u.at(x + i, m_y), sampler.lastX), clampedFixed(m_v.at(x + i, m_y), sampler.lastY));
    }

    // Samples the count pixels from offset and blends them onto pixels (the first of them).
    void shade(const detail::SpanKernels &kernels, const Sampler &sampler, int offset, int count, std::uint8_t *pixels,
               Blend mode, ChannelOrder order, const std::uint32_t *weights, std::uint32_t weight) const
    {
        // Stepped rows are sampled and blended by one combined kernel. Other rows go through the
        // samples buffer below, so count must not exceed kRunPixels.
        if (m_stepped) {
            kernels.shadeFor(mode, order)(pixels, sampler, stepsFrom(offset), weights, weight, count);
            return;
        }
        alignas(32) std::uint32_t samples[detail::kRunPixels];
        sample(kernels, sampler, offset, count, samples);
        kernels.blendFor(mode, order)(pixels, samples, weights, weight, count);
    }

private:
    TexelSteps stepsFrom(int offset) const
    {
        // Computed from the start of the row rather than from the previous run, so runs can be
        // skipped or taken in any order. The product is formed in 64 bits; the constructor's check
        // on both ends keeps the sum within 32.
        return {std::int32_t(m_steps.u + std::int64_t(offset) * m_steps.du),
                std::int32_t(m_steps.v + std::int64_t(offset) * m_steps.dv), m_steps.du, m_steps.dv};
    }

    // Half away from zero, for values well inside 64 bits.
    static std::int64_t rounded(double value) { return std::int64_t(value + (value < 0 ? -0.5 : 0.5)); }

    // Limits a coordinate to one texel beyond either edge, which bounds the value before it is
    // narrowed to 32 bits. NaN becomes texel 0.
    static std::int32_t clampedFixed(double texel, int last)
    {
        if (!(texel == texel))
            return 0;
        return std::int32_t(rounded(std::clamp(texel, -1.0, double(last) + 1.0) * detail::kTexelOne));
    }

    // Held by reference: the gradients must outlive the row.
    const Gradient &m_u, &m_v;
    double m_y;
    int m_x0 = 0;
    bool m_stepped = false;
    // Meaningful only while m_stepped is true.
    TexelSteps m_steps;
};

// The mask's coverage at count pixels from (mx, my) in mask pixels, one pixel dmx apart, times
// opacity256, into weights; false when all of them are 0. Moves mx past them. A mask over the target's own pixels
// is read directly.
bool maskWeights(const MaskView &mask, std::uint32_t opacity256, float &mx, float my, float dmx, int count,
                 std::uint32_t *weights)
{
    const CoverageImage &image = mask.image;
    // For a byte, c ^ 255 equals 255 - c. Since pixels past the image read as 0, an inverted mask
    // gives them full coverage.
    const std::uint32_t flip = mask.inverted ? 255u : 0u;
    std::uint32_t any = 0;
    // With a step of one and whole coordinates no interpolation is needed. The magnitude limit
    // keeps the conversions to int in range.
    if (dmx == 1.0f && mx == std::floor(mx) && my == std::floor(my) && std::fabs(mx) < 1e9f && std::fabs(my) < 1e9f) {
        const int column = int(mx), row = int(my);
        const std::uint8_t *line = row >= 0 && row < image.height ? image.pixels + row * image.stride : nullptr;
        for (int i = 0; i < count; ++i) {
            const int x = column + i;
            const std::uint32_t coverage = (line && x >= 0 && x < image.width ? line[x] : 0u) ^ flip;
            // Rescales 0..255 coverage to a 0..256 weight with rounding: at opacity256 = 256,
            // coverage 128 becomes (32768 + 127) / 255 = 129 and coverage 255 becomes 256.
            weights[i] = (opacity256 * coverage + 127u) / 255u;
            any |= weights[i];
        }
        // mx moves on even when the result is false, so a caller that skips the run still starts
        // the next one at the right mask position.
        mx += float(count);
        return any != 0;
    }
    for (int i = 0; i < count; ++i, mx += dmx) {
        const std::uint32_t coverage = std::uint32_t(coverageAt(image, mx, my)) ^ flip;
        weights[i] = (opacity256 * coverage + 127u) / 255u;
        any |= weights[i];
    }
    return any != 0;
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
    // Null for unmasked drawing; the Masked spans dereference it without a test, so pickSpan's
    // masked argument has to agree with it.
    const MaskView *mask;
    const detail::SpanKernels *kernels;
    detail::BlendRun blend;
};

using SpanFunction = void (*)(const SpanJob &job, int y, int x0, int x1);

// Tint and mask are template parameters, so the choice is made once per draw and not inside the
// pixel loops.
template<bool Tinted, bool Masked>
void shadeSpan(const SpanJob &job, int y, int x0, int x1)
{
    const TexelRow row(job.u, job.v, y, x0, x1);
    float mx = 0, my = 0, dmx = 0;
    if constexpr (Masked) {
        const MaskView &mask = *job.mask;
        // Maps the target pixel centre to mask space, then subtracts a half so that mask pixel
        // centres fall on whole numbers. With originX = 10 and scaleX = 2, target pixel 13 gives
        // 3.5 / 2 - 0.5 = 1.25, a quarter of the way from mask column 1 to 2.
        mx = float((x0 + 0.5 - mask.originX) / mask.scaleX - 0.5);
        my = float((y + 0.5 - mask.originY) / mask.scaleY - 0.5);
        dmx = 1.0f / mask.scaleX;
    }
    alignas(32) std::uint32_t samples[detail::kRunPixels];
    alignas(32) std::uint32_t weights[detail::kRunPixels];
    std::uint8_t *pixels = job.target->pixels + y * job.target->stride;
    for (int x = x0; x < x1; x += detail::kRunPixels) {
        const int count = std::min(detail::kRunPixels, x1 - x);
        if constexpr (Masked) {
            if (!maskWeights(*job.mask, job.opacity256, mx, my, dmx, count, weights))
                continue;
        }
        if constexpr (!Tinted) {
            row.shade(*job.kernels, job.sampler, x - x0, count, pixels + 4 * x, job.shading->blend,
                      job.target->order, Masked ? weights : nullptr, job.opacity256);
            continue;
        }
        row.sample(*job.kernels, job.sampler, x - x0, count, samples);
        for (int i = 0; i < count; ++i) {
            // A zero texel would tint to zero anyway, because its colour is clamped to its alpha,
            // so the float work is skipped.
            if (samples[i] != 0)
                samples[i] = tint(samples[i], *job.shading);
        }
        job.blend(pixels + 4 * x, samples, Masked ? weights : nullptr, job.opacity256, count);
    }
}

SpanFunction pickSpan(bool tinted, bool masked)
{
    if (tinted)
        return masked ? shadeSpan<true, true> : shadeSpan<true, false>;
    return masked ? shadeSpan<false, true> : shadeSpan<false, false>;
}

// An exact comparison with the neutral values: multiply 1 and screen 0 leave a texel as it is,
// which allows the untinted spans. NaN compares unequal and so counts as tinted.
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

// The result can be empty or reversed when the clip misses the target, so callers test isEmpty
// before using it.
ClipRect within(const ClipRect &clip, int width, int height)
{
    return {std::max(clip.x0, 0), std::max(clip.y0, 0), std::min(clip.x1, width), std::min(clip.y1, height)};
}

// Calls draw(a, b, c, level, u, v) for every triangle with usable indices and area.
template<typename Draw>
void forEachTriangle(const MeshView &mesh, const MipChain &texture, Draw &&draw)
{
    // One or two leftover indices at the end form no triangle and are ignored.
    for (int t = 0; t + 2 < mesh.indexCount; t += 3) {
        const int i0 = mesh.indices[t], i1 = mesh.indices[t + 1], i2 = mesh.indices[t + 2];
        if (i0 >= mesh.vertexCount || i1 >= mesh.vertexCount || i2 >= mesh.vertexCount)
            continue;
        const MeshVertex &a = mesh.vertices[i0], &b = mesh.vertices[i1], &c = mesh.vertices[i2];
        const int level = mipLevelFor(texture, a, b, c);
        const TextureLevel &chosen = texture.levels[level];
        // Texel centres lie at whole coordinates, hence the half: on a level 4 texels wide, u =
        // 0.125 is 0.5 - 0.5 = 0, the first texel. The gradients therefore belong to the chosen
        // level and cannot be reused for another.
        const auto texelU = [&chosen](const MeshVertex &p) { return double(p.u) * chosen.width - 0.5; };
        const auto texelV = [&chosen](const MeshVertex &p) { return double(p.v) * chosen.height - 0.5; };
        Gradient u, v;
        const Point pa{a.x, a.y}, pb{b.x, b.y}, pc{c.x, c.y};
        if (!gradientOf(pa, pb, pc, texelU(a), texelU(b), texelU(c), u)
            || !gradientOf(pa, pb, pc, texelV(a), texelV(b), texelV(c), v))
            continue;
        // An infinity or NaN in any one term makes the sum non-finite, so a single test covers all
        // six.
        if (!std::isfinite(u.dx + u.dy + u.at0 + v.dx + v.dy + v.at0))
            continue;
        draw(pa, pb, pc, chosen, u, v);
    }
}

} // namespace

int mipLevelFor(const MipChain &texture, const MeshVertex &a, const MeshVertex &b, const MeshVertex &c)
{
    const TextureLevel &base = texture.levels[0];
    // Both cross products are twice a triangle's area; the factor cancels in the ratio below.
    const double uvArea = std::fabs((double(b.u) - a.u) * (double(c.v) - a.v) - (double(c.u) - a.u) * (double(b.v) - a.v));
    const double texelArea = uvArea * base.width * base.height;
    const double pixelArea = std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
    // Negated comparisons send NaN and zero areas to level 0, together with triangles drawn at
    // full size or enlarged.
    if (!(pixelArea > 0) || !(texelArea > pixelArea) || !std::isfinite(texelArea / pixelArea))
        return 0;
    // Half the logarithm of an area ratio is the logarithm of the side ratio. 256 x 256 texels on
    // 64 x 64 pixels give a ratio of 16 and level 2; a ratio of 15 gives 1.95 and so level 1.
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
    // Fixed-point opacity where 256 is full: 0.5 becomes 128, and anything below 1/512 rounds to 0
    // and draws nothing.
    const auto opacity256 = std::uint32_t(std::lround(opacity * 256.0f));
    if (opacity256 == 0)
        return;
    // A mask without pixels or with a scale that is not positive counts as zero coverage
    // everywhere. Inverted, that is full coverage, so the mesh is drawn unmasked.
    const bool masked = mask && mask->image.pixels && mask->scaleX > 0 && mask->scaleY > 0;
    if (mask && !masked && !mask->inverted)
        return; // no coverage at all
    const SpanFunction span = pickSpan(isTinted(shading), masked);
    const detail::SpanKernels &kernels = detail::spanKernels();
    const detail::BlendRun blend = kernels.blendFor(shading.blend, target.order);
    forEachTriangle(mesh, texture,
                    [&](const Point &a, const Point &b, const Point &c, const TextureLevel &level, const Gradient &u,
                        const Gradient &v) {
                        // Built anew for each triangle, since the level and gradients can differ;
                        // the pointers refer to locals and arguments that outlive the walk.
                        const SpanJob job{&target,   Sampler(level), u,       v,    &shading, opacity256,
                                                          masked ? mask : nullptr, &kernels, blend};
                        walkTriangle(a, b, c, bounded, [&job, span](int y, int x0, int x1) { span(job, y, x0, x1); });
                    });
}

void drawCoverage(const CoverageImage &target, const ClipRect &clip, const MeshView &mesh, const MipChain &texture)
{
    const ClipRect bounded = within(clip, target.width, target.height);
    if (bounded.isEmpty() || !target.pixels || !usable(texture) || !mesh.vertices || !mesh.indices)
        return;
    const detail::SpanKernels &kernels = detail::spanKernels();
    forEachTriangle(mesh, texture,
                    [&](const Point &a, const Point &b, const Point &c, const TextureLevel &level, const Gradient &u,
                        const Gradient &v) {
                        const Sampler sampler(level);
                        walkTriangle(a, b, c, bounded, [&](int y, int x0, int x1) {
                            const TexelRow row(u, v, y, x0, x1);
                            alignas(32) std::uint32_t samples[detail::kRunPixels];
                            // Starts at x0 and advances one byte per pixel across all runs, so it
                            // is not set again for each run.
                            std::uint8_t *pixel = target.pixels + y * target.stride + x0;
                            for (int x = x0; x < x1; x += detail::kRunPixels) {
                                const int count = std::min(detail::kRunPixels, x1 - x);
                                row.sample(kernels, sampler, x - x0, count, samples);
                                // Adds alpha scaled by the coverage still free, which cannot pass
                                // 255: alpha 128 on coverage 128 adds 128 * 127 / 255, rounded to
                                // 64, giving 192.
                                for (int i = 0; i < count; ++i, ++pixel)
                                    *pixel = std::uint8_t(*pixel + detail::scaleLanes255(samples[i] >> 24, 255u - *pixel));
                            }
                        });
                    });
}

} // namespace mesh_raster
