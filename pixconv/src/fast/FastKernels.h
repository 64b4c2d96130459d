// Fast kernels: routines that give exactly the bytes of the exact routines,
// faster. Each lookup answers null where no fast kernel exists; the selector
// then falls back to the exact routine. `matrix` is the resolved matrix
// (0 Rec.601, 1 Rec.709) for matrix-dependent pairs and 0 otherwise.
#pragma once

#include "pixconv/PixelConvert.h"

namespace pixconv {
namespace detail {

// The instruction sets kernels are built for. Every level answers for the
// same pairs with the same bytes; a level only changes the speed.
enum class SimdLevel { Sse2, Avx2 };

// Whether this build has the level's kernels and this processor runs them.
bool simdLevelAvailable(SimdLevel level);

// The widest level this processor runs.
SimdLevel bestSimdLevel();

// The frame-rate paths: capture preview and recording, stills, the plug-in.
PixelConvertFn frameRateKernel(PixelFormatCode source, PixelFormatCode destination, int matrix,
                               SimdLevel level);

// Every other offered pair.
PixelConvertFn remainingKernel(PixelFormatCode source, PixelFormatCode destination, int matrix,
                               SimdLevel level);

} // namespace detail

// The fast kernel the selector would hand out for the triple at one level,
// or null where the triple has none (or the level is not available). Tests
// use it to reach every level on one machine.
PixelConvertFn fastPixelConverter(PixelFormatCode source, PixelFormatCode destination,
                                  std::int32_t matrixFlag, detail::SimdLevel level);

} // namespace pixconv
