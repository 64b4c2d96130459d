// Still frames to and from PNG files. Beside the 8-bit picture the file keeps
// the switcher's own frame bytes in a private chunk after the image data, so a
// reload gives the switcher back exactly what it sent.
#include "SwitcherFrameIO.h"

#include "StillPixelBuffer.h"
#include "SwitcherVideoMode.h"
#include "util/VideoModes.h"

#include "pixconv/FrameBands.h"
#include "pixconv/PixelConvert.h"
#include "wholefile/SaveFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

namespace {

constexpr std::uint32_t kChunkVersion = 1;
constexpr std::size_t kChunkSize = 32;
const png_byte kChunkName[5] = {'o', 'v', 'I', 'K', 0};

// The switcher frame itself, kept beside the 8-bit picture so that reading the
// file back gives the switcher exactly the bytes it gave (its 10-bit YUV with
// alpha does not survive 8-bit RGB). Ancillary, private and unsafe to copy: a
// program that changes the picture drops it. Written after the image data so
// that hash checks, which read only up to the image data, never load it.
// Data (big-endian): version byte, pixel format, width, height, row bytes,
// CRC-32 of the picture's rows as written (B, G, R, A order, width * 4 bytes
// each), then the zlib stream of height * row bytes frame bytes.
const png_byte kRawChunkName[5] = {'o', 'v', 'F', 'R', 0};
constexpr std::uint8_t kRawVersion = 1;
constexpr std::size_t kRawHeaderSize = 21;
// Speed over size: the cache writes every downloaded frame.
constexpr int kRawCompressionLevel = 1;
// Reading only up to the image data needs no chunk larger than this.
constexpr png_alloc_size_t kHeaderChunkLimit = 64 * 1024;

struct FrameInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowBytes = 0;
    QMXSwitcherPixelFormat format{};
    std::uint8_t* bytes = nullptr;
};

bool readFrame(IQMXSwitcherFrame* frame, FrameInfo& fi)
{
    void* bytes = nullptr;
    if (!frame || frame->GetWidth(&fi.width) < 0 || frame->GetHeight(&fi.height) < 0 ||
        frame->GetRowBytes(&fi.rowBytes) < 0 || frame->GetPixelFormat(&fi.format) < 0 || frame->GetBytes(&bytes) < 0 ||
        !bytes || fi.width == 0 || fi.height == 0 ||
        fi.width > std::uint32_t(std::numeric_limits<std::int32_t>::max() / 4))
        return false;
    fi.bytes = static_cast<std::uint8_t*>(bytes);
    return true;
}

void putBigEndian(std::uint8_t* p, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = std::uint8_t(v >> (8 * (bytes - 1 - i)));
}

std::uint32_t getBigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

std::uint32_t rowsCrc(const std::uint8_t* bytes, std::uint32_t rowBytes, std::uint32_t width, std::uint32_t height)
{
    uLong crc = crc32(0, Z_NULL, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        crc = crc32(crc, bytes + std::size_t(y) * rowBytes, uInt(width) * 4);
    return std::uint32_t(crc);
}

bool utcCalendar(std::int64_t seconds, std::tm& out)
{
    const std::time_t t = std::time_t(seconds);
    return gmtime_r(&t, &out) != nullptr;
}

// ---------------------------------------------------------------- libpng glue

[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

void writeToFile(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<QSaveFile*>(png_get_io_ptr(png));
    if (file->write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length))
        png_error(png, "user write error");
}

void flushFile(png_structp png)
{
    auto* file = static_cast<QSaveFile*>(png_get_io_ptr(png));
    if (!file->flush())
        png_error(png, "user flush error");
}

void readFromFile(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<QFile*>(png_get_io_ptr(png));
    if (file->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length))
        png_error(png, "user read error");
}

