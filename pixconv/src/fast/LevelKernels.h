// Each family's kernel lookup per instruction-set level. A family's kernels
// are compiled once per level, in translation units of their own; the AVX2
// and AVX-512 lookups are called only on processors that have them, and a
// wider lookup may answer null for a pair the narrower one serves. Each answers null for the
// pairs it does not serve; pairs are the canonical ones the selector resolved.
#pragma once

#include "FastKernels.h"

namespace pixconv {
namespace detail {

// The frame-rate pairs.
PixelConvertFn frameRateKernelSse2(PixelFormatCode source, PixelFormatCode destination, int matrix);
PixelConvertFn frameRateKernelAvx2(PixelFormatCode source, PixelFormatCode destination, int matrix);
PixelConvertFn frameRateKernelAvx512(PixelFormatCode source, PixelFormatCode destination, int matrix);

// '2vuy' to the 10-bit RGB layouts, 'v210' to 'RGB3'.
PixelConvertFn yuvToRgbRestSse2(PixelFormatCode source, PixelFormatCode destination, int matrix);
PixelConvertFn yuvToRgbRestAvx2(PixelFormatCode source, PixelFormatCode destination, int matrix);

// 'RGB3' and the 10-bit RGB layouts to '2vuy' and 'v210'.
PixelConvertFn rgbToYuvRestSse2(PixelFormatCode source, PixelFormatCode destination, int matrix);
PixelConvertFn rgbToYuvRestAvx2(PixelFormatCode source, PixelFormatCode destination, int matrix);

// The 8-bit and 10-bit RGB layouts to each other (no matrix).
PixelConvertFn rgbToRgbKernelSse2(PixelFormatCode source, PixelFormatCode destination);
PixelConvertFn rgbToRgbKernelAvx2(PixelFormatCode source, PixelFormatCode destination);

// 'BGRA' to 12-bit RGB and 12-bit RGB to 32, 'BGRA', '2vuy' and 'v210'.
PixelConvertFn rgb12KernelSse2(PixelFormatCode source, PixelFormatCode destination, int matrix);
PixelConvertFn rgb12KernelAvx2(PixelFormatCode source, PixelFormatCode destination, int matrix);
PixelConvertFn rgb12KernelAvx512(PixelFormatCode source, PixelFormatCode destination, int matrix);

} // namespace detail
} // namespace pixconv
