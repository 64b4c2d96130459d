// Decoded libavcodec pictures packed into 'v210' and '2vuy' rows, with
// vector paths where the processor has them and scalar ones as reference.
#include "picture.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace codeckit {

namespace {

// Plane sample at (x, y) as a 10-bit value.
struct PlaneReader {
    const uint8_t* base;
    int stride;
    int shift; // left shift (8-bit samples) or right shift (12-bit) to 10 bits
    bool wide;
    int bits;
    inline int at(int x, int y) const
    {
        const uint8_t* row = base + intptr_t(y) * stride;
        if (!wide) return row[x] << 2;
        const int v = reinterpret_cast<const uint16_t*>(row)[x];
        return bits > 10 ? v >> (bits - 10) : v << (10 - bits);
    }
};

bool planarLayout(const AVFrame& frame, const AVPixFmtDescriptor*& d)
{
    d = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL)) ||
        !(d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components < 3)
        return false;
    const int bits = d->comp[0].depth;
    if (bits < 8 || bits > 12) return false;
    for (int c = 0; c < 3; ++c)
        if (d->comp[c].depth != bits || d->comp[c].plane != c) return false;
    return true;
}

PlaneReader reader(const AVFrame& frame, const AVPixFmtDescriptor* d, int plane)
{
    const int bits = d->comp[0].depth;
    return {frame.data[plane], frame.linesize[plane], 0, bits > 8, bits};
}

// 'v210' keeps codes 0-3 and 1020-1023 out of the picture (they are reserved).
inline uint32_t legal(int v10) { return uint32_t(v10 < 4 ? 4 : (v10 > 1019 ? 1019 : v10)); }

inline uint8_t to8(int v10) { return uint8_t(std::min(255, (v10 + 2) >> 2)); }

// One 'v210' group (six pixels, four words) from 10-bit planes.
inline void v210Group(const uint16_t* py, const uint16_t* pu, const uint16_t* pv, uint32_t* o)
{
    o[0] = legal(pu[0]) | legal(py[0]) << 10 | legal(pv[0]) << 20;
    o[1] = legal(py[1]) | legal(pu[1]) << 10 | legal(py[2]) << 20;
    o[2] = legal(pv[1]) | legal(py[3]) << 10 | legal(pu[2]) << 20;
    o[3] = legal(py[4]) | legal(pv[2]) << 10 | legal(py[5]) << 20;
}

// The same groups, two at a time in the two 128-bit halves of an AVX2
// register: each half loads eight luma and four of each chroma (using six and
// three), so it runs only while those loads stay inside the row; the return
// says how many groups it packed. Samples are clamped as unsigned 16-bit
// values, exactly as legal() does.
__attribute__((target("avx2"))) int v210GroupsAvx2(const uint16_t* py, const uint16_t* pu, const uint16_t* pv,
                                                   uint32_t* o, int groups, int lumaWidth, int chromaWidth)
{
    // Per half: the pairs (a, b) of each word's low and middle field, a + b * 1024 by one
    // multiply-add, and the high field c of each word in its low 16 bits.
    //   words: u0 y0 v0 | y1 u1 y2 | v1 y3 u2 | y4 v2 y5
    //   luma vector y0..y7, chroma vector u0 u1 u2 u3 v0 v1 v2 v3
    const __m256i lumaAb = _mm256_setr_epi8(-1, -1, 0, 1, 2, 3, -1, -1, -1, -1, 6, 7, 8, 9, -1, -1, //
                                            -1, -1, 0, 1, 2, 3, -1, -1, -1, -1, 6, 7, 8, 9, -1, -1);
    const __m256i chromaAb = _mm256_setr_epi8(0, 1, -1, -1, -1, -1, 2, 3, 10, 11, -1, -1, -1, -1, 12, 13, //
                                              0, 1, -1, -1, -1, -1, 2, 3, 10, 11, -1, -1, -1, -1, 12, 13);
    const __m256i lumaC = _mm256_setr_epi8(-1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1, 10, 11, -1, -1, //
                                           -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1, 10, 11, -1, -1);
    const __m256i chromaC = _mm256_setr_epi8(8, 9, -1, -1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1, //
                                             8, 9, -1, -1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1);
    const __m256i low = _mm256_set1_epi16(4), high = _mm256_set1_epi16(1019);
    const __m256i weights = _mm256_set1_epi32(1 | (1024 << 16));
    int g = 0;
    for (; g + 2 <= groups && 6 * g + 14 <= lumaWidth && 3 * g + 7 <= chromaWidth; g += 2) {
        const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + 6 * g));
        const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + 6 * g + 6));
        const __m128i c0 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pu + 3 * g)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pv + 3 * g)));
        const __m128i c1 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pu + 3 * g + 3)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pv + 3 * g + 3)));
        __m256i y = _mm256_inserti128_si256(_mm256_castsi128_si256(y0), y1, 1);
        __m256i c = _mm256_inserti128_si256(_mm256_castsi128_si256(c0), c1, 1);
        y = _mm256_min_epu16(_mm256_max_epu16(y, low), high);
        c = _mm256_min_epu16(_mm256_max_epu16(c, low), high);
        const __m256i ab = _mm256_or_si256(_mm256_shuffle_epi8(y, lumaAb), _mm256_shuffle_epi8(c, chromaAb));
        const __m256i hi = _mm256_or_si256(_mm256_shuffle_epi8(y, lumaC), _mm256_shuffle_epi8(c, chromaC));
        const __m256i words = _mm256_or_si256(_mm256_madd_epi16(ab, weights), _mm256_slli_epi32(hi, 20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 4 * g), words);
    }
    return g;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// 8-bit samples from 10-bit ones, (v + 2) >> 2 saturated at 255 as to8()
