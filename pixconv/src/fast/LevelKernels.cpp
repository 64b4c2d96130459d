// Picks each family's kernels at an instruction-set level.
#include "FastKernels.h"
#include "LevelKernels.h"

namespace pixconv {
namespace detail {

bool simdLevelAvailable(SimdLevel level)
{
    if (level == SimdLevel::Sse2)
        return true;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

SimdLevel bestSimdLevel()
{
    return simdLevelAvailable(SimdLevel::Avx2) ? SimdLevel::Avx2 : SimdLevel::Sse2;
}

PixelConvertFn frameRateKernel(PixelFormatCode source, PixelFormatCode destination, int matrix,
                               SimdLevel level)
{
    if (!simdLevelAvailable(level))
        return nullptr;
    return level == SimdLevel::Avx2 ? frameRateKernelAvx2(source, destination, matrix)
                                    : frameRateKernelSse2(source, destination, matrix);
}

// The pairs off the frame-rate paths: the 4:2:2 families from the same
// templates, the RGB reorders and repacks, and the 12-bit formats.
PixelConvertFn remainingKernel(PixelFormatCode source, PixelFormatCode destination, int matrix,
                               SimdLevel level)
{
    if (!simdLevelAvailable(level))
        return nullptr;
    const bool avx2 = level == SimdLevel::Avx2;
    if (source == kFormatR12B || source == kFormatR12L || destination == kFormatR12B ||
        destination == kFormatR12L)
        return avx2 ? rgb12KernelAvx2(source, destination, matrix)
                    : rgb12KernelSse2(source, destination, matrix);
    if (source == kFormat2vuy || source == kFormatV210)
        return avx2 ? yuvToRgbRestAvx2(source, destination, matrix)
                    : yuvToRgbRestSse2(source, destination, matrix);
    if (destination == kFormat2vuy || destination == kFormatV210)
        return avx2 ? rgbToYuvRestAvx2(source, destination, matrix)
                    : rgbToYuvRestSse2(source, destination, matrix);
    if (source == kFormatAy10 || source == kFormatBgrx || destination == kFormatAy10)
        return nullptr;
    return avx2 ? rgbToRgbKernelAvx2(source, destination)
                : rgbToRgbKernelSse2(source, destination);
}

} // namespace detail
} // namespace pixconv