// Only plain data lives in the functions that libpng may jump out of.
bool encodePng(QSaveFile* file, std::uint32_t width, std::uint32_t height, png_bytepp rows, const png_time* when,
               png_bytep chunkData, png_const_bytep rawData, std::size_t rawSize)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, writeToFile, flushFile);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_tIME(png, info, when);
    png_unknown_chunk chunk;
    std::memset(&chunk, 0, sizeof chunk);
    std::memcpy(chunk.name, kChunkName, sizeof chunk.name);
    chunk.data = chunkData;
    chunk.size = kChunkSize;
    chunk.location = PNG_HAVE_IHDR;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
    png_set_unknown_chunks(png, info, &chunk, 1);
    png_set_compression_level(png, 3);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows);
    if (rawData)
        png_write_chunk(png, kRawChunkName, rawData, rawSize);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The raw frame a reader can take: the layout the switcher's current video
// mode needs, and the bytes of the frame made for it.
struct RawFrameRead {
    std::uint32_t format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowBytes = 0;
    std::uint8_t* target = nullptr;
    std::uint32_t pictureCrc = 0; // of the picture as decoded, set before the chunks after it are read
    bool taken = false;
};

struct ChunkRead {
    bool seen = false;
    std::uint32_t version = 0;
    std::uint8_t hash[16] = {};
    std::int64_t seconds = 0;
    RawFrameRead* raw = nullptr; // null: raw frame chunks are left to libpng
};

// Takes the frame from a raw frame chunk only when every header field is what
// the reader needs and the data inflates to exactly height * row bytes; the
// output never goes past the target, whatever the file says.
void takeRawFrame(RawFrameRead& raw, png_const_bytep data, std::size_t size)
{
    if (raw.taken || size < kRawHeaderSize || data[0] != kRawVersion || getBigEndian32(data + 1) != raw.format ||
        getBigEndian32(data + 5) != raw.width || getBigEndian32(data + 9) != raw.height ||
        getBigEndian32(data + 13) != raw.rowBytes || getBigEndian32(data + 17) != raw.pictureCrc)
        return;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK)
        return;
    zs.next_in = const_cast<Bytef*>(data + kRawHeaderSize);
    zs.avail_in = uInt(size - kRawHeaderSize);
    zs.next_out = raw.target;
    zs.avail_out = uInt(std::size_t(raw.height) * raw.rowBytes);
    const int result = inflate(&zs, Z_FINISH);
    raw.taken = result == Z_STREAM_END && zs.avail_out == 0 && zs.avail_in == 0;
    inflateEnd(&zs);
}

int readPrivateChunk(png_structp png, png_unknown_chunkp chunk)
{
    auto* read = static_cast<ChunkRead*>(png_get_user_chunk_ptr(png));
    if (read->raw && std::memcmp(chunk->name, kRawChunkName, 4) == 0) {
        takeRawFrame(*read->raw, chunk->data, chunk->size);
        return 1;
    }
    if (std::memcmp(chunk->name, kChunkName, 4) != 0 || chunk->size != kChunkSize)
        return 0; // left to libpng
    read->version = getBigEndian32(chunk->data);
    std::memcpy(read->hash, chunk->data + 4, 16);
    const std::uint64_t high = getBigEndian32(chunk->data + 20), low = getBigEndian32(chunk->data + 24);
    read->seconds = std::int64_t((high << 32) | low);
    read->seen = true;
    return 1;
}

// With the header read: when the file is a frame file of this program whose
// picture has the raw frame's size, decodes the picture (its CRC ties the raw
// frame to it, so a picture changed by a program that copied the chunk anyway
// is not overridden) and reads on to the raw frame chunk after it. `row` holds
// width * 4 bytes. Only plain data here: libpng may jump out of it.
void readPictureAndRawFrame(png_structp png, png_infop info, ChunkRead* chunk, png_bytep row)
{
    RawFrameRead* raw = chunk->raw;
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    if (!chunk->seen || chunk->version != kChunkVersion ||
        !png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr) ||
        width != raw->width || height != raw->height || depth != 8 || colour != PNG_COLOR_TYPE_RGB_ALPHA ||
        interlace != PNG_INTERLACE_NONE)
        return;
    png_set_bgr(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_size_t(width) * 4)
        return;
    raw->pictureCrc = std::uint32_t(crc32(0, Z_NULL, 0));
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        raw->pictureCrc = std::uint32_t(crc32(raw->pictureCrc, row, uInt(width) * 4));
    }
    png_read_end(png, info);
}

