#pragma once
// Registration of the codecs built into the library: each codec's source
// file adds its own routes to the codec factory.
#include "medialib/Codecs.h"

namespace MediaLib {
// Adds a route without starting the built-in registration (for the modules).
void addCodecRoute(const CodecRoute& route);
void registerPixelConversionCodecs();
void registerJpegCodecs();
void registerDnxhdCodecs();
void registerQuickTimeCodecs();
// Ends the movie platform (exit toolbox, terminate); part of unloadCodecs.
void stopQuickTime();
} // namespace MediaLib
