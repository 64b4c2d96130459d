// Fast RGB to 4:2:2 YCbCr ('2vuy' and 'v210') from the 10-bit RGB layouts
// and 'RGB3': eight pixels per step in 16-bit lanes, each component a signed
// multiply-add of the (B, G) pair and of R, the two partial sums floored apart.
// The chroma filter avg(avg(P[2k-1], P[2k+1]), P[2k]) carries the odd pixel of
// the previous step across; the left edge takes P[-1] = P[0] and positions
// past the width repeat the row's last pixel.
#include "RestKernels.h"
#include "RestSimd.h"

namespace pixconv::detail::fast {
namespace {

// Q15 rows in the order B, G, R.
struct Coefficients {
    std::int32_t yB, yG, yR, uB, uG, uR, vB, vG, vR;
};
constexpr Coefficients kFull601{3211, 16515, 8421, 14385, -9535, -4849, -2326, -12058, 14385};
constexpr Coefficients kFull709{2031, 20119, 5996, 14385, -11108, -3309, -1310, -13074, 14385};
constexpr Coefficients kVideo601{3735, 19234, 9797, 16757, -11101, -5655, -2726, -14031, 16757};
constexpr Coefficients kVideo709{2365, 23435, 6966, 16757, -12917, -3840, -1536, -15220, 16757};

// Two 16-bit multipliers for a multiply-add: a for the low lane, b for the high.
PIXCONV_ALWAYS_INLINE __m128i pair16(std::int32_t a, std::int32_t b)
{
    return _mm_set1_epi32(
        static_cast<int>((std::uint32_t(std::uint16_t(b)) << 16) | std::uint16_t(a)));
}

// Eight luma lanes and (Cb0..3, Cr0..3) to the sample stream
// Cb0 Y0 Cr0 Y1 Cb1 Y2 Cr1 Y3 (a) and Cb2 Y4 Cr2 Y5 Cb3 Y6 Cr3 Y7 (b).
PIXCONV_ALWAYS_INLINE void sampleStream(__m128i y16, __m128i c16, __m128i& a, __m128i& b)
{
    const __m128i cbcr = _mm_unpacklo_epi16(c16, _mm_srli_si128(c16, 8));
    a = _mm_unpacklo_epi16(cbcr, y16);
    b = _mm_unpackhi_epi16(cbcr, y16);
}

template <PixelFormatCode Src, int Matrix, int OutBits>
struct RgbToYuvCore {
    static constexpr RgbLayout kIn = rgbLayout(Src);
    static constexpr Coefficients kK =
        kIn.video ? (Matrix == 1 ? kVideo709 : kVideo601) : (Matrix == 1 ? kFull709 : kFull601);
    static constexpr int kShift = 15 + (kIn.bits - 8) - (OutBits - 8);
    static constexpr std::int32_t kLumaOffset = kIn.video ? 0 : (16 << (OutBits - 8));
    static constexpr std::int32_t kChromaOffset = 128 << (OutBits - 8);
    static constexpr std::int32_t kMax = (1 << OutBits) - 1;

    // The odd pixel before the current step, per channel, in 32-bit lane 0.
    struct Carry {
        __m128i r, g, b;
    };

    PIXCONV_ALWAYS_INLINE static __m128i clamp16(__m128i lo32, __m128i hi32)
    {
        const __m128i v = _mm_packs_epi32(lo32, hi32);
        return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(kMax));
    }

    // off + ((cB * B + cG * G) >> s) + ((cR * R) >> s) on 32-bit lanes where
    // bg holds B | G << 16 and r holds R | 0 << 16.
    PIXCONV_ALWAYS_INLINE static __m128i component(__m128i bg, __m128i r, std::int32_t cB,
                                                   std::int32_t cG, std::int32_t cR,
                                                   std::int32_t off)
    {
        const __m128i t = _mm_srai_epi32(_mm_madd_epi16(bg, pair16(cB, cG)), kShift);
        const __m128i u = _mm_srai_epi32(_mm_madd_epi16(r, pair16(cR, 0)), kShift);
        return _mm_add_epi32(_mm_add_epi32(t, u), _mm_set1_epi32(off));
    }

    // Eight pixels to eight luma lanes and (Cb0..3, Cr0..3), all clamped.
    PIXCONV_ALWAYS_INLINE static void convert(const Planar8& p, Carry& carry, bool rowStart,
                                              __m128i& y16, __m128i& chroma16)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i yLo = component(_mm_unpacklo_epi16(p.b, p.g), _mm_unpacklo_epi16(p.r, zero),
                                      kK.yB, kK.yG, kK.yR, kLumaOffset);
        const __m128i yHi = component(_mm_unpackhi_epi16(p.b, p.g), _mm_unpackhi_epi16(p.r, zero),
                                      kK.yB, kK.yG, kK.yR, kLumaOffset);
        y16 = clamp16(yLo, yHi);

        const __m128i low16 = mask32(0xFFFF);
        const __m128i lane0 = _mm_set_epi32(0, 0, 0, -1);
        auto filter = [&](__m128i x, __m128i& c) {
            const __m128i even = _mm_and_si128(x, low16);
            const __m128i odd = _mm_srli_epi32(x, 16);
            if (rowStart)
                c = _mm_and_si128(even, lane0);
            const __m128i before = _mm_or_si128(_mm_slli_si128(odd, 4), c);
            c = _mm_srli_si128(odd, 12);
            return _mm_avg_epu16(_mm_avg_epu16(before, odd), even);
        };
        const __m128i fr = filter(p.r, carry.r);
        const __m128i fg = filter(p.g, carry.g);
        const __m128i fb = filter(p.b, carry.b);
        const __m128i bg = _mm_or_si128(fb, _mm_slli_epi32(fg, 16));
        const __m128i cb = component(bg, fr, kK.uB, kK.uG, kK.uR, kChromaOffset);
        const __m128i cr = component(bg, fr, kK.vB, kK.vG, kK.vR, kChromaOffset);
        chroma16 = clamp16(cb, cr);
    }
};

