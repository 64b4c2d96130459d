// The per-pixel float arithmetic of the 12-bit sources, shared by the exact
// routines and the fast kernels so both follow one order of operations.
//
// Every step must round to single precision: the including files are
// compiled without floating-point contraction (no fused multiply-add) and
// without fast math. The functions have internal linkage, so each file keeps
// the copy compiled with its own options.
#pragma once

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

// The single-precision 1/4095 every 12-bit component is multiplied by.
inline float inverse4095() { return fromBits(0x39800801u); }

struct FloatRgb {
    float r, g, b;
};
struct FloatYCbCr {
    float y, cb, cr;
};

// The matrix coefficients in single precision.
// 601: 0.257 0.504 0.098 / 0.148 0.291 0.439 / 0.439 0.368 0.071
// 709: 0.183 0.614 0.062 / 0.101 0.339 0.439 / 0.439 0.399 0.040
struct Rgb12Matrix {
    float a, b, c, d, e, f, h, i;
};
template <int Matrix>
inline Rgb12Matrix rgb12Matrix()
{
    return {fromBits(Matrix == 1 ? 0x3E3B645Au : 0x3E839581u), fromBits(Matrix == 1 ? 0x3F1D2F1Bu : 0x3F010625u),
            fromBits(Matrix == 1 ? 0x3D7DF3B6u : 0x3DC8B439u), fromBits(Matrix == 1 ? 0x3DCED917u : 0x3E178D50u),
            fromBits(Matrix == 1 ? 0x3EAD9168u : 0x3E94FDF4u), fromBits(0x3EE0C49Cu),
            fromBits(Matrix == 1 ? 0x3ECC49BAu : 0x3EBC6A7Fu), fromBits(Matrix == 1 ? 0x3D23D70Au : 0x3D916873u)};
}
inline float sixteenth() { return fromBits(0x3D800000u); }

// The matrix, one rounding per operation in this order (the vector kernels
// repeat it lane by lane).
template <int Matrix>
inline FloatYCbCr toYCbCr(const FloatRgb& p)
{
    const Rgb12Matrix m = rgb12Matrix<Matrix>();
    const float half = fromBits(0x3F000000u);
    FloatYCbCr out;
    float t = p.r * m.a, u = p.g * m.b;
    t = t + u;
    u = p.b * m.c;
    t = t + u;
    out.y = t + sixteenth();
    t = p.r * m.d;
    u = p.g * m.e;
    t = t + u;
    u = p.b * m.f;
    u = u - t;
    out.cb = u + half;
    t = p.r * m.f;
    u = p.g * m.h;
    t = t - u;
    u = p.b * m.i;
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

// One pixel as 32 (A, R, G, B) or 'BGRA' (B, G, R, A), opaque.
template <bool Argb>
inline void storeRgb32(const FloatRgb& p, std::uint8_t* o)
{
    if constexpr (Argb)
        o[0] = 255, o[1] = code8(p.r), o[2] = code8(p.g), o[3] = code8(p.b);
    else
        o[0] = code8(p.b), o[1] = code8(p.g), o[2] = code8(p.r), o[3] = 255;
}

// One '2vuy' pair: a [1 2 1]/4 chroma filter centred on the even pixel p0,
// `before` being the odd pixel of the pair before (the row's pixel 0 at its start).
inline void store2vuyPair(const FloatYCbCr& before, const FloatYCbCr& p0, const FloatYCbCr& p1,
                          std::uint8_t* o)
{
    const float k255 = 255.0f, half = 0.5f;
    float cb = p1.cb * k255;
    cb = cb + before.cb * k255;
    cb = cb * half;
    cb = cb + p0.cb * k255;
    cb = cb * half;
    float cr = p1.cr * k255;
    cr = cr + before.cr * k255;
    cr = cr * half;
    cr = cr + p0.cr * k255;
    cr = cr * half;
    o[0] = byteOf(cb);
    o[1] = byteOf(p0.y * k255);
    o[2] = byteOf(cr);
    o[3] = byteOf(p1.y * k255);
}

// One 'v210' group from its six pixels and `before`, the last pixel of the
// group before (the row's pixel 0 at its start).
inline void storeV210Group(const FloatYCbCr& before, const FloatYCbCr (&p)[6], std::uint8_t* o)
{
    std::int32_t y[6], cb[6], cr[6];
    for (int j = 0; j < 6; ++j) {
        y[j] = quantise10(p[j].y);
        cb[j] = quantise10(p[j].cb);
        cr[j] = quantise10(p[j].cr);
    }
    // The carried pixel is quantised without the half and unclamped.
    const std::int32_t beforeCb = static_cast<std::int32_t>(before.cb * 1023.0f);
    const std::int32_t beforeCr = static_cast<std::int32_t>(before.cr * 1023.0f);
    const std::int32_t fields[12] = {(((beforeCb + cb[1]) >> 1) + cb[0]) >> 1, y[0],
                                     (((beforeCr + cr[1]) >> 1) + cr[0]) >> 1, y[1],
                                     (((cb[1] + cb[3]) >> 1) + cb[2]) >> 1,    y[2],
                                     (((cr[1] + cr[3]) >> 1) + cr[2]) >> 1,    y[3],
                                     (((cb[3] + cb[5]) >> 1) + cb[4]) >> 1,    y[4],
                                     (((cr[3] + cr[5]) >> 1) + cr[4]) >> 1,    y[5]};
    for (int w = 0; w < 4; ++w)
        storeLE32(o + 4 * w, (std::uint32_t(fields[3 * w]) & 0x3FF) |
                                 ((std::uint32_t(fields[3 * w + 1]) & 0x3FF) << 10) |
                                 ((std::uint32_t(fields[3 * w + 2]) & 0x3FF) << 20));
}

}  // namespace
}  // namespace pixconv::detail
