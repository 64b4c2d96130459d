#pragma once
// Process-wide start of the media library, its feature word and the
// registration of the file formats (the system clock comes along from Clock.h).
#include <cstdint>

#include "medialib/Buffer.h"
#include "medialib/Clock.h"
#include "medialib/Device.h"

namespace MediaLib {

enum Feature : uint32_t {
    featureMovieFiles = 0x1, // MOV and MP4 writers are registered: movies can be recorded
};

// Prepares the library's outside components and installs the buffer
// allocation functions (null ones select the defaults).
void initialize(AllocateFunction allocate, ReleaseFunction release);
bool hasFeature(uint32_t mask);

// Registers the file writers and the codec factory their conversion chains
// use; every call after the first does nothing.
void registerFileFormats();

} // namespace MediaLib
