// Vector operations for the fast kernels, in three widths with the same
// meaning per 16-byte lane. `Sse2` works on one 16-byte lane; `Avx2` and
// `Avx512` (only where the including file is compiled for them) on two or
// four lanes that hold as many independent blocks side by side: their loads
// and stores take the block stride and fetch lane k from block k. A kernel
// written against these operations therefore gives identical bytes at every
// width.
//
// Everything here has internal linkage: each translation unit that includes
// this header gets its own copy, compiled for its own instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

// The pieces of a kernel are many small functions; they must melt into one
// loop body, with the vectors in registers rather than on the stack.
#define PIXCONV_INLINE inline __attribute__((always_inline))

namespace pixconv::detail {
namespace {

// The frame walk of the fast kernels: pointer-sized signed row offsets, so a
// negative row step walks a bottom-up frame.
template <class RowFn>
PIXCONV_INLINE void walkRows(std::uint32_t width, std::int32_t height, std::uint8_t* dst, std::int32_t dstRowBytes,
                             const std::uint8_t* src, std::int32_t srcRowBytes, RowFn row)
{
    if (height <= 0 || width == 0)
        return;
    for (std::int32_t r = 0; r < height; ++r)
        row(src + static_cast<std::ptrdiff_t>(r) * srcRowBytes, dst + static_cast<std::ptrdiff_t>(r) * dstRowBytes,
            width);
}

// The high 8 bytes of a vector to p, aligned or not. (_mm_storeh_pd stores
// through a double pointer, which the language requires to be aligned.)
PIXCONV_INLINE void storeHigh8(std::uint8_t* p, __m128i v)
{
    _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v));
}

struct Sse2 {
    using V = __m128i;
    static constexpr int kBlocks = 1;

    static V load(const std::uint8_t* p, std::ptrdiff_t) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static V load32(const std::uint8_t* p, std::ptrdiff_t)
    {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    }
    static V load64(const std::uint8_t* p, std::ptrdiff_t) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
    // A 32-bit value into lane 0 of each block: from p0 for the first block,
    // from p1 + (k - 1) * block for block k >= 1.
    static V loadFirst(const std::uint8_t* p0, const std::uint8_t*, std::ptrdiff_t) { return load32(p0, 0); }
    static void store(std::uint8_t* p, std::ptrdiff_t, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // The low or high 8 bytes of each block.
    static void storeLo64(std::uint8_t* p, std::ptrdiff_t, V v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
    static void storeHi64(std::uint8_t* p, std::ptrdiff_t, V v) { storeHigh8(p, v); }
    static V zero() { return _mm_setzero_si128(); }
    static V set16(std::int16_t a) { return _mm_set1_epi16(a); }
    static V set32(std::int32_t a) { return _mm_set1_epi32(a); }
    static V set16x8(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d, std::int16_t e,
                     std::int16_t f, std::int16_t g, std::int16_t h)
    {
        return _mm_setr_epi16(a, b, c, d, e, f, g, h);
    }

    static V andv(V a, V b) { return _mm_and_si128(a, b); }
    static V orv(V a, V b) { return _mm_or_si128(a, b); }
    static V add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    template <int N> static V srli16(V a) { return _mm_srli_epi16(a, N); }
    template <int N> static V slli16(V a) { return _mm_slli_epi16(a, N); }
    template <int N> static V srai16(V a) { return _mm_srai_epi16(a, N); }
    template <int N> static V srli32(V a) { return _mm_srli_epi32(a, N); }
    template <int N> static V slli32(V a) { return _mm_slli_epi32(a, N); }
    template <int N> static V srai32(V a) { return _mm_srai_epi32(a, N); }
    template <int N> static V srli64(V a) { return _mm_srli_epi64(a, N); }
    template <int N> static V slli64(V a) { return _mm_slli_epi64(a, N); }
    template <int N> static V bsrli(V a) { return _mm_srli_si128(a, N); }
    template <int N> static V bslli(V a) { return _mm_slli_si128(a, N); }
    static V madd(V a, V b) { return _mm_madd_epi16(a, b); }
    static V mulhi(V a, V b) { return _mm_mulhi_epi16(a, b); }
    static V mulhiu(V a, V b) { return _mm_mulhi_epu16(a, b); }
    static V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    // Unsigned saturating a - b per 16-bit lane.
    static V subsu16(V a, V b) { return _mm_subs_epu16(a, b); }
    static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
    static V packus16(V a, V b) { return _mm_packus_epi16(a, b); }
    static V avg8(V a, V b) { return _mm_avg_epu8(a, b); }
    static V avg16(V a, V b) { return _mm_avg_epu16(a, b); }
    static V min16(V a, V b) { return _mm_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm_max_epi16(a, b); }
    static V lo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V hi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    static V lo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V hi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V lo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V hi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V lo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V hi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
    // Lanes 0 and 1 from a, 2 and 3 from b, as _mm_shuffle_ps picks them.
    template <int Imm> static V shuf2(V a, V b)
    {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), Imm));
    }
    template <int Imm> static V shuf32(V a) { return _mm_shuffle_epi32(a, Imm); }
    // The same reorder of the four 16-bit lanes in each 64-bit half.
    template <int Imm> static V shuf16(V a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, Imm), Imm); }
    // The low 64 bits of b with the high 64 bits of a.
    static V blendLow64(V a, V b) { return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(a), _mm_castsi128_pd(b))); }
    // Byte order swapped in each 16-bit or 32-bit lane.
    static V bswap16(V x) { return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); }
    // The 16-bit halves swap by word shuffles, which need no register copies.
    static V bswap32(V x) { return bswap16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1)); }
