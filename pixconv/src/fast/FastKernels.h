// Fast kernels: routines that give exactly the bytes of the exact routines,
// faster. Each lookup answers null where no fast kernel exists; the selector
// then falls back to the exact routine. `matrix` is the resolved matrix
// (0 Rec.601, 1 Rec.709) for matrix-dependent pairs and 0 otherwise.
#pragma once

#include "pixconv/PixelConvert.h"

namespace pixconv {
namespace detail {

// The frame-rate paths: capture preview and recording, stills, the plug-in.
PixelConvertFn fastFrameRateKernel(PixelFormatCode source, PixelFormatCode destination, int matrix);

// Every other offered pair.
PixelConvertFn fastRemainingKernel(PixelFormatCode source, PixelFormatCode destination, int matrix);

} // namespace detail
} // namespace pixconv
