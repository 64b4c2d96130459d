// 12-bit RGB ('R12B', 'R12L'): the single-precision float routines from
// 12-bit sources to '2vuy', 'v210', 32 and 'BGRA', and the integer packer
// from 'BGRA' to 12-bit.
//
// The float results are fixed by the order of operations and by rounding
// every step to single precision: this file must be compiled without
// floating-point contraction (no fused multiply-add) and without fast math.
#include "ExactCommon.h"

#include <cfloat>
#include <cstring>

#if defined(__FAST_MATH__)
#error "the 12-bit routines need IEEE single-precision arithmetic"
#endif
#if FLT_EVAL_METHOD != 0
#error "the 12-bit routines need every float operation rounded to single precision"
#endif

namespace pixconv::detail {
namespace {

inline float fromBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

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

struct FloatRgb {
    float r, g, b;
};
struct FloatYCbCr {
    float y, cb, cr;
};

// Pixel i of a 12-bit row, normalised by the single-precision 1/4095. Pixels
// past the row's last group (only ever past the width) read as black.
template <bool BigEndian>
inline FloatRgb readPixel12(const std::uint8_t* row, std::size_t i, std::size_t groups)
{
    const float k = fromBits(0x39800801u);
    if (i / 8 >= groups)
        return {0.0f, 0.0f, 0.0f};
    const std::uint8_t* group = row + 36 * (i / 8);
    const std::size_t c = 3 * (i % 8);
    return {float(component12<BigEndian>(group, c)) * k,
            float(component12<BigEndian>(group, c + 1)) * k,
            float(component12<BigEndian>(group, c + 2)) * k};
}

template <int Matrix>
inline FloatYCbCr toYCbCr(const FloatRgb& p)
{
    // 601: 0.257 0.504 0.098 / 0.148 0.291 0.439 / 0.439 0.368 0.071
    // 709: 0.183 0.614 0.062 / 0.101 0.339 0.439 / 0.439 0.399 0.040
    const float a = fromBits(Matrix == 1 ? 0x3E3B645Au : 0x3E839581u);
    const float b = fromBits(Matrix == 1 ? 0x3F1D2F1Bu : 0x3F010625u);
    const float c = fromBits(Matrix == 1 ? 0x3D7DF3B6u : 0x3DC8B439u);
    const float d = fromBits(Matrix == 1 ? 0x3DCED917u : 0x3E178D50u);
    const float e = fromBits(Matrix == 1 ? 0x3EAD9168u : 0x3E94FDF4u);
    const float f = fromBits(0x3EE0C49Cu);
    const float g = fromBits(0x3EE0C49Cu);
    const float h = fromBits(Matrix == 1 ? 0x3ECC49BAu : 0x3EBC6A7Fu);
    const float i = fromBits(Matrix == 1 ? 0x3D23D70Au : 0x3D916873u);
    const float sixteenth = fromBits(0x3D800000u);
    const float half = fromBits(0x3F000000u);
    FloatYCbCr out;
    float t = p.r * a;
    float u = p.g * b;
    t = t + u;
    u = p.b * c;
    t = t + u;
    out.y = t + sixteenth;
    t = p.r * d;
    u = p.g * e;
    t = t + u;
    u = p.b * f;
    u = u - t;
    out.cb = u + half;
    t = p.r * g;
    u = p.g * h;
    t = t - u;
    u = p.b * i;
    t = t - u;
    out.cr = t + half;
    return out;
}

// Clamp to 0..255, add one half and truncate.
inline std::uint8_t byteOf(float t)
{
    if (t < 0.0f)
        t = 0.0f;
    else if (t > 255.0f)
        t = 255.0f;
    return std::uint8_t(static_cast<std::int32_t>(t + 0.5f));
}
inline std::uint8_t code8(float v)
{
    return byteOf(v * 255.0f);
}
inline std::int32_t quantise10(float x)
{
    const std::int32_t t = static_cast<std::int32_t>(x * 1023.0f + 0.5f);
    return t < 0 ? 0 : (t > 1023 ? 1023 : t);
}

template <PixelFormatCode Src, PixelFormatCode Dst, int Matrix>
struct FromRgb12 {
    static constexpr bool kBig = Src == kFormatR12B;

