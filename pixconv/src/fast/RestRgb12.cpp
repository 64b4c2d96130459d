// Fast 12-bit RGB kernels. 'BGRA' to 'R12B'/'R12L' widens in 16-bit lanes
// and packs whole groups of 8 pixels. The 12-bit sources are converted in
// scalar single-precision float with the fixed order of operations of the
// exact routines; the speed comes from unpacking each 36-byte group once
// into its 24 components rather than component by component.
//
// Every float step must round to single precision: this file is compiled
// without floating-point contraction (no fused multiply-add) and without
// fast math, whatever the optimisation level or target.
#include "../Rgb12Pixel.h"
#include "RestKernels.h"
#include "RestSimd.h"

namespace pixconv::detail::fast {
namespace {

// ---- 'BGRA' to 12-bit -------------------------------------------------------

template <PixelFormatCode Dst>
struct BgraToRgb12Fast {
    PIXCONV_INLINE static void block(const std::uint8_t* s, std::uint8_t* d)
    {
        const Planar8 p = loadPixels<kFormatBgra>(s);
        // floor(c * 4095 / 255) = 16c + floor(c / 17), and floor(c / 17) is
        // (c * 3856) >> 16 for every 8-bit c.
        const __m128i k = _mm_set1_epi16(3856);
        auto widen = [&](__m128i c) {
            return _mm_add_epi16(_mm_slli_epi16(c, 4), _mm_mulhi_epu16(c, k));
        };
        alignas(16) std::uint16_t r[8], g[8], b[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(r), widen(p.r));
        _mm_store_si128(reinterpret_cast<__m128i*>(g), widen(p.g));
        _mm_store_si128(reinterpret_cast<__m128i*>(b), widen(p.b));
        // Each pixel is 36 stream bits, R | G << 12 | B << 24; a pixel pair
        // fills 9 stream bytes (x86 stores the 64-bit value little-endian).
        alignas(16) std::uint8_t stream[40];
        for (int k = 0; k < 4; ++k) {
            const std::uint64_t p0 = std::uint64_t(r[2 * k]) | (std::uint64_t(g[2 * k]) << 12) |
                                     (std::uint64_t(b[2 * k]) << 24);
            const std::uint64_t p1 = std::uint64_t(r[2 * k + 1]) |
                                     (std::uint64_t(g[2 * k + 1]) << 12) |
                                     (std::uint64_t(b[2 * k + 1]) << 24);
            const std::uint64_t low = p0 | (p1 << 36);
            std::memcpy(stream + 9 * k, &low, 8);
            stream[9 * k + 8] = std::uint8_t(p1 >> 28);
        }
        if constexpr (Dst == kFormatR12B) {
            // The stream's 32-bit words stored most significant byte first.
            for (int j = 0; j < 9; ++j)
                storeBE32(d + 4 * j, loadLE32(stream + 4 * j));
        } else {
            std::memcpy(d, stream, 36);
        }
    }

