// The YCbCr coefficient sets of the 8-bit and 10-bit conversions, one table
// read by the exact routines (YuvToRgb.cpp, RgbToYuv.cpp) and by the fast
// kernels (fast/), so both compute with the same numbers. The values define
// the converter's output: change one and every stored reference changes.
#pragma once

#include <cstdint>

namespace pixconv::detail {

// YCbCr to RGB. Luma gains in Q14 (kY) and Q13 (kY13, half of kY), chroma
// terms in Q14 except kB (Q13): R = Y kY + Cr kR, G = Y kY + Cb kGb + Cr kGr,
// B = Y kY13 + Cb kB, with the offsets taken off the samples first.
struct YuvToRgbCoefficients {
    std::int32_t kY, kY13, kR, kGb, kGr, kB;
};
// Video-range YCbCr to full-range RGB: the three-decimal matrices
// (601: 1.164, 1.596, -0.392, -0.813, 2.017; 709: 1.164, 1.793, -0.213,
// -0.533, 2.112) scaled and truncated toward zero.
constexpr YuvToRgbCoefficients kYuvFull601{19070, 9535, 26148, -6422, -13320, 16523};
constexpr YuvToRgbCoefficients kYuvFull709{19070, 9535, 29376, -3489, -8732, 17301};
// Video-range YCbCr to video-range RGB (the lower-case 10-bit layouts): luma
// at unit gain, the chroma terms 2 (1 - Kr), -2 Kb (1 - Kb) / Kg,
// -2 Kr (1 - Kr) / Kg and 2 (1 - Kb) of each standard times 219/224, within a
// unit of the scaled product (the values as first shipped).
constexpr YuvToRgbCoefficients kYuvVideo601{16384, 8192, 22459, -5513, -11439, 14192};
constexpr YuvToRgbCoefficients kYuvVideo709{16384, 8192, 25226, -3001, -7498, 14861};

// RGB to YCbCr in Q15, rows in the order B, G, R.
struct RgbToYuvCoefficients {
    std::int32_t yB, yG, yR, uB, uG, uR, vB, vG, vR;
};
// Full-range RGB to video-range YCbCr: the three-decimal matrices
// (601: 0.098 0.504 0.257 / 0.439 -0.291 -0.148 / -0.071 -0.368 0.439;
// 709: 0.062 0.614 0.183 / 0.439 -0.339 -0.101 / -0.040 -0.399 0.439)
// scaled and truncated toward zero.
constexpr RgbToYuvCoefficients kRgbFull601{3211, 16515, 8421, 14385, -9535, -4849, -2326, -12058, 14385};
constexpr RgbToYuvCoefficients kRgbFull709{2031, 20119, 5996, 14385, -11108, -3309, -1310, -13074, 14385};
// The video-range 10-bit sources: luma at unit gain (Kb, Kg, Kr of each
// standard), chroma scaled by 224/219, each within a unit of the scaled product.
constexpr RgbToYuvCoefficients kRgbVideo601{3735, 19234, 9797, 16757, -11101, -5655, -2726, -14031, 16757};
constexpr RgbToYuvCoefficients kRgbVideo709{2365, 23435, 6966, 16757, -12917, -3840, -1536, -15220, 16757};

// The fast kernels multiply in signed 16-bit lanes.
constexpr bool fitsInt16(std::int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; }
constexpr bool fitsInt16(const YuvToRgbCoefficients& k)
{
    return fitsInt16(k.kY) && fitsInt16(k.kY13) && fitsInt16(k.kR) && fitsInt16(k.kGb) && fitsInt16(k.kGr) &&
           fitsInt16(k.kB);
}
constexpr bool fitsInt16(const RgbToYuvCoefficients& k)
{
    return fitsInt16(k.yB) && fitsInt16(k.yG) && fitsInt16(k.yR) && fitsInt16(k.uB) && fitsInt16(k.uG) &&
           fitsInt16(k.uR) && fitsInt16(k.vB) && fitsInt16(k.vG) && fitsInt16(k.vR);
}
static_assert(fitsInt16(kYuvFull601) && fitsInt16(kYuvFull709) && fitsInt16(kYuvVideo601) &&
                  fitsInt16(kYuvVideo709),
              "YCbCr to RGB coefficients must fit 16-bit lanes");
static_assert(fitsInt16(kRgbFull601) && fitsInt16(kRgbFull709) && fitsInt16(kRgbVideo601) &&
                  fitsInt16(kRgbVideo709),
              "RGB to YCbCr coefficients must fit 16-bit lanes");
// kY13 is kY in Q13: the kernels trade one for the other.
static_assert(kYuvFull601.kY == 2 * kYuvFull601.kY13 && kYuvFull709.kY == 2 * kYuvFull709.kY13 &&
                  kYuvVideo601.kY == 2 * kYuvVideo601.kY13 && kYuvVideo709.kY == 2 * kYuvVideo709.kY13,
              "kY13 must be half of kY");

}  // namespace pixconv::detail
