// DPX (SMPTE 268M, version 2.0) and Cineon 4.5 frame files of 10-bit RGB:
// the 2048-byte header goes into the room in front of the pixels, which
// follow in the converter's 'R10b' packing, each line padded to 64 pixels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "DirectIo.h"
#include "DpxHeader.h"
#include "RiffChunks.h"
#include "medialib/Buffer.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"
#include "util/TimeCode.h"

namespace MediaLib {

namespace {

void putFloatBE(uint8_t* p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    writeBE32(p, bits);
}

// Text cut to its field, without a terminator when it fills it; the rest
// of the field is zero, as readers of text fields expect (a 0xFF fill shows
// as part of the text in other tools). A cut falls between characters: half
// a UTF-8 character would make the whole field unreadable as text.
void putText(uint8_t* p, size_t field, const std::string& text)
{
    size_t n = std::min(field, text.size());
    if (n < text.size())
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(p, text.data(), n);
    std::memset(p + n, 0, field - n);
}

std::string utcText(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    const size_t n = std::strftime(text, sizeof text, format, &utc);
    return std::string(text, n);
}

// Horizontal and vertical pixel aspect of a format.
void pixelAspectRatio(const MediaFormat& f, uint32_t& h, uint32_t& v)
{
    const ImageFormat& i = f.image;
    h = v = 1;
    if (i.width == 720 && (i.height == 486 || i.height == 480)) {
        h = 9;
        v = 10;
    } else if (i.width == 720 && i.height == 576) {
        h = 16;
        v = 15;
    } else if (i.codec == imageDv) {
        const float rate = f.frameRate();
        const bool pal = std::fabs(rate - 25.0f) < 0.01f || std::fabs(rate - 50.0f) < 0.01f;
        if (i.height == 1080 && !pal) {
            h = 32;
            v = 27;
        } else {
            h = 4;
            v = 3;
        }
    }
}

// All ones is the DPX "undefined" of a 32-bit integer or float field: a
// zero time code would read as 00:00:00:00, a zero rate as a rate given.
constexpr uint32_t kUndefined = 0xFFFFFFFFu;

// The frame number as a time code word at the rate code's counting rate
// (drop frame for a drop-frame clip, half the rate above 30 frames); a rate
// without time code labels leaves the field undefined.
uint32_t smpteTimeCode(int rate, int64_t frameNumber)
{
    if (rate == 0)
        return kUndefined;
    return QMX::Util::CTimeCode(rate, frameNumber, rate).toBCD();
}

// The frame rate as a float field; undefined when the format has none.
void putFrameRate(uint8_t* p, float rate)
{
    if (std::isfinite(rate) && rate > 0.0f)
        putFloatBE(p, rate);
    else
        writeBE32(p, kUndefined);
}

// Length of the frame file: the header and the frame's pixel rows, never
// what its buffer holds past them.
uint64_t fileLength(const MediaData& frame)
{
    return FileWriterDpx::kHeaderReserve + uint64_t(frame.format.image.bytesPerRow()) * frame.format.image.height;
}

// The most a frame file can be: its length is a 32-bit header field.
constexpr uint64_t kLongestFile = 0xFFFFFFFFu;

// Memory for one frame file (header and pixels), page-faulted once and then
// reused: a fresh buffer costs a page fault and a zeroed page for every 4 KiB,
// which for a 1080p frame weighs more than the copy itself. Its memory comes
// from the heap, not from the media allocator hook: it never leaves the
// writer, and it may outlive a change of the hook. Huge pages where the
// kernel gives them on request: fewer faults, fewer pages to pin per write.
class FrameFileBuffer final : public IBuffer {
public:
    explicit FrameFileBuffer(size_t bytes)
    {
        constexpr size_t kHuge = size_t(2) << 20;
        void* block = nullptr;
        // Whole huge pages: a last one cut short would stay in small pages.
        const size_t allocated = bytes >= kHuge ? (bytes + kHuge - 1) / kHuge * kHuge : bytes;
        if (bytes == 0 || bytes > 0xFFFFFFFFu ||
            ::posix_memalign(&block, bytes >= kHuge ? kHuge : DirectIo::kBlock, allocated) != 0)
            return;
        if (bytes >= kHuge)
            ::madvise(block, allocated, MADV_HUGEPAGE); // a refusal leaves ordinary pages
        data = storage = static_cast<uint8_t*>(block);
        size = capacity = uint32_t(bytes);
    }
    ~FrameFileBuffer() override { release(); }
    std::shared_ptr<IBuffer> create(uint32_t bytes) override { return MallocBuffer::createBuffer(bytes); }
    void release() override
    {
        std::free(storage);
        clearFields();
    }
};

// The frame-file buffer a finished writer leaves for the next one, so that
// a run of short clips does not fault a new one in per clip. One is kept
// (the last given back); writers that run at the same time take their own.
class FrameFileCache {
public:
    // A buffer of at least `bytes`; null when memory runs out.
    std::shared_ptr<IBuffer> take(size_t bytes)
    {
        std::unique_ptr<FrameFileBuffer> b;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_idle && m_idle->capacity >= bytes)
                b = std::move(m_idle);
        }
        if (!b)
            b = std::make_unique<FrameFileBuffer>(bytes);
        if (!b->storage)
            return nullptr;
        // Handed back when the writer lets go of it.
        return std::shared_ptr<IBuffer>(b.release(),
                                        [this](IBuffer* done) { giveBack(static_cast<FrameFileBuffer*>(done)); });
    }

private:
    void giveBack(FrameFileBuffer* done)
    {
        std::unique_ptr<FrameFileBuffer> keep(done), drop;
        std::lock_guard<std::mutex> lock(m_mutex);
        drop = std::move(m_idle); // freed after the lock, with the older one
        m_idle = std::move(keep);
    }
    std::mutex m_mutex;
    std::unique_ptr<FrameFileBuffer> m_idle;
};

