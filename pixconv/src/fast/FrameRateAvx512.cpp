// The frame-rate kernels on 64-byte vectors. This file alone is compiled for
// AVX-512 (F, BW, VL); the selector calls it only on processors that have it.
// Pairs it does not serve fall back to the AVX2 kernels.
#include "LevelKernels.h"

namespace pixconv::detail {

PixelConvertFn frameRateKernelAvx512(PixelFormatCode, PixelFormatCode, int) { return nullptr; }

}  // namespace pixconv::detail
