// Fast RGB to RGB: the 8-bit reorders, the 8 <-> 10-bit depth changes and
// the 10-bit repacks, eight pixels per step in 16-bit lanes.
#include "RestKernels.h"
#include "RestSimd.h"

namespace pixconv::detail::fast {
namespace {

// Four pixels of a 3- or 4-byte layout as one 32-bit word per pixel, in the
// layout's own byte order ('RGB3' as R | G << 8 | B << 16); the 10-bit
// big-endian layouts come out as numbers.
template <PixelFormatCode Code>
PIXCONV_ALWAYS_INLINE void loadWords(const std::uint8_t* p, __m128i& lo, __m128i& hi)
{
    // The layout description is a compile-time constant, so the branches below leave one load path
    // per format.
    constexpr RgbLayout L = rgbLayout(Code);
    if constexpr (L.bytesPerPixel == 3) {
        // Eight 'RGB3' pixels take exactly 24 bytes, read as 16 plus 8 so that nothing past the
        // block is touched.
        const __m128i v0 = loadu(p);
        const __m128i v1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
        lo = expandRgb3(v0);
        // Pixels 4 to 7 start at byte 12: the last four bytes of v0 move to the bottom and the
        // eight bytes of v1 follow them, giving 12 contiguous bytes.
        hi = expandRgb3(_mm_or_si128(_mm_srli_si128(v0, 12), _mm_slli_si128(v1, 4)));
    } else {
        lo = loadu(p);
        hi = loadu(p + 16);
        // Only the 10-bit fields cross byte borders and need a numeric word. The 8-bit layouts
        // stay in memory order, because their channel positions are byte indexes.
        if constexpr (L.bits == 10 && L.bigEndian) {
            lo = byteSwap32(lo);
            hi = byteSwap32(hi);
        }
    }
}

// Inverse of loadWords: takes words in the same form and writes 24 or 32 bytes for eight pixels.
template <PixelFormatCode Code>
PIXCONV_ALWAYS_INLINE void storeWords(std::uint8_t* p, __m128i lo, __m128i hi)
{
    constexpr RgbLayout L = rgbLayout(Code);
    if constexpr (L.bytesPerPixel == 3) {
        const __m128i a = compactRgb3(lo), b = compactRgb3(hi);
        // The first four bytes of b fill the top of the first 16, and its other eight go out
        // separately. The OR relies on a having zeros in its top four bytes.
        storeu(p, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(b, 4));
    } else {
        if constexpr (L.bits == 10 && L.bigEndian) {
            lo = byteSwap32(lo);
            hi = byteSwap32(hi);
        }
        storeu(p, lo);
        storeu(p + 16, hi);
    }
}

// Bits [Shift, Shift + Width) of each 32-bit lane, moved to the bottom.
template <int Shift, int Width>
PIXCONV_ALWAYS_INLINE __m128i field(__m128i w)
{
    const __m128i v = Shift ? _mm_srli_epi32(w, Shift) : w;
    // A field that reaches bit 31 needs no mask, since the logical shift already brings in zeros.
    if constexpr (Shift + Width >= 32)
        return v;
    else
        return _mm_and_si128(v, mask32((1u << Width) - 1));
}

// The depth and range steps on 32-bit lanes whose values fit the low 16
// bits: the 16-bit lane operations then leave the high halves 0.
template <int InBits, bool InVideo, int OutBits, bool OutVideo>
PIXCONV_ALWAYS_INLINE __m128i step32(__m128i c)
{
    const __m128i k64 = mask32(64);
    if constexpr (InBits == 8 && OutBits == 8) {
        return c;
    } else if constexpr (InBits == 8) {
        // Widening appends two zero bits, so 255 becomes 1020 and not 1023. For a video range
        // output 1020 * 56284 >> 16 is 876, and adding 64 gives 940.
        const __m128i full = _mm_slli_epi32(c, 2);
        if constexpr (OutVideo)
            return _mm_add_epi16(_mm_mulhi_epu16(full, mask32(56284)), k64);
        else
            return full;
    } else if constexpr (OutBits == 8) {
        if constexpr (InVideo) {
            const __m128i d = _mm_subs_epu16(c, k64);
            const __m128i v = _mm_srli_epi16(_mm_mulhi_epu16(d, mask32(38155)), 1);
            return _mm_min_epi16(v, mask32(255));
        } else {
            return _mm_srli_epi32(c, 2);
        }
    } else if constexpr (InVideo == OutVideo) {
        return c;
    } else if constexpr (InVideo) {
        // Doubling before the multiply keeps one more bit of precision than shifting afterwards.
        // Code 940 gives 1752 * 38155 >> 16 = 1020; codes under 64 saturate to 0, and 1023 would
        // give 1116, hence the upper clamp.
        const __m128i d = _mm_slli_epi16(_mm_subs_epu16(c, k64), 1);
        return _mm_min_epi16(_mm_mulhi_epu16(d, mask32(38155)), mask32(1023));
    } else {
        // Full to video range: 0 becomes 64, 1020 becomes 940 and 1023 becomes 942. The multiplier
        // is above 32767, so the high multiply has to be the unsigned one.
        return _mm_add_epi16(_mm_mulhi_epu16(c, mask32(56284)), k64);
    }
}

// Byte positions of the 8-bit layouts (R G B A), as moves of whole bytes.
struct BytePlan {
    std::uint32_t masks[7];  // source bytes moving by (index - 3) bytes
    std::uint32_t constant;  // bytes set to 255 (an alpha the source cannot give)
};

// Sorts the channels by the distance they travel, so that channels moving equally far share one
// mask and one shift. Positions 0 to 3 give distances -3 to 3, hence seven entries. A channel
// going from byte 0 to byte 2 adds 0xFF to masks[5].
constexpr BytePlan bytePlan(const RgbLayout& in, const RgbLayout& out, bool keepAlpha)
{
    BytePlan plan{{0, 0, 0, 0, 0, 0, 0}, 0};
    // A position of -1 marks a channel as absent: on the input side it is filled with 255, on the
    // output side it is skipped.
    const int from[4] = {in.ri, in.gi, in.bi, keepAlpha ? in.ai : -1};
    const int to[4] = {out.ri, out.gi, out.bi, out.bytesPerPixel == 4 ? out.ai : -1};
    for (int c = 0; c < 4; ++c) {
        if (to[c] < 0)
            continue;
        if (from[c] < 0)
            plan.constant |= 0xFFu << (8 * to[c]);
        else
            plan.masks[to[c] - from[c] + 3] |= 0xFFu << (8 * from[c]);
    }
    return plan;
}

// One source and destination pair. The row function cuts a row into blocks of eight pixels, and
// the layouts decide at compile time whether a block goes through convertWords or narrowBlock.
template <PixelFormatCode Src, PixelFormatCode Dst>
struct RgbToRgbFast {
    static constexpr RgbLayout kIn = rgbLayout(Src);
    static constexpr RgbLayout kOut = rgbLayout(Dst);
    // Only the byte reversal between 32 and 'BGRA' carries alpha across.
    static constexpr bool kKeepAlpha = (Src == kFormatArgb32 && Dst == kFormatBgra) ||
                                       (Src == kFormatBgra && Dst == kFormatArgb32);
    static constexpr BytePlan kPlan = bytePlan(kIn, kOut, kKeepAlpha);