// does, for eight values in 16-bit lanes (any 16-bit input gives to8's result).
inline __m128i to8x8(__m128i v)
{
    return _mm_srli_epi16(_mm_adds_epu16(v, _mm_set1_epi16(2)), 2);
}

// '2vuy' from 10-bit 4:2:2 planes, sixteen pixels at a time while they lie
// whole inside the row (SSE2, every x86-64 processor has it); returns the
// pixels it packed.
int twoVuy422Sse2(const uint16_t* py, const uint16_t* pu, const uint16_t* pv, uint8_t* o, int width, int chromaWidth)
{
    int x = 0;
    for (; x + 16 <= width && x / 2 + 8 <= chromaWidth; x += 16) {
        const __m128i ya = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + x));
        const __m128i yb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + x + 8));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pu + x / 2));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pv + x / 2));
        const __m128i luma = _mm_packus_epi16(to8x8(ya), to8x8(yb));
        const __m128i uv8 = _mm_packus_epi16(to8x8(u), to8x8(v)); // u0..u7 v0..v7
        const __m128i uv = _mm_unpacklo_epi8(uv8, _mm_srli_si128(uv8, 8)); // u0 v0 u1 v1 ...
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * x), _mm_unpacklo_epi8(uv, luma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * x + 16), _mm_unpackhi_epi8(uv, luma));
    }
    return x;
}

} // namespace

void blackV210Rows(uint8_t* out, uint32_t rowBytes, uint64_t rows, int width)
{
    // Y 64, Cb and Cr 512 in each group's four words; the row's padding zero.
    constexpr uint32_t kChromaLumaChroma = 512u | 64u << 10 | 512u << 20, kLumaChromaLuma = 64u | 512u << 10 | 64u << 20;
    const uint64_t groupBytes = std::min<uint64_t>(uint64_t((width + 5) / 6) * 16, rowBytes);
    for (uint64_t y = 0; y < rows; ++y) {
        uint8_t* row = out + y * rowBytes;
        for (uint64_t i = 0; i + 4 <= groupBytes; i += 4) {
            const uint32_t word = (i / 4) % 2 ? kLumaChromaLuma : kChromaLumaChroma;
            for (int b = 0; b < 4; ++b) row[i + uint64_t(b)] = uint8_t(word >> (8 * b));
        }
        std::fill(row + groupBytes, row + rowBytes, uint8_t(0));
    }
}

