// 4:2:2 YCbCr ('2vuy', 'v210', 'ay10') to 8-bit and 10-bit RGB.
//
// Every pixel takes its own luma; an even pixel its co-sited chroma pair, an
// odd pixel the mean of its pair and the next (its own pair alone at the end
// of a row). The fixed-point terms are floored in two groupings that differ
// between even and odd pixels; that grouping is part of the result.
#include "ExactCommon.h"
#include "YuvCoefficients.h"
#include "YuvSources.h"

namespace pixconv::detail {
namespace {

template <PixelFormatCode Src, PixelFormatCode Dst, int Matrix>
struct YuvToRgb {
    using Source = typename YuvSourceOf<Src>::type;
    static constexpr RgbLayout kOut = rgbLayout(Dst);
    static constexpr int kInBits = Source::kBits;
    // Video-range RGB destinations keep luma at unit gain with no offset.
    static constexpr bool kVideoOut = kOut.video;
    static constexpr YuvToRgbCoefficients kK =
        kVideoOut ? (Matrix == 1 ? kYuvVideo709 : kYuvVideo601) : (Matrix == 1 ? kYuvFull709 : kYuvFull601);
    static constexpr int kShift = 14 + (kInBits - 8) - (kOut.bits - 8);
    static constexpr std::int32_t kLumaOffset = kVideoOut ? 0 : (16 << (kInBits - 8));
    static constexpr std::int32_t kChromaOffset = 128 << (kInBits - 8);
    static constexpr std::int32_t kMax = (1 << kOut.bits) - 1;

    static void row(const std::uint8_t* srcRow, std::uint8_t* dstRow, std::uint32_t width)
    {
        const Source s{srcRow, width};
        constexpr int S = kShift;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t p = x / 2;
            std::int32_t cb = s.cb(p), cr = s.cr(p);
            const bool odd = (x & 1) != 0;
            if (odd && x + 1 < width) {
                cb = avgUp(cb, s.cb(p + 1));
                cr = avgUp(cr, s.cr(p + 1));
            }
            const std::int32_t y = s.y(x) - kLumaOffset;
            const std::int32_t u = cb - kChromaOffset;
            const std::int32_t v = cr - kChromaOffset;
            std::int32_t r, g, b;
            if (!odd) {
                r = floorShift(kK.kY * y, S) + floorShift(kK.kR * v, S);
                g = floorShift(kK.kGb * u + kK.kY * y, S) + floorShift(kK.kGr * v, S);
                b = floorShift(kK.kB * u + kK.kY13 * y, S - 1);
            } else {
                r = floorShift(kK.kR * v + kK.kY * y, S);
                g = floorShift(kK.kGb * u, S) + floorShift(kK.kGr * v + kK.kY * y, S);
                b = floorShift(kK.kB * u, S - 1) + floorShift(kK.kY13 * y, S - 1);
            }
            std::int32_t a = 255;
            if constexpr (Src == kFormatAy10 && kOut.bits == 8) {
                // 64 or less is transparent, 940 and above opaque.
                const std::int32_t above = s.alpha(x) > 64 ? s.alpha(x) - 64 : 0;
                a = ((2 * above * 38155) >> 16) >> 2;
                if (a > 255)
                    a = 255;
            }
            writeRgb<Dst>(dstRow, x, clampTo(r, kMax), clampTo(g, kMax), clampTo(b, kMax), a);
        }
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkFrame(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

using YuvSources = CodeList<kFormat2vuy, kFormatV210, kFormatAy10>;
using RgbDestinations =
    CodeList<kFormatArgb32, kFormatBgra, kFormatRgba, kFormatRgb3, kFormatr210, kFormatR210,
             kFormatR10b, kFormatR10l, kFormatR10B, kFormatR10L, kFormatR10A>;

}  // namespace

PixelConvertFn exactYuvToRgb(PixelFormatCode src, PixelFormatCode dst, int matrix)
{
    // 'ay10' has a single destination, 'BGRA'.
    if (src == kFormatAy10 && dst != kFormatBgra)
        return nullptr;
    return pickRoutine<YuvToRgb, true, RgbDestinations>(src, dst, matrix, YuvSources{});
}

}  // namespace pixconv::detail
