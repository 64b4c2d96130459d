// 'RGB3' and 10-bit RGB to '2vuy' and 'v210' on 16-byte vectors: the
// baseline of every x86-64 processor. Also picks the level's kernels.
#include "RestKernels.h"
#include "RgbToYuvRest.h"

#define PIXCONV_WIDE Sse2
#define PIXCONV_TABLE rgbToYuvRestSse2
#include "FrameRateKernels.inc"
#include "RgbToYuvRestTable.inc"

namespace pixconv::detail::fast {

PixelConvertFn rgbToYuvKernel(PixelFormatCode src, PixelFormatCode dst, int matrix, SimdLevel level)
{
    return level == SimdLevel::Avx2 ? rgbToYuvRestAvx2(src, dst, matrix) : rgbToYuvRestSse2(src, dst, matrix);
}

}  // namespace pixconv::detail::fast