// Reads the PNG header: the private chunk and tIME. With `chunk->raw` set it
// also looks for the raw frame (see above) and is true only when it was taken.
bool readPngHeader(QFile* file, ChunkRead* chunk, png_time* when, bool* hasTime, png_bytep row = nullptr)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, file, readFromFile);
    png_set_read_user_chunk_fn(png, chunk, readPrivateChunk);
    // No chunk may be larger than what is looked for: the header's own chunks,
    // or the raw frame of the current video mode at its worst packing.
    png_set_chunk_malloc_max(
        png, chunk->raw ? png_alloc_size_t(kRawHeaderSize +
                                           compressBound(uLong(std::size_t(chunk->raw->height) * chunk->raw->rowBytes)))
                        : kHeaderChunkLimit);
    png_read_info(png, info);
    png_timep t = nullptr;
    *hasTime = png_get_tIME(png, info, &t) != 0 && t;
    if (*hasTime)
        *when = *t;
    if (chunk->raw)
        readPictureAndRawFrame(png, info, chunk, row);
    png_destroy_read_struct(&png, &info, nullptr);
    return !chunk->raw || chunk->raw->taken;
}

// True when the file runs from the PNG signature through whole chunks, each
// with its checksum right, to IEND: a file cut short or damaged since it
// was written is not the frame its header still names.
bool pngFileIsWhole(QFile* file)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char head[8];
    if (!file->seek(0) || file->read(reinterpret_cast<char*>(head), 8) != 8 || std::memcmp(head, kSignature, 8) != 0)
        return false;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        if (file->read(reinterpret_cast<char*>(head), 8) != 8)
            return false;
        const std::uint32_t length =
            std::uint32_t(head[0]) << 24 | std::uint32_t(head[1]) << 16 | std::uint32_t(head[2]) << 8 | head[3];
        if (length > 0x7fffffffu || qint64(length) + 4 > file->size() - file->pos())
            return false;
        uLong crc = crc32(crc32(0L, Z_NULL, 0), head + 4, 4);
        for (std::uint32_t left = length; left > 0;) {
            const std::uint32_t part = std::min<std::uint32_t>(left, std::uint32_t(buffer.size()));
            if (file->read(reinterpret_cast<char*>(buffer.data()), part) != qint64(part))
                return false;
            crc = crc32(crc, buffer.data(), uInt(part));
            left -= part;
        }
        unsigned char stored[4];
        if (file->read(reinterpret_cast<char*>(stored), 4) != 4)
            return false;
        const std::uint32_t expected =
            std::uint32_t(stored[0]) << 24 | std::uint32_t(stored[1]) << 16 | std::uint32_t(stored[2]) << 8 | stored[3];
        if (expected != std::uint32_t(crc))
            return false;
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            return true;
    }
}

bool readRawFrame(const QString& path, const FrameInfo& fi)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    RawFrameRead raw;
    raw.format = fi.format;
    raw.width = fi.width;
    raw.height = fi.height;
    raw.rowBytes = fi.rowBytes;
    raw.target = fi.bytes;
    ChunkRead chunk;
    chunk.raw = &raw;
    std::vector<png_byte> row(std::size_t(fi.width) * 4);
    png_time when{};
    bool hasTime = false;
    return readPngHeader(&file, &chunk, &when, &hasTime, row.data());
}

// Copies a converted buffer into a frame of the same layout.
bool copyPixels(StillPixelBuffer& buffer, const FrameInfo& fi)
{
    if (fi.rowBytes != std::uint32_t(buffer.rowBytes()) || fi.width != std::uint32_t(buffer.width()) ||
        fi.height != std::uint32_t(buffer.height()))
        return false;
    std::memcpy(fi.bytes, buffer.data(), std::size_t(fi.height) * fi.rowBytes);
    return true;
}

} // namespace

std::uint32_t byteSwap32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

std::uint64_t byteSwap64(std::uint32_t low, std::uint32_t high)
{
    return (std::uint64_t(byteSwap32(low)) << 32) | byteSwap32(high);
}

// ---------------------------------------------------------------- frame to image

