// Whole frames converted in bands of rows on a small shared pool.
//
// A routine's output row depends only on its own source row, so a frame can
// be split into bands of whole rows converted at once on several threads; the
// bytes equal one call. Large frames (capture, recording and still frames of
// HD and above) gain; small ones, and frames whose rows overlap, run as one
// call on the caller's thread.
#pragma once

#include "pixconv/PixelConvert.h"

namespace pixconv {

// Converts the frame with `fn` (a routine of the selector for a pair whose
// destination is `destination`), as one call or in bands. The caller takes
// part and returns when every band is written. Safe to call from any number
// of threads at once.
void convertInBands(PixelConvertFn fn, PixelFormatCode destination, std::uint32_t width, std::int32_t height,
                    std::uint8_t* dst, std::int32_t dstRowBytes, const std::uint8_t* src,
                    std::int32_t srcRowBytes);

// The most threads a frame is split over, the caller's included: half the
// processors this process can use (hardware threads, narrowed by the affinity
// mask and the control group's CPU quota), at most 4 and at least 1.
// Conversions run beside encoders and other frames' work, so they take no more.
unsigned frameBandThreads();

// The fewest destination bytes a band is given; frames with fewer than two
// bands' worth run as one call.
constexpr std::uint64_t kMinBandBytes = std::uint64_t(1) << 20;

} // namespace pixconv
