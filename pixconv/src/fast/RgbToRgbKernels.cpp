// Picks the RGB to RGB kernels of an instruction-set level.
#include "RestKernels.h"
#include "RgbToRgbKernels.h"

namespace pixconv::detail::fast {

PixelConvertFn rgbToRgbKernel(PixelFormatCode src, PixelFormatCode dst, SimdLevel level)
{
    return level == SimdLevel::Avx2 ? rgbToRgbKernelAvx2(src, dst) : rgbToRgbKernelSse2(src, dst);
}

}  // namespace pixconv::detail::fast
