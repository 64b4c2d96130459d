// Header fields that change how pictures are laid out or timed, swept over
// every value ffmpeg writes and over hand-patched values no tool writes:
// each file is read as ffmpeg decodes it, or refused with its reason.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"

using namespace MediaLib;
using namespace filestest;

namespace {

void putLE32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + size_t(k)] = uint8_t(v >> (8 * k));
}

// Where the picture stream's header fields lie in an AVI file from ffmpeg:
// the "strh" payload starts at its "vids" type, the "strf" bitmap header
// follows it.
struct AviPicture {
    size_t strh = 0, bitmap = 0;
    explicit AviPicture(const std::vector<uint8_t>& b)
    {
        const std::string s(b.begin(), b.end());
        strh = s.find("vids");
        bitmap = s.find("strf", strh) + 8;
    }
    size_t scale() const { return strh + 20; }
    size_t rate() const { return strh + 24; }
    size_t width() const { return bitmap + 4; }
    size_t height() const { return bitmap + 8; }
    size_t compression() const { return bitmap + 16; }
    size_t sizeImage() const { return bitmap + 20; }
};

// ffmpeg's decode of a file's first picture in the stored layout of one of
// our codecs, rows top to bottom without padding ('v210' rows keep theirs).
std::string ffmpegPicture(const std::string& path, uint32_t codec)
{
    const std::string out = codec == image2vuy   ? "-f rawvideo -pix_fmt uyvy422"
                            : codec == imageBgra ? "-f rawvideo -pix_fmt bgra"
                            : codec == imageV210 ? "-c:v v210 -f rawvideo"
                            : codec == imageR210 ? "-c:v r210 -f rawvideo"
                                                 : "";
    return run("ffmpeg -v error -i '" + path + "' -frames:v 1 " + out + " - 2>/dev/null");
}

// Our first picture as a decoder takes it from the located bytes: rows of
// the format's row bytes, bottom to top when the orientation says so.
std::string ourPicture(const std::string& path, const Opened& o, size_t tightRow)
{
    const MediaFormat f = o.parser->mediaFormat();
    ReadResult r;
    o.parser->readVideo(MediaTime(0, f.frameDurationScale), r, 0);
    if (r.status != 0 || r.offsets.size() != 1)
        return "(no frame located)";
    const auto bytes = readRange(path, r.offsets[0], r.sizes[0]);
    const size_t row = f.image.bytesPerRow(), height = f.image.height;
    if (row < tightRow || bytes.size() < row * height)
        return "(frame of " + std::to_string(bytes.size()) + " bytes for rows of " + std::to_string(row) + ")";
    std::string out;
    for (size_t y = 0; y < height; ++y) {
        const size_t from = (f.image.orientation & 1) ? height - 1 - y : y;
        out.append(bytes.begin() + long(from * row), bytes.begin() + long(from * row + tightRow));
    }
    return out;
}

using Patch = std::function<void(std::vector<uint8_t>&)>;

// One file of the picture sweeps: two frames (40x6 unless the case says)
// at 25 a second, written by ffmpeg with the case's options, then patched.
struct PictureCase {
    const char* what;
    const char* options; // ffmpeg's output options
    Patch patch;         // null: the file as ffmpeg wrote it
    uint32_t codec;      // 0: refused
    const char* reason;  // in the log of a refusal
    uint8_t orientation = 0;
    Errors::Error status = Errors::Unsupported; // of a refusal
    uint32_t width = 40, height = 6;
};

