// The image codec of a capture card's pixel format code.
#include "medialib/FrameTiming.h"

#include "medialib/FourCC.h"

namespace MediaLib {

uint32_t imageCodecForPixelFormat(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case 32: return imageArgb8;
    case fourCC("2vuy"): return image2vuy;
    case fourCC("v210"): return imageV210;
    case fourCC("BGRA"): return imageBgra;
    case fourCC("r210"): return imageR210;
    case fourCC("R10l"): return imageR10l;
    case fourCC("R10b"): return imageR10b;
    default: return 0;
    }
}

} // namespace MediaLib
