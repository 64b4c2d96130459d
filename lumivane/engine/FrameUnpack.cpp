// v210 rows into the luma, chroma and RGB planes and the histogram: a plain
// form, and vector forms (SSE2, AVX2, AVX-512 chosen at run time) that give
// the same bytes. The AVX2 and AVX-512 forms also count the values against
// limits, a row at a time from copies the cache still holds; luma codes are
// counted from the histogram, which holds every one of them.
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
    static __m128i pair(std::int32_t a, std::int32_t b)
    {
        return _mm_set1_epi32(
            std::int32_t((std::uint32_t(std::uint16_t(a))) | (std::uint32_t(std::uint16_t(b)) << 16)));
    }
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
// one below). Each unit stores eight lanes of luma and four of each chroma;
// the surplus lanes are overwritten by the next unit or lie in the slack.
__attribute__((target("ssse3"))) void decodeRowShuffle(const std::uint8_t* src, int units, std::uint16_t* ys,
                                                       std::uint16_t* cbs, std::uint16_t* crs)
{
    const __m128i lumaBytes = _mm_setr_epi8(1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, -1, -1, -1, -1);
    const __m128i lumaScale = _mm_setr_epi16(16, 64, 4, 16, 64, 4, 0, 0);
    const __m128i chromaBytes = _mm_setr_epi8(0, 1, 5, 6, 10, 11, -1, -1, 2, 3, 8, 9, 13, 14, -1, -1);
    const __m128i chromaScale = _mm_setr_epi16(64, 16, 4, 0, 4, 64, 16, 0);
    for (int u = 0; u < units; ++u) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + u * 16));
        const __m128i y = _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(w, lumaBytes), lumaScale), 6);
        const __m128i c = _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(w, chromaBytes), chromaScale), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ys + u * 6), y);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cbs + u * 3), c);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(crs + u * 3), _mm_unpackhi_epi64(c, c));
    }
}

// The same two units a step on 32-byte registers: each 16-byte lane decodes
// its unit as above; the two lanes' six luma samples are joined for one
// store, the chroma goes out lane by lane. An odd last unit takes the
// 16-byte step, so no load reads past the row.
__attribute__((target("avx2"))) void decodeRowAvx2(const std::uint8_t* src, int units, std::uint16_t* ys,
                                                   std::uint16_t* cbs, std::uint16_t* crs)
{
    const __m256i lumaBytes =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(1, 2, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, -1, -1, -1, -1));
    const __m256i lumaScale = _mm256_broadcastsi128_si256(_mm_setr_epi16(16, 64, 4, 16, 64, 4, 0, 0));
    const __m256i chromaBytes =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 5, 6, 10, 11, -1, -1, 2, 3, 8, 9, 13, 14, -1, -1));
    const __m256i chromaScale = _mm256_broadcastsi128_si256(_mm_setr_epi16(64, 16, 4, 0, 4, 64, 16, 0));
    // Samples 0-5 of the first lane, then 0-5 of the second (dwords 0-2, 4-6).
    const __m256i joinLuma = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    int u = 0;
    for (; u + 2 <= units; u += 2) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + u * 16));
        const __m256i y = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(w, lumaBytes), lumaScale), 6);
        const __m256i c = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_shuffle_epi8(w, chromaBytes), chromaScale), 6);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ys + u * 6), _mm256_permutevar8x32_epi32(y, joinLuma));
        const __m128i c0 = _mm256_castsi256_si128(c), c1 = _mm256_extracti128_si256(c, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cbs + u * 3), c0);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(crs + u * 3), _mm_unpackhi_epi64(c0, c0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cbs + u * 3 + 3), c1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(crs + u * 3 + 3), _mm_unpackhi_epi64(c1, c1));
    }
    if (u < units)
        decodeRowShuffle(src + u * 16, units - u, ys + u * 6, cbs + u * 3, crs + u * 3);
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

// Whole groups of sixteen pixels of a row (below `even`) into luma bytes,
// chroma bytes and RGB words; returns the first pixel not done.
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
// row's luma bytes and, when counting, its red, green and blue fields as
// 16-bit values (for the tally), all at the pixel's index.
struct RowCopies {
    std::uint32_t (*levels)[256];
    std::uint8_t* luma;
    std::int16_t* fields[3]; // null when nothing is counted
};