SwitcherFrameImage::SwitcherFrameImage(COMPtr<IQMXSwitcher> switcher, COMPtr<IQMXSwitcherFrame> frame)
    : m_switcher(std::move(switcher)), m_frame(std::move(frame))
{}

QImage SwitcherFrameImage::toImage() const
{
    QMX::Util::VideoModeInfo mode{};
    FrameInfo fi;
    if (!m_frame || !QMX::Util::videoModeInfoForSwitcher(m_switcher.get(), mode) || !readFrame(m_frame.get(), fi))
        return QImage();
    pixconv::PixelFormatCode source = 0;
    QImage::Format format = QImage::Format_Invalid;
    if (fi.format == qmxPixelFormat8BitYUV && fi.rowBytes == 2 * fi.width) {
        source = pixconv::kFormat2vuy;
        format = QImage::Format_RGB32;
    } else if (fi.format == qmxPixelFormat10BitYUVA && fi.rowBytes == 4 * fi.width) {
        source = pixconv::kFormatAy10;
        format = QImage::Format_ARGB32;
    } else {
        return QImage();
    }
    const pixconv::PixelConvertFn convert = pixconv::findPixelConverter(source, pixconv::kFormatBgra, mode.hd);
    const std::uint64_t size = std::uint64_t(fi.width) * fi.height * 4;
    if (!convert || size > std::uint64_t(std::numeric_limits<int>::max()))
        return QImage();
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(std::size_t(size)));
    if (!buffer)
        return QImage();
    pixconv::convertInBands(convert, pixconv::kFormatBgra, fi.width, std::int32_t(fi.height), buffer,
                            std::int32_t(fi.width * 4), fi.bytes, std::int32_t(fi.rowBytes));
    QImage image(buffer, int(fi.width), int(fi.height), int(fi.width * 4), format, std::free, buffer);
    if (image.isNull())
        std::free(buffer);
    return image;
}

// ---------------------------------------------------------------- file to frame

SwitcherFrameFileReader::SwitcherFrameFileReader(COMPtr<IQMXSwitcher> switcher) : m_switcher(std::move(switcher)) {}

bool SwitcherFrameFileReader::loadFile(const QString& path)
{
    m_frame.release();
    m_fileUnreadable = false;
    QMX::Util::VideoModeInfo mode{};
    if (!QMX::Util::videoModeInfoForSwitcher(m_switcher.get(), mode))
        return false;
    // A frame file of this mode carries the switcher's own frame: taken as it
    // is, so an item read back from the cache or a profile is unchanged.
    // Anything else is read as a picture and converted.
    COMPtr<IQMXSwitcherMediaPool> pool = m_switcher.query<IQMXSwitcherMediaPool>();
    COMPtr<IQMXSwitcherFrame> frame;
    FrameInfo fi;
    if (!pool || mode.width <= 0 || mode.height <= 0 ||
        pool->CreateFrame(qmxPixelFormat10BitYUVA, std::uint32_t(mode.width), std::uint32_t(mode.height),
                          frame.releaseAndGetAddressOf()) < 0 ||
        !readFrame(frame.get(), fi) || fi.format != qmxPixelFormat10BitYUVA || fi.width != std::uint32_t(mode.width) ||
        fi.height != std::uint32_t(mode.height) || fi.rowBytes < 4 * fi.width)
        return false;
    if (!readRawFrame(path, fi)) {
        StillPixelBuffer buffer;
        if (!buffer.loadFile(path)) {
            m_fileUnreadable = true;
            return false;
        }
        if (!buffer.scaleTo(mode.width, mode.height) ||
            !buffer.convertTo(qmxPixelFormat10BitYUVA, mode.hd) || !copyPixels(buffer, fi))
            return false;
    }
    m_frame = frame;
    return true;
}

