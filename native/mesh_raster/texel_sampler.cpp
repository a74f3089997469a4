/*
 * Samples a run of pixels from a texture level into RGBA words, stepping the texel coordinates
 * from pixel to pixel. One routine goes through Sampler::at for each pixel; the other blends two
 * pixels at once with AVX2. The choice between them is made at run time and handed out as a
 * function pointer.
 */
#include "texel_sampler.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MESH_RASTER_HAS_AVX2_VARIANT 1
#endif

namespace mesh_raster::detail {

// The coordinates are references: they end count steps further on, and a count of zero leaves them
// alone.
void sampleRunOneByOne(const Sampler &sampler, float &u, float &v, float du, float dv, int count, std::uint32_t *out)
{
    for (int i = 0; i < count; ++i, u += du, v += dv)
        out[i] = sampler.at(u, v);
}

#if defined(MESH_RASTER_HAS_AVX2_VARIANT)

namespace {

// [256 - w] x 4, then [w] x 4: the weights of a pair's left and right texel.
__attribute__((target("avx2"))) inline __m128i acrossWeights(std::uint32_t w)
{
    // With w = 64 the words go 192, 64, then 192, 192, 64, 64, then four of each, one per channel.
    __m128i weights = _mm_cvtsi32_si128(int((w << 16) | (256u - w)));
    weights = _mm_unpacklo_epi16(weights, weights);
    return _mm_unpacklo_epi32(weights, weights);
}

__attribute__((target("avx2"))) inline __m128i pairOf(const std::uint8_t *first, const std::uint8_t *second)
{
    // Reads eight bytes, two neighbouring texels, from each address; neither load needs alignment.
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(first));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double *>(second)));
}

// The same arithmetic as Sampler::at, for two pixels in the two halves of 256-bit registers.
__attribute__((target("avx2"))) void sampleInPairs(const Sampler &sampler, float &u, float &v, float du, float dv,
                                                   int count, std::uint32_t *out)
{
    // A row of a single texel has no neighbour for the eight-byte loads.
    if (sampler.isSingleColumn()) {
        sampleRunOneByOne(sampler, u, v, du, dv, count, out);
        return;
    }
    const __m256i rounding = _mm256_set1_epi16(128);
    const __m256i full = _mm256_set1_epi16(256);
    int i = 0;
    for (; i + 1 < count; i += 2) {
        const Tap a = sampler.tap(u, v);
        u += du;
        v += dv;
        const Tap b = sampler.tap(u, v);
        u += du;
        v += dv;
        const __m256i top = _mm256_cvtepu8_epi16(pairOf(a.upper, b.upper));
        const __m256i bottom = _mm256_cvtepu8_epi16(pairOf(a.lower, b.lower));
        const __m256i down = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi16(short(a.down))),
                                                     _mm_set1_epi16(short(b.down)), 1);
        const __m256i up = _mm256_sub_epi16(full, down);
        // The weights add up to 256, so a sum peaks at 255 * 256 + 128 = 65408 and fits an
        // unsigned word; the shift must be logical.
        const __m256i column = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(top, up), _mm256_mullo_epi16(bottom, down)), rounding),
            8);
        const __m256i across = _mm256_inserti128_si256(_mm256_castsi128_si256(acrossWeights(a.across)),
                                                       acrossWeights(b.across), 1);
        __m256i mixed = _mm256_mullo_epi16(column, across);
        // Shifts within each half, bringing the right texel's products onto the left's.
        mixed = _mm256_add_epi16(mixed, _mm256_srli_si256(mixed, 8));
        mixed = _mm256_srli_epi16(_mm256_add_epi16(mixed, rounding), 8);
        // Packing also stays within each half, so the second pixel is the upper half's first word.
        const __m256i packed = _mm256_packus_epi16(mixed, mixed);
        out[i] = std::uint32_t(_mm256_cvtsi256_si32(packed));
        out[i + 1] = std::uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1)));
    }
    // An odd count leaves one pixel: with 5, the pairs start at 0 and 2.
    if (i < count) {
        out[i] = sampler.at(u, v);
        u += du;
        v += dv;
    }
}

} // namespace

SampleRun sampleRunInPairs()
{
    // Null tells the caller that this processor cannot run the pair routine.
    return __builtin_cpu_supports("avx2") ? sampleInPairs : nullptr;
}

#else

SampleRun sampleRunInPairs()
{
    return nullptr;
}

#endif

SampleRun fastestSampleRun()
{
    // Initialised once, even with several threads calling.
    static const SampleRun chosen = [] {
        const SampleRun pairs = sampleRunInPairs();
        return pairs ? pairs : sampleRunOneByOne;
    }();
    return chosen;
}

} // namespace mesh_raster::detail