#if defined(__AVX2__)
    // Byte shuffles and blends: only where the file is compiled for them.
    static V set8x16(const std::int8_t (&b)[16])
    {
        return _mm_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                             b[14], b[15]);
    }
    // Bytes N.. of the 32 bytes hi:lo.
    template <int N> static V alignr(V hi, V lo) { return _mm_alignr_epi8(hi, lo, N); }
    // The 32-bit units one further on, the last one repeated: a row's last
    // '2vuy' pairs beside their right neighbours.
    static V nextUnitsEnd(V v) { return alignr<4>(_mm_srli_si128(v, 12), v); }
    static V shuffle8(V a, V idx) { return _mm_shuffle_epi8(a, idx); }
    template <int Imm> static V blend16(V a, V b) { return _mm_blend_epi16(a, b, Imm); }
    static V blendv8(V a, V b, V mask) { return _mm_blendv_epi8(a, b, mask); }
#endif
    // -- added for the pixel-order kernels ('ay10', 8-bit '2vuy')
    // kBlocks * 16 contiguous bytes: one run of pixels across all blocks.
    static V loadRun(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void storeRun(std::uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // The same past the caches (p aligned to the vector's width); an sfence
    // must follow the last one before other threads read the bytes.
    static void streamRun(std::uint8_t* p, V v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }
    // The low 8 bytes of every block, then the high 8 bytes of every block,
    // to 16 * kBlocks consecutive bytes from p.
    static void storeHalves(std::uint8_t* p, V v) { storeRun(p, v); }
#if defined(__AVX2__)
    // Unsigned bytes of a times signed bytes of b, adjacent products summed
    // to signed 16 bits with saturation.
    static V maddubs(V a, V b) { return _mm_maddubs_epi16(a, b); }
#endif
    // -- added for the 8-bit '2vuy' to RGB stores
    // Lane k of a to p + 32k, lane k of b to p + 32k + 16: 32 * kBlocks
    // contiguous bytes, written whole.
    static void storeLanePairs(std::uint8_t* p, V a, V b)
    {
        storeRun(p, a);
        storeRun(p + 16, b);
    }
    // The 4-byte groups of the low halves of the lanes, then of the high
    // halves (as packus16 leaves two runs), in that order numbered g: lane b
    // of the result holds groups b, kBlocks + b, 2 kBlocks + b, 3 kBlocks + b.
    static V spreadGroups32(V v) { return v; }
    // -- added for four-byte RGB to 'v210'
    // v[0..kBlocks-1] as a square of 16-byte blocks, transposed: block l of
    // v[b] trades places with block b of v[l].
    static void transposeBlocks(V*) {}
    // -- added for the 'v210' unpack in pixel order
    // Lanes 1.. of a, then lane 0 of b: each block's successor.
    static V nextLane(V, V b) { return b; }
    // The 8-byte halves of three registers, low halves first, then high:
    // per half, for each block k, the half of block k of a, b, then c, as
    // 48 * kBlocks consecutive bytes from p.
    static void storeTriples(std::uint8_t* p, V a, V b, V c)
    {
        storeRun(p, lo64(a, b));
        storeRun(p + 16, blendLow64(a, c));
        storeRun(p + 32, hi64(b, c));
    }
};

#if defined(__AVX2__)
struct Avx2 {
    using V = __m256i;
    static constexpr int kBlocks = 2;

    static V load(const std::uint8_t* p, std::ptrdiff_t block)
    {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + block)), 1);
    }
    static V load32(const std::uint8_t* p, std::ptrdiff_t block)
    {
        std::int32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + block, 4);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_cvtsi32_si128(a)), _mm_cvtsi32_si128(b), 1);
    }
    static V load64(const std::uint8_t* p, std::ptrdiff_t block)
    {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + block)), 1);
    }
    static V loadFirst(const std::uint8_t* p0, const std::uint8_t* p1, std::ptrdiff_t)
    {
        std::int32_t a, b;
        std::memcpy(&a, p0, 4);
        std::memcpy(&b, p1, 4);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_cvtsi32_si128(a)), _mm_cvtsi32_si128(b), 1);
    }
    static void store(std::uint8_t* p, std::ptrdiff_t block, V v)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + block), _mm256_extracti128_si256(v, 1));
    }
    static void storeLo64(std::uint8_t* p, std::ptrdiff_t block, V v)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + block), _mm256_extracti128_si256(v, 1));
    }
    static void storeHi64(std::uint8_t* p, std::ptrdiff_t block, V v)
    {
        storeHigh8(p, _mm256_castsi256_si128(v));
        storeHigh8(p + block, _mm256_extracti128_si256(v, 1));
    }
    static V zero() { return _mm256_setzero_si256(); }
    static V set16(std::int16_t a) { return _mm256_set1_epi16(a); }
    static V set32(std::int32_t a) { return _mm256_set1_epi32(a); }
    static V set16x8(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d, std::int16_t e,
                     std::int16_t f, std::int16_t g, std::int16_t h)
    {
        return _mm256_setr_epi16(a, b, c, d, e, f, g, h, a, b, c, d, e, f, g, h);
    }

    static V andv(V a, V b) { return _mm256_and_si256(a, b); }
    static V orv(V a, V b) { return _mm256_or_si256(a, b); }
    static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    template <int N> static V srli16(V a) { return _mm256_srli_epi16(a, N); }
    template <int N> static V slli16(V a) { return _mm256_slli_epi16(a, N); }
    template <int N> static V srai16(V a) { return _mm256_srai_epi16(a, N); }
    template <int N> static V srli32(V a) { return _mm256_srli_epi32(a, N); }
    template <int N> static V slli32(V a) { return _mm256_slli_epi32(a, N); }
    template <int N> static V srai32(V a) { return _mm256_srai_epi32(a, N); }
    template <int N> static V srli64(V a) { return _mm256_srli_epi64(a, N); }
    template <int N> static V slli64(V a) { return _mm256_slli_epi64(a, N); }
    template <int N> static V bsrli(V a) { return _mm256_srli_si256(a, N); }
    template <int N> static V bslli(V a) { return _mm256_slli_si256(a, N); }
    static V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V mulhi(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    static V mulhiu(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V subsu16(V a, V b) { return _mm256_subs_epu16(a, b); }
    static V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V packus16(V a, V b) { return _mm256_packus_epi16(a, b); }
    static V avg8(V a, V b) { return _mm256_avg_epu8(a, b); }
    static V avg16(V a, V b) { return _mm256_avg_epu16(a, b); }
    static V min16(V a, V b) { return _mm256_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm256_max_epi16(a, b); }
    static V lo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V hi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    static V lo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V hi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V lo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V hi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V lo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V hi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    template <int Imm> static V shuf2(V a, V b)
    {
        return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), Imm));
    }
    template <int Imm> static V shuf32(V a) { return _mm256_shuffle_epi32(a, Imm); }
    template <int Imm> static V shuf16(V a) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, Imm), Imm); }
    static V blendLow64(V a, V b) { return _mm256_blend_epi32(a, b, 0x33); }
    static V bswap16(V x)
    {
        return _mm256_shuffle_epi8(x, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3,
                                                       2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    }
    static V bswap32(V x)
    {
        return _mm256_shuffle_epi8(x, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1,
                                                       0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    }
    static V set8x16(const std::int8_t (&b)[16])
    {
        return _mm256_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                                b[13], b[14], b[15], b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9],
                                b[10], b[11], b[12], b[13], b[14], b[15]);
    }
    template <int N> static V alignr(V hi, V lo) { return _mm256_alignr_epi8(hi, lo, N); }
    static V nextUnitsEnd(V v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7)); }
    static V shuffle8(V a, V idx) { return _mm256_shuffle_epi8(a, idx); }
    template <int Imm> static V blend16(V a, V b) { return _mm256_blend_epi16(a, b, Imm); }
    static V blendv8(V a, V b, V mask) { return _mm256_blendv_epi8(a, b, mask); }
    // -- added for the pixel-order kernels ('ay10', 8-bit '2vuy')
    static V loadRun(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storeRun(std::uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static void streamRun(std::uint8_t* p, V v) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v); }
    static void storeHalves(std::uint8_t* p, V v)
    {
        storeRun(p, _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    static V maddubs(V a, V b) { return _mm256_maddubs_epi16(a, b); }
    // -- added for the 8-bit '2vuy' to RGB stores
    static void storeLanePairs(std::uint8_t* p, V a, V b)
    {
        storeRun(p, _mm256_inserti128_si256(a, _mm256_castsi256_si128(b), 1));
        storeRun(p + 32, _mm256_permute2x128_si256(a, b, 0x31));
    }
    static void streamLanePairs(std::uint8_t* p, V a, V b)
    {
        streamRun(p, _mm256_inserti128_si256(a, _mm256_castsi256_si128(b), 1));
        streamRun(p + 32, _mm256_permute2x128_si256(a, b, 0x31));
    }
    static V spreadGroups32(V v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7)); }
    // -- added for four-byte RGB to 'v210'
    static void transposeBlocks(V* v)
    {
        const V a = v[0], b = v[1];
        v[0] = _mm256_permute2x128_si256(a, b, 0x20);
        v[1] = _mm256_permute2x128_si256(a, b, 0x31);
    }
    // -- added for the 'v210' unpack in pixel order
    static V nextLane(V a, V b) { return _mm256_permute2x128_si256(a, b, 0x21); }
    static void storeTriples(std::uint8_t* p, V a, V b, V c)
    {
        // Low halves to lane 0, high halves to lane 1; then the 16-byte
        // pieces in order.
        constexpr int kHalves = _MM_SHUFFLE(3, 1, 2, 0);
        const V a2 = _mm256_permute4x64_epi64(a, kHalves), b2 = _mm256_permute4x64_epi64(b, kHalves),
                c2 = _mm256_permute4x64_epi64(c, kHalves);
        const V t0 = lo64(a2, b2), t1 = blendLow64(a2, c2), t2 = hi64(b2, c2);
        storeRun(p, _mm256_permute2x128_si256(t0, t1, 0x20));
        storeRun(p + 32, _mm256_permute2x128_si256(t2, t0, 0x30));
        storeRun(p + 64, _mm256_permute2x128_si256(t1, t2, 0x31));
    }
};
#endif

