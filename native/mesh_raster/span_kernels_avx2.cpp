#include "span_kernels.h"

#include <climits>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MESH_RASTER_AVX2 1
#endif

namespace mesh_raster::detail {

#if MESH_RASTER_AVX2

namespace {

#define AVX2_INLINE static inline __attribute__((target("avx2"), always_inline))
#define AVX2_FUNCTION __attribute__((target("avx2")))

// Word by word, two channels a word as pixel_lanes.h does: a (256 - w) / 256 + b w / 256, rounded.
// As 256 a divides by 256 exactly, that is a + floor(((b - a) w + 128) / 256): one rounding
// multiply of (b - a) 128 by w.
AVX2_INLINE __m256i mix16(__m256i a, __m256i b, __m256i w)
{
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_sub_epi16(b, a), 7), w));
}

// x f / 255 word by word, rounded, for f in 0..255: with t = x f + 128, (t + t / 256) / 256
// rounded down is t 257 / 65536 rounded down.
AVX2_INLINE __m256i scale255(__m256i x, __m256i f)
{
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, f), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

// x k / 256 word by word, rounded, for k in 0..256.
AVX2_INLINE __m256i scale256(__m256i x, __m256i k)
{
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(x, k), _mm256_set1_epi16(128)), 8);
}

AVX2_INLINE __m256i bothWords(__m256i value)
{
    return _mm256_or_si256(value, _mm256_slli_epi32(value, 16));
}

AVX2_INLINE __m256i lowLanes(__m256i pixels)
{
    return _mm256_and_si256(pixels, _mm256_set1_epi32(int(kLanes)));
}

AVX2_INLINE __m256i highLanes(__m256i pixels)
{
    return _mm256_srli_epi16(pixels, 8);
}

AVX2_INLINE __m256i joinLanes(__m256i low, __m256i high)
{
    return _mm256_or_si256(low, _mm256_slli_epi16(high, 8));
}

AVX2_INLINE long long wordAt(const std::uint8_t *p)
{
    long long word;
    std::memcpy(&word, p, 8);
    return word;
}

// Four 64-bit words from row, at offsets a and b into the lower half, c and d into the upper.
AVX2_INLINE __m256 fourPairs(const std::uint8_t *row, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                             std::uint32_t d)
{
    const __m128i low = _mm_insert_epi64(_mm_cvtsi64_si128(wordAt(row + a)), wordAt(row + b), 1);
    const __m128i high = _mm_insert_epi64(_mm_cvtsi64_si128(wordAt(row + c)), wordAt(row + d), 1);
    return _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1));
}

// The texel pairs at four offsets (two in each 64-bit word) from each of two rows: first's in
// the lower half, second's in the upper. Loaded one by one: gathers run slower here.
AVX2_INLINE void pairsOf(const std::uint8_t *upperRow, const std::uint8_t *lowerRow, std::uint64_t first,
                         std::uint64_t second, __m256 &upper, __m256 &lower)
{
    const std::uint32_t p0 = std::uint32_t(first), p1 = std::uint32_t(first >> 32);
    const std::uint32_t p2 = std::uint32_t(second), p3 = std::uint32_t(second >> 32);
    upper = fourPairs(upperRow, p0, p1, p2, p3);
    lower = fourPairs(lowerRow, p0, p1, p2, p3);
}

// Eight samples at a time along a run; the pair of texels under each pixel comes in as one
// 64-bit load.
struct SampleWalk
{
    __m256i u, v, stepU, stepV, maxU, maxV, lastX, lastY, stride;
    const std::uint8_t *upperRow, *lowerRow;

    // The vector walk reads pairs of columns and rows, and offsets in 32 bits.
    static bool fits(const Sampler &sampler)
    {
        return sampler.lastX > 0 && sampler.lastY > 0 && sampler.stride > 0
               && std::int64_t(sampler.stride) * (std::int64_t(sampler.lastY) + 1) <= INT_MAX;
    }
};

