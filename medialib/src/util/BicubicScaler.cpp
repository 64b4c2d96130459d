// Bicubic rescaling of 32-bit pixel buffers into the largest centred
// rectangle of the source's aspect.
#include "util/BicubicScaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace QMX {
namespace Util {

namespace {

// Keys' cubic convolution kernel with a = -0.5 (Catmull-Rom), support 2.
float cubic(float x)
{
    // The kernel is symmetric, so the distance alone matters. It gives 1 at 0, 0.5625 at 0.5, 0 at
    // 1 and -0.0625 at 1.5; the negative part is why filtered values can leave the 0 to 255 range.
    x = std::fabs(x);
    if (x < 1.0f)
        return (1.5f * x - 2.5f) * x * x + 1.0f;
    if (x < 2.0f)
        return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
    return 0.0f;
}

} // namespace

FitRect fitCentred(float srcWidth, float srcHeight, float dstWidth, float dstHeight)
{
    // The smaller ratio keeps both sides inside the target: 200x100 into 100x100 gives scale 0.5
    // and the rectangle 100x50 at (0, 25). Source sizes must be non-zero, as they are divisors
    // here.
    const float scale = std::min(dstWidth / srcWidth, dstHeight / srcHeight);
    // Position rounds down and size rounds up, so a fractional rectangle is covered whole but may
    // reach a pixel past the target; scaleBicubicFit bounds-checks for that.
    return {std::floor((dstWidth - srcWidth * scale) * 0.5f), std::floor((dstHeight - srcHeight * scale) * 0.5f),
            std::ceil(srcWidth * scale), std::ceil(srcHeight * scale)};
}

BicubicTaps bicubicTaps(int inSize, int outSize)
{
    BicubicTaps c;
    const float scale = float(outSize) / float(inSize);
    // When shrinking, the kernel is stretched so that skipped source pixels still contribute.
    // Going from 200 to 100 gives filterScale 0.5, radius 4 and up to 9 taps; enlarging keeps
    // radius 2 and up to 5.
    const float filterScale = std::min(scale, 1.0f);
    const float radius = 2.0f / filterScale;
    c.maxCount = std::min(inSize, int(std::ceil(2.0f * radius)) + 1);
    c.first.resize(std::size_t(outSize));
    c.count.resize(std::size_t(outSize));
    // One flat table: the weights of output i start at i * maxCount, and entries past its count
    // stay zero.
    c.weights.assign(std::size_t(outSize) * std::size_t(c.maxCount), 0.0f);
    for (int i = 0; i < outSize; ++i) {
        // Maps pixel centres rather than corners. With scale 0.5, output 0 lies at source 0.5, so
        // lo is -3 and hi is 4 at radius 4.
        const float centre = (float(i) + 0.5f) / scale - 0.5f;
        const int lo = int(std::ceil(centre - radius));
        const int hi = int(std::floor(centre + radius));
        const int first = std::clamp(lo, 0, inSize - 1);
        const int last = std::clamp(hi, 0, inSize - 1);
        int count = last - first + 1;
        if (count > c.maxCount) // guards rounding at the edges of the range
            count = c.maxCount;
        float* w = &c.weights[std::size_t(i) * std::size_t(c.maxCount)];
        float total = 0.0f;
        for (int j = lo; j <= hi; ++j) {
            const float weight = cubic((float(j) - centre) * filterScale);
            // Taps outside the source add their weight to the nearest edge pixel, as if that pixel
            // were repeated; in the example above, -3 to -1 all land on pixel 0.
            const int k = std::clamp(j, first, first + count - 1) - first;
            w[k] += weight;
            total += weight;
        }
        // Dividing by the sum makes the weights total 1, so a flat area keeps its value.
        if (total != 0.0f)
            for (int k = 0; k < count; ++k)
                w[k] /= total;
        c.first[std::size_t(i)] = first;
        c.count[std::size_t(i)] = count;
    }
    return c;
}

std::uint8_t roundToByte(float v)
{
    // Written as a negation so that NaN also gives 0, which keeps it away from the integer
    // conversion below.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return std::uint8_t(v + 0.5f);
}

// Filters rows horizontally, then blends them vertically. Both buffers hold 4 bytes per pixel with
// no row padding, and must not overlap because the target is cleared before the source is read.
// Each false return comes before that clearing, so the target is then unchanged.
bool scaleBicubicFit(const std::uint8_t* src, int srcWidth, int srcHeight, std::uint8_t* dst, int dstWidth,
                     int dstHeight, AlphaLane alpha)
{
    if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return false;
    const FitRect rect = fitCentred(float(srcWidth), float(srcHeight), float(dstWidth), float(dstHeight));
    const int rectX = int(rect.x);
    const int rectY = int(rect.y);
    const int outWidth = int(rect.width);
    const int outHeight = int(rect.height);
    if (outWidth <= 0 || outHeight <= 0)
        return false;

    try {
        const BicubicTaps horizontal = bicubicTaps(srcWidth, outWidth);
        const BicubicTaps vertical = bicubicTaps(srcHeight, outHeight);

        // Source rows filtered horizontally, kept in a ring as long as some
        // output row still reads them (the rows an output reads only move on).
        const int ringRows = vertical.maxCount;
        const std::size_t rowFloats = std::size_t(outWidth) * 4;
        std::vector<float> ring(std::size_t(ringRows) * rowFloats);
        // -1 matches no source row, so each slot is filled on its first use.
        std::vector<int> ringHolds(std::size_t(ringRows), -1);
        std::vector<const float*> rows(static_cast<std::size_t>(ringRows));

        // Clears the bars around the picture too; their fourth byte stays 0 even with
        // AlphaLane::Opaque.
        std::memset(dst, 0, std::size_t(dstWidth) * std::size_t(dstHeight) * 4);

        // Row sy lives in slot sy % ringRows. An output row reads at most ringRows consecutive
        // rows, so they never share a slot and the pointers in rows stay valid while it is
        // blended. With 9 slots, row 9 replaces row 0.
        auto filteredRow = [&](int sy) -> const float* {
            const std::size_t slot = std::size_t(sy % ringRows);
            float* out = &ring[slot * rowFloats];
            if (ringHolds[slot] == sy)
                return out;
            const std::uint8_t* in = src + std::size_t(sy) * std::size_t(srcWidth) * 4;
            for (int x = 0; x < outWidth; ++x) {
                const float* w = &horizontal.weights[std::size_t(x) * std::size_t(horizontal.maxCount)];
                const std::uint8_t* p = in + std::size_t(horizontal.first[std::size_t(x)]) * 4;
                float sum[4] = {0, 0, 0, 0};
                for (int k = 0; k < horizontal.count[std::size_t(x)]; ++k)
                    for (int l = 0; l < 4; ++l)
                        sum[l] += w[k] * float(p[4 * k + l]);
                // Sums stay unrounded floats, so overshoot is clamped just once, after the
                // vertical pass.
                std::copy(sum, sum + 4, out + 4 * x);
            }
            ringHolds[slot] = sy;
            return out;
        };

        for (int y = 0; y < outHeight; ++y) {
            const int dy = rectY + y;
            if (dy < 0 || dy >= dstHeight)
                continue;
            const float* w = &vertical.weights[std::size_t(y) * std::size_t(vertical.maxCount)];
            const int count = vertical.count[std::size_t(y)];
            for (int k = 0; k < count; ++k)
                rows[std::size_t(k)] = filteredRow(vertical.first[std::size_t(y)] + k);
            std::uint8_t* out = dst + std::size_t(dy) * std::size_t(dstWidth) * 4;
            for (int x = 0; x < outWidth; ++x) {
                const int dx = rectX + x;
                if (dx < 0 || dx >= dstWidth)
                    continue;
                float sum[4] = {0, 0, 0, 0};
                for (int k = 0; k < count; ++k) {
                    const float* p = rows[std::size_t(k)] + 4 * x;
                    for (int l = 0; l < 4; ++l)
                        sum[l] += w[k] * p[l];
                }
                std::uint8_t* px = out + std::size_t(dx) * 4;
                for (int l = 0; l < 3; ++l)
                    px[l] = roundToByte(sum[l]);
                // Lane 3 is filtered like the others but stored only for Scaled; Opaque writes 255
                // and any other choice 0.
                px[3] = alpha == AlphaLane::Scaled ? roundToByte(sum[3]) : alpha == AlphaLane::Opaque ? 255 : 0;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace Util
} // namespace QMX
