// The frame-rate kernels on 64-byte vectors: four blocks side by side with the
// same arithmetic, so the bytes equal the 16-byte kernels'. This file alone is
// compiled for AVX-512 (F, BW, VL); the selector calls it only on processors
// that have it.
#include "LevelKernels.h"

#define PIXCONV_WIDE Avx512
#define PIXCONV_TABLE frameRateKernelAvx512
#include "FrameRateKernels.inc"
#include "FrameRateTable.inc"
