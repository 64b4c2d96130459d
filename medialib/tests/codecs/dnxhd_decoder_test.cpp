// DNxHD decoding through the DNxHD codec library: ffmpeg-made movies of three
// compression IDs decode to the 'v210' ffmpeg makes of them; without the
// library, or with damaged frames, no picture comes out.
#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "codeckit/dnxhd.h"
#include "medialib/IntraCodecs.h"

using namespace MediaLib;
using namespace codectest;
using filestest::TempDir;

namespace {

// The default way for a decoder to get its output buffer; tests that need a prefilled buffer or
// none at all pass their own function instead.
const BufferAllocator kAllocate = [](MediaData& d, uint32_t size) { return allocate(d, size); };

MediaFormat dnxhd(uint32_t width, uint32_t height)
{
    return filestest::aviFormat(imageDnxhd, width, height, 1, 25);
}

// Reads a big-endian number byte by byte, so neither the host's byte order nor the address's
// alignment matters.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace

// Six pixels take 16 bytes and a row is filled up to a multiple of 128. For 1280 pixels, 214
// groups make 3424 bytes, rounded up to 3456; for 1000, 167 groups make 2672, rounded up to 2688.
TEST(DnxhdDecoder, RowBytesOfWholeSixPixelGroups)
{
    EXPECT_EQ(dnxhdRowBytes(1920), 5120u);
    EXPECT_EQ(dnxhdRowBytes(1280), 3456u);
    EXPECT_EQ(dnxhdRowBytes(1000), 2688u);
}

TEST(DnxhdDecoder, DecodesFfmpegMoviesToItsOwnV210)
{
    SKIP_WITHOUT_FFMPEG();
    // The library must be loaded before a decoder is made, since a decoder made without it has no
    // codec object to work with.
    loadDNxHDCodec();
    ASSERT_TRUE(isDNxHDCodecLoaded());
    // The first two cases differ only in the interlaced coding flag, which is what moves ffmpeg
    // from ID 1235 to 1241. The ID is read back from the frame below, so a change in ffmpeg's
    // choice shows up there and not as a decoding error.
    struct {
        uint32_t cid;
        int width, height, rate;
        const char* options;
    } cases[] = {
        {1235, 1920, 1080, 25, "-b:v 185M"},
        {1241, 1920, 1080, 25, "-b:v 185M -flags +ildct"},
        {1250, 1280, 720, 50, "-b:v 180M"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string mov = dir.file("dnxhd.mov");
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(c.rate) +
                           " -frames:v 1 -pix_fmt yuv422p10 -c:v dnxhd " + c.options + " '" + mov + "'"));
        Movie movie;
        ASSERT_TRUE(demux(mov, movie));
        // The compression ID occupies bytes 40 to 43, so a packet needs 44 bytes before it can be
        // read.
        ASSERT_GE(movie.packets[0].size(), 44u);
        EXPECT_EQ(be32(&movie.packets[0][40]), c.cid);
        const auto theirs = ffmpegDecode(mov, "-c:v v210");
        const uint32_t row = dnxhdRowBytes(uint32_t(c.width));
        // Equal sizes show that ffmpeg pads its rows as dnxhdRowBytes does; otherwise the byte
        // comparison below would drift from row to row.
        ASSERT_EQ(theirs.size(), size_t(row) * c.height) << c.cid;

        auto codec = std::make_shared<DNXDecoder>(imageV210);
        MediaData d = frameOf(dnxhd(uint32_t(c.width), uint32_t(c.height)), movie.packets[0]);
        // The frame is converted in place: afterwards d holds the picture's format and buffer
        // instead of the coded ones.
        codec->process(d, kAllocate);
        ASSERT_FALSE(d.hasStatus()) << c.cid;
        EXPECT_TRUE(codec->hasDecoded());
        EXPECT_EQ(d.format.image.codec, uint32_t(imageV210));
        EXPECT_EQ(d.format.image.rowBytes, row);
        // This has to stop the test on a mismatch, because std::equal reads theirs.size() bytes
        // from the output without knowing its end.
        ASSERT_EQ(d.buffer(0)->size, theirs.size());
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), d.buffer(0)->data)) << c.cid;
    }
}

