// v210 rows into the luma, chroma and RGB planes and the histogram: a plain
// form, and vector forms (SSE2, AVX2, AVX-512 chosen at run time) that give
// the same bytes. The AVX2 and AVX-512 forms work on the chroma as (Cr, Cb)
// pairs and also count the values against limits: the AVX2 form a row at a
// time from copies the cache still holds, the AVX-512 form in its registers
// as it converts; luma codes are counted from the histogram, which holds
// every one of them.
#include "FrameUnpack.h"

#include <algorithm>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h> // the AVX2 conversion, chosen at run time
#include <tmmintrin.h> // the shuffle decode, chosen at run time
#endif

namespace {

struct Coefficients {
    std::int32_t kY, kRCr, kGCb, kGCr, kBCb, offsetR, offsetG, offsetB;
};

// 13 fractional bits; the offsets fold in black (64) and chroma zero (512).
constexpr Coefficients kRec709 = {9535, 14688, -1745, -4375, 17326, -16260992, 5046400, -18962304};
constexpr Coefficients kRec601 = {9539, 13075, -3209, -6660, 16525, -14609792, 8884864, -18142592};

inline std::uint32_t field(std::int32_t v)
{
    v = std::min(std::max(v, -128), 383);
    return static_cast<std::uint32_t>(v + 256);
}

inline std::uint32_t rgbWord(const Coefficients& k, std::int32_t y2, std::int32_t cb2, std::int32_t cr2)
{
    std::int32_t ly = k.kY * y2;
    std::int32_t r = (ly + k.kRCr * cr2 + k.offsetR) >> 16;
    std::int32_t g = (ly + k.kGCb * cb2 + k.kGCr * cr2 + k.offsetG) >> 16;
    std::int32_t b = (ly + k.kBCb * cb2 + k.offsetB) >> 16;
    return (field(r) << 22) | (field(g) << 12) | (field(b) << 2) | 3u;
}

// Adds plane values to the counts one at a time (rows without vector
// counting, and the pixels after the last whole vector).
void tallyCode(std::uint32_t v, CodeCounts& c)
{
    c.under += v < c.lower;
    c.over += v > c.upper;
    c.lowest = std::min(c.lowest, v);
    c.highest = std::max(c.highest, v);
}

void tallyWords(const std::uint32_t* words, int n, RgbFieldCounts& c)
{
    for (int i = 0; i < n; ++i) {
        const std::uint32_t w = words[i];
        const std::uint32_t f[3] = {w >> 22, (w >> 12) & 0x3FF, (w >> 2) & 0x3FF};
        for (int j = 0; j < 3; ++j) {
            c.under[j] += f[j] < c.lower;
            c.over[j] += f[j] > c.upper;
            c.lowest[j] = std::min(c.lowest[j], f[j]);
            c.highest[j] = std::max(c.highest[j], f[j]);
        }
    }
}

// Pixels from `from` on (their pairs for chroma); luma codes from `lumaFrom`
// on (rows whose luma is counted from the histogram pass the width).
void tallyRow(const std::uint32_t* words, const std::uint8_t* lumaRow, const std::uint8_t* chromaRow, int from,
              int lumaFrom, int width, UnpackCounts& c)
{
    for (int x = lumaFrom; x < width && c.lumaWanted; ++x)
        tallyCode(lumaRow[x], c.luma);
    for (int i = from / 2; i < width / 2 && c.chromaWanted; ++i) {
        tallyCode(chromaRow[4 * i], c.chroma);     // Cr, high byte 0
        tallyCode(chromaRow[4 * i + 2], c.chroma); // Cb
    }
    if (!c.rgbWanted)
        return;
    tallyWords(words + from, width - from, c.rgb);
}

inline std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

} // namespace

bool unpackV210RowsScalar(std::uint8_t* luma, std::uint8_t* chroma, const std::uint8_t* source, int width, int height,
                          int sourceRowBytes, bool hd, std::uint32_t* rgb, int rgbPitch, int lumaPitch, int chromaPitch,
                          std::uint32_t* histogram)
{
    if (width <= 0 || width > kMaxUnpackWidth || height < 0 || sourceRowBytes < v210MinimumRowBytes(width))
        return false;
    const Coefficients& k = hd ? kRec709 : kRec601;
    const int units = (width + 5) / 6;
    const int pairs = (width + 1) / 2;
    // One row of samples, 10 bits each; the tail of the last unit may hold
    // padding samples that are decoded but never written out.
    std::uint16_t ys[kMaxUnpackWidth + 6];
    std::uint16_t cbs[kMaxUnpackWidth / 2 + 4];
    std::uint16_t crs[kMaxUnpackWidth / 2 + 4];
    std::int32_t cb2s[kMaxUnpackWidth];
    std::int32_t cr2s[kMaxUnpackWidth];

    for (int row = 0; row < height; ++row) {
        const std::uint8_t* src = source + std::size_t(row) * std::size_t(sourceRowBytes);
        for (int u = 0; u < units; ++u) {
            const std::uint8_t* p = src + u * 16;
            std::uint32_t w0 = le32(p), w1 = le32(p + 4), w2 = le32(p + 8), w3 = le32(p + 12);
            std::uint16_t* y = ys + u * 6;
            std::uint16_t* cb = cbs + u * 3;
            std::uint16_t* cr = crs + u * 3;
            cb[0] = w0 & 0x3FF;
            y[0] = (w0 >> 10) & 0x3FF;
            cr[0] = (w0 >> 20) & 0x3FF;
            y[1] = w1 & 0x3FF;
            cb[1] = (w1 >> 10) & 0x3FF;
            y[2] = (w1 >> 20) & 0x3FF;
            cr[1] = w2 & 0x3FF;
            y[3] = (w2 >> 10) & 0x3FF;
            cb[2] = (w2 >> 20) & 0x3FF;
            y[4] = w3 & 0x3FF;
            cr[2] = (w3 >> 10) & 0x3FF;
            y[5] = (w3 >> 20) & 0x3FF;
        }
        // The pair after the last one is the last pair itself.
        cbs[pairs] = cbs[pairs - 1];
        crs[pairs] = crs[pairs - 1];

        std::uint8_t* lumaRow = luma + std::size_t(row) * std::size_t(lumaPitch);
        std::uint8_t* chromaRow = chroma + std::size_t(row) * std::size_t(chromaPitch);
        std::uint32_t* rgbRow = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(rgb) +
                                                                 std::size_t(row) * std::size_t(rgbPitch));

        for (int x = 0; x < width; ++x) {
            std::uint8_t l = static_cast<std::uint8_t>(ys[x] >> 2);
            lumaRow[x] = l;
            ++histogram[l];
        }
        for (int i = 0; i < width / 2; ++i) {
            chromaRow[4 * i + 0] = static_cast<std::uint8_t>(crs[i] >> 2);
            chromaRow[4 * i + 1] = 0;
            chromaRow[4 * i + 2] = static_cast<std::uint8_t>(cbs[i] >> 2);
            chromaRow[4 * i + 3] = 0;
        }
        // Doubled samples per pixel, then one branch-free pass the compiler
        // vectorises.
        for (int i = 0; i < width / 2; ++i) {
            cb2s[2 * i] = 2 * std::int32_t(cbs[i]);
            cr2s[2 * i] = 2 * std::int32_t(crs[i]);
            cb2s[2 * i + 1] = std::int32_t(cbs[i]) + cbs[i + 1];
            cr2s[2 * i + 1] = std::int32_t(crs[i]) + crs[i + 1];
        }
        const int even = width & ~1;
        for (int x = 0; x < even; ++x)
            rgbRow[x] = rgbWord(k, 2 * std::int32_t(ys[x]), cb2s[x], cr2s[x]);
        if (width & 1) {
            int i = width / 2;
            rgbRow[width - 1] =
                rgbWord(k, 2 * std::int32_t(ys[width - 1]), 2 * std::int32_t(cbs[i]), 2 * std::int32_t(crs[i]));
        }
    }
    return true;
}

