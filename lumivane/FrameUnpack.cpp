/*
 * Decodes rows of v210 video into an 8-bit luma plane, an interleaved chroma plane and packed RGB
 * words, and counts the luma codes in a histogram. Each row is first unpacked into 10-bit sample
 * arrays on the stack. The planes drop the two low bits, while RGB is computed from the full
 * samples, doubled so that the mean of two chroma neighbours stays an exact integer.
 */
#include "FrameUnpack.h"

#include <algorithm>

namespace {

struct Coefficients {
    std::int32_t kY, kRCr, kGCb, kGCr, kBCb, offsetR, offsetG, offsetB;
};

// 13 fractional bits; the offsets fold in black (64) and chroma zero (512).
constexpr Coefficients kRec709 = {9535, 14688, -1745, -4375, 17326, -16260992, 5046400, -18962304};
constexpr Coefficients kRec601 = {9539, 13075, -3209, -6660, 16525, -14609792, 8884864, -18142592};

// Keeps a margin for colours outside the nominal range: 0 to 255 becomes 256 to 511, and the clamp
// holds the result within 128 to 639, which fits 10 bits.
inline std::uint32_t field(std::int32_t v)
{
    v = std::min(std::max(v, -128), 383);
    return static_cast<std::uint32_t>(v + 256);
}

// Inputs are doubled 10-bit samples, so the shift removes 13 fractional bits, one for the doubling
// and two to reach 8-bit scale. Rec.709 black (128, 1024, 1024) gives red 1220480 + 15040512 -
// 16260992 = 0, stored as 256.
inline std::uint32_t rgbWord(const Coefficients& k, std::int32_t y2, std::int32_t cb2, std::int32_t cr2)
{
    std::int32_t ly = k.kY * y2;
    std::int32_t r = (ly + k.kRCr * cr2 + k.offsetR) >> 16;
    std::int32_t g = (ly + k.kGCb * cb2 + k.kGCr * cr2 + k.offsetG) >> 16;
    std::int32_t b = (ly + k.kBCb * cb2 + k.offsetB) >> 16;
    return (field(r) << 22) | (field(g) << 12) | (field(b) << 2) | 3u;
}

inline std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

} // namespace

bool unpackV210Rows(std::uint8_t* luma, std::uint8_t* chroma, const std::uint8_t* source, int width, int height,
                    int sourceRowBytes, bool hd, std::uint32_t* rgb, int rgbPitch, int lumaPitch, int chromaPitch,
                    std::uint32_t* histogram)
{
    // Refused input leaves the outputs untouched. The width limit also bounds the stack arrays
    // below.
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
            // Samples run Cb, Y, Cr, Y from the low bits up and cross word borders: the second
            // pair has its Cb in w1 but its Cr in w2.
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
        std::uint32_t* rgbRow =
            reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(rgb) + std::size_t(row) * std::size_t(rgbPitch));

        for (int x = 0; x < width; ++x) {
            std::uint8_t l = static_cast<std::uint8_t>(ys[x] >> 2);
            lumaRow[x] = l;
            // Adds to what the histogram already holds, so clearing it is left to the caller.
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
            // An odd pixel lies between two pairs and takes their mean: Cb 500 and 510 sum to
            // 1010, the doubled form of 505.
            cb2s[2 * i + 1] = std::int32_t(cbs[i]) + cbs[i + 1];
            cr2s[2 * i + 1] = std::int32_t(crs[i]) + crs[i + 1];
        }
        const int even = width & ~1;
        for (int x = 0; x < even; ++x)
            rgbRow[x] = rgbWord(k, 2 * std::int32_t(ys[x]), cb2s[x], cr2s[x]);
        // With an odd width the last pixel has a pair of its own that the loops over width / 2 do
        // not reach: at width 7 it is pair 3, used without averaging.
        if (width & 1) {
            int i = width / 2;
            rgbRow[width - 1] = rgbWord(k, 2 * std::int32_t(ys[width - 1]), 2 * std::int32_t(cbs[i]), 2 * std::int32_t(crs[i]));
        }
    }
    return true;
}
