// The TGA decoder: uncompressed true-colour and grey files, any of the four
// corners first, into 32-bit pixels. Run-length files are recognised and refused, and a file
// shorter than its header promises is refused before anything is read.
#include "TgaImage.h"

#include <new>

namespace {

std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }

} // namespace

TgaImage::TgaImage() = default;
TgaImage::~TgaImage() = default;

bool TgaImage::declaredSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width, std::uint32_t& height)
{
    if (!data || size < kHeaderSize)
        return false;
    width = le16(data + 12);
    height = le16(data + 14);
    return true;
}

bool TgaImage::load(const std::uint8_t* data, std::size_t size)
{
    if (!data || size < kHeaderSize)
        return false;
    const std::uint8_t idLength = data[0];
    const std::uint8_t colourMapType = data[1];
    const std::uint8_t imageType = data[2];
    const std::uint8_t depth = data[16];
    const std::uint8_t descriptor = data[17];
    if (colourMapType != 0)
        return false;
    const bool uncompressed = (imageType == 2 || imageType == 3) && (depth == 24 || depth == 32);
    const bool runLength = imageType == 10 || imageType == 11;
    if (!uncompressed && !runLength)
        return false;

    const std::uint32_t width = le16(data + 12);
    const std::uint32_t height = le16(data + 14);
    const std::size_t bytesPerPixel = depth == 32 ? 4 : 3;
    const std::size_t rowBytes = std::size_t(width) * bytesPerPixel;
    const std::size_t offset = kHeaderSize + idLength;

    if (runLength) {
        // Run-length encoded files are recognised but not decoded.
        m_pixels.reset();
        m_width = m_height = 0;
        m_hasAlpha = depth == 32;
        m_runLength = true;
        return false;
    }
    // An empty image, or a file that holds fewer bytes than its header
    // promises, is refused before anything is touched.
    if (width == 0 || height == 0)
        return false;
    if (offset > size || (size - offset) / rowBytes < height)
        return false;

    std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow) std::uint32_t[std::size_t(width) * height]);
    if (!pixels)
        return false;

    // Bit 5: the file's first row is the top; bit 4: each row runs right to
    // left (other writers set it for mirrored output).
    const bool topFirst = (descriptor & 0x20) != 0;
    const bool rightFirst = (descriptor & 0x10) != 0;
    const std::uint8_t* base = data + offset;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t fileRow = topFirst ? y : height - 1 - y;
        const std::uint8_t* p = base + std::size_t(fileRow) * rowBytes;
        std::uint32_t* out = pixels.get() + std::size_t(y) * width;
        for (std::uint32_t i = 0; i < width; ++i, p += bytesPerPixel) {
            const std::uint32_t alpha = bytesPerPixel == 4 ? p[3] : 0xFF;
            out[rightFirst ? width - 1 - i : i] =
                alpha << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        }
    }
    m_pixels = std::move(pixels);
    m_width = width;
    m_height = height;
    m_hasAlpha = depth == 32;
    m_runLength = false;
    return true;
}
