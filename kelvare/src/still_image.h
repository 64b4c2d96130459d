// Preparing the editor's open image as a still for the switcher's media
// pool: reading the merged image through the host's channel ports into a
// BGRA buffer, fitting and scaling it into the switcher's frame size,
// converting it to 10-bit YUVA ('ay10' words, most significant byte first)
// and optionally premultiplying the colour by the alpha.
//
// The switcher and the pixel converter are reached through the small
// interfaces below, so the transfer code hands in its own.
#pragma once

#include "editor_host/export_module.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace kelvare {

using editorhost::fourcc;

// Result codes of the preparation steps; the transfer turns them into texts.
enum PrepareCode : int {
    prepareOk = 0,
    prepareOutOfMemory = 1,
    prepareFailed = 2,        // reading, scaling, conversion or frame creation
    prepareBadFormat = 3,     // the format text alone; the three below add which part is wrong
    prepareWrongPixelFormat = 5,
    prepareBadDepth = 6,      // a channel neither 8 nor 16 bits deep
    prepareBadSize = 7,       // no pixels, or a channel not the image's size
    prepareNoVideoMode = 8,   // the switcher's video mode, so its frame size, unreadable
};

constexpr std::uint32_t kFormatBGRA = fourcc("BGRA");
constexpr std::uint32_t kFormatAy10 = fourcc("ay10");
constexpr std::uint32_t kFormatYuva = fourcc("yuva"); // the media pool's name for 'ay10' data

// A pixel buffer: rows x columns 32-bit pixels without gaps between rows.
struct PixelBuffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::int32_t columns = 0;
    std::int32_t rows = 0;

    std::uint8_t* bytes() { return data.get(); }
    const std::uint8_t* bytes() const { return data.get(); }
    std::size_t byteCount() const { return std::size_t(columns) * std::size_t(rows) * 4; }
};

// Byte count of a rows x columns x bytesPerPixel image, computed in 64 bits;
// false when a dimension is negative or the size is beyond what we allocate.
bool imageByteCount(std::int64_t columns, std::int64_t rows, std::int64_t bytesPerPixel, std::size_t& out);
// Allocates a zero-filled buffer; false when the size is refused or memory
// is short.
bool allocatePixels(PixelBuffer& buffer, std::int32_t columns, std::int32_t rows);

// ---- reading the document ----------------------------------------------

// Reads the merged image into `out` (BGRA, the document's size). Returns 0,
// or a PrepareCode on failure. hasAlpha tells whether a transparency or layer
// mask was read into the alpha lane.
int readCompositePixels(const editorhost::ExportRecord& record, PixelBuffer& out, bool& hasAlpha);
int readChannel(const editorhost::ChannelPortsSuite3& suite, const editorhost::ReadChannelDesc& channel, int lane,
                std::uint8_t* buffer, std::int32_t columns, std::int32_t rows);
int readAlphaChannel(const editorhost::ChannelPortsSuite3& suite, const editorhost::DocumentInfo& document,
                     std::uint8_t* buffer, std::int32_t columns, std::int32_t rows, bool& hasAlpha);

// ---- fitting and scaling -----------------------------------------------

struct RectF {
    float x, y, width, height;
};
// The largest rectangle of the source's aspect inside the destination,
// centred; all in single precision.
RectF fitRect(float sourceWidth, float sourceHeight, float destWidth, float destHeight);

// Scales the BGRA source into the fit rectangle of the zeroed destination
// with a bicubic filter (widened when shrinking). Colour lanes are scaled as
// they are; with hasAlpha the alpha lane is scaled on its own, else left 0.
// Pixels outside the rectangle stay 0. False on a null buffer, a size of zero
// or less, or too little memory for the filter.
bool scaleImage(const std::uint8_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight, bool hasAlpha,
                std::uint8_t* dest, std::int32_t destWidth, std::int32_t destHeight);

// ---- switcher video modes ----------------------------------------------

struct VideoModeInfo {
    std::uint32_t code;
    std::int32_t width;
    std::int32_t height;
    int matrix; // 0 Rec.601, 1 Rec.709
};
// The row for a switcher video-mode code; unknown codes give 1920 x 1080 Rec.709.
VideoModeInfo videoModeInfo(std::uint32_t code);

// ---- the preparation chain ---------------------------------------------

// Reads the switcher's current video-mode code; false when it cannot.
using VideoModeQuery = std::function<bool(std::uint32_t& code)>;
// Converts a BGRA frame to 'ay10' words with the matrix flag (0 Rec.601,
// 1 Rec.709), arguments as the pixel converter takes them (destination
// before source). Returns false when the converter has no such routine.
using YuvaConverter = std::function<bool(int matrix, int width, int height, void* dest, std::ptrdiff_t destRowBytes,
                                         const void* source, std::ptrdiff_t sourceRowBytes)>;

class StillPreparer {
public:
    StillPreparer(VideoModeQuery videoMode, YuvaConverter converter);

    void setPremultiply(bool on) { m_premultiply = on; }
    bool premultiply() const { return m_premultiply; }

    // Scales the buffer to the switcher's frame size unless it has it already.
    int scaleToVideoMode(PixelBuffer& buffer, bool hasAlpha);
    // BGRA -> 'ay10'; sets format to 'yuva'. Without alpha every pixel is
    // made opaque first.
    int convertToYuva(PixelBuffer& buffer, bool hasAlpha, std::uint32_t& format);
    // Premultiplies luma and chroma by alpha when premultiply is on.
    int premultiplyAlpha(PixelBuffer& buffer, std::uint32_t format) const;
    // The three steps in order; the first failure ends the chain. On success
    // `buffer` holds the 'yuva' frame contents.
    int prepareImage(PixelBuffer& buffer, bool hasAlpha, std::uint32_t& format);

private:
    VideoModeQuery m_videoMode;
    YuvaConverter m_converter;
    bool m_premultiply = true;
};

// Copies the prepared rows into a frame the switcher created. The frame must
// have exactly the image's rows and at least columns x 4 bytes per row, else
// prepareFailed and nothing is written.
int copyIntoFrame(const PixelBuffer& image, std::uint8_t* frameBytes, std::int64_t frameRows,
                  std::int64_t frameRowBytes);

} // namespace kelvare
