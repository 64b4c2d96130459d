// '2vuy' to 10-bit RGB and 'v210' to 'RGB3' on 32-byte vectors, two blocks
// side by side with the same arithmetic. This file alone is compiled for
// AVX2; the lookup calls it only on processors that have it.
#include "LevelKernels.h"

#define PIXCONV_WIDE Avx2
#define PIXCONV_TABLE yuvToRgbRestAvx2
#include "FrameRateKernels.inc"
#include "YuvToRgbRestTable.inc"
