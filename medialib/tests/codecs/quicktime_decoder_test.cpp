// ProRes and DV through the movie platform's decompressor: ffmpeg-made
// movies decode to '2vuy' close to ffmpeg's own decode, DVCPRO HD at its
// display size; the session is rebuilt only when the format changes; no
// installed decompressor means no picture.
#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "codeckit/quicktime.h"
#include "medialib/FourCC.h"
#include "medialib/IntraCodecs.h"

using namespace MediaLib;
using namespace codectest;
using filestest::TempDir;

namespace {

// Checks the decoder at three levels: the mapping from a format to a codec type, whole frames
// compared with ffmpeg's decode, and the image description handed to the decompressor. Frames take
// one path: ffmpeg writes a movie, demux yields its packets, frameOf pairs a packet with a format,
// and process turns that MediaData into a picture in place or leaves a status on it. The tests
// share the component list and the session counter in codeckit::qt, so a test that empties the
// list has to fill it again, and sessions are counted as differences.
const BufferAllocator kAllocate = [](MediaData& d, uint32_t size) { return allocate(d, size); };

// Duration over scale is the length of one frame, so 1 and 25 mean 25 frames per second, and 1001
// and 30000 mean about 29.97.
MediaFormat movieFormat(uint32_t codec, uint32_t width, uint32_t height, int64_t duration, int64_t scale,
                        uint32_t fieldOrder = 1)
{
    MediaFormat f = filestest::aviFormat(codec, width, height, duration, scale);
    f.container = containerMov;
    f.image.fieldOrder = fieldOrder;
    return f;
}

} // namespace

TEST(QuickTimeDecoder, CodecTypesOfTheImageCodes)
{
    struct {
        uint32_t codec, height;
        int64_t duration, scale;
        uint32_t fieldOrder;
        // DV is one image code with many types, so height, rate and field order choose between
        // them: 1080 lines at 1/25 give dvh2 with field order 1 but dvh5 with 2. Two different
        // inputs may share a type, as both dvh6 rows do.
        const char* type;
    } cases[] = {
        {imageDv, 1080, 1, 25, 1, "dvh2"},  {imageDv, 1080, 1, 24, 1, "dvh6"},   {imageDv, 1080, 1, 30, 1, "dvh3"},
        {imageDv, 1080, 1, 25, 2, "dvh5"},  {imageDv, 1080, 1001, 30000, 3, "dvh6"}, {imageDv, 720, 1, 25, 1, "dvhq"},
        {imageDv, 720, 1, 50, 1, "dvhp"},   {imageDv, 486, 1001, 30000, 3, "dv5n"}, {imageDv, 576, 1, 25, 2, "dv5p"},
        {imageProRes422, 1080, 1, 25, 1, "apcn"}, {imageProRes422HQ, 1080, 1, 25, 1, "apch"},
        {imageProRes422LT, 1080, 1, 25, 1, "apcs"}, {imageProRes4444, 1080, 1, 25, 1, "ap4h"},
        {imageProRes422Proxy, 1080, 1, 25, 1, "apco"}, {image2vuy, 1080, 1, 25, 1, "2vuy"},
        {imageV210, 1080, 1, 25, 1, "v210"}, {imageJpeg, 1080, 1, 25, 1, "jpeg"},
    };
    for (const auto& c : cases) {
        // The width stays 1920 even for the 576-line row, so these rows pin down the choice by
        // height, rate and field order only.
        MediaFormat f = movieFormat(c.codec, 1920, c.height, c.duration, c.scale, c.fieldOrder);
        EXPECT_EQ(com::fourccText(imageCodecToFourCC(f)), c.type) << c.codec << " " << c.height;
    }
    // Zero means no type: DV with a height that fits none of its variants, and a codec outside
    // this mapping.
    EXPECT_EQ(imageCodecToFourCC(movieFormat(imageDv, 1920, 1000, 1, 25)), 0u);
    EXPECT_EQ(imageCodecToFourCC(movieFormat(imageH264, 1920, 1080, 1, 25)), 0u);
}