AVX2_INLINE SampleWalk startWalk(const Sampler &sampler, const TexelSteps &steps)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Wrapping in unsigned arithmetic: lanes past a run's end may run off, and are clamped like any.
    return {_mm256_add_epi32(_mm256_set1_epi32(steps.u), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(steps.du))),
            _mm256_add_epi32(_mm256_set1_epi32(steps.v), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(steps.dv))),
            _mm256_set1_epi32(int(std::uint32_t(steps.du) * 8u)),
            _mm256_set1_epi32(int(std::uint32_t(steps.dv) * 8u)),
            _mm256_set1_epi32(sampler.maxU),
            _mm256_set1_epi32(sampler.maxV),
            _mm256_set1_epi32(sampler.lastX),
            _mm256_set1_epi32(sampler.lastY),
            _mm256_set1_epi32(int(sampler.stride)),
            sampler.pixels,
            sampler.pixels + sampler.stride};
}

// The four texels under each of eight samples, and the weights between them.
struct Taps
{
    __m256i upperLeft, upperRight, lowerLeft, lowerRight, down, across;
};

AVX2_INLINE bool allClear(const Taps &t)
{
    const __m256i any = _mm256_or_si256(_mm256_or_si256(t.upperLeft, t.upperRight), _mm256_or_si256(t.lowerLeft, t.lowerRight));
    return _mm256_testz_si256(any, any);
}

