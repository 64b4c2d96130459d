// The still picture buffer: loading image files as 32-bit pixels, rescaling
// to the video mode's size and converting to the switcher's pixel formats
// through the pixel converter. Sizes are checked before any allocation.
#include "StillPixelBuffer.h"

#include "ImageScaling.h"
#include "PictureFileCheck.h"
#include "TgaImage.h"

#include "com/fourcc.h"
#include "pixconv/FrameBands.h"
#include "pixconv/PixelConvert.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::uint32_t k2vuy = com::fourcc("2vuy");
constexpr std::uint32_t kArgb = com::fourcc("argb");
constexpr std::uint32_t kXrgb = com::fourcc("xrgb");
constexpr std::uint32_t kYuva = com::fourcc("yuva");

// The converter's name for a buffer format; 0 when it has none.
std::uint32_t converterFormat(std::uint32_t format)
{
    switch (format) {
    case k2vuy:
        return pixconv::kFormat2vuy;
    case kArgb:
        return pixconv::kFormatBgra;
    case kXrgb:
        return pixconv::kFormatBgrx;
    case kYuva:
        return pixconv::kFormatAy10;
    default:
        return 0;
    }
}

int bytesPerPixel(std::uint32_t format) { return format == k2vuy ? 2 : 4; }

// A buffer of height rows of rowBytes, or null when the size makes no sense
// or memory is short.
std::unique_ptr<std::uint8_t[]> allocate(int height, std::uint64_t rowBytes)
{
    const std::uint64_t total = std::uint64_t(height) * rowBytes;
    if (height <= 0 || rowBytes == 0 || total > std::uint64_t(std::numeric_limits<int>::max()))
        return nullptr;
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[std::size_t(total)]);
}

// Whether the file the toolkit decoded held all of its picture; false too
// when it can no longer be read for the check.
bool wholePicture(const QString& path, const QByteArray& format)
{
    if (!picturefile::isChecked(format))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return picturefile::holdsWholePicture(file.readAll(), format);
}

// The channel layout of a BMP file, from its header.
picturefile::ChannelBits bmpChannelBits(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return picturefile::bmpChannelBits(file.read(picturefile::kBmpHeadBytes));
}

// A TIFF layout the toolkit decodes wrong: such a file is refused, not
// shown with its alpha dropped or its rows garbled.
bool tiffDecodedWrong(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && picturefile::tiffDecodedWrong(file);
}

// A BMP channel of fewer than 8 bits comes from the toolkit with its bits at
// the top of the byte and zeros below (white as 248): widened here as the
// other tools read it. `image` holds 32-bit pixels.
void widenNarrowChannels(const picturefile::ChannelBits& bits, QImage& image)
{
    const bool alpha = image.hasAlphaChannel() && bits.alpha > 0 && bits.alpha < 8;
    const auto narrow = [](int b) { return b > 0 && b < 8; };
    if (!narrow(bits.red) && !narrow(bits.green) && !narrow(bits.blue) && !alpha)
        return;
    // Each channel's 256 values once, then every pixel through the tables.
    std::uint8_t table[4][256];
    const int channelBits[4] = {bits.blue, bits.green, bits.red, alpha ? bits.alpha : 8};
    for (int c = 0; c < 4; ++c)
        for (int v = 0; v < 256; ++v)
            table[c][v] = std::uint8_t(picturefile::expandChannel(v, channelBits[c]));
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            row[x] = qRgba(table[2][qRed(p)], table[1][qGreen(p)], table[0][qBlue(p)], table[3][qAlpha(p)]);
        }
    }
}

} // namespace