    static void row(const std::uint8_t* srcRow, std::uint8_t* dstRow, std::uint32_t width)
    {
        const std::size_t groups = (std::size_t(width) + 7) / 8;
        auto pixel = [&](std::size_t i) { return readPixel12<kBig>(srcRow, i, groups); };
        if constexpr (Dst == kFormatArgb32 || Dst == kFormatBgra) {
            for (std::size_t i = 0; i < width; ++i) {
                const FloatRgb p = pixel(i);
                std::uint8_t* o = dstRow + 4 * i;
                if constexpr (Dst == kFormatArgb32) {
                    o[0] = 255, o[1] = code8(p.r), o[2] = code8(p.g), o[3] = code8(p.b);
                } else {
                    o[0] = code8(p.b), o[1] = code8(p.g), o[2] = code8(p.r), o[3] = 255;
                }
            }
        } else if constexpr (Dst == kFormat2vuy) {
            // [1 2 1]/4 chroma filter centred on the even pixel; the carry is
            // the odd pixel of the pair before (the row's pixel 0 at the start).
            const float k255 = 255.0f, half = 0.5f;
            const std::size_t pairs = (std::size_t(width) + 1) / 2;
            FloatYCbCr carry = toYCbCr<Matrix>(pixel(0));
            for (std::size_t k = 0; k < pairs; ++k) {
                const FloatYCbCr p0 = toYCbCr<Matrix>(pixel(2 * k));
                const FloatYCbCr p1 = toYCbCr<Matrix>(pixel(2 * k + 1));
                float cb = p1.cb * k255;
                cb = cb + carry.cb * k255;
                cb = cb * half;
                cb = cb + p0.cb * k255;
                cb = cb * half;
                float cr = p1.cr * k255;
                cr = cr + carry.cr * k255;
                cr = cr * half;
                cr = cr + p0.cr * k255;
                cr = cr * half;
                std::uint8_t* o = dstRow + 4 * k;
                o[0] = byteOf(cb);
                o[1] = byteOf(p0.y * k255);
                o[2] = byteOf(cr);
                o[3] = byteOf(p1.y * k255);
                carry = p1;
            }
        } else {
            static_assert(Dst == kFormatV210, "12-bit destination");
            const std::size_t outGroups = (std::size_t(width) + 5) / 6;
            FloatYCbCr carry = toYCbCr<Matrix>(pixel(0));
            for (std::size_t g = 0; g < outGroups; ++g) {
                std::int32_t y[6], cb[6], cr[6];
                FloatYCbCr last{};
                for (std::size_t j = 0; j < 6; ++j) {
                    last = toYCbCr<Matrix>(pixel(6 * g + j));
                    y[j] = quantise10(last.y);
                    cb[j] = quantise10(last.cb);
                    cr[j] = quantise10(last.cr);
                }
                // The carried pixel is quantised without the half and unclamped.
                const std::int32_t carryCb = static_cast<std::int32_t>(carry.cb * 1023.0f);
                const std::int32_t carryCr = static_cast<std::int32_t>(carry.cr * 1023.0f);
                const std::int32_t fcb0 = (((carryCb + cb[1]) >> 1) + cb[0]) >> 1;
                const std::int32_t fcr0 = (((carryCr + cr[1]) >> 1) + cr[0]) >> 1;
                const std::int32_t fcb2 = (((cb[1] + cb[3]) >> 1) + cb[2]) >> 1;
                const std::int32_t fcr2 = (((cr[1] + cr[3]) >> 1) + cr[2]) >> 1;
                const std::int32_t fcb4 = (((cb[3] + cb[5]) >> 1) + cb[4]) >> 1;
                const std::int32_t fcr4 = (((cr[3] + cr[5]) >> 1) + cr[4]) >> 1;
                const std::int32_t fields[12] = {fcb0, y[0], fcr0, y[1], fcb2, y[2],
                                                 fcr2, y[3], fcb4, y[4], fcr4, y[5]};
                for (int w = 0; w < 4; ++w)
                    storeLE32(dstRow + 16 * g + 4 * w,
                              (std::uint32_t(fields[3 * w]) & 0x3FF) |
                                  ((std::uint32_t(fields[3 * w + 1]) & 0x3FF) << 10) |
                                  ((std::uint32_t(fields[3 * w + 2]) & 0x3FF) << 20));
                carry = last;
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
