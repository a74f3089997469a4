/*
 * Blends runs of pixels one at a time in plain C++ and chooses the kernel table that drawing uses.
 * Samples pass through as premultiplied words: each is scaled by its weight, put in the target's
 * channel order and combined with the pixel already there. The templates fix blend and order at
 * compile time, so callers pick a loop once per run through the table's function pointers.
 */
#include "span_kernels.h"

#include "pixel_lanes.h"

#include <algorithm>

namespace mesh_raster::detail {

namespace {

void samplePortable(const Sampler &sampler, const TexelSteps &steps, int count, std::uint32_t *out)
{
    // The steps are added once more after the last pixel, so that position too must fit in 32
    // signed bits.
    std::int32_t u = steps.u, v = steps.v;
    for (int i = 0; i < count; ++i, u += steps.du, v += steps.dv)
        out[i] = sampler.at(u, v);
}

template<Blend Mode, ChannelOrder Order>
void blendPortable(std::uint8_t *pixel, const std::uint32_t *samples, const std::uint32_t *weights,
                   std::uint32_t weight, int count)
{
    for (int i = 0; i < count; ++i, pixel += 4) {
        std::uint32_t source = samples[i];
        const std::uint32_t k = weights ? weights[i] : weight;
        if (source == 0 || k == 0)
            continue; // changes nothing in any blend
        // All four channels shrink together, which keeps the sample premultiplied: at k = 128,
        // colour 200 with alpha 240 becomes 100 with alpha 120.
        if (k != 256)
            source = scaleLanes256(source & kLanes, k) | (scaleLanes256((source >> 8) & kLanes, k) << 8);
        if constexpr (Order == ChannelOrder::Bgra)
            source = swapRedAndBlue(source);
        // Alpha is the top byte in either order, so reading it after the swap is fine.
        const std::uint32_t alpha = source >> 24;
        if constexpr (Mode == Blend::Normal) {
            if (alpha == 255) {
                storeWord(pixel, source);
                continue;
            }
            // For source 100 with alpha 128 over 200, keep is 127, the pixel below gives 100 and
            // the sum is 200.
            const std::uint32_t under = loadWord(pixel), keep = 255u - alpha;
            const std::uint32_t rb = addLanesSaturated(source & kLanes, scaleLanes255(under & kLanes, keep));
            const std::uint32_t ag =
                addLanesSaturated((source >> 8) & kLanes, scaleLanes255((under >> 8) & kLanes, keep));
            storeWord(pixel, rb | (ag << 8));
        } else if constexpr (Mode == Blend::Additive) {
            const std::uint32_t under = loadWord(pixel);
            const std::uint32_t rb = addLanesSaturated(source & kLanes, under & kLanes);
            // Green is added alone because the target's alpha must survive; adding the whole lane
            // pair would change it.
            const std::uint32_t g = std::min(255u, ((source >> 8) & 0xFFu) + ((under >> 8) & 0xFFu));
            storeWord(pixel, rb | (g << 8) | (under & 0xFF000000u));
        } else if constexpr (Mode == Blend::CanvasPlus) {
            const std::uint32_t under = loadWord(pixel);
            const std::uint32_t rb = addLanesSaturated(source & kLanes, under & kLanes);
            const std::uint32_t ag = addLanesSaturated((source >> 8) & kLanes, (under >> 8) & kLanes);
            storeWord(pixel, rb | (ag << 8));
        } else if constexpr (Mode == Blend::CanvasMultiply) {
            std::uint8_t *d = pixel;
            const std::uint32_t underAlpha = d[3];
            const std::uint32_t keepUnder = 255u - alpha, keepSource = 255u - underAlpha;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t s = (source >> (8 * c)) & 0xFFu;
                // With both alphas 255 only s * d is left: 128 over 200 gives 25600, which rounds
                // to 100.
                const std::uint32_t sum = s * keepSource + d[c] * keepUnder + s * d[c];
                d[c] = std::uint8_t(std::min(255u, (sum + 127u) / 255u));
            }
            d[3] = std::uint8_t(alpha + underAlpha - (alpha * underAlpha + 127u) / 255u);
        } else {
            // d (s + 1 - as), channel by channel; the alpha stays.
            std::uint8_t *d = pixel;
            const std::uint32_t keep = 255u - alpha;
            for (int c = 0; c < 3; ++c) {
                // A black sample of alpha 128 gives factor 127, so 200 becomes 100; a white one
                // (128, premultiplied) gives 255 and leaves the pixel alone.
                const std::uint32_t factor = std::min(255u, ((source >> (8 * c)) & 0xFFu) + keep);
                d[c] = std::uint8_t(scaleLanes255(d[c], factor));
            }
        }
    }
}

template<Blend Mode, ChannelOrder Order>
void shadePortable(std::uint8_t *pixels, const Sampler &sampler, const TexelSteps &steps, const std::uint32_t *weights,
                   std::uint32_t weight, int count)
{
    // The buffer bounds count: more than kRunPixels would write past its end.
    std::uint32_t samples[kRunPixels];
    samplePortable(sampler, steps, count, samples);
    blendPortable<Mode, Order>(pixels, samples, weights, weight, count);
}

template<bool Inverted>
void keepPortable(std::uint8_t *pixel, const std::uint8_t *mask, int count)
{
    for (int i = 0; i < count; ++i, pixel += 4, mask += 4) {
        // Alpha is byte 3 in both channel orders, so no order parameter is needed. Factor 0 clears
        // the pixel, alpha included.
        const std::uint32_t factor = Inverted ? 255u - mask[3] : mask[3];
        if (factor == 255)
            continue;
        const std::uint32_t under = loadWord(pixel);
        storeWord(pixel, scaleLanes255(under & kLanes, factor) | (scaleLanes255((under >> 8) & kLanes, factor) << 8));
    }
}

template<Blend Mode>
constexpr void setBlends(SpanKernels &kernels)
{
    kernels.blend[int(Mode)][int(ChannelOrder::Rgba)] = blendPortable<Mode, ChannelOrder::Rgba>;
    kernels.blend[int(Mode)][int(ChannelOrder::Bgra)] = blendPortable<Mode, ChannelOrder::Bgra>;
    kernels.shade[int(Mode)][int(ChannelOrder::Rgba)] = shadePortable<Mode, ChannelOrder::Rgba>;
    kernels.shade[int(Mode)][int(ChannelOrder::Bgra)] = shadePortable<Mode, ChannelOrder::Bgra>;
}

constexpr SpanKernels makePortable()
{
    // The blend and shade tables start out null, so each Blend needs its setBlends call below. The
    // keep entries stand in the order keepFor indexes them, plain before inverted.
    SpanKernels kernels{samplePortable, {}, {}, {keepPortable<false>, keepPortable<true>}};
    setBlends<Blend::Normal>(kernels);
    setBlends<Blend::Additive>(kernels);
    setBlends<Blend::Multiplicative>(kernels);
    setBlends<Blend::CanvasPlus>(kernels);
    setBlends<Blend::CanvasMultiply>(kernels);
    return kernels;
}

constexpr SpanKernels kPortable = makePortable();

} // namespace

const SpanKernels &portableKernels()
{
    return kPortable;
}

const SpanKernels &spanKernels()
{
    // Chosen on the first call and kept; a null from avx2Kernels falls back to the portable table.
    static const SpanKernels *const fastest = avx2Kernels() ? avx2Kernels() : &kPortable;
    return *fastest;
}

} // namespace mesh_raster::detail
