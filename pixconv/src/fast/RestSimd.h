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

namespace pixconv::detail::fast {

// Eight pixels, one channel per vector, one pixel per 16-bit lane.
struct Planar8 {
    __m128i r, g, b, a;
};

inline __m128i mask32(std::uint32_t m)
{
    return _mm_set1_epi32(static_cast<int>(m));
}

// Reverses the bytes of each 32-bit lane.
inline __m128i byteSwap32(__m128i x)
{
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    x = _mm_shufflelo_epi16(x, 0xB1);
    return _mm_shufflehi_epi16(x, 0xB1);
}

// Byte k of each 32-bit lane of two vectors as eight 16-bit lanes.
template <int K>
inline __m128i byteLanes(__m128i lo, __m128i hi)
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
inline __m128i fieldLanes(__m128i lo, __m128i hi)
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
inline __m128i expandRgb3(__m128i v)
{
    // Pixels 0-1 in the low 64 bits, pixels 2-3 (bytes 6-11) in the high 64 bits.
    const __m128i x = _mm_unpacklo_epi64(v, _mm_srli_si128(v, 6));
    const __m128i first = _mm_and_si128(x, _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF));
    const __m128i second =
        _mm_and_si128(_mm_slli_epi64(x, 8), _mm_set_epi32(0xFFFFFF, 0, 0xFFFFFF, 0));
    return _mm_or_si128(first, second);
}

// The inverse: four words R | G<<8 | B<<16 to 12 packed bytes in the low bytes.
inline __m128i compactRgb3(__m128i w)
{
    const __m128i first = _mm_and_si128(w, _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF));
    const __m128i second =
        _mm_srli_epi64(_mm_and_si128(w, _mm_set_epi32(0xFFFFFF, 0, 0xFFFFFF, 0)), 8);
    const __m128i x = _mm_or_si128(first, second);  // 6 bytes in each 64-bit half
    const __m128i low = _mm_and_si128(x, _mm_set_epi32(0, 0, 0xFFFF, -1));
    const __m128i high = _mm_srli_si128(_mm_and_si128(x, _mm_set_epi32(0xFFFF, -1, 0, 0)), 2);
    return _mm_or_si128(low, high);
}

inline __m128i loadu(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void storeu(std::uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Eight pixels of an RGB layout to planar lanes. 10-bit layouts leave alpha
// 0; layouts without alpha give 255.
template <PixelFormatCode Code>
inline Planar8 loadPixels(const std::uint8_t* p)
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

// Planar lanes (already in the layout's range) to eight pixels of an RGB
// layout; alpha is used by the layouts that have an alpha byte.
template <PixelFormatCode Code>
inline void storePixels(std::uint8_t* p, const Planar8& px)
{
    constexpr RgbLayout L = rgbLayout(Code);
    static_assert(L.valid, "not an RGB format");
    const __m128i zero = _mm_setzero_si128();
    auto wide = [&](__m128i v, bool high) {
        return high ? _mm_unpackhi_epi16(v, zero) : _mm_unpacklo_epi16(v, zero);
    };
    __m128i words[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i r = wide(px.r, h), g = wide(px.g, h), b = wide(px.b, h);
        __m128i w;
        if constexpr (L.bits == 8) {
            w = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 8 * L.ri), _mm_slli_epi32(g, 8 * L.gi)),
                             _mm_slli_epi32(b, 8 * L.bi));
            if constexpr (L.ai >= 0 && L.bytesPerPixel == 4)
                w = _mm_or_si128(w, _mm_slli_epi32(wide(px.a, h), 8 * L.ai));
        } else {
            if constexpr (L.lowFields)
                w = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 20), _mm_slli_epi32(g, 10)), b);
            else
                w = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 22), _mm_slli_epi32(g, 12)),
                                 _mm_slli_epi32(b, 2));
            if constexpr (L.alphaBits)
                w = _mm_or_si128(w, mask32(3));
            if constexpr (L.bigEndian)
                w = byteSwap32(w);
        }
        words[h] = w;
    }
    if constexpr (L.bytesPerPixel == 3) {
        const __m128i a = compactRgb3(words[0]);  // 12 bytes
        const __m128i b = compactRgb3(words[1]);  // 12 bytes
        storeu(p, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(b, 4));
    } else {
        storeu(p, words[0]);
        storeu(p + 16, words[1]);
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
inline void padRgbTail(std::uint8_t* block, std::size_t blockPixels, const std::uint8_t* src,
                       std::size_t r)
{
    constexpr std::size_t bpp = rgbBytes<Code>(1);
    std::memcpy(block, src, r * bpp);
    for (std::size_t i = r; i < blockPixels; ++i)
        std::memcpy(block + i * bpp, block + (r - 1) * bpp, bpp);
}

// The frame walk of the fast kernels: pointer-sized signed row offsets, so a
// negative row step walks a bottom-up frame.
template <class RowFn>
inline void walkRows(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                     std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes,
                     RowFn rowFn)
{
    if (height <= 0 || width == 0)
        return;
    for (std::int32_t r = 0; r < height; ++r)
        rowFn(src + static_cast<std::ptrdiff_t>(r) * srcRowBytes,
              dst + static_cast<std::ptrdiff_t>(r) * dstRowBytes, width);
}

}  // namespace pixconv::detail::fast
