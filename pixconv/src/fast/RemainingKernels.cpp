// Fast kernels for the pairs off the frame-rate paths: the 10-bit RGB
// families, the 8-bit reorders, 'RGB3' and 'R210' sources, 'v210' to 'RGB3'
// and the 12-bit formats.
#include "FastKernels.h"
#include "RestKernels.h"

namespace pixconv {
namespace detail {

PixelConvertFn remainingKernel(PixelFormatCode source, PixelFormatCode destination, int matrix,
                               SimdLevel level)
{
    if (!simdLevelAvailable(level))
        return nullptr;
    if (source == kFormatR12B || source == kFormatR12L || destination == kFormatR12B ||
        destination == kFormatR12L)
        return fast::rgb12Kernel(source, destination, matrix);
    if (source == kFormat2vuy || source == kFormatV210)
        return fast::yuvToRgbKernel(source, destination, matrix, level);
    if (destination == kFormat2vuy || destination == kFormatV210)
        return fast::rgbToYuvKernel(source, destination, matrix, level);
    if (source == kFormatAy10 || source == kFormatBgrx || destination == kFormatAy10)
        return nullptr;
    return fast::rgbToRgbKernel(source, destination, level);
}

} // namespace detail
} // namespace pixconv
