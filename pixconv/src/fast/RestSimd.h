// SSE2 building blocks of the fast RGB kernels: eight pixels at a time held
// as planar 16-bit lanes (R, G, B, A), loaded from and stored to every 8-bit
// and 10-bit RGB layout, and the row helpers shared by the kernels.
//
// Loads and stores touch exactly the bytes of their eight pixels, so a block
// kernel never reaches past a row; the partial block at a row's end goes
// through a small stack block (see the row drivers).
#pragma once

#include "../ExactCommon.h"

#include <emmintrin.h>

#include <cstring>

// The helpers are small and sit in the kernels' inner loops: they must be
// inlined into every kernel, however many kernels use them.
#define PIXCONV_ALWAYS_INLINE inline __attribute__((always_inline))

namespace pixconv::detail::fast {

// Eight pixels, one channel per vector, one pixel per 16-bit lane.
struct Planar8 {
    __m128i r, g, b, a;
};

PIXCONV_ALWAYS_INLINE __m128i mask32(std::uint32_t m)
{
    return _mm_set1_epi32(static_cast<int>(m));
}

// Reverses the bytes of each 32-bit lane.
PIXCONV_ALWAYS_INLINE __m128i byteSwap32(__m128i x)
{
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    x = _mm_shufflelo_epi16(x, 0xB1);
    return _mm_shufflehi_epi16(x, 0xB1);
}

// Byte k of each 32-bit lane of two vectors as eight 16-bit lanes.
template <int K>
PIXCONV_ALWAYS_INLINE __m128i byteLanes(__m128i lo, __m128i hi)
{
    const __m128i m = mask32(0xFF);
    __m128i a = K ? _mm_srli_epi32(lo, 8 * K) : lo;
    __m128i b = K ? _mm_srli_epi32(hi, 8 * K) : hi;
    if (K != 3) {
        a = _mm_and_si128(a, m);
        b = _mm_and_si128(b, m);
    }
    return _mm_packs_epi32(a, b);
}

// Bits Shift..Shift+9 of each 32-bit lane of two vectors as eight 16-bit lanes.
template <int Shift>
PIXCONV_ALWAYS_INLINE __m128i fieldLanes(__m128i lo, __m128i hi)
{
    const __m128i m = mask32(0x3FF);
    __m128i a = Shift ? _mm_srli_epi32(lo, Shift) : lo;
    __m128i b = Shift ? _mm_srli_epi32(hi, Shift) : hi;
    if (Shift != 22) {
        a = _mm_and_si128(a, m);
        b = _mm_and_si128(b, m);
    }
    return _mm_packs_epi32(a, b);
}

// Four 'RGB3' pixels (12 bytes in the low bytes of v) as words R | G<<8 | B<<16.
PIXCONV_ALWAYS_INLINE __m128i expandRgb3(__m128i v)
{
    // Pixels 0-1 in the low 64 bits, pixels 2-3 (bytes 6-11) in the high 64 bits.
    const __m128i x = _mm_unpacklo_epi64(v, _mm_srli_si128(v, 6));
    const __m128i first = _mm_and_si128(x, _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF));
    const __m128i second =
        _mm_and_si128(_mm_slli_epi64(x, 8), _mm_set_epi32(0xFFFFFF, 0, 0xFFFFFF, 0));
    return _mm_or_si128(first, second);
}

// The inverse: four words R | G<<8 | B<<16 to 12 packed bytes in the low bytes.
PIXCONV_ALWAYS_INLINE __m128i compactRgb3(__m128i w)
{
    const __m128i first = _mm_and_si128(w, _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF));
    const __m128i second =
        _mm_srli_epi64(_mm_and_si128(w, _mm_set_epi32(0xFFFFFF, 0, 0xFFFFFF, 0)), 8);
    const __m128i x = _mm_or_si128(first, second);  // 6 bytes in each 64-bit half
    const __m128i low = _mm_and_si128(x, _mm_set_epi32(0, 0, 0xFFFF, -1));
    const __m128i high = _mm_srli_si128(_mm_and_si128(x, _mm_set_epi32(0xFFFF, -1, 0, 0)), 2);
    return _mm_or_si128(low, high);
}

