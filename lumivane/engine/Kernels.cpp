// The per-frame gamut counting kernels: SSE2 over whole blocks, counts kept
// in vector lanes and widened before they can overflow, the tail after the
// last whole vector done scalar, so nothing past the plane's samples is read.
#include "ErrorTracker.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Sums the eight 16-bit lanes of acc (each a count of at most 32767) into a
// 64-bit total.
inline std::uint64_t sum16(__m128i acc)
{
    // madd reads the lanes as signed and adds neighbouring pairs, so a lane above 32767 would
    // count as negative. Eight lanes of 4096 give four sums of 8192 and a total of 32768.
    __m128i s = _mm_madd_epi16(acc, _mm_set1_epi16(1)); // four 32-bit sums
    alignas(16) std::int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v), s);
    return std::uint64_t(std::uint32_t(v[0])) + std::uint32_t(v[1]) + std::uint32_t(v[2]) + std::uint32_t(v[3]);
}

// Spills the lanes to memory and searches them as signed values. Lanes must not be negative:
// widening to 32 bits would turn -1 into 4294967295.
inline std::uint32_t horizontalMin16(__m128i v)
{
    alignas(16) std::int16_t a[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(a), v);
    return std::uint32_t(*std::min_element(a, a + 8));
}

inline std::uint32_t horizontalMax16(__m128i v)
{
    alignas(16) std::int16_t a[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(a), v);
    return std::uint32_t(*std::max_element(a, a + 8));
}

// Lane counters are flushed after this many vectors (well below 32767).
constexpr std::uint32_t kFlushEvery = 4096;
#endif

} // namespace

// Fills out in pairs per component, red, green, blue: the even entry holds the count below lower
// with the lowest value, the odd one the count above upper with the highest. The vector loop
// leaves i at the first pixel it did not take, and the scalar loop carries on from there into the
// same totals. With no pixels the counts are 0, the lowest 0x7FFF and the highest 0.
void countRgbErrors(std::uint16_t lower, std::uint16_t upper, const std::uint32_t* rgb, std::uint32_t pixels,
                    PixelCount out[6])
{
    std::uint64_t under[3] = {0, 0, 0}, over[3] = {0, 0, 0};
    std::uint32_t mn[3] = {0x7FFF, 0x7FFF, 0x7FFF}, mx[3] = {0, 0, 0};
    std::uint32_t i = 0;
#if defined(__SSE2__)
    {
        // The vector compares are signed, so limits must stay at or below 32767 to give the same
        // result as the unsigned scalar loop.
        const __m128i lo = _mm_set1_epi16(std::int16_t(lower)), hi = _mm_set1_epi16(std::int16_t(upper));
        const __m128i mask = _mm_set1_epi32(0x3FF);
        __m128i cu[3], co[3], vmn[3], vmx[3];
        for (int c = 0; c < 3; ++c) {
            cu[c] = co[c] = vmx[c] = _mm_setzero_si128();
            vmn[c] = _mm_set1_epi16(0x7FFF);
        }
        std::uint32_t run = 0;
        for (; i + 8 <= pixels; i += 8) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + i + 4));
            // Each pack joins four fields from a and four from b into eight 16-bit lanes. Its
            // signed saturation never acts, as a field is at most 1023. Red needs no mask because
            // the shift by 22 leaves just its ten bits.
            __m128i f[3] = {
                _mm_packs_epi32(_mm_srli_epi32(a, 22), _mm_srli_epi32(b, 22)),
                _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 12), mask), _mm_and_si128(_mm_srli_epi32(b, 12), mask)),
                _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 2), mask), _mm_and_si128(_mm_srli_epi32(b, 2), mask)),
            };
            for (int c = 0; c < 3; ++c) {
                // A true compare sets the lane to all ones, which is -1, so subtracting it adds 1
                // to the count.
                cu[c] = _mm_sub_epi16(cu[c], _mm_cmplt_epi16(f[c], lo));
                co[c] = _mm_sub_epi16(co[c], _mm_cmpgt_epi16(f[c], hi));
                vmn[c] = _mm_min_epi16(vmn[c], f[c]);
                vmx[c] = _mm_max_epi16(vmx[c], f[c]);
            }
            // A lane gains at most 1 per vector, so it holds no more than 4096 here, after 32768
            // pixels. The extremes cannot overflow and run on through the flush.
            if (++run == kFlushEvery) {
                for (int c = 0; c < 3; ++c) {
                    under[c] += sum16(cu[c]);
                    over[c] += sum16(co[c]);
                    cu[c] = co[c] = _mm_setzero_si128();
                }
                run = 0;
            }
        }
        // Adds what was counted since the last flush. If no whole vector was read, this yields
        // zero counts and the starting extremes, which the scalar loop can go on from.
        for (int c = 0; c < 3; ++c) {
            under[c] += sum16(cu[c]);
            over[c] += sum16(co[c]);
            mn[c] = horizontalMin16(vmn[c]);
            mx[c] = horizontalMax16(vmx[c]);
        }
    }