#if defined(__SSE2__)
namespace {

// Two 16-bit values as one 32-bit lane, `low` in the low half.
inline std::int32_t lanePair(std::int32_t low, std::int32_t high)
{
    return std::int32_t(std::uint32_t(std::uint16_t(low)) | (std::uint32_t(std::uint16_t(high)) << 16));
}

// The colour matrix as 16-bit coefficient pairs for pmaddwd: each 32-bit lane
// of a product is a*x + b*y over an interleaved (x, y) pair, exactly the
// 32-bit sums of rgbWord, since samples and coefficients all fit in 16 bits.
struct VectorMatrix {
    __m128i yCr;     // (kY, kRCr) over (y2, cr2): red
    __m128i yCbG;    // (kY, kGCb) over (y2, cb2): green, first part
    __m128i zeroCrG; // (0, kGCr) over (y2, cr2): green, second part
    __m128i yCbB;    // (kY, kBCb) over (y2, cb2): blue
    __m128i offsetR, offsetG, offsetB;
    explicit VectorMatrix(const Coefficients& k)
        : yCr(pair(k.kY, k.kRCr)), yCbG(pair(k.kY, k.kGCb)), zeroCrG(pair(0, k.kGCr)), yCbB(pair(k.kY, k.kBCb)),
          offsetR(_mm_set1_epi32(k.offsetR)), offsetG(_mm_set1_epi32(k.offsetG)), offsetB(_mm_set1_epi32(k.offsetB))
    {}
    static __m128i pair(std::int32_t a, std::int32_t b) { return _mm_set1_epi32(lanePair(a, b)); }
};

// Eight pixels of doubled samples into eight packed RGB words.
inline void rgbWords8(const VectorMatrix& m, __m128i y2, __m128i cb2, __m128i cr2, std::uint32_t* out)
{
    const __m128i yrLo = _mm_unpacklo_epi16(y2, cr2), yrHi = _mm_unpackhi_epi16(y2, cr2);
    const __m128i ybLo = _mm_unpacklo_epi16(y2, cb2), ybHi = _mm_unpackhi_epi16(y2, cb2);
    __m128i r = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yrLo, m.yCr), m.offsetR), 16),
                                _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yrHi, m.yCr), m.offsetR), 16));
    __m128i g = _mm_packs_epi32(
        _mm_srai_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(ybLo, m.yCbG), _mm_madd_epi16(yrLo, m.zeroCrG)), m.offsetG), 16),
        _mm_srai_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(ybHi, m.yCbG), _mm_madd_epi16(yrHi, m.zeroCrG)), m.offsetG),
            16));
    __m128i b = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ybLo, m.yCbB), m.offsetB), 16),
                                _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ybHi, m.yCbB), m.offsetB), 16));
    // Clamp to -128..383 and lift by 256: each field then fits 10 bits.
    const __m128i lo = _mm_set1_epi16(-128), hi = _mm_set1_epi16(383), lift = _mm_set1_epi16(256);
    r = _mm_add_epi16(_mm_min_epi16(_mm_max_epi16(r, lo), hi), lift);
    g = _mm_add_epi16(_mm_min_epi16(_mm_max_epi16(g, lo), hi), lift);
    b = _mm_add_epi16(_mm_min_epi16(_mm_max_epi16(b, lo), hi), lift);
    // Word halves: high = R << 6 | G >> 4, low = G << 12 | B << 2 | 3.
    const __m128i high = _mm_or_si128(_mm_slli_epi16(r, 6), _mm_srli_epi16(g, 4));
    const __m128i low = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(g, 12), _mm_slli_epi16(b, 2)), _mm_set1_epi16(3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(low, high));
}

inline __m128i load8(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// One row of 16-byte units into 10-bit samples: six luma, three of each chroma.
using DecodeRow = void (*)(const std::uint8_t* src, int units, std::uint16_t* ys, std::uint16_t* cbs,
                           std::uint16_t* crs);

void decodeRowPlain(const std::uint8_t* src, int units, std::uint16_t* ys, std::uint16_t* cbs, std::uint16_t* crs)
{
    for (int u = 0; u < units; ++u) {
        std::uint32_t w[4];
        std::memcpy(w, src + u * 16, 16); // v210 words are little-endian, as is this machine
        std::uint16_t* y = ys + u * 6;
        std::uint16_t* cb = cbs + u * 3;
        std::uint16_t* cr = crs + u * 3;
        cb[0] = w[0] & 0x3FF;
        y[0] = (w[0] >> 10) & 0x3FF;
        cr[0] = (w[0] >> 20) & 0x3FF;
        y[1] = w[1] & 0x3FF;
        cb[1] = (w[1] >> 10) & 0x3FF;
        y[2] = (w[1] >> 20) & 0x3FF;
        cr[1] = w[2] & 0x3FF;
        y[3] = (w[2] >> 10) & 0x3FF;
        cb[2] = (w[2] >> 20) & 0x3FF;
        y[4] = w[3] & 0x3FF;
        cr[2] = (w[3] >> 10) & 0x3FF;
        y[5] = (w[3] >> 20) & 0x3FF;
    }
}

// Every sample starts 0, 2 or 4 bits into some byte: a byte shuffle brings
// its two bytes into a 16-bit lane, a multiply moves it to the top bits
// (dropping the neighbour above) and a shift brings it down (dropping the
// one below). A unit's pattern: the two bytes and the multiplier of each
// lane, for the unit's words Cb0 Y0 Cr0 / Y1 Cb1 Y2 / Cr1 Y3 Cb2 / Y4 Cr2 Y5.
struct UnitPattern {
    std::int8_t bytes[16];
    std::int16_t scale[8];
};
// clang-format off
constexpr UnitPattern kLumaLanes   = {{1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, -1, -1, -1, -1},
                                      {16, 64, 4, 16, 64, 4, 0, 0}};  // Y0 .. Y5
constexpr UnitPattern kChromaLanes = {{0, 1, 5, 6, 10, 11, -1, -1, 2, 3, 8, 9, 13, 14, -1, -1},
                                      {64, 16, 4, 0, 4, 64, 16, 0}};  // Cb0 Cb1 Cb2 . Cr0 Cr1 Cr2 .
constexpr UnitPattern kPairLanes   = {{2, 3, 0, 1, 8, 9, 5, 6, 13, 14, 10, 11, -1, -1, -1, -1},
                                      {4, 64, 64, 16, 16, 4, 0, 0}};  // Cr0 Cb0 Cr1 Cb1 Cr2 Cb2
// clang-format on

__attribute__((target("ssse3"))) inline __m128i decodeUnit(__m128i w, const UnitPattern& p)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.bytes));
    const __m128i scale = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.scale));
    return _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(w, bytes), scale), 6);
}

