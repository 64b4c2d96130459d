// Fast 4:2:2 YCbCr to RGB: '2vuy' to the 10-bit RGB layouts and 'v210' to
// 'RGB3'. Four pixel pairs per step: the even pixels take their pair's
// chroma, the odd pixels the rounded mean of their pair's and the next pair's
// (their own at a row's end), and each channel is a signed 16-bit
// multiply-add into 32 bits, floored in the same groupings as the exact
// routines.
#include "RestKernels.h"
#include "RestSimd.h"

namespace pixconv::detail::fast {
namespace {

struct Coefficients {
    std::int32_t kY, kY13, kR, kGb, kGr, kB;
};
constexpr Coefficients kFull601{19070, 9535, 26148, -6422, -13320, 16523};
constexpr Coefficients kFull709{19070, 9535, 29376, -3489, -8732, 17301};
constexpr Coefficients kVideo601{16384, 8192, 22459, -5513, -11439, 14192};
constexpr Coefficients kVideo709{16384, 8192, 25226, -3001, -7498, 14861};

PIXCONV_ALWAYS_INLINE __m128i pair16(std::int32_t a, std::int32_t b)
{
    return _mm_set1_epi32(
        static_cast<int>((std::uint32_t(std::uint16_t(b)) << 16) | std::uint16_t(a)));
}
// Lane pairs (a, b) of two 32-bit vectors whose values fit 16 bits.
PIXCONV_ALWAYS_INLINE __m128i lanes(__m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(a, mask32(0xFFFF)), _mm_slli_epi32(b, 16));
}
PIXCONV_ALWAYS_INLINE __m128i lane(__m128i a)
{
    return _mm_and_si128(a, mask32(0xFFFF));
}

// Four pairs as raw codes in 32-bit lanes: each pair's Cb, Cr, its even and
// odd luma, and the Cb, Cr of the pair after it.
struct Pairs4 {
    __m128i cb, cr, y0, y1, cbNext, crNext;
};

template <int InBits, PixelFormatCode Dst, int Matrix>
struct YuvToRgbCore {
    static constexpr RgbLayout kOut = rgbLayout(Dst);
    static constexpr Coefficients kK =
        kOut.video ? (Matrix == 1 ? kVideo709 : kVideo601) : (Matrix == 1 ? kFull709 : kFull601);
    static constexpr int kShift = 14 + (InBits - 8) - (kOut.bits - 8);
    static constexpr std::int32_t kLumaOffset = kOut.video ? 0 : (16 << (InBits - 8));
    static constexpr std::int32_t kChromaOffset = 128 << (InBits - 8);
    static constexpr std::int32_t kMax = (1 << kOut.bits) - 1;

    PIXCONV_ALWAYS_INLINE static __m128i shifted(__m128i x, __m128i k, int s)
    {
        return _mm_sra_epi32(_mm_madd_epi16(x, k), _mm_cvtsi32_si128(s));
    }

    // Even and odd results (four lanes each) to eight pixels in order, clamped.
    PIXCONV_ALWAYS_INLINE static __m128i interleave(__m128i even, __m128i odd)
    {
        const __m128i v = _mm_packs_epi32(even, odd);
        const __m128i x = _mm_unpacklo_epi16(v, _mm_unpackhi_epi64(v, v));
        return _mm_min_epi16(_mm_max_epi16(x, _mm_setzero_si128()), _mm_set1_epi16(kMax));
    }

    PIXCONV_ALWAYS_INLINE static Planar8 convert(const Pairs4& p)
    {
        constexpr int S = kShift;
        const __m128i co = _mm_set1_epi32(kChromaOffset), lo = _mm_set1_epi32(kLumaOffset);
        const __m128i u = _mm_sub_epi32(p.cb, co), v = _mm_sub_epi32(p.cr, co);
        const __m128i uo = _mm_sub_epi32(_mm_avg_epu16(p.cb, p.cbNext), co);
        const __m128i vo = _mm_sub_epi32(_mm_avg_epu16(p.cr, p.crNext), co);
        const __m128i ye = _mm_sub_epi32(p.y0, lo), yo = _mm_sub_epi32(p.y1, lo);

        const __m128i uy = lanes(u, ye);
        const __m128i rE = _mm_add_epi32(shifted(lane(ye), pair16(kK.kY, 0), S),
                                         shifted(lane(v), pair16(kK.kR, 0), S));
        const __m128i gE = _mm_add_epi32(shifted(uy, pair16(kK.kGb, kK.kY), S),
                                         shifted(lane(v), pair16(kK.kGr, 0), S));
        const __m128i bE = shifted(uy, pair16(kK.kB, kK.kY13), S - 1);

        const __m128i vy = lanes(vo, yo);
        const __m128i rO = shifted(vy, pair16(kK.kR, kK.kY), S);
        const __m128i gO = _mm_add_epi32(shifted(lane(uo), pair16(kK.kGb, 0), S),
                                         shifted(vy, pair16(kK.kGr, kK.kY), S));
        const __m128i bO = _mm_add_epi32(shifted(lane(uo), pair16(kK.kB, 0), S - 1),
                                         shifted(lane(yo), pair16(kK.kY13, 0), S - 1));
        Planar8 out;
        out.r = interleave(rE, rO);
        out.g = interleave(gE, gO);
        out.b = interleave(bE, bO);
        out.a = _mm_set1_epi16(255);
        return out;
    }
};

// '2vuy' to the 10-bit RGB layouts, 8 pixels (16 source bytes) per step.
template <PixelFormatCode Dst, int Matrix>
struct From2vuyFast {
    using Core = YuvToRgbCore<8, Dst, Matrix>;

