// From the editor's open image to the rows of a switcher still: reading,
// fitting, scaling, converting and premultiplying.
#include "still_image.h"

#include "util/BicubicScaler.h"
#include "util/VideoModes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace kelvare {

using namespace editorhost;

bool imageByteCount(std::int64_t columns, std::int64_t rows, std::int64_t bytesPerPixel, std::size_t& out)
{
    if (columns < 0 || rows < 0 || bytesPerPixel < 0)
        return false;
    std::int64_t n = 0;
    if (__builtin_mul_overflow(columns, rows, &n) || __builtin_mul_overflow(n, bytesPerPixel, &n))
        return false;
    if (std::uint64_t(n) > std::uint64_t(std::numeric_limits<std::ptrdiff_t>::max()))
        return false;
    out = std::size_t(n);
    return true;
}

bool allocatePixels(PixelBuffer& buffer, std::int32_t columns, std::int32_t rows)
{
    std::size_t n = 0;
    if (!imageByteCount(columns, rows, 4, n))
        return false;
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[n ? n : 1]());
    if (!data)
        return false;
    buffer.data = std::move(data);
    buffer.columns = columns;
    buffer.rows = rows;
    return true;
}

// ---- reading -----------------------------------------------------------

int readChannel(const ChannelPortsSuite3& suite, const ReadChannelDesc& channel, int lane, std::uint8_t* buffer,
                std::int32_t columns, std::int32_t rows)
{
    std::int32_t levels = 0;
    if (!suite.CountLevels || suite.CountLevels(channel.port, &levels) != kSPNoError || levels <= 0)
        return prepareFailed;
    std::int32_t depth = 0;
    if (!suite.GetDepth || suite.GetDepth(channel.port, 0, &depth) != kSPNoError)
        return prepareFailed;
    PortRect bounds{};
    if (!suite.GetDataBounds || suite.GetDataBounds(channel.port, 0, &bounds) != kSPNoError)
        return prepareFailed;
    if (bounds.top != 0 || bounds.left != 0 || bounds.bottom != rows || bounds.right != columns)
        return prepareBadSize;
    if (depth != 8 && depth != 16)
        return prepareBadDepth;
    std::size_t bytes = 0;
    std::int64_t rowBits = std::int64_t(columns) * depth;
    if (!imageByteCount(columns, rows, depth / 8, bytes) || rowBits > std::numeric_limits<std::int32_t>::max())
        return prepareOutOfMemory;
    std::unique_ptr<std::uint8_t[]> samples(new (std::nothrow) std::uint8_t[bytes ? bytes : 1]);
    if (!samples)
        return prepareOutOfMemory;
    PixelMemoryDesc desc{samples.get(), std::int32_t(rowBits), depth, 0, depth};
    if (!suite.ReadPixelsFromLevel)
        return prepareFailed;
    if (const SPErr err = suite.ReadPixelsFromLevel(channel.port, 0, &bounds, &desc))
        return int(err);
    const std::size_t pixels = std::size_t(columns) * std::size_t(rows);
    std::uint8_t* out = buffer + lane;
    if (depth == 8) {
        for (std::size_t i = 0; i < pixels; ++i)
            out[i * 4] = samples[i];
    } else {
        const auto* s16 = reinterpret_cast<const std::uint16_t*>(samples.get());
        for (std::size_t i = 0; i < pixels; ++i) {
            // The editor's 16-bit range is 0-32768.
            const std::uint32_t doubled = std::min<std::uint32_t>(2u * s16[i], 65535u);
            out[i * 4] = std::uint8_t(doubled / 257u);
        }
    }
    return prepareOk;
}

int readAlphaChannel(const ChannelPortsSuite3& suite, const DocumentInfo& document, std::uint8_t* buffer,
                     std::int32_t columns, std::int32_t rows, bool& hasAlpha)
{
    hasAlpha = false;
    const ReadChannelDesc* alpha = document.mergedLayerMask;
    if (alpha) {
        if (alpha->next)
            return prepareFailed;
    } else {
        alpha = document.mergedTransparency;
    }
    if (!alpha)
        return prepareOk;
    const int code = readChannel(suite, *alpha, 3, buffer, columns, rows);
    if (code == prepareOk)
        hasAlpha = true;
    return code;
}