    static void row(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
    {
        const std::size_t blocks = width / 8, rest = width % 8;
        for (std::size_t i = 0; i < blocks; ++i)
            block(src + 32 * i, dst + 36 * i);
        if (rest) {
            // The whole last group is written; its pixels past the width repeat the last one.
            alignas(16) std::uint8_t in[32];
            padRgbTail<kFormatBgra>(in, 8, src + 32 * blocks, rest);
            block(in, dst + 36 * blocks);
        }
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkRows(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

// ---- 12-bit sources ----------------------------------------------------------

using Rgb = FloatRgb;
using YCbCr = FloatYCbCr;

// The 8 pixels of a 36-byte group, each component times the single-precision 1/4095.
template <bool BigEndian>
PIXCONV_INLINE void unpackGroup(const std::uint8_t* group, Rgb* px)
{
    std::uint32_t w[9], c[24];
    for (int j = 0; j < 9; ++j)
        w[j] = BigEndian ? loadBE32(group + 4 * j) : loadLE32(group + 4 * j);
    for (int j = 0; j < 3; ++j) {
        const std::uint32_t a = w[3 * j], b = w[3 * j + 1], d = w[3 * j + 2];
        std::uint32_t* o = c + 8 * j;
        o[0] = a & 0xFFF;
        o[1] = (a >> 12) & 0xFFF;
        o[2] = (a >> 24) | ((b & 0xF) << 8);
        o[3] = (b >> 4) & 0xFFF;
        o[4] = (b >> 16) & 0xFFF;
        o[5] = (b >> 28) | ((d & 0xFF) << 4);
        o[6] = (d >> 8) & 0xFFF;
        o[7] = d >> 20;
    }
    const float k = inverse4095();
    for (int i = 0; i < 8; ++i)
        px[i] = {float(std::int32_t(c[3 * i])) * k, float(std::int32_t(c[3 * i + 1])) * k,
                 float(std::int32_t(c[3 * i + 2])) * k};
}

template <PixelFormatCode Src, PixelFormatCode Dst, int Matrix>
struct FromRgb12Fast {
    static constexpr bool kBig = Src == kFormatR12B;

    static void rowRgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t width)
    {
        const std::size_t groups = (width + 7) / 8;
        Rgb px[8];
        for (std::size_t g = 0; g < groups; ++g) {
            unpackGroup<kBig>(src + 36 * g, px);
            const std::size_t n = width - 8 * g < 8 ? width - 8 * g : 8;
            std::uint8_t* o = dst + 32 * g;
            for (std::size_t i = 0; i < n; ++i)
                storeRgb32<Dst == kFormatArgb32>(px[i], o + 4 * i);
        }
    }

    static void row2vuy(const std::uint8_t* src, std::uint8_t* dst, std::size_t width)
    {
        const std::size_t groups = (width + 7) / 8, pairs = (width + 1) / 2;
        Rgb px[8];
        YCbCr carry{};
        for (std::size_t g = 0; g < groups; ++g) {
            unpackGroup<kBig>(src + 36 * g, px);
            YCbCr yc[8];
            for (int i = 0; i < 8; ++i)
                yc[i] = toYCbCr<Matrix>(px[i]);
            if (g == 0)
                carry = yc[0];
            // Every pair of the row ends inside the row's last group.
            const std::size_t n = pairs - 4 * g < 4 ? pairs - 4 * g : 4;
            for (std::size_t k = 0; k < n; ++k) {
                store2vuyPair(carry, yc[2 * k], yc[2 * k + 1], dst + 16 * g + 4 * k);
                carry = yc[2 * k + 1];
            }
        }
    }

    static void rowV210(const std::uint8_t* src, std::uint8_t* dst, std::size_t width)
    {
        const std::size_t groups = (width + 7) / 8, outGroups = (width + 5) / 6;
        // Pixels past the row's last source group read as black.
        const YCbCr black = toYCbCr<Matrix>(Rgb{0.0f, 0.0f, 0.0f});
        YCbCr yc[8];
        std::size_t cached = ~std::size_t(0);
        auto at = [&](std::size_t i) -> const YCbCr& {
            const std::size_t g = i / 8;
            if (g >= groups)
                return black;
            if (g != cached) {
                Rgb px[8];
                unpackGroup<kBig>(src + 36 * g, px);
                for (int j = 0; j < 8; ++j)
                    yc[j] = toYCbCr<Matrix>(px[j]);
                cached = g;
            }
            return yc[i % 8];
        };
        YCbCr carry = at(0);
        for (std::size_t g = 0; g < outGroups; ++g) {
            YCbCr p[6];
            for (std::size_t j = 0; j < 6; ++j)
                p[j] = at(6 * g + j);
            storeV210Group(carry, p, dst + 16 * g);
            carry = p[5];
        }
    }

    static void row(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
    {
        if constexpr (Dst == kFormat2vuy)
            row2vuy(src, dst, width);
        else if constexpr (Dst == kFormatV210)
            rowV210(src, dst, width);
        else
            rowRgb(src, dst, width);
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkRows(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

template <PixelFormatCode Src>
PixelConvertFn from12(PixelFormatCode dst, int matrix)
{
    switch (dst) {
    case kFormatArgb32: return &FromRgb12Fast<Src, kFormatArgb32, 0>::run;
    case kFormatBgra: return &FromRgb12Fast<Src, kFormatBgra, 0>::run;
    case kFormat2vuy:
        return matrix == 1 ? &FromRgb12Fast<Src, kFormat2vuy, 1>::run
                           : &FromRgb12Fast<Src, kFormat2vuy, 0>::run;
    case kFormatV210:
        return matrix == 1 ? &FromRgb12Fast<Src, kFormatV210, 1>::run
                           : &FromRgb12Fast<Src, kFormatV210, 0>::run;
    default: return nullptr;
    }
}

}  // namespace

PixelConvertFn rgb12Kernel(PixelFormatCode src, PixelFormatCode dst, int matrix)
{
    if (src == kFormatBgra && dst == kFormatR12B)
        return &BgraToRgb12Fast<kFormatR12B>::run;
    if (src == kFormatBgra && dst == kFormatR12L)
        return &BgraToRgb12Fast<kFormatR12L>::run;
    if (src == kFormatR12B)
        return from12<kFormatR12B>(dst, matrix);
    if (src == kFormatR12L)
        return from12<kFormatR12L>(dst, matrix);
    return nullptr;
}

}  // namespace pixconv::detail::fast
