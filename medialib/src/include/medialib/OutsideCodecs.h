#pragma once
// What the file readers and writers ask about the codecs outside the
// library: whether the DNxHD codec library and the movie platform are there,
// and the platform's codec type of an image code. The codecs load and start
// them (IntraCodecs.h).
#include <cstdint>

#include "medialib/MediaFormat.h"

namespace MediaLib {

// True once the DNxHD codec library is loaded, until the codecs are unloaded.
bool isDNxHDCodecLoaded();
bool isQuickTimeStarted();

// The movie platform's codec type of an image code; 0 when it has none.
uint32_t imageCodecToFourCC(const MediaFormat& format);

} // namespace MediaLib
