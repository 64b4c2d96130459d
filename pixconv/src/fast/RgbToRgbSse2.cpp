// The RGB to RGB kernels on 16-byte vectors: the baseline of every x86-64 processor.
#include "LevelKernels.h"

#define PIXCONV_WIDE Sse2
#define PIXCONV_RGB_TABLE rgbToRgbKernelSse2
#include "RgbToRgbKernels.inc"
