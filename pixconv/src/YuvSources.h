// Sample access to the 4:2:2 YCbCr sources. Every accessor reads only the
// bytes of the row's own pixels: luma of pixels 0..w-1 and the chroma pairs
// that start inside the row.
#pragma once

#include "ExactCommon.h"

namespace pixconv::detail {
// Internal linkage, as ExactCommon.h's helpers.
namespace {

// '2vuy': pairs Cb Y0 Cr Y1. A row of odd width ends in half a pair whose Cr
// lies outside the row: it takes the Cr of the pair before, or the neutral
// 128 when the row is one pixel wide.
struct Source2vuy {
    static constexpr int kBits = 8;
    const std::uint8_t* row;
    std::size_t width;

    std::int32_t y(std::size_t i) const { return row[2 * i + 1]; }
    std::int32_t cb(std::size_t p) const { return row[4 * p]; }
    std::int32_t cr(std::size_t p) const
    {
        if (4 * p + 2 < 2 * width)
            return row[4 * p + 2];
        return p > 0 ? row[4 * p - 2] : 128;
    }
    std::int32_t alpha(std::size_t) const { return -1; }
};

// 'v210': the row's sample stream Cb0 Y0 Cr0 Y1 Cb1 Y2 ..., three 10-bit
// samples to a little-endian word. Every pair that starts inside the row lies
// whole inside the row's packed groups.
struct SourceV210 {
    static constexpr int kBits = 10;
    const std::uint8_t* row;
    std::size_t width;

    std::int32_t sample(std::size_t j) const
    {
        const std::uint32_t w = loadLE32(row + 4 * (j / 3));
        return std::int32_t((w >> (10 * (j % 3))) & 0x3FF);
    }
    std::int32_t y(std::size_t i) const { return sample(2 * i + 1); }
    std::int32_t cb(std::size_t p) const { return sample(4 * p); }
    std::int32_t cr(std::size_t p) const { return sample(4 * p + 2); }
    std::int32_t alpha(std::size_t) const { return -1; }
};

// 'ay10': one big-endian word per pixel, A 29-20, C 19-10, Y 9-0; C is Cb on
// even pixels and Cr on odd ones. A row of odd width lacks its last Cr: it
// takes the Cr of the pair before, or the neutral 512 at width 1.
struct SourceAy10 {
    static constexpr int kBits = 10;
    const std::uint8_t* row;
    std::size_t width;

    std::uint32_t word(std::size_t i) const { return loadBE32(row + 4 * i); }
    std::int32_t y(std::size_t i) const { return std::int32_t(word(i) & 0x3FF); }
    std::int32_t c(std::size_t i) const { return std::int32_t((word(i) >> 10) & 0x3FF); }
    std::int32_t cb(std::size_t p) const { return c(2 * p); }
    std::int32_t cr(std::size_t p) const
    {
        if (2 * p + 1 < width)
            return c(2 * p + 1);
        return p > 0 ? c(2 * p - 1) : 512;
    }
    std::int32_t alpha(std::size_t i) const { return std::int32_t((word(i) >> 20) & 0x3FF); }
};

template <PixelFormatCode Code>
struct YuvSourceOf;
template <>
struct YuvSourceOf<kFormat2vuy> {
    using type = Source2vuy;
};
template <>
struct YuvSourceOf<kFormatV210> {
    using type = SourceV210;
};
template <>
struct YuvSourceOf<kFormatAy10> {
    using type = SourceAy10;
};

}  // namespace
}  // namespace pixconv::detail
