// Baseline JPEG through the TurboJPEG interface of libjpeg-turbo.
#include "codeckit/jpeg.h"

#include <turbojpeg.h>

#include <cstring>
#include <mutex>

namespace codeckit {

void initializeCpuDispatch()
{
    // libjpeg-turbo picks its SIMD paths by itself; the once-only start stays
    // so callers keep one place for process-wide codec set-up.
    static std::once_flag once;
    std::call_once(once, [] {});
}

namespace {

JpegSampling samplingOf(int subsamp)
{
    switch (subsamp) {
    case TJSAMP_444: return JpegSampling::s444;
    case TJSAMP_422: return JpegSampling::s422;
    case TJSAMP_420: return JpegSampling::s420;
    case TJSAMP_440: return JpegSampling::s440;
    case TJSAMP_411: return JpegSampling::s411;
    case TJSAMP_GRAY: return JpegSampling::gray;
    default: return JpegSampling::other;
    }
}

int subsampOf(JpegSampling s)
{
    switch (s) {
    case JpegSampling::s444: return TJSAMP_444;
    case JpegSampling::s422: return TJSAMP_422;
    case JpegSampling::s420: return TJSAMP_420;
    case JpegSampling::s440: return TJSAMP_440;
    case JpegSampling::s411: return TJSAMP_411;
    case JpegSampling::gray: return TJSAMP_GRAY;
    default: return -1;
    }
}

// Fill bytes before EOI. A reader that steps over a scan by its length with
// the zero bytes after 0xFF taken out lands on the byte after the EOI's 0xFF
// when the scan holds no 0xFF at all (a flat picture), and misses the EOI;
// ffmpeg does so while it probes a file. Two fill bytes keep the EOI ahead
// of that landing point; any JPEG reader skips 0xFF fill before a marker.
constexpr uint8_t kFillBeforeEoi = 2;

// Rewrites the library's image into the caller's header order: SOI, the
// caller's APP0, DRI, then every segment the library wrote except its own
// application segments, then the scan as it stands, fill bytes and EOI.
size_t rewriteHeader(const uint8_t* in, size_t n, const uint8_t app0[18], uint8_t* out, size_t capacity)
{
    static const uint8_t dri[6] = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00};
    if (n < 6 || in[0] != 0xFF || in[1] != 0xD8 || in[n - 2] != 0xFF || in[n - 1] != 0xD9 ||
        capacity < 2 + 18 + 6)
        return 0;
    size_t o = 0;
    out[o++] = 0xFF;
    out[o++] = 0xD8;
    std::memcpy(out + o, app0, 18);
    o += 18;
    std::memcpy(out + o, dri, 6);
    o += 6;
    size_t i = 2;
    while (i + 4 <= n) {
        if (in[i] != 0xFF) return 0;
        const uint8_t marker = in[i + 1];
        if (marker == 0xDA) { // start of scan: the rest is copied as it stands, fill before its EOI
            const size_t scanEnd = n - 2;
            if (capacity - o < scanEnd - i + kFillBeforeEoi + 2) return 0;
            std::memcpy(out + o, in + i, scanEnd - i);
            o += scanEnd - i;
            std::memset(out + o, 0xFF, kFillBeforeEoi);
            o += kFillBeforeEoi;
            out[o++] = 0xFF;
            out[o++] = 0xD9;
            return o;
        }
        const size_t length = 2 + ((size_t(in[i + 2]) << 8) | in[i + 3]);
        if (length < 4 || i + length > n) return 0;
        const bool ownApplication = marker >= 0xE0 && marker <= 0xEF;
        if (!ownApplication) {
            if (capacity - o < length) return 0;
            std::memcpy(out + o, in + i, length);
            o += length;
        }
        i += length;
    }
    return 0;
}

} // namespace

JpegCompressor::JpegCompressor() : m_handle(tjInitCompress()) {}

JpegCompressor::~JpegCompressor()
{
    if (m_buffer) tjFree(m_buffer);
    if (m_handle) tjDestroy(m_handle);
}

size_t JpegCompressor::compress422(const uint8_t* const planes[3], const int strides[3], int width, int height,
                                   int quality, const uint8_t app0[18], uint8_t* out, size_t capacity)
{
    if (!m_handle || width <= 0 || height <= 0 || !out) return 0;
    const unsigned char* src[3] = {planes[0], planes[1], planes[2]};
    int pitches[3] = {strides[0], strides[1], strides[2]};
    unsigned long size = m_bufferSize;
    if (tjCompressFromYUVPlanes(m_handle, src, width, pitches, height, TJSAMP_422, &m_buffer, &size, quality, 0) != 0)
        return 0;
    // The library may have grown its buffer; it is kept for the next image.
    if (size > m_bufferSize) m_bufferSize = size;
    return rewriteHeader(m_buffer, size, app0, out, capacity);
}

JpegDecompressor::JpegDecompressor() : m_handle(tjInitDecompress()) {}

JpegDecompressor::~JpegDecompressor()
{
    if (m_handle) tjDestroy(m_handle);
}

bool JpegDecompressor::readHeader(const uint8_t* bytes, size_t length, JpegInfo& info)
{
    if (!m_handle || !bytes || length < 4) return false;
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(m_handle, bytes, (unsigned long)length, &w, &h, &subsamp, &colorspace) != 0) return false;
    info.width = w;
    info.height = h;
    info.sampling = samplingOf(subsamp);
    info.components = colorspace == TJCS_GRAY ? 1 : 3;
    info.ycbcr = colorspace == TJCS_YCbCr;
    info.precision = 8; // the library decodes 8-bit baseline and progressive images only
    return w > 0 && h > 0;
}

int JpegDecompressor::planeWidth(int component, int width, JpegSampling sampling)
{
    const int s = subsampOf(sampling);
    return s < 0 ? 0 : tjPlaneWidth(component, width, s);
}

int JpegDecompressor::planeHeight(int component, int height, JpegSampling sampling)
{
    const int s = subsampOf(sampling);
    return s < 0 ? 0 : tjPlaneHeight(component, height, s);
}

bool JpegDecompressor::decodePlanes(const uint8_t* bytes, size_t length, uint8_t* const planes[3],
                                    const int strides[3])
{
    JpegInfo info;
    if (!readHeader(bytes, length, info)) return false;
    if (!info.ycbcr && info.components != 1) return false;
    unsigned char* dst[3] = {planes[0], planes[1], planes[2]};
    int pitches[3] = {strides[0], strides[1], strides[2]};
    return tjDecompressToYUVPlanes(m_handle, bytes, (unsigned long)length, dst, info.width, pitches, info.height,
                                   TJFLAG_STOPONWARNING) == 0;
}

bool JpegDecompressor::decodeBgra(const uint8_t* bytes, size_t length, uint8_t* rows, int stride)
{
    JpegInfo info;
    if (!readHeader(bytes, length, info)) return false;
    return tjDecompress2(m_handle, bytes, (unsigned long)length, rows, info.width, stride, info.height, TJPF_BGRA,
                         TJFLAG_STOPONWARNING) == 0;
}

} // namespace codeckit
