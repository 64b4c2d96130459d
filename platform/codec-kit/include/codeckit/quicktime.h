#pragma once
// Stand-in for the movie platform's start-up, component search and image
// decompression sessions, as the media library's readers and decompressor
// reach them. Decompressors are libavcodec's ProRes and DV decoders; the
// decoded pictures are delivered as '2vuy' pixel buffers whose memory comes
// from the caller's allocator.
#include <cstddef>
#include <cstdint>

namespace codeckit {
namespace qt {

// Result codes of the platform (0 success).
enum : int {
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,
    codecErr = -8960,
    noCodecErr = -8961,
};

// ---- Start-up and end ----
int initialize();   // initialise and enter the movie toolbox
void terminate();   // exit the movie toolbox and end the connection
bool isInitialized();

// ---- Components ----
struct ComponentDescription {
    uint32_t type = 0;         // 'imco' compressor, 'imdc' decompressor
    uint32_t subType = 0;      // the codec type
    uint32_t manufacturer = 0;
    uint32_t flags = 0;
    uint32_t flagsMask = 0;
};
using Component = uint32_t; // 0: none

// The next component after 'previous' (0: from the start) whose fields match
// the non-zero fields of 'looking'; 0 when there is none.
Component findNextComponent(Component previous, const ComponentDescription& looking);
bool getComponentInfo(Component component, ComponentDescription& out);
Component registerComponent(const ComponentDescription& description);
// Empties the registry (tests: "no decompressor installed").
void clearComponents();
// Registers this layer's own decompressors (ProRes and DV families); done at
// first use and again after clearComponents when asked.
void registerDefaultComponents();
// The maker code of this layer's own components.
uint32_t ownManufacturer();

// ---- Decompression ----
struct Allocator {
    void* context = nullptr;
    void* (*allocate)(size_t size, void* context) = nullptr;
    void (*deallocate)(void* block, void* context) = nullptr;
};

struct SessionOptions {
    int32_t accuracy = 0;  // 'acur' of class 'idso'
    int32_t fieldMode = 0; // 'fiel'
};

struct PixelBufferAttributes {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t pixelFormatType = 0;      // only '2vuy' is produced
    uint16_t bytesPerRowAlignment = 0; // row bytes are a multiple of it
    const Allocator* memoryAllocator = nullptr;
};

struct TimeRecord {
    int64_t value = 0;
    int32_t scale = 0;
    int32_t rate = 0x10000;
    int32_t flags = 0;
};

class PixelBuffer;
void retainPixelBuffer(PixelBuffer* buffer);
void releasePixelBuffer(PixelBuffer* buffer); // the last release gives the memory back to its allocator
uint8_t* lockBaseAddress(PixelBuffer* buffer);
void unlockBaseAddress(PixelBuffer* buffer);
size_t bytesPerRow(const PixelBuffer* buffer);
size_t dataSize(const PixelBuffer* buffer);

// Called during decodeFrame, on the caller's thread, once per frame; the
// buffer is null when the frame could not be decoded. Retain it to keep it.
using TrackingCallback = void (*)(void* refCon, int status, PixelBuffer* buffer, void* frameRef);

class Session;
// 'description' is an image description: size, codec type at bytes 4-7,
// width and height at 32 and 34 (big-endian).
int createSession(const uint8_t* description, size_t length, const SessionOptions& options,
                  const PixelBufferAttributes& attributes, TrackingCallback callback, void* refCon, Session** out);
int decodeFrame(Session* session, const uint8_t* data, size_t size, const TimeRecord& time, void* frameRef);
void flushSession(Session* session);
void releaseSession(Session* session);
// Sessions created since the process started (tests: rebuilt only on a change).
uint64_t sessionsCreated();

} // namespace qt
} // namespace codeckit