// Two units, one in each 16-byte lane.
__attribute__((target("avx2"))) inline __m256i decodeUnits(__m256i w, const UnitPattern& p)
{
    const __m256i bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.bytes)));
    const __m256i scale = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.scale)));
    return _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(w, bytes), scale), 6);
}

// Each unit stores eight lanes of luma and four of each chroma; the surplus
// lanes are overwritten by the next unit or lie in the slack.
__attribute__((target("ssse3"))) void decodeRowShuffle(const std::uint8_t* src, int units, std::uint16_t* ys,
                                                       std::uint16_t* cbs, std::uint16_t* crs)
{
    for (int u = 0; u < units; ++u) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + u * 16));
        const __m128i c = decodeUnit(w, kChromaLanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ys + u * 6), decodeUnit(w, kLumaLanes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cbs + u * 3), c);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(crs + u * 3), _mm_unpackhi_epi64(c, c));
    }
}

// The chroma as (Cr, Cb) pairs, one 32-bit word a pair, rather than two
// rows: the shape the pair conversion multiplies, and the chroma plane's
// (Cr >> 2, 0, Cb >> 2, 0 is the pair word shifted down by 2 in each half).
// Two units a step on 32-byte registers; each lane's six luma samples and
// three pairs (12 bytes each) are joined with the other lane's for one
// store of each. An odd last unit takes a 16-byte step, so no load reads
// past the row.
__attribute__((target("avx2"))) void decodeRowPairsAvx2(const std::uint8_t* src, int units, std::uint16_t* ys,
                                                        std::uint16_t* pairs)
{
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7); // dwords 0-2 of each lane
    int u = 0;
    for (; u + 2 <= units; u += 2) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + u * 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ys + u * 6),
                            _mm256_permutevar8x32_epi32(decodeUnits(w, kLumaLanes), join));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + u * 6),
                            _mm256_permutevar8x32_epi32(decodeUnits(w, kPairLanes), join));
    }
    if (u < units) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + u * 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ys + u * 6), decodeUnit(w, kLumaLanes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + u * 6), decodeUnit(w, kPairLanes));
    }
}

// Sixteen luma bytes, and the chroma bytes Cr, 0, Cb, 0 of eight pairs;
// streamed past the cache when asked (16-byte aligned rows only). The luma
// bytes also go to the row's copy (16-byte aligned), which the histogram
// reads while it is in the cache.
inline void storeLumaChroma(__m128i yA, __m128i yB, __m128i cbA, __m128i crA, std::uint8_t* luma, std::uint8_t* chroma,
                            std::uint8_t* lumaCopy, bool stream = false)
{
    const __m128i l = _mm_packus_epi16(_mm_srli_epi16(yA, 2), _mm_srli_epi16(yB, 2));
    _mm_store_si128(reinterpret_cast<__m128i*>(lumaCopy), l);
    const __m128i cr8 = _mm_srli_epi16(crA, 2), cb8 = _mm_srli_epi16(cbA, 2);
    const __m128i c0 = _mm_unpacklo_epi16(cr8, cb8), c1 = _mm_unpackhi_epi16(cr8, cb8);
    if (stream) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(luma), l);
        _mm_stream_si128(reinterpret_cast<__m128i*>(chroma), c0);
        _mm_stream_si128(reinterpret_cast<__m128i*>(chroma + 16), c1);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma), l);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma), c0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + 16), c1);
    }
}

// Per-lane tallies of the vector code that counts a row's values while
// they are in the cache: counts are widened to 32 bits after each row,
// extremes kept as they are. Rows 0-2 are the red, green and blue fields,
// 3 chroma codes; luma codes are counted from the histogram.
struct LaneTally {
    static constexpr int kKinds = 4;
    alignas(32) std::uint32_t under[kKinds][16];
    alignas(32) std::uint32_t over[kKinds][16];
    alignas(32) std::int16_t lowest[kKinds][16];
    alignas(32) std::int16_t highest[kKinds][16];
    std::int16_t lower[kKinds], upper[kKinds];
    explicit LaneTally(const UnpackCounts& c)
    {
        for (int j = 0; j < kKinds; ++j) {
            lower[j] = std::int16_t(j < 3 ? c.rgb.lower : c.chroma.lower);
            upper[j] = std::int16_t(j < 3 ? c.rgb.upper : c.chroma.upper);
            for (int i = 0; i < 16; ++i) {
                under[j][i] = over[j][i] = 0;
                lowest[j][i] = 0x7FFF;
                highest[j][i] = 0;
            }
        }
    }
    void addTo(UnpackCounts& c) const
    {
        for (int i = 0; i < 16; ++i) {
            for (int j = 0; j < 3 && c.rgbWanted; ++j) {
                c.rgb.under[j] += under[j][i];
                c.rgb.over[j] += over[j][i];
                c.rgb.lowest[j] = std::min(c.rgb.lowest[j], std::uint32_t(lowest[j][i]));
                c.rgb.highest[j] = std::max(c.rgb.highest[j], std::uint32_t(highest[j][i]));
            }
            if (c.chromaWanted) {
                CodeCounts& k = c.chroma;
                k.under += under[3][i];
                k.over += over[3][i];
                k.lowest = std::min(k.lowest, std::uint32_t(lowest[3][i]));
                k.highest = std::max(k.highest, std::uint32_t(highest[3][i]));
            }
        }
    }
};

// Where a span writes besides the planes: the histogram's four tables, the
// row's luma bytes (for a histogram that reads them back: the SSE2 code's,
// and the AVX2 code's tally pass when counting; otherwise the AVX2 and
// AVX-512 code count from their registers) and, when counting, its red, green and blue fields as
// 16-bit values (for the tally), all at the pixel's index, and the tally
// itself (which the AVX-512 code adds to as it converts).
struct RowCopies {
    std::uint32_t (*levels)[256];
    std::uint8_t* luma;
    std::int16_t* fields[3]; // null when nothing is counted
    LaneTally* tally;        // null when nothing is counted
};

// Adds `n` luma bytes (a multiple of 4) to the histogram's four tables, so
// consecutive increments of one level do not wait on each other. Each byte
// is read on its own: a byte load and a memory add a pixel, where taking
// the bytes out of a wider load costs a shift and a move more; inside the
// conversion loop the increments overlap the arithmetic.
inline void countLevels(const std::uint8_t* bytes, int n, std::uint32_t (*counts)[256])
{
    for (int x = 0; x < n; x += 4) {
        ++counts[0][bytes[x]];
        ++counts[1][bytes[x + 1]];
        ++counts[2][bytes[x + 2]];
        ++counts[3][bytes[x + 3]];
    }
}

