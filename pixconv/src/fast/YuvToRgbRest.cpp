// Picks the 4:2:2 to RGB kernels of an instruction-set level.
#include "RestKernels.h"
#include "YuvToRgbRest.h"

namespace pixconv::detail::fast {

PixelConvertFn yuvToRgbKernel(PixelFormatCode src, PixelFormatCode dst, int matrix,
                              SimdLevel level)
{
    return level == SimdLevel::Avx2 ? yuvToRgbRestAvx2(src, dst, matrix)
                                    : yuvToRgbRestSse2(src, dst, matrix);
}

}  // namespace pixconv::detail::fast
