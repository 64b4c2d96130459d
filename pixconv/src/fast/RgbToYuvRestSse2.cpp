// 'RGB3' and 10-bit RGB to '2vuy' and 'v210' on 16-byte vectors: the
// baseline of every x86-64 processor.
#include "LevelKernels.h"

#define PIXCONV_WIDE Sse2
#define PIXCONV_TABLE rgbToYuvRestSse2
#include "FrameRateKernels.inc"
#include "RgbToYuvRestTable.inc"
