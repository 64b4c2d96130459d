// 8-bit and 10-bit RGB to 4:2:2 YCbCr ('2vuy', 'v210', 'ay10').
//
// Luma per pixel; chroma per pair from each component filtered apart with
// avg(avg(P[2k-1], P[2k+1]), P[2k]). The (B, G) partial sum and the R partial
// sum are floored apart. At the left edge P[-1] is P[0]; a missing right
// neighbour (odd widths) and any pixel past the width are copies of the row's
// last pixel, so every written byte is defined.
#include "ExactCommon.h"
#include "YuvCoefficients.h"

namespace pixconv::detail {
namespace {

// Each value is computed straight from the source row through Row, so no state passes from one
// pair, group or row to the next. All the depth and range choices are compile-time constants, and
// the destination only decides how the samples are packed.
template <PixelFormatCode Src, PixelFormatCode Dst, int Matrix>
struct RgbToYuv {
    static constexpr RgbLayout kIn = rgbLayout(Src);
    static constexpr int kOutBits = Dst == kFormat2vuy ? 8 : 10;
    // Matrix 1 selects the 709 weights and any other value the 601 ones.
    static constexpr RgbToYuvCoefficients kK =
        kIn.video ? (Matrix == 1 ? kRgbVideo709 : kRgbVideo601) : (Matrix == 1 ? kRgbFull709 : kRgbFull601);
    // Both depth changes are folded into the one shift: 8-bit to '2vuy' shifts by 15, 10-bit to
    // '2vuy' by 17, 8-bit to 'v210' by 13.
    static constexpr int kShift = 15 + (kIn.bits - 8) - (kOutBits - 8);
    // Video-range sources keep luma at unit gain: no luma offset.
    static constexpr std::int32_t kLumaOffset = kIn.video ? 0 : (16 << (kOutBits - 8));
    static constexpr std::int32_t kChromaOffset = 128 << (kOutBits - 8);
    static constexpr std::int32_t kMax = (1 << kOutBits) - 1;

    struct Row {
        const std::uint8_t* src;
        std::size_t width;

        RgbPixel at(std::ptrdiff_t i) const
        {
            // This test must come before the unsigned comparison below, where -1 would turn into a
            // huge index and pick the last pixel instead of the first.
            if (i < 0)
                i = 0;
            if (std::size_t(i) >= width)
                i = std::ptrdiff_t(width - 1);
            return readRgb<Src>(src, std::size_t(i));
        }
        static std::int32_t component(std::int32_t cB, std::int32_t cG, std::int32_t cR,
                                      const RgbPixel& p, std::int32_t offset)
        {
            // Two floors can come out one lower than a single floor of the whole sum: with a shift
            // of 15, partial sums 32767 and 1 give 0 + 0, while their total 32768 would give 1.
            // Merging the shifts changes the output.
            return clampTo(offset + floorShift(cB * p.b + cG * p.g, kShift) +
                               floorShift(cR * p.r, kShift),
                           kMax);
        }
        std::int32_t luma(std::ptrdiff_t i) const
        {
            return component(kK.yB, kK.yG, kK.yR, at(i), kLumaOffset);
        }
        // Cb and Cr of pair k.
        void chroma(std::ptrdiff_t k, std::int32_t& cb, std::int32_t& cr) const
        {
            // In a row of 5 pixels, pair 2 reads pixels 3, 4 and 5, and 5 falls back to 4.
            const RgbPixel l = at(2 * k - 1), c = at(2 * k), r = at(2 * k + 1);
            // The nested averages weigh the neighbours 1/4 each and the centre 1/2: 10 and 30
            // around 40 give 20, then 30. Each average rounds by itself, so the order matters.
            // Alpha is 0 because component() never reads it.
            const RgbPixel f{avgUp(avgUp(l.r, r.r), c.r), avgUp(avgUp(l.g, r.g), c.g),
                             avgUp(avgUp(l.b, r.b), c.b), 0};
            cb = component(kK.uB, kK.uG, kK.uR, f, kChromaOffset);
            cr = component(kK.vB, kK.vG, kK.vR, f, kChromaOffset);
        }
        std::int32_t alpha10(std::ptrdiff_t i) const
        {
            const std::int32_t a = at(i).a;
            // Scales 8-bit alpha to 10-bit video range: 0 becomes 64, and 255 becomes 876 + 64 =
            // 940.
            return clampTo(((4 * a * 56284) >> 16) + 64, 1023);
        }
    };

