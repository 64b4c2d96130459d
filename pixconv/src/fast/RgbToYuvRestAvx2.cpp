// 'RGB3' and 10-bit RGB to '2vuy' and 'v210' on 32-byte vectors, two blocks
// side by side with the same arithmetic, so the bytes equal the 16-byte
// kernels'. Compiled for AVX2; called only on processors that have it.
#include "LevelKernels.h"

#define PIXCONV_WIDE Avx2
#define PIXCONV_TABLE rgbToYuvRestAvx2
#include "FrameRateKernels.inc"
#include "RgbToYuvRestTable.inc"