    // Adds the bytes that travel I - 3 positions to acc. The mask is in source positions, so it
    // must be applied before the shift; an empty mask produces no instructions.
    template <int I>
    PIXCONV_ALWAYS_INLINE static __m128i moveBytes(__m128i w, __m128i acc)
    {
        constexpr std::uint32_t m = kPlan.masks[I];
        if constexpr (m == 0) {
            return acc;
        } else {
            constexpr int d = I - 3;
            const __m128i v = _mm_and_si128(w, mask32(m));
            if constexpr (d > 0)
                return _mm_or_si128(acc, _mm_slli_epi32(v, 8 * d));
            else if constexpr (d < 0)
                return _mm_or_si128(acc, _mm_srli_epi32(v, -8 * d));
            else
                return _mm_or_si128(acc, v);
        }
    }

    // Converts four pixels, one per 32-bit lane, by the cheapest route the pair allows: whole byte
    // moves, one shift of the packed word, or splitting into channels and rebuilding.
    PIXCONV_ALWAYS_INLINE static __m128i convertWords(__m128i w)
    {
        if constexpr (kIn.bits == 8 && kOut.bits == 8) {
            __m128i acc = mask32(kPlan.constant);
            acc = moveBytes<0>(w, acc);
            acc = moveBytes<1>(w, acc);
            acc = moveBytes<2>(w, acc);
            acc = moveBytes<3>(w, acc);
            acc = moveBytes<4>(w, acc);
            acc = moveBytes<5>(w, acc);
            return moveBytes<6>(w, acc);
        } else if constexpr (kIn.bits == 10 && kOut.bits == 10 && kIn.video == kOut.video) {
            // Same range: the three fields move together; spare bits are cleared.
            __m128i out;
            // The 30 colour bits sit at bits 0 to 29 with lowFields and at 2 to 31 without. Equal
            // placement needs only a mask; otherwise the shift by 2 both realigns the fields and
            // pushes out or zeroes the spare bits.
            if constexpr (kIn.lowFields == kOut.lowFields)
                out = _mm_and_si128(w, mask32(kOut.lowFields ? 0x3FFFFFFFu : 0xFFFFFFFCu));
            else if constexpr (kIn.lowFields)
                out = _mm_slli_epi32(w, 2);
            else
                out = _mm_srli_epi32(w, 2);
            // The two spare bits were cleared above, so source alpha is never carried over and the
            // output reads as opaque.
            if constexpr (kOut.alphaBits)
                out = _mm_or_si128(out, mask32(3));
            return out;
        } else {
            __m128i r, g, b;
            if constexpr (kIn.bits == 8) {
                r = field<8 * kIn.ri, 8>(w);
                g = field<8 * kIn.gi, 8>(w);
                b = field<8 * kIn.bi, 8>(w);
            } else if constexpr (kIn.lowFields) {
                r = field<20, 10>(w);
                g = field<10, 10>(w);
                b = field<0, 10>(w);
            } else {
                r = field<22, 10>(w);
                g = field<12, 10>(w);
                b = field<2, 10>(w);
            }
            // Depth and range are fixed per pair, so the three channels go through the same step.
            constexpr auto step = &step32<kIn.bits, kIn.video, kOut.bits, kOut.video>;
            r = step(r);
            g = step(g);
            b = step(b);
            if constexpr (kOut.bits == 8) {
                __m128i out =
                    _mm_or_si128(_mm_slli_epi32(r, 8 * kOut.ri), _mm_slli_epi32(g, 8 * kOut.gi));
                out = _mm_or_si128(out, _mm_slli_epi32(b, 8 * kOut.bi));
                if constexpr (kOut.bytesPerPixel == 4 && kOut.ai >= 0)
                    out = _mm_or_si128(out, mask32(0xFFu << (8 * kOut.ai)));
                return out;
            } else {
                // The fields sit 10 bits apart, red highest: 20, 10, 0 with lowFields and 22, 12,
                // 2 without. The steps keep values within 10 bits, so the ORs cannot make
                // neighbours overlap.
                constexpr int sr = kOut.lowFields ? 20 : 22, sg = sr - 10, sb = sg - 10;
                __m128i out = _mm_or_si128(_mm_slli_epi32(r, sr), _mm_slli_epi32(g, sg));
                out = _mm_or_si128(out, sb ? _mm_slli_epi32(b, sb) : b);
                if constexpr (kOut.alphaBits)
                    out = _mm_or_si128(out, mask32(3));
                return out;
            }
        }
    }

