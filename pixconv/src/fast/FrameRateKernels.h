// The frame-rate kernels by instruction set.
#pragma once

#include "FastKernels.h"

namespace pixconv {
namespace detail {

// Per instruction set; the AVX2 one exists only in builds for x86-64 with a
// compiler that targets it.
PixelConvertFn frameRateKernelSse2(PixelFormatCode source, PixelFormatCode destination, int matrix);
PixelConvertFn frameRateKernelAvx2(PixelFormatCode source, PixelFormatCode destination, int matrix);

} // namespace detail
} // namespace pixconv