void createFrameFromPixels(COMPtr<IQMXSwitcherFrame>& out, StillPixelBuffer& buffer,
                           const COMPtr<IQMXSwitcher>& switcher)
{
    out.release();
    QMX::Util::VideoModeInfo mode{};
    if (!QMX::Util::videoModeInfoForSwitcher(switcher.get(), mode) ||
        !buffer.convertTo(qmxPixelFormat10BitYUVA, mode.hd))
        return;
    COMPtr<IQMXSwitcherMediaPool> pool = switcher.query<IQMXSwitcherMediaPool>();
    COMPtr<IQMXSwitcherFrame> frame;
    FrameInfo fi;
    if (!pool ||
        pool->CreateFrame(qmxPixelFormat10BitYUVA, std::uint32_t(buffer.width()), std::uint32_t(buffer.height()),
                          frame.releaseAndGetAddressOf()) < 0 ||
        !readFrame(frame.get(), fi) || !copyPixels(buffer, fi))
        return;
    out = frame;
}

// ---------------------------------------------------------------- frame to file

SwitcherFrameFileWriter::SwitcherFrameFileWriter(COMPtr<IQMXSwitcher> switcher, COMPtr<IQMXSwitcherFrame> frame,
                                                 const QMXSwitcherHash& hash)
    : m_switcher(std::move(switcher)), m_frame(std::move(frame)), m_hash(hash)
{}

bool SwitcherFrameFileWriter::saveFile(const QString& path) const
{
    COMPtr<IQMXSwitcherFrame> argb;
    if (!convertFrameToArgb(*this, m_frame, argb))
        return false;
    // A frame of the layout the reader makes ('yuva') is kept as well,
    // exactly as the switcher gave it; others would only cost time and room.
    FrameInfo fi;
    const bool keep =
        argb.get() != m_frame.get() && readFrame(m_frame.get(), fi) && fi.format == qmxPixelFormat10BitYUVA;
    return writePngFile(argb, path, m_hash, keep ? m_frame : COMPtr<IQMXSwitcherFrame>());
}

bool convertFrameToArgb(const SwitcherFrameFileWriter& writer, const COMPtr<IQMXSwitcherFrame>& frame,
                        COMPtr<IQMXSwitcherFrame>& out)
{
    COMPtr<IQMXSwitcherMediaPool> pool = writer.switcher().query<IQMXSwitcherMediaPool>();
    FrameInfo src;
    if (!frame || !pool || !readFrame(frame.get(), src))
        return false;
    if (src.format == qmxPixelFormat8BitARGB) {
        out = frame;
        return true;
    }
    pixconv::PixelFormatCode source = 0;
    switch (src.format) {
    case qmxPixelFormat8BitYUV:
        source = pixconv::kFormat2vuy;
        break;
    case qmxPixelFormat10BitYUVA:
        source = pixconv::kFormatAy10;
        break;
    case qmxPixelFormat8BitXRGB:
        source = pixconv::kFormatBgrx;
        break;
    default:
        return false;
    }
    QMX::Util::VideoModeInfo mode{};
    if (!QMX::Util::videoModeInfoForSwitcher(writer.switcher().get(), mode))
        return false;
    // 'xrgb' is 'argb' with a meaningless fourth byte: copied, with the
    // alpha made opaque, rather than converted.
    const pixconv::PixelConvertFn convert =
        source == pixconv::kFormatBgrx ? nullptr : pixconv::findPixelConverter(source, pixconv::kFormatBgra, mode.hd);
    if (source != pixconv::kFormatBgrx && !convert)
        return false;
    // Each row is read where the frame says it starts; rows too short for
    // their pixels are refused rather than read past.
    if (src.rowBytes < pixconv::sourceBytesRead(source, src.width))
        return false;
    COMPtr<IQMXSwitcherFrame> argb;
    FrameInfo dst;
    if (pool->CreateFrame(qmxPixelFormat8BitARGB, src.width, src.height, argb.releaseAndGetAddressOf()) < 0 ||
        !readFrame(argb.get(), dst) || dst.format != qmxPixelFormat8BitARGB || dst.width != src.width ||
        dst.height != src.height || dst.rowBytes < 4 * dst.width)
        return false;
    if (convert) {
        pixconv::convertInBands(convert, pixconv::kFormatBgra, src.width, std::int32_t(src.height), dst.bytes,
                                std::int32_t(dst.rowBytes), src.bytes, std::int32_t(src.rowBytes));
    } else {
        for (std::uint32_t y = 0; y < src.height; ++y) {
            std::uint8_t* d = dst.bytes + std::size_t(y) * dst.rowBytes;
            std::memcpy(d, src.bytes + std::size_t(y) * src.rowBytes, std::size_t(src.width) * 4);
            for (std::uint32_t x = 0; x < src.width; ++x)
                d[4 * x + 3] = 0xFF;
        }
    }
    out = argb;
    return true;
}

