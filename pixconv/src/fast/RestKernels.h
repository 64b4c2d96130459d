// The fast kernel families behind remainingKernel. Each answers null for the
// pairs it does not serve; source and destination are the canonical pair the
// selector resolved (shares and 'R10A' sources already mapped), and the level
// is one the processor runs.
#pragma once

#include "FastKernels.h"

namespace pixconv::detail::fast {

// 8-bit and 10-bit RGB layouts to each other.
PixelConvertFn rgbToRgbKernel(PixelFormatCode src, PixelFormatCode dst, SimdLevel level);
// 'RGB3' and the 10-bit RGB layouts to '2vuy' and 'v210'.
PixelConvertFn rgbToYuvKernel(PixelFormatCode src, PixelFormatCode dst, int matrix,
                              SimdLevel level);
// '2vuy' to the 10-bit RGB layouts, 'v210' to 'RGB3'.
PixelConvertFn yuvToRgbKernel(PixelFormatCode src, PixelFormatCode dst, int matrix,
                              SimdLevel level);
// 'BGRA' to 12-bit RGB and 12-bit RGB to 32, 'BGRA', '2vuy' and 'v210'
// (scalar: one kernel serves every level).
PixelConvertFn rgb12Kernel(PixelFormatCode src, PixelFormatCode dst, int matrix);

}  // namespace pixconv::detail::fast