    // `next` holds the 4 bytes of the pair after the block's last one.
    PIXCONV_ALWAYS_INLINE static void block(const std::uint8_t* s, const std::uint8_t* next,
                                            std::uint8_t* d)
    {
        const __m128i w = loadu(s);
        const __m128i m = mask32(0xFF);
        Pairs4 p;
        p.cb = _mm_and_si128(w, m);
        p.y0 = _mm_and_si128(_mm_srli_epi32(w, 8), m);
        p.cr = _mm_and_si128(_mm_srli_epi32(w, 16), m);
        p.y1 = _mm_srli_epi32(w, 24);
        std::int32_t nextWord;
        std::memcpy(&nextWord, next, 4);
        const __m128i n = _mm_slli_si128(_mm_cvtsi32_si128(nextWord), 12);
        p.cbNext = _mm_or_si128(_mm_srli_si128(p.cb, 4), _mm_and_si128(n, m));
        p.crNext = _mm_or_si128(_mm_srli_si128(p.cr, 4), _mm_and_si128(_mm_srli_epi32(n, 16), m));
        storePixels<Dst>(d, Core::convert(p));
    }

    static void row(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
    {
        const std::size_t blocks = width / 8, rest = width % 8;
        // The partial block, with its pairs completed: a half pair at the end
        // of an odd row takes the Cr of the pair before (128 at width 1), and
        // every slot after the row's last pair repeats it, so that pair's odd
        // pixel averages with itself.
        alignas(16) std::uint8_t tail[20] = {};
        if (rest) {
            const std::uint8_t* s = src + 16 * blocks;
            std::memcpy(tail, s, 2 * rest);
            const std::size_t pairs = (rest + 1) / 2;
            if (rest & 1) {
                const std::size_t half = 2 * rest - 2;  // offset of the half pair
                tail[half + 2] = rest > 1 ? tail[half - 2] : (blocks ? s[-2] : 128);
                tail[half + 3] = tail[half + 1];
            }
            for (std::size_t q = pairs; q < 5; ++q)
                std::memcpy(tail + 4 * q, tail + 4 * (pairs - 1), 4);
        }
        for (std::size_t i = 0; i < blocks; ++i) {
            const std::uint8_t* next = i + 1 < blocks ? src + 16 * (i + 1)
                                       : rest         ? tail
                                                      : src + 16 * i + 12;
            block(src + 16 * i, next, dst + rgbBytes<Dst>(8 * i));
        }
        if (rest) {
            alignas(16) std::uint8_t out[32];
            block(tail, tail + 16, out);
            std::memcpy(dst + rgbBytes<Dst>(8 * blocks), out, rgbBytes<Dst>(rest));
        }
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkRows(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

// 'v210' to 'RGB3', 24 pixels (four 16-byte groups) per step. The samples
// are unpacked into their stream order, Cb Y0 Cr Y1 per pair, so that each
// pair is four consecutive lanes.
template <int Matrix>
struct FromV210ToRgb3Fast {
    using Core = YuvToRgbCore<10, kFormatRgb3, Matrix>;

    // Samples of 12 pairs and the pair after them.
    struct Samples {
        alignas(16) std::uint32_t s[52];
    };

    // Whole 16-byte groups to their samples in stream order: group g's
    // words give samples 12g .. 12g + 11, three to a word, lowest bits first.
    PIXCONV_ALWAYS_INLINE static void unpackGroups(const std::uint8_t* g, std::size_t groups,
                                                   std::uint32_t* s)
    {
        const __m128i m = mask32(0x3FF);
        for (std::size_t i = 0; i < groups; ++i, s += 12) {
            const __m128i w = loadu(g + 16 * i);
            const __m128i f0 = _mm_and_si128(w, m);
            const __m128i f1 = _mm_and_si128(_mm_srli_epi32(w, 10), m);
            const __m128i f2 = _mm_and_si128(_mm_srli_epi32(w, 20), m);
            // Interleave f0, f1, f2 lane by lane into three vectors.
            const __m128i t0 = _mm_unpacklo_epi32(f0, f1);  // f0[0] f1[0] f0[1] f1[1]
            const __m128i t1 = _mm_unpackhi_epi32(f0, f1);  // f0[2] f1[2] f0[3] f1[3]
            const __m128 b1 = _mm_castsi128_ps(
                _mm_unpacklo_epi32(f2, _mm_unpackhi_epi64(t0, t0)));  // f2[0] t0[2] f2[1] t0[3]
            const __m128 c =
                _mm_castsi128_ps(_mm_unpackhi_epi32(f2, t1));  // f2[2] t1[2] f2[3] t1[3]
            const __m128 o0 = _mm_shuffle_ps(_mm_castsi128_ps(t0), b1, _MM_SHUFFLE(1, 0, 1, 0));
            const __m128 o1 = _mm_shuffle_ps(b1, _mm_castsi128_ps(t1), _MM_SHUFFLE(1, 0, 2, 3));
            const __m128 o2 = _mm_shuffle_ps(c, c, _MM_SHUFFLE(2, 3, 1, 0));
            _mm_store_si128(reinterpret_cast<__m128i*>(s), _mm_castps_si128(o0));
            _mm_store_si128(reinterpret_cast<__m128i*>(s + 4), _mm_castps_si128(o1));
            _mm_store_si128(reinterpret_cast<__m128i*>(s + 8), _mm_castps_si128(o2));
        }
    }

    // Converts the first `pixels` (a multiple of 8) of the 24 to RGB3.
    PIXCONV_ALWAYS_INLINE static void convert(const Samples& x, std::size_t pixels, std::uint8_t* d)
    {
        for (std::size_t k = 0; 8 * k < pixels; ++k) {
            const std::uint32_t* s = x.s + 16 * k;
            const __m128i v0 = _mm_load_si128(reinterpret_cast<const __m128i*>(s));
            const __m128i v1 = _mm_load_si128(reinterpret_cast<const __m128i*>(s + 4));
            const __m128i v2 = _mm_load_si128(reinterpret_cast<const __m128i*>(s + 8));
            const __m128i v3 = _mm_load_si128(reinterpret_cast<const __m128i*>(s + 12));
            const __m128i t0 = _mm_unpacklo_epi32(v0, v1), t1 = _mm_unpacklo_epi32(v2, v3);
            const __m128i t2 = _mm_unpackhi_epi32(v0, v1), t3 = _mm_unpackhi_epi32(v2, v3);
            Pairs4 p;
            p.cb = _mm_unpacklo_epi64(t0, t1);
            p.y0 = _mm_unpackhi_epi64(t0, t1);
            p.cr = _mm_unpacklo_epi64(t2, t3);
            p.y1 = _mm_unpackhi_epi64(t2, t3);
            p.cbNext = _mm_or_si128(_mm_srli_si128(p.cb, 4),
                                    _mm_slli_si128(_mm_cvtsi32_si128(int(s[16])), 12));
            p.crNext = _mm_or_si128(_mm_srli_si128(p.cr, 4),
                                    _mm_slli_si128(_mm_cvtsi32_si128(int(s[18])), 12));
            storePixels<kFormatRgb3>(d + 24 * k, Core::convert(p));
        }
    }

    static void row(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
    {
        const std::size_t blocks = width / 24, rest = width % 24;
        Samples x;
        for (std::size_t i = 0; i < blocks; ++i) {
            unpackGroups(src + 64 * i, 4, x.s);
            if (24 * (i + 1) < width) {
                // The next step's first pair lies in the row's next group.
                const std::uint32_t w = loadLE32(src + 64 * (i + 1));
                x.s[48] = w & 0x3FF;
                x.s[50] = (w >> 20) & 0x3FF;
            } else {
                std::memcpy(x.s + 48, x.s + 44, 16);
            }
            convert(x, 24, dst + 72 * i);
        }
        if (rest) {
            // Only the row's own groups are read; the pairs after the row's
            // last one repeat it.
            const std::size_t groups = (rest + 5) / 6, pairs = (rest + 1) / 2;
            unpackGroups(src + 64 * blocks, groups, x.s);
            for (std::size_t q = pairs; q < 13; ++q)
                std::memcpy(x.s + 4 * q, x.s + 4 * (pairs - 1), 16);
            alignas(16) std::uint8_t out[72];
            convert(x, (rest + 7) / 8 * 8, out);
            std::memcpy(dst + 72 * blocks, out, 3 * rest);
        }
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkRows(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

template <PixelFormatCode Dst>
PixelConvertFn from2vuy(int matrix)
{
    return matrix == 1 ? &From2vuyFast<Dst, 1>::run : &From2vuyFast<Dst, 0>::run;
}

}  // namespace

PixelConvertFn yuvToRgbKernel(PixelFormatCode src, PixelFormatCode dst, int matrix, SimdLevel)
{
    if (src == kFormatV210 && dst == kFormatRgb3)
        return matrix == 1 ? &FromV210ToRgb3Fast<1>::run : &FromV210ToRgb3Fast<0>::run;
    if (src != kFormat2vuy)
        return nullptr;
    switch (dst) {
    case kFormatr210: return from2vuy<kFormatr210>(matrix);
    case kFormatR210: return from2vuy<kFormatR210>(matrix);
    case kFormatR10b: return from2vuy<kFormatR10b>(matrix);
    case kFormatR10l: return from2vuy<kFormatR10l>(matrix);
    case kFormatR10B: return from2vuy<kFormatR10B>(matrix);
    case kFormatR10L: return from2vuy<kFormatR10L>(matrix);
    case kFormatR10A: return from2vuy<kFormatR10A>(matrix);
    default: return nullptr;
    }
}

}  // namespace pixconv::detail::fast
