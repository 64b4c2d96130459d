#include "SwitcherFrameIO.h"

#include "StillPixelBuffer.h"
#include "SwitcherVideoMode.h"
#include "util/VideoModes.h"

#include "pixconv/PixelConvert.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <png.h>
#include <zlib.h>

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
        !bytes || fi.width == 0 || fi.height == 0 || fi.width > std::uint32_t(std::numeric_limits<std::int32_t>::max() / 4))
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
bool encodePng(QSaveFile* file, std::uint32_t width, std::uint32_t height, png_bytepp rows,
               const png_time* when, png_bytep chunkData)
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
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct ChunkRead {
    bool seen = false;
    std::uint32_t version = 0;
    std::uint8_t hash[16] = {};
    std::int64_t seconds = 0;
};

int readPrivateChunk(png_structp png, png_unknown_chunkp chunk)
{
    auto* read = static_cast<ChunkRead*>(png_get_user_chunk_ptr(png));
    if (std::memcmp(chunk->name, kChunkName, 4) != 0 || chunk->size != kChunkSize)
        return 0; // left to libpng
    read->version = getBigEndian32(chunk->data);
    std::memcpy(read->hash, chunk->data + 4, 16);
    const std::uint64_t high = getBigEndian32(chunk->data + 20), low = getBigEndian32(chunk->data + 24);
    read->seconds = std::int64_t((high << 32) | low);
    read->seen = true;
    return 1;
}

bool readPngHeader(QFile* file, ChunkRead* chunk, png_time* when, bool* hasTime)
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
    png_read_info(png, info);
    png_timep t = nullptr;
    *hasTime = png_get_tIME(png, info, &t) != 0 && t;
    if (*hasTime)
        *when = *t;
    png_destroy_read_struct(&png, &info, nullptr);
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
{
}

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
    convert(fi.width, std::int32_t(fi.height), buffer, std::int32_t(fi.width * 4), fi.bytes, std::int32_t(fi.rowBytes));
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
    QMX::Util::VideoModeInfo mode{};
    if (!QMX::Util::videoModeInfoForSwitcher(m_switcher.get(), mode))
        return false;
    StillPixelBuffer buffer;
    if (!buffer.loadFile(path) || !buffer.scaleTo(mode.width, mode.height))
        return false;
    createFrameFromPixels(m_frame, buffer, m_switcher);
    return bool(m_frame);
}

void createFrameFromPixels(COMPtr<IQMXSwitcherFrame>& out, StillPixelBuffer& buffer,
                           const COMPtr<IQMXSwitcher>& switcher)
{
    out.release();
    QMX::Util::VideoModeInfo mode{};
    if (!QMX::Util::videoModeInfoForSwitcher(switcher.get(), mode) || !buffer.convertTo(qmxPixelFormat10BitYUVA, mode.hd))
        return;
    COMPtr<IQMXSwitcherMediaPool> pool = switcher.query<IQMXSwitcherMediaPool>();
    COMPtr<IQMXSwitcherFrame> frame;
    FrameInfo fi;
    if (!pool ||
        pool->CreateFrame(qmxPixelFormat10BitYUVA, std::uint32_t(buffer.width()), std::uint32_t(buffer.height()),
                          frame.releaseAndGetAddressOf()) < 0 ||
        !readFrame(frame.get(), fi) || fi.rowBytes != std::uint32_t(buffer.rowBytes()) ||
        fi.width != std::uint32_t(buffer.width()) || fi.height != std::uint32_t(buffer.height()))
        return;
    std::memcpy(fi.bytes, buffer.data(), std::size_t(fi.height) * fi.rowBytes);
    out = frame;
}

// ---------------------------------------------------------------- frame to file

SwitcherFrameFileWriter::SwitcherFrameFileWriter(COMPtr<IQMXSwitcher> switcher, COMPtr<IQMXSwitcherFrame> frame,
                                                 const QMXSwitcherHash& hash)
    : m_switcher(std::move(switcher)), m_frame(std::move(frame)), m_hash(hash)
{
}

bool SwitcherFrameFileWriter::saveFile(const QString& path) const
{
    COMPtr<IQMXSwitcherFrame> argb;
    return convertFrameToArgb(*this, m_frame, argb) && writePngFile(argb, path, m_hash);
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
    case qmxPixelFormat8BitYUV: source = pixconv::kFormat2vuy; break;
    case qmxPixelFormat10BitYUVA: source = pixconv::kFormatAy10; break;
    case qmxPixelFormat8BitXRGB: source = pixconv::kFormatBgrx; break;
    default: return false;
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
        convert(src.width, std::int32_t(src.height), dst.bytes, std::int32_t(dst.rowBytes), src.bytes,
                std::int32_t(src.rowBytes));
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

bool writePngFile(COMPtr<IQMXSwitcherFrame> frame, const QString& path, const QMXSwitcherHash& hash)
{
    FrameInfo fi;
    if (!readFrame(frame.get(), fi) || fi.format != qmxPixelFormat8BitARGB || fi.rowBytes < 4 * fi.width)
        return false;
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

    if (!encodePng(&file, fi.width, fi.height, rows.data(), &when, chunk)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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
           utc.tm_sec == when.second;
}
