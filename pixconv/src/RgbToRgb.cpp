// RGB to RGB: the 8-bit reorders, 8 <-> 10-bit depth changes and the 10-bit
// repacks. Pixels are independent; each channel goes through one depth and
// range step that depends only on the two formats.
#include "ExactCommon.h"

namespace pixconv::detail {
namespace {

// 10-bit video range (64..940) to full range (0..1023): 38155 is 255/219 in Q15.
inline std::int32_t videoToFull10(std::int32_t v)
{
    const std::int32_t d = v > 64 ? v - 64 : 0;
    const std::int32_t f = (2 * d * 38155) >> 16;
    return f > 1023 ? 1023 : f;
}
// 10-bit full range to video range: 56284 is 219/255 in Q16; not clamped to 940.
inline std::int32_t fullToVideo10(std::int32_t v)
{
    return ((v * 56284) >> 16) + 64;
}

template <int InBits, bool InVideo, int OutBits, bool OutVideo>
inline std::int32_t convertChannel(std::int32_t c)
{
    if constexpr (InBits == 8 && OutBits == 8) {
        return c;
    } else if constexpr (InBits == 8) {
        // 8-bit sources are full range.
        return OutVideo ? fullToVideo10(c << 2) : (c << 2);
    } else if constexpr (OutBits == 8) {
        if constexpr (InVideo) {
            const std::int32_t d = c > 64 ? c - 64 : 0;
            const std::int32_t v = (d * 38155) >> 17;
            return v > 255 ? 255 : v;
        } else {
            return c >> 2;
        }
    } else if constexpr (InVideo == OutVideo) {
        return c;
    } else if constexpr (InVideo) {
        return videoToFull10(c);
    } else {
        return fullToVideo10(c);
    }
}

template <PixelFormatCode Src, PixelFormatCode Dst, int Matrix>
struct RgbToRgb {
    static constexpr RgbLayout kIn = rgbLayout(Src);
    static constexpr RgbLayout kOut = rgbLayout(Dst);
    // Only the byte reversal between 32 and 'BGRA' carries alpha across; every
    // other destination with an alpha byte is written opaque.
    static constexpr bool kKeepAlpha = (Src == kFormatArgb32 && Dst == kFormatBgra) ||
                                       (Src == kFormatBgra && Dst == kFormatArgb32);

    static void row(const std::uint8_t* srcRow, std::uint8_t* dstRow, std::uint32_t width)
    {
        for (std::size_t i = 0; i < width; ++i) {
            const RgbPixel p = readRgb<Src>(srcRow, i);
            constexpr auto step = &convertChannel<kIn.bits, kIn.video, kOut.bits, kOut.video>;
            writeRgb<Dst>(dstRow, i, step(p.r), step(p.g), step(p.b), kKeepAlpha ? p.a : 255);
        }
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkFrame(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

using Rgb8Sources = CodeList<kFormatArgb32, kFormatBgra, kFormatRgba, kFormatRgb3>;
using Rgb10Sources =
    CodeList<kFormatr210, kFormatR210, kFormatR10b, kFormatR10l, kFormatR10B, kFormatR10L>;
using RgbDestinations =
    CodeList<kFormatArgb32, kFormatBgra, kFormatRgba, kFormatRgb3, kFormatr210, kFormatR210,
             kFormatR10b, kFormatR10l, kFormatR10B, kFormatR10L, kFormatR10A>;

}  // namespace

PixelConvertFn exactRgbToRgb(PixelFormatCode src, PixelFormatCode dst, int)
{
    if (src == dst)
        return nullptr;
    if (PixelConvertFn fn = pickRoutine<RgbToRgb, false, RgbDestinations>(src, dst, 0, Rgb8Sources{}))
        return fn;
    return pickRoutine<RgbToRgb, false, RgbDestinations>(src, dst, 0, Rgb10Sources{});
}

}  // namespace pixconv::detail
