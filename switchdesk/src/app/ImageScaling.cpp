/*
 * Resamples 32-bit pixels into a buffer of given size with a two-pass cubic filter, keeping the
 * picture's proportions and leaving the margins zero. aspectFit picks the target rectangle,
 * makeContributions works out the weights for each axis, and rescaleArgbHighQuality filters source
 * rows horizontally as they are needed, then blends them vertically. Channels stay in float
 * through both passes and are rounded and clamped once, at the end. A process-wide flag gates the
 * work: unless startGdiplus has been called, rescaling returns false.
 */
#include "ImageScaling.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A flag, not a count: one stopGdiplus undoes however many starts came before it.
std::atomic<bool> s_started{false};

// Keys' cubic convolution kernel with a = -0.5 (Catmull-Rom), support 2.
float cubic(float x)
{
    x = std::fabs(x);
    if (x < 1.0f)
        return (1.5f * x - 2.5f) * x * x + 1.0f;
    // The outer part is negative, for example -0.0625 at 1.5, so sums can fall below 0 or rise
    // above 255; toByte clamps them. Both pieces give 0 at distance 1, so the curve has no step
    // there.
    if (x < 2.0f)
        return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
    return 0.0f;
}

// For every output sample, the contiguous run of input samples it reads and
// their normalised weights. Samples beyond the edges repeat the edge sample.
struct Contributions {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // maxCount per output sample
    int maxCount = 0;
};

Contributions makeContributions(int inSize, int outSize)
{
    Contributions c;
    const float scale = float(outSize) / float(inSize);
    // Downscaling widens the kernel so every input sample contributes.
    const float filterScale = std::min(scale, 1.0f);
    // Reach in input samples. Halving a picture gives 2 / 0.5 = 4, so a run spans at most 2 * 4 +
    // 1 = 9 samples; enlarging keeps the reach at 2 and the run at 5.
    const float radius = 2.0f / filterScale;
    c.maxCount = std::min(inSize, int(std::ceil(2.0f * radius)) + 1);
    c.first.resize(outSize);
    c.count.resize(outSize);
    c.weights.assign(std::size_t(outSize) * c.maxCount, 0.0f);
    std::vector<float> row;
    for (int i = 0; i < outSize; ++i) {
        // Maps pixel centres, not corners. From 4 samples to 2, output 0 lands at 0.5 / 0.5 - 0.5
        // = 0.5, midway between inputs 0 and 1.
        const float centre = (float(i) + 0.5f) / scale - 0.5f;
        const int lo = int(std::ceil(centre - radius));
        const int hi = int(std::floor(centre + radius));
        const int first = std::clamp(lo, 0, inSize - 1);
        const int last = std::clamp(hi, 0, inSize - 1);
        int count = last - first + 1;
        if (count > c.maxCount) // guards rounding at the edges of the range
            count = c.maxCount;
        float* w = &c.weights[std::size_t(i) * c.maxCount];
        float total = 0.0f;
        for (int j = lo; j <= hi; ++j) {
            const float weight = cubic((float(j) - centre) * filterScale);
            // Positions outside the input add their weight to the nearest edge sample. In the 4 to
            // 2 case j runs from -3 to 4: -3 to 0 all go to slot 0, and 3 and 4 share slot 3.
            const int k = std::clamp(j, first, first + count - 1) - first;
            w[k] += weight;
            total += weight;
        }
        // Makes the weights add up to 1, so a flat colour keeps its value whatever the scale or
        // the distance from the edge.
        if (total != 0.0f)
            for (int k = 0; k < count; ++k)
                w[k] /= total;
        c.first[i] = first;
        c.count[i] = count;
    }
    return c;
}

std::uint32_t toByte(float v)
{
    // Written as a negated test so that NaN gives 0 as well; converting NaN or a negative float to
    // unsigned would be undefined.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return std::uint32_t(v + 0.5f);
}

} // namespace

void startGdiplus() { s_started = true; }
void stopGdiplus() { s_started = false; }
bool isGdiplusStarted() { return s_started; }