// The same for sixteen luma bytes the conversion holds in a register: they
// come out as two 64-bit halves, not stored and read back, so no
// increment waits for a vector store to reach its byte loads.
__attribute__((target("avx2"))) inline void countLevels(__m128i bytes, std::uint32_t (*counts)[256])
{
    for (std::uint64_t v : {std::uint64_t(_mm_cvtsi128_si64(bytes)), std::uint64_t(_mm_extract_epi64(bytes, 1))}) {
        for (int q = 0; q < 4; ++q) {
            ++counts[(2 * q) & 3][v & 0xFF];
            ++counts[(2 * q + 1) & 3][(v >> 8) & 0xFF];
            v >>= 16;
        }
    }
}

// Whole groups of pixels of a row (below `even`) from the chroma pairs into
// luma bytes, chroma bytes and RGB words, and the tally of what they wrote;
// the conversion returns the first pixel not done.
using ConvertPairs = int (*)(const std::uint16_t* ys, const std::uint16_t* pairs, int even, const Coefficients& k,
                             std::uint8_t* lumaRow, std::uint8_t* chromaRow, std::uint32_t* rgbRow,
                             const RowCopies& copies);

// Counts nothing: rows it converts are counted from the words written.
int convertSpanSse2(const std::uint16_t* ys, const std::uint16_t* cbs, const std::uint16_t* crs, int even,
                    const Coefficients& k, std::uint8_t* lumaRow, std::uint8_t* chromaRow, std::uint32_t* rgbRow,
                    const RowCopies& copies)
{
    const VectorMatrix m(k);
    int x = 0;
    for (; x + 16 <= even; x += 16) {
        const int i = x / 2;
        const __m128i cbA = load8(cbs + i), cbB = load8(cbs + i + 1);
        const __m128i crA = load8(crs + i), crB = load8(crs + i + 1);
        // Even pixels take their pair twice, odd ones their pair plus the next.
        const __m128i cbTwice = _mm_add_epi16(cbA, cbA), cbSum = _mm_add_epi16(cbA, cbB);
        const __m128i crTwice = _mm_add_epi16(crA, crA), crSum = _mm_add_epi16(crA, crB);
        const __m128i yA = load8(ys + x), yB = load8(ys + x + 8);
        rgbWords8(m, _mm_add_epi16(yA, yA), _mm_unpacklo_epi16(cbTwice, cbSum), _mm_unpacklo_epi16(crTwice, crSum),
                  rgbRow + x);
        rgbWords8(m, _mm_add_epi16(yB, yB), _mm_unpackhi_epi16(cbTwice, cbSum), _mm_unpackhi_epi16(crTwice, crSum),
                  rgbRow + x + 8);
        storeLumaChroma(yA, yB, cbA, crA, lumaRow + x, chromaRow + 4 * i, copies.luma + x);
        countLevels(copies.luma + x, 16, copies.levels);
    }
    return x;
}

// Adds a row's 16-bit lane counts to the 32-bit lane totals.
__attribute__((target("avx2"))) inline void widenInto(std::uint32_t* totals, __m256i counts)
{
    __m256i* t = reinterpret_cast<__m256i*>(totals);
    _mm256_store_si256(t,
                       _mm256_add_epi32(_mm256_load_si256(t), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(counts))));
    _mm256_store_si256(
        t + 1, _mm256_add_epi32(_mm256_load_si256(t + 1), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(counts, 1))));
}

// Sixteen 16-bit lanes as a vector type of the compiler's own: its "+="
// keeps a running total in its register, where the intrinsic add, inlined
// into a loop of several totals, costs a register copy every step.
typedef std::int16_t Lanes16 __attribute__((vector_size(32)));

// One kind's lane counts (counting down: a compare's all-ones lanes are
// added) and extremes, with value f.
__attribute__((target("avx2"))) inline void countLanes(Lanes16& under, Lanes16& over, __m256i& lowest, __m256i& highest,
                                                       __m256i f, __m256i lower, __m256i upper)
{
    under += Lanes16(_mm256_cmpgt_epi16(lower, f));
    over += Lanes16(_mm256_cmpgt_epi16(f, upper));
    lowest = _mm256_min_epi16(lowest, f);
    highest = _mm256_max_epi16(highest, f);
}

// Adds one kind's lane counts of a row to the tally's totals and keeps its
// extremes. A row has at most 512 vectors, so the lanes cannot overflow.
__attribute__((target("avx2"))) inline void storeLanes(LaneTally& t, int j, Lanes16 under, Lanes16 over, __m256i lowest,
                                                       __m256i highest)
{
    widenInto(t.under[j], __m256i(-under));
    widenInto(t.over[j], __m256i(-over));
    _mm256_store_si256(reinterpret_cast<__m256i*>(t.lowest[j]), lowest);
    _mm256_store_si256(reinterpret_cast<__m256i*>(t.highest[j]), highest);
}

// The pair conversions' constants, each a 32-bit lane value: coefficient
// pairs for a multiply-add over a luma pair (Y even, Y odd) or a chroma
// pair (Cr, Cb), and the offsets with the lift of 256 folded in.
struct PairConstants {
    std::int32_t yEven, yOdd, crR, crCbG, cbB, offsetR, offsetG, offsetB;
    static constexpr std::int32_t kLift = 256 << 16;
    explicit PairConstants(const Coefficients& k)
        : yEven(lanePair(2 * k.kY, 0)), yOdd(lanePair(0, 2 * k.kY)), crR(lanePair(k.kRCr, 0)),
          crCbG(lanePair(k.kGCr, k.kGCb)), cbB(lanePair(0, k.kBCb)), offsetR(k.offsetR + kLift),
          offsetG(k.offsetG + kLift), offsetB(k.offsetB + kLift)
    {}
};

// Planes counted here are not read again while the frame is analysed:
// their bytes go straight to memory (16-byte aligned rows only; the planes'
// rows seldom start on 64 bytes), sparing the cache the reads a write would
// cost. unpackV210Rows fences them.
struct StreamRows {
    bool rgb, lumaChroma;
    StreamRows(bool counting, const void* rgbRow, const void* lumaRow, const void* chromaRow)
        : rgb((reinterpret_cast<std::uintptr_t>(rgbRow) & 15) == 0),
          lumaChroma(counting &&
                     ((reinterpret_cast<std::uintptr_t>(lumaRow) | reinterpret_cast<std::uintptr_t>(chromaRow)) & 15) ==
                         0)
    {}
};

