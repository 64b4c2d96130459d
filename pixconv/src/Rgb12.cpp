// 12-bit RGB ('R12B', 'R12L'): the single-precision float routines from
// 12-bit sources to '2vuy', 'v210', 32 and 'BGRA', and the integer packer
// from 'BGRA' to 12-bit.
//
// The float results are fixed by the order of operations and by rounding
// every step to single precision: this file must be compiled without
// floating-point contraction (no fused multiply-add) and without fast math.
#include "Rgb12Pixel.h"

namespace pixconv::detail {
namespace {

// Component k of a 36-byte group of 8 pixels (R0 G0 B0 R1 ... B7) as a
// 288-bit stream, least significant bit first, in 32-bit words stored
// big-endian ('R12B') or little-endian ('R12L').
template <bool BigEndian>
inline std::uint8_t streamByte(const std::uint8_t* group, std::size_t b)
{
    return BigEndian ? group[(b & ~std::size_t(3)) | (3 - (b & 3))] : group[b];
}
template <bool BigEndian>
inline std::int32_t component12(const std::uint8_t* group, std::size_t k)
{
    const std::size_t j = k / 2;
    const std::int32_t b0 = streamByte<BigEndian>(group, 3 * j);
    const std::int32_t b1 = streamByte<BigEndian>(group, 3 * j + 1);
    const std::int32_t b2 = streamByte<BigEndian>(group, 3 * j + 2);
    return (k & 1) ? ((b1 >> 4) | (b2 << 4)) : (b0 | ((b1 & 15) << 8));
}

// Pixel i of a 12-bit row, normalised by the single-precision 1/4095. Pixels
// past the row's last group (only ever past the width) read as black.
template <bool BigEndian>
inline FloatRgb readPixel12(const std::uint8_t* row, std::size_t i, std::size_t groups)
{
    const float k = inverse4095();
    if (i / 8 >= groups)
        return {0.0f, 0.0f, 0.0f};
    const std::uint8_t* group = row + 36 * (i / 8);
    const std::size_t c = 3 * (i % 8);
    return {float(component12<BigEndian>(group, c)) * k,
            float(component12<BigEndian>(group, c + 1)) * k,
            float(component12<BigEndian>(group, c + 2)) * k};
}

template <PixelFormatCode Src, PixelFormatCode Dst, int Matrix>
struct FromRgb12 {
    static constexpr bool kBig = Src == kFormatR12B;

    static void row(const std::uint8_t* srcRow, std::uint8_t* dstRow, std::uint32_t width)
    {
        const std::size_t groups = (std::size_t(width) + 7) / 8;
        auto pixel = [&](std::size_t i) { return readPixel12<kBig>(srcRow, i, groups); };
        if constexpr (Dst == kFormatArgb32 || Dst == kFormatBgra) {
            for (std::size_t i = 0; i < width; ++i)
                storeRgb32<Dst == kFormatArgb32>(pixel(i), dstRow + 4 * i);
        } else if constexpr (Dst == kFormat2vuy) {
            const std::size_t pairs = (std::size_t(width) + 1) / 2;
            FloatYCbCr before = toYCbCr<Matrix>(pixel(0));
            for (std::size_t k = 0; k < pairs; ++k) {
                const FloatYCbCr p0 = toYCbCr<Matrix>(pixel(2 * k));
                const FloatYCbCr p1 = toYCbCr<Matrix>(pixel(2 * k + 1));
                store2vuyPair(before, p0, p1, dstRow + 4 * k);
                before = p1;
            }
        } else {
            static_assert(Dst == kFormatV210, "12-bit destination");
            const std::size_t outGroups = (std::size_t(width) + 5) / 6;
            FloatYCbCr before = toYCbCr<Matrix>(pixel(0));
            for (std::size_t g = 0; g < outGroups; ++g) {
                FloatYCbCr p[6];
                for (std::size_t j = 0; j < 6; ++j)
                    p[j] = toYCbCr<Matrix>(pixel(6 * g + j));
                storeV210Group(before, p, dstRow + 16 * g);
                before = p[5];
            }
        }
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkFrame(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

// 'BGRA' to 12-bit: floor(c * 4095 / 255) per component; pixels of the last
// group past the width repeat the row's last pixel.
template <PixelFormatCode Src, PixelFormatCode Dst, int Matrix>
struct ToRgb12 {
    static void row(const std::uint8_t* srcRow, std::uint8_t* dstRow, std::uint32_t width)
    {
        const std::size_t groups = (std::size_t(width) + 7) / 8;
        for (std::size_t g = 0; g < groups; ++g) {
            std::uint32_t words[9] = {};
            for (std::size_t p = 0; p < 8; ++p) {
                std::size_t i = 8 * g + p;
                if (i >= width)
                    i = width - 1;
                const RgbPixel px = readRgb<Src>(srcRow, i);
                const std::int32_t comps[3] = {px.r, px.g, px.b};
                for (std::size_t c = 0; c < 3; ++c) {
                    const std::uint32_t v = std::uint32_t(comps[c] * 4095 / 255);
                    const std::size_t bit = 12 * (3 * p + c);
                    words[bit / 32] |= v << (bit % 32);
                    if (bit % 32 > 20)
                        words[bit / 32 + 1] |= v >> (32 - bit % 32);
                }
            }
            for (std::size_t w = 0; w < 9; ++w) {
                if constexpr (Dst == kFormatR12B)
                    storeBE32(dstRow + 36 * g + 4 * w, words[w]);
                else
                    storeLE32(dstRow + 36 * g + 4 * w, words[w]);
            }
        }
    }

    static void run(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                    std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes)
    {
        walkFrame(width, height, dst, dstRowBytes, src, srcRowBytes, &row);
    }
};

}  // namespace

PixelConvertFn exactRgb12(PixelFormatCode src, PixelFormatCode dst, int matrix)
{
    if (src == kFormatBgra && (dst == kFormatR12B || dst == kFormatR12L))
        return pickRoutine<ToRgb12, false, CodeList<kFormatR12B, kFormatR12L>>(
            src, dst, 0, CodeList<kFormatBgra>{});
    using Sources = CodeList<kFormatR12B, kFormatR12L>;
    if (dst == kFormatArgb32 || dst == kFormatBgra)
        return pickRoutine<FromRgb12, false, CodeList<kFormatArgb32, kFormatBgra>>(src, dst, 0,
                                                                                  Sources{});
    return pickRoutine<FromRgb12, true, CodeList<kFormat2vuy, kFormatV210>>(src, dst, matrix,
                                                                             Sources{});
}

}  // namespace pixconv::detail