// A 1080-line stream read at the 1088 rows its container stores: the picture
// is ffmpeg's, and the eight rows below it are v210 black, not what the
// buffer held before (filled here with a pattern no decode makes).
TEST(DnxhdDecoder, RowsBelowThePictureOfAStoredHeightAreBlack)
{
    SKIP_WITHOUT_FFMPEG();
    loadDNxHDCodec();
    ASSERT_TRUE(isDNxHDCodecLoaded());
    TempDir dir;
    const std::string mov = dir.file("dnxhd.mov");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 -pix_fmt yuv422p10 -c:v dnxhd "
                       "-b:v 185M '" + mov + "'"));
    Movie movie;
    ASSERT_TRUE(demux(mov, movie));
    const auto theirs = ffmpegDecode(mov, "-c:v v210");
    const uint32_t row = dnxhdRowBytes(1920);
    ASSERT_EQ(theirs.size(), size_t(row) * 1080);

    const BufferAllocator stale = [](MediaData& d, uint32_t size) {
        auto b = allocate(d, size);
        if (b && b->data) std::fill(b->data, b->data + size, uint8_t(0xA5));
        return b;
    };
    auto codec = std::make_shared<DNXDecoder>(imageV210);
    // The format says 1088 rows although the movie was coded with 1080, so the output has eight
    // rows that the stream does not fill.
    MediaData d = frameOf(dnxhd(1920, 1088), movie.packets[0]);
    codec->process(d, stale);
    ASSERT_FALSE(d.hasStatus());
    const auto out = d.buffer(0);
    ASSERT_EQ(out->size, size_t(row) * 1088);
    // The range ends with ffmpeg's 1080 rows, so the extra rows are left to the loop below.
    EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), out->data));
    // Each v210 word packs three 10-bit samples, lowest bits first. Black luma is 64 and neutral
    // chroma 512, and as luma and chroma alternate through the group, the words alternate between
    // 0x20010200 and 0x04080040.
    const uint32_t black[4] = {512u | 64u << 10 | 512u << 20, 64u | 512u << 10 | 64u << 20,
                               512u | 64u << 10 | 512u << 20, 64u | 512u << 10 | 64u << 20};
    for (uint32_t y = 1080; y < 1088; ++y) {
        const uint8_t* r = out->data + size_t(y) * row;
        for (uint32_t i = 0; i < row; i += 4) {
            const uint32_t word = uint32_t(r[i]) | uint32_t(r[i + 1]) << 8 | uint32_t(r[i + 2]) << 16 |
                                  uint32_t(r[i + 3]) << 24;
            // Words past the last pixel group would be zero padding. At 1920 pixels the groups
            // take 320 * 16 = 5120 bytes, the whole row, so each word here must be black.
            ASSERT_EQ(word, i < 1920 / 6 * 16 ? black[(i / 4) % 4] : 0u) << "row " << y << ", byte " << i;
        }
    }
}

TEST(DnxhdDecoder, NoPictureWithoutTheLibraryOrFromDamagedFrames)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    const std::string mov = dir.file("dnxhd.mov");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=50 -frames:v 1 -pix_fmt yuv422p10 -c:v dnxhd -b:v 180M '" +
                       mov + "'"));
    Movie movie;
    ASSERT_TRUE(demux(mov, movie));
    const auto& frame = movie.packets[0];

    // Library "absent": not loaded, decoders made now get no codec object.
    unloadCodecs();
    // The unload comes first because a load keeps a library that is already there, and the check
    // below would then still find it.
    codeckit::setDnxhdLibraryInstalled(false);
    loadDNxHDCodec();
    EXPECT_FALSE(isDNxHDCodecLoaded());
    {
        MediaData d = frameOf(dnxhd(1280, 720), frame);
        DNXDecoder(imageV210).process(d, kAllocate);
        EXPECT_EQ(d.status(), uint32_t(Errors::StillConversionFailed));
        // The coded input is dropped too, so a failed frame cannot be taken for a picture.
        EXPECT_EQ(d.bufferCount(), 0);
    }
    // Puts the library back for the cases below, which must fail because of their data and not for
    // want of a codec.
    codeckit::setDnxhdLibraryInstalled(true);
    loadDNxHDCodec();
    ASSERT_TRUE(isDNxHDCodecLoaded());
    loadDNxHDCodec(); // a second load keeps the library as it is
    EXPECT_TRUE(isDNxHDCodecLoaded());

    std::vector<uint8_t> scrambled = frame;
    // The first 640 bytes, compression ID included, stay intact, so the damage lies in what
    // follows them. XOR with a nonzero value changes every byte it touches.
    for (size_t i = 640; i < scrambled.size(); i += 7) scrambled[i] ^= 0x5A;
    std::vector<uint8_t> wrongId = frame;
    // Changes the low byte of the ID: 1250 is 0x4E2, and 0xE2 ^ 0x7F = 0x9D makes it 0x49D, or
    // 1181.
    wrongId[43] ^= 0x7F;
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int output;
        uint32_t status;
    } cases[] = {
        {"shorter than its compression ID", std::vector<uint8_t>(frame.begin(), frame.begin() + 43), imageV210,
         Errors::StillConversionFailed},
        {"cut short", std::vector<uint8_t>(frame.begin(), frame.begin() + frame.size() / 3), imageV210,
         Errors::StillConversionFailed},
        {"unknown compression ID", wrongId, imageV210, Errors::StillConversionFailed},
        {"output other than v210", frame, image2vuy, Errors::StillConversionFailed},
    };
    for (const auto& c : cases) {
        MediaData d = frameOf(dnxhd(1280, 720), c.bytes);
        DNXDecoder(c.output).process(d, kAllocate);
        EXPECT_EQ(d.status(), c.status) << c.what;
        EXPECT_EQ(d.bufferCount(), 0) << c.what;
    }
    // A frame larger than its format says does not write past the buffer.
    MediaData small = frameOf(dnxhd(640, 360), frame);
    // At 640x360 a v210 picture takes 1792 * 360 = 645120 bytes, while this frame's 1280x720
    // picture needs 3456 * 720 = 2488320.
    DNXDecoder(imageV210).process(small, kAllocate);
    EXPECT_EQ(small.status(), uint32_t(Errors::StillConversionFailed));
    // No output buffer: 8.
    MediaData e = frameOf(dnxhd(1280, 720), frame);
    // The frame itself is good, so the different status tells a missing buffer from a failed
    // decode.
    DNXDecoder(imageV210).process(e, [](MediaData&, uint32_t) { return std::shared_ptr<IBuffer>(); });
    EXPECT_EQ(e.status(), uint32_t(Errors::CannotMake));
    // The scrambled frame either fails (13, no buffers) or keeps its size.
    MediaData s = frameOf(dnxhd(1280, 720), scrambled);
    DNXDecoder(imageV210).process(s, kAllocate);
    // Changed bytes may still form valid codes, so a decode without a status is accepted as well.
    if (s.hasStatus()) {
        EXPECT_EQ(s.bufferCount(), 0);
    }
}
