// Pieces shared by the exact routines: the frame walk, byte-order helpers,
// floor shifts and the descriptions of the RGB pixel layouts.
#pragma once

#include "pixconv/PixelConvert.h"

#include <cstddef>
#include <cstdint>

namespace pixconv::detail {

// The exact routines of each arithmetic family. Each answers for the
// (canonical source, canonical destination, matrix) triples it serves and
// null for the others; the matrix is 0 for pairs that do not use one.
PixelConvertFn exactYuvToRgb(PixelFormatCode src, PixelFormatCode dst, int matrix);
PixelConvertFn exactRgbToYuv(PixelFormatCode src, PixelFormatCode dst, int matrix);
PixelConvertFn exactRgbToRgb(PixelFormatCode src, PixelFormatCode dst, int matrix);
PixelConvertFn exactYuvRepack(PixelFormatCode src, PixelFormatCode dst, int matrix);
PixelConvertFn exactRgb12(PixelFormatCode src, PixelFormatCode dst, int matrix);

// Everything below has internal linkage. The kernels compiled for AVX2 and
// AVX-512 include this header too: an inline function or template shared
// between files would leave one copy in the program wherever the compiler
// does not inline it (a debug or sanitizer build), and that copy could be one
// compiled for the wider instruction set, called from the baseline path.
namespace {

// Rows are addressed with pointer-sized signed offsets so that negative row
// bytes walk a bottom-up frame on 64-bit builds, and every row start that is
// formed lies inside the caller's frame.
template <class RowFn>
inline void walkFrame(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                      std::int32_t dstRowBytes, const std::uint8_t* src, std::int32_t srcRowBytes,
                      RowFn&& convertRow)
{
    if (height <= 0 || width == 0)
        return;
    for (std::int32_t r = 0; r < height; ++r) {
        const std::ptrdiff_t srcOffset = static_cast<std::ptrdiff_t>(r) * srcRowBytes;
        const std::ptrdiff_t dstOffset = static_cast<std::ptrdiff_t>(r) * dstRowBytes;
        convertRow(src + srcOffset, dst + dstOffset, width);
    }
}

inline std::uint32_t loadBE32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}
inline std::uint32_t loadLE32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline void storeBE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
inline void storeLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// Division by 2^s rounded toward minus infinity, without relying on how the
// compiler shifts negative numbers.
inline std::int32_t floorShift(std::int32_t v, int s)
{
    return v >= 0 ? (v >> s) : ~((~v) >> s);
}

inline std::int32_t clampTo(std::int32_t v, std::int32_t hi)
{
    return v < 0 ? 0 : (v > hi ? hi : v);
}

// Mean of two non-negative samples, a half rounded up.
inline std::int32_t avgUp(std::int32_t a, std::int32_t b)
{
    return (a + b + 1) >> 1;
}

inline std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b)
{
    return (a + b - 1) / b;
}

// An RGB pixel as integers; depth and range come from the format.
struct RgbPixel {
    std::int32_t r, g, b, a;
};

// The layout of one RGB format of 8 or 10 bits per component.
struct RgbLayout {
    bool valid;
    int bits;             // 8 or 10
    bool video;           // video range (black 64, white 940) for the lower-case 10-bit codes
    int bytesPerPixel;    // 3 or 4
    int ri, gi, bi, ai;   // byte positions for 8-bit formats; ai < 0: no alpha (opaque)
    bool bigEndian;       // 10-bit word byte order
    bool lowFields;       // 10-bit fields at 29-20/19-10/9-0 ('r210', 'R210'); else 31-22/21-12/11-2
    bool alphaBits;       // 'R10A': both spare bits written as 1
};

constexpr RgbLayout rgbLayout(PixelFormatCode code)
{
    switch (code) {
    case kFormatArgb32: return {true, 8, false, 4, 1, 2, 3, 0, false, false, false};
    case kFormatBgra: return {true, 8, false, 4, 2, 1, 0, 3, false, false, false};
    case kFormatRgba: return {true, 8, false, 4, 0, 1, 2, 3, false, false, false};
    case kFormatBgrx: return {true, 8, false, 4, 2, 1, 0, -1, false, false, false};
    case kFormatRgb3: return {true, 8, false, 3, 0, 1, 2, -1, false, false, false};
    case kFormatr210: return {true, 10, true, 4, 0, 0, 0, -1, true, true, false};
    case kFormatR210: return {true, 10, false, 4, 0, 0, 0, -1, true, true, false};
    case kFormatR10b: return {true, 10, true, 4, 0, 0, 0, -1, true, false, false};
    case kFormatR10l: return {true, 10, true, 4, 0, 0, 0, -1, false, false, false};
    case kFormatR10B: return {true, 10, false, 4, 0, 0, 0, -1, true, false, false};
    case kFormatR10L: return {true, 10, false, 4, 0, 0, 0, -1, false, false, false};
    case kFormatR10A: return {true, 10, false, 4, 0, 0, 0, -1, true, false, true};
    default: return {false, 0, false, 0, 0, 0, 0, -1, false, false, false};
    }
}

