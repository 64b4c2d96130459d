#pragma once
// Stream descriptions and media time shared by the whole media library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace MediaLib {

constexpr int64_t defaultTimeScale = 120000;

// Container codes (MediaFormat::container).
enum ContainerCode : int32_t {
    containerNone = 0,
    containerDpx = 11,
    containerCineon = 12,
    containerTga = 13,
    containerAvi = 101,
    containerMov = 102,
    containerMp4 = 103,
    containerMxf = 104,
    containerWav = 105,
    containerAiff = 106,
};

// Image codec codes (ImageFormat::codec); up to 100 are uncompressed layouts.
enum ImageCodecCode : uint32_t {
    imageNone = 0,
    imageRgb24 = 11,
    imageRgb24Alt = 12,
    imageRgba = 13,
    imageArgb8 = 14,
    imageRgbx = 15,
    image2vuy = 16,
    imageV210 = 17,
    imageBgra = 18,
    imageR210 = 19,
    imageR10l = 20,
    imageR10b = 21,
    imageYuv8 = 22,
    imageYuv8Alt = 23,
    imageJpeg = 101,
    imageDv = 102,
    imageProRes422 = 103,
    imageProRes422HQ = 104,
    imageProRes422LT = 105,
    imageProRes4444 = 106,
    imageDnxhd = 107,
    imageH264 = 108,
    imageProRes422Proxy = 109,
};

// Audio codec codes (AudioFormat::codec).
enum AudioCodecCode : uint32_t {
    audioNone = 0,
    audioPcm16 = 11,
    audioPcm8 = 12,
    audioPcm32 = 13,
    audioPcm24 = 14,
    audioAac = 1001,
};

// Natural bytes per row of an uncompressed image codec; 0 for any other code.
uint32_t rowBytesForImageCodec(uint32_t codec, uint32_t width);
// The bytes a row of the codec's pictures needs for its pixels alone, short
// of the padding the codec's own rows may carry ('v210' to 48 pixels, the
// 10-bit RGB forms to 64); 0 for compressed codecs. Rows narrower than this
// run into the next one.
uint32_t tightRowBytesForImageCodec(uint32_t codec, uint32_t width);
// The bytes a file holds a row of the codec's pictures in, at the least:
// the natural row, except that a '2vuy' row of an odd width ends in a whole
// pixel pair (its chroma is shared by two pixels), as other writers store
// it and other readers take it.
uint32_t storedRowBytesForImageCodec(uint32_t codec, uint32_t width);
bool isRgbCodec(uint32_t codec);
// Whether a picture of this size can be one frame: read or decoded whole
// (at most four bytes a pixel, rows padded by up to 64 pixels) within the
// 2 GiB a read can be. Readers refuse larger sizes as a damaged header.
bool pictureFitsAFrame(uint32_t width, uint32_t height);
bool isYuv422Codec(uint32_t codec);

struct ImageFormat {
    uint32_t codec = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t orientation = 0;
    uint32_t fieldOrder = 0; // 0 not given, 1 progressive, 2 upper first, 3 lower first, 4 progressive
    uint32_t fourCC = 0;
    uint32_t flags = 0; // 0x1 side-by-side pair, 0x4 row-interleaved pair
    std::string encodingParameters;
    uint32_t rowBytes = 0; // 0: the natural row size

    uint32_t bytesPerRow() const { return rowBytes ? rowBytes : rowBytesForImageCodec(codec, width); }
    bool isInterlaced() const { return fieldOrder == 2 || fieldOrder == 3; }
    // Reinterprets a stereo pair between side-by-side and row-interleaved packing.
    bool swapPairLayout();
};

struct AudioFormat {
    uint32_t codec = 0;
    uint32_t channelCount = 0;
    uint32_t sampleRate = 0;
    bool bigEndian = false;
    std::string encodingParameters;

    void clear() { *this = AudioFormat(); }
    uint32_t bytesPerSampleFrame() const;
};

struct MediaFormat {
    int32_t container = 0;
    int64_t frameDuration = 0;
    int64_t frameDurationScale = defaultTimeScale;
    uint32_t videoFlags = 0;
    uint32_t stereoMode = 0;
    ImageFormat image;
    AudioFormat audio;

    // Every field back to 0, except that the frame duration scale stays.
    void clear();
    // Frames per second as the comparisons use it (single precision); 0 without a duration.
    float frameRate() const;
    uint32_t timeCodeRate(bool dropFrame) const;
    bool hasFrameRate(float rate) const;
    bool isDropFrameRate() const;

    bool sameFrameRate(const MediaFormat& other) const;
    bool matches(const MediaFormat& other, unsigned flags) const;
    bool strictMatches(const MediaFormat& other, unsigned flags) const;
};

// Option bits of the format comparisons and the mode search.
enum MatchFlags : unsigned {
    matchStrict = 0x01,
    matchSkipFrameRate = 0x02,
    matchSameAudio = 0x04,
    matchSkipFieldOrder = 0x08,
    matchSameCodec = 0x10,
    matchExactSize = 0x20,
    matchSameEncodingParameters = 0x40,
    matchSameCodecClass = 0x80,
};

// One entry of a capture card's mode list.
struct DisplayModeInfo {
    uint32_t displayMode = 0;
    MediaFormat format;
    std::string name;
    std::vector<uint32_t> pixelFormats;
};

// The first mode at or after 'first' whose format fits; 'index' is left alone when none does.
bool findMatchingFormat(const std::vector<DisplayModeInfo>& modes, const MediaFormat& format, unsigned flags,
                        size_t& index, size_t first = 0);

struct MediaTime {
    int64_t value = 0;
    int64_t scale = defaultTimeScale;

    MediaTime() = default;
    MediaTime(int64_t v, int64_t s) : value(v), scale(s) {}

    int64_t inScale(int64_t newScale) const;
    MediaTime operator+(const MediaTime& other) const { return {value + other.inScale(scale), scale}; }
    MediaTime operator-(const MediaTime& other) const { return {value - other.inScale(scale), scale}; }
    // Adds the other time and answers the amount added (in this scale).
    int64_t operator+=(const MediaTime& other);
    // Whole units of 'unit' in this time; 0 for an empty unit.
    int64_t countOf(const MediaTime& unit, bool roundUp) const;
    bool operator==(const MediaTime& other) const { return value == other.inScale(scale); }
    bool operator!=(const MediaTime& other) const { return !(*this == other); }
    bool operator<(const MediaTime& other) const { return value < other.inScale(scale); }
};

// Encoding parameters of streaming formats: "1;<preset>;<kbps>".
std::string formatEncodingParameters(unsigned preset, unsigned bitrate);
bool parseEncodingParameters(const std::string& text, unsigned& preset, unsigned& bitrate);

// Timecode rate code of a frame duration, given the expected whole frames per
// second (-1: take the rate as it is).
uint32_t rateCodeForFrameRate(uint32_t frameDuration, uint32_t timeScale, bool dropFrame, int expectedFps);

} // namespace MediaLib
