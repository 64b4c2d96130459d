// Picks each family's kernels at an instruction-set level.
#include "FastKernels.h"
#include "LevelKernels.h"

#include <cstdlib>
#include <cstring>

namespace pixconv {
namespace detail {

// Decides which instruction-set level may run and routes a format pair to a kernel family built
// for it. Both kernel lookups go through atLevel, which checks availability before calling a
// family's table. A null result travels back to the selector, which then uses the exact routine.
const char* simdLevelName(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Avx512: return "AVX-512";
    case SimdLevel::Avx2: return "AVX2";
    default: return "SSE2";
    }
}

bool simdLevelAvailable(SimdLevel level)
{
    // The run-time checks include the operating system's saving of the wider
    // registers, not only the processor's flags.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // Requiring AVX2 here as well lets atLevel hand out an AVX2 kernel at the AVX-512 level
    // without a second check.
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vl");
    switch (level) {
    case SimdLevel::Sse2: return true;
    case SimdLevel::Avx2: return avx2;
    case SimdLevel::Avx512: return avx512;
    }
    return false;
}

SimdLevel bestSimdLevel()
{
    SimdLevel cap = SimdLevel::Avx512;
    // Matching is case-sensitive, and an unset or unmatched value leaves the cap at AVX-512.
    // selectPixelConverter keeps the first result in a static, so changing the variable later does
    // not affect it.
    if (const char* env = std::getenv("PIXCONV_SIMD")) {
        if (std::strcmp(env, "sse2") == 0)
            cap = SimdLevel::Sse2;
        else if (std::strcmp(env, "avx2") == 0)
            cap = SimdLevel::Avx2;
    }
    // Relies on the enumerators running from narrow to wide: with the cap at Avx2, Avx512 <= Avx2
    // is false, so AVX-512 is skipped even where the processor has it.
    for (SimdLevel level : {SimdLevel::Avx512, SimdLevel::Avx2})
        if (level <= cap && simdLevelAvailable(level))
            return level;
    return SimdLevel::Sse2;
}

namespace {

using Lookup = PixelConvertFn (*)(PixelFormatCode, PixelFormatCode, int);

// The family's kernel at the level, or at the widest narrower level that has one.
PixelConvertFn atLevel(SimdLevel level, Lookup sse2, Lookup avx2, Lookup avx512, PixelFormatCode source,
                       PixelFormatCode destination, int matrix)
{
    if (!simdLevelAvailable(level))
        return nullptr;
    // Both a null table and a null answer for this pair fall through to the AVX2 lookup.
    if (level == SimdLevel::Avx512 && avx512)
        if (PixelConvertFn fn = avx512(source, destination, matrix))
            return fn;
    if (level >= SimdLevel::Avx2)
        return avx2(source, destination, matrix);
    return sse2(source, destination, matrix);
}

// Drops the matrix, which RGB reorders do not use, so the function fits the Lookup signature.
PixelConvertFn rgbToRgbSse2(PixelFormatCode source, PixelFormatCode destination, int)
{
    return rgbToRgbKernelSse2(source, destination);
}
PixelConvertFn rgbToRgbAvx2(PixelFormatCode source, PixelFormatCode destination, int)
{
    return rgbToRgbKernelAvx2(source, destination);
}

} // namespace

PixelConvertFn frameRateKernel(PixelFormatCode source, PixelFormatCode destination, int matrix,
                               SimdLevel level)
{
    return atLevel(level, frameRateKernelSse2, frameRateKernelAvx2, frameRateKernelAvx512, source, destination,
                   matrix);
}

// The pairs off the frame-rate paths: the 4:2:2 families from the same
// templates, the RGB reorders and repacks, and the 12-bit formats.
PixelConvertFn remainingKernel(PixelFormatCode source, PixelFormatCode destination, int matrix,
                               SimdLevel level)
{
    // Must come first: 'R12B' to '2vuy' would otherwise match the destination test below and reach
    // the wrong family.
    if (source == kFormatR12B || source == kFormatR12L || destination == kFormatR12B ||
        destination == kFormatR12L)
        return atLevel(level, rgb12KernelSse2, rgb12KernelAvx2, rgb12KernelAvx512, source, destination, matrix);
    // Testing the source before the destination sends '2vuy' to 'v210' to this family, not to the
    // RGB source one.
    if (source == kFormat2vuy || source == kFormatV210)
        return atLevel(level, yuvToRgbRestSse2, yuvToRgbRestAvx2, nullptr, source, destination, matrix);
    if (destination == kFormat2vuy || destination == kFormatV210)
        return atLevel(level, rgbToYuvRestSse2, rgbToYuvRestAvx2, nullptr, source, destination, matrix);
    if (source == kFormatAy10 || source == kFormatBgrx || destination == kFormatAy10)
        return nullptr;
    return atLevel(level, rgbToRgbSse2, rgbToRgbAvx2, nullptr, source, destination, matrix);
}

} // namespace detail
} // namespace pixconv