// Adds `n` luma bytes (a multiple of 8) to the histogram's four tables, so
// consecutive increments of one level do not wait on each other. Eight
// bytes a load: the increments' own loads and stores are what this waits on,
// so inside the conversion loop it overlaps the arithmetic.
inline void countLevels(const std::uint8_t* bytes, int n, std::uint32_t (*counts)[256])
{
    for (int x = 0; x < n; x += 8) {
        std::uint64_t v;
        std::memcpy(&v, bytes + x, 8);
        ++counts[0][v & 0xFF];
        ++counts[1][(v >> 8) & 0xFF];
        ++counts[2][(v >> 16) & 0xFF];
        ++counts[3][(v >> 24) & 0xFF];
        ++counts[0][(v >> 32) & 0xFF];
        ++counts[1][(v >> 40) & 0xFF];
        ++counts[2][(v >> 48) & 0xFF];
        ++counts[3][v >> 56];
    }
}

using ConvertSpan = int (*)(const std::uint16_t* ys, const std::uint16_t* cbs, const std::uint16_t* crs, int even,
                            const Coefficients& k, std::uint8_t* lumaRow, std::uint8_t* chromaRow,
                            std::uint32_t* rgbRow, const RowCopies& copies);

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

__attribute__((target("avx2"))) inline __m256i pair256(std::int32_t a, std::int32_t b)
{
    return _mm256_set1_epi32(std::int32_t(std::uint32_t(std::uint16_t(a)) | (std::uint32_t(std::uint16_t(b)) << 16)));
}