// Sixteen pixels a step on 32-byte registers, from the (Cr, Cb) pair words;
// the same words to the bit as rgbWord. Every sum is linear, so each term
// is formed where it is cheapest: a 32-bit lane holds a pixel pair, as luma
// (Y even, Y odd) or chroma (Cr, Cb). The even pixel's sum takes the
// doubled pair, the odd one's the pair plus the next, one multiply-add
// each; kY x Y2 is (2 kY) x Y, still a 16-bit coefficient (2 kBCb is not,
// which is why the chroma is doubled rather than the coefficients). The
// offsets carry the lift of 256 (256 << 16 before the shift), so the clamp
// is to 128..639. The even pixel's value is the high half of its sum moved
// down, the odd one's stays in the high half: one blend puts the sixteen in
// order, since every value fits 16 bits. This is a third fewer steps than
// taking the pixels' samples apart and interleaving them for each product.
template <bool Count, bool Levels>
__attribute__((target("avx2"))) int
convertPairsAvx2T(const std::uint16_t* ys, const std::uint16_t* pairs, int even, const Coefficients& k,
                  std::uint8_t* lumaRow, std::uint8_t* chromaRow, std::uint32_t* rgbRow, const RowCopies& copies)
{
    const StreamRows streamed(Count, rgbRow, lumaRow, chromaRow);
    const bool stream = streamed.rgb, streamLumaChroma = streamed.lumaChroma;
    const PairConstants m(k);
    const __m256i lo = _mm256_set1_epi16(128), hi = _mm256_set1_epi16(639), three = _mm256_set1_epi16(3);
    // One component's sixteen values: the even and odd pixels' 32-bit sums,
    // put in order and clamped.
    auto component = [&](__m256i yE, __m256i yO, __m256i cTwice, __m256i cSum, std::int32_t offset,
                         std::int32_t coefficients) __attribute__((target("avx2")))
    {
        const __m256i o = _mm256_set1_epi32(offset), c = _mm256_set1_epi32(coefficients);
        const __m256i evenSums = _mm256_add_epi32(_mm256_add_epi32(yE, o), _mm256_madd_epi16(cTwice, c));
        const __m256i oddSums = _mm256_add_epi32(_mm256_add_epi32(yO, o), _mm256_madd_epi16(cSum, c));
        const __m256i v = _mm256_blend_epi16(_mm256_srli_epi32(evenSums, 16), oddSums, 0xAA);
        return _mm256_min_epi16(_mm256_max_epi16(v, lo), hi);
    };
    int x = 0;
    for (; x + 16 <= even; x += 16) {
        const int i = x / 2;
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys + x));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 2 * i));
        const __m256i cNext = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + 2 * i + 2));
        // Halves are at most 2046: 16-bit adds never carry into the next one.
        const __m256i cTwice = _mm256_add_epi16(c, c), cSum = _mm256_add_epi16(c, cNext);
        const __m256i yE = _mm256_madd_epi16(y, _mm256_set1_epi32(m.yEven));
        const __m256i yO = _mm256_madd_epi16(y, _mm256_set1_epi32(m.yOdd));
        const __m256i r = component(yE, yO, cTwice, cSum, m.offsetR, m.crR);
        const __m256i g = component(yE, yO, cTwice, cSum, m.offsetG, m.crCbG);
        const __m256i b = component(yE, yO, cTwice, cSum, m.offsetB, m.cbB);
        if (Count) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(copies.fields[0] + x), r);
            _mm256_store_si256(reinterpret_cast<__m256i*>(copies.fields[1] + x), g);
            _mm256_store_si256(reinterpret_cast<__m256i*>(copies.fields[2] + x), b);
        }
        const __m256i high = _mm256_or_si256(_mm256_slli_epi16(r, 6), _mm256_srli_epi16(g, 4));
        const __m256i low = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(g, 12), _mm256_slli_epi16(b, 2)), three);
        // w0 holds pixels 0-3 and 8-11, w1 pixels 4-7 and 12-15: 16-byte
        // stores put them in order without a cross-lane permute.
        const __m256i w0 = _mm256_unpacklo_epi16(low, high), w1 = _mm256_unpackhi_epi16(low, high);
        // Luma bytes Y >> 2; the chroma plane's Cr >> 2, 0, Cb >> 2, 0.
        const __m128i l = _mm_packus_epi16(_mm_srli_epi16(_mm256_castsi256_si128(y), 2),
                                           _mm_srli_epi16(_mm256_extracti128_si256(y, 1), 2));
        const __m256i chromaBytes = _mm256_srli_epi16(c, 2);
        __m128i* out = reinterpret_cast<__m128i*>(rgbRow + x);
        if (stream) {
            _mm_stream_si128(out, _mm256_castsi256_si128(w0));
            _mm_stream_si128(out + 1, _mm256_castsi256_si128(w1));
            _mm_stream_si128(out + 2, _mm256_extracti128_si256(w0, 1));
            _mm_stream_si128(out + 3, _mm256_extracti128_si256(w1, 1));
        } else {
            _mm_storeu_si128(out, _mm256_castsi256_si128(w0));
            _mm_storeu_si128(out + 1, _mm256_castsi256_si128(w1));
            _mm_storeu_si128(out + 2, _mm256_extracti128_si256(w0, 1));
            _mm_storeu_si128(out + 3, _mm256_extracti128_si256(w1, 1));
        }
        __m128i* chromaOut = reinterpret_cast<__m128i*>(chromaRow + 4 * i);
        if (streamLumaChroma) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(lumaRow + x), l);
            _mm_stream_si128(chromaOut, _mm256_castsi256_si128(chromaBytes));
            _mm_stream_si128(chromaOut + 1, _mm256_extracti128_si256(chromaBytes, 1));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaRow + x), l);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(chromaOut), chromaBytes);
        }
        // Counting, the row's tally pass takes the levels from the copy: its
        // loop has loads and arithmetic but no stores, which suits the
        // increments better than this one, whose stores they would queue
        // behind.
        if (Levels)
            countLevels(l, copies.levels);
        else
            _mm_store_si128(reinterpret_cast<__m128i*>(copies.luma + x), l);
    }
    return x;
}

int convertPairsAvx2(const std::uint16_t* ys, const std::uint16_t* pairs, int even, const Coefficients& k,
                     std::uint8_t* lumaRow, std::uint8_t* chromaRow, std::uint32_t* rgbRow, const RowCopies& copies)
{
    return copies.fields[0] ? convertPairsAvx2T<true, false>(ys, pairs, even, k, lumaRow, chromaRow, rgbRow, copies)
                            : convertPairsAvx2T<false, true>(ys, pairs, even, k, lumaRow, chromaRow, rgbRow, copies);
}

