#include "FastKernels.h"

namespace pixconv {
namespace detail {

PixelConvertFn fastFrameRateKernel(PixelFormatCode, PixelFormatCode, int)
{
    return nullptr;
}

} // namespace detail
} // namespace pixconv
