// The JPEG codecs' colour passes over 8-bit 4:2:2 rows. The range-only
// passes are one table look-up per sample; the matrix passes take four
// pairs (16 bytes) at a time with SSE2, and the exact per-pair routine does
// the rest of a row (and is the reference the fast path is tested against).
// Rows are handled to their last whole pair (an odd width's last pair
// included), so no pass reads or writes past its row.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "CodecModules.h"
#include "medialib/IntraCodecs.h"

namespace QMX {
namespace Core {

namespace {

inline int clamp8(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Video range to full range (Y x 255/219, C x 256/224 about 128).
inline int widenLuma(int x) { return clamp8(((x * 19077 >> 8) - 1191) >> 6); }
inline int widenChroma(int x) { return clamp8(((x * 18724 >> 8) - 1169) >> 6); }
// Full range to video range (16-235, 16-239).
inline int narrowLuma(int x) { return clamp8(((x * 14070 >> 8) + 1056) >> 6); }
inline int narrowChroma(int x) { return clamp8(((x * 14336 >> 8) + 1056) >> 6); }

struct Tables {
    std::array<uint8_t, 256> widenY, widenC, narrowY, narrowC;
    Tables()
    {
        for (int x = 0; x < 256; ++x) {
            widenY[x] = uint8_t(widenLuma(x));
            widenC[x] = uint8_t(widenChroma(x));
            narrowY[x] = uint8_t(narrowLuma(x));
            narrowC[x] = uint8_t(narrowChroma(x));
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

inline int clampShift14(int v) { return clamp8(v >> 14); }

inline void swapMatrixPair(const uint8_t* s, uint8_t* d)
{
    const int y0 = s[0], cb = s[1], y1 = s[2], cr = s[3];
    const int chroma = -1892 * cb - 3393 * cr + 676432;
    const int ya = clampShift14(16387 * y0 + chroma);
    const int yb = clampShift14(16387 * y1 + chroma);
    const int u = clampShift14(16679 * cb + 1861 * cr - 275968);
    const int v = clampShift14(1239 * cb + 16794 * cr - 211072);
    d[0] = uint8_t(narrowChroma(u));
    d[1] = uint8_t(narrowLuma(ya));
    d[2] = uint8_t(narrowChroma(v));
    d[3] = uint8_t(narrowLuma(yb));
}

inline void matrixPair(const uint8_t* s, uint8_t* d)
{
    const int cb = s[0], y0 = s[1], cr = s[2], y1 = s[3];
    const int chroma = 1662 * cb + 3207 * cr - 625072;
    const int ya = clampShift14(16499 * y0 + chroma);
    const int yb = clampShift14(16499 * y1 + chroma);
    const int u = clampShift14(16217 * cb - 1822 * cr + 254592);
    const int v = clampShift14(-1177 * cb + 16114 * cr + 185216);
    d[0] = uint8_t(widenLuma(ya));
    d[1] = uint8_t(widenChroma(u));
    d[2] = uint8_t(widenLuma(yb));
    d[3] = uint8_t(widenChroma(v));
}

// A matrix pass over four pairs (16 bytes) at a time: each output of a pair
// is one dot product of the pair's four input bytes with a coefficient row,
// plus a constant, shifted right by 14 and clamped; then the range formulas.
struct MatrixKernel {
    int16_t y0[4], y1[4], u[4], v[4]; // coefficients in the input's byte order
    int32_t luma, cb, cr;             // constants
    bool toVideo;                     // narrow (after decoding) or widen (before encoding)
};

#if defined(__SSE2__)
inline __m128i dot(__m128i pairs, const int16_t (&k)[4], int32_t constant)
{
    const __m128i coefficients = _mm_setr_epi16(k[0], k[1], k[2], k[3], k[0], k[1], k[2], k[3]);
    const __m128i m = _mm_madd_epi16(pairs, coefficients);
    // Both halves of a pair summed in each of its two 32-bit lanes.
    const __m128i sum = _mm_add_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(constant)), 14);
}

// Four pairs' values (two 16-bit lanes per pair) clamped to 0..255.
inline __m128i clampPack(__m128i a, __m128i b)
{
    const __m128i v = _mm_packs_epi32(a, b);
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// ((x * m >> 8) + add) >> 6 on 16-bit lanes holding 0..255 (exact: x << 8 fits).
inline __m128i rangeFormula(__m128i x, int m, int add)
{
    const __m128i scaled = _mm_mulhi_epu16(_mm_slli_epi16(x, 8), _mm_set1_epi16(int16_t(m)));
    return _mm_srai_epi16(_mm_add_epi16(scaled, _mm_set1_epi16(int16_t(add))), 6);
}

inline __m128i halfRows(__m128i in, const MatrixKernel& k, __m128i& y0, __m128i& y1, __m128i& u, __m128i& v, bool high)
{
    const __m128i p = high ? _mm_unpackhi_epi8(in, _mm_setzero_si128()) : _mm_unpacklo_epi8(in, _mm_setzero_si128());
    y0 = dot(p, k.y0, k.luma);
    y1 = dot(p, k.y1, k.luma);
    u = dot(p, k.u, k.cb);
    v = dot(p, k.v, k.cr);
    return p;
}

// Pairs done with SSE2 (a multiple of 4); the caller finishes the rest.
int matrixSse2(const uint8_t* s, uint8_t* d, int pairs, const MatrixKernel& k)
{
    const __m128i evenLanes = _mm_set1_epi32(0x0000FFFF);
    int i = 0;
    for (; i + 4 <= pairs; i += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        __m128i y0a, y1a, ua, va, y0b, y1b, ub, vb;
        halfRows(in, k, y0a, y1a, ua, va, false);
        halfRows(in, k, y0b, y1b, ub, vb, true);
        __m128i y0 = clampPack(y0a, y0b), y1 = clampPack(y1a, y1b);
        __m128i u = clampPack(ua, ub), v = clampPack(va, vb);
        if (k.toVideo) {
            y0 = rangeFormula(y0, 14070, 1056);
            y1 = rangeFormula(y1, 14070, 1056);
            u = rangeFormula(u, 14336, 1056);
            v = rangeFormula(v, 14336, 1056);
        } else {
            y0 = rangeFormula(y0, 19077, -1191);
            y1 = rangeFormula(y1, 19077, -1191);
            u = rangeFormula(u, 18724, -1169);
            v = rangeFormula(v, 18724, -1169);
        }
        // Each pair's value sits in both of its lanes: take the even lane of
        // one and the odd lane of the other.
        __m128i first, second;
        if (k.toVideo) { // Cb Y0 | Cr Y1
            first = _mm_or_si128(_mm_and_si128(u, evenLanes), _mm_andnot_si128(evenLanes, y0));
            second = _mm_or_si128(_mm_and_si128(v, evenLanes), _mm_andnot_si128(evenLanes, y1));
        } else { // Y0 Cb | Y1 Cr
            first = _mm_or_si128(_mm_and_si128(y0, evenLanes), _mm_andnot_si128(evenLanes, u));
            second = _mm_or_si128(_mm_and_si128(y1, evenLanes), _mm_andnot_si128(evenLanes, v));
        }
        const __m128i lo = _mm_unpacklo_epi32(first, second), hi = _mm_unpackhi_epi32(first, second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(lo, hi));
    }
    return i;
}
#endif

inline int pairsOf(int width) { return width > 0 ? (width + 1) / 2 : 0; }

// The range-only passes: each pair's bytes swap places two by two (Cb Y Cr Y
// <-> Y Cb Y Cr), the new first and third through 'even', the others through 'odd'.
void swapThroughTables(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                       int destinationRowBytes, int rows, const uint8_t* even, const uint8_t* odd)
{
    const int pairs = pairsOf(width);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* s = source + intptr_t(r) * sourceRowBytes;
        uint8_t* d = destination + intptr_t(r) * destinationRowBytes;
        for (int i = 0; i < pairs; ++i, s += 4, d += 4) {
            const uint8_t a = s[0], b = s[1], c = s[2], e = s[3];
            d[0] = even[b];
            d[1] = odd[a];
            d[2] = even[e];
            d[3] = odd[c];
        }
    }
}

void matrixRows(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes, int destinationRowBytes,
                int rows, const MatrixKernel& k, void (*pair)(const uint8_t*, uint8_t*))
{
    const int pairs = pairsOf(width);
    for (int r = 0; r < rows; ++r) {
        const uint8_t* s = source + intptr_t(r) * sourceRowBytes;
        uint8_t* d = destination + intptr_t(r) * destinationRowBytes;
        int i = 0;
#if defined(__SSE2__)
        i = matrixSse2(s, d, pairs, k);
#else
        (void)k;
#endif
        for (; i < pairs; ++i)
            pair(s + 4 * i, d + 4 * i);
    }
}

#if defined(__SSE2__)
// AVX2 where the processor has it, unless PIXCONV_SIMD holds the process to
// SSE2 (as it does the converter), so tests can run either path.
bool avx2Allowed()
{
    static const bool allowed = [] {
        const char* env = std::getenv("PIXCONV_SIMD");
        return __builtin_cpu_supports("avx2") && !(env && std::strcmp(env, "sse2") == 0);
    }();
    return allowed;
}

#define CK_AVX2 __attribute__((target("avx2")))
#define CK_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// ((x * m >> 8) + 1056) >> 6 on 16-bit lanes holding 0..255 (exact: x << 8 fits).
CK_AVX2_INLINE __m256i videoRange(__m256i x, __m256i m)
{
    const __m256i scaled = _mm256_mulhi_epu16(_mm256_slli_epi16(x, 8), m);
    return _mm256_srai_epi16(_mm256_add_epi16(scaled, _mm256_set1_epi16(1056)), 6);
}

// Two 8-lane sums >> 14, clamped to 0..255, as 16-bit lanes (per 128-bit
// half: four of a, then four of b).
CK_AVX2_INLINE __m256i clampShift14x16(__m256i a, __m256i b)
{
    const __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(a, 14), _mm256_srai_epi32(b, 14));
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// The decoding matrix pass straight from 4:2:2 planes, 16 pairs a step:
// per pair chroma = -1892 cb - 3393 cr + 676432, Y = 16387 y + chroma,
// U = 16679 cb + 1861 cr - 275968, V = 1239 cb + 16794 cr - 211072, each
// >> 14 and clamped, then the video-range formulas, as swapMatrixPair. Each
// 32-bit lane holds one pair's Cb | Cr << 16, so one multiply-add per output
// gives the sum exactly. Returns the pairs done.
CK_AVX2 int planesMatrixAvx2(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, uint8_t* d, int pairs)
{
    const __m256i kChroma = _mm256_set1_epi32(int32_t(uint16_t(-1892)) | int32_t(uint32_t(uint16_t(-3393)) << 16));
    const __m256i kU = _mm256_set1_epi32(16679 | 1861 << 16), kV = _mm256_set1_epi32(1239 | 16794 << 16);
    const __m256i kY = _mm256_set1_epi32(16387);
    const __m256i cChroma = _mm256_set1_epi32(676432), cU = _mm256_set1_epi32(-275968), cV = _mm256_set1_epi32(-211072);
    const __m256i lumaM = _mm256_set1_epi16(14070), chromaM = _mm256_set1_epi16(14336), low = _mm256_set1_epi32(0xFF);
    int i = 0;
    for (; i + 16 <= pairs; i += 16) {
        // Pair j of the step in 32-bit lane j of the half (pairs 0-7, 8-15).
        const __m256i ys = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(py + 2 * i));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pu + i));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pv + i));
        __m256i out[2][4]; // per half: Y0, Y1, U, V sums
        for (int h = 0; h < 2; ++h) {
            const __m128i uh = h ? _mm_srli_si128(u, 8) : u, vh = h ? _mm_srli_si128(v, 8) : v;
            const __m256i cbcr =
                _mm256_or_si256(_mm256_cvtepu8_epi32(uh), _mm256_slli_epi32(_mm256_cvtepu8_epi32(vh), 16));
            const __m256i yw = _mm256_cvtepu8_epi16(h ? _mm256_extracti128_si256(ys, 1) : _mm256_castsi256_si128(ys));
            const __m256i y0 = _mm256_and_si256(yw, low), y1 = _mm256_srli_epi32(yw, 16);
            const __m256i chroma = _mm256_add_epi32(_mm256_madd_epi16(cbcr, kChroma), cChroma);
            out[h][0] = _mm256_add_epi32(_mm256_madd_epi16(y0, kY), chroma);
            out[h][1] = _mm256_add_epi32(_mm256_madd_epi16(y1, kY), chroma);
            out[h][2] = _mm256_add_epi32(_mm256_madd_epi16(cbcr, kU), cU);
            out[h][3] = _mm256_add_epi32(_mm256_madd_epi16(cbcr, kV), cV);
        }
        // 16-bit lanes in pair order 0-3 8-11 4-7 12-15.
        const __m256i y0 = videoRange(clampShift14x16(out[0][0], out[1][0]), lumaM);
        const __m256i y1 = videoRange(clampShift14x16(out[0][1], out[1][1]), lumaM);
        const __m256i cb = videoRange(clampShift14x16(out[0][2], out[1][2]), chromaM);
        const __m256i cr = videoRange(clampShift14x16(out[0][3], out[1][3]), chromaM);
        // Cb Y0 Cr Y1 per pair: (Cb | Y0 << 8) and (Cr | Y1 << 8) as 16-bit
        // lanes, interleaved into 32-bit pairs.
        const __m256i first = _mm256_or_si256(cb, _mm256_slli_epi16(y0, 8));
        const __m256i second = _mm256_or_si256(cr, _mm256_slli_epi16(y1, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), _mm256_unpacklo_epi16(first, second));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i + 32), _mm256_unpackhi_epi16(first, second));
    }
    return i;
}
#endif

} // namespace

