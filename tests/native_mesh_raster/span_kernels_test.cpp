/*
 * Checks the span kernels, the routines that sample, blend, shade and mask one run of pixels at a
 * time. The portable set is held to hand-worked samples, and the AVX2 set must then match it byte
 * for byte on random runs. Comparison tests skip where avx2Kernels() returns null. Their
 * generators have fixed seeds, and the drawing order of random values is part of the input, so an
 * added draw changes the cases that follow.
 */
#include "span_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace mesh_raster;
using namespace mesh_raster::detail;

namespace {

std::vector<std::uint8_t> randomBytes(std::mt19937 &random, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (auto &byte : bytes)
        byte = std::uint8_t(random());
    return bytes;
}

// Does not skip by itself: without AVX2 it returns the portable set, and the caller simply checks
// that one twice.
const SpanKernels &vectorKernelsOrSkip()
{
    return avx2Kernels() ? *avx2Kernels() : portableKernels();
}

} // namespace

TEST(SpanKernels, SamplingReadsTexelCentresExactlyAndClampsToTheEdge)
{
    // 3 x 2 texels, alpha 10..15.
    std::uint32_t texels[6] = {0x0A000000, 0x0B000000, 0x0C000000, 0x0D000000, 0x0E000000, 0x0F000000};
    // Texels are packed 32-bit words with alpha in the top byte; the colours are zero, so the
    // alpha alone tells which texels were mixed. A row is 12 bytes.
    const Sampler sampler(TextureLevel{reinterpret_cast<const std::uint8_t *>(texels), 3, 2, 12});
    const std::int32_t one = std::int32_t(kTexelOne);
    // Positions count in units of kTexelOne, with whole numbers on texel centres: (2, 1) is the
    // sixth texel, 0x0F. Halfway down the first column lies between 10 and 13, which gives 11.5.
    // Positions off the texture take the nearest edge texel.
    struct Case
    {
        std::int32_t u, v;
        std::uint32_t expected;
    } cases[] = {
        {0, 0, 0x0A000000},          {2 * one, 0, 0x0C000000},   {2 * one, one, 0x0F000000},
        {-5 * one, -1, 0x0A000000},  {9 * one, 9 * one, 0x0F000000},
        {one / 2, 0, 0x0B000000}, // halfway across: 10.5 rounds up
        {0, one / 2, 0x0C000000}, // halfway down: 11.5 rounds up
        {one / 4, 0, 0x0A000000}, // 10.25
    };
    for (const SpanKernels *kernels : {&portableKernels(), &vectorKernelsOrSkip()}) {
        for (const Case &c : cases) {
            std::uint32_t out[kRunPixels];
            // One pixel with zero steps, so only the start position matters.
            kernels->sample(sampler, {c.u, c.v, 0, 0}, 1, out);
            EXPECT_EQ(out[0], c.expected) << c.u << ", " << c.v;
        }
    }
}