TEST(QuickTimeDecoder, ProResAndDvDecodeToTwoVuyAtTheDisplaySize)
{
    SKIP_WITHOUT_FFMPEG();
    struct {
        const char* what;
        uint32_t codec;
        const char* tag;
        const char* encode; // ffmpeg output options
        const char* size;   // the source picture
        uint32_t width, height; // the display size the stream is decoded to
        uint32_t fieldOrder;
        // Lowest acceptable likeness to ffmpeg's picture. The floor is 30 for the DVCPRO HD rows,
        // where the stored picture is also widened, 1440 to 1920 or 960 to 1280, so two scalers
        // are compared as well as two decoders.
        double psnr;
    } cases[] = {
        {"ProRes 422 Proxy", imageProRes422Proxy, "apco", "-c:v prores_ks -profile:v 0", "1920x1080", 1920, 1080, 1, 40},
        {"ProRes 422 LT", imageProRes422LT, "apcs", "-c:v prores_ks -profile:v 1", "1920x1080", 1920, 1080, 1, 40},
        {"ProRes 422", imageProRes422, "apcn", "-c:v prores_ks -profile:v 2", "1920x1080", 1920, 1080, 1, 40},
        {"ProRes 422 HQ", imageProRes422HQ, "apch", "-c:v prores_ks -profile:v 3", "1920x1080", 1920, 1080, 1, 40},
        {"ProRes 4444", imageProRes4444, "ap4h", "-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le", "1920x1080",
         1920, 1080, 1, 38},
        {"DV PAL", imageDv, "dvcp", "-c:v dvvideo -pix_fmt yuv420p", "720x576", 720, 576, 2, 36},
        {"DVCPRO HD 1080i50", imageDv, "dvh5", "-c:v dvvideo -pix_fmt yuv422p -flags +ildct", "1440x1080", 1920,
         1080, 2, 30},
        {"DVCPRO HD 720p", imageDv, "dvhq", "-c:v dvvideo -pix_fmt yuv422p", "960x720", 1280, 720, 1, 30},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string mov = dir.file("clip.mov");
        const std::string rate = std::string(c.tag) == "dvhq" ? "50" : "25";
        ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=" + std::string(c.size) + ":rate=" + rate + " -frames:v 1 " +
                           c.encode + " '" + mov + "'"))
            << c.what;
        Movie movie;
        ASSERT_TRUE(demux(mov, movie)) << c.what;
        EXPECT_EQ(com::fourccText(movie.codecTag), c.tag) << c.what;
        const std::string display = std::to_string(c.width) + "x" + std::to_string(c.height);
        // uyvy422 has the byte order of '2vuy', so the two pictures compare byte for byte.
        // ffmpeg's rows are packed at two bytes a pixel: 1920x1080 must give 4,147,200 bytes.
        const auto theirs = ffmpegDecode(mov, "-vf scale=" + display + ",format=uyvy422");
        ASSERT_EQ(theirs.size(), size_t(c.width) * 2 * c.height) << c.what;

        MediaFormat f = movieFormat(c.codec, c.width, c.height, 1, std::stoi(rate), c.fieldOrder);
        // The tag comes from the movie, since deriving it could give another: the table in the
        // first test maps 720 lines at 1/50 to dvhp, while this clip is tagged dvhq.
        f.image.fourCC = movie.codecTag;
        std::shared_ptr<CodecBase> codec;
        ASSERT_TRUE(createCodec(int(c.codec), image2vuy, codec)) << c.what;
        MediaData d = frameOf(f, movie.packets[0]);
        codec->process(d, kAllocate);
        ASSERT_FALSE(d.hasStatus()) << c.what;
        EXPECT_EQ(d.format.image.codec, uint32_t(image2vuy));
        EXPECT_EQ(d.format.image.rowBytes, c.width * 2) << c.what;
        EXPECT_GE(psnr2vuy(d.buffer(0)->data, d.format.image.rowBytes, theirs.data(), c.width * 2, int(c.width),
                           int(c.height)),
                  c.psnr)
            << c.what;
    }
}

TEST(QuickTimeDecoder, SessionRebuiltOnlyWhenTheFormatChanges)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    Movie big, small;
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=1280x720 -frames:v 2 -c:v prores_ks '" + dir.file("a.mov") + "'"));
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=640x360 -frames:v 1 -c:v prores_ks '" + dir.file("b.mov") + "'"));
    ASSERT_TRUE(demux(dir.file("a.mov"), big));
    ASSERT_TRUE(demux(dir.file("b.mov"), small));
    // One decoder object serves all three frames; a new one per frame could not show that a
    // session is kept.
    QuickTimeDecoder codec(imageProRes422, image2vuy);
    // Every frame's memory comes from the frame's own buffer source.
    int allocations = 0;
    const BufferAllocator counting = [&](MediaData& d, uint32_t size) {
        if (size) ++allocations; // size 0: the empty sibling that carries the source on
        return allocate(d, size);
    };
    // The counter also holds sessions made by tests that ran earlier in the process, so only the
    // growth from here counts.
    const uint64_t before = codeckit::qt::sessionsCreated();
    for (const auto* packets : {&big.packets[0], &big.packets[1]}) {
        MediaData d = frameOf(movieFormat(imageProRes422, 1280, 720, 1, 25), *packets);
        codec.process(d, counting);
        ASSERT_FALSE(d.hasStatus());
    }
    EXPECT_EQ(codeckit::qt::sessionsCreated() - before, 1u);
    // One picture block per frame, also for the second frame, which reuses the session.
    EXPECT_EQ(allocations, 2);
    MediaData d = frameOf(movieFormat(imageProRes422, 640, 360, 1, 25), small.packets[0]);
    codec.process(d, counting);
    ASSERT_FALSE(d.hasStatus());
    // 640 pixels at two bytes each. A row length left over from the first format would be 2560.
    EXPECT_EQ(d.format.image.rowBytes, 1280u);
    EXPECT_EQ(codeckit::qt::sessionsCreated() - before, 2u);
}