// Reads pixel i of a row. 10-bit sources leave a = 0; the spare bits are never read.
template <PixelFormatCode Code>
inline RgbPixel readRgb(const std::uint8_t* row, std::size_t i)
{
    constexpr RgbLayout L = rgbLayout(Code);
    static_assert(L.valid, "not an RGB format");
    if constexpr (L.bits == 8) {
        const std::uint8_t* p = row + i * L.bytesPerPixel;
        return {p[L.ri], p[L.gi], p[L.bi], L.ai >= 0 ? std::int32_t(p[L.ai]) : 255};
    } else {
        const std::uint8_t* p = row + i * 4;
        const std::uint32_t w = L.bigEndian ? loadBE32(p) : loadLE32(p);
        if constexpr (L.lowFields)
            return {std::int32_t((w >> 20) & 0x3FF), std::int32_t((w >> 10) & 0x3FF),
                    std::int32_t(w & 0x3FF), 0};
        else
            return {std::int32_t(w >> 22), std::int32_t((w >> 12) & 0x3FF),
                    std::int32_t((w >> 2) & 0x3FF), 0};
    }
}

// Writes pixel i of a row; values must already lie in the format's range.
template <PixelFormatCode Code>
inline void writeRgb(std::uint8_t* row, std::size_t i, std::int32_t r, std::int32_t g,
                     std::int32_t b, std::int32_t a)
{
    constexpr RgbLayout L = rgbLayout(Code);
    static_assert(L.valid, "not an RGB format");
    if constexpr (L.bits == 8) {
        std::uint8_t* p = row + i * L.bytesPerPixel;
        p[L.ri] = std::uint8_t(r);
        p[L.gi] = std::uint8_t(g);
        p[L.bi] = std::uint8_t(b);
        if constexpr (L.ai >= 0)
            p[L.ai] = std::uint8_t(a);
    } else {
        std::uint32_t w;
        if constexpr (L.lowFields)
            w = (std::uint32_t(r) << 20) | (std::uint32_t(g) << 10) | std::uint32_t(b);
        else
            w = (std::uint32_t(r) << 22) | (std::uint32_t(g) << 12) | (std::uint32_t(b) << 2) |
                (L.alphaBits ? 3u : 0u);
        std::uint8_t* p = row + i * 4;
        if constexpr (L.bigEndian)
            storeBE32(p, w);
        else
            storeLE32(p, w);
    }
}

// Picks the instantiation of Routine<Src, Dst, Matrix> whose codes match,
// from compile-time lists of sources and destinations.
template <PixelFormatCode... Codes>
struct CodeList {};

template <template <PixelFormatCode, PixelFormatCode, int> class Routine, bool UsesMatrix,
          PixelFormatCode D, PixelFormatCode S>
PixelConvertFn pickMatrix(int matrix)
{
    if constexpr (UsesMatrix)
        return matrix == 1 ? &Routine<S, D, 1>::run : &Routine<S, D, 0>::run;
    else
        return &Routine<S, D, 0>::run;
}

template <template <PixelFormatCode, PixelFormatCode, int> class Routine, bool UsesMatrix,
          PixelFormatCode S, PixelFormatCode... Ds>
PixelConvertFn pickDestination(PixelFormatCode dst, int matrix, CodeList<Ds...>)
{
    PixelConvertFn fn = nullptr;
    (void)((dst == Ds ? (fn = pickMatrix<Routine, UsesMatrix, Ds, S>(matrix), true) : false) ||
           ...);
    return fn;
}

template <template <PixelFormatCode, PixelFormatCode, int> class Routine, bool UsesMatrix,
          class DstList, PixelFormatCode... Ss>
PixelConvertFn pickRoutine(PixelFormatCode src, PixelFormatCode dst, int matrix,
                           CodeList<Ss...>)
{
    PixelConvertFn fn = nullptr;
    (void)((src == Ss ? (fn = pickDestination<Routine, UsesMatrix, Ss>(dst, matrix, DstList{}),
                         true)
                      : false) ||
           ...);
    return fn;
}

}  // namespace
}  // namespace pixconv::detail