// Two lanes of 32-bit sums, shifted down and packed to 16 bits in order.
__attribute__((target("avx2"))) inline __m256i sum16(__m256i a, __m256i b)
{
    return _mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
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

// One kind's sixteen-lane counts and extremes over a row, in registers:
// a pass over values the cache still holds, kept apart from the conversion,
// whose own registers leave no room for them. A row has at most 512
// vectors, so the 16-bit lane counts cannot overflow.
struct LaneCounter {
    __m256i under, over, lowest, highest, lower, upper;
    __attribute__((target("avx2"))) LaneCounter(const LaneTally& t, int j)
        : under(_mm256_setzero_si256()), over(_mm256_setzero_si256()),
          lowest(_mm256_load_si256(reinterpret_cast<const __m256i*>(t.lowest[j]))),
          highest(_mm256_load_si256(reinterpret_cast<const __m256i*>(t.highest[j]))),
          lower(_mm256_set1_epi16(t.lower[j])), upper(_mm256_set1_epi16(t.upper[j]))
    {}
    __attribute__((target("avx2"))) void add(__m256i f)
    {
        under = _mm256_sub_epi16(under, _mm256_cmpgt_epi16(lower, f));
        over = _mm256_sub_epi16(over, _mm256_cmpgt_epi16(f, upper));
        lowest = _mm256_min_epi16(lowest, f);
        highest = _mm256_max_epi16(highest, f);
    }
    __attribute__((target("avx2"))) void storeTo(LaneTally& t, int j) const
    {
        widenInto(t.under[j], under);
        widenInto(t.over[j], over);
        _mm256_store_si256(reinterpret_cast<__m256i*>(t.lowest[j]), lowest);
        _mm256_store_si256(reinterpret_cast<__m256i*>(t.highest[j]), highest);
    }
};

// The fields of the row's first `n` pixels (a multiple of 16), and the
// chroma codes of their pairs.
__attribute__((target("avx2"))) void tallySpanAvx2(const RowCopies& copies, const std::uint16_t* cbs,
                                                   const std::uint16_t* crs, int n, LaneTally& t)
{
    for (int j = 0; j < 3; ++j) {
        LaneCounter c(t, j);
        const std::int16_t* f = copies.fields[j];
        for (int x = 0; x < n; x += 16)
            c.add(_mm256_load_si256(reinterpret_cast<const __m256i*>(f + x)));
        c.storeTo(t, j);
    }
    LaneCounter c(t, 3);
    for (int i = 0; i < n / 2; i += 8)
        c.add(_mm256_srli_epi16(_mm256_set_m128i(load8(cbs + i), load8(crs + i)), 2));
    c.storeTo(t, 3);
}

// The same sixteen pixels in one pass of 256-bit registers: each 128-bit
// lane does exactly what the SSE2 code does for eight pixels, so the words
// are the same to the bit.
template <bool Count>
__attribute__((target("avx2"))) int convertSpanAvx2T(const std::uint16_t* ys, const std::uint16_t* cbs,
                                                     const std::uint16_t* crs, int even, const Coefficients& k,
                                                     std::uint8_t* lumaRow, std::uint8_t* chromaRow,
                                                     std::uint32_t* rgbRow, const RowCopies& copies)
{
    // Planes counted here are not read again while the frame is analysed:
    // their bytes go straight to memory (aligned rows only), sparing the
    // cache the reads a write would cost. unpackV210Rows fences them.
    const bool stream = (reinterpret_cast<std::uintptr_t>(rgbRow) & 15) == 0;
    const bool streamLumaChroma =
        Count && ((reinterpret_cast<std::uintptr_t>(lumaRow) | reinterpret_cast<std::uintptr_t>(chromaRow)) & 15) == 0;
    const __m256i yCr = pair256(k.kY, k.kRCr), yCbG = pair256(k.kY, k.kGCb), zeroCrG = pair256(0, k.kGCr),
                  yCbB = pair256(k.kY, k.kBCb);
    const __m256i offsetR = _mm256_set1_epi32(k.offsetR), offsetG = _mm256_set1_epi32(k.offsetG),
                  offsetB = _mm256_set1_epi32(k.offsetB);
    const __m256i lo = _mm256_set1_epi16(-128), hi = _mm256_set1_epi16(383), lift = _mm256_set1_epi16(256),
                  three = _mm256_set1_epi16(3);
    int x = 0;
    for (; x + 16 <= even; x += 16) {
        const int i = x / 2;
        const __m128i cbA = load8(cbs + i), cbB = load8(cbs + i + 1);
        const __m128i crA = load8(crs + i), crB = load8(crs + i + 1);
        const __m128i cbTwice = _mm_add_epi16(cbA, cbA), cbSum = _mm_add_epi16(cbA, cbB);
        const __m128i crTwice = _mm_add_epi16(crA, crA), crSum = _mm_add_epi16(crA, crB);
        const __m128i yA = load8(ys + x), yB = load8(ys + x + 8);
        // Lane 0 pixels 0-7, lane 1 pixels 8-15.
        const __m256i y2 = _mm256_set_m128i(_mm_add_epi16(yB, yB), _mm_add_epi16(yA, yA));
        const __m256i cb2 = _mm256_set_m128i(_mm_unpackhi_epi16(cbTwice, cbSum), _mm_unpacklo_epi16(cbTwice, cbSum));
        const __m256i cr2 = _mm256_set_m128i(_mm_unpackhi_epi16(crTwice, crSum), _mm_unpacklo_epi16(crTwice, crSum));
        const __m256i yrLo = _mm256_unpacklo_epi16(y2, cr2), yrHi = _mm256_unpackhi_epi16(y2, cr2);
        const __m256i ybLo = _mm256_unpacklo_epi16(y2, cb2), ybHi = _mm256_unpackhi_epi16(y2, cb2);
        __m256i r = sum16(_mm256_add_epi32(_mm256_madd_epi16(yrLo, yCr), offsetR),
                          _mm256_add_epi32(_mm256_madd_epi16(yrHi, yCr), offsetR));
        __m256i g =
            sum16(_mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(ybLo, yCbG), _mm256_madd_epi16(yrLo, zeroCrG)),
                                   offsetG),
                  _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(ybHi, yCbG), _mm256_madd_epi16(yrHi, zeroCrG)),
                                   offsetG));
        __m256i b = sum16(_mm256_add_epi32(_mm256_madd_epi16(ybLo, yCbB), offsetB),
                          _mm256_add_epi32(_mm256_madd_epi16(ybHi, yCbB), offsetB));
        r = _mm256_add_epi16(_mm256_min_epi16(_mm256_max_epi16(r, lo), hi), lift);
        g = _mm256_add_epi16(_mm256_min_epi16(_mm256_max_epi16(g, lo), hi), lift);
        b = _mm256_add_epi16(_mm256_min_epi16(_mm256_max_epi16(b, lo), hi), lift);
        if (Count) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(copies.fields[0] + x), r);
            _mm256_store_si256(reinterpret_cast<__m256i*>(copies.fields[1] + x), g);
            _mm256_store_si256(reinterpret_cast<__m256i*>(copies.fields[2] + x), b);
        }
        const __m256i high = _mm256_or_si256(_mm256_slli_epi16(r, 6), _mm256_srli_epi16(g, 4));
        const __m256i low = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(g, 12), _mm256_slli_epi16(b, 2)), three);
        // The word interleave works within lanes: put the halves back in order.
        const __m256i w0 = _mm256_unpacklo_epi16(low, high), w1 = _mm256_unpackhi_epi16(low, high);
        const __m256i first = _mm256_permute2x128_si256(w0, w1, 0x20), second = _mm256_permute2x128_si256(w0, w1, 0x31);
        if (stream) {
            __m128i* out = reinterpret_cast<__m128i*>(rgbRow + x);
            _mm_stream_si128(out, _mm256_castsi256_si128(first));
            _mm_stream_si128(out + 1, _mm256_extracti128_si256(first, 1));
            _mm_stream_si128(out + 2, _mm256_castsi256_si128(second));
            _mm_stream_si128(out + 3, _mm256_extracti128_si256(second, 1));
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgbRow + x), first);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgbRow + x + 8), second);
        }
        storeLumaChroma(yA, yB, cbA, crA, lumaRow + x, chromaRow + 4 * i, copies.luma + x, streamLumaChroma);
        countLevels(copies.luma + x, 16, copies.levels);
    }
    return x;
}

