// Fast RGB to RGB: the 8-bit reorders, the 8 <-> 10-bit depth changes and
// the 10-bit repacks, eight pixels per step in 16-bit lanes.
#include "RestKernels.h"
#include "RestSimd.h"

namespace pixconv::detail::fast {
namespace {

template <PixelFormatCode Src, PixelFormatCode Dst>
struct RgbToRgbFast {
    static constexpr RgbLayout kIn = rgbLayout(Src);
    static constexpr RgbLayout kOut = rgbLayout(Dst);
    // Only the byte reversal between 32 and 'BGRA' carries alpha across.
    static constexpr bool kKeepAlpha = (Src == kFormatArgb32 && Dst == kFormatBgra) ||
                                       (Src == kFormatBgra && Dst == kFormatArgb32);

    static void block(const std::uint8_t* s, std::uint8_t* d)
    {
        Planar8 p = loadPixels<Src>(s);
        constexpr auto step = &convertChannel<kIn.bits, kIn.video, kOut.bits, kOut.video>;
        p.r = step(p.r);
        p.g = step(p.g);
        p.b = step(p.b);
        if constexpr (!kKeepAlpha)
            p.a = _mm_set1_epi16(255);
        storePixels<Dst>(d, p);
    }

    static void row(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width)
    {
        const std::size_t blocks = width / 8, rest = width % 8;
        for (std::size_t i = 0; i < blocks; ++i)
            block(src + rgbBytes<Src>(8 * i), dst + rgbBytes<Dst>(8 * i));
        if (rest) {
            alignas(16) std::uint8_t in[32] = {}, out[32];
            std::memcpy(in, src + rgbBytes<Src>(8 * blocks), rgbBytes<Src>(rest));
            block(in, out);
            std::memcpy(dst + rgbBytes<Dst>(8 * blocks), out, rgbBytes<Dst>(rest));
        }
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkRows(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

template <PixelFormatCode Src, PixelFormatCode... Ds>
PixelConvertFn pickDst(PixelFormatCode dst)
{
    PixelConvertFn fn = nullptr;
    (void)((dst == Ds && Src != Ds ? (fn = &RgbToRgbFast<Src, Ds>::run, true) : false) || ...);
    return fn;
}

template <PixelFormatCode Src>
PixelConvertFn pickAll(PixelFormatCode dst)
{
    return pickDst<Src, kFormatArgb32, kFormatBgra, kFormatRgba, kFormatRgb3, kFormatr210,
                   kFormatR210, kFormatR10b, kFormatR10l, kFormatR10B, kFormatR10L, kFormatR10A>(
        dst);
}

}  // namespace

PixelConvertFn rgbToRgbKernel(PixelFormatCode src, PixelFormatCode dst)
{
    switch (src) {
    case kFormatArgb32: return pickAll<kFormatArgb32>(dst);
    case kFormatBgra: return pickAll<kFormatBgra>(dst);
    case kFormatRgba: return pickAll<kFormatRgba>(dst);
    case kFormatRgb3: return pickAll<kFormatRgb3>(dst);
    case kFormatr210: return pickAll<kFormatr210>(dst);
    case kFormatR210: return pickAll<kFormatR210>(dst);
    case kFormatR10b: return pickAll<kFormatR10b>(dst);
    case kFormatR10l: return pickAll<kFormatR10l>(dst);
    case kFormatR10B: return pickAll<kFormatR10B>(dst);
    case kFormatR10L: return pickAll<kFormatR10L>(dst);
    default: return nullptr;
    }
}

}  // namespace pixconv::detail::fast
