// The per-frame gamut counting kernels. Written as plain loops over fixed
// blocks that the compiler turns into SIMD code (this file builds with
// vectorisation on); the tail after the last whole block runs the same loop
// scalar, so nothing past the plane's samples is read.
#include "ErrorTracker.h"

#include <algorithm>

// Splits each word into three 10-bit fields, the layout rgbWord in FrameUnpack.cpp builds, and
// counts each component on its own. Results go out in pairs, from the top field down: the count
// below the lower limit with the minimum, then the count above the upper limit with the maximum.
// The middle field therefore lands in out[2] and out[3].
void countRgbErrors(std::uint16_t lower, std::uint16_t upper, const std::uint32_t* rgb, std::uint32_t pixels,
                    PixelCount out[6])
{
    std::uint32_t lo = lower, hi = upper;
    std::uint64_t under[3] = {0, 0, 0}, over[3] = {0, 0, 0};
    // A 10-bit field cannot reach 0x7FFF, so the first pixel replaces the starting minimum. With
    // zero pixels the result is minimum 0x7FFF and maximum 0 beside zero counts.
    std::uint32_t mn[3] = {0x7FFF, 0x7FFF, 0x7FFF}, mx[3] = {0, 0, 0};
    constexpr std::uint32_t kBlock = 16;
    std::uint32_t i = 0;
    for (; i + kBlock <= pixels; i += kBlock) {
        std::uint32_t bu[3] = {0, 0, 0}, bo[3] = {0, 0, 0};
        std::uint32_t bmn[3] = {0x7FFF, 0x7FFF, 0x7FFF}, bmx[3] = {0, 0, 0};
        for (std::uint32_t k = 0; k < kBlock; ++k) {
            std::uint32_t w = rgb[i + k];
            std::uint32_t c[3] = {w >> 22, (w >> 12) & 0x3FF, (w >> 2) & 0x3FF};
            for (int j = 0; j < 3; ++j) {
                // The limits themselves are legal values: with lower 256 and upper 511, fields of
                // 256 and 511 add nothing, while 255 and 512 each count once.
                bu[j] += c[j] < lo;
                bo[j] += c[j] > hi;
                bmn[j] = std::min(bmn[j], c[j]);
                bmx[j] = std::max(bmx[j], c[j]);
            }
        }
        for (int j = 0; j < 3; ++j) {
            under[j] += bu[j];
            over[j] += bo[j];
            mn[j] = std::min(mn[j], bmn[j]);
            mx[j] = std::max(mx[j], bmx[j]);
        }
    }
    for (; i < pixels; ++i) {
        std::uint32_t w = rgb[i];
        std::uint32_t c[3] = {w >> 22, (w >> 12) & 0x3FF, (w >> 2) & 0x3FF};
        for (int j = 0; j < 3; ++j) {
            under[j] += c[j] < lo;
            over[j] += c[j] > hi;
            mn[j] = std::min(mn[j], c[j]);
            mx[j] = std::max(mx[j], c[j]);
        }
    }
    for (int j = 0; j < 3; ++j) {
        // Narrowing loses nothing, since a component adds at most one per pixel and the pixel
        // count is itself 32-bit.
        out[2 * j] = {std::uint32_t(under[j]), mn[j]};
        out[2 * j + 1] = {std::uint32_t(over[j]), mx[j]};
    }
}

// Counts one 8-bit plane, with the extremes kept running across blocks. For 70 pixels two blocks
// cover 64 and the tail loop takes the last 6.
void countLumaErrors(std::uint8_t lower, std::uint8_t upper, const std::uint8_t* luma, std::uint32_t pixels,
                     PixelCount out[2])
{
    std::uint64_t under = 0, over = 0;
    // An empty plane reports these start values, a minimum above the maximum.
    std::uint8_t mn = 255, mx = 0;
    constexpr std::uint32_t kBlock = 32;
    std::uint32_t i = 0;
    for (; i + kBlock <= pixels; i += kBlock) {
        // Byte counters cannot overflow inside one block of 32.
        std::uint8_t bu = 0, bo = 0;
        for (std::uint32_t k = 0; k < kBlock; ++k) {
            std::uint8_t v = luma[i + k];
            bu += v < lower;
            bo += v > upper;
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        under += bu;
        over += bo;
    }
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

// Gives one pair of results for all samples together, so interleaved Cb and Cr are not told apart.
void countChromaErrors(std::uint16_t lower, std::uint16_t upper, const std::uint16_t* chroma, std::uint32_t samples,
                       PixelCount out[2])
{
    std::uint64_t under = 0, over = 0;
    std::uint16_t mn = 0x7FFF, mx = 0;
    constexpr std::uint32_t kBlock = 16;
    std::uint32_t i = 0;
    for (; i + kBlock <= samples; i += kBlock) {
        // A block adds at most 16 to each counter, far inside 16 bits.
        std::uint16_t bu = 0, bo = 0;
        for (std::uint32_t k = 0; k < kBlock; ++k) {
            std::uint16_t v = chroma[i + k];
            bu += v < lower;
            bo += v > upper;
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        under += bu;
        over += bo;
    }
    for (; i < samples; ++i) {
        std::uint16_t v = chroma[i];
        under += v < lower;
        over += v > upper;
        mn = std::min(mn, v);
        mx = std::max(mx, v);
    }
    out[0] = {std::uint32_t(under), mn};
    out[1] = {std::uint32_t(over), mx};
}