int convertSpanAvx2(const std::uint16_t* ys, const std::uint16_t* cbs, const std::uint16_t* crs, int even,
                    const Coefficients& k, std::uint8_t* lumaRow, std::uint8_t* chromaRow, std::uint32_t* rgbRow,
                    const RowCopies& copies)
{
    return copies.fields[0] ? convertSpanAvx2T<true>(ys, cbs, crs, even, k, lumaRow, chromaRow, rgbRow, copies)
                            : convertSpanAvx2T<false>(ys, cbs, crs, even, k, lumaRow, chromaRow, rgbRow, copies);
}

// AVX-512 (F, BW, VL and VNNI) on 64-byte registers: thirty-two pixels a
// step, every 16-bit vector in plain pixel order, so each 128-bit lane does
// what the 16-byte code does for its eight pixels and the words are the
// same to the bit. The multiply-adds accumulate onto the offsets in one
// instruction (wrapping 32-bit sums, as the separate adds); the chroma
// pairs are widened to 32-bit lanes, whose halves then hold the doubled
// sample and the sum with the next pair, or the plane's Cr and Cb bytes.
#define LV_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vnni")))
// GCC 12's AVX-512 headers trip its own maybe-uninitialized check with their
// undefined-vector idiom once inlined here (GCC bug 105593, fixed in GCC 13).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

LV_AVX512 inline __m512i pair512(std::int32_t a, std::int32_t b)
{
    return _mm512_set1_epi32(std::int32_t(std::uint32_t(std::uint16_t(a)) | (std::uint32_t(std::uint16_t(b)) << 16)));
}

LV_AVX512 inline __m512i sum16x32(__m512i a, __m512i b)
{
    return _mm512_packs_epi32(_mm512_srai_epi32(a, 16), _mm512_srai_epi32(b, 16));
}