int readCompositePixels(const ExportRecord& record, PixelBuffer& out, bool& hasAlpha)
{
    hasAlpha = false;
    const BasicSuite* basic = record.sSPBasic;
    const void* suitePtr = nullptr;
    if (!basic || !basic->AcquireSuite
        || basic->AcquireSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion3, &suitePtr) != kSPNoError
        || !suitePtr)
        return prepareFailed;
    const auto& suite = *static_cast<const ChannelPortsSuite3*>(suitePtr);

    int code = prepareOk;
    const std::int32_t rows = record.imageSize.rows, columns = record.imageSize.cols;
    PixelBuffer buffer;
    if (rows <= 0 || columns <= 0)
        code = prepareBadSize;
    else if (!allocatePixels(buffer, columns, rows))
        code = prepareOutOfMemory;
    const ReadChannelDesc* channel = record.documentInfo ? record.documentInfo->mergedCompositeChannels : nullptr;
    if (code == prepareOk && !channel)
        code = prepareFailed;
    // Red, green, blue into lanes 2, 1, 0.
    for (int lane = 2; code == prepareOk && lane >= 0; --lane) {
        if (!channel) {
            code = prepareFailed;
            break;
        }
        code = readChannel(suite, *channel, lane, buffer.bytes(), columns, rows);
        channel = channel->next;
    }
    if (code == prepareOk)
        code = readAlphaChannel(suite, *record.documentInfo, buffer.bytes(), columns, rows, hasAlpha);
    if (basic->ReleaseSuite)
        basic->ReleaseSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion3);
    if (code != prepareOk) {
        hasAlpha = false;
        return code;
    }
    out = std::move(buffer);
    return prepareOk;
}

// ---- fitting and scaling -------------------------------------------------

RectF fitRect(float sw, float sh, float dw, float dh)
{
    const QMX::Util::FitRect r = QMX::Util::fitCentred(sw, sh, dw, dh);
    return {r.x, r.y, r.width, r.height};
}

bool scaleImage(const std::uint8_t* source, std::int32_t sw, std::int32_t sh, bool hasAlpha, std::uint8_t* dest,
                std::int32_t dw, std::int32_t dh)
{
    // Without alpha the lane stays 0 here; convertToYuva makes the whole
    // frame opaque afterwards, bands included.
    return QMX::Util::scaleBicubicFit(source, sw, sh, dest, dw, dh,
                                      hasAlpha ? QMX::Util::AlphaLane::Scaled : QMX::Util::AlphaLane::Zero);
}

// ---- video modes -----------------------------------------------------------

VideoModeInfo videoModeInfo(std::uint32_t code)
{
    // The switcher's mode table is shared with the rest of the suite; its
    // fallback row is 1920 x 1080 HD, and the HD flag picks Rec.709.
    const QMX::Util::VideoModeInfo& m = QMX::Util::videoModeInfo(code);
    return {code, m.width, m.height, m.hd};
}

// ---- the chain -------------------------------------------------------------

StillPreparer::StillPreparer(VideoModeQuery videoMode, YuvaConverter converter)
    : m_videoMode(std::move(videoMode)), m_converter(std::move(converter))
{
}

int StillPreparer::scaleToVideoMode(PixelBuffer& buffer, bool hasAlpha)
{
    std::uint32_t code = 0;
    if (!m_videoMode || !m_videoMode(code))
        return prepareNoVideoMode;
    const VideoModeInfo mode = videoModeInfo(code);
    if (buffer.columns == mode.width && buffer.rows == mode.height)
        return prepareOk;
    PixelBuffer scaled;
    if (!allocatePixels(scaled, mode.width, mode.height))
        return prepareOutOfMemory;
    if (!scaleImage(buffer.bytes(), buffer.columns, buffer.rows, hasAlpha, scaled.bytes(), mode.width, mode.height))
        return prepareFailed;
    buffer = std::move(scaled);
    return prepareOk;
}