// The fields of the row's first `n` pixels (a multiple of 16), and the
// chroma codes of their pairs (the pair words shifted down by 2), counted
// in registers: passes over values the cache still holds, kept apart from
// the conversion, whose own registers leave no room for them. The three
// fields share one pass and their limits: twelve totals and two limits fit
// the sixteen registers. The two passes also add the row's luma bytes
// (from the copy) to the histogram, half of every sixteen each, so its
// increments spread over both loops' arithmetic.
__attribute__((target("avx2"))) void tallyPairsAvx2(const RowCopies& copies, const std::uint16_t* pairs, int n,
                                                    LaneTally& t)
{
    auto extremes = [&t](int j, __m256i& lowest, __m256i& highest) __attribute__((target("avx2")))
    {
        lowest = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.lowest[j]));
        highest = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.highest[j]));
    };
    {
        const std::int16_t *red = copies.fields[0], *green = copies.fields[1], *blue = copies.fields[2];
        const __m256i lower = _mm256_set1_epi16(t.lower[0]), upper = _mm256_set1_epi16(t.upper[0]);
        Lanes16 underR{}, overR{}, underG{}, overG{}, underB{}, overB{};
        __m256i lowestR, highestR, lowestG, highestG, lowestB, highestB;
        extremes(0, lowestR, highestR);
        extremes(1, lowestG, highestG);
        extremes(2, lowestB, highestB);
        for (int x = 0; x < n; x += 16) {
            countLanes(underR, overR, lowestR, highestR, _mm256_load_si256(reinterpret_cast<const __m256i*>(red + x)),
                       lower, upper);
            countLanes(underG, overG, lowestG, highestG, _mm256_load_si256(reinterpret_cast<const __m256i*>(green + x)),
                       lower, upper);
            countLanes(underB, overB, lowestB, highestB, _mm256_load_si256(reinterpret_cast<const __m256i*>(blue + x)),
                       lower, upper);
            countLevels(copies.luma + x, 8, copies.levels);
        }
        storeLanes(t, 0, underR, overR, lowestR, highestR);
        storeLanes(t, 1, underG, overG, lowestG, highestG);
        storeLanes(t, 2, underB, overB, lowestB, highestB);
    }
    const __m256i lower = _mm256_set1_epi16(t.lower[3]), upper = _mm256_set1_epi16(t.upper[3]);
    Lanes16 under{}, over{};
    __m256i lowest, highest;
    extremes(3, lowest, highest);
    for (int x = 0; x < n; x += 16) {
        countLanes(under, over, lowest, highest,
                   _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + x)), 2), lower, upper);
        countLevels(copies.luma + x + 8, 8, copies.levels);
    }
    storeLanes(t, 3, under, over, lowest, highest);
}

// AVX-512 (F, BW, VL and VNNI) on 64-byte registers.
#define LV_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vnni")))
// GCC 12's AVX-512 headers trip its own maybe-uninitialized check with their
// undefined-vector idiom once inlined here (GCC bug 105593, fixed in GCC 13).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

LV_AVX512 inline void stream64(void* p, __m512i v)
{
    __m128i* out = static_cast<__m128i*>(p);
    _mm_stream_si128(out, _mm512_castsi512_si128(v));
    _mm_stream_si128(out + 1, _mm512_extracti32x4_epi32(v, 1));
    _mm_stream_si128(out + 2, _mm512_extracti32x4_epi32(v, 2));
    _mm_stream_si128(out + 3, _mm512_extracti32x4_epi32(v, 3));
}

LV_AVX512 inline void halves(__m512i v, __m256i& lo, __m256i& hi)
{
    lo = _mm512_castsi512_si256(v);
    hi = _mm512_extracti64x4_epi64(v, 1);
}

// The tally of tallyPairsAvx2 on 64-byte registers, kept in the conversion
// loop itself (thirty-two registers leave room for it), so the fields are
// never stored and read back. Each 16-bit lane counts the values below the
// lower limit in its low byte and those above the upper limit in its high
// byte, one register for both; the counts go to the tally before a byte can
// overflow. Compares give masks, so a half register counts only its lanes.
// The limits are passed in, as the three colour fields share theirs.
struct LaneCounter512 {
    // Adds a lane takes before its counts must go to the tally.
    static constexpr int kFlushEvery = 255;
    __m512i counts, lowest, highest;
    LV_AVX512 LaneCounter512()
        : counts(_mm512_setzero_si512()), lowest(_mm512_set1_epi16(0x7FFF)), highest(_mm512_setzero_si512())
    {}
    LV_AVX512 void add(__m512i f, __m512i lower, __m512i upper, __mmask32 lanes = ~__mmask32(0))
    {
        counts =
            _mm512_mask_add_epi16(counts, _mm512_mask_cmpgt_epi16_mask(lanes, lower, f), counts, _mm512_set1_epi16(1));
        counts = _mm512_mask_add_epi16(counts, _mm512_mask_cmpgt_epi16_mask(lanes, f, upper), counts,
                                       _mm512_set1_epi16(0x100));
        lowest = _mm512_min_epi16(lowest, f);
        highest = _mm512_max_epi16(highest, f);
    }
    // The two halves' byte counts add up to at most 510: still 16 bits.
    LV_AVX512 void flushTo(LaneTally& t, int j)
    {
        __m256i a, b;
        halves(_mm512_and_si512(counts, _mm512_set1_epi16(0xFF)), a, b);
        widenInto(t.under[j], _mm256_add_epi16(a, b));
        halves(_mm512_srli_epi16(counts, 8), a, b);
        widenInto(t.over[j], _mm256_add_epi16(a, b));
        counts = _mm512_setzero_si512();
        __m256i* lowestLanes = reinterpret_cast<__m256i*>(t.lowest[j]);
        __m256i* highestLanes = reinterpret_cast<__m256i*>(t.highest[j]);
        halves(lowest, a, b);
        _mm256_store_si256(lowestLanes, _mm256_min_epi16(_mm256_load_si256(lowestLanes), _mm256_min_epi16(a, b)));
        halves(highest, a, b);
        _mm256_store_si256(highestLanes, _mm256_max_epi16(_mm256_load_si256(highestLanes), _mm256_max_epi16(a, b)));
    }
};

