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
// The processors this process may run on (what its affinity leaves it, as
// under taskset), at least 1: the codecs' thread count, so that a process
// held to fewer processors does not start a thread for each of the machine's.
int usableProcessors();
// Ends the movie platform (exit toolbox, terminate); part of unloadCodecs.
void stopQuickTime();
// What isDNxHDCodecLoaded answers from now on (the DNxHD loader, under its lock).
void noteDNxHDCodecLoaded(bool loaded);
} // namespace MediaLib

namespace QMX {
namespace Core {
// 'pairs' pixel pairs of 4:2:2 planes (luma 2 x pairs, Cb and Cr 'pairs'
// bytes) into one '2vuy' row through the decoding matrix pass: the same bytes
// as packing them 'Y0 Cb Y1 Cr' and running swapMatrixPack16, in one pass.
void swapMatrixPackPlanes(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* destination, int pairs);
} // namespace Core
} // namespace QMX