// The case's file reads as ffmpeg decodes it, or is refused with its reason.
void checkPictureCase(const PictureCase& c, const std::string& fileName)
{
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file(fileName);
    int rc = 0;
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string made = run("ffmpeg -v error -f lavfi -i testsrc=s=" + size + ":r=25 -frames:v 2 " +
                                     std::string(c.options) + " '" + path + "' 2>&1",
                                 &rc);
    ASSERT_EQ(rc, 0) << made;
    if (c.patch) {
        auto b = readFile(path);
        c.patch(b);
        ASSERT_TRUE(writeFile(path, b));
    }
    testing::internal::CaptureStderr();
    const Opened o = openFile(path);
    const std::string log = testing::internal::GetCapturedStderr();
    if (!c.codec) {
        EXPECT_EQ(o.status, c.status) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        return;
    }
    ASSERT_EQ(o.status, Errors::Success) << log;
    const MediaFormat f = o.parser->mediaFormat();
    EXPECT_EQ(f.image.codec, c.codec);
    EXPECT_EQ(f.image.width, c.width);
    EXPECT_EQ(f.image.height, c.height);
    EXPECT_EQ(f.image.orientation, c.orientation);
    EXPECT_EQ(f.frameDurationScale, 25 * f.frameDuration);
    if (c.codec == imageJpeg)
        return;
    const std::string theirs = ffmpegPicture(path, c.codec);
    ASSERT_FALSE(theirs.empty());
    const std::string ours = ourPicture(path, o, theirs.size() / c.height);
    EXPECT_TRUE(ours == theirs) << ours.size() << " bytes against " << theirs.size() << (ours.size() < 100 ? " " + ours : "");
}

} // namespace

// Picture coding, size, row order and frame timing of AVI files: every
// uncompressed layout ffmpeg writes, and the fields patched to values it
// does not write. A layout our codecs do not hold is refused, never read
// as another (a YVYU or 'yuv2' picture read as UYVY has luma and chroma in
// each other's places).
TEST(AviHeaderFields, PicturesReadAsFfmpegDecodesThemOrRefused)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    registerFileFormats();
    const PictureCase cases[] = {
        {"UYVY", "-c:v rawvideo -pix_fmt uyvy422", nullptr, image2vuy, ""},
        {"UYVY with a negative height (rows top to bottom either way)", "-c:v rawvideo -pix_fmt uyvy422",
         [](std::vector<uint8_t>& b) { putLE32(b, AviPicture(b).height(), uint32_t(-6)); }, image2vuy, ""},
        {"BGRA top to bottom (negative height)", "-c:v rawvideo -pix_fmt bgra", nullptr, imageBgra, ""},
        {"BGRA bottom to top (positive height)", "-c:v rawvideo -pix_fmt bgra",
         [](std::vector<uint8_t>& b) { putLE32(b, AviPicture(b).height(), 6); }, imageBgra, "", 1},
        {"v210", "-c:v v210", nullptr, imageV210, ""},
        {"r210", "-c:v r210", nullptr, imageR210, ""},
        {"Motion JPEG", "-c:v mjpeg -pix_fmt yuvj422p", nullptr, imageJpeg, ""},
        {"UYVY whose image size claims padded rows", "-c:v rawvideo -pix_fmt uyvy422",
         [](std::vector<uint8_t>& b) { putLE32(b, AviPicture(b).sizeImage(), 2 * 80 * 6); }, image2vuy, ""},
        {"UYVY whose image size is 0", "-c:v rawvideo -pix_fmt uyvy422",
         [](std::vector<uint8_t>& b) { putLE32(b, AviPicture(b).sizeImage(), 0); }, image2vuy, ""},
        {"YVYU", "-c:v rawvideo -pix_fmt yvyu422", nullptr, 0, "picture coding"},
        {"'yuv2'", "-c:v rawvideo -pix_fmt yuyv422 -tag:v yuv2", nullptr, 0, "picture coding"},
        {"YUY2", "-c:v rawvideo -pix_fmt yuyv422", nullptr, 0, "picture coding"},
        {"RGBA", "-c:v rawvideo -pix_fmt rgba", nullptr, 0, "picture coding"},
        {"24-bit RGB", "-c:v rawvideo -pix_fmt bgr24", nullptr, 0, "picture coding"},
        {"16-bit RGB", "-c:v rawvideo -pix_fmt rgb555le", nullptr, 0, "picture coding"},
        {"grey", "-c:v rawvideo -pix_fmt gray", nullptr, 0, "picture coding"},
        {"palette", "-c:v rawvideo -pix_fmt pal8", nullptr, 0, "picture coding"},
        {"dwScale 0", "-c:v rawvideo -pix_fmt uyvy422",
         [](std::vector<uint8_t>& b) { putLE32(b, AviPicture(b).scale(), 0); }, 0, "no frame rate"},
        {"dwRate 0", "-c:v rawvideo -pix_fmt uyvy422",
         [](std::vector<uint8_t>& b) { putLE32(b, AviPicture(b).rate(), 0); }, 0, "no frame rate"},
        {"width 0", "-c:v rawvideo -pix_fmt uyvy422",
         [](std::vector<uint8_t>& b) { putLE32(b, AviPicture(b).width(), 0); }, 0, "no size"},
        {"negative width", "-c:v rawvideo -pix_fmt uyvy422",
         [](std::vector<uint8_t>& b) { putLE32(b, AviPicture(b).width(), uint32_t(-40)); }, 0, "no size"},
        {"height 0", "-c:v rawvideo -pix_fmt bgra",
         [](std::vector<uint8_t>& b) { putLE32(b, AviPicture(b).height(), 0); }, 0, "no size"},
        {"BI_BITFIELDS", "-c:v rawvideo -pix_fmt bgra",
         [](std::vector<uint8_t>& b) { putLE32(b, AviPicture(b).compression(), 3); }, 0, "picture coding"},
    };
    for (const auto& c : cases)
        checkPictureCase(c, "clip.avi");
}