bool packV210(const AVFrame& frame, uint8_t* out, uint32_t rowBytes, uint64_t capacity, PackPath path)
{
    const AVPixFmtDescriptor* d = nullptr;
    if (!planarLayout(frame, d) || d->log2_chroma_w != 1 || d->log2_chroma_h != 0) return false;
    const int w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0 || uint64_t((w + 5) / 6) * 16 > rowBytes || uint64_t(rowBytes) * h > capacity) return false;
    // A destination taller than the picture (a stream coded in more rows
    // than it shows, read at its stored height) gets black there, never
    // whatever the memory held.
    blackV210Rows(out + uint64_t(rowBytes) * h, rowBytes, capacity / rowBytes - uint64_t(h), w);
    const bool vector = path == PackPath::Fastest && d->comp[0].depth == 10 && hasAvx2();
    const int groups = w / 6, chromaWidth = (w + 1) / 2;
    auto vectorGroups = [&](int y, uint32_t* o) {
        if (!vector) return 0;
        return v210GroupsAvx2(reinterpret_cast<const uint16_t*>(frame.data[0] + intptr_t(y) * frame.linesize[0]),
                              reinterpret_cast<const uint16_t*>(frame.data[1] + intptr_t(y) * frame.linesize[1]),
                              reinterpret_cast<const uint16_t*>(frame.data[2] + intptr_t(y) * frame.linesize[2]), o,
                              groups, w, chromaWidth);
    };
    if (d->comp[0].depth == 10 && w % 6 == 0) {
        // The common case: whole groups of 10-bit samples, no conversion.
        for (int y = 0; y < h; ++y) {
            const uint16_t* py = reinterpret_cast<const uint16_t*>(frame.data[0] + intptr_t(y) * frame.linesize[0]);
            const uint16_t* pu = reinterpret_cast<const uint16_t*>(frame.data[1] + intptr_t(y) * frame.linesize[1]);
            const uint16_t* pv = reinterpret_cast<const uint16_t*>(frame.data[2] + intptr_t(y) * frame.linesize[2]);
            uint32_t* o = reinterpret_cast<uint32_t*>(out + uint64_t(y) * rowBytes);
            const int done = vectorGroups(y, o);
            py += 6 * done, pu += 3 * done, pv += 3 * done, o += 4 * done;
            for (int g = done; g < groups; ++g, py += 6, pu += 3, pv += 3, o += 4)
                v210Group(py, pu, pv, o);
            uint8_t* end = out + uint64_t(y) * rowBytes + rowBytes;
            std::fill(reinterpret_cast<uint8_t*>(o), end, uint8_t(0));
        }
        return true;
    }
    const PlaneReader Y = reader(frame, d, 0), U = reader(frame, d, 1), V = reader(frame, d, 2);
    for (int y = 0; y < h; ++y) {
        uint32_t* o = reinterpret_cast<uint32_t*>(out + uint64_t(y) * rowBytes);
        // Samples past the width (a last partial group) are 0.
        auto luma = [&](int x) { return x < w ? legal(Y.at(x, y)) : 0u; };
        auto cb = [&](int x) { return x < (w + 1) / 2 ? legal(U.at(x, y)) : 0u; };
        auto cr = [&](int x) { return x < (w + 1) / 2 ? legal(V.at(x, y)) : 0u; };
        const int done = vectorGroups(y, o);
        int x = 6 * done, c = 3 * done;
        o += 4 * done;
        for (; x < w; x += 6, c += 3) {
            *o++ = cb(c) | luma(x) << 10 | cr(c) << 20;
            *o++ = luma(x + 1) | cb(c + 1) << 10 | luma(x + 2) << 20;
            *o++ = cr(c + 1) | luma(x + 3) << 10 | cb(c + 2) << 20;
            *o++ = luma(x + 4) | cr(c + 2) << 10 | luma(x + 5) << 20;
        }
        uint8_t* end = out + uint64_t(y) * rowBytes + rowBytes;
        std::fill(reinterpret_cast<uint8_t*>(o), end, uint8_t(0));
    }
    return true;
}

bool pack2vuy(const AVFrame& frame, uint8_t* out, uint32_t rowBytes, PackPath path)
{
    const AVPixFmtDescriptor* d = nullptr;
    if (!planarLayout(frame, d)) return false;
    const int w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0 || uint64_t(w + 1) / 2 * 4 > rowBytes) return false;
    const int cx = d->log2_chroma_w, cy = d->log2_chroma_h;
    const PlaneReader Y = reader(frame, d, 0), U = reader(frame, d, 1), V = reader(frame, d, 2);
    const int cw = AV_CEIL_RSHIFT(w, cx);
    // 10-bit 4:2:2 (ProRes 422) goes sixteen pixels at a time.
    const bool vector = path == PackPath::Fastest && d->comp[0].depth == 10 && cx == 1 && cy == 0;
    for (int y = 0; y < h; ++y) {
        uint8_t* o = out + uint64_t(y) * rowBytes;
        const int yc = y >> cy;
        int x = 0;
        if (vector) {
            x = twoVuy422Sse2(reinterpret_cast<const uint16_t*>(frame.data[0] + intptr_t(y) * frame.linesize[0]),
                            reinterpret_cast<const uint16_t*>(frame.data[1] + intptr_t(y) * frame.linesize[1]),
                            reinterpret_cast<const uint16_t*>(frame.data[2] + intptr_t(y) * frame.linesize[2]), o,
                            w, cw);
            o += 2 * x;
        }
        for (; x < w; x += 2) {
            int u, v;
            if (cx == 0) {
                // Full-resolution chroma: [1 2 1] / 4 around the pair's first sample.
                const int l = std::max(x - 1, 0), r = std::min(x + 1, w - 1);
                u = (U.at(l, yc) + 2 * U.at(x, yc) + U.at(r, yc) + 2) >> 2;
                v = (V.at(l, yc) + 2 * V.at(x, yc) + V.at(r, yc) + 2) >> 2;
            } else {
                const int xc = std::min(x >> cx, cw - 1);
                u = U.at(xc, yc);
                v = V.at(xc, yc);
            }
            o[0] = to8(u);
            o[1] = to8(Y.at(x, y));
            o[2] = to8(v);
            o[3] = to8(Y.at(std::min(x + 1, w - 1), y));
            o += 4;
        }
    }
    return true;
}

} // namespace codeckit