// Sixteen pairs' samples widened to 32-bit lanes.
LV_AVX512 inline __m512i widenPairs(const std::uint16_t* p)
{
    return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

LV_AVX512 inline void stream64(void* p, __m512i v)
{
    __m128i* out = static_cast<__m128i*>(p);
    _mm_stream_si128(out, _mm512_castsi512_si128(v));
    _mm_stream_si128(out + 1, _mm512_extracti32x4_epi32(v, 1));
    _mm_stream_si128(out + 2, _mm512_extracti32x4_epi32(v, 2));
    _mm_stream_si128(out + 3, _mm512_extracti32x4_epi32(v, 3));
}

template <bool Count>
LV_AVX512 int convertSpanAvx512T(const std::uint16_t* ys, const std::uint16_t* cbs, const std::uint16_t* crs, int even,
                                 const Coefficients& k, std::uint8_t* lumaRow, std::uint8_t* chromaRow,
                                 std::uint32_t* rgbRow, const RowCopies& copies)
{
    // Streamed as the 32-byte code streams (16-byte aligned rows; the
    // planes' rows seldom start on 64 bytes).
    const bool stream = (reinterpret_cast<std::uintptr_t>(rgbRow) & 15) == 0;
    const bool streamLumaChroma =
        Count && ((reinterpret_cast<std::uintptr_t>(lumaRow) | reinterpret_cast<std::uintptr_t>(chromaRow)) & 15) == 0;
    const __m512i yCr = pair512(k.kY, k.kRCr), yCbG = pair512(k.kY, k.kGCb), zeroCrG = pair512(0, k.kGCr),
                  yCbB = pair512(k.kY, k.kBCb);
    const __m512i offsetR = _mm512_set1_epi32(k.offsetR), offsetG = _mm512_set1_epi32(k.offsetG),
                  offsetB = _mm512_set1_epi32(k.offsetB);
    const __m512i lo = _mm512_set1_epi16(-128), hi = _mm512_set1_epi16(383), lift = _mm512_set1_epi16(256),
                  three = _mm512_set1_epi16(3);
    // Words of pixels 8L..8L+3 are in lane L of w0, 8L+4..8L+7 in lane L of w1.
    const __m512i order0 = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11),
                  order1 = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    int x = 0;
    for (; x + 32 <= even; x += 32) {
        const int i = x / 2;
        const __m512i y = _mm512_loadu_si512(ys + x);
        const __m512i cb = widenPairs(cbs + i), cbNext = widenPairs(cbs + i + 1);
        const __m512i cr = widenPairs(crs + i), crNext = widenPairs(crs + i + 1);
        // Even pixels take their pair twice, odd ones their pair plus the next.
        const __m512i cb2 =
            _mm512_or_si512(_mm512_add_epi32(cb, cb), _mm512_slli_epi32(_mm512_add_epi32(cb, cbNext), 16));
        const __m512i cr2 =
            _mm512_or_si512(_mm512_add_epi32(cr, cr), _mm512_slli_epi32(_mm512_add_epi32(cr, crNext), 16));
        const __m512i y2 = _mm512_add_epi16(y, y);
        const __m512i yrLo = _mm512_unpacklo_epi16(y2, cr2), yrHi = _mm512_unpackhi_epi16(y2, cr2);
        const __m512i ybLo = _mm512_unpacklo_epi16(y2, cb2), ybHi = _mm512_unpackhi_epi16(y2, cb2);
        __m512i r = sum16x32(_mm512_dpwssd_epi32(offsetR, yrLo, yCr), _mm512_dpwssd_epi32(offsetR, yrHi, yCr));
        __m512i g = sum16x32(_mm512_dpwssd_epi32(_mm512_dpwssd_epi32(offsetG, ybLo, yCbG), yrLo, zeroCrG),
                             _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(offsetG, ybHi, yCbG), yrHi, zeroCrG));
        __m512i b = sum16x32(_mm512_dpwssd_epi32(offsetB, ybLo, yCbB), _mm512_dpwssd_epi32(offsetB, ybHi, yCbB));
        r = _mm512_add_epi16(_mm512_min_epi16(_mm512_max_epi16(r, lo), hi), lift);
        g = _mm512_add_epi16(_mm512_min_epi16(_mm512_max_epi16(g, lo), hi), lift);
        b = _mm512_add_epi16(_mm512_min_epi16(_mm512_max_epi16(b, lo), hi), lift);
        if (Count) {
            _mm512_storeu_si512(copies.fields[0] + x, r);
            _mm512_storeu_si512(copies.fields[1] + x, g);
            _mm512_storeu_si512(copies.fields[2] + x, b);
        }
        const __m512i high = _mm512_or_si512(_mm512_slli_epi16(r, 6), _mm512_srli_epi16(g, 4));
        const __m512i low = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(g, 12), _mm512_slli_epi16(b, 2)), three);
        const __m512i w0 = _mm512_unpacklo_epi16(low, high), w1 = _mm512_unpackhi_epi16(low, high);
        const __m512i first = _mm512_permutex2var_epi64(w0, order0, w1),
                      second = _mm512_permutex2var_epi64(w0, order1, w1);
        // Luma bytes Y >> 2; chroma Cr >> 2, 0, Cb >> 2, 0 per pair.
        const __m256i l = _mm512_cvtepi16_epi8(_mm512_srli_epi16(y, 2));
        const __m512i c = _mm512_srli_epi16(_mm512_or_si512(cr, _mm512_slli_epi32(cb, 16)), 2);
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
            stream64(chromaRow + 4 * i, c);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lumaRow + x), l);
            _mm512_storeu_si512(chromaRow + 4 * i, c);
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(copies.luma + x), l);
        countLevels(copies.luma + x, 32, copies.levels);
    }
    // Sixteen pixels short of a step: the 32-byte code's step.
    if (x + 16 <= even) {
        const RowCopies rest{copies.levels,
                             copies.luma + x,
                             {Count ? copies.fields[0] + x : nullptr, Count ? copies.fields[1] + x : nullptr,
                              Count ? copies.fields[2] + x : nullptr}};
        x += convertSpanAvx2T<Count>(ys + x, cbs + x / 2, crs + x / 2, 16, k, lumaRow + x, chromaRow + 2 * x,
                                     rgbRow + x, rest);
    }
    return x;
}

