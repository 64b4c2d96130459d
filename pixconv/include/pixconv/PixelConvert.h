// Pixel-format converter: format codes, the routine shape and the selector.
//
// A caller asks selectPixelConverter (or findPixelConverter, which answers a
// few frequent triples from a table of its own first) for the routine of a
// (source format, destination format, matrix flag) triple, then calls that
// routine once per frame. A null answer means the pair is not offered.
// Routines are stateless, allocate nothing and may run on any thread.
#pragma once

#include <cstdint>
#include <string>

namespace pixconv {

// A 32-bit format code: four characters with the first in the most
// significant byte, or the plain number 32 for 8-bit ARGB.
using PixelFormatCode = std::uint32_t;

// Four-character format codes, first character most significant ('2vuy' is
// 0x32767579). The converter stands alone, so it keeps this rule itself; it is
// the same rule as the platform layers' com::fourcc.
constexpr PixelFormatCode fourCC(const char (&s)[5])
{
    return (PixelFormatCode(std::uint8_t(s[0])) << 24) | (PixelFormatCode(std::uint8_t(s[1])) << 16) |
           (PixelFormatCode(std::uint8_t(s[2])) << 8) | PixelFormatCode(std::uint8_t(s[3]));
}
static_assert(fourCC("2vuy") == 0x32767579, "first character in the most significant byte");

constexpr PixelFormatCode kFormatArgb32 = 32;             // A R G B
constexpr PixelFormatCode kFormatBgra = fourCC("BGRA");   // B G R A
constexpr PixelFormatCode kFormatRgba = fourCC("RGBA");   // R G B A
constexpr PixelFormatCode kFormatBgrx = fourCC("BGRX");   // B G R x, source only
constexpr PixelFormatCode kFormatRgb3 = fourCC("RGB3");   // R G B packed
constexpr PixelFormatCode kFormat2vuy = fourCC("2vuy");   // 8-bit 4:2:2 Cb Y0 Cr Y1
constexpr PixelFormatCode kFormatV210 = fourCC("v210");   // 10-bit 4:2:2, 16 bytes per 6 pixels
constexpr PixelFormatCode kFormatAy10 = fourCC("ay10");   // 10-bit 4:2:2 with 10-bit alpha
constexpr PixelFormatCode kFormatr210 = fourCC("r210");   // 10-bit RGB, video range
constexpr PixelFormatCode kFormatR210 = fourCC("R210");   // 10-bit RGB, full range
constexpr PixelFormatCode kFormatR10b = fourCC("R10b");   // video range, big-endian
constexpr PixelFormatCode kFormatR10l = fourCC("R10l");   // video range, little-endian
constexpr PixelFormatCode kFormatR10B = fourCC("R10B");   // full range, big-endian
constexpr PixelFormatCode kFormatR10L = fourCC("R10L");   // full range, little-endian
constexpr PixelFormatCode kFormatR10A = fourCC("R10A");   // R10B with a 2-bit alpha
constexpr PixelFormatCode kFormatR12B = fourCC("R12B");   // 12-bit RGB, 36 bytes per 8 pixels
constexpr PixelFormatCode kFormatR12L = fourCC("R12L");

// Matrix flags. Matrix-dependent pairs accept exactly these two values.
constexpr std::int32_t kMatrixRec601 = 0;
constexpr std::int32_t kMatrixRec709 = 1;

// Converts height rows of width pixels. Row r of the source starts at
// src + r * srcRowBytes, row r of the destination at dst + r * dstRowBytes;
// negative row bytes walk a bottom-up frame. A height of 0 or less, or a
// width of 0, touches nothing. Nothing needs any alignment.
using PixelConvertFn = void (*)(std::uint32_t width, std::int32_t height, std::uint8_t* dst,
                                std::int32_t dstRowBytes, const std::uint8_t* src,
                                std::int32_t srcRowBytes);

// The routine for the triple, or null when the pair is not offered or a
// matrix-dependent pair gets a flag other than 0 or 1.
PixelConvertFn selectPixelConverter(PixelFormatCode source, PixelFormatCode destination,
                                    std::int32_t matrixFlag);

// Answers six frequent triples ('ay10' to 'BGRA', 'BGRA' and 'BGRX' to 'ay10',
// each with flag 0 and 1) from its own table, everything else through the
// selector. It never answers differently from the selector.
PixelConvertFn findPixelConverter(PixelFormatCode source, PixelFormatCode destination,
                                  std::int32_t matrixFlag);

// How the selector offers a pair.
enum class PairOffer {
    None,            // not offered
    AnyMatrix,       // one routine, the flag is ignored
    MatrixDependent  // a Rec.601 routine for flag 0, a Rec.709 routine for flag 1
};
PairOffer pixelPairOffer(PixelFormatCode source, PixelFormatCode destination);

// The routine's name ("convert2vuyToBgraRec709"), or an empty string when the
// selector gives null for the triple. Shared routines give the shared name.
std::string pixelConverterName(PixelFormatCode source, PixelFormatCode destination,
                               std::int32_t matrixFlag);

// The 17 format codes the converter knows, in the selector's row order;
// kFormatBgrx is a source only.
extern const PixelFormatCode kAllPixelFormats[17];

// "2vuy", "BGRA", ..., "32" for 8-bit ARGB; null for an unknown code.
const char* pixelFormatName(PixelFormatCode code);
// The inverse of pixelFormatName; 0 for a name the converter does not know.
PixelFormatCode pixelFormatFromName(const char* name);

// Bytes per row of a tightly packed frame of the format: 4w for the 4-byte
// formats and 'ay10', 3w for 'RGB3', 4*ceil(w/2) for '2vuy', 16*ceil(w/6) for
// 'v210', 36*ceil(w/8) for 'R12B'/'R12L'. 0 for an unknown code.
std::uint64_t packedRowBytes(PixelFormatCode code, std::uint32_t width);

// Bytes a routine writes into each destination row: whole pixels, '2vuy'
// pairs, 'v210' groups of 6, 'ay10' groups of 4 and 12-bit groups of 8.
std::uint64_t destinationBytesWritten(PixelFormatCode destination, std::uint32_t width);

// Bytes a routine reads from each source row (nothing past them): 2w for
// '2vuy', the packed groups for 'v210' and the 12-bit formats, whole pixels
// for the others.
std::uint64_t sourceBytesRead(PixelFormatCode source, std::uint32_t width);

}  // namespace pixconv
