#pragma once
// Stand-in for the outside DNxHD codec library the media library loads at
// start-up: a library with four entry points, and codec objects that turn
// one VC-3 frame into 'v210' rows. Decoding is done by libavcodec.
#include <cstdint>

namespace codeckit {

class DnxhdCodec {
public:
    virtual ~DnxhdCodec() = default;
    virtual void setThreadCount(int threads) = 0;
    // 0 on success: 'destination' holds height rows of the set row bytes.
    virtual int decode(const uint8_t* compressed, uint8_t* destination, uint32_t compressedSize,
                       uint32_t destinationSize) = 0;
    virtual void setCompressionId(uint32_t id) = 0;
    virtual void setOutputFormat(const uint32_t record[13], int kind) = 0;
    virtual void setDestinationRowBytes(uint32_t rowBytes) = 0;
};

// The entry points of a loaded library; every one is set.
struct DnxhdLibrary {
    void (*initialize)();
    DnxhdCodec* (*createCodec)();
    void (*deleteCodec)(DnxhdCodec* codec);
    void (*finalCleanUp)();
};

// Loads the library by name: the entry points, or null when it is not
// installed (switched absent). Codecs of a libavcodec without a VC-3 decoder
// fail every decode.
const DnxhdLibrary* openDnxhdLibrary();
void closeDnxhdLibrary(const DnxhdLibrary* library);
// Test switch: makes the library absent (false) or present (true) for the
// next open.
void setDnxhdLibraryInstalled(bool installed);

} // namespace codeckit
