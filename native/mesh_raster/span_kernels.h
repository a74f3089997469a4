#pragma once

#include "mesh_drawer.h"
#include "texel_sampler.h"

#include <cstdint>

// The inner loops of mesh drawing, over runs of up to kRunPixels pixels of one row: sampling a
// texture along the run, and blending samples onto the target. Each has a portable variant and,
// where the processor has them, vector variants that give exactly the same words.
namespace mesh_raster::detail {

constexpr int kRunPixels = 64;

// Samples count (1..kRunPixels) pixels along steps into out, which holds kRunPixels words.
using SampleRun = void (*)(const Sampler &sampler, const TexelSteps &steps, int count, std::uint32_t *out);

// Blends count (1..kRunPixels) samples (premultiplied RGBA words) onto the pixels, each first
// scaled by its weight (0..256): weights[i], or weight for all when weights is null.
using BlendRun = void (*)(std::uint8_t *pixels, const std::uint32_t *samples, const std::uint32_t *weights,
                          std::uint32_t weight, int count);

// Samples count (1..kRunPixels) pixels along steps and blends them as a BlendRun does.
using ShadeRun = void (*)(std::uint8_t *pixels, const Sampler &sampler, const TexelSteps &steps,
                          const std::uint32_t *weights, std::uint32_t weight, int count);

// Scales count (1..kRunPixels) pixels, all four channels, by the alpha of the mask pixel under
// each (premultiplied, the same channel order), or by its complement when inverted.
using KeepRun = void (*)(std::uint8_t *pixels, const std::uint8_t *mask, int count);

constexpr int kBlendCount = 5;

struct SpanKernels
{
    SampleRun sample;
    BlendRun blend[kBlendCount][2]; // by Blend, then ChannelOrder
    ShadeRun shade[kBlendCount][2];
    KeepRun keep[2]; // by inverted

    BlendRun blendFor(Blend mode, ChannelOrder order) const { return blend[int(mode)][int(order)]; }
    ShadeRun shadeFor(Blend mode, ChannelOrder order) const { return shade[int(mode)][int(order)]; }
    KeepRun keepFor(bool inverted) const { return keep[inverted ? 1 : 0]; }
};

const SpanKernels &portableKernels();
// Null where the processor lacks AVX2.
const SpanKernels *avx2Kernels();
// The fastest the processor runs.
const SpanKernels &spanKernels();

} // namespace mesh_raster::detail
