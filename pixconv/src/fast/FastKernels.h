// Fast kernels: routines that give exactly the bytes of the exact routines,
// faster. Each lookup answers null where no fast kernel exists; the selector
// then falls back to the exact routine. `matrix` is the resolved matrix
// (0 Rec.601, 1 Rec.709) for matrix-dependent pairs and 0 otherwise.
#pragma once

#include "pixconv/PixelConvert.h"

namespace pixconv {
namespace detail {

// The instruction sets kernels are built for. Every level answers for the
// same pairs with the same bytes; a level only changes the speed. A family
// without kernels of its own at a level hands out the next narrower level's.
// Avx512 means AVX-512 F, BW and VL (64-byte vectors with 16-bit lanes).
enum class SimdLevel { Sse2, Avx2, Avx512 };
inline constexpr SimdLevel kSimdLevels[] = {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512};

// "SSE2", "AVX2", "AVX-512".
const char* simdLevelName(SimdLevel level);

// Whether this build has the level's kernels and this processor runs them.
bool simdLevelAvailable(SimdLevel level);

// The widest level this processor runs, capped by the environment variable
// PIXCONV_SIMD ("sse2", "avx2" or "avx512") where it is set: a way to compare
// levels, or to step around one on a machine that misbehaves.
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
