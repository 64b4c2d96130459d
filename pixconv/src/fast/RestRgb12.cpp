// Fast 12-bit RGB kernels. 'BGRA' to 'R12B'/'R12L' widens in 16-bit lanes
// and packs whole groups of 8 pixels. The 12-bit sources are converted in
// scalar single-precision float with the fixed order of operations of the
// exact routines; the speed comes from unpacking each 36-byte group once
// into its 24 components rather than component by component.
//
// Every float step must round to single precision: this file is compiled
// without floating-point contraction (no fused multiply-add) and without
// fast math, whatever the optimisation level or target.
#include "RestKernels.h"
#include "RestSimd.h"

#include <cfloat>

#if defined(__FAST_MATH__)
#error "the 12-bit kernels need IEEE single-precision arithmetic"
#endif
#if FLT_EVAL_METHOD != 0
#error "the 12-bit kernels need every float operation rounded to single precision"
#endif

namespace pixconv::detail::fast {
namespace {

// ---- 'BGRA' to 12-bit -------------------------------------------------------

template <PixelFormatCode Dst>
struct BgraToRgb12Fast {
    PIXCONV_ALWAYS_INLINE static void block(const std::uint8_t* s, std::uint8_t* d)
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

PIXCONV_ALWAYS_INLINE float fromBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct Rgb {
    float r, g, b;
};
struct YCbCr {
    float y, cb, cr;
};

// The 8 pixels of a 36-byte group, each component times the single-precision 1/4095.
template <bool BigEndian>
PIXCONV_ALWAYS_INLINE void unpackGroup(const std::uint8_t* group, Rgb* px)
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
    const float k = fromBits(0x39800801u);
    for (int i = 0; i < 8; ++i)
        px[i] = {float(std::int32_t(c[3 * i])) * k, float(std::int32_t(c[3 * i + 1])) * k,
                 float(std::int32_t(c[3 * i + 2])) * k};
}

// The matrix, one rounding per operation in this order.
template <int Matrix>
PIXCONV_ALWAYS_INLINE YCbCr toYCbCr(const Rgb& p)
{
    const float a = fromBits(Matrix == 1 ? 0x3E3B645Au : 0x3E839581u);
    const float b = fromBits(Matrix == 1 ? 0x3F1D2F1Bu : 0x3F010625u);
    const float c = fromBits(Matrix == 1 ? 0x3D7DF3B6u : 0x3DC8B439u);
    const float d = fromBits(Matrix == 1 ? 0x3DCED917u : 0x3E178D50u);
    const float e = fromBits(Matrix == 1 ? 0x3EAD9168u : 0x3E94FDF4u);
    const float f = fromBits(0x3EE0C49Cu);
    const float h = fromBits(Matrix == 1 ? 0x3ECC49BAu : 0x3EBC6A7Fu);
    const float i = fromBits(Matrix == 1 ? 0x3D23D70Au : 0x3D916873u);
    const float sixteenth = fromBits(0x3D800000u), half = fromBits(0x3F000000u);
    YCbCr out;
    float t = p.r * a, u = p.g * b;
    t = t + u;
    u = p.b * c;
    t = t + u;
    out.y = t + sixteenth;
    t = p.r * d;
    u = p.g * e;
    t = t + u;
    u = p.b * f;
    u = u - t;
    out.cb = u + half;
    t = p.r * f;
    u = p.g * h;
    t = t - u;
    u = p.b * i;
    t = t - u;
    out.cr = t + half;
    return out;
}

// Clamp to 0..255, add one half, truncate.
PIXCONV_ALWAYS_INLINE std::uint8_t byteOf(float t)
{
    if (t < 0.0f)
        t = 0.0f;
    else if (t > 255.0f)
        t = 255.0f;
    return std::uint8_t(static_cast<std::int32_t>(t + 0.5f));
}
PIXCONV_ALWAYS_INLINE std::uint8_t code8(float v)
{
    return byteOf(v * 255.0f);
}
PIXCONV_ALWAYS_INLINE std::uint32_t quantise10(float x)
{
    const std::int32_t t = static_cast<std::int32_t>(x * 1023.0f + 0.5f);
    return std::uint32_t(t < 0 ? 0 : (t > 1023 ? 1023 : t));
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
            for (std::size_t i = 0; i < n; ++i, o += 4) {
                const Rgb& p = px[i];
                if constexpr (Dst == kFormatArgb32) {
                    o[0] = 255, o[1] = code8(p.r), o[2] = code8(p.g), o[3] = code8(p.b);
                } else {
                    o[0] = code8(p.b), o[1] = code8(p.g), o[2] = code8(p.r), o[3] = 255;
                }
            }
        }
    }

    static void row2vuy(const std::uint8_t* src, std::uint8_t* dst, std::size_t width)
    {
        const std::size_t groups = (width + 7) / 8, pairs = (width + 1) / 2;
        const float k255 = 255.0f, half = 0.5f;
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
                const YCbCr& p0 = yc[2 * k];
                const YCbCr& p1 = yc[2 * k + 1];
                float cb = p1.cb * k255;
                cb = cb + carry.cb * k255;
                cb = cb * half;
                cb = cb + p0.cb * k255;
                cb = cb * half;
                float cr = p1.cr * k255;
                cr = cr + carry.cr * k255;
                cr = cr * half;
                cr = cr + p0.cr * k255;
                cr = cr * half;
                std::uint8_t* o = dst + 16 * g + 4 * k;
                o[0] = byteOf(cb);
                o[1] = byteOf(p0.y * k255);
                o[2] = byteOf(cr);
                o[3] = byteOf(p1.y * k255);
                carry = p1;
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
            std::uint32_t y[6], cb[6], cr[6];
            YCbCr last{};
            for (std::size_t j = 0; j < 6; ++j) {
                last = at(6 * g + j);
                y[j] = quantise10(last.y);
                cb[j] = quantise10(last.cb);
                cr[j] = quantise10(last.cr);
            }
            // The carried pixel is quantised without the half and unclamped.
            const std::int32_t carryCb = static_cast<std::int32_t>(carry.cb * 1023.0f);
            const std::int32_t carryCr = static_cast<std::int32_t>(carry.cr * 1023.0f);
            const std::int32_t cb1 = std::int32_t(cb[1]), cr1 = std::int32_t(cr[1]);
            const std::uint32_t fcb0 =
                std::uint32_t((((carryCb + cb1) >> 1) + std::int32_t(cb[0])) >> 1);
            const std::uint32_t fcr0 =
                std::uint32_t((((carryCr + cr1) >> 1) + std::int32_t(cr[0])) >> 1);
            const std::uint32_t fcb2 = (((cb[1] + cb[3]) >> 1) + cb[2]) >> 1;
            const std::uint32_t fcr2 = (((cr[1] + cr[3]) >> 1) + cr[2]) >> 1;
            const std::uint32_t fcb4 = (((cb[3] + cb[5]) >> 1) + cb[4]) >> 1;
            const std::uint32_t fcr4 = (((cr[3] + cr[5]) >> 1) + cr[4]) >> 1;
            std::uint8_t* o = dst + 16 * g;
            storeLE32(o, (fcb0 & 0x3FF) | (y[0] << 10) | ((fcr0 & 0x3FF) << 20));
            storeLE32(o + 4, y[1] | (fcb2 << 10) | (y[2] << 20));
            storeLE32(o + 8, fcr2 | (y[3] << 10) | (fcb4 << 20));
            storeLE32(o + 12, y[4] | (fcr4 << 10) | (y[5] << 20));
            carry = last;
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