TEST(SpanKernels, VectorAndPortableSamplingGiveTheSameWords)
{
    if (!avx2Kernels())
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937 random(7);
    // Sides of one and two texels leave no right or lower neighbour to blend with in places, so
    // clamping is exercised along with ordinary sizes.
    for (const auto &[width, height] : {std::pair{37, 23}, std::pair{1, 9}, std::pair{2, 1}, std::pair{1, 1}, std::pair{3, 2}, std::pair{512, 3}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const std::vector<std::uint8_t> texels = randomBytes(random, std::size_t(width) * height * 4);
        const Sampler sampler(TextureLevel{texels.data(), width, height, width * 4});
        // Starts range from three texels before the texture to three past its longer side, and
        // steps go up to a texel either way, so runs enter, leave and cross the edges in both
        // directions.
        const double reach = (std::max(width, height) + 3) * kTexelOne;
        std::uniform_real_distribution<double> at(-3 * kTexelOne, reach), step(-kTexelOne, kTexelOne);
        std::uniform_int_distribution<int> counts(1, kRunPixels);
        for (int trial = 0; trial < 2000; ++trial) {
            const TexelSteps steps{std::int32_t(at(random)), std::int32_t(at(random)), std::int32_t(step(random)),
                                   std::int32_t(step(random))};
            const int count = counts(random);
            std::uint32_t portable[kRunPixels], vector[kRunPixels];
            portableKernels().sample(sampler, steps, count, portable);
            avx2Kernels()->sample(sampler, steps, count, vector);
            // Only the first count words are compared; the rest of both arrays was never
            // initialised.
            ASSERT_EQ(0, std::memcmp(portable, vector, 4 * std::size_t(count)))
                << steps.u << " + " << steps.du << ", " << steps.v << " + " << steps.dv << " x " << count;
        }
    }
}

TEST(SpanKernels, VectorAndPortableBlendingAndShadingGiveTheSamePixels)
{
    if (!avx2Kernels())
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937 random(11);
    // Shading runs sample this texture and blend as blending runs do.
    std::vector<std::uint8_t> texels(16 * 9 * 4);
    for (std::size_t i = 0; i < texels.size(); i += 4) {
        // The index moves by four, so every third texel is empty. Colours are drawn from 0 to
        // alpha to keep the texel premultiplied, and an empty one has no colour.
        const std::uint8_t alpha = i % 12 == 0 ? 0 : std::uint8_t(random());
        for (int c = 0; c < 3; ++c)
            texels[i + c] = alpha ? std::uint8_t(random() % (alpha + 1u)) : 0;
        texels[i + 3] = alpha;
    }
    // And an opaque one, whose samples cover the target outright.
    std::vector<std::uint8_t> opaqueTexels = texels;
    for (std::size_t i = 3; i < opaqueTexels.size(); i += 4)
        opaqueTexels[i] = 255;
    // And one clear but for its right half and its bottom row, where runs pass from clear texels
    // to inked ones.
    std::vector<std::uint8_t> bandedTexels = texels;
    for (std::size_t i = 0; i < bandedTexels.size(); i += 4) {
        const std::size_t x = i / 4 % 16, y = i / 4 / 16;
        // Of the 16 x 9 texels this clears the left eight columns of the first eight rows.
        if (x < 8 && y < 8)
            std::memset(&bandedTexels[i], 0, 4);
    }
    const Sampler sampler(TextureLevel{texels.data(), 16, 9, 16 * 4});
    const Sampler opaqueSampler(TextureLevel{opaqueTexels.data(), 16, 9, 16 * 4});
    const Sampler bandedSampler(TextureLevel{bandedTexels.data(), 16, 9, 16 * 4});
    std::uniform_int_distribution<std::int32_t> at(-2 << 16, 18 << 16), step(-1 << 16, 1 << 16);
    std::uniform_int_distribution<int> counts(1, kRunPixels), weightOf(0, 256);
    for (int mode = 0; mode < kBlendCount; ++mode) {
        for (ChannelOrder order : {ChannelOrder::Rgba, ChannelOrder::Bgra}) {
            SCOPED_TRACE("blend " + std::to_string(mode) + (order == ChannelOrder::Bgra ? " BGRA" : " RGBA"));
            for (int trial = 0; trial < 300; ++trial) {
                const int count = counts(random);
                // Premultiplied samples, some empty and some opaque (every one in some runs);
                // targets of any bytes, with a guard past the run that must stay as it was.
                const bool opaque = trial % 4 == 2;
                std::uint32_t samples[kRunPixels], weights[kRunPixels];
                for (int i = 0; i < kRunPixels; ++i) {
                    // Outside the opaque runs, each group of five has one empty sample, one opaque
                    // and three random ones, so a single vector's worth of pixels mixes the
                    // special cases with the general one.
                    const std::uint32_t alpha = opaque ? 255 : i % 5 == 0 ? 0 : (i % 5 == 1 ? 255 : random() % 256);
                    std::uint32_t word = alpha << 24;
                    for (int c = 0; c < 3; ++c)
                        word |= (alpha ? std::uint32_t(random() % (alpha + 1)) : 0u) << (8 * c);
                    samples[i] = word;
                    // Both ends of the weight range, 0 and 256, are forced in at fixed places, as
                    // chance would seldom hit them.
                    weights[i] = i % 7 == 0 ? 0 : (i % 7 == 1 ? 256 : std::uint32_t(weightOf(random)));
                }
                // Eight pixels beyond the longest run. The whole buffers are compared below, so a
                // vector store that spills past count shows up even when count is kRunPixels.
                const std::vector<std::uint8_t> under = randomBytes(random, 4 * (kRunPixels + 8));
                // The choices cycle at different lengths so that they combine: trial 2 is opaque
                // with a random weight, trial 6 opaque with 256, and trial 3 has per-pixel
                // weights. A null weight list leaves the single weight alone in charge.
                const std::uint32_t weight = trial % 3 == 0 ? 256 : std::uint32_t(weightOf(random));
                const bool perPixel = trial % 2 == 1;
                std::vector<std::uint8_t> portable = under, vector = under;
                portableKernels().blend[mode][int(order)](portable.data(), samples, perPixel ? weights : nullptr,
                                                          weight, count);
                avx2Kernels()->blend[mode][int(order)](vector.data(), samples, perPixel ? weights : nullptr, weight,
                                                       count);
                ASSERT_EQ(portable, vector) << "count " << count << ", weight " << weight << (perPixel ? " per pixel" : "");

                const TexelSteps steps{at(random), at(random), step(random), step(random)};
                // Blending has changed both buffers, so shading starts again from the same bytes.
                portable = vector = under;
                // Opaque runs take the opaque texture, every fourth trial the banded one and the
                // others the mixed one.
                const Sampler &texture = opaque ? opaqueSampler : trial % 4 == 3 ? bandedSampler : sampler;
                portableKernels().shade[mode][int(order)](portable.data(), texture, steps, perPixel ? weights : nullptr,
                                                          weight, count);
                avx2Kernels()->shade[mode][int(order)](vector.data(), texture, steps, perPixel ? weights : nullptr,
                                                       weight, count);
                ASSERT_EQ(portable, vector) << "shading " << count << ", weight " << weight;
            }
        }
    }
}

TEST(SpanKernels, VectorAndPortableKeepingByAlphaGiveTheSamePixels)
{
    if (!avx2Kernels())
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937 random(13);
    std::uniform_int_distribution<int> counts(1, kRunPixels);
    for (const bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "plain");
        for (int trial = 0; trial < 300; ++trial) {
            const int count = counts(random);
            // Masks of any bytes, some of them transparent and some opaque; a guard past the run.
            std::vector<std::uint8_t> mask = randomBytes(random, 4 * kRunPixels);
            // The index starts on the first alpha byte and moves by four: of every three mask
            // pixels the first is transparent, the second opaque and the third keeps its random
            // alpha. The colour bytes stay random.
            for (std::size_t i = 3; i < mask.size(); i += 4)
                mask[i] = i % 12 == 3 ? 0 : i % 12 == 7 ? 255 : mask[i];
            const std::vector<std::uint8_t> under = randomBytes(random, 4 * (kRunPixels + 8));
            std::vector<std::uint8_t> portable = under, vector = under;
            // The inversion is settled by choosing the routine before the run, so both sets are
            // asked for the same variant.
            portableKernels().keepFor(inverted)(portable.data(), mask.data(), count);
            avx2Kernels()->keepFor(inverted)(vector.data(), mask.data(), count);
            ASSERT_EQ(portable, vector) << "count " << count;
        }
    }
}