LV_AVX512 inline void halves(__m512i v, __m256i& lo, __m256i& hi)
{
    lo = _mm512_castsi512_si256(v);
    hi = _mm512_extracti64x4_epi64(v, 1);
}

// The tally of tallySpanAvx2 on 64-byte registers; the 16-lane figures are
// folded into the tally's lanes after each kind's row. Compares give masks,
// so a last half register counts only its own lanes.
struct LaneCounter512 {
    __m512i under, over, lowest, highest, lower, upper, one;
    LV_AVX512 LaneCounter512(const LaneTally& t, int j)
        : under(_mm512_setzero_si512()), over(_mm512_setzero_si512()), lowest(_mm512_set1_epi16(0x7FFF)),
          highest(_mm512_setzero_si512()), lower(_mm512_set1_epi16(t.lower[j])), upper(_mm512_set1_epi16(t.upper[j])),
          one(_mm512_set1_epi16(1))
    {}
    LV_AVX512 void add(__m512i f, __mmask32 lanes = ~__mmask32(0))
    {
        under = _mm512_mask_add_epi16(under, _mm512_mask_cmpgt_epi16_mask(lanes, lower, f), under, one);
        over = _mm512_mask_add_epi16(over, _mm512_mask_cmpgt_epi16_mask(lanes, f, upper), over, one);
        lowest = _mm512_min_epi16(lowest, f);
        highest = _mm512_max_epi16(highest, f);
    }
    // At most 256 registers a row: the two halves' counts still fit 16 bits.
    LV_AVX512 void storeTo(LaneTally& t, int j) const
    {
        __m256i a, b;
        halves(under, a, b);
        widenInto(t.under[j], _mm256_add_epi16(a, b));
        halves(over, a, b);
        widenInto(t.over[j], _mm256_add_epi16(a, b));
        __m256i* lowestLanes = reinterpret_cast<__m256i*>(t.lowest[j]);
        __m256i* highestLanes = reinterpret_cast<__m256i*>(t.highest[j]);
        halves(lowest, a, b);
        _mm256_store_si256(lowestLanes, _mm256_min_epi16(_mm256_load_si256(lowestLanes), _mm256_min_epi16(a, b)));
        halves(highest, a, b);
        _mm256_store_si256(highestLanes, _mm256_max_epi16(_mm256_load_si256(highestLanes), _mm256_max_epi16(a, b)));
    }
};

LV_AVX512 void tallySpanAvx512(const RowCopies& copies, const std::uint16_t* cbs, const std::uint16_t* crs, int n,
                               LaneTally& t)
{
    for (int j = 0; j < 3; ++j) {
        LaneCounter512 c(t, j);
        const std::int16_t* f = copies.fields[j];
        int x = 0;
        for (; x + 32 <= n; x += 32)
            c.add(_mm512_loadu_si512(f + x));
        if (x < n)
            c.add(_mm512_broadcast_i64x4(_mm256_load_si256(reinterpret_cast<const __m256i*>(f + x))), 0xFFFF);
        c.storeTo(t, j);
    }
    LaneCounter512 c(t, 3);
    int i = 0;
    for (; i + 16 <= n / 2; i += 16)
        c.add(_mm512_srli_epi16(
            _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(crs + i))),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cbs + i)), 1),
            2));
    if (i < n / 2)
        c.add(_mm512_srli_epi16(_mm512_broadcast_i64x4(_mm256_set_m128i(load8(cbs + i), load8(crs + i))), 2), 0xFFFF);
    c.storeTo(t, 3);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