namespace {

void putBE32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

// The payload of the first atom of a type (the movies here have one track).
size_t atomPayload(const std::vector<uint8_t>& b, const char* type)
{
    return std::string(b.begin(), b.end()).find(type) + 4;
}

} // namespace

// Picture coding, row order, display matrix and time scale of movies: every
// uncompressed layout ffmpeg writes into a movie, and patched fields. Pictures
// the movie shows turned or mirrored are refused: read as stored they would
// play sideways or the wrong way round.
TEST(MovieHeaderFields, PicturesReadAsFfmpegDecodesThemOrRefused)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    registerFileFormats();
    const int32_t kOne = 0x10000;
    auto matrix = [](std::vector<uint8_t>& b, const char* atom, size_t at, std::vector<int32_t> m) {
        const size_t p = atomPayload(b, atom) + at;
        for (size_t i = 0; i < m.size(); ++i)
            putBE32(b, p + 4 * i, uint32_t(m[i]));
    };
    const PictureCase cases[] = {
        {"2vuy", "-c:v rawvideo -pix_fmt uyvy422", nullptr, image2vuy, ""},
        {"v210", "-c:v v210", nullptr, imageV210, ""},
        {"r210", "-c:v r210", nullptr, imageR210, ""},
        {"BGRA", "-c:v rawvideo -pix_fmt bgra", nullptr, imageBgra, ""},
        {"a matrix that only moves and scales", "-c:v rawvideo -pix_fmt uyvy422",
         [&](std::vector<uint8_t>& b) {
             matrix(b, "tkhd", 40, {2 * kOne, 0, 0, 0, kOne, 0, 5 * kOne, 7 * kOne, 0x40000000});
         },
         image2vuy, ""},
        {"a matrix of zeros (left unset)", "-c:v rawvideo -pix_fmt uyvy422",
         [&](std::vector<uint8_t>& b) {
             matrix(b, "tkhd", 40, {0, 0, 0, 0, 0, 0, 0, 0, 0});
         },
         image2vuy, ""},
        {"'yuvs'", "-c:v rawvideo -pix_fmt yuyv422", nullptr, 0, "'yuvs' are not supported"},
        {"'raw ' 32-bit", "-c:v rawvideo -pix_fmt argb", nullptr, 0, "'raw ' are not supported"},
        {"'raw ' 24-bit", "-c:v rawvideo -pix_fmt rgb24", nullptr, 0, "'raw ' are not supported"},
        {"'raw ' 16-bit", "-c:v rawvideo -pix_fmt rgb555be", nullptr, 0, "'raw ' are not supported"},
        {"'raw ' grey", "-c:v rawvideo -pix_fmt gray", nullptr, 0, "'raw ' are not supported"},
        {"ABGR", "-c:v rawvideo -pix_fmt abgr", nullptr, 0, "'ABGR' are not supported"},
        {"turned a quarter", "-c:v rawvideo -pix_fmt uyvy422",
         [&](std::vector<uint8_t>& b) {
             matrix(b, "tkhd", 40, {0, kOne, 0, -kOne, 0, 0, 6 * kOne, 0});
         },
         0, "turned or mirrored"},
        {"turned half", "-c:v rawvideo -pix_fmt uyvy422",
         [&](std::vector<uint8_t>& b) {
             matrix(b, "tkhd", 40, {-kOne, 0, 0, 0, -kOne, 0, 40 * kOne, 6 * kOne});
         },
         0, "turned or mirrored"},
        {"track matrix upside down", "-c:v rawvideo -pix_fmt uyvy422",
         [&](std::vector<uint8_t>& b) {
             matrix(b, "tkhd", 40, {kOne, 0, 0, 0, -kOne, 0, 0, 6 * kOne});
         },
         0, "turned or mirrored"},
        {"movie matrix mirrored", "-c:v rawvideo -pix_fmt uyvy422",
         [&](std::vector<uint8_t>& b) {
             matrix(b, "mvhd", 36, {-kOne, 0, 0, 0, kOne, 0, 40 * kOne, 0});
         },
         0, "turned or mirrored"},
        {"media time scale 0", "-c:v rawvideo -pix_fmt uyvy422",
         [](std::vector<uint8_t>& b) { putBE32(b, atomPayload(b, "mdhd") + 12, 0); }, 0, "damaged", 0,
         Errors::FileFormatError},
        {"movie time scale 0", "-c:v rawvideo -pix_fmt uyvy422",
         [](std::vector<uint8_t>& b) { putBE32(b, atomPayload(b, "mvhd") + 12, 0); }, 0, "damaged", 0,
         Errors::FileFormatError},
    };
    for (const auto& c : cases)
        checkPictureCase(c, "clip.mov");
}

