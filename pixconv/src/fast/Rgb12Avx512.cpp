// The 12-bit kernels with AVX-512 (F, BW, VL). This file alone is compiled
// for it; the selector calls it only on processors that have it. Pairs it does
// not serve fall back to the AVX2 kernels.
#include "LevelKernels.h"

namespace pixconv::detail {

PixelConvertFn rgb12KernelAvx512(PixelFormatCode, PixelFormatCode, int) { return nullptr; }

}  // namespace pixconv::detail
