// Motion JPEG encoding and JPEG decoding around the codec kit's baseline
// JPEG: "AVI1" fields, the colour passes and the frame bookkeeping.
#include <algorithm>
#include <cstring>

#include "CodecModules.h"
#include "codeckit/jpeg.h"
#include "medialib/IntraCodecs.h"
#include "util/ByteOrder.h"

namespace MediaLib {

namespace {

// JPEG and AVI1 fields are big-endian.
using QMX::Util::readBE32;
using QMX::Util::writeBE32;

// The next APP0 marker at or after 'from'; -1 when none.
int64_t findApp0(const uint8_t* bytes, size_t length, size_t from)
{
    // The bound i + 1 < length keeps the two-byte test inside the buffer, and lengths 0 and 1 fall
    // through to -1 without a read.
    for (size_t i = from; i + 1 < length; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xE0)
            return int64_t(i);
    return -1;
}

// Field number of an "AVI1" segment at 'at', or -1 when it is none (or cut short).
int avi1Field(const uint8_t* bytes, size_t length, int64_t at)
{
    // The sign is tested before the cast, so findApp0's -1 can be passed straight in. The 18 bytes
    // are the marker (2), the length (2), "AVI1" (4), the field number and a pad byte (2) and two
    // 32-bit sizes (8). A caller that gets 0 or more back may therefore read the size at offset 14
    // without a check of its own.
    if (at < 0 || size_t(at) + 18 > length || std::memcmp(bytes + at + 4, "AVI1", 4) != 0)
        return -1;
    return bytes[at + 8];
}

// Per-thread room for decoded component planes.
std::vector<uint8_t>& planeScratch()
{
    // decodeJpegImage only grows this vector, so frames of one size allocate once per thread. The
    // planes in it hold only until the next decode on the same thread.
    thread_local std::vector<uint8_t> planes;
    return planes;
}

using RowPass = void (*)(const uint8_t*, uint8_t*, int, int, int, int);

// Packs decoded planes into 'Y0 Cb Y1 Cr' rows (the kit's 4:2:2 order), and
// runs the colour pass over each row while it is still in the cache.
// A 4:4:4 image takes the three-tap chroma filter; other samplings take the
// chroma sample that covers the pixel pair; grey has neutral chroma.
void packPlanes(const uint8_t* const planes[3], const int strides[3], const codeckit::JpegInfo& info,
                uint8_t* destination, int rowStride, RowPass pass)
{
    using codeckit::JpegSampling;
    const int w = info.width, h = info.height;
    // An odd width rounds up to a whole pair: w = 5 gives 3 pairs, so 12 bytes are written per row
    // and rowStride must have room for them.
    const int pairs = (w + 1) / 2;
    // Horizontal shift from a luma column to its chroma sample. In 4:1:1, pairs 0 and 1 (columns 0
    // and 2) read sample 0 and pair 2 (column 4) reads sample 1. 4:4:0 has chroma at full width,
    // so it shares shift 0 and the filter with 4:4:4.
    const int cx = info.sampling == JpegSampling::s411                                            ? 2
                   : (info.sampling == JpegSampling::s444 || info.sampling == JpegSampling::s440) ? 0
                                                                                                  : 1;
    // Vertical shift: with 1, rows 0 and 1 read chroma row 0, and rows 2 and 3 read chroma row 1.
    const int cy = (info.sampling == JpegSampling::s420 || info.sampling == JpegSampling::s440) ? 1 : 0;
    auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
    for (int y = 0; y < h; ++y) {
        const uint8_t* py = planes[0] + intptr_t(y) * strides[0];
        uint8_t* d = destination + intptr_t(y) * rowStride;
        // Grey rows are finished here, before the chroma planes are touched, because a grey image
        // may have been given no chroma bytes.
        if (info.sampling == JpegSampling::gray) {
            for (int i = 0; i < pairs; ++i, d += 4) {
                d[0] = py[2 * i];
                d[1] = 128;
                // The last luma sample is repeated for an odd width: w = 5 and i = 2 reads column
                // min(5, 4) = 4.
                d[2] = py[std::min(2 * i + 1, w - 1)];
                d[3] = 128;
            }
            uint8_t* row = destination + intptr_t(y) * rowStride;
            pass(row, row, w, rowStride, rowStride, 1);
            continue;
        }
        const uint8_t* pu = planes[1] + intptr_t(y >> cy) * strides[1];
        const uint8_t* pv = planes[2] + intptr_t(y >> cy) * strides[2];
        int i = 0, done = 0;
        if (info.sampling == JpegSampling::s422 && pass == &QMX::Core::swapMatrixPack16) {
            // The common case in high definition: whole pairs through the
            // matrix pass straight from the planes.
            done = i = w / 2;
            QMX::Core::swapMatrixPackPlanes(py, pu, pv, d, i);
            d += 4 * i;
        } else if (info.sampling == JpegSampling::s422) {
            // The common case: whole pairs straight from the planes.
            for (; i < w / 2; ++i, d += 4) {
                d[0] = py[2 * i];
                d[1] = pu[i];
                d[2] = py[2 * i + 1];
                d[3] = pv[i];
            }
        }
        for (; i < pairs; ++i, d += 4) {
            int u, v;
            if (cx == 0) {
                // The neighbours weigh about a quarter each and the centre a half: left 100,
                // centre 110, right 104 gives avg(100, 104) = 102, then avg(102, 110) = 106. At
                // the ends of the row the clamps let the edge sample stand in for the missing
                // neighbour.
                const int x = 2 * i, l = x > 0 ? x - 1 : 0, r = std::min(x + 1, w - 1);
                u = avg(avg(pu[l], pu[r]), pu[x]);
                v = avg(avg(pv[l], pv[r]), pv[x]);
            } else {
                u = pu[(2 * i) >> cx];
                v = pv[(2 * i) >> cx];
            }
            d[0] = py[2 * i];
            d[1] = uint8_t(u);
            d[2] = py[std::min(2 * i + 1, w - 1)];
            d[3] = uint8_t(v);
        }
        uint8_t* row = destination + intptr_t(y) * rowStride + 4 * done;
        if (done < pairs)
            pass(row, row, w - 2 * done, rowStride, rowStride, 1);
    }
}

} // namespace

// Stores the byte size of field 1 in sizes[0] and of field 2 in sizes[1]; -1 stays where no such
// field is found. For fields of 1000 and 900 bytes the first segment gives 1000, the search for
// the second starts at byte 1000, and the result is {1000, 900}. Field number 0, which encodeFrame
// writes for an unsplit frame, leaves both at -1.
void findAvi1Fields(const uint8_t* bytes, size_t length, int64_t sizes[2])
{
    sizes[0] = sizes[1] = -1;
    if (!bytes)
        return;
    const int64_t first = findApp0(bytes, length, 0);
    const int p = avi1Field(bytes, length, first);
    if (p != 1 && p != 2)
        return;
    const uint32_t firstSize = readBE32(bytes + first + 14);
    sizes[p - 1] = firstSize;
    // A first field that reaches the end of the bytes leaves nothing to search for a second one.
    if (firstSize >= length)
        return;
    const int64_t second = findApp0(bytes, length, firstSize);
    const int q = avi1Field(bytes, length, second);
    if (q == 1 || q == 2)
        sizes[q - 1] = readBE32(bytes + second + 14);
}

// Decodes one JPEG, either a whole frame or one field. BGRA comes from the kit in one step; '2vuy'
// goes through component planes in the thread's scratch and then packPlanes, which also runs the
// colour pass. For a field, rowStride is twice the frame's row, so that alternate rows are filled.
bool decodeJpegImage(const uint8_t* bytes, size_t length, uint8_t* destination, int rowStride, JpegPixels kind,
                     int maxWidth, int maxHeight)
{
    codeckit::initializeCpuDispatch();
    if (!bytes || !destination || length == 0)
        return false;
    thread_local codeckit::JpegDecompressor kit; // one library handle per worker thread
    codeckit::JpegInfo info;
    if (!kit.readHeader(bytes, length, info))
        return false;
    // An image larger than the frame (or field) it is decoded into is refused.
    if (info.width > maxWidth || info.height > maxHeight)
        return false;
    if (kind == JpegPixels::bgra)
        return kit.decodeBgra(bytes, length, destination, rowStride);
    if (kind != JpegPixels::ycbcr422)
        return false;

    int strides[3];
    size_t offsets[3], total = 0;
    // The planes lie end to end in the scratch. With planes of 1920, 960 and 960 by 1080, the
    // offsets are 0, 2073600 and 3110400, and the total is 4147200.
    for (int c = 0; c < 3; ++c) {
        const int pw = codeckit::JpegDecompressor::planeWidth(c, info.width, info.sampling);
        const int ph = codeckit::JpegDecompressor::planeHeight(c, info.height, info.sampling);
        strides[c] = pw;
        offsets[c] = total;
        // The clamp to 0 matters for a component without a plane: a negative size cast to size_t
        // would become huge.
        total += size_t(std::max(pw, 0)) * size_t(std::max(ph, 0));
    }
    if (total == 0)
        return false;
    std::vector<uint8_t>& scratch = planeScratch();
    if (scratch.size() < total)
        scratch.resize(total);
    // These pointers are taken after the resize, which may move the storage.
    uint8_t* planes[3] = {scratch.data() + offsets[0], scratch.data() + offsets[1], scratch.data() + offsets[2]};
    if (!kit.decodePlanes(bytes, length, planes, strides))
        return false;
    const uint8_t* const readPlanes[3] = {planes[0], planes[1], planes[2]};
    // The split at 720 pixels matches the one in encodeFrame: 720 takes the first pass, 721 the
    // second. The two places must change together, or frames coded and decoded here would shift in
    // colour.
    packPlanes(readPlanes, strides, info, destination, rowStride,
               info.width < 721 ? &QMX::Core::widenScaleSwap16 : &QMX::Core::swapMatrixPack16);
    return true;
}

bool decodeJpegFrame(const uint8_t* bytes, size_t length, JpegPixels kind, uint8_t* destination, int rowBytes,
                     int width, int height)
{
    if (kind != JpegPixels::ycbcr422 && kind != JpegPixels::bgra)
        return false;
    int64_t sizes[2];
    findAvi1Fields(bytes, length, sizes);
    // A size for field 2 marks a frame of two fields; without one the bytes are decoded as a
    // single image. The sum below is taken in 64 bits, so two large 32-bit sizes cannot wrap past
    // the check.
    if (sizes[1] > 0) {
        // Both fields must lie within the frame's bytes.
        if (sizes[0] <= 0 || uint64_t(sizes[0]) + uint64_t(sizes[1]) > length)
            return false;
        const size_t first = size_t(sizes[0]);
        // The first image fills the odd rows, starting at row 1, and the second the even rows. A
        // height of 5 gives them 2 and 3 rows, the same split encodeFrame makes.
        return decodeJpegImage(bytes, first, destination + rowBytes, 2 * rowBytes, kind, width, height / 2) &&
               decodeJpegImage(bytes + first, size_t(sizes[1]), destination, 2 * rowBytes, kind, width,
                               (height + 1) / 2);
    }
    return decodeJpegImage(bytes, length, destination, rowBytes, kind, width, height);
}

void JpegDecoder::process(MediaData& data, const BufferAllocator& allocator)
{
    auto lock = data.lock();
    std::shared_ptr<IBuffer> input = data.buffer(0);
    if (data.hasStatus() || !input || int(data.format.image.codec) != imageJpeg)
        return;
    const ImageFormat& image = data.format.image;
    uint64_t rowBytes;
    if (m_output == image2vuy)
        rowBytes = uint64_t(image.width + 1) / 2 * 4; // whole pairs
    else if (m_output == imageBgra)
        rowBytes = uint64_t(image.width) * 4;
    else {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    const uint64_t bytes = rowBytes * image.height;
    // Buffer sizes are 32-bit, which limits the total. A row may take at most half the int range
    // because decodeJpegFrame doubles rowBytes for fields.
    if (bytes == 0 || bytes > 0xFFFFFFFFu || rowBytes > 0x7FFFFFFF / 2) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    std::shared_ptr<IBuffer> output = outputBuffer(data, allocator, bytes);
    if (!output)
        return;
    // A frame that does not decode carries no picture on.
    if (!input->data || !decodeJpegFrame(input->data, input->size, JpegPixels(m_output), output->data, int(rowBytes),
                                         int(image.width), int(image.height))) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    // The format is changed only after a successful decode, so a failed frame keeps the
    // description of the input it still carries.
    data.format.image.codec = uint32_t(m_output);
    data.format.image.rowBytes = uint32_t(rowBytes);
    data.setBuffer(output);
}

// ---- Encoder ----------------------------------------------------------------------------

MJPGEncoder::MJPGEncoder() : m_kit(std::make_unique<codeckit::JpegCompressor>()) {}
// Defaulted here, where the compressor's type is complete, as deleting through the unique_ptr
// requires.
MJPGEncoder::~MJPGEncoder() = default;

MJPGEncoder& MJPGEncoder::forCurrentThread()
{
    // One encoder per thread lets the kit handle and the plane buffer be reused from frame to
    // frame without a lock.
    thread_local MJPGEncoder encoder;
    return encoder;
}

// Appends one coded image at stream.written and returns its size, or 0 on failure. 'written' moves
// on only after success, so the second field lands directly behind the first, where findAvi1Fields
// looks for it.
size_t MJPGEncoder::encodeImage(int field, const uint8_t* rows, int rowStride, int width, int height,
                                MyMemBuffer& stream)
{
    if (width <= 0 || height <= 0 || !stream.data)
        return 0;
    // The kit takes planes: split the 'Y0 Cb Y1 Cr' rows.
    const int pairs = (width + 1) / 2;
    // Planes are sized in whole pairs: a width of 5 gives luma rows of 6 bytes and chroma rows of
    // 3, while the kit is still told the true width.
    const size_t lumaBytes = size_t(pairs) * 2 * height, chromaBytes = size_t(pairs) * height;
    if (m_planes.size() < lumaBytes + 2 * chromaBytes)
        m_planes.resize(lumaBytes + 2 * chromaBytes);
    uint8_t* py = m_planes.data();
    uint8_t* pu = py + lumaBytes;
    uint8_t* pv = pu + chromaBytes;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = rows + intptr_t(y) * rowStride;
        uint8_t* ly = py + size_t(y) * pairs * 2;
        uint8_t* lu = pu + size_t(y) * pairs;
        uint8_t* lv = pv + size_t(y) * pairs;
        for (int i = 0; i < pairs; ++i, s += 4) {
            ly[2 * i] = s[0];
            lu[i] = s[1];
            ly[2 * i + 1] = s[2];
            lv[i] = s[3];
        }
    }
    const uint8_t* const planes[3] = {py, pu, pv};
    const int strides[3] = {pairs * 2, pairs, pairs};
    // The segment length 0x0010 is 16, which is everything except the two marker bytes. The sizes
    // stay zero here because they are known only after compression.
    uint8_t app0[18] = {0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', uint8_t(field), 0};
    const int quality = width <= 720 ? 98 : 90;
    uint8_t* at = stream.data + stream.written;
    const size_t n =
        m_kit->compress422(planes, strides, width, height, quality, app0, at, stream.capacity - stream.written);
    if (n == 0)
        return 0;
    // These offsets count from the start of the image, where the two-byte SOI precedes the APP0
    // segment: 2 + 8 = 10 for the field number, then 12 and 16 for the sizes. findAvi1Fields reads
    // the one at 16.
    at[10] = uint8_t(field);
    writeBE32(at + 12, uint32_t(n));
    writeBE32(at + 16, uint32_t(n));
    stream.written += n;
    return n;
}

size_t MJPGEncoder::encodeFrame(int mode, const uint8_t* source, int sourceRowBytes, int width, int height,
                                uint8_t* output, size_t capacity, uint8_t* scratch)
{
    // Modes 1 and 2 both produce two fields, with identical bytes; mode 0 codes one image. The
    // scratch must hold sourceRowBytes * height bytes.
    if (mode < 0 || mode > 2 || !source || !output || !scratch || width <= 0 || height <= 0)
        return 0;
    // Full-range BT.601 'Y Cb Y Cr' in the scratch, same row bytes.
    if (width <= 720)
        QMX::Core::widenScaleSwap16Rows(source, scratch, width, sourceRowBytes, sourceRowBytes, height);
    else
        QMX::Core::matrixPack16(source, scratch, width, sourceRowBytes, sourceRowBytes, height);
    MyMemBuffer stream;
    stream.data = output;
    stream.capacity = capacity;
    if (mode == 0)
        return encodeImage(0, scratch, sourceRowBytes, width, height, stream);
    // A single row would leave field 1 with height / 2 = 0 rows.
    if (height < 2)
        return 0;
    // Odd rows first, whichever field is first in time.
    const size_t a = encodeImage(1, scratch + sourceRowBytes, 2 * sourceRowBytes, width, height / 2, stream);
    if (a == 0)
        return 0;
    const size_t b = encodeImage(2, scratch, 2 * sourceRowBytes, width, (height + 1) / 2, stream);
    // If the second field fails, the whole frame fails, although the output already holds the
    // first field.
    return b == 0 ? 0 : a + b;
}

void JpegEncoder::process(MediaData& data, const BufferAllocator& allocator)
{
    auto lock = data.lock();
    std::shared_ptr<IBuffer> input = data.buffer(0);
    if (data.hasStatus() || !input || int(data.format.image.codec) == imageJpeg)
        return; // already coded
    // Any other picture cannot be coded here: passed on as it is, it would
    // be stored as if it were Motion JPEG, and never play.
    if (int(data.format.image.codec) != image2vuy) {
        data.setStatus(Errors::Unsupported, true);
        return;
    }
    const ImageFormat& image = data.format.image;
    const uint64_t row = image.rowBytes ? image.rowBytes : uint64_t(image.width + 1) / 2 * 4;
    const uint64_t bytes = row * image.height;
    // encodeFrame doubles the row for fields, hence the limit at half the int range. A row shorter
    // than its whole pairs is refused because 4 bytes are read for each pair.
    if (bytes == 0 || bytes > 0xFFFFFFFFu || row > 0x3FFFFFFF || !input->data || input->size < bytes ||
        row < uint64_t(image.width + 1) / 2 * 4) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    std::shared_ptr<IBuffer> output = outputBuffer(data, allocator, bytes);
    std::shared_ptr<IBuffer> scratch = output ? outputBuffer(data, allocator, bytes) : nullptr;
    if (!scratch)
        return;
    const int mode = image.fieldOrder == 2 ? 2 : (image.fieldOrder == 3 ? 1 : 0);
    const size_t n = MJPGEncoder::forCurrentThread().encodeFrame(mode, input->data, int(row), int(image.width),
                                                                 int(image.height), output->data, bytes, scratch->data);
    if (n == 0) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    output->size = uint32_t(n);
    data.format.image.codec = imageJpeg;
    // This is n / height + 1 in whole numbers, so rowBytes * height is always above the coded
    // size: 1000 bytes over 480 rows gives 3, and 3 * 480 = 1440.
    data.format.image.rowBytes = uint32_t((n + image.height) / image.height);
    data.setBuffer(output);
}

void registerJpegCodecs()
{
    addCodecRoute({image2vuy, imageJpeg, 30,
                   [](int, int) -> std::shared_ptr<CodecBase> { return std::make_shared<JpegEncoder>(); }});
    const CodecMaker decoder = [](int, int target) -> std::shared_ptr<CodecBase> {
        return std::make_shared<JpegDecoder>(target);
    };
    // Pixel conversion routes use the same scale, with lower numbers for targets tried earlier, so
    // '2vuy' at 10 stands ahead of BGRA at 20.
    addCodecRoute({imageJpeg, image2vuy, 10, decoder});
    addCodecRoute({imageJpeg, imageBgra, 20, decoder});
}

} // namespace MediaLib
