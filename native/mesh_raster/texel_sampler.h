#pragma once

#include "raster_image.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define MESH_RASTER_INLINE inline __attribute__((always_inline))

namespace mesh_raster::detail {

MESH_RASTER_INLINE std::uint32_t loadWord(const std::uint8_t *p)
{
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// Where one bilinear sample reads: a side-by-side pair of texels in the upper row and the same
// pair in the lower row, and the weights (0..256) toward the right texel and the lower row.
struct Tap
{
    const std::uint8_t *upper;
    const std::uint8_t *lower;
    std::uint32_t across;
    std::uint32_t down;
};

// Bilinear sampling of one texture level, clamped to the edge, in texel coordinates (texel
// centres at integers). Texels and samples are RGBA words.
class Sampler
{
public:
    explicit Sampler(const TextureLevel &level)
        : m_pixels(level.pixels), m_stride(level.stride), m_lastX(level.width - 1), m_lastY(level.height - 1),
          m_maxU(float(level.width - 1)), m_maxV(float(level.height - 1))
    {
    }

    // A one-texel-wide level has no pairs: its texel is read twice.
    bool isSingleColumn() const { return m_lastX == 0; }

    MESH_RASTER_INLINE Tap tap(float u, float v) const
    {
        // Written so that NaN lands on 0.
        u = 0.0f < u ? u : 0.0f;
        v = 0.0f < v ? v : 0.0f;
        const int fu = int((u < m_maxU ? u : m_maxU) * 256.0f);
        const int fv = int((v < m_maxV ? v : m_maxV) * 256.0f);
        int x0 = fu >> 8;
        const int y0 = fv >> 8;
        std::uint32_t across = std::uint32_t(fu & 255);
        // At the last column the pair starts one to the left, all the weight on its right texel.
        if (x0 == m_lastX && m_lastX > 0) {
            --x0;
            across = 256;
        }
        const std::uint8_t *upper = m_pixels + y0 * m_stride + 4 * x0;
        return {upper, y0 < m_lastY ? upper + m_stride : upper, across, std::uint32_t(fv & 255)};
    }

    MESH_RASTER_INLINE std::uint32_t at(float u, float v) const
    {
#if defined(__SSE2__)
        const Tap t = tap(u, v);
        const __m128i zero = _mm_setzero_si128();
        __m128i top, bottom;
        if (m_lastX > 0) {
            top = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(t.upper));
            bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(t.lower));
        } else {
            top = _mm_cvtsi32_si128(int(loadWord(t.upper)));
            bottom = _mm_cvtsi32_si128(int(loadWord(t.lower)));
            top = _mm_unpacklo_epi32(top, top);
            bottom = _mm_unpacklo_epi32(bottom, bottom);
        }
        top = _mm_unpacklo_epi8(top, zero);
        bottom = _mm_unpacklo_epi8(bottom, zero);
        // Down first (both texels of the pair at once), then across.
        const __m128i rounding = _mm_set1_epi16(128);
        const __m128i down = _mm_shuffle_epi32(_mm_shufflelo_epi16(_mm_cvtsi32_si128(int(t.down)), 0), 0);
        const __m128i up = _mm_sub_epi16(_mm_set1_epi16(256), down);
        const __m128i column = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(top, up), _mm_mullo_epi16(bottom, down)), rounding), 8);
        __m128i across = _mm_cvtsi32_si128(int((t.across << 16) | (256u - t.across)));
        across = _mm_unpacklo_epi16(across, across);
        across = _mm_unpacklo_epi32(across, across);
        __m128i mixed = _mm_mullo_epi16(column, across);
        mixed = _mm_add_epi16(mixed, _mm_srli_si128(mixed, 8));
        mixed = _mm_srli_epi16(_mm_add_epi16(mixed, rounding), 8);
        return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(mixed, mixed)));
#else
        return atPortable(u, v);
#endif
    }

    // The same words without vector instructions, channel by channel.
    std::uint32_t atPortable(float u, float v) const
    {
        const Tap t = tap(u, v);
        const int step = m_lastX > 0 ? 4 : 0;
        std::uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t left = (t.upper[c] * (256u - t.down) + t.lower[c] * t.down + 128u) >> 8;
            const std::uint32_t right = (t.upper[step + c] * (256u - t.down) + t.lower[step + c] * t.down + 128u) >> 8;
            out |= ((left * (256u - t.across) + right * t.across + 128u) >> 8) << (8 * c);
        }
        return out;
    }

private:
    const std::uint8_t *m_pixels;
    std::ptrdiff_t m_stride;
    int m_lastX, m_lastY;
    float m_maxU, m_maxV;
};

} // namespace mesh_raster::detail
