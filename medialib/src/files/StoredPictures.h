#pragma once
// What the movie and AVI writers check of a picture before a file is made:
// a layout whose frames other tools could not decode is refused, not stored.
#include "medialib/MediaFormat.h"

namespace MediaLib {

// 8-bit 4:2:2 ('2vuy') rows are pixel pairs sharing their chroma: an odd
// width ends each row in half a pair, and other readers, expecting whole
// pairs, find every frame short and decode none.
inline bool wholePixelPairs(const ImageFormat& image) { return image.codec != image2vuy || image.width % 2 == 0; }

} // namespace MediaLib
