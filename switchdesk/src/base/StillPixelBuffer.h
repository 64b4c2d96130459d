// A still picture in memory on its way from an image file to a switcher
// frame: loaded as 32-bit pixels, rescaled to the video mode's size and
// converted to a switcher pixel format. Used by one thread at a time.
#pragma once

#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

class StillPixelBuffer {
public:
    StillPixelBuffer();
    ~StillPixelBuffer();
    StillPixelBuffer(const StillPixelBuffer&) = delete;
    StillPixelBuffer& operator=(const StillPixelBuffer&) = delete;

    // A TGA file (by its suffix, any case) or any image Qt reads, as 'argb'
    // (with alpha) or 'xrgb' pixels, turned as its orientation tag says.
    // False when the file cannot be opened, read in full or decoded, or its
    // pixel data ends early or is damaged; the buffer is then unchanged.
    bool loadFile(const QString& path);
    // Rescales 'argb' or 'xrgb' pixels into the size, keeping the picture's
    // aspect (bars of zero around it). True at once when already that size.
    bool scaleTo(int width, int height);
    // Converts in place to '2vuy', 'argb', 'xrgb' or 'yuva'; the colour flag
    // picks the conversion matrix (1 HD, 0 SD). True at once when already in
    // that format.
    bool convertTo(std::uint32_t pixelFormat, int colourFlag);
    // Copies height rows of rowBytes bytes. False (and unchanged) for a size
    // that is empty, too large, or has rows shorter than the format needs.
    bool setData(std::uint32_t pixelFormat, int width, int height, int rowBytes, const void* source);

    bool isValid() const { return m_valid; }
    std::uint32_t pixelFormat() const { return m_format; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int rowBytes() const { return m_rowBytes; }
    const std::uint8_t* data() const { return m_pixels.get(); }
    std::uint8_t* data() { return m_pixels.get(); }

    // The largest side accepted, in pixels.
    static constexpr int kMaxSide = 16384;
    static bool sizeAccepted(int width, int height);
    // The size a file's header declares (a TGA by its suffix, else as Qt's
    // reader finds it, turned as its orientation tag says), read without
    // decoding; invalid when it declares none or cannot be opened.
    static QSize declaredSize(const QString& path);

private:
    bool m_valid = false;
    std::uint32_t m_format = 0;
    int m_width = 0;
    int m_height = 0;
    int m_rowBytes = 0;
    std::unique_ptr<std::uint8_t[]> m_pixels;
};
