// SSE2 building blocks of the 12-bit kernels: eight 'BGRA' pixels held as
// planar 16-bit lanes and the padded row tail (the frame walk is SimdOps.h's).
//
// Loads touch exactly the bytes of their eight pixels, so a block kernel
// never reaches past a row; the partial block at a row's end goes through a
// small stack block.
#pragma once

#include "../ExactCommon.h"
#include "SimdOps.h"

#include <emmintrin.h>

#include <cstring>

namespace pixconv::detail::fast {

// Eight pixels, one channel per vector, one pixel per 16-bit lane.
struct Planar8 {
    __m128i r, g, b, a;
};

// Byte k of each 32-bit lane of two vectors as eight 16-bit lanes.
template <int K>
PIXCONV_INLINE __m128i byteLanes(__m128i lo, __m128i hi)
{
    const __m128i m = _mm_set1_epi32(0xFF);
    __m128i a = K ? _mm_srli_epi32(lo, 8 * K) : lo;
    __m128i b = K ? _mm_srli_epi32(hi, 8 * K) : hi;
    if (K != 3) {
        a = _mm_and_si128(a, m);
        b = _mm_and_si128(b, m);
    }
    return _mm_packs_epi32(a, b);
}

// Eight pixels of a four-byte 8-bit layout to planar lanes; a layout without
// alpha gives 255.
template <PixelFormatCode Code>
PIXCONV_INLINE Planar8 loadPixels(const std::uint8_t* p)
{
    constexpr RgbLayout L = rgbLayout(Code);
    static_assert(L.valid && L.bits == 8 && L.bytesPerPixel == 4, "four-byte 8-bit RGB");
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    Planar8 out;
    out.r = byteLanes<L.ri>(lo, hi);
    out.g = byteLanes<L.gi>(lo, hi);
    out.b = byteLanes<L.bi>(lo, hi);
    if constexpr (L.ai >= 0)
        out.a = byteLanes<L.ai>(lo, hi);
    else
        out.a = _mm_set1_epi16(255);
    return out;
}

// Copies the last r pixels of a row into a stack block of `block` pixels and
// fills the rest of the block with copies of the row's last pixel, as the
// exact routines read any position past the width.
template <PixelFormatCode Code>
PIXCONV_INLINE void padRgbTail(std::uint8_t* block, std::size_t blockPixels,
                                      const std::uint8_t* src, std::size_t r)
{
    constexpr std::size_t bpp = std::size_t(rgbLayout(Code).bytesPerPixel);
    std::memcpy(block, src, r * bpp);
    for (std::size_t i = r; i < blockPixels; ++i)
        std::memcpy(block + i * bpp, block + (r - 1) * bpp, bpp);
}

}  // namespace pixconv::detail::fast
