// The 12-bit kernels on the SSE2 baseline: 4 float lanes.
#define PIXCONV_TABLE rgb12KernelSse2
#include "Rgb12Kernels.inc"
