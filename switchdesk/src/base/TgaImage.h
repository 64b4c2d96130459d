// Decoder of uncompressed Truevision TGA files (true colour or grey, 24 or
// 32 bits per pixel), for still images brought into the media pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TgaImage {
public:
    TgaImage();
    virtual ~TgaImage();
    TgaImage(const TgaImage&) = delete;
    TgaImage& operator=(const TgaImage&) = delete;

    // Decodes a whole file held in memory. Never reads beyond size: a file
    // shorter than its header promises is refused. A file whose header is
    // refused leaves the previous image in place.
    bool load(const std::uint8_t* data, std::size_t size);
    // The width and height a file's first bytes declare, before any pixel
    // is read; false when fewer than the header's bytes are given.
    static constexpr std::size_t kHeaderSize = 18;
    static bool declaredSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width, std::uint32_t& height);

    bool hasAlpha() const { return m_hasAlpha; }
    bool isRunLengthEncoded() const { return m_runLength; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    // width x height words, top row first, each A << 24 | R << 16 | G << 8 | B.
    const std::uint32_t* pixels() const { return m_pixels.get(); }

private:
    std::unique_ptr<std::uint32_t[]> m_pixels;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    bool m_hasAlpha = false;
    bool m_runLength = false;
};
