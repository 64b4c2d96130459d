// v210 frames into the planes the scopes draw from.
#pragma once

#include <cstdint>

// Largest row the unpacker handles.
constexpr int kMaxUnpackWidth = 8192;

// The planes' values counted against limits while they are written: the
// same figures the counting kernels give over the planes afterwards, without
// reading them again. Values below `lower` and above `upper` (strictly),
// lowest and highest value.
// RGB: per component (red, green, blue) the 10-bit fields of the words.
struct RgbFieldCounts {
    std::uint16_t lower = 0, upper = 0;
    std::uint64_t under[3] = {0, 0, 0}, over[3] = {0, 0, 0};
    std::uint32_t lowest[3] = {0x7FFF, 0x7FFF, 0x7FFF}, highest[3] = {0, 0, 0};
};
// Luma codes, or chroma codes (Cr and Cb together, as 16-bit samples).
struct CodeCounts {
    std::uint16_t lower = 0, upper = 0;
    std::uint64_t under = 0, over = 0;
    std::uint32_t lowest, highest = 0;
    explicit CodeCounts(std::uint32_t lowestWithoutSamples) : lowest(lowestWithoutSamples) {}
};
// What to count while unpacking; the parts not wanted are left alone. The
// chroma figures equal the kernel's over width x height samples only for
// even widths.
struct UnpackCounts {
    bool rgbWanted = false, lumaWanted = false, chromaWanted = false;
    RgbFieldCounts rgb;
    CodeCounts luma{255};
    CodeCounts chroma{0x7FFF};
};

// Unpacks `height` rows of v210 (row r at r x sourceRowBytes) into:
//  - luma: one byte per pixel, Y >> 2;
//  - chroma: four bytes per pixel pair, Cr >> 2, 0, Cb >> 2, 0;
//  - rgb: one 32-bit word per pixel, red bits 22-31, green 12-21, blue 2-11,
//    alpha bits 0-1 set; each field is the component on an 8-bit scale,
//    clamped to -128..383, plus 256 (Rec. 709 when hd, else Rec. 601);
//  - histogram: adds 1 to counter Y >> 2 for every pixel of the frame.
// Pitches are in bytes. Exactly `width` pixels of each row are written (and
// width / 2 pairs of chroma); nothing past them. Returns false, writing
// nothing, when the width is 0 or above kMaxUnpackWidth or a row of the
// source is shorter than the width needs. With `counts`, adds the values
// written to the parts wanted.
bool unpackV210Rows(std::uint8_t* luma, std::uint8_t* chroma, const std::uint8_t* source, int width, int height,
                    int sourceRowBytes, bool hd, std::uint32_t* rgb, int rgbPitch, int lumaPitch, int chromaPitch,
                    std::uint32_t* histogram, UnpackCounts* counts = nullptr);

// The same, one sample at a time: the plain form the vector path is checked
// against.
bool unpackV210RowsScalar(std::uint8_t* luma, std::uint8_t* chroma, const std::uint8_t* source, int width,
                          int height, int sourceRowBytes, bool hd, std::uint32_t* rgb, int rgbPitch, int lumaPitch,
                          int chromaPitch, std::uint32_t* histogram);

// Which vector code unpackV210Rows runs: the best the processor has
// (AVX-512 with VNNI, else AVX2, else SSE2), or one level (tests compare each
// with the plain code). A level the processor lacks runs the best one.
enum class UnpackPath { Best, Avx512, Avx2, Sse2 };
void setUnpackPath(UnpackPath path);
bool unpackPathAvailable(UnpackPath path);
// "avx512", "avx2", "sse2" (or "plain"): the code the current setting runs.
const char* unpackPathName();

// Bytes a v210 row of `width` pixels needs at least (whole 6-pixel units).
inline int v210MinimumRowBytes(int width) { return (width + 5) / 6 * 16; }