AVX2_INLINE Taps fetchEight(SampleWalk &walk)
{
    const __m256i zero = _mm256_setzero_si256(), fraction = _mm256_set1_epi32(255);
    const __m256i fu = _mm256_srli_epi32(_mm256_min_epi32(_mm256_max_epi32(walk.u, zero), walk.maxU), kTexelFractionBits - 8);
    const __m256i fv = _mm256_srli_epi32(_mm256_min_epi32(_mm256_max_epi32(walk.v, zero), walk.maxV), kTexelFractionBits - 8);
    walk.u = _mm256_add_epi32(walk.u, walk.stepU);
    walk.v = _mm256_add_epi32(walk.v, walk.stepV);
    __m256i x0 = _mm256_srli_epi32(fu, 8), y0 = _mm256_srli_epi32(fv, 8);
    // At the last column the pair starts one to the left, all the weight on its right texel; at
    // the last row likewise one up, all the weight on the lower row. Both read the very texels
    // the portable sampler reads, so every pixel's lower row is one stride on.
    const __m256i atLastX = _mm256_cmpeq_epi32(x0, walk.lastX), atLastY = _mm256_cmpeq_epi32(y0, walk.lastY);
    x0 = _mm256_add_epi32(x0, atLastX);
    y0 = _mm256_add_epi32(y0, atLastY);
    const __m256i across = _mm256_blendv_epi8(_mm256_and_si256(fu, fraction), _mm256_set1_epi32(256), atLastX);
    const __m256i down = _mm256_blendv_epi8(_mm256_and_si256(fv, fraction), _mm256_set1_epi32(256), atLastY);
    alignas(32) std::uint64_t offsets[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(offsets),
                       _mm256_add_epi32(_mm256_mullo_epi32(y0, walk.stride), _mm256_slli_epi32(x0, 2)));
    // Pixels 0, 1, 4, 5 and 2, 3, 6, 7: the 32-bit shuffles below put them back in order.
    __m256 upperA, upperB, lowerA, lowerB;
    pairsOf(walk.upperRow, walk.lowerRow, offsets[0], offsets[2], upperA, lowerA);
    pairsOf(walk.upperRow, walk.lowerRow, offsets[1], offsets[3], upperB, lowerB);
    const __m256i upperLeft = _mm256_castps_si256(_mm256_shuffle_ps(upperA, upperB, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i upperRight = _mm256_castps_si256(_mm256_shuffle_ps(upperA, upperB, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i lowerLeft = _mm256_castps_si256(_mm256_shuffle_ps(lowerA, lowerB, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i lowerRight = _mm256_castps_si256(_mm256_shuffle_ps(lowerA, lowerB, _MM_SHUFFLE(3, 1, 3, 1)));
    return {upperLeft, upperRight, lowerLeft, lowerRight, down, across};
}

AVX2_INLINE __m256i mixTaps(const Taps &t)
{
    const __m256i downWords = bothWords(t.down), acrossWords = bothWords(t.across);
    const __m256i rb = mix16(mix16(lowLanes(t.upperLeft), lowLanes(t.lowerLeft), downWords),
                             mix16(lowLanes(t.upperRight), lowLanes(t.lowerRight), downWords), acrossWords);
    const __m256i ag = mix16(mix16(highLanes(t.upperLeft), highLanes(t.lowerLeft), downWords),
                             mix16(highLanes(t.upperRight), highLanes(t.lowerRight), downWords), acrossWords);
    return joinLanes(rb, ag);
}

AVX2_INLINE __m256i sampleEight(SampleWalk &walk)
{
    return mixTaps(fetchEight(walk));
}

AVX2_FUNCTION void sampleAvx2(const Sampler &sampler, const TexelSteps &steps, int count, std::uint32_t *out)
{
    if (!SampleWalk::fits(sampler)) {
        portableKernels().sample(sampler, steps, count, out);
        return;
    }
    SampleWalk walk = startWalk(sampler, steps);
    for (int i = 0; i < count; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), sampleEight(walk));
}

AVX2_INLINE __m256i tailMask(int remaining)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(remaining), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// floor(x / 255) in 32-bit lanes, for x in 0..65025.
AVX2_INLINE __m256i divide255(__m256i x)
{
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(1)), _mm256_srli_epi32(x, 8)), 8);
}

// The canvas's multiply of source over under, eight pixels in 32-bit lanes, channel by channel:
// min(1, s (1 - ad) + d (1 - as) + s d) on colour, as + ad - as ad on alpha, each rounded.
AVX2_INLINE __m256i canvasMultiply(__m256i source, __m256i under)
{
    const __m256i low = _mm256_set1_epi32(0xFF), full = _mm256_set1_epi32(255), half = _mm256_set1_epi32(127);
    const __m256i sourceAlpha = _mm256_srli_epi32(source, 24), underAlpha = _mm256_srli_epi32(under, 24);
    // Pairs of 16-bit factors: s (d + 1 - ad) + d (1 - as), in one multiply-add a channel.
    const __m256i keepUnder = _mm256_slli_epi32(_mm256_sub_epi32(full, sourceAlpha), 16);
    const __m256i underFactor = _mm256_sub_epi32(full, underAlpha);
    __m256i result = _mm256_slli_epi32(
        _mm256_sub_epi32(_mm256_add_epi32(sourceAlpha, underAlpha),
                         divide255(_mm256_add_epi32(_mm256_madd_epi16(sourceAlpha, underAlpha), half))),
        24);
    for (int shift = 0; shift < 24; shift += 8) {
        const __m256i s = _mm256_and_si256(_mm256_srli_epi32(source, shift), low);
        const __m256i d = _mm256_and_si256(_mm256_srli_epi32(under, shift), low);
        const __m256i sum = _mm256_madd_epi16(_mm256_or_si256(s, _mm256_slli_epi32(d, 16)),
                                              _mm256_or_si256(_mm256_add_epi32(underFactor, d), keepUnder));
        const __m256i channel = divide255(_mm256_min_epi32(_mm256_add_epi32(sum, half), _mm256_set1_epi32(65025)));
        result = _mm256_or_si256(result, _mm256_slli_epi32(channel, shift));
    }
    return result;
}

// Eight words, or those of them that mask keeps (the rest read as 0) at a run's end.
AVX2_INLINE __m256i load(const void *words, bool whole, __m256i mask)
{
    return whole ? _mm256_loadu_si256(static_cast<const __m256i *>(words))
                 : _mm256_maskload_epi32(static_cast<const int *>(words), mask);
}

// Eight samples (those of them that mask keeps at a run's end) scaled by k (in both words) when
// scaled, blended onto the pixels at.
template<Blend Mode, ChannelOrder Order>
AVX2_INLINE void blendEight(std::uint8_t *pixels, __m256i source, bool scaled, __m256i k, bool whole, __m256i mask)
{
    if (_mm256_testz_si256(source, source))
        return; // nothing to blend changes nothing in any mode
    if (scaled)
        source = joinLanes(scale256(lowLanes(source), k), scale256(highLanes(source), k));
    if constexpr (Order == ChannelOrder::Bgra) {
        const __m256i swapRedAndBlue = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0,
                                                        3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        source = _mm256_shuffle_epi8(source, swapRedAndBlue);
    }
    auto *at = reinterpret_cast<__m256i *>(pixels);
    if constexpr (Mode == Blend::Normal) {
        // Eight opaque samples cover what lies below (most of a character's inside is opaque).
        const __m256i opaque = _mm256_cmpeq_epi32(_mm256_or_si256(source, _mm256_set1_epi32(0x00FFFFFF)),
                                                  _mm256_set1_epi32(-1));
        if (_mm256_movemask_epi8(opaque) == -1) {
            if (whole)
                _mm256_storeu_si256(at, source);
            else
                _mm256_maskstore_epi32(reinterpret_cast<int *>(at), mask, source);
            return;
        }
    }
    const __m256i under = load(at, whole, mask);
    __m256i result;
    if constexpr (Mode == Blend::Normal) {
        // Each pixel's alpha byte into both of its words.
        const __m256i alphaWords = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3,
                                                    -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
        const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(255), _mm256_shuffle_epi8(source, alphaWords));
        result = _mm256_adds_epu8(source, joinLanes(scale255(lowLanes(under), keep), scale255(highLanes(under), keep)));
    } else if constexpr (Mode == Blend::Additive) {
        result = _mm256_adds_epu8(_mm256_and_si256(source, _mm256_set1_epi32(0x00FFFFFF)), under);
    } else if constexpr (Mode == Blend::CanvasPlus) {
        result = _mm256_adds_epu8(source, under);
    } else if constexpr (Mode == Blend::CanvasMultiply) {
        result = canvasMultiply(source, under);
    } else {
        static_assert(Mode == Blend::Multiplicative);
        // Factors s + 1 - as on colour, held at 1; 1 on alpha.
        const __m256i keep = _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(source, 24));
        const __m256i keepBytes = _mm256_mullo_epi32(keep, _mm256_set1_epi32(0x00010101));
        const __m256i factors = _mm256_or_si256(_mm256_adds_epu8(source, keepBytes), _mm256_set1_epi32(int(0xFF000000u)));
        result = joinLanes(scale255(lowLanes(under), lowLanes(factors)), scale255(highLanes(under), highLanes(factors)));
    }
    if (whole)
        _mm256_storeu_si256(at, result);
    else
        _mm256_maskstore_epi32(reinterpret_cast<int *>(at), mask, result);
}

