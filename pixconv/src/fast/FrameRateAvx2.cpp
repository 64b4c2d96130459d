// The frame-rate kernels on 32-byte vectors: two blocks side by side with the
// same arithmetic, so the bytes equal the 16-byte kernels'. This file alone is
// compiled for AVX2; the selector calls it only on processors that have it.
#include "LevelKernels.h"

#define PIXCONV_WIDE Avx2
#define PIXCONV_TABLE frameRateKernelAvx2
#include "FrameRateKernels.inc"
#include "FrameRateTable.inc"
