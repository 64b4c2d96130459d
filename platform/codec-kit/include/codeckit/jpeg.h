#pragma once
// Baseline JPEG through libjpeg-turbo, in the shape the media library's JPEG
// codecs expect of a codec kit: a compressor that lets the caller supply the
// APP0 segment written right after SOI, and a decompressor that reads the
// header, then decodes into caller rows (component planes or BGRA).
// Nothing here throws or ends the process; failures are return values.
#include <cstddef>
#include <cstdint>

namespace codeckit {

// Once per process, before the first decode; later calls do nothing.
void initializeCpuDispatch();

enum class JpegSampling { s444, s422, s420, s440, s411, gray, other };

struct JpegInfo {
    int width = 0;
    int height = 0;
    int components = 0; // 1 grey, 3 colour
    JpegSampling sampling = JpegSampling::other;
    bool ycbcr = false; // colour stored as YCbCr (the only colour the plane decoder takes)
    int precision = 8;
};

class JpegCompressor {
public:
    JpegCompressor();
    ~JpegCompressor();
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;

    // Compresses 8-bit Y, Cb, Cr planes sampled 4:2:2 (chroma planes half
    // the width) into one baseline image: SOI, the caller's 18-byte APP0
    // segment, DRI (interval 0), the quantisation tables, SOF0, the Huffman
    // tables, the scan, two 0xFF fill bytes and EOI. Returns the bytes written into 'out'; 0 when
    // compression fails or the image does not fit in 'capacity'.
    size_t compress422(const uint8_t* const planes[3], const int strides[3], int width, int height, int quality,
                       const uint8_t app0[18], uint8_t* out, size_t capacity);

private:
    void* m_handle;
    unsigned char* m_buffer = nullptr; // the library's own output, reused between images
    unsigned long m_bufferSize = 0;
};

class JpegDecompressor {
public:
    JpegDecompressor();
    ~JpegDecompressor();
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;

    bool readHeader(const uint8_t* bytes, size_t length, JpegInfo& info);
    // Plane sizes at the image's own sampling (component 0 luma, 1 Cb, 2 Cr).
    static int planeWidth(int component, int width, JpegSampling sampling);
    static int planeHeight(int component, int height, JpegSampling sampling);
    // Decodes a YCbCr or grey image into planes of the sizes above; grey
    // fills only plane 0. Any corrupt-data warning counts as a failure.
    bool decodePlanes(const uint8_t* bytes, size_t length, uint8_t* const planes[3], const int strides[3]);
    // Decodes into 8-bit BGRA rows at the image's own size.
    bool decodeBgra(const uint8_t* bytes, size_t length, uint8_t* rows, int stride);

private:
    void* m_handle;
};

} // namespace codeckit