TEST(QuickTimeDecoder, ImageDescriptionStoredOrBuilt)
{
    const uint32_t apcn = fourCC("apcn");
    MediaFormat source = movieFormat(imageProRes422, 1920, 1080, 1, 25);
    source.image.fourCC = apcn;
    // Copying the source keeps both sizes equal, so the 1920 and 1080 checked below fit either
    // side.
    MediaFormat destination = source;
    destination.image.codec = image2vuy;
    destination.image.fourCC = fourCC("2vuy");
    // Built: 86 bytes, vendor QVNT, the destination's size.
    QuickTimeICMDecompressor built;
    ASSERT_TRUE(built.prepare(source, destination, nullptr, nullptr));
    const auto& b = built.imageDescription();
    ASSERT_EQ(b.size(), 86u);
    // The length is a big-endian 32-bit field, so 86 sits entirely in its last byte.
    EXPECT_EQ(b[3], 86);
    EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 8), "apcn");
    EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 24), "QVNT");
    // Sizes are big-endian 16-bit fields: 1920 is 0x0780, stored as 7 then 0x80, and 7 << 8 | 0x80
    // gives 1920 back.
    EXPECT_EQ(b[32] << 8 | b[33], 1920);
    EXPECT_EQ(b[34] << 8 | b[35], 1080);
    EXPECT_EQ(b[82] << 8 | b[83], 24);
    // Stored: copied whole, with the size overwritten.
    auto stored = MallocBuffer::createBuffer(100);
    // The filler makes both outcomes visible: an untouched width would read 0x1111, or 4369, and
    // the last byte still being 0x11 shows that the copy runs past the 86 bytes of a built
    // description.
    std::fill(stored->data, stored->data + 100, uint8_t(0x11));
    stored->data[4] = 'a', stored->data[5] = 'p', stored->data[6] = 'c', stored->data[7] = 'n';
    QuickTimeICMDecompressor withStored;
    ASSERT_TRUE(withStored.prepare(source, destination, stored, nullptr));
    const auto& s = withStored.imageDescription();
    ASSERT_EQ(s.size(), 100u);
    EXPECT_EQ(s[32] << 8 | s[33], 1920);
    EXPECT_EQ(s[99], 0x11);
    // Too short to hold the size fields: our own description instead.
    auto tiny = MallocBuffer::createBuffer(20);
    QuickTimeICMDecompressor withTiny;
    ASSERT_TRUE(withTiny.prepare(source, destination, tiny, nullptr));
    EXPECT_EQ(withTiny.imageDescription().size(), 86u);
}

TEST(QuickTimeDecoder, NoDecompressorOrDamagedFrameGivesStatus13)
{
    SKIP_WITHOUT_FFMPEG();
    TempDir dir;
    Movie movie;
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=640x360 -frames:v 1 -c:v prores_ks '" + dir.file("a.mov") + "'"));
    ASSERT_TRUE(demux(dir.file("a.mov"), movie));
    const MediaFormat f = movieFormat(imageProRes422HQ, 640, 360, 1, 25);
    codeckit::qt::clearComponents();
    {
        MediaData d = frameOf(f, movie.packets[0]);
        // A fresh decoder holds no session from before the list was emptied, so it has to look for
        // a component and find none.
        QuickTimeDecoder(imageProRes422HQ, image2vuy).process(d, kAllocate);
        EXPECT_EQ(d.status(), uint32_t(Errors::StillConversionFailed));
        // The compressed input is gone too, so a later node cannot take it for a picture.
        EXPECT_EQ(d.bufferCount(), 0);
    }
    // Needed before the damaged frames, which would otherwise fail merely for want of a
    // decompressor, and for tests that run later. The checks since the clearing are EXPECTs,
    // because a failing ASSERT would return with the list still empty.
    codeckit::qt::registerDefaultComponents();
    // Two kinds of damage: a real frame that stops after 16 bytes, and 4000 equal bytes with no
    // frame header at all.
    std::vector<uint8_t> cut(movie.packets[0].begin(), movie.packets[0].begin() + 16);
    std::vector<uint8_t> noise(4000, 0x37);
    for (const auto* bytes : {&cut, &noise}) {
        MediaData d = frameOf(f, *bytes);
        QuickTimeDecoder(imageProRes422HQ, image2vuy).process(d, kAllocate);
        EXPECT_EQ(d.status(), uint32_t(Errors::StillConversionFailed));
        EXPECT_EQ(d.bufferCount(), 0);
    }
}
