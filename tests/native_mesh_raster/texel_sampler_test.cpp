#include "texel_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace mesh_raster;
using namespace mesh_raster::detail;

TEST(TexelSampler, EveryVariantSamplesTheSameWords)
{
    const SampleRun pairs = sampleRunInPairs();
    if (!pairs)
        GTEST_SKIP() << "this processor runs only the one-by-one sampling";
    std::mt19937 random(7);
    for (const auto &[width, height] : {std::pair{37, 23}, std::pair{1, 9}, std::pair{2, 1}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        std::vector<std::uint8_t> texels(std::size_t(width) * height * 4);
        for (auto &byte : texels)
            byte = std::uint8_t(random());
        const Sampler sampler(TextureLevel{texels.data(), width, height, width * 4});
        std::uniform_real_distribution<float> at(-3.0f, float(std::max(width, height)) + 3.0f), step(-1.7f, 1.7f);
        for (int trial = 0; trial < 300; ++trial) {
            float u = at(random), v = at(random);
            if (trial == 0)
                u = std::nanf("");
            const float du = step(random), dv = step(random);
            const int count = 1 + trial % 64;
            float u1 = u, v1 = v, u2 = u, v2 = v;
            std::vector<std::uint32_t> one(static_cast<std::size_t>(count)), two(static_cast<std::size_t>(count));
            sampleRunOneByOne(sampler, u1, v1, du, dv, count, one.data());
            pairs(sampler, u2, v2, du, dv, count, two.data());
            ASSERT_EQ(one, two) << "trial " << trial;
            if (trial > 0) {
                ASSERT_EQ(u1, u2);
                ASSERT_EQ(v1, v2);
            }
        }
    }
}
