#pragma once
// Thin adapters over libavcodec, libswscale and libswresample with the
// contract the long-GOP and AAC codec nodes expect of their codec kit:
// the H.264 decoder returns pictures in display order, one per call, and
// can be drained and then used again; the AAC decoder turns one access unit
// into interleaved 16-bit stereo at a chosen rate; the colour conversion
// turns planar 4:2:0 into packed pictures.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace MediaLib {
namespace kit {

// Colour formats of the kit's pictures.
enum ColorFormat : int {
    colorYV12 = 0,  // planar 4:2:0, planes Y, V, U
    colorUYVY = 3,  // packed 4:2:2 ('2vuy' byte order)
    colorYUV420 = 5, // planar 4:2:0, planes Y, U, V
    colorRGB32 = 11, // BGRA
    colorRGB24 = 12,
    colorNone = -1,
};

// Layout of a picture with planes aligned to 16 bytes, as the nodes exchange them.
struct PictureLayout {
    int width = 0, height = 0, format = colorNone;
    int planes = 0;
    int pitch[3] = {0, 0, 0};
    int rows[3] = {0, 0, 0};
    size_t offset[3] = {0, 0, 0};
    size_t size = 0; // bytes of the whole picture
};
// False for an unknown format or a size of 0.
bool pictureLayout(int width, int height, int format, PictureLayout& out);

constexpr int64_t noTime = INT64_MIN;

struct Picture {
    int width = 0, height = 0, format = colorNone;
    int64_t time = noTime; // the time given with the access unit that carried the picture
    const uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    int pitch[3] = {0, 0, 0};
};

// A planar 8-bit picture into `out`, laid out as `layout` (the picture's own
// size and format). A plane whose rows are as long as ours goes in one copy,
// the others a row at a time; either way the bytes past the picture's width
// are zero, not what the decoder's rows held there (pixels cropped off its
// coded picture) nor what the block held before.
void copyPicture(const Picture& picture, const PictureLayout& layout, uint8_t* out);

class H264Kit {
public:
    enum Result : int { gotPicture = 0, needMore = 1, drained = 2, error = -1 };
    H264Kit();
    ~H264Kit();
    H264Kit(const H264Kit&) = delete;
    H264Kit& operator=(const H264Kit&) = delete;

    // The 'avcC' record as initialisation data; threads 0: the processor count,
    // at least 2. Low delay keeps threads within a picture (no frame held back).
    bool init(const uint8_t* config, size_t size, int threads, bool lowDelay = false);
    // With data: decodes it (the whole access unit is taken) and gives a
    // picture when one is ready. Without data and with drain: the next held
    // picture, then 'drained' once empty, after which the decoder takes new input.
    // The time travels with the unit to its picture (pictures leave in display order).
    int decode(const uint8_t* data, size_t size, bool drain, int64_t time = noTime);
    const Picture& picture() const { return m_picture; }
    // Width, height and colour format of the stream; false before any picture.
    bool streamInfo(int& width, int& height, int& format) const;
    void reset();
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
    Picture m_picture;
};

class AacKit {
public:
    AacKit();
    ~AacKit();
    AacKit(const AacKit&) = delete;
    AacKit& operator=(const AacKit&) = delete;
    // The AudioSpecificConfig, or none for ADTS-framed units (each header
    // says what follows); output as 16-bit stereo at 'outputRate' (0: the
    // decoder's own rate).
    bool init(const uint8_t* config, size_t size, int outputRate);
    // Decodes one access unit into interleaved stereo samples; false on a decoding error.
    bool decode(const uint8_t* data, size_t size, std::vector<int16_t>& out);
    int decoderRate() const;
    int outputRate() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Converts between two pictures of the same size; false when the pair is not supported.
bool convertPicture(const uint8_t* source, int sourceFormat, uint8_t* destination, int destinationFormat, int width,
                    int height);

} // namespace kit
} // namespace MediaLib