// Whether the processor copies strings fast (ERMS): a single string move
// then copies a frame in about four fifths of the time of the vector loop
// below (measured on a 1080p frame from memory the cache does not hold).
bool fastStringMoves()
{
#if defined(__x86_64__)
    static const bool fast = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 9));
    }();
    return fast;
#else
    return false;
#endif
}

// A copy whose bytes go straight to memory (`to` 16-byte aligned): the
// device reads them from there, and the cache keeps what the caller still
// works on instead of a frame nobody reads again. Cheaper than a cached copy,
// which first reads every destination line it writes. A fast string move of
// this size writes whole lines without reading them as well.
void streamCopy(uint8_t* to, const uint8_t* from, size_t n)
{
#if defined(__x86_64__)
    if (fastStringMoves()) {
        asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
        _mm_sfence(); // the writes are done before the file's write reads them
        return;
    }
#endif
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
    }
    _mm_sfence(); // the writes are done before the file's write reads them
#endif
    std::memcpy(to + i, from + i, n - i);
}

FrameFileCache& frameFileCache()
{
    static FrameFileCache* cache = new FrameFileCache; // outlives writers destroyed at exit
    return *cache;
}

} // namespace

Errors::Error FileWriterDpx::create(const MediaFormat& format, std::shared_ptr<FileWriter>& out)
{
    out = std::make_shared<FileWriterDpx>(format);
    return out ? Errors::Success : Errors::CannotMake;
}