// A timecode track's single sample may last longer than 2^31 units (a take
// of more than about 20 hours at 30000 units a second). Read as a signed
// number it would be negative; ffprobe and mediainfo take the start as
// before, and so does our reader.
TEST(MovieHeaderFields, TimecodeSampleLongerThanTwoToTheThirtyFirstUnits)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg not installed";
    registerFileFormats();
    TempDir dir;
    const std::string path = dir.file("clip.mov");
    int rc = 0;
    run("ffmpeg -v error -f lavfi -i testsrc2=s=40x6:r=25 -frames:v 3 -c:v rawvideo -pix_fmt uyvy422 "
        "-timecode 01:00:00:00 '" +
            path + "' 2>&1",
        &rc);
    ASSERT_EQ(rc, 0);
    auto b = readFile(path);
    // The timecode track comes last: its time-to-sample table's one delta.
    const size_t stts = std::string(b.begin(), b.end()).rfind("stts") + 4;
    ASSERT_EQ(b[stts + 7], 1); // one entry
    putBE32(b, stts + 12, 0x90000000u);
    ASSERT_TRUE(writeFile(path, b));
    EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream_tags=timecode -of csv=p=0 '" + path + "'"),
              "01:00:00:00\n");
    const Opened o = openFile(path);
    ASSERT_EQ(o.status, Errors::Success);
    EXPECT_EQ(u8(o.store->startTimeCodeText()), "01:00:00:00");
}

