// Bicubic rescaling of 32-bit pixel buffers (bytes B, G, R, A in memory,
// rows back to back) into the largest centred rectangle of the source's
// aspect inside a destination of another size.
#pragma once

#include <cstdint>
#include <vector>

namespace QMX {
namespace Util {

struct FitRect {
    float x;
    float y;
    float width;
    float height;
};

// The largest rectangle of the source's aspect inside the destination,
// centred: the position rounded down, the size rounded up, all in single
// precision. The sizes must be positive.
FitRect fitCentred(float srcWidth, float srcHeight, float dstWidth, float dstHeight);

// Filter taps along one axis: output sample i reads the count[i] input
// samples from first[i] on, with the weights at weights[i * maxCount] (they
// sum to 1). Taps beyond either edge are folded onto the edge sample.
struct BicubicTaps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
    int maxCount = 0;
};

// Keys' cubic kernel (a = -0.5) from inSize to outSize samples, widened by
// the reduction when shrinking so that every input sample contributes.
// Both sizes must be positive.
BicubicTaps bicubicTaps(int inSize, int outSize);

// A filtered value as a byte: rounded half up and clamped to 0-255; NaN
// gives 0.
std::uint8_t roundToByte(float v);

// What the fourth byte of a pixel inside the rectangle holds.
enum class AlphaLane {
    Scaled, // the source's alpha, filtered like the colour lanes
    Opaque, // 255
    Zero,   // 0
};

// Fills dst (dstWidth x dstHeight pixels) with zeros and scales src
// (srcWidth x srcHeight pixels) into fitCentred of the two sizes; each lane
// is filtered on its own. False, and dst untouched, on a null buffer, a size
// of zero or less, or memory too short for the filter's work rows.
bool scaleBicubicFit(const std::uint8_t* src, int srcWidth, int srcHeight, std::uint8_t* dst, int dstWidth,
                     int dstHeight, AlphaLane alpha);

} // namespace Util
} // namespace QMX