FittedRect aspectFit(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
{
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    // The tighter axis sets the scale. 200x100 into 100x100 gives 0.5 and the rectangle 0, 25,
    // 100, 50. Sizes round up so that a partly covered pixel is kept: 4x3 into 2x2 is 1.5 high and
    // becomes 2.
    const float scale = std::min(float(dstWidth) / float(srcWidth), float(dstHeight) / float(srcHeight));
    return {std::floor((float(dstWidth) - float(srcWidth) * scale) * 0.5f),
            std::floor((float(dstHeight) - float(srcHeight) * scale) * 0.5f), std::ceil(float(srcWidth) * scale),
            std::ceil(float(srcHeight) * scale)};
}

bool rescaleArgbHighQuality(const std::uint32_t* src, int srcWidth, int srcHeight, bool hasAlpha,
                            std::uint32_t* dst, int dstWidth, int dstHeight)
{
    if (!s_started || !src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return false;
    const FittedRect rect = aspectFit(srcWidth, srcHeight, dstWidth, dstHeight);
    const int rectX = int(rect.x);
    const int rectY = int(rect.y);
    const int outWidth = int(rect.width);
    const int outHeight = int(rect.height);
    if (outWidth <= 0 || outHeight <= 0)
        return false;

    // Pixels outside the fitted rectangle stay zero, thus fully transparent, even when hasAlpha is
    // false and the picture itself is written opaque.
    std::memset(dst, 0, std::size_t(dstWidth) * std::size_t(dstHeight) * 4);

    try {
        const Contributions horizontal = makeContributions(srcWidth, outWidth);
        const Contributions vertical = makeContributions(srcHeight, outHeight);

        // Source rows filtered horizontally, kept in a ring as long as some
        // output row still reads them (the rows an output reads only move on).
        const int ringRows = vertical.maxCount;
        const std::size_t rowFloats = std::size_t(outWidth) * 4;
        std::vector<float> ring(std::size_t(ringRows) * rowFloats);
        // -1 matches no source row, so the first use of each slot filters its row.
        std::vector<int> ringHolds(ringRows, -1);

        auto filteredRow = [&](int sy) -> const float* {
            // An output row reads at most ringRows consecutive source rows, so no two of them
            // share a slot and the pointers in rows stay good while it is blended. With 5 slots,
            // rows 3 to 7 use slots 3, 4, 0, 1, 2, and row 8 then replaces row 3.
            float* out = &ring[std::size_t(sy % ringRows) * rowFloats];
            if (ringHolds[sy % ringRows] == sy)
                return out;
            const std::uint32_t* in = src + std::size_t(sy) * srcWidth;
            for (int x = 0; x < outWidth; ++x) {
                const float* w = &horizontal.weights[std::size_t(x) * horizontal.maxCount];
                const std::uint32_t* p = in + horizontal.first[x];
                float b = 0, g = 0, r = 0, a = 0;
                for (int k = 0; k < horizontal.count[x]; ++k) {
                    const std::uint32_t px = p[k];
                    b += w[k] * float(px & 0xFF);
                    g += w[k] * float((px >> 8) & 0xFF);
                    r += w[k] * float((px >> 16) & 0xFF);
                    a += w[k] * float(px >> 24);
                }
                out[4 * x] = b;
                out[4 * x + 1] = g;
                out[4 * x + 2] = r;
                out[4 * x + 3] = a;
            }
            ringHolds[sy % ringRows] = sy;
            return out;
        };

        std::vector<const float*> rows(ringRows);
        for (int y = 0; y < outHeight; ++y) {
            const int dy = rectY + y;
            // aspectFit rounds up in float, so this check, like the one on dx, keeps a rectangle
            // that comes out too large from writing outside dst.
            if (dy < 0 || dy >= dstHeight)
                continue;
            const float* w = &vertical.weights[std::size_t(y) * vertical.maxCount];
            const int count = vertical.count[y];
            for (int k = 0; k < count; ++k)
                rows[k] = filteredRow(vertical.first[y] + k);
            std::uint32_t* out = dst + std::size_t(dy) * dstWidth;
            for (int x = 0; x < outWidth; ++x) {
                const int dx = rectX + x;
                if (dx < 0 || dx >= dstWidth)
                    continue;
                float b = 0, g = 0, r = 0, a = 0;
                for (int k = 0; k < count; ++k) {
                    const float* p = rows[k] + 4 * x;
                    b += w[k] * p[0];
                    g += w[k] * p[1];
                    r += w[k] * p[2];
                    a += w[k] * p[3];
                }
                const std::uint32_t alpha = hasAlpha ? toByte(a) : 0xFF;
                out[dx] = alpha << 24 | toByte(r) << 16 | toByte(g) << 8 | toByte(b);
            }
        }
    } catch (const std::bad_alloc&) {
        // Unlike the early returns, this one can leave dst cleared or partly drawn.
        return false;
    }
    return true;
}