#if defined(__AVX512BW__)
// Four blocks side by side in the four 16-byte lanes of a 64-byte vector:
// loads and stores fetch lane k from block k. Where the blocks are contiguous
// (a block stride of 16, a constant once inlined) one 64-byte access serves.
struct Avx512 {
    using V = __m512i;
    static constexpr int kBlocks = 4;

private:
    static __m128i at(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    // Four 128-bit parts into the lanes 0-3.
    static V join(__m128i a, __m128i b, __m128i c, __m128i d)
    {
        const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
        const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(c), d, 1);
        return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
    }
    // Lanes 1-3 out: the upper half once, then 32-byte extracts, which
    // issue at twice the rate of the 64-byte ones.
    static __m128i lane1(V v) { return _mm256_extracti128_si256(_mm512_castsi512_si256(v), 1); }
    static __m128i lane2(V v) { return _mm256_castsi256_si128(_mm512_extracti64x4_epi64(v, 1)); }
    static __m128i lane3(V v) { return _mm256_extracti128_si256(_mm512_extracti64x4_epi64(v, 1), 1); }
    static __m128i m32(const std::uint8_t* p)
    {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    }

public:
    static V load(const std::uint8_t* p, std::ptrdiff_t block)
    {
        if (block == 16)
            return _mm512_loadu_si512(p);
        return join(at(p), at(p + block), at(p + 2 * block), at(p + 3 * block));
    }
    static V load32(const std::uint8_t* p, std::ptrdiff_t block)
    {
        return join(m32(p), m32(p + block), m32(p + 2 * block), m32(p + 3 * block));
    }
    static V load64(const std::uint8_t* p, std::ptrdiff_t block)
    {
        auto q = [](const std::uint8_t* a) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)); };
        return join(q(p), q(p + block), q(p + 2 * block), q(p + 3 * block));
    }
    static V loadFirst(const std::uint8_t* p0, const std::uint8_t* p1, std::ptrdiff_t block)
    {
        return join(m32(p0), m32(p1), m32(p1 + block), m32(p1 + 2 * block));
    }
    static void store(std::uint8_t* p, std::ptrdiff_t block, V v)
    {
        if (block == 16) {
            _mm512_storeu_si512(p, v);
            return;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_castsi512_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + block), lane1(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * block), lane2(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 3 * block), lane3(v));
    }
    static void storeLo64(std::uint8_t* p, std::ptrdiff_t block, V v)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm512_castsi512_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + block), lane1(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 2 * block), lane2(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 3 * block), lane3(v));
    }
    static void storeHi64(std::uint8_t* p, std::ptrdiff_t block, V v)
    {
        storeHigh8(p, _mm512_castsi512_si128(v));
        storeHigh8(p + block, lane1(v));
        storeHigh8(p + 2 * block, lane2(v));
        storeHigh8(p + 3 * block, lane3(v));
    }
    static V zero() { return _mm512_setzero_si512(); }
    static V set16(std::int16_t a) { return _mm512_set1_epi16(a); }
    static V set32(std::int32_t a) { return _mm512_set1_epi32(a); }
    // Constants are spelled out whole (not broadcast from 16 bytes), so that
    // they fold into 64-byte constants in memory rather than a shuffle a step.
    static V set16x8(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d, std::int16_t e,
                     std::int16_t f, std::int16_t g, std::int16_t h)
    {
        return _mm512_set_epi16(h, g, f, e, d, c, b, a, h, g, f, e, d, c, b, a, h, g, f, e, d, c, b, a, h, g, f, e, d,
                                c, b, a);
    }

    static V andv(V a, V b) { return _mm512_and_si512(a, b); }
    static V orv(V a, V b) { return _mm512_or_si512(a, b); }
    static V add16(V a, V b) { return _mm512_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
    static V add32(V a, V b) { return _mm512_add_epi32(a, b); }
    template <int N> static V srli16(V a) { return _mm512_srli_epi16(a, N); }
    template <int N> static V slli16(V a) { return _mm512_slli_epi16(a, N); }
    template <int N> static V srai16(V a) { return _mm512_srai_epi16(a, N); }
    template <int N> static V srli32(V a) { return _mm512_srli_epi32(a, N); }
    template <int N> static V slli32(V a) { return _mm512_slli_epi32(a, N); }
    template <int N> static V srai32(V a) { return _mm512_srai_epi32(a, N); }
    template <int N> static V srli64(V a) { return _mm512_srli_epi64(a, N); }
    template <int N> static V slli64(V a) { return _mm512_slli_epi64(a, N); }
    template <int N> static V bsrli(V a) { return _mm512_bsrli_epi128(a, N); }
    template <int N> static V bslli(V a) { return _mm512_bslli_epi128(a, N); }
    static V madd(V a, V b) { return _mm512_madd_epi16(a, b); }
    static V mulhi(V a, V b) { return _mm512_mulhi_epi16(a, b); }
    static V mulhiu(V a, V b) { return _mm512_mulhi_epu16(a, b); }
    static V mullo16(V a, V b) { return _mm512_mullo_epi16(a, b); }
    static V subsu16(V a, V b) { return _mm512_subs_epu16(a, b); }
    static V packs32(V a, V b) { return _mm512_packs_epi32(a, b); }
    static V packus16(V a, V b) { return _mm512_packus_epi16(a, b); }
    static V avg8(V a, V b) { return _mm512_avg_epu8(a, b); }
    static V avg16(V a, V b) { return _mm512_avg_epu16(a, b); }
    static V min16(V a, V b) { return _mm512_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm512_max_epi16(a, b); }
    static V lo8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
    static V hi8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
    static V lo16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
    static V hi16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
    static V lo32(V a, V b) { return _mm512_unpacklo_epi32(a, b); }
    static V hi32(V a, V b) { return _mm512_unpackhi_epi32(a, b); }
    static V lo64(V a, V b) { return _mm512_unpacklo_epi64(a, b); }
    static V hi64(V a, V b) { return _mm512_unpackhi_epi64(a, b); }
    template <int Imm> static V shuf2(V a, V b)
    {
        return _mm512_castps_si512(_mm512_shuffle_ps(_mm512_castsi512_ps(a), _mm512_castsi512_ps(b), Imm));
    }
    template <int Imm> static V shuf32(V a) { return _mm512_shuffle_epi32(a, static_cast<_MM_PERM_ENUM>(Imm)); }
    template <int Imm> static V shuf16(V a) { return _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(a, Imm), Imm); }
    static V blendLow64(V a, V b) { return _mm512_mask_blend_epi64(0x55, a, b); }
    static V bswap16(V x)
    {
        static constexpr std::int8_t k[16] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
        return _mm512_shuffle_epi8(x, set8x16(k));
    }
    static V bswap32(V x)
    {
        static constexpr std::int8_t k[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
        return _mm512_shuffle_epi8(x, set8x16(k));
    }
    static V set8x16(const std::int8_t (&b)[16])
    {
        return _mm512_set_epi8(b[15], b[14], b[13], b[12], b[11], b[10], b[9], b[8], b[7], b[6], b[5], b[4], b[3],
                               b[2], b[1], b[0], b[15], b[14], b[13], b[12], b[11], b[10], b[9], b[8], b[7], b[6],
                               b[5], b[4], b[3], b[2], b[1], b[0], b[15], b[14], b[13], b[12], b[11], b[10], b[9],
                               b[8], b[7], b[6], b[5], b[4], b[3], b[2], b[1], b[0], b[15], b[14], b[13], b[12],
                               b[11], b[10], b[9], b[8], b[7], b[6], b[5], b[4], b[3], b[2], b[1], b[0]);
    }
    template <int N> static V alignr(V hi, V lo) { return _mm512_alignr_epi8(hi, lo, N); }
    static V nextUnitsEnd(V v)
    {
        return _mm512_permutexvar_epi32(_mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15), v);
    }
    static V shuffle8(V a, V idx) { return _mm512_shuffle_epi8(a, idx); }
    // The 8-lane immediate repeated over the four lanes.
    template <int Imm> static V blend16(V a, V b)
    {
        return _mm512_mask_blend_epi16(__mmask32(0x01010101u * unsigned(Imm & 0xFF)), a, b);
    }
    // The top bit of each mask byte picks b, as _mm_blendv_epi8 does.
    static V blendv8(V a, V b, V mask) { return _mm512_mask_blend_epi8(_mm512_movepi8_mask(mask), a, b); }
    // -- the pixel-order kernels' operations ('ay10', 8-bit '2vuy')
    static V loadRun(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static void storeRun(std::uint8_t* p, V v) { _mm512_storeu_si512(p, v); }
    static void streamRun(std::uint8_t* p, V v) { _mm512_stream_si512(reinterpret_cast<__m512i*>(p), v); }
    static void storeHalves(std::uint8_t* p, V v)
    {
        storeRun(p, _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), v));
    }
    static V maddubs(V a, V b) { return _mm512_maddubs_epi16(a, b); }
    // -- added for the 8-bit '2vuy' to RGB stores
    static void storeLanePairs(std::uint8_t* p, V a, V b)
    {
        storeRun(p, _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), b));
        storeRun(p + 64, _mm512_permutex2var_epi64(a, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), b));
    }
    static V spreadGroups32(V v)
    {
        return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 8, 2, 10, 1, 9, 3, 11, 4, 12, 6, 14, 5, 13, 7, 15), v);
    }
    // -- added for four-byte RGB to 'v210'
    static void transposeBlocks(V* v)
    {
        const V t0 = _mm512_shuffle_i64x2(v[0], v[1], 0x44), t1 = _mm512_shuffle_i64x2(v[0], v[1], 0xEE);
        const V t2 = _mm512_shuffle_i64x2(v[2], v[3], 0x44), t3 = _mm512_shuffle_i64x2(v[2], v[3], 0xEE);
        v[0] = _mm512_shuffle_i64x2(t0, t2, 0x88);
        v[1] = _mm512_shuffle_i64x2(t0, t2, 0xDD);
        v[2] = _mm512_shuffle_i64x2(t1, t3, 0x88);
        v[3] = _mm512_shuffle_i64x2(t1, t3, 0xDD);
    }
    // -- added for the 'v210' unpack in pixel order
    static V nextLane(V a, V b) { return _mm512_alignr_epi64(b, a, 2); }
    static void storeTriples(std::uint8_t* p, V a, V b, V c)
    {
        // Output quadword n: half n / 12 of block n % 12 / 3 of register
        // n % 3. Each 64-byte piece: a's and b's quadwords by one two-source
        // permute, c's merged in by a masked one.
        const V t0 = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 8, 0, 2, 10, 2, 4, 12), b);
        const V t1 = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(4, 6, 14, 6, 1, 9, 1, 3), b);
        const V t2 = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(11, 3, 5, 13, 5, 7, 15, 7), b);
        storeRun(p, _mm512_mask_permutexvar_epi64(t0, 0x24, _mm512_setr_epi64(0, 0, 0, 2, 2, 2, 4, 4), c));
        storeRun(p + 64, _mm512_mask_permutexvar_epi64(t1, 0x49, _mm512_setr_epi64(4, 6, 6, 6, 1, 1, 1, 3), c));
        storeRun(p + 128, _mm512_mask_permutexvar_epi64(t2, 0x92, _mm512_setr_epi64(3, 3, 5, 5, 5, 7, 7, 7), c));
    }
};
#endif

}  // namespace
// Three registers of 16-bit samples in stream order (24 samples a block, at
// most 10 bits each) packed as two 'v210' groups a block: lo the first, hi
// the second.
template <class S>
PIXCONV_INLINE void packV210Pair(typename S::V s0, typename S::V s1, typename S::V s2, typename S::V& lo,
                                 typename S::V& hi)
{
    using V = typename S::V;
    const V k = S::set16x8(1, 1024, 1, 1024, 1, 1024, 1, 1024);
    // Each 32-bit lane: two consecutive samples, the second 10 bits up.
    const V p0 = S::madd(s0, k), p1 = S::madd(s1, k), p2 = S::madd(s2, k);
    // Lanes 3n, 3n+1, 3n+2 of p0..p2 gathered apart.
    const V a = S::template shuf2<_MM_SHUFFLE(2, 0, 2, 0)>(
        S::template shuf2<_MM_SHUFFLE(3, 3, 0, 0)>(p0, p0), S::template shuf2<_MM_SHUFFLE(1, 1, 2, 2)>(p1, p2));
    const V b = S::template shuf2<_MM_SHUFFLE(2, 0, 2, 0)>(
        S::template shuf2<_MM_SHUFFLE(0, 0, 1, 1)>(p0, p1), S::template shuf2<_MM_SHUFFLE(2, 2, 3, 3)>(p1, p2));
    const V c = S::template shuf2<_MM_SHUFFLE(2, 0, 2, 0)>(
        S::template shuf2<_MM_SHUFFLE(1, 1, 2, 2)>(p0, p1), S::template shuf2<_MM_SHUFFLE(3, 3, 0, 0)>(p2, p2));
    const V m10 = S::set32(0x3FF);
    const V even = S::orv(a, S::template slli32<20>(S::andv(b, m10)));
    const V odd = S::orv(S::template srli32<10>(b), S::template slli32<10>(c));
    lo = S::lo32(even, odd);
    hi = S::hi32(even, odd);
}

// The same, stored as two 'v210' groups per block at d.
template <class S>
PIXCONV_INLINE void storeV210Pair(std::uint8_t* d, std::ptrdiff_t stride, typename S::V s0, typename S::V s1, typename S::V s2)
{
    typename S::V lo, hi;
    packV210Pair<S>(s0, s1, s2, lo, hi);
    S::store(d, stride, lo);
    S::store(d + 16, stride, hi);
}

}  // namespace pixconv::detail