// The pair conversion on 64-byte registers: thirty-two pixels a step, every
// 16-bit vector in plain pixel order, the multiply-adds accumulating onto
// the offsets in one instruction (wrapping 32-bit sums, as the separate
// adds). A row's last sixteen pixels short of a step take the 32-byte
// code's step.
template <bool Count>
LV_AVX512 int convertPairsAvx512T(const std::uint16_t* ys, const std::uint16_t* pairs, int even, const Coefficients& k,
                                  std::uint8_t* lumaRow, std::uint8_t* chromaRow, std::uint32_t* rgbRow,
                                  const RowCopies& copies)
{
    const StreamRows streamed(Count, rgbRow, lumaRow, chromaRow);
    const bool stream = streamed.rgb, streamLumaChroma = streamed.lumaChroma;
    const PairConstants m(k);
    const __m512i lo = _mm512_set1_epi16(128), hi = _mm512_set1_epi16(639), three = _mm512_set1_epi16(3);
    // Words of pixels 8L..8L+3 are in lane L of w0, 8L+4..8L+7 in lane L of w1.
    const __m512i order0 = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11),
                  order1 = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    auto component = [&](__m512i y, __m512i cTwice, __m512i cSum, std::int32_t offset,
                         std::int32_t coefficients) LV_AVX512 {
        const __m512i o = _mm512_set1_epi32(offset), c = _mm512_set1_epi32(coefficients);
        const __m512i evenSums = _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(o, y, _mm512_set1_epi32(m.yEven)), cTwice, c);
        const __m512i oddSums = _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(o, y, _mm512_set1_epi32(m.yOdd)), cSum, c);
        const __m512i v = _mm512_mask_blend_epi16(0xAAAAAAAAu, _mm512_srli_epi32(evenSums, 16), oddSums);
        return _mm512_min_epi16(_mm512_max_epi16(v, lo), hi);
    };
    // Red, green, blue fields and chroma codes, when counting.
    // (Four named counters rather than an array, which would live in memory.)
    LaneTally* const tally = copies.tally;
    auto limit = [&](bool upper, int j) LV_AVX512 {
        return _mm512_set1_epi16(!Count ? std::int16_t(0) : upper ? tally->upper[j] : tally->lower[j]);
    };
    const __m512i fieldLower = limit(false, 0), fieldUpper = limit(true, 0), codeLower = limit(false, 3),
                  codeUpper = limit(true, 3);
    LaneCounter512 red, green, blue, codes;
    auto flush = [&]() LV_AVX512 {
        red.flushTo(*tally, 0);
        green.flushTo(*tally, 1);
        blue.flushTo(*tally, 2);
        codes.flushTo(*tally, 3);
    };
    int adds = 0;
    int x = 0;
    for (; x + 32 <= even; x += 32) {
        const int i = x / 2;
        const __m512i y = _mm512_loadu_si512(ys + x);
        const __m512i c = _mm512_loadu_si512(pairs + 2 * i), cNext = _mm512_loadu_si512(pairs + 2 * i + 2);
        const __m512i cTwice = _mm512_add_epi16(c, c), cSum = _mm512_add_epi16(c, cNext);
        const __m512i r = component(y, cTwice, cSum, m.offsetR, m.crR);
        const __m512i g = component(y, cTwice, cSum, m.offsetG, m.crCbG);
        const __m512i b = component(y, cTwice, cSum, m.offsetB, m.cbB);
        const __m512i high = _mm512_or_si512(_mm512_slli_epi16(r, 6), _mm512_srli_epi16(g, 4));
        const __m512i low = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(g, 12), _mm512_slli_epi16(b, 2)), three);
        const __m512i w0 = _mm512_unpacklo_epi16(low, high), w1 = _mm512_unpackhi_epi16(low, high);
        const __m512i first = _mm512_permutex2var_epi64(w0, order0, w1),
                      second = _mm512_permutex2var_epi64(w0, order1, w1);
        const __m256i l = _mm512_cvtepi16_epi8(_mm512_srli_epi16(y, 2));
        const __m512i chromaBytes = _mm512_srli_epi16(c, 2);
        if (Count) {
            red.add(r, fieldLower, fieldUpper);
            green.add(g, fieldLower, fieldUpper);
            blue.add(b, fieldLower, fieldUpper);
            codes.add(chromaBytes, codeLower, codeUpper); // the chroma codes of the sixteen pairs
            if (++adds == LaneCounter512::kFlushEvery) {
                flush();
                adds = 0;
            }
        }
        if (stream) {
            stream64(rgbRow + x, first);
            stream64(rgbRow + x + 16, second);
        } else {
            _mm512_storeu_si512(rgbRow + x, first);
            _mm512_storeu_si512(rgbRow + x + 16, second);
        }
        if (streamLumaChroma) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(lumaRow + x), _mm256_castsi256_si128(l));
            _mm_stream_si128(reinterpret_cast<__m128i*>(lumaRow + x + 16), _mm256_extracti128_si256(l, 1));
            stream64(chromaRow + 4 * i, chromaBytes);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lumaRow + x), l);
            _mm512_storeu_si512(chromaRow + 4 * i, chromaBytes);
        }
        countLevels(_mm256_castsi256_si128(l), copies.levels);
        countLevels(_mm256_extracti128_si256(l, 1), copies.levels);
    }
    if (x + 16 <= even) {
        // Its fields and pairs count as half registers (one add more at
        // most: the bytes still hold it).
        const RowCopies rest{copies.levels,
                             copies.luma + x,
                             {Count ? copies.fields[0] + x : nullptr, Count ? copies.fields[1] + x : nullptr,
                              Count ? copies.fields[2] + x : nullptr},
                             nullptr};
        convertPairsAvx2T<Count, true>(ys + x, pairs + x, 16, k, lumaRow + x, chromaRow + 2 * x, rgbRow + x, rest);
        auto fields = [&](int j) LV_AVX512 {
            return _mm512_broadcast_i64x4(_mm256_load_si256(reinterpret_cast<const __m256i*>(copies.fields[j] + x)));
        };
        if (Count) {
            red.add(fields(0), fieldLower, fieldUpper, 0xFFFF);
            green.add(fields(1), fieldLower, fieldUpper, 0xFFFF);
            blue.add(fields(2), fieldLower, fieldUpper, 0xFFFF);
            codes.add(_mm512_srli_epi16(
                          _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + x))), 2),
                      codeLower, codeUpper, 0xFFFF);
        }
        x += 16;
    }
    if (Count)
        flush();
    return x;
}

int convertPairsAvx512(const std::uint16_t* ys, const std::uint16_t* pairs, int even, const Coefficients& k,
                       std::uint8_t* lumaRow, std::uint8_t* chromaRow, std::uint32_t* rgbRow, const RowCopies& copies)
{
    return copies.fields[0] ? convertPairsAvx512T<true>(ys, pairs, even, k, lumaRow, chromaRow, rgbRow, copies)
                            : convertPairsAvx512T<false>(ys, pairs, even, k, lumaRow, chromaRow, rgbRow, copies);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

UnpackPath g_path = UnpackPath::Best;

bool haveAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool haveAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
}

// The vector code a setting runs: SSE2 on the two chroma rows, or the
// 32- or 64-byte code on the chroma pairs.
enum class Level { Sse2, Avx2, Avx512 };

std::optional<Level> levelFor(UnpackPath path)
{
    static const bool avx2 = haveAvx2(), avx512 = haveAvx512();
    switch (path) {
    case UnpackPath::Best:
        return avx512 ? Level::Avx512 : avx2 ? Level::Avx2 : Level::Sse2;
    case UnpackPath::Avx512:
        return avx512 ? std::optional<Level>(Level::Avx512) : std::nullopt;
    case UnpackPath::Avx2:
        return avx2 ? std::optional<Level>(Level::Avx2) : std::nullopt;
    case UnpackPath::Sse2:
        return Level::Sse2;
    }
    return Level::Sse2;
}

// A path the processor lacks runs the best one.
Level chosenLevel() { return levelFor(g_path).value_or(*levelFor(UnpackPath::Best)); }

DecodeRow chooseDecodeRow()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? decodeRowShuffle : decodeRowPlain;
}

} // namespace

