#pragma once
// The intra-frame codecs of the media library: Motion JPEG encoding and JPEG
// decoding, DNxHD decoding through the DNxHD codec library, and ProRes and DV
// decoding through the movie platform's decompressor.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "medialib/Codecs.h"
#include "medialib/OutsideCodecs.h"

namespace codeckit {
class JpegCompressor;
}

namespace QMX {
namespace Core {
// Colour passes of the JPEG codecs over 8-bit 4:2:2 rows (width in pixels).
// Before encoding: video-range 'Cb Y Cr Y' to full-range 'Y Cb Y Cr' (range
// only, for widths up to 720), or BT.709 video range to BT.601 full range.
void widenScaleSwap16Rows(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                          int destinationRowBytes, int rows);
void matrixPack16(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                  int destinationRowBytes, int rows);
// After decoding: full-range 'Y Cb Y Cr' back to video-range 'Cb Y Cr Y'
// (range only below 721 pixels), or BT.601 full range to BT.709 video range.
// Both may run in place.
void widenScaleSwap16(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                      int destinationRowBytes, int rows);
void swapMatrixPack16(const uint8_t* source, uint8_t* destination, int width, int sourceRowBytes,
                      int destinationRowBytes, int rows);
} // namespace Core
} // namespace QMX

namespace MediaLib {

// ---- JPEG and Motion JPEG ----------------------------------------------------------

enum class JpegPixels { ycbcr422 = image2vuy, bgra = imageBgra };

// First- and second-field sizes from a frame's "AVI1" segments; -1 where none.
void findAvi1Fields(const uint8_t* bytes, size_t length, int64_t sizes[2]);
// One JPEG image into rows of the given stride; an image wider than maxWidth
// or taller than maxHeight is refused. 'ycbcr422' leaves video-range '2vuy'.
bool decodeJpegImage(const uint8_t* bytes, size_t length, uint8_t* destination, int rowStride, JpegPixels kind,
                     int maxWidth, int maxHeight);
// One Motion JPEG frame (one image, or two fields: odd rows first) into a
// frame of width x height with the given row bytes.
bool decodeJpegFrame(const uint8_t* bytes, size_t length, JpegPixels kind, uint8_t* destination, int rowBytes,
                     int width, int height);

class MJPGEncoder {
public:
    // Output into a caller's block of fixed capacity; counts what was written.
    struct MyMemBuffer {
        uint8_t* data = nullptr;
        size_t capacity = 0;
        size_t written = 0;
    };

    MJPGEncoder();
    ~MJPGEncoder();
    static MJPGEncoder& forCurrentThread();

    // mode 0 progressive, 1 or 2 interlaced (odd-row field first either way);
    // the bytes written, 0 on failure.
    size_t encodeFrame(int mode, const uint8_t* source, int sourceRowBytes, int width, int height, uint8_t* output,
                       size_t capacity, uint8_t* scratch);
    // One JPEG image from full-range 'Y Cb Y Cr' rows, with its "AVI1" segment patched.
    size_t encodeImage(int field, const uint8_t* rows, int rowStride, int width, int height, MyMemBuffer& stream);

private:
    std::unique_ptr<codeckit::JpegCompressor> m_kit;
    std::vector<uint8_t> m_planes;
};

class JpegEncoder final : public CodecBase {
public:
    int inputImageCodec() const override { return image2vuy; }
    int outputImageCodec() const override { return imageJpeg; }
    void process(MediaData& data, const BufferAllocator& allocator) override;
    bool isParallelSafe() const override { return true; }
};

class JpegDecoder final : public CodecBase {
public:
    explicit JpegDecoder(int output) : m_output(output) {}
    int inputImageCodec() const override { return imageJpeg; }
    int outputImageCodec() const override { return m_output; }
    void process(MediaData& data, const BufferAllocator& allocator) override;
    bool isParallelSafe() const override { return true; }

private:
    const int m_output;
};

// ---- DNxHD -----------------------------------------------------------------------------

// Loads the DNxHD codec library once (media library start-up).
void loadDNxHDCodec();
// Frees the DNxHD library, then ends the movie platform (controller end).
void unloadCodecs();
// Starts the movie platform (media library start-up); true when it is available.
bool startQuickTime();

// 'v210' rows of a DNxHD frame: (width + 23) / 24 x 64 bytes.
uint32_t dnxhdRowBytes(uint32_t width);

class DNXDecoder final : public CodecBase {
public:
    explicit DNXDecoder(int output);
    ~DNXDecoder() override;
    int inputImageCodec() const override { return imageDnxhd; }
    int outputImageCodec() const override { return m_output; }
    void process(MediaData& data, const BufferAllocator& allocator) override;
    bool isParallelSafe() const override { return true; }
    bool isSingleWorker() const override { return true; }
    bool hasDecoded() const { return m_decoded; }

private:
    const int m_output;
    bool m_decoded = false;
    void* m_codec = nullptr; // the library's codec object; none when it is not loaded
};

// ---- ProRes and DV through the movie platform ------------------------------------------


// Memory of the platform's pixel buffers, taken from the media library's buffers.
class CustomAllocator {
public:
    using Function = std::function<std::shared_ptr<IBuffer>(uint32_t size)>;
    void setAllocator(Function function);
    void* allocate(size_t size);
    void deallocate(void* address);
    size_t liveAllocations() const;

private:
    mutable std::mutex m_mutex; // released frames give their memory back on other threads
    std::map<void*, std::shared_ptr<IBuffer>> m_live;
    Function m_function;
};

class QuickTimeICMDecompressor {
public:
    QuickTimeICMDecompressor();
    ~QuickTimeICMDecompressor();
    bool prepare(const MediaFormat& source, const MediaFormat& destination,
                 const std::shared_ptr<IBuffer>& sampleDescription, CustomAllocator::Function allocator);
    std::shared_ptr<IBuffer> decode(const uint8_t* bytes, size_t length, uint32_t& rowBytes);
    int createSession(const MediaFormat& source, const MediaFormat& destination);
    void teardown();
    const std::vector<uint8_t>& imageDescription() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

class QuickTimeDecoder final : public CodecBase {
public:
    QuickTimeDecoder(int input, int output);
    int inputImageCodec() const override { return m_input; }
    int outputImageCodec() const override { return m_output; }
    bool configure(int streamId, const std::shared_ptr<MediaStream>& stream, int workers) override;
    void process(MediaData& data, const BufferAllocator& allocator) override;
    bool isParallelSafe() const override { return true; }
    bool isSingleWorker() const override { return true; }

private:
    const int m_input;
    const int m_output;
    std::vector<std::shared_ptr<IBuffer>> m_descriptions;
    std::shared_ptr<QuickTimeICMDecompressor> m_decompressor;
};

} // namespace MediaLib
