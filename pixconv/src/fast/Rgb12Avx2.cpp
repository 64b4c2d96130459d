// The 12-bit kernels with AVX2: 8 float lanes and byte-shuffle unpacking.
// This file alone is compiled for AVX2; the selector calls it only on
// processors that have it.
#define PIXCONV_TABLE rgb12KernelAvx2
#include "Rgb12Kernels.inc"