template <PixelFormatCode Src, PixelFormatCode Dst, int Matrix>
struct RgbToYuvFast;

template <PixelFormatCode Src, int Matrix>
struct RgbToYuvFast<Src, kFormat2vuy, Matrix> {
    using Core = RgbToYuvCore<Src, Matrix, 8>;

    PIXCONV_ALWAYS_INLINE static void block(const std::uint8_t* s, std::uint8_t* d,
                                            typename Core::Carry& carry, bool rowStart)
    {
        __m128i y16, c16;
        Core::convert(loadPixels<Src>(s), carry, rowStart, y16, c16);
        __m128i a, b;
        sampleStream(y16, c16, a, b);
        storeu(d, _mm_packus_epi16(a, b));
    }

    static void row(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
    {
        typename Core::Carry carry{};
        const std::size_t blocks = width / 8, rest = width % 8;
        for (std::size_t i = 0; i < blocks; ++i)
            block(src + rgbBytes<Src>(8 * i), dst + 16 * i, carry, i == 0);
        if (rest) {
            alignas(16) std::uint8_t in[32], out[16];
            padRgbTail<Src>(in, 8, src + rgbBytes<Src>(8 * blocks), rest);
            block(in, out, carry, blocks == 0);
            std::memcpy(dst + 16 * blocks, out, 4 * ((rest + 1) / 2));
        }
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkRows(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

template <PixelFormatCode Src, int Matrix>
struct RgbToYuvFast<Src, kFormatV210, Matrix> {
    using Core = RgbToYuvCore<Src, Matrix, 10>;

    // 24 pixels to four 'v210' groups (64 bytes).
    PIXCONV_ALWAYS_INLINE static void block(const std::uint8_t* s, std::uint8_t* d,
                                            typename Core::Carry& carry, bool rowStart)
    {
        // The 48 samples in stream order, then three samples to each word.
        alignas(16) std::uint16_t stream[56];
        for (int k = 0; k < 3; ++k) {
            __m128i y16, c16, a, b;
            Core::convert(loadPixels<Src>(s + rgbBytes<Src>(8 * k)), carry, rowStart && k == 0, y16,
                          c16);
            sampleStream(y16, c16, a, b);
            _mm_store_si128(reinterpret_cast<__m128i*>(stream + 16 * k), a);
            _mm_store_si128(reinterpret_cast<__m128i*>(stream + 16 * k + 8), b);
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(stream + 48), _mm_setzero_si128());
        // Per 64-bit lane, samples (a, b, c, d) give a + 1024 b and c.
        const __m128i k = _mm_set_epi16(0, 1, 1024, 1, 0, 1, 1024, 1);
        auto twoWords = [&](int i) {
            const __m128i x = _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(stream + 3 * i)),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(stream + 3 * i + 3)));
            const __m128i m = _mm_madd_epi16(x, k);
            // Word in lanes 0 and 2: a | b << 10 | c << 20.
            return _mm_or_si128(m, _mm_srli_epi64(_mm_slli_epi32(m, 20), 32));
        };
        for (int g = 0; g < 4; ++g) {
            const __m128i lo = _mm_shuffle_epi32(twoWords(4 * g), _MM_SHUFFLE(3, 3, 2, 0));
            const __m128i hi = _mm_shuffle_epi32(twoWords(4 * g + 2), _MM_SHUFFLE(3, 3, 2, 0));
            storeu(d + 16 * g, _mm_unpacklo_epi64(lo, hi));
        }
    }

    static void row(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
    {
        typename Core::Carry carry{};
        const std::size_t blocks = width / 24, rest = width % 24;
        for (std::size_t i = 0; i < blocks; ++i)
            block(src + rgbBytes<Src>(24 * i), dst + 64 * i, carry, i == 0);
        if (rest) {
            alignas(16) std::uint8_t in[96], out[64];
            padRgbTail<Src>(in, 24, src + rgbBytes<Src>(24 * blocks), rest);
            block(in, out, carry, blocks == 0);
            std::memcpy(dst + 64 * blocks, out, 16 * ((rest + 5) / 6));
        }
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkRows(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

template <PixelFormatCode Src>
PixelConvertFn pickFor(PixelFormatCode dst, int matrix)
{
    if (dst == kFormat2vuy)
        return matrix == 1 ? &RgbToYuvFast<Src, kFormat2vuy, 1>::run
                           : &RgbToYuvFast<Src, kFormat2vuy, 0>::run;
    if (dst == kFormatV210)
        return matrix == 1 ? &RgbToYuvFast<Src, kFormatV210, 1>::run
                           : &RgbToYuvFast<Src, kFormatV210, 0>::run;
    return nullptr;
}

}  // namespace

PixelConvertFn rgbToYuvKernel(PixelFormatCode src, PixelFormatCode dst, int matrix, SimdLevel)
{
    switch (src) {
    case kFormatRgb3: return pickFor<kFormatRgb3>(dst, matrix);
    case kFormatr210: return pickFor<kFormatr210>(dst, matrix);
    case kFormatR210: return pickFor<kFormatR210>(dst, matrix);
    case kFormatR10b: return pickFor<kFormatR10b>(dst, matrix);
    case kFormatR10l: return pickFor<kFormatR10l>(dst, matrix);
    case kFormatR10B: return pickFor<kFormatR10B>(dst, matrix);
    case kFormatR10L: return pickFor<kFormatR10L>(dst, matrix);
    default: return nullptr;
    }
}

}  // namespace pixconv::detail::fast