int FileWriterDpx::write(MediaData& data)
{
    auto lock = data.lock();
    const ImageFormat& image = data.format.image;
    std::shared_ptr<IBuffer> b = data.buffer(0);
    const uint64_t row = image.bytesPerRow(), tight = uint64_t(image.width) * 4;
    if (data.hasStatus() || !data.isVideo() || !b || !b->data || image.codec != imageR10b || row < tight ||
        uint64_t(b->size) < row * image.height)
        return FileWriterSeq::write(data);
    // A frame with the header's room in front of tight rows is written as it is.
    const bool room =
        data.hasHeadRoomVideo() && b->storage && b->data >= b->storage && b->data - b->storage == kHeaderReserve;
    if (row == tight && room)
        return FileWriterSeq::write(data);
    // Tight rows that lie on the disk's grid behind the header (memory and
    // file offsets alike within a page: pixels half a page into one) go from
    // where they are, beside a header piece, when the buffer holds the
    // picture alone (the file takes all of it); the disk's alignment is known
    // once a frame file of the take has gone around the cache. Pixels at a
    // page's start would sit half a page off it: they are copied, which
    // costs less than the writes they would make.
    const uint32_t memory = std::max<uint32_t>(lastDirectMemoryAlignment(), DirectIo::kBlock);
    if (row == tight && b->size == tight * image.height && lastDirectMemoryAlignment() &&
        (reinterpret_cast<uintptr_t>(b->data) - kHeaderReserve) % memory == 0) {
        m_frameFile.reset(); // back to the cache for whoever needs a copy
        return FileWriterSeq::write(data);
    }
    // Any other frame is copied behind the header into one buffer of whole
    // blocks, kept for the next frame (and the next writer), so the file is one aligned piece that
    // goes around the system cache: pixels off the page grid behind the
    // header would make writes that crawl. Rows
    // padded to 64 pixels (any width not a multiple of 64, such as 720) lose
    // the padding on the way: other readers ignore the header's end-of-line
    // padding and would show the picture sheared.
    const uint64_t pixels = tight * image.height;
    if (kHeaderReserve + pixels > kLongestFile)
        return Errors::TooLargeForFile;
    const uint64_t whole = (kHeaderReserve + pixels + DirectIo::kBlock - 1) / DirectIo::kBlock * DirectIo::kBlock;
    if (whole > 0xFFFFFFFFu)
        return Errors::CannotMake;
    if (!m_frameFile || !m_frameFile->storage || m_frameFile->capacity < whole) {
        m_frameFile.reset(); // back to the cache first, which may hand it out again when it fits
        m_frameFile = frameFileCache().take(size_t(whole));
        if (!m_frameFile)
            return Errors::CannotMake;
    }
    std::shared_ptr<IBuffer> file = m_frameFile;
    file->data = file->storage + kHeaderReserve;
    file->size = uint32_t(pixels);
    if (row == tight)
        streamCopy(file->data, b->data, size_t(pixels));
    else
        for (uint32_t y = 0; y < image.height; ++y)
            std::memcpy(file->data + y * tight, b->data + y * row, size_t(tight));
    MediaData tightFrame = data;
    tightFrame.format.image.rowBytes = uint32_t(tight);
    tightFrame.setBuffer(file);
    tightFrame.addFlags(flagHeadRoom);
    return FileWriterSeq::write(tightFrame);
}

uint32_t FileWriterDpx::leastRowBytes(const ImageFormat& image) const
{
    return tightRowBytesForImageCodec(image.codec, image.width);
}

uint32_t FileWriterDpx::mostRowBytes(const ImageFormat& image) const
{
    // Padding is dropped on the way; more pixels than the take's would make
    // a frame file of another size than the rest of the sequence.
    return m_target.image.width == 0 || image.width <= m_target.image.width ? UINT32_MAX : 0;
}

const uint32_t* FileWriterDpx::acceptedImageCodecs() const
{
    static const uint32_t kCodes[] = {imageR10b, 0};
    return kCodes;
}

bool FileWriterDpx::pictureFits(const ImageFormat& image) const
{
    // Rows are stored tight (padding is dropped on the way).
    return kHeaderReserve + uint64_t(tightRowBytesForImageCodec(imageR10b, image.width)) * image.height <= kLongestFile;
}

