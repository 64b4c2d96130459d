// Picks the frame-rate kernels of an instruction-set level.
#include "FastKernels.h"
#include "FrameRateKernels.h"

namespace pixconv {
namespace detail {

// Chooses between the 16-byte and 32-byte builds of the frame-rate kernels by a run-time check of
// the processor. A lookup passes the availability check first, so a null answer can mean the level
// cannot run here.
bool simdLevelAvailable(SimdLevel level)
{
    if (level == SimdLevel::Sse2)
        return true;
    // The static keeps the first answer, so later calls skip the processor query.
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

} // namespace detail
} // namespace pixconv
