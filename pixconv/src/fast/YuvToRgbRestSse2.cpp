// '2vuy' to 10-bit RGB and 'v210' to 'RGB3' on 16-byte vectors: the baseline
// of every x86-64 processor.
#include "LevelKernels.h"

#define PIXCONV_WIDE Sse2
#define PIXCONV_TABLE yuvToRgbRestSse2
#include "FrameRateKernels.inc"
#include "YuvToRgbRestTable.inc"