int FileWriterDpx::writeHeader(MediaData& frame, const std::u16string& fileName, int64_t frameNumber)
{
    std::shared_ptr<IBuffer> b = frame.buffer(0);
    if (!b || !b->data || b->size < uint32_t(kHeaderReserve))
        return Errors::WriteFailed;
    // A file longer than its size field can say is refused, not stored with a wrong size.
    if (fileLength(frame) > kLongestFile)
        return Errors::TooLargeForFile;
    uint8_t* h = b->data;
    const MediaFormat& f = frame.format;
    const ImageFormat& image = f.image;
    const std::string name = u8(fileName);
    std::shared_ptr<MediaStream> s = stream();
    const std::string tape = u8(s ? s->metadata()->tapeName() : std::u16string(u"None"));
    const uint32_t length = uint32_t(fileLength(frame));
    const uint32_t padding = image.bytesPerRow() - 4 * image.width;

    if (m_target.container == containerDpx) {
        const std::string now = utcText("%Y:%m:%d:%H:%M:%S:+00");
        const float rate = f.frameDuration > 0 && f.frameDurationScale > 0
                               ? float(f.frameDurationScale) / float(f.frameDuration)
                               : 0.0f;
        std::memset(h, 0xFF, kHeaderReserve);
        // File information.
        std::memcpy(h + Dpx::kMagic, "SDPX", 4);
        writeBE32(h + Dpx::kImageOffset, kHeaderReserve);
        putText(h + Dpx::kVersion, 8, "V2.0");
        writeBE32(h + Dpx::kFileSize, length);
        writeBE32(h + Dpx::kDittoKey, 0);
        writeBE32(h + Dpx::kGenericSize, 1664);
        writeBE32(h + Dpx::kIndustrySize, 384);
        writeBE32(h + Dpx::kUserSize, 0);
        putText(h + Dpx::kFileName, 100, name);
        putText(h + Dpx::kCreationTime, 24, now);
        putText(h + Dpx::kCreator, 100, "Vantrel Design - Reelkeep");
        std::memset(h + Dpx::kProject, 0, 400); // project name, copyright
        writeBE32(h + Dpx::kEncryptionKey, 0xFFFFFFFFu);
        // Image information.
        // Bottom-up rows are DPX orientation 2; its 1 would mean mirrored rows.
        writeBE16(h + Dpx::kOrientation, uint16_t((image.orientation & 1) ? 2 : 0));
        writeBE16(h + Dpx::kElementCount, 1);
        writeBE32(h + Dpx::kPixelsPerLine, image.width);
        writeBE32(h + Dpx::kLinesPerElement, image.height);
        writeBE32(h + 780, 0);
        writeBE32(h + 784, 0);
        putFloatBE(h + 788, 0.0f);
        writeBE32(h + 792, 1023);
        putFloatBE(h + 796, 2.046f);
        h[Dpx::kDescriptor] = 50;  // RGB
        h[Dpx::kTransfer] = 5;     // SMPTE 274M transfer
        h[Dpx::kColorimetric] = 5; // SMPTE 274M colorimetry
        h[Dpx::kBitSize] = 10;
        writeBE16(h + Dpx::kPacking, 1); // filled to 32-bit words, method A
        writeBE16(h + Dpx::kEncoding, 0);
        writeBE32(h + Dpx::kDataOffset, kHeaderReserve);
        writeBE32(h + Dpx::kEndOfLinePadding, padding);
        writeBE32(h + Dpx::kEndOfImagePadding, 0);
        std::memset(h + Dpx::kElementDescription, 0, 32);
        if (image.codec != imageR10b)
            return Errors::Unsupported;
        // Orientation information.
        uint32_t aspectH, aspectV;
        pixelAspectRatio(f, aspectH, aspectV);
        writeBE32(h + 1408, 0);
        writeBE32(h + 1412, 0);
        putFloatBE(h + 1416, 0.0f);
        putFloatBE(h + 1420, 0.0f);
        writeBE32(h + 1424, image.width);
        writeBE32(h + 1428, image.height);
        std::memset(h + 1432, 0, 100);
        putText(h + Dpx::kSourceTime, 24, now);
        putText(h + Dpx::kInputDevice, 32, tape);
        std::memset(h + 1588, 0, 40); // serial number, border validity
        writeBE32(h + Dpx::kAspectRatio, aspectH);
        writeBE32(h + 1632, aspectV);
        // Film information.
        std::memset(h + Dpx::kFilmHeader, 0, 48);
        writeBE32(h + 1720, 1);
        putFrameRate(h + Dpx::kFrameRate, rate);
        std::memset(h + 1732, 0, 132); // frame identification, slate
        // Television information.
        writeBE32(h + Dpx::kTimeCode, smpteTimeCode(headerTimeCodeRate(), frameNumber));
        writeBE32(h + Dpx::kUserBits, 0);
        h[Dpx::kInterlace] = image.isInterlaced() ? 1 : 0;
        putFrameRate(h + Dpx::kTvFrameRate, rate);
        putFloatBE(h + 1948, 2.2f);
        putFloatBE(h + 1952, 64.0f);
        putFloatBE(h + 1956, 4.5f);
        putFloatBE(h + 1960, 0.018f);
        putFloatBE(h + 1964, 940.0f);
        return Errors::Success;
    }

    // Cineon.
    std::memset(h, 0, kHeaderReserve);
    writeBE32(h + Cineon::kMagic, 0x802A5FD7u);
    writeBE32(h + Cineon::kImageOffset, kHeaderReserve);
    writeBE32(h + 8, 1024);
    writeBE32(h + 12, 1024);
    writeBE32(h + 16, 0);
    writeBE32(h + Cineon::kFileSize, length);
    std::memcpy(h + Cineon::kVersion, "V4.5", 4);
    putText(h + Cineon::kFileName, 100, name);
    putText(h + Cineon::kCreationDate, 11, utcText("%Y:%m:%d")); // with its terminator from the zero fill
    putText(h + Cineon::kCreationTime, 12, utcText("%H:%M:%S:+00"));
    h[Cineon::kOrientation] = image.orientation;
    if (image.codec != imageR10b)
        return Errors::Unsupported;
    h[Cineon::kChannelCount] = 3;
    for (int i = 0; i < 3; ++i) {
        uint8_t* c = h + Cineon::kChannels + Cineon::kChannelBytes * i;
        c[0] = 0;
        c[Cineon::kChannelDesignator] = uint8_t(i + 1); // red, green, blue
        c[Cineon::kChannelBits] = 10;
        writeBE32(c + Cineon::kChannelWidth, image.width);
        writeBE32(c + Cineon::kChannelHeight, image.height);
    }
    h[Cineon::kInterleave] = 0;
    h[Cineon::kPacking] = 5;
    h[682] = 0;
    h[683] = 0;
    writeBE32(h + Cineon::kEndOfLinePadding, padding);
    writeBE32(h + Cineon::kEndOfImagePadding, 0);
    putText(h + Cineon::kInputDevice, 64, tape);
    return Errors::Success;
}

bool bcdTimeCodeText(uint32_t bcd, std::u16string& text)
{
    // The time code's flag bits (drop frame and colour frame beside the
    // frames' tens, the field and group flags beside the other tens) are
    // not digits: they go before the digits are read.
    bcd &= 0x3F7F7F3Fu;
    for (int shift = 0; shift < 32; shift += 4)
        if (((bcd >> shift) & 0xF) > 9)
            return false;
    auto field = [bcd](int shift) { return int((bcd >> (shift + 4)) & 0xF) * 10 + int((bcd >> shift) & 0xF); };
    if (field(16) > 59 || field(8) > 59)
        return false;
    char out[16];
    std::snprintf(out, sizeof out, "%02d:%02d:%02d:%02d", field(24), field(16), field(8), field(0));
    text = u16(out);
    return true;
}

} // namespace MediaLib
