#pragma once
// Byte offsets of the DPX (SMPTE 268M) and Cineon 4.5 header fields that the
// frame-file writer fills and the sequence reader reads back. One table, so
// the two cannot drift apart.
#include <cstdint>

namespace MediaLib {
namespace Dpx {

// File information.
constexpr uint32_t kMagic = 0;              // "SDPX" big-endian, "XPDS" little-endian
constexpr uint32_t kImageOffset = 4;        // where the pixels begin
constexpr uint32_t kVersion = 8;            // "V2.0"
constexpr uint32_t kFileSize = 16;          // total file length
constexpr uint32_t kDittoKey = 20;
constexpr uint32_t kGenericSize = 24;       // generic header bytes (1664)
constexpr uint32_t kIndustrySize = 28;      // industry header bytes (384); all ones when absent
constexpr uint32_t kUserSize = 32;
constexpr uint32_t kFileName = 36;          // 100 bytes
constexpr uint32_t kCreationTime = 136;     // 24 bytes
constexpr uint32_t kCreator = 160;          // 100 bytes
constexpr uint32_t kProject = 260;          // project name and copyright, 400 bytes
constexpr uint32_t kEncryptionKey = 660;
// Image information (first image element).
constexpr uint32_t kOrientation = 768;      // 16-bit
constexpr uint32_t kElementCount = 770;     // 16-bit
constexpr uint32_t kPixelsPerLine = 772;
constexpr uint32_t kLinesPerElement = 776;
constexpr uint32_t kElement = 780;          // the first element's 72 bytes:
constexpr uint32_t kDataSign = 780;         //   0 unsigned, 1 signed
constexpr uint32_t kDescriptor = 800;       //   component layout (50 RGB, 51 RGBA, 52 ABGR)
constexpr uint32_t kTransfer = 801;         //   how code values stand for light (below)
constexpr uint32_t kColorimetric = 802;     //   the primaries they are of (below)
constexpr uint32_t kBitSize = 803;          //   bits per component
constexpr uint32_t kPacking = 804;          //   16-bit: 0 packed, 1 method A, 2 method B
constexpr uint32_t kEncoding = 806;         //   16-bit: 0 none, 1 run-length
constexpr uint32_t kDataOffset = 808;
constexpr uint32_t kEndOfLinePadding = 812; //   bytes after each line; all ones for none
constexpr uint32_t kEndOfImagePadding = 816;
constexpr uint32_t kElementDescription = 820;
// Orientation information.
constexpr uint32_t kSourceTime = 1532;      // 24 bytes
constexpr uint32_t kInputDevice = 1556;     // 32 bytes: where the tape name goes
constexpr uint32_t kAspectRatio = 1628;     // two 32-bit words
// Industry headers: film, then television.
constexpr uint32_t kFilmHeader = 1664;
constexpr uint32_t kFrameRate = 1724;       // float, frames per second
constexpr uint32_t kTimeCode = 1920;        // SMPTE time code, BCD
constexpr uint32_t kUserBits = 1924;
constexpr uint32_t kInterlace = 1928;       // 0 progressive, 1 interlaced
constexpr uint32_t kTvFrameRate = 1940;     // float, the television header's frame rate

constexpr uint32_t kGenericHeaderBytes = 1664; // file, image and orientation information

// Transfer and colorimetric codes that matter to a reader: film densities
// and logarithmic codes need a conversion to be shown as video, and depth
// (Z) values are no picture at all.
constexpr uint8_t kPrintingDensity = 1;
constexpr uint8_t kLogarithmic = 3;
constexpr uint8_t kDepthLinear = 11;
constexpr uint8_t kDepthHomogeneous = 12;

} // namespace Dpx

namespace Cineon {

constexpr uint32_t kMagic = 0;              // 0x802A5FD7 in the file's byte order
constexpr uint32_t kImageOffset = 4;
constexpr uint32_t kFileSize = 20;
constexpr uint32_t kVersion = 24;           // "V4.5"
constexpr uint32_t kFileName = 32;          // 100 bytes
constexpr uint32_t kCreationDate = 132;     // 12 bytes
constexpr uint32_t kCreationTime = 144;     // 12 bytes
constexpr uint32_t kOrientation = 192;      // 8-bit
constexpr uint32_t kChannelCount = 193;     // 8-bit
constexpr uint32_t kChannels = 196;         // per channel, 28 bytes each:
constexpr uint32_t kChannelBytes = 28;
constexpr uint32_t kChannelDesignator = 1;  //   + 1: 1 red, 2 green, 3 blue, 0 or others
constexpr uint32_t kChannelBits = 2;        //   + 2: bits per sample
constexpr uint32_t kChannelWidth = 4;       //   + 4: pixels per line
constexpr uint32_t kChannelHeight = 8;      //   + 8: lines
constexpr uint32_t kInterleave = 680;       // 0 by pixel, 1 by line, 2 by channel
constexpr uint32_t kPacking = 681;          // 5: 32-bit words, left-justified
constexpr uint32_t kDataSigned = 682;       // 0 unsigned
constexpr uint32_t kImageSense = 683;       // 0 positive, 1 negative
constexpr uint32_t kEndOfLinePadding = 684;
constexpr uint32_t kEndOfImagePadding = 688;
constexpr uint32_t kInputDevice = 844;      // 64 bytes: where the tape name goes

constexpr uint32_t kGenericHeaderBytes = 1024;

} // namespace Cineon
} // namespace MediaLib