int convertSpanAvx512(const std::uint16_t* ys, const std::uint16_t* cbs, const std::uint16_t* crs, int even,
                      const Coefficients& k, std::uint8_t* lumaRow, std::uint8_t* chromaRow, std::uint32_t* rgbRow,
                      const RowCopies& copies)
{
    return copies.fields[0] ? convertSpanAvx512T<true>(ys, cbs, crs, even, k, lumaRow, chromaRow, rgbRow, copies)
                            : convertSpanAvx512T<false>(ys, cbs, crs, even, k, lumaRow, chromaRow, rgbRow, copies);
}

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

ConvertSpan convertSpanFor(UnpackPath path)
{
    static const bool avx2 = haveAvx2(), avx512 = haveAvx512();
    switch (path) {
    case UnpackPath::Best:
        return avx512 ? convertSpanAvx512 : avx2 ? convertSpanAvx2 : convertSpanSse2;
    case UnpackPath::Avx512:
        return avx512 ? convertSpanAvx512 : nullptr;
    case UnpackPath::Avx2:
        return avx2 ? convertSpanAvx2 : nullptr;
    case UnpackPath::Sse2:
        return convertSpanSse2;
    }
    return convertSpanSse2;
}

// A path the processor lacks runs the best one.
ConvertSpan chosenConvertSpan()
{
    const ConvertSpan span = convertSpanFor(g_path);
    return span ? span : convertSpanFor(UnpackPath::Best);
}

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
    static const DecodeRow decodeRow16 = chooseDecodeRow();
    const ConvertSpan convertSpan = chosenConvertSpan();
    // The 32-byte decode goes with the 32- and 64-byte conversions.
    const DecodeRow decodeRow = convertSpan == convertSpanSse2 ? decodeRow16 : decodeRowAvx2;
    // Only the AVX2 and AVX-512 code counts in lanes; other rows are counted
    // from the words they wrote. Luma codes are counted from the histogram.
    const bool laneCounts = rgbCounts && (rgbCounts->rgbWanted || rgbCounts->chromaWanted) &&
                            (convertSpan == convertSpanAvx2 || convertSpan == convertSpanAvx512);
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
    // The row's luma bytes and, when counting, its fields: what the
    // histogram and the tally read back while the cache holds them.
    alignas(32) std::uint8_t lumaCopy[kMaxUnpackWidth];
    alignas(32) std::int16_t fields[3][kMaxUnpackWidth];
    // Four histograms, summed into the caller's at the end.
    std::uint32_t counts[4][256];
    std::memset(counts, 0, sizeof counts);
    RowCopies copies{counts, lumaCopy, {nullptr, nullptr, nullptr}};
    for (int j = 0; j < 3 && laneCounts; ++j)
        copies.fields[j] = fields[j];

    for (int row = 0; row < height; ++row) {
        const std::uint8_t* src = source + std::size_t(row) * std::size_t(sourceRowBytes);
        decodeRow(src, units, ys, cbs, crs);
        // The pair after the last one is the last pair itself.
        cbs[pairs] = cbs[pairs - 1];
        crs[pairs] = crs[pairs - 1];

        std::uint8_t* lumaRow = luma + std::size_t(row) * std::size_t(lumaPitch);
        std::uint8_t* chromaRow = chroma + std::size_t(row) * std::size_t(chromaPitch);
        std::uint32_t* rgbRow = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(rgb) +
                                                                 std::size_t(row) * std::size_t(rgbPitch));

        // Sixteen pixels (eight pairs) at a time while they are all real;
        // their luma levels are counted as they go.
        int x = convertSpan(ys, cbs, crs, width & ~1, k, lumaRow, chromaRow, rgbRow, copies);
        const int levelsCounted = x;
        if (laneCounts) {
            if (convertSpan == convertSpanAvx512)
                tallySpanAvx512(copies, cbs, crs, x, *lanes);
            else
                tallySpanAvx2(copies, cbs, crs, x, *lanes);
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

bool unpackPathAvailable(UnpackPath path) { return convertSpanFor(path) != nullptr; }

const char* unpackPathName()
{
    const ConvertSpan span = chosenConvertSpan();
    return span == convertSpanAvx512 ? "avx512" : span == convertSpanAvx2 ? "avx2" : "sse2";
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
