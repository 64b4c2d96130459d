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
void registerStreamCodecs();
// An output buffer of at least 'bytes' through the allocator; null, with
// status 8 (forced) on the data, when none can be had.
std::shared_ptr<IBuffer> outputBuffer(MediaData& data, const BufferAllocator& allocator, uint64_t bytes);
// Ends the movie platform (exit toolbox, terminate); part of unloadCodecs.
void stopQuickTime();
// What isDNxHDCodecLoaded answers from now on (the DNxHD loader, under its lock).
void noteDNxHDCodecLoaded(bool loaded);
} // namespace MediaLib
