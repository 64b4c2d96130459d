// High-quality rescaling of 32-bit pixel buffers into an aspect-preserving,
// centred rectangle of another size.
#pragma once

#include <cstdint>

struct FittedRect {
    float x;
    float y;
    float width;
    float height;
};

// The rescaler is started once for the whole process (by the main window);
// rescaling fails while it is stopped.
void startGdiplus();
void stopGdiplus();
bool isGdiplusStarted();

// The largest rectangle of the source's aspect that fits the destination,
// centred, in whole pixels. A zero or negative size gives an empty rectangle.
FittedRect aspectFit(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

// Rescales src (srcWidth x srcHeight words, rows back to back, bytes B, G, R,
// A in memory) with a bicubic filter into the fitted rectangle of dst
// (dstWidth x dstHeight words); everything outside the rectangle becomes 0.
// The alpha channel is rescaled on its own when hasAlpha; otherwise the
// fourth byte inside the rectangle is not meaningful (it is written as 255).
bool rescaleArgbHighQuality(const std::uint32_t* src, int srcWidth, int srcHeight, bool hasAlpha,
                            std::uint32_t* dst, int dstWidth, int dstHeight);