    // 10-bit to 8-bit: the eight pixels' channels narrowed to 16-bit lanes,
    // where the saturating byte pack gives the clamp at 255.
    PIXCONV_ALWAYS_INLINE static void narrowBlock(const std::uint8_t* s, std::uint8_t* d)
    {
        __m128i lo, hi;
        loadWords<Src>(s, lo, hi);
        constexpr int sr = kIn.lowFields ? 20 : 22, sg = sr - 10, sb = sg - 10;
        Planar8 p;
        // The signed pack cannot saturate here, as a field is at most 1023. Pixels 0 to 3 land in
        // the low lanes and 4 to 7 in the high ones.
        p.r = _mm_packs_epi32(field<sr, 10>(lo), field<sr, 10>(hi));
        p.g = _mm_packs_epi32(field<sg, 10>(lo), field<sg, 10>(hi));
        p.b = _mm_packs_epi32(field<sb, 10>(lo), field<sb, 10>(hi));
        auto narrow = [](__m128i c) {
            if constexpr (kIn.video) {
                // ((c - 64) * 38155) >> 17; above 255 only where the pack saturates.
                const __m128i d = _mm_subs_epu16(c, _mm_set1_epi16(64));
                // The cast only carries the bit pattern; the multiply reads it as unsigned 38155.
                // Code 940 gives 255, while 1023 gives 279 and depends on the saturating pack.
                return _mm_srli_epi16(_mm_mulhi_epu16(d, _mm_set1_epi16(short(38155))), 1);
            } else {
                return _mm_srli_epi16(c, 2);
            }
        };
        p.r = narrow(p.r);
        p.g = narrow(p.g);
        p.b = narrow(p.b);
        // The source's two spare bits are not read, so alpha is set to opaque.
        p.a = _mm_set1_epi16(255);
        storePixels<Dst>(d, p);
    }

