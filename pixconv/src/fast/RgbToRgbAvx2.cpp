// The RGB to RGB kernels on 32-byte vectors, with byte shuffles for the
// reorders, the 'RGB3' regrouping and the byte swaps. This file alone is
// compiled for AVX2; the selector calls it only on processors that have it.
#include "LevelKernels.h"

#define PIXCONV_WIDE Avx2
#define PIXCONV_RGB_TABLE rgbToRgbKernelAvx2
#include "RgbToRgbKernels.inc"
