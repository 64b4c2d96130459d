// The 4:2:2 to RGB pairs off the frame-rate paths ('2vuy' to the 10-bit RGB
// layouts, 'v210' to 'RGB3'), by instruction set.
#pragma once

#include "FastKernels.h"

namespace pixconv {
namespace detail {

// Null for the pairs they do not serve; the AVX2 one exists only in builds
// for x86-64 with a compiler that targets it.
PixelConvertFn yuvToRgbRestSse2(PixelFormatCode source, PixelFormatCode destination, int matrix);
PixelConvertFn yuvToRgbRestAvx2(PixelFormatCode source, PixelFormatCode destination, int matrix);

} // namespace detail
} // namespace pixconv
