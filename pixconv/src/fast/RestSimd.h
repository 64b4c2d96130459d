// The padded row tail of the 12-bit kernels (the frame walk and the vector
// operations are SimdOps.h's): the partial block at a row's end goes through
// a small stack block, so a block kernel never reaches past a row.
#pragma once

#include "../ExactCommon.h"
#include "SimdOps.h"

#include <emmintrin.h>

#include <cstring>

namespace pixconv::detail::fast {
// Internal linkage: each kernel file keeps the copy compiled for its own level.
namespace {

// Copies the last r pixels of a row into a stack block of `block` pixels and
// fills the rest of the block with copies of the row's last pixel, as the
// exact routines read any position past the width.
template <PixelFormatCode Code>
PIXCONV_INLINE void padRgbTail(std::uint8_t* block, std::size_t blockPixels,
                                      const std::uint8_t* src, std::size_t r)
{
    constexpr std::size_t bpp = std::size_t(rgbLayout(Code).bytesPerPixel);
    std::memcpy(block, src, r * bpp);
    for (std::size_t i = r; i < blockPixels; ++i)
        std::memcpy(block + i * bpp, block + (r - 1) * bpp, bpp);
}

}  // namespace
}  // namespace pixconv::detail::fast
