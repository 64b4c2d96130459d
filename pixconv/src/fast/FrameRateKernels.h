// The frame-rate kernels by instruction set, for the selector and the tests.
#pragma once

#include "pixconv/PixelConvert.h"

namespace pixconv {
namespace detail {

enum class SimdLevel { Sse2, Avx2 };

// Whether this build has the level's kernels and this processor runs them.
bool simdLevelAvailable(SimdLevel level);

// The kernel of the level for a resolved pair (as the selector hands it to
// fastFrameRateKernel), or null where the level has none.
PixelConvertFn frameRateKernel(PixelFormatCode source, PixelFormatCode destination, int matrix,
                               SimdLevel level);

// Per instruction set; the AVX2 one exists only in builds for x86-64 with a
// compiler that targets it.
PixelConvertFn frameRateKernelSse2(PixelFormatCode source, PixelFormatCode destination, int matrix);
PixelConvertFn frameRateKernelAvx2(PixelFormatCode source, PixelFormatCode destination, int matrix);

} // namespace detail
} // namespace pixconv