bool StillPixelBuffer::sizeAccepted(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

QSize StillPixelBuffer::declaredSize(const QString& path)
{
    if (QFileInfo(path).suffix().toLower() == QLatin1String("tga")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray header = file.peek(qint64(TgaImage::kHeaderSize));
        std::uint32_t width = 0, height = 0;
        if (!TgaImage::declaredSize(reinterpret_cast<const std::uint8_t*>(header.constData()),
                                    std::size_t(header.size()), width, height) ||
            width > std::uint32_t(std::numeric_limits<int>::max()) ||
            height > std::uint32_t(std::numeric_limits<int>::max()))
            return {};
        return QSize(int(width), int(height));
    }
    // The size the picture is shown at: a camera's portrait photo is stored
    // sideways with an orientation that turns it upright.
    // A BMP stored top down declares a negative height, which the toolkit
    // passes on: as it stands it would pass for "no size" and skip the check.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QSize size = reader.size();
    if (size.width() > 0 && size.height() < 0)
        size.setHeight(-size.height());
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

StillPixelBuffer::StillPixelBuffer() = default;
StillPixelBuffer::~StillPixelBuffer() = default;

bool StillPixelBuffer::setData(std::uint32_t pixelFormat, int width, int height, int rowBytes, const void* source)
{
    if (!source || !converterFormat(pixelFormat) || !sizeAccepted(width, height) ||
        std::int64_t(rowBytes) < std::int64_t(width) * bytesPerPixel(pixelFormat))
        return false;
    std::unique_ptr<std::uint8_t[]> pixels = allocate(height, std::uint64_t(rowBytes));
    if (!pixels)
        return false;
    std::memcpy(pixels.get(), source, std::size_t(height) * std::size_t(rowBytes));
    m_pixels = std::move(pixels);
    m_format = pixelFormat;
    m_width = width;
    m_height = height;
    m_rowBytes = rowBytes;
    m_valid = true;
    return true;
}

bool StillPixelBuffer::loadFile(const QString& path)
{
    // The declared size is checked before anything is read or decoded: a
    // picture too large for a still would be read and decoded in full only
    // to be refused.
    const QSize declared = declaredSize(path);
    if (declared.isValid() && !sizeAccepted(declared.width(), declared.height()))
        return false;
    if (QFileInfo(path).suffix().toLower() == QLatin1String("tga")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const qint64 size = file.size();
        const QByteArray bytes = file.readAll();
        if (size <= 0 || bytes.size() != size)
            return false;
        TgaImage tga;
        if (!tga.load(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())) ||
            !tga.pixels())
            return false;
        const int w = int(tga.width()), h = int(tga.height());
        if (!sizeAccepted(w, h))
            return false;
        return setData(tga.hasAlpha() ? kArgb : kXrgb, w, h, w * 4, tga.pixels());
    }

    QImageReader reader(path);
    // The reader a name picks is not asked first: the toolkit's GIF reader,
    // handed a file named .gif that holds something else, took it for a
    // picture of the size its first bytes spelled (600 MB and seconds for
    // 75 bytes of text) before giving up. By content, the same formats
    // read, and such a file is refused at once.
    reader.setDecideFormatFromContent(true);
    // A photo's orientation tag turns it upright (or unmirrors it), as every
    // viewer shows it; the pixels are stored as the camera's sensor saw them.
    reader.setAutoTransform(true);
    const QByteArray fileFormat = reader.format();
    // Channels wider than 8 bits (10-10-10 bit fields) the toolkit reads as
    // black, and some TIFF layouts it decodes wrong: such a file is refused.
    const picturefile::ChannelBits bmpBits = fileFormat == "bmp" ? bmpChannelBits(path) : picturefile::ChannelBits{};
    if (bmpBits.widerThan8() || (fileFormat == "tiff" && tiffDecodedWrong(path)))
        return false;
    QImage image = reader.read();
    if (image.isNull() || !wholePicture(path, fileFormat))
        return false;
    std::uint32_t format = 0;
    if (image.format() == QImage::Format_RGB32)
        format = kXrgb;
    else if (image.format() == QImage::Format_ARGB32)
        format = kArgb;
    else if (image.hasAlphaChannel()) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        format = kArgb;
    } else {
        image = image.convertToFormat(QImage::Format_RGB32);
        format = kXrgb;
    }
    if (image.isNull())
        return false;
    widenNarrowChannels(bmpBits, image);
    return setData(format, image.width(), image.height(), image.bytesPerLine(), image.constBits());
}

bool StillPixelBuffer::scaleTo(int width, int height)
{
    if (!m_valid)
        return false;
    if (width == m_width && height == m_height)
        return true;
    if ((m_format != kArgb && m_format != kXrgb) || !sizeAccepted(width, height) || m_rowBytes != m_width * 4)
        return false;
    std::unique_ptr<std::uint8_t[]> pixels = allocate(height, std::uint64_t(width) * 4);
    if (!pixels)
        return false;
    if (!rescaleArgbHighQuality(reinterpret_cast<const std::uint32_t*>(m_pixels.get()), m_width, m_height,
                                m_format == kArgb, reinterpret_cast<std::uint32_t*>(pixels.get()), width, height))
        return false;
    m_pixels = std::move(pixels);
    m_width = width;
    m_height = height;
    m_rowBytes = width * 4;
    return true;
}

bool StillPixelBuffer::convertTo(std::uint32_t pixelFormat, int colourFlag)
{
    if (!m_valid)
        return false;
    if (pixelFormat == m_format)
        return true;
    const std::uint32_t from = converterFormat(m_format), to = converterFormat(pixelFormat);
    if (!from || !to)
        return false;
    const pixconv::PixelConvertFn convert = pixconv::findPixelConverter(from, to, colourFlag);
    if (!convert)
        return false;
    const std::uint64_t rowBytes = std::uint64_t(m_width) * bytesPerPixel(pixelFormat);
    std::unique_ptr<std::uint8_t[]> pixels = allocate(m_height, rowBytes);
    if (!pixels)
        return false;
    // Some conversions write whole groups of pixels, past a row of an odd
    // width: those go through wider rows that are then packed.
    const std::uint64_t written = pixconv::destinationBytesWritten(to, std::uint32_t(m_width));
    if (written <= rowBytes) {
        pixconv::convertInBands(convert, to, std::uint32_t(m_width), m_height, pixels.get(), std::int32_t(rowBytes),
                                m_pixels.get(), m_rowBytes);
    } else {
        std::unique_ptr<std::uint8_t[]> wide = allocate(m_height, written);
        if (!wide)
            return false;
        pixconv::convertInBands(convert, to, std::uint32_t(m_width), m_height, wide.get(), std::int32_t(written),
                                m_pixels.get(), m_rowBytes);
        for (int y = 0; y < m_height; ++y)
            std::memcpy(pixels.get() + std::size_t(y) * rowBytes, wide.get() + std::size_t(y) * written, rowBytes);
    }
    m_pixels = std::move(pixels);
    m_format = pixelFormat;
    m_rowBytes = int(rowBytes);
    return true;
}