    static void row(const std::uint8_t* srcRow, std::uint8_t* dstRow, std::uint32_t width)
    {
        const Row in{srcRow, width};
        if constexpr (Dst == kFormat2vuy) {
            const std::size_t pairs = (std::size_t(width) + 1) / 2;
            for (std::size_t k = 0; k < pairs; ++k) {
                std::int32_t cb, cr;
                in.chroma(std::ptrdiff_t(k), cb, cr);
                std::uint8_t* o = dstRow + 4 * k;
                o[0] = std::uint8_t(cb);
                o[1] = std::uint8_t(in.luma(std::ptrdiff_t(2 * k)));
                o[2] = std::uint8_t(cr);
                o[3] = std::uint8_t(in.luma(std::ptrdiff_t(2 * k + 1)));
            }
        } else if constexpr (Dst == kFormatV210) {
            // A started group is written whole: width 7 gives 2 groups, 32 bytes, so the
            // destination row needs room for the rounded-up size.
            const std::size_t groups = (std::size_t(width) + 5) / 6;
            for (std::size_t g = 0; g < groups; ++g) {
                std::int32_t f[12];
                for (int j = 0; j < 3; ++j) {
                    const std::ptrdiff_t k = std::ptrdiff_t(3 * g + j);
                    std::int32_t cb, cr;
                    in.chroma(k, cb, cr);
                    f[4 * j + 0] = cb;
                    f[4 * j + 1] = in.luma(2 * k);
                    f[4 * j + 2] = cr;
                    f[4 * j + 3] = in.luma(2 * k + 1);
                }
                // The twelve samples run Cb Y Cr Y for each pair and are cut into threes, so word
                // 1 holds Y1, Cb1, Y2. The fields are joined without masks and rely on component()
                // limiting them to 10 bits.
                for (int w = 0; w < 4; ++w)
                    storeLE32(dstRow + 16 * g + 4 * w,
                              std::uint32_t(f[3 * w]) | (std::uint32_t(f[3 * w + 1]) << 10) |
                                  (std::uint32_t(f[3 * w + 2]) << 20));
            }
        } else {
            static_assert(Dst == kFormatAy10, "4:2:2 destination");
            // Rounded up to whole groups of 4 pixels: width 5 writes 8 pixels, 32 bytes.
            const std::size_t pixels = 4 * ((std::size_t(width) + 3) / 4);
            for (std::size_t i = 0; i < pixels; i += 2) {
                std::int32_t cb, cr;
                in.chroma(std::ptrdiff_t(i / 2), cb, cr);
                const std::ptrdiff_t e = std::ptrdiff_t(i);
                // The even pixel's word carries the pair's Cb and the odd one's its Cr, each
                // beside that pixel's own alpha and luma.
                storeBE32(dstRow + 4 * i, (std::uint32_t(in.alpha10(e)) << 20) |
                                              (std::uint32_t(cb) << 10) | std::uint32_t(in.luma(e)));
                storeBE32(dstRow + 4 * i + 4, (std::uint32_t(in.alpha10(e + 1)) << 20) |
                                                  (std::uint32_t(cr) << 10) |
                                                  std::uint32_t(in.luma(e + 1)));
            }
        }
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkFrame(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

using RgbSources = CodeList<kFormatArgb32, kFormatBgra, kFormatRgba, kFormatRgb3, kFormatr210,
                            kFormatR210, kFormatR10b, kFormatR10l, kFormatR10B, kFormatR10L>;
using YuvDestinations = CodeList<kFormat2vuy, kFormatV210>;
using AlphaSources = CodeList<kFormatBgra, kFormatBgrx>;
using AlphaDestinations = CodeList<kFormatAy10>;

}  // namespace

PixelConvertFn exactRgbToYuv(PixelFormatCode src, PixelFormatCode dst, int matrix)
{
    // 'ay10' has its own source list: kFormatBgrx is listed only here, and of the other RGB
    // sources only 'BGRA' is.
    if (dst == kFormatAy10)
        return pickRoutine<RgbToYuv, true, AlphaDestinations>(src, dst, matrix, AlphaSources{});
    return pickRoutine<RgbToYuv, true, YuvDestinations>(src, dst, matrix, RgbSources{});
}

}  // namespace pixconv::detail
