#include "FastKernels.h"

namespace pixconv {
namespace detail {

PixelConvertFn fastRemainingKernel(PixelFormatCode, PixelFormatCode, int)
{
    return nullptr;
}

} // namespace detail
} // namespace pixconv