template<Blend Mode, ChannelOrder Order>
AVX2_FUNCTION void blendAvx2(std::uint8_t *pixels, const std::uint32_t *samples, const std::uint32_t *weights,
                             std::uint32_t weight, int count)
{
    const __m256i constantWeight = bothWords(_mm256_set1_epi32(int(weight)));
    const bool scaled = weights || weight != 256;
    for (int i = 0; i < count; i += 8) {
        const bool whole = count - i >= 8;
        const __m256i mask = whole ? _mm256_setzero_si256() : tailMask(count - i);
        const __m256i k = weights ? bothWords(load(weights + i, whole, mask)) : constantWeight;
        blendEight<Mode, Order>(pixels + 4 * i, load(samples + i, whole, mask), scaled, k, whole, mask);
    }
}

template<Blend Mode, ChannelOrder Order>
AVX2_FUNCTION void shadeAvx2(std::uint8_t *pixels, const Sampler &sampler, const TexelSteps &steps,
                             const std::uint32_t *weights, std::uint32_t weight, int count)
{
    if (!SampleWalk::fits(sampler)) {
        alignas(32) std::uint32_t samples[kRunPixels];
        portableKernels().sample(sampler, steps, count, samples);
        blendAvx2<Mode, Order>(pixels, samples, weights, weight, count);
        return;
    }
    SampleWalk walk = startWalk(sampler, steps);
    const __m256i constantWeight = bothWords(_mm256_set1_epi32(int(weight)));
    const bool scaled = weights || weight != 256;
    for (int i = 0; i < count; i += 8) {
        const Taps taps = fetchEight(walk);
        // Samples between clear texels are clear, and blending clear samples changes nothing.
        if (allClear(taps))
            continue;
        const bool whole = count - i >= 8;
        const __m256i mask = whole ? _mm256_setzero_si256() : tailMask(count - i);
        const __m256i k = weights ? bothWords(load(weights + i, whole, mask)) : constantWeight;
        blendEight<Mode, Order>(pixels + 4 * i, mixTaps(taps), scaled, k, whole, mask);
    }
}