bool writePngFile(COMPtr<IQMXSwitcherFrame> frame, const QString& path, const QMXSwitcherHash& hash,
                  const COMPtr<IQMXSwitcherFrame>& raw)
{
    FrameInfo fi;
    if (!readFrame(frame.get(), fi) || fi.format != qmxPixelFormat8BitARGB || fi.rowBytes < 4 * fi.width)
        return false;
    std::vector<png_byte> rawChunk;
    if (raw) {
        FrameInfo ri;
        if (!readFrame(raw.get(), ri) || ri.width != fi.width || ri.height != fi.height)
            return false;
        const std::size_t rawBytes = std::size_t(ri.height) * ri.rowBytes;
        uLongf packed = compressBound(uLong(rawBytes));
        rawChunk.resize(kRawHeaderSize + packed);
        rawChunk[0] = kRawVersion;
        putBigEndian(&rawChunk[1], ri.format, 4);
        putBigEndian(&rawChunk[5], ri.width, 4);
        putBigEndian(&rawChunk[9], ri.height, 4);
        putBigEndian(&rawChunk[13], ri.rowBytes, 4);
        putBigEndian(&rawChunk[17], rowsCrc(fi.bytes, fi.rowBytes, fi.width, fi.height), 4);
        if (compress2(&rawChunk[kRawHeaderSize], &packed, ri.bytes, uLong(rawBytes), kRawCompressionLevel) != Z_OK ||
            kRawHeaderSize + packed > PNG_UINT_31_MAX)
            return false;
        rawChunk.resize(kRawHeaderSize + packed);
    }
    std::vector<png_bytep> rows(fi.height);
    for (std::uint32_t y = 0; y < fi.height; ++y)
        rows[y] = fi.bytes + std::size_t(y) * fi.rowBytes;

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Written beside the target and renamed over it only when complete: a
    // half-written file never carries the name, and a failed rewrite leaves
    // the earlier file as it was.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;

    const std::int64_t seconds = QDateTime::currentMSecsSinceEpoch() / 1000;
    std::tm utc{};
    if (!utcCalendar(seconds, utc))
        return false;
    png_time when{};
    when.year = png_uint_16(utc.tm_year + 1900);
    when.month = png_byte(utc.tm_mon + 1);
    when.day = png_byte(utc.tm_mday);
    when.hour = png_byte(utc.tm_hour);
    when.minute = png_byte(utc.tm_min);
    when.second = png_byte(utc.tm_sec);
    png_byte chunk[kChunkSize] = {};
    putBigEndian(chunk, kChunkVersion, 4);
    std::memcpy(chunk + 4, hash.data, 16);
    putBigEndian(chunk + 20, std::uint64_t(seconds), 8);

    if (!encodePng(&file, fi.width, fi.height, rows.data(), &when, chunk, rawChunk.empty() ? nullptr : rawChunk.data(),
                   rawChunk.size())) {
        file.cancelWriting();
        return false;
    }
    return wholefile::commitSaveFile(file);
}

bool pngFileMatchesHash(const QString& path, const QMXSwitcherHash& hash)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    ChunkRead chunk;
    png_time when{};
    bool hasTime = false;
    if (!readPngHeader(&file, &chunk, &when, &hasTime))
        return false;
    std::tm utc{};
    return hasTime && chunk.seen && chunk.version == kChunkVersion && std::memcmp(chunk.hash, hash.data, 16) == 0 &&
           utcCalendar(chunk.seconds, utc) && utc.tm_year + 1900 == when.year && utc.tm_mon + 1 == when.month &&
           utc.tm_mday == when.day && utc.tm_hour == when.hour && utc.tm_min == when.minute &&
           utc.tm_sec == when.second && pngFileIsWhole(&file);
}
