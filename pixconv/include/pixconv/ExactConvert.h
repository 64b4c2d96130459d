// The exact, scalar routines of every offered triple. They are the reference
// that any faster routine handed out by the selector must equal byte for
// byte, and they follow the same sharing rules as the selector.
#pragma once

#include "pixconv/PixelConvert.h"

namespace pixconv {

// The exact routine for the triple, or null where the selector gives null.
PixelConvertFn exactPixelConverter(PixelFormatCode source, PixelFormatCode destination,
                                   std::int32_t matrixFlag);

}  // namespace pixconv