template<bool Inverted>
AVX2_FUNCTION void keepAvx2(std::uint8_t *pixels, const std::uint8_t *mask, int count)
{
    for (int i = 0; i < count; i += 8) {
        const bool whole = count - i >= 8;
        const __m256i lanes = whole ? _mm256_setzero_si256() : tailMask(count - i);
        __m256i factor = _mm256_srli_epi32(load(mask + 4 * i, whole, lanes), 24);
        if constexpr (Inverted)
            factor = _mm256_sub_epi32(_mm256_set1_epi32(255), factor);
        factor = bothWords(factor);
        auto *at = reinterpret_cast<__m256i *>(pixels + 4 * i);
        const __m256i under = load(at, whole, lanes);
        const __m256i result = joinLanes(scale255(lowLanes(under), factor), scale255(highLanes(under), factor));
        if (whole)
            _mm256_storeu_si256(at, result);
        else
            _mm256_maskstore_epi32(reinterpret_cast<int *>(at), lanes, result);
    }
}

template<Blend Mode>
void setBlends(SpanKernels &kernels)
{
    kernels.blend[int(Mode)][int(ChannelOrder::Rgba)] = blendAvx2<Mode, ChannelOrder::Rgba>;
    kernels.blend[int(Mode)][int(ChannelOrder::Bgra)] = blendAvx2<Mode, ChannelOrder::Bgra>;
    kernels.shade[int(Mode)][int(ChannelOrder::Rgba)] = shadeAvx2<Mode, ChannelOrder::Rgba>;
    kernels.shade[int(Mode)][int(ChannelOrder::Bgra)] = shadeAvx2<Mode, ChannelOrder::Bgra>;
}

SpanKernels makeAvx2()
{
    SpanKernels kernels = portableKernels();
    kernels.sample = sampleAvx2;
    setBlends<Blend::Normal>(kernels);
    setBlends<Blend::Additive>(kernels);
    setBlends<Blend::Multiplicative>(kernels);
    setBlends<Blend::CanvasPlus>(kernels);
    setBlends<Blend::CanvasMultiply>(kernels);
    kernels.keep[0] = keepAvx2<false>;
    kernels.keep[1] = keepAvx2<true>;
    return kernels;
}

} // namespace

const SpanKernels *avx2Kernels()
{
    static const SpanKernels kernels = makeAvx2();
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported ? &kernels : nullptr;
}

#else

const SpanKernels *avx2Kernels()
{
    return nullptr;
}

#endif

} // namespace mesh_raster::detail
