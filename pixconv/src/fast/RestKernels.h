// The scalar 12-bit kernels behind remainingKernel: one kernel serves every
// level. Source and destination are the canonical pair the selector resolved.
#pragma once

#include "FastKernels.h"

namespace pixconv::detail::fast {

// 'BGRA' to 12-bit RGB and 12-bit RGB to 32, 'BGRA', '2vuy' and 'v210'.
PixelConvertFn rgb12Kernel(PixelFormatCode src, PixelFormatCode dst, int matrix);

}  // namespace pixconv::detail::fast