PIXCONV_ALWAYS_INLINE __m128i loadu(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
PIXCONV_ALWAYS_INLINE void storeu(std::uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Eight pixels of an RGB layout to planar lanes. 10-bit layouts leave alpha
// 0; layouts without alpha give 255.
template <PixelFormatCode Code>
PIXCONV_ALWAYS_INLINE Planar8 loadPixels(const std::uint8_t* p)
{
    constexpr RgbLayout L = rgbLayout(Code);
    static_assert(L.valid, "not an RGB format");
    __m128i lo, hi;
    if constexpr (L.bytesPerPixel == 3) {
        const __m128i v0 = loadu(p);
        const __m128i v1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
        lo = expandRgb3(v0);
        hi = expandRgb3(_mm_or_si128(_mm_srli_si128(v0, 12), _mm_slli_si128(v1, 4)));
    } else {
        lo = loadu(p);
        hi = loadu(p + 16);
    }
    Planar8 out;
    if constexpr (L.bits == 8) {
        out.r = byteLanes<L.ri>(lo, hi);
        out.g = byteLanes<L.gi>(lo, hi);
        out.b = byteLanes<L.bi>(lo, hi);
        if constexpr (L.ai >= 0)
            out.a = byteLanes<L.ai>(lo, hi);
        else
            out.a = _mm_set1_epi16(255);
    } else {
        if constexpr (L.bigEndian) {
            lo = byteSwap32(lo);
            hi = byteSwap32(hi);
        }
        if constexpr (L.lowFields) {
            out.r = fieldLanes<20>(lo, hi);
            out.g = fieldLanes<10>(lo, hi);
            out.b = fieldLanes<0>(lo, hi);
        } else {
            out.r = fieldLanes<22>(lo, hi);
            out.g = fieldLanes<12>(lo, hi);
            out.b = fieldLanes<2>(lo, hi);
        }
        out.a = _mm_setzero_si128();
    }
    return out;
}

// Eight pixels of four 8-bit channels (16-bit lanes, 0..255) to 32-bit words
// with channel k in byte k: two vectors of four pixels.
PIXCONV_ALWAYS_INLINE void interleaveBytes(__m128i c0, __m128i c1, __m128i c2, __m128i c3,
                                           __m128i& lo, __m128i& hi)
{
    const __m128i a = _mm_packus_epi16(c0, c2), b = _mm_packus_epi16(c1, c3);
    const __m128i x = _mm_unpacklo_epi8(a, b);  // c0 c1 per pixel
    const __m128i y = _mm_unpackhi_epi8(a, b);  // c2 c3 per pixel
    lo = _mm_unpacklo_epi16(x, y);
    hi = _mm_unpackhi_epi16(x, y);
}

// The channel in byte k of an 8-bit layout's pixel; 255 where the layout has
// no channel there (or an alpha the caller does not carry).
template <int K>
PIXCONV_ALWAYS_INLINE __m128i channelAt(const RgbLayout& L, const Planar8& px, bool withAlpha)
{
    if (L.ri == K)
        return px.r;
    if (L.gi == K)
        return px.g;
    if (L.bi == K)
        return px.b;
    if (withAlpha && L.ai == K)
        return px.a;
    return _mm_set1_epi16(255);
}

// Planar lanes (already in the layout's range) to eight pixels of an RGB
// layout; alpha is used by the layouts that have an alpha byte.
template <PixelFormatCode Code>
PIXCONV_ALWAYS_INLINE void storePixels(std::uint8_t* p, const Planar8& px)
{
    constexpr RgbLayout L = rgbLayout(Code);
    static_assert(L.valid, "not an RGB format");
    if constexpr (L.bits == 8) {
        __m128i lo, hi;
        constexpr bool alpha = L.ai >= 0 && L.bytesPerPixel == 4;
        interleaveBytes(channelAt<0>(L, px, alpha), channelAt<1>(L, px, alpha),
                        channelAt<2>(L, px, alpha), channelAt<3>(L, px, alpha), lo, hi);
        if constexpr (L.bytesPerPixel == 3) {
            const __m128i a = compactRgb3(lo), b = compactRgb3(hi);
            storeu(p, _mm_or_si128(a, _mm_slli_si128(b, 12)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(b, 4));
        } else {
            storeu(p, lo);
            storeu(p + 16, hi);
        }
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    for (int h = 0; h < 2; ++h) {
        auto wide = [&](__m128i v) {
            return h ? _mm_unpackhi_epi16(v, zero) : _mm_unpacklo_epi16(v, zero);
        };
        const __m128i r = wide(px.r), g = wide(px.g), b = wide(px.b);
        __m128i w;
        if constexpr (L.lowFields)
            w = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 20), _mm_slli_epi32(g, 10)), b);
        else
            w = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 22), _mm_slli_epi32(g, 12)),
                             _mm_slli_epi32(b, 2));
        if constexpr (L.alphaBits)
            w = _mm_or_si128(w, mask32(3));
        if constexpr (L.bigEndian)
            w = byteSwap32(w);
        storeu(p + 16 * h, w);
    }
}

// Bytes of n pixels of an RGB layout.
template <PixelFormatCode Code>
constexpr std::size_t rgbBytes(std::size_t n)
{
    return n * std::size_t(rgbLayout(Code).bytesPerPixel);
}

// Copies the last r pixels of a row into a stack block of `block` pixels and
// fills the rest of the block with copies of the row's last pixel, as the
// exact routines read any position past the width.
template <PixelFormatCode Code>
PIXCONV_ALWAYS_INLINE void padRgbTail(std::uint8_t* block, std::size_t blockPixels,
                                      const std::uint8_t* src, std::size_t r)
{
    constexpr std::size_t bpp = rgbBytes<Code>(1);
    std::memcpy(block, src, r * bpp);
    for (std::size_t i = r; i < blockPixels; ++i)
        std::memcpy(block + i * bpp, block + (r - 1) * bpp, bpp);
}

// The frame walk of the fast kernels: pointer-sized signed row offsets, so a
// negative row step walks a bottom-up frame.
template <class RowFn>
PIXCONV_ALWAYS_INLINE void walkRows(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                                    std::int32_t dstRowBytes, const std::uint8_t* src,
                                    std::int32_t srcRowBytes, RowFn rowFn)
{
    if (height <= 0 || width == 0)
        return;
    for (std::int32_t r = 0; r < height; ++r)
        rowFn(src + static_cast<std::ptrdiff_t>(r) * srcRowBytes,
              dst + static_cast<std::ptrdiff_t>(r) * dstRowBytes, width);
}

}  // namespace pixconv::detail::fast
