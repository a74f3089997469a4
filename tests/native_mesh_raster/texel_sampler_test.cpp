/*
 * Checks that `at` and `atPortable` return the same packed 32-bit texel, bit for bit, across
 * several texture shapes and coordinates inside and outside the texture.
 */
#include "texel_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace mesh_raster;
using namespace mesh_raster::detail;

TEST(TexelSampler, VectorAndPortableSamplingGiveTheSameWords)
{
    // The fixed seed makes a failing coordinate repeatable.
    std::mt19937 random(7);
    for (const auto &[width, height] : {std::pair{37, 23}, std::pair{1, 9}, std::pair{2, 1}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        std::vector<std::uint8_t> texels(std::size_t(width) * height * 4);
        for (auto &byte : texels)
            byte = std::uint8_t(random());
        const Sampler sampler(TextureLevel{texels.data(), width, height, width * 4});
        // Both axes reach about three texels past the longer side, so clamping is covered too.
        std::uniform_real_distribution<float> at(-3.0f, float(std::max(width, height)) + 3.0f);
        for (int trial = 0; trial < 3000; ++trial) {
            // The first trial passes NaN as u, where vector and scalar comparisons can easily
            // disagree.
            const float u = trial == 0 ? std::nanf("") : at(random), v = at(random);
            ASSERT_EQ(sampler.at(u, v), sampler.atPortable(u, v)) << u << ", " << v;
        }
        // Texel centres read back exactly.
        EXPECT_EQ(sampler.at(float(width - 1), 0.0f), sampler.atPortable(float(width - 1), 0.0f));
        // memcpy reads the four bytes in memory order without alignment or aliasing trouble.
        std::uint32_t last;
        std::memcpy(&last, texels.data() + 4 * (width - 1), 4);
        EXPECT_EQ(sampler.at(float(width - 1), 0.0f), last);
    }
}