void swapMatrixPackPlanes(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* destination, int pairs)
{
    int i = 0;
#if defined(__SSE2__)
    if (avx2Allowed())
        i = planesMatrixAvx2(luma, cb, cr, destination, pairs);
#endif
    // The rest packed into the row, then through the pass in place.
    uint8_t* d = destination + 4 * i;
    for (int k = i; k < pairs; ++k, d += 4) {
        d[0] = luma[2 * k];
        d[1] = cb[k];
        d[2] = luma[2 * k + 1];
        d[3] = cr[k];
    }
    if (i < pairs)
        swapMatrixPack16(destination + 4 * i, destination + 4 * i, 2 * (pairs - i), 4 * (pairs - i), 4 * (pairs - i),
                         1);
}

void widenScaleSwap16Rows(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                          int destinationRowBytes, int rows)
{
    const Tables& t = tables();
    swapThroughTables(source, destination, width, sourceRowBytes, destinationRowBytes, rows, t.widenY.data(),
                      t.widenC.data());
}

void widenScaleSwap16(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                      int destinationRowBytes, int rows)
{
    const Tables& t = tables();
    swapThroughTables(source, destination, width, sourceRowBytes, destinationRowBytes, rows, t.narrowC.data(),
                      t.narrowY.data());
}

void matrixPack16(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes, int destinationRowBytes,
                  int rows)
{
    // In: Cb Y0 Cr Y1. Out: Y0 Cb Y1 Cr, widened to full range.
    static const MatrixKernel k = {{1662, 16499, 3207, 0},
                                   {1662, 0, 3207, 16499},
                                   {16217, 0, -1822, 0},
                                   {-1177, 0, 16114, 0},
                                   -625072,
                                   254592,
                                   185216,
                                   false};
    matrixRows(source, destination, width, sourceRowBytes, destinationRowBytes, rows, k, &matrixPair);
}

void swapMatrixPack16(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                      int destinationRowBytes, int rows)
{
    // In: Y0 Cb Y1 Cr. Out: Cb Y0 Cr Y1, narrowed to video range. May run in place.
    static const MatrixKernel k = {{16387, -1892, 0, -3393},
                                   {0, -1892, 16387, -3393},
                                   {0, 16679, 0, 1861},
                                   {0, 1239, 0, 16794},
                                   676432,
                                   -275968,
                                   -211072,
                                   true};
    matrixRows(source, destination, width, sourceRowBytes, destinationRowBytes, rows, k, &swapMatrixPair);
}

} // namespace Core
} // namespace QMX
