// The RGB to RGB kernels by instruction set.
#pragma once

#include "FastKernels.h"

namespace pixconv {
namespace detail {

// Per instruction set: the kernel of a canonical 8-bit or 10-bit RGB pair,
// or null. The AVX2 one runs only on processors that have it.
PixelConvertFn rgbToRgbKernelSse2(PixelFormatCode source, PixelFormatCode destination);
PixelConvertFn rgbToRgbKernelAvx2(PixelFormatCode source, PixelFormatCode destination);

} // namespace detail
} // namespace pixconv