#endif
    // After the vector loop at most seven pixels remain: of 1925, those from 1920 to 1924. Without
    // SSE2 this loop does the whole plane.
    for (; i < pixels; ++i) {
        std::uint32_t w = rgb[i];
        // The word 0x40100403 gives 256 for all three components; the two lowest bits are dropped.
        std::uint32_t c[3] = {w >> 22, (w >> 12) & 0x3FF, (w >> 2) & 0x3FF};
        for (int j = 0; j < 3; ++j) {
            under[j] += c[j] < lower;
            over[j] += c[j] > upper;
            mn[j] = std::min(mn[j], c[j]);
            mx[j] = std::max(mx[j], c[j]);
        }
    }
    for (int j = 0; j < 3; ++j) {
        // The cast loses nothing, since a count cannot exceed pixels, itself a 32-bit number.
        out[2 * j] = {std::uint32_t(under[j]), mn[j]};
        out[2 * j + 1] = {std::uint32_t(over[j]), mx[j]};
    }
}

void countLumaErrors(std::uint8_t lower, std::uint8_t upper, const std::uint8_t* luma, std::uint32_t pixels,
                     PixelCount out[2])
{
    std::uint64_t under = 0, over = 0;
    std::uint8_t mn = 255, mx = 0;
    std::uint32_t i = 0;
#if defined(__SSE2__)
    {
        // Unsigned compares through signed ones: values and limits offset by 128.
        const __m128i bias = _mm_set1_epi8(char(0x80));
        // Flipping the top bit keeps the order under a signed compare: 16 becomes -112 and 200
        // becomes 72.
        const __m128i lo = _mm_set1_epi8(char(lower ^ 0x80)), hi = _mm_set1_epi8(char(upper ^ 0x80));
        const __m128i zero = _mm_setzero_si128();
        __m128i cu = zero, co = zero, vmn = _mm_set1_epi8(char(0xFF)), vmx = zero;
        __m128i su = zero, so = zero; // 64-bit sums
        std::uint32_t run = 0;
        for (; i + 16 <= pixels; i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + i));
            __m128i s = _mm_xor_si128(v, bias);
            cu = _mm_sub_epi8(cu, _mm_cmplt_epi8(s, lo));
            co = _mm_sub_epi8(co, _mm_cmpgt_epi8(s, hi));
            // The extremes use v, not the offset s, because these byte operations are already
            // unsigned.
            vmn = _mm_min_epu8(vmn, v);
            vmx = _mm_max_epu8(vmx, v);
            // One more vector could wrap a lane from 255 to 0 and lose 256 pixels from the count.
            if (++run == 255) { // byte lanes hold at most 255
                // The sum of absolute differences from zero adds up the bytes of each 8-byte half,
                // at most 2040, into a 64-bit lane.
                su = _mm_add_epi64(su, _mm_sad_epu8(cu, zero));
                so = _mm_add_epi64(so, _mm_sad_epu8(co, zero));
                cu = co = zero;
                run = 0;
            }
        }
        su = _mm_add_epi64(su, _mm_sad_epu8(cu, zero));
        so = _mm_add_epi64(so, _mm_sad_epu8(co, zero));
        alignas(16) std::uint64_t a[2], b[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(a), su);
        _mm_store_si128(reinterpret_cast<__m128i*>(b), so);
        under = a[0] + a[1];
        over = b[0] + b[1];
        alignas(16) std::uint8_t m1[16], m2[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(m1), vmn);
        _mm_store_si128(reinterpret_cast<__m128i*>(m2), vmx);
        mn = *std::min_element(m1, m1 + 16);
        mx = *std::max_element(m2, m2 + 16);
    }
#endif
    for (; i < pixels; ++i) {
        std::uint8_t v = luma[i];
        under += v < lower;
        over += v > upper;
        mn = std::min(mn, v);
        mx = std::max(mx, v);
    }
    out[0] = {std::uint32_t(under), mn};
    out[1] = {std::uint32_t(over), mx};
}

// Works like the RGB kernel but on ready 16-bit samples, so samples counts single values, not
// Cr/Cb pairs. The vector compares are signed here too: samples and limits must not exceed 32767.
void countChromaErrors(std::uint16_t lower, std::uint16_t upper, const std::uint16_t* chroma, std::uint32_t samples,
                       PixelCount out[2])
{
    std::uint64_t under = 0, over = 0;
    std::uint32_t mn = 0x7FFF, mx = 0;
    std::uint32_t i = 0;
#if defined(__SSE2__)
    {
        const __m128i lo = _mm_set1_epi16(std::int16_t(lower)), hi = _mm_set1_epi16(std::int16_t(upper));
        __m128i cu = _mm_setzero_si128(), co = cu, vmx = cu, vmn = _mm_set1_epi16(0x7FFF);
        std::uint32_t run = 0;
        for (; i + 8 <= samples; i += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + i));
            cu = _mm_sub_epi16(cu, _mm_cmplt_epi16(v, lo));
            co = _mm_sub_epi16(co, _mm_cmpgt_epi16(v, hi));
            vmn = _mm_min_epi16(vmn, v);
            vmx = _mm_max_epi16(vmx, v);
            if (++run == kFlushEvery) {
                under += sum16(cu);
                over += sum16(co);
                cu = co = _mm_setzero_si128();
                run = 0;
            }
        }
        // Has to run after the loop even when a flush has just happened; the lanes are then zero
        // and add nothing.
        under += sum16(cu);
        over += sum16(co);
        mn = horizontalMin16(vmn);
        mx = horizontalMax16(vmx);
    }
#endif
    for (; i < samples; ++i) {
        std::uint32_t v = chroma[i];
        under += v < lower;
        over += v > upper;
        mn = std::min(mn, v);
        mx = std::max(mx, v);
    }
    out[0] = {std::uint32_t(under), mn};
    out[1] = {std::uint32_t(over), mx};
}
