// The 12-bit kernels with AVX-512 (F, BW, VL): 16 float lanes and word
// permutes for the 12-bit sources. This file alone is compiled for it; the
// selector calls it only on processors that have it. 'BGRA' to 12-bit falls
// back to the AVX2 kernels.
//
// GCC 12's AVX-512 headers trip its own maybe-uninitialized check with their
// undefined-vector idiom (GCC bug 105593, fixed in GCC 13).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define PIXCONV_TABLE rgb12KernelAvx512
#include "Rgb12Kernels.inc"