    PIXCONV_ALWAYS_INLINE static void block(const std::uint8_t* s, std::uint8_t* d)
    {
        // Going from 10 to 8 bits, 16-bit lanes handle eight pixels per operation instead of four.
        if constexpr (kIn.bits == 10 && kOut.bits == 8) {
            narrowBlock(s, d);
        } else {
            __m128i lo, hi;
            loadWords<Src>(s, lo, hi);
            storeWords<Dst>(d, convertWords(lo), convertWords(hi));
        }
    }

    // Full blocks run directly on the row. A width of 10 gives one block and a tail of 2 pixels,
    // which goes through stack buffers so that no access passes the row's end.
    static void row(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
    {
        const std::size_t blocks = width / 8, rest = width % 8;
        for (std::size_t i = 0; i < blocks; ++i)
            block(src + rgbBytes<Src>(8 * i), dst + rgbBytes<Dst>(8 * i));
        if (rest) {
            // Zero padding is enough because pixels are converted independently; the results for
            // the padding are dropped by the final copy.
            alignas(16) std::uint8_t in[32] = {}, out[32];
            std::memcpy(in, src + rgbBytes<Src>(8 * blocks), rgbBytes<Src>(rest));
            block(in, out);
            std::memcpy(dst + rgbBytes<Dst>(8 * blocks), out, rgbBytes<Dst>(rest));
        }
    }

    // This is the function whose address the lookup returns.
    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkRows(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

// Finds the runtime code dst among Ds. The fold stops at the first match, and the comma expression
// stores the pointer and yields true. A pair with equal formats gives null, yet its kernel is
// still instantiated and has to compile.
template <PixelFormatCode Src, PixelFormatCode... Ds>
PixelConvertFn pickDst(PixelFormatCode dst)
{
    PixelConvertFn fn = nullptr;
    (void)((dst == Ds && Src != Ds ? (fn = &RgbToRgbFast<Src, Ds>::run, true) : false) || ...);
    return fn;
}

template <PixelFormatCode Src>
PixelConvertFn pickAll(PixelFormatCode dst)
{
    // A new destination format must be added to this list, and a new source to the switch in
    // rgbToRgbKernel. kFormatR10A is listed here only, so it is served as a destination but not as
    // a source.
    return pickDst<Src, kFormatArgb32, kFormatBgra, kFormatRgba, kFormatRgb3, kFormatr210,
                   kFormatR210, kFormatR10b, kFormatR10l, kFormatR10B, kFormatR10L, kFormatR10A>(
        dst);
}

}  // namespace

// The level is ignored: one set of kernels serves them all, and remainingKernel has already
// checked that the level is available.
PixelConvertFn rgbToRgbKernel(PixelFormatCode src, PixelFormatCode dst, SimdLevel)
{
    switch (src) {
    case kFormatArgb32: return pickAll<kFormatArgb32>(dst);
    case kFormatBgra: return pickAll<kFormatBgra>(dst);
    case kFormatRgba: return pickAll<kFormatRgba>(dst);
    case kFormatRgb3: return pickAll<kFormatRgb3>(dst);
    // Codes that differ only in letter case are separate formats with kernels of their own.
    case kFormatr210: return pickAll<kFormatr210>(dst);
    case kFormatR210: return pickAll<kFormatR210>(dst);
    case kFormatR10b: return pickAll<kFormatR10b>(dst);
    case kFormatR10l: return pickAll<kFormatR10l>(dst);
    case kFormatR10B: return pickAll<kFormatR10B>(dst);
    case kFormatR10L: return pickAll<kFormatR10L>(dst);
    default: return nullptr;
    }
}

}  // namespace pixconv::detail::fast