bool unpackV210Rows(std::uint8_t* luma, std::uint8_t* chroma, const std::uint8_t* source, int width, int height,
                    int sourceRowBytes, bool hd, std::uint32_t* rgb, int rgbPitch, int lumaPitch, int chromaPitch,
                    std::uint32_t* histogram, UnpackCounts* rgbCounts)
{
    if (width <= 0 || width > kMaxUnpackWidth || height < 0 || sourceRowBytes < v210MinimumRowBytes(width))
        return false;
    const Coefficients& k = hd ? kRec709 : kRec601;
    static const DecodeRow decodeRow = chooseDecodeRow();
    const Level level = chosenLevel();
    const bool pairPath = level != Level::Sse2;
    const ConvertPairs convertPairs = level == Level::Avx512 ? convertPairsAvx512 : convertPairsAvx2;
    // Only the AVX2 and AVX-512 code counts in lanes; other rows are counted
    // from the words they wrote. Luma codes are counted from the histogram.
    const bool laneCounts = rgbCounts && (rgbCounts->rgbWanted || rgbCounts->chromaWanted) && pairPath;
    std::optional<LaneTally> lanes;
    if (laneCounts)
        lanes.emplace(*rgbCounts);
    const int units = (width + 5) / 6;
    const int pairs = (width + 1) / 2;
    // Row samples, 10 bits each, with room for the padding samples of the
    // last unit and the vector loads that run a few samples past the pixels
    // they write (those lanes are never stored).
    alignas(64) std::uint16_t ys[kMaxUnpackWidth + 32];
    alignas(64) std::uint16_t cbs[kMaxUnpackWidth / 2 + 32];
    alignas(64) std::uint16_t crs[kMaxUnpackWidth / 2 + 32];
    // The same chroma as (Cr, Cb) words, for the pair conversions.
    alignas(64) std::uint16_t crcb[kMaxUnpackWidth + 32];
    // The row's luma bytes (those of the SSE2 code and of the pixels left
    // after the vectors) and, when counting, its fields: what the histogram
    // and the tally read back while the cache holds them.
    alignas(32) std::uint8_t lumaCopy[kMaxUnpackWidth];
    alignas(32) std::int16_t fields[3][kMaxUnpackWidth];
    // Four histograms, summed into the caller's at the end.
    std::uint32_t counts[4][256];
    std::memset(counts, 0, sizeof counts);
    RowCopies copies{counts, lumaCopy, {nullptr, nullptr, nullptr}, lanes ? &*lanes : nullptr};
    for (int j = 0; j < 3 && laneCounts; ++j)
        copies.fields[j] = fields[j];

    for (int row = 0; row < height; ++row) {
        const std::uint8_t* src = source + std::size_t(row) * std::size_t(sourceRowBytes);
        if (pairPath) {
            decodeRowPairsAvx2(src, units, ys, crcb);
            // The pair after the last one is the last pair itself.
            crcb[2 * pairs] = crcb[2 * pairs - 2];
            crcb[2 * pairs + 1] = crcb[2 * pairs - 1];
        } else {
            decodeRow(src, units, ys, cbs, crs);
            cbs[pairs] = cbs[pairs - 1];
            crs[pairs] = crs[pairs - 1];
        }

        std::uint8_t* lumaRow = luma + std::size_t(row) * std::size_t(lumaPitch);
        std::uint8_t* chromaRow = chroma + std::size_t(row) * std::size_t(chromaPitch);
        std::uint32_t* rgbRow = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(rgb) +
                                                                 std::size_t(row) * std::size_t(rgbPitch));

        // Sixteen pixels (eight pairs) at a time while they are all real;
        // their luma levels are counted as they go.
        int x = pairPath ? convertPairs(ys, crcb, width & ~1, k, lumaRow, chromaRow, rgbRow, copies)
                         : convertSpanSse2(ys, cbs, crs, width & ~1, k, lumaRow, chromaRow, rgbRow, copies);
        const int levelsCounted = x;
        // The AVX-512 code counted as it converted.
        if (laneCounts && level != Level::Avx512)
            tallyPairsAvx2(copies, crcb, x, *lanes);
        // The pixels left, one at a time below, read the chroma as two rows:
        // their pairs and the one after go there.
        for (int i = x / 2; pairPath && i <= pairs; ++i) {
            crs[i] = crcb[2 * i];
            cbs[i] = crcb[2 * i + 1];
        }
        const int counted = laneCounts ? x : 0;
        // The rest one pixel at a time; an odd last pixel is an even one
        // whose pair is the last pair.
        for (int i = x / 2; i < width / 2; ++i) {
            chromaRow[4 * i + 0] = static_cast<std::uint8_t>(crs[i] >> 2);
            chromaRow[4 * i + 1] = 0;
            chromaRow[4 * i + 2] = static_cast<std::uint8_t>(cbs[i] >> 2);
            chromaRow[4 * i + 3] = 0;
        }
        for (; x < width; ++x) {
            const int i = x / 2;
            const std::int32_t cb2 = (x & 1) ? std::int32_t(cbs[i]) + cbs[i + 1] : 2 * std::int32_t(cbs[i]);
            const std::int32_t cr2 = (x & 1) ? std::int32_t(crs[i]) + crs[i + 1] : 2 * std::int32_t(crs[i]);
            lumaRow[x] = lumaCopy[x] = static_cast<std::uint8_t>(ys[x] >> 2);
            rgbRow[x] = rgbWord(k, 2 * std::int32_t(ys[x]), cb2, cr2);
        }

        for (x = levelsCounted; x < width; ++x)
            ++counts[0][lumaCopy[x]];

        if (rgbCounts)
            tallyRow(rgbRow, lumaRow, chromaRow, counted, width, width, *rgbCounts);
    }
    if (lanes)
        lanes->addTo(*rgbCounts);
    _mm_sfence(); // streamed words are in memory before the planes are handed on
    std::uint32_t frameLevels[256];
    for (int level = 0; level < 256; ++level) {
        frameLevels[level] = counts[0][level] + counts[1][level] + counts[2][level] + counts[3][level];
        histogram[level] += frameLevels[level];
    }
    // Every pixel's luma code is in the histogram: its counts are the luma's.
    if (rgbCounts && rgbCounts->lumaWanted) {
        CodeCounts& c = rgbCounts->luma;
        for (std::uint32_t level = 0; level < 256; ++level) {
            if (!frameLevels[level])
                continue;
            c.under += level < c.lower ? frameLevels[level] : 0;
            c.over += level > c.upper ? frameLevels[level] : 0;
            c.lowest = std::min(c.lowest, level);
            c.highest = std::max(c.highest, level);
        }
    }
    return true;
}

void setUnpackPath(UnpackPath path) { g_path = path; }

bool unpackPathAvailable(UnpackPath path) { return levelFor(path).has_value(); }

const char* unpackPathName()
{
    const Level level = chosenLevel();
    return level == Level::Avx512 ? "avx512" : level == Level::Avx2 ? "avx2" : "sse2";
}
#else
void setUnpackPath(UnpackPath) {}

bool unpackPathAvailable(UnpackPath path) { return path == UnpackPath::Best; }

const char* unpackPathName() { return "plain"; }

bool unpackV210Rows(std::uint8_t* luma, std::uint8_t* chroma, const std::uint8_t* source, int width, int height,
                    int sourceRowBytes, bool hd, std::uint32_t* rgb, int rgbPitch, int lumaPitch, int chromaPitch,
                    std::uint32_t* histogram, UnpackCounts* counts)
{
    if (!unpackV210RowsScalar(luma, chroma, source, width, height, sourceRowBytes, hd, rgb, rgbPitch, lumaPitch,
                              chromaPitch, histogram))
        return false;
    for (int row = 0; counts && row < height; ++row)
        tallyRow(reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(rgb) +
                                                        std::size_t(row) * std::size_t(rgbPitch)),
                 luma + std::size_t(row) * std::size_t(lumaPitch), chroma + std::size_t(row) * std::size_t(chromaPitch),
                 0, 0, width, *counts);
    return true;
}
#endif