int StillPreparer::convertToYuva(PixelBuffer& buffer, bool hasAlpha, std::uint32_t& format)
{
    const std::size_t pixels = std::size_t(buffer.columns) * std::size_t(buffer.rows);
    if (!hasAlpha) // letterbox bands become opaque black
        for (std::size_t i = 0; i < pixels; ++i)
            buffer.bytes()[i * 4 + 3] = 255;
    format = kFormatYuva;
    PixelBuffer converted;
    if (!allocatePixels(converted, buffer.columns, buffer.rows))
        return prepareOutOfMemory;
    std::uint32_t code = 0;
    if (!m_videoMode || !m_videoMode(code))
        return prepareNoVideoMode;
    const VideoModeInfo mode = videoModeInfo(code);
    const std::ptrdiff_t rowBytes = std::ptrdiff_t(buffer.columns) * 4;
    if (!m_converter
        || !m_converter(mode.matrix, buffer.columns, buffer.rows, converted.bytes(), rowBytes, buffer.bytes(), rowBytes))
        return prepareFailed;
    buffer = std::move(converted);
    return prepareOk;
}

namespace {
inline std::uint32_t loadBE(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline void storeBE(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
inline std::uint32_t clampCode(double v, std::uint32_t lo, std::uint32_t hi)
{
    const double t = std::trunc(v);
    return t < lo ? lo : (t > hi ? hi : std::uint32_t(t));
}
} // namespace

int StillPreparer::premultiplyAlpha(PixelBuffer& buffer, std::uint32_t format) const
{
    if (format != kFormatYuva)
        return prepareWrongPixelFormat;
    if (!m_premultiply)
        return prepareOk;
    const std::size_t pixels = std::size_t(buffer.columns) * std::size_t(buffer.rows);
    std::uint8_t* p = buffer.bytes();
    for (std::size_t i = 0; i < pixels; i += 2) {
        // An odd last pixel is handled on its own, as the first of a pair.
        const bool pair = i + 1 < pixels;
        const std::uint32_t w0 = loadBE(p + i * 4);
        const std::uint32_t w1 = pair ? loadBE(p + i * 4 + 4) : w0;
        const double a0 = (double(w0 >> 20) - 64.0) / 876.0;
        const double a1 = (double(w1 >> 20) - 64.0) / 876.0;
        const std::uint32_t words[2] = {w0, w1};
        const double alphas[2] = {a0, a1};
        for (int k = 0; k < (pair ? 2 : 1); ++k) {
            const std::uint32_t w = words[k];
            const double y = double(w & 0x3FF), c = double((w >> 10) & 0x3FF);
            const std::uint32_t y2 = clampCode(((y - 64.0) / 876.0 * alphas[k]) * 876.0 + 64.0 + 0.5, 64, 940);
            // The pair's first alpha scales both chroma samples.
            const std::uint32_t c2 = clampCode((((c - 64.0) / 896.0 - 0.5) * a0 + 0.5) * 896.0 + 64.0 + 0.5, 64, 960);
            storeBE(p + (i + std::size_t(k)) * 4, (w & 0xFFF00000u) | (c2 << 10) | y2);
        }
    }
    return prepareOk;
}

int StillPreparer::prepareImage(PixelBuffer& buffer, bool hasAlpha, std::uint32_t& format)
{
    format = kFormatBGRA;
    int code = scaleToVideoMode(buffer, hasAlpha);
    if (code == prepareOk)
        code = convertToYuva(buffer, hasAlpha, format);
    if (code == prepareOk)
        code = premultiplyAlpha(buffer, format);
    return code;
}

int copyIntoFrame(const PixelBuffer& image, std::uint8_t* frameBytes, std::int64_t frameRows, std::int64_t frameRowBytes)
{
    const std::int64_t rowBytes = std::int64_t(image.columns) * 4;
    if (!frameBytes || !image.bytes() || frameRows != image.rows || frameRowBytes < rowBytes)
        return prepareFailed;
    for (std::int64_t r = 0; r < frameRows; ++r)
        std::memcpy(frameBytes + r * frameRowBytes, image.bytes() + r * rowBytes, std::size_t(rowBytes));
    return prepareOk;
}

} // namespace kelvare
