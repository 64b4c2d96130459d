// The test picture and tone of the simulated card: 75 % colour bars that move
// right by 8 pixels per frame, with the timecode burnt in below the middle,
// and a 1 kHz tone on every audio channel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace portavio::sim::detail {

int rowBytesFor(std::uint32_t pixelFormat, int width);
bool knownPixelFormat(std::uint32_t pixelFormat);

// Draws frame `frameNumber`; `timecodeBCD` is written as HH:MM:SS:FF.
// rec709 picks the colour matrix of the YCbCr formats.
void drawBars(std::uint32_t pixelFormat, int width, int height, int rowBytes, std::uint8_t* bytes,
              std::uint64_t frameNumber, std::uint32_t timecodeBCD, bool rec709);
void drawBlack(std::uint32_t pixelFormat, int width, int height, int rowBytes, std::uint8_t* bytes);

// Interleaved 16- or 32-bit samples, starting at sample frame `first`.
void drawTone(std::uint32_t sampleType, int channels, std::int64_t first, int count, std::uint8_t* out);

// Timecode of frame n counted from a start timecode at a frame rate
// (duration/scale); flags receive drop-frame and field-mark bits.
std::uint32_t timecodeFor(std::uint32_t startBCD, std::int64_t n, std::int64_t duration, std::int64_t scale,
                          std::uint32_t* flags);

} // namespace portavio::sim::detail
