// Stream descriptions and media time: rate codes, row measures of the image
// codecs, format matching and time across scales.
#include "medialib/MediaFormat.h"

#include <cmath>

namespace MediaLib {

namespace {

// Timecode rate codes as the timecode type knows them: 1 23.976, 2 24, 3 25,
// 4 29.97, 5 30, 6 50, 7 59.94, 8 60; 50 and 51 are 29.97 and 59.94 drop-frame.
uint32_t rateFromFps(double x, bool dropFrame)
{
    if (x > 23.966 && x < 23.986) return 1;
    if (x > 23.99 && x < 24.01) return 2;
    if (x > 24.99 && x < 25.01) return 3;
    if (x > 29.96 && x < 29.98) return dropFrame ? 50 : 4;
    if (x > 29.99 && x < 30.01) return 5;
    if (x > 49.99 && x < 50.01) return 6;
    if (x > 59.93 && x < 59.95) return dropFrame ? 51 : 7;
    if (x > 59.99 && x < 60.01) return 8;
    return 0;
}

int rateCeilFps(uint32_t code)
{
    switch (code) {
    case 1: case 2: return 24;
    case 3: return 25;
    case 4: case 5: case 50: return 30;
    case 6: return 50;
    case 7: case 8: case 51: return 60;
    default: return 0;
    }
}

uint32_t baseRate(uint32_t code)
{
    if (rateCeilFps(code) < 31) return code;
    uint32_t numerator = 0, denominator = 1;
    switch (code) {
    case 6: numerator = 50; break;
    case 8: numerator = 60; break;
    case 7: case 51: numerator = 60000; denominator = 1001; break;
    default: return code;
    }
    return rateCodeForFrameRate(2 * denominator, numerator, code >= 50, -1);
}

bool fieldOrdersAgree(const ImageFormat& a, const ImageFormat& b)
{
    if (a.isInterlaced() != b.isInterlaced()) return false;
    return a.isInterlaced() || a.fieldOrder == b.fieldOrder;
}

bool isNtscPair(const ImageFormat& a, const ImageFormat& b)
{
    auto ntsc = [](uint32_t h) { return h == 480 || h == 486; };
    return a.width == 720 && b.width == 720 && ntsc(a.height) && ntsc(b.height);
}

} // namespace

bool pictureFitsAFrame(uint32_t width, uint32_t height)
{
    return (uint64_t(width) + 64) * height * 4 <= 0x7FFFFFFFu;
}

uint32_t rowBytesForImageCodec(uint32_t codec, uint32_t width)
{
    switch (codec) {
    case imageRgb24: case imageRgb24Alt: return 3 * width;
    case imageRgba: case imageArgb8: case imageRgbx: case imageBgra: return 4 * width;
    case image2vuy: case imageYuv8: case imageYuv8Alt: return 2 * width;
    case imageV210: return ((width + 47) / 48) * 128;
    case imageR210: case imageR10l: case imageR10b: return ((width + 63) / 64) * 256;
    default: return 0;
    }
}

uint32_t tightRowBytesForImageCodec(uint32_t codec, uint32_t width)
{
    switch (codec) {
    case imageV210:
        return ((width + 5) / 6) * 16;
    case imageR210:
    case imageR10l:
    case imageR10b:
        return 4 * width;
    default:
        return rowBytesForImageCodec(codec, width);
    }
}

uint32_t storedRowBytesForImageCodec(uint32_t codec, uint32_t width)
{
    if (codec == image2vuy)
        return 4 * (width / 2 + width % 2);
    return rowBytesForImageCodec(codec, width);
}

bool isRgbCodec(uint32_t codec) { return (codec >= 11 && codec <= 15) || (codec >= 18 && codec <= 21); }

bool isYuv422Codec(uint32_t codec) { return codec == 16 || codec == 17 || codec == 22 || codec == 23; }

bool ImageFormat::swapPairLayout()
{
    bool sideBySide = flags & 0x1;
    bool rowInterleaved = flags & 0x4;
    if (sideBySide == rowInterleaved) return false;
    if (rowBytes != 0 && rowBytes != rowBytesForImageCodec(codec, width)) return false;
    rowBytes = 0; // the natural size of the new layout
    if (sideBySide) {
        width /= 2;
        height *= 2;
        flags = (flags & ~0x1u) | 0x4u;
    } else {
        height /= 2;
        width *= 2;
        flags = (flags & ~0x4u) | 0x1u;
    }
    return true;
}

uint32_t AudioFormat::bytesPerSampleFrame() const
{
    switch (codec) {
    case audioPcm16: return channelCount * 2;
    case audioPcm8: return channelCount;
    case audioPcm32: return channelCount * 4;
    case audioPcm24: return channelCount * 3;
    default: return 0;
    }
}

void MediaFormat::clear()
{
    int64_t scale = frameDurationScale;
    *this = MediaFormat();
    frameDurationScale = scale;
}

float MediaFormat::frameRate() const
{
    if (frameDuration == 0) return 0.0f;
    return float(frameDurationScale) / float(frameDuration);
}

uint32_t MediaFormat::timeCodeRate(bool dropFrame) const
{
    uint32_t duration = uint32_t(frameDuration);
    if (duration == 0) return 0;
    return rateFromFps(double(uint32_t(frameDurationScale)) / double(duration), dropFrame);
}

bool MediaFormat::hasFrameRate(float rate) const { return std::fabs(frameRate() - rate) < 0.01f; }

bool MediaFormat::isDropFrameRate() const
{
    if (frameDuration == 0) return false;
    float rate = float(double(frameDurationScale) / double(frameDuration));
    return std::fabs(rate - 29.97f) < 0.01f || std::fabs(rate - 59.94f) < 0.01f;
}

bool MediaFormat::sameFrameRate(const MediaFormat& other) const
{
    return std::fabs(other.frameRate() - frameRate()) < 0.01f;
}

bool MediaFormat::matches(const MediaFormat& other, unsigned flags) const
{
    if (!(flags & matchSkipFrameRate) && !sameFrameRate(other)) return false;
    if (!(flags & matchSkipFieldOrder) && !fieldOrdersAgree(image, other.image)) return false;
    if ((flags & matchSameCodec) && image.codec != other.image.codec) return false;
    if (isNtscPair(image, other.image)) return true;
    if (flags & matchExactSize) return image.width == other.image.width && image.height == other.image.height;
    auto pictureWidth = [](const ImageFormat& f) { return (f.flags & 0x1) ? f.width / 2 : f.width; };
    auto pictureHeight = [](const ImageFormat& f) { return (f.flags & 0x4) ? f.height / 2 : f.height; };
    return pictureWidth(image) == pictureWidth(other.image) && pictureHeight(image) == pictureHeight(other.image);
}

bool MediaFormat::strictMatches(const MediaFormat& other, unsigned flags) const
{
    if (!(flags & matchSkipFrameRate) && !sameFrameRate(other)) return false;
    if ((stereoMode != 0) != (other.stereoMode != 0)) return false;
    if (!(flags & matchSkipFieldOrder) && !fieldOrdersAgree(image, other.image)) return false;
    if ((flags & matchSameEncodingParameters) && image.encodingParameters != other.image.encodingParameters)
        return false;
    if ((flags & matchSameCodec) && image.codec != other.image.codec) return false;
    if (flags & matchSameCodecClass) {
        if (image.codec > 100 || other.image.codec > 100) return false;
        if (isRgbCodec(image.codec) != isRgbCodec(other.image.codec)) return false;
        if (isYuv422Codec(image.codec) != isYuv422Codec(other.image.codec)) return false;
    }
    if (image.width == other.image.width && image.height == other.image.height) return true;
    return isNtscPair(image, other.image);
}

bool findMatchingFormat(const std::vector<DisplayModeInfo>& modes, const MediaFormat& format, unsigned flags,
                        size_t& index, size_t first)
{
    for (size_t i = first; i < modes.size(); ++i) {
        const MediaFormat& mode = modes[i].format;
        if (flags & matchSameAudio) {
            const AudioFormat& a = mode.audio;
            const AudioFormat& b = format.audio;
            if (a.codec != b.codec || a.channelCount != b.channelCount || a.sampleRate != b.sampleRate ||
                a.bigEndian != b.bigEndian)
                continue;
        }
        bool fits = (flags & matchStrict) ? mode.strictMatches(format, flags) : mode.matches(format, flags);
        if (fits) {
            index = i;
            return true;
        }
    }
    return false;
}

int64_t MediaTime::inScale(int64_t newScale) const
{
    if (newScale == scale) return value;
    if (scale == 0) return 0; // no time can be expressed from an empty scale
    // A time past what the new scale can count (a far seek, a file's huge
    // duration or time scale) ends at the last count rather than wrapping.
    const double t = double(value) * double(newScale) / double(scale);
    if (t >= 9223372036854775807.0) return INT64_MAX;
    if (t <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(t);
}

int64_t MediaTime::operator+=(const MediaTime& other)
{
    int64_t amount = other.inScale(scale);
    value += amount;
    return amount;
}

int64_t MediaTime::countOf(const MediaTime& unit, bool roundUp) const
{
    int64_t n, d;
    if (scale == unit.scale) {
        n = value;
        d = unit.value;
    } else {
        n = value * unit.scale;
        d = unit.value * scale;
    }
    if (d == 0) return 0;
    return roundUp ? (n + d - 1) / d : n / d;
}

std::string formatEncodingParameters(unsigned preset, unsigned bitrate)
{
    return "1;" + std::to_string(preset) + ";" + std::to_string(bitrate);
}

bool parseEncodingParameters(const std::string& text, unsigned& preset, unsigned& bitrate)
{
    preset = 0;
    bitrate = 0;
    if (text.empty()) return false;
    unsigned version = 0;
    int field = 1;
    for (char c : text) {
        if (c == ';') {
            ++field;
            continue;
        }
        if (c < '0' || c > '9' || field > 3) return false;
        unsigned digit = unsigned(c - '0');
        unsigned& target = field == 1 ? version : field == 2 ? preset : bitrate;
        target = target * 10 + digit;
    }
    return version == 1 && preset <= 100 && bitrate <= 100000;
}

uint32_t rateCodeForFrameRate(uint32_t frameDuration, uint32_t timeScale, bool dropFrame, int expectedFps)
{
    if (frameDuration == 0) return 0;
    if (expectedFps == 29) expectedFps = 30;
    else if (expectedFps == 23) expectedFps = 24;
    else if (expectedFps == 59) expectedFps = 60;
    uint32_t code = rateFromFps(double(timeScale) / double(frameDuration), dropFrame);
    if (expectedFps == -1 || rateCeilFps(code) == expectedFps) return code;
    return baseRate(code);
}

} // namespace MediaLib
