// The frame-rate kernels on 16-byte vectors: the baseline of every x86-64 processor.
#include "LevelKernels.h"

#define PIXCONV_WIDE Sse2
#define PIXCONV_TABLE frameRateKernelSse2
#include "FrameRateKernels.inc"
#include "FrameRateTable.inc"
