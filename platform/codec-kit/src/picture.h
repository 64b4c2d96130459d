#pragma once
// Decoded libavcodec pictures into the packed layouts the stand-ins deliver.
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace codeckit {

// Fastest: vector code where the processor has it; Scalar: one sample at a
// time. Both give the same bytes (tests compare them).
enum class PackPath { Fastest, Scalar };

// 'v210' rows of 'rowBytes' bytes from a 4:2:2 picture of 8 or 10 bits, and
// black in the whole rows of 'capacity' below the picture; false for other
// layouts or when a row does not fit.
bool packV210(const AVFrame& frame, uint8_t* out, uint32_t rowBytes, uint64_t capacity,
              PackPath path = PackPath::Fastest);

// 'rows' rows of 'v210' black ('width' pixels, the rest of each row 0).
void blackV210Rows(uint8_t* out, uint32_t rowBytes, uint64_t rows, int width);

// '2vuy' (Cb Y0 Cr Y1) rows at the picture's own size from a planar YCbCr
// picture of 8 to 12 bits with any chroma sampling; false for other layouts.
bool pack2vuy(const AVFrame& frame, uint8_t* out, uint32_t rowBytes, PackPath path = PackPath::Fastest);

} // namespace codeckit
