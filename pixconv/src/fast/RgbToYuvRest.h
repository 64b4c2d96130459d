// The RGB to 4:2:2 kernels of 'RGB3' and the 10-bit RGB sources, by
// instruction set. They share the frame-rate kernels' templates but live in
// translation units of their own, so the frame-rate ones compile no slower.
#pragma once

#include "FastKernels.h"

namespace pixconv {
namespace detail {

// 'RGB3', 'r210', 'R210', 'R10b', 'R10l', 'R10B' and 'R10L' to '2vuy' and
// 'v210'; null for anything else. The AVX2 one exists only in builds for
// x86-64 with a compiler that targets it, and runs only where the processor
// has it.
PixelConvertFn rgbToYuvRestSse2(PixelFormatCode source, PixelFormatCode destination, int matrix);
PixelConvertFn rgbToYuvRestAvx2(PixelFormatCode source, PixelFormatCode destination, int matrix);

} // namespace detail
} // namespace pixconv