// The sound format of AVI files (format tag, extensible sub-format, depth,
// channels, rate), as ffmpeg writes it beside pictures: the located sound is
// what ffmpeg decodes, or the file is refused with the reason.
TEST(AviHeaderFields, SoundReadAsFfmpegDecodesItOrRefused)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    registerFileFormats();
    struct Case {
        const char* options; // ffmpeg's sound options
        uint32_t codec;      // 0: refused
        uint32_t channels, rate;
        const char* raw; // ffmpeg's decode in the stored sample format
    } cases[] = {
        {"-c:a pcm_u8 -ac 1 -ar 8000", audioPcm8, 1, 8000, "u8"},
        {"-c:a pcm_s16le -ac 2 -ar 48000", audioPcm16, 2, 48000, "s16le"},
        {"-c:a pcm_s16le -ac 6 -ar 48000", audioPcm16, 6, 48000, "s16le"},
        {"-c:a pcm_s16le -ac 2 -ar 96000", audioPcm16, 2, 96000, "s16le"},
        {"-c:a pcm_s24le -ac 2 -ar 48000", audioPcm24, 2, 48000, "s24le"},
        {"-c:a pcm_s32le -ac 8 -ar 44100", audioPcm32, 8, 44100, "s32le"},
        {"-c:a pcm_f32le -ac 2 -ar 48000", 0, 0, 0, "floating-point"},
        {"-c:a pcm_alaw -ac 1 -ar 8000", 0, 0, 0, "linear PCM"},
        {"-c:a pcm_mulaw -ac 1 -ar 8000", 0, 0, 0, "linear PCM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        TempDir dir;
        const std::string path = dir.file("clip.avi");
        int rc = 0;
        run("ffmpeg -v error -f lavfi -i testsrc2=s=40x6:r=25 -f lavfi -i sine=f=997:r=48000 -t 0.4 -c:v rawvideo "
            "-pix_fmt uyvy422 " +
                std::string(c.options) + " '" + path + "' 2>&1",
            &rc);
        ASSERT_EQ(rc, 0);
        testing::internal::CaptureStderr();
        const Opened o = openFile(path);
        const std::string log = testing::internal::GetCapturedStderr();
        if (!c.codec) {
            EXPECT_EQ(o.status, Errors::Unsupported) << log;
            EXPECT_NE(log.find("sound"), std::string::npos) << log;
            continue;
        }
        ASSERT_EQ(o.status, Errors::Success) << log;
        const AudioFormat a = o.parser->mediaFormat().audio;
        EXPECT_EQ(a.codec, c.codec);
        EXPECT_EQ(a.channelCount, c.channels);
        EXPECT_EQ(a.sampleRate, c.rate);
        const std::string theirs = run("ffmpeg -v error -i '" + path + "' -map 0:a -f " + c.raw + " - 2>/dev/null");
        ASSERT_FALSE(theirs.empty());
        const std::string ours = locatedSound(*o.parser, path, a.sampleRate);
        EXPECT_TRUE(ours == theirs) << ours.size() << " bytes against " << theirs.size() << (ours.size() < 100 ? " " + ours : "");
    }
}

// Picture sizes other than the usual: odd widths, widths that do not fill
// a 'v210' block of 48 pixels, single rows. Each reads as ffmpeg decodes it.
TEST(HeaderFields, PictureSizesReadAsFfmpegDecodesThem)
{
    REQUIRE_FFMPEG();
    registerFileFormats();
    struct Coding {
        const char* what;
        const char* options;
        uint32_t codec;
        bool evenWidthOnly; // ffmpeg writes none of odd width
    } codings[] = {
        {"UYVY", "-c:v rawvideo -pix_fmt uyvy422", image2vuy, false},
        {"v210", "-c:v v210", imageV210, true},
        {"r210", "-c:v r210", imageR210, false},
        {"BGRA", "-c:v rawvideo -pix_fmt bgra", imageBgra, false},
    };
    // Four rows or more where the width is even: ffmpeg's own 'v210' of
    // fewer or of an odd count is not the picture it stored.
    const uint32_t sizes[][2] = {{2, 4}, {47, 5}, {48, 4}, {50, 6}, {97, 3}, {722, 4}};
    for (const char* file : {"clip.avi", "clip.mov"})
        for (const auto& k : codings)
            for (const auto& s : sizes) {
                if (k.evenWidthOnly && s[0] % 2)
                    continue;
                PictureCase c{k.what, k.options, nullptr, k.codec, ""};
                c.width = s[0];
                c.height = s[1];
                SCOPED_TRACE(std::string(file) + " " + std::to_string(s[0]) + "x" + std::to_string(s[1]));
                checkPictureCase(c, file);
            }
}
