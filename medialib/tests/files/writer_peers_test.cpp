// The header fields our writers write, read back by other tools: for each
// value a recording can take (picture codec and size, frame rate, timecode
// start, sound depth, channels and rate), ffprobe and ffmpeg read the file
// without complaint and say what was recorded, or the writer refuses the
// take before any file is made.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestWatchdog.h"
#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"
#include "util/TimeCode.h"

using namespace MediaLib;
using namespace filestest;

namespace {

// A take of 'frames' pictures, each followed by its sound, with a start
// timecode when 'start' is given; the writer's result at open and at close
// and the file it made.
struct Recorded {
    int opened = -1, closed = -1;
    std::string path;
};

Recorded record(const TempDir& dir, const std::string& name, const MediaFormat& f, int frames,
                const QMX::Util::CTimeCode* start = nullptr)
{
    registerFileFormats();
    Recorded out;
    auto stream = clipStream(dir.wpath(), u16(name), f);
    if (start)
        stream->metadata()->setStartTimeCode(*start);
    std::shared_ptr<FileWriter> writer;
    EXPECT_EQ(FileWriter::create(f, writer), Errors::Success);
    out.opened = writer->setStream(stream);
    if (out.opened != 0)
        return out;
    int64_t soundDone = 0;
    for (int i = 0; i < frames; ++i) {
        MediaData picture = videoFrame(f, i, uint32_t(i + 1));
        EXPECT_EQ(writer->write(picture), 0);
        if (!f.audio.codec)
            continue;
        const int64_t until = int64_t(i + 1) * f.frameDuration * f.audio.sampleRate / f.frameDurationScale;
        MediaData sound = audioBlock(f, soundDone, uint32_t(until - soundDone), uint32_t(i + 7));
        soundDone = until;
        EXPECT_EQ(writer->write(sound), 0);
    }
    out.closed = writer->close();
    out.path = u8(writer->clipFileName());
    return out;
}

// One ffprobe value of a stream ("v:0", "a:0", "d:0").
std::string probe(const std::string& path, const std::string& stream, const std::string& entry)
{
    std::string out = run("ffprobe -v error -select_streams " + stream + " -show_entries " + entry +
                          " -of default=nw=1:nk=1 '" + path + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Sound of every depth at every rate and with one, two and sixteen
// channels: ffprobe and mediainfo read the rate, the channels and the
// length recorded, and so does our reader. Returns nothing; fails the test.
void checkSound(int32_t container)
{
    struct Depth {
        uint32_t codec;
        const char* name;
    };
    const Depth depths[] = {
        {audioPcm8, "8-bit"}, {audioPcm16, "16-bit"}, {audioPcm24, "24-bit"}, {audioPcm32, "32-bit"}};
    const uint32_t rates[] = {44100, 48000, 96000};
    const uint32_t channels[] = {1, 2, 16};
    int n = 0;
    for (const Depth& depth : depths)
        for (uint32_t rate : rates) {
            const uint32_t count = channels[n++ % 3];
            SCOPED_TRACE(std::string(depth.name) + ", " + std::to_string(rate) + " Hz, " + std::to_string(count) +
                         " channels");
            sdtest::beat();
            MediaFormat f = aviFormat(container == containerTga ? imageBgra : imageV210, 64, 36, 1000, 25000);
            f.container = container;
            f.audio.codec = depth.codec;
            f.audio.channelCount = count;
            f.audio.sampleRate = rate;
            TempDir dir;
            const Recorded r = record(dir, "Take", f, 5);
            if (container == containerMov && depth.codec == audioPcm8) {
                // Linear PCM descriptions say signed samples; 8-bit sound is
                // offset binary. Refused before a file is made.
                EXPECT_NE(r.opened, 0);
                EXPECT_FALSE(std::ifstream(dir.file("Take.mov")).good());
                continue;
            }
            ASSERT_EQ(r.opened, 0);
            ASSERT_EQ(r.closed, 0);
            // A picture sequence's sound is the WAV file beside its folder.
            const std::string path = container == containerTga ? r.path + ".wav" : r.path;
            EXPECT_EQ(peerComplaints(path), "");
            if (container == containerTga && haveTool("sox")) {
                EXPECT_EQ(run("sox --i -r '" + path + "'"), std::to_string(rate) + "\n");
                EXPECT_EQ(run("sox --i -c '" + path + "'"), std::to_string(count) + "\n");
                EXPECT_EQ(run("sox --i -s '" + path + "'"), std::to_string(rate / 5) + "\n");
            }
            EXPECT_EQ(probe(path, "a:0", "stream=sample_rate,channels"),
                      std::to_string(rate) + "\n" + std::to_string(count));
            if (haveTool("mediainfo")) {
                EXPECT_EQ(run("mediainfo --Inform='Audio;%SamplingRate%' '" + path + "'"), std::to_string(rate) + "\n");
            }
            const Opened o = openFile(path);
            ASSERT_EQ(o.status, Errors::Success);
            EXPECT_EQ(o.parser->mediaFormat().audio.sampleRate, rate);
        }
}

// Pictures of every codec the writers take, at the switcher's sizes and at
// an odd one: each file decodes in ffmpeg without complaint at its size, or
// the take is refused before a file is made.
void checkPictures(int32_t container)
{
    struct Codec {
        uint32_t code;
        const char* name;
    };
    const Codec codecs[] = {{image2vuy, "2vuy"}, {imageV210, "v210"}, {imageR210, "r210"}, {imageBgra, "BGRA"}};
    struct Size {
        uint32_t width, height, fieldOrder;
    };
    const Size sizes[] = {{720, 486, 3}, {1920, 1080, 2}, {721, 487, 1}};
    for (const Codec& codec : codecs)
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(codec.name) + ", " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
            sdtest::beat();
            MediaFormat f = aviFormat(codec.code, size.width, size.height, 1001, 30000);
            f.container = container;
            f.image.fieldOrder = size.fieldOrder;
            TempDir dir;
            const Recorded r = record(dir, "Take", f, 2);
            // Half pixel pairs at the ends of the rows are the one layout refused.
            const bool halfPairs = codec.code == image2vuy && size.width % 2;
            if (r.opened != 0 || halfPairs) {
                EXPECT_TRUE(halfPairs) << r.opened;
                EXPECT_EQ(r.opened, Errors::Unsupported);
                EXPECT_FALSE(std::ifstream(dir.file(container == containerAvi ? "Take.avi" : "Take.mov")).good());
                EXPECT_FALSE(std::ifstream(dir.file("Take.mp4")).good());
                if (r.opened == 0) {
                    EXPECT_EQ(peerComplaints(r.path), "");
                }
                continue;
            }
            ASSERT_EQ(r.closed, 0);
            EXPECT_EQ(peerComplaints(r.path), "");
            EXPECT_EQ(probe(r.path, "v:0", "stream=width,height,r_frame_rate"),
                      std::to_string(size.width) + "\n" + std::to_string(size.height) + "\n30000/1001");
        }
}

// Every frame rate of the switcher, each with a start timecode at the last
// frame of the day, and the drop-frame rates also at minute and ten-minute
// boundaries: ffprobe reads the rate and the frame count; in movies
// ffprobe and mediainfo read the timecode track's start, drop frame shown
// by ';'; exiftool reads the start and its format from the XMP of every
// container; and our reader opens the take at the same start.
void checkRates(int32_t container)
{
    using namespace QMX::Util;
    struct Rate {
        int64_t duration, scale;
        int code;
        const char* start;
        const char* rate;
        const char* timeFormat;
    };
    // clang-format off
    const Rate rates[] = {
        {1001, 24000, kRate23_976,    "23:59:59:23", "24000/1001", "23976Timecode"},
        {1000, 24000, kRate24,        "23:59:59:23", "24/1",       "24Timecode"},
        {1000, 25000, kRate25,        "23:59:59:24", "25/1",       "25Timecode"},
        {1001, 30000, kRate29_97,     "23:59:59:29", "30000/1001", "2997NonDropTimecode"},
        {1001, 30000, kRate29_97Drop, "23:59:59;29", "30000/1001", "2997DropTimecode"},
        {1001, 30000, kRate29_97Drop, "00:09:59;29", "30000/1001", "2997DropTimecode"},
        {1001, 30000, kRate29_97Drop, "00:01:00;02", "30000/1001", "2997DropTimecode"},
        {1000, 30000, kRate30,        "00:00:00:00", "30/1",       "30Timecode"},
        {1000, 50000, kRate50,        "23:59:59:49", "50/1",       "50Timecode"},
        {1001, 60000, kRate59_94,     "23:59:59:59", "60000/1001", "5994NonDropTimecode"},
        {1001, 60000, kRate59_94Drop, "23:59:59;59", "60000/1001", "5994DropTimecode"},
        {1001, 60000, kRate59_94Drop, "00:09:59;59", "60000/1001", "5994DropTimecode"},
        {1001, 60000, kRate59_94Drop, "00:01:00;04", "60000/1001", "5994DropTimecode"},
        {1000, 60000, kRate60,        "12:34:56:07", "60/1",       "60Timecode"},
    };
    // clang-format on
    for (const Rate& rate : rates) {
        SCOPED_TRACE(std::string(rate.rate) + ", start " + rate.start);
        sdtest::beat();
        MediaFormat f = aviFormat(image2vuy, 64, 36, rate.duration, rate.scale);
        f.container = container;
        f.audio.codec = audioPcm24;
        f.audio.channelCount = 2;
        f.audio.sampleRate = 48000;
        TempDir dir;
        const CTimeCode start(rate.code, std::string(rate.start));
        ASSERT_EQ(start.toString(), rate.start);
        const Recorded r = record(dir, "Take", f, 10, &start);
        ASSERT_EQ(r.opened, 0);
        ASSERT_EQ(r.closed, 0);
        EXPECT_EQ(peerComplaints(r.path), "");
        EXPECT_EQ(probe(r.path, "v:0", "stream=r_frame_rate,nb_frames"), std::string(rate.rate) + "\n10");
        if (container != containerAvi) {
            EXPECT_EQ(probe(r.path, "d:0", "stream_tags=timecode"), rate.start);
            if (haveTool("mediainfo")) {
                EXPECT_EQ(run("mediainfo --Inform='Other;%TimeCode_FirstFrame%' '" + r.path + "'"),
                          std::string(rate.start) + "\n");
            }
        }
        if (haveTool("exiftool")) {
            EXPECT_EQ(run("exiftool -n -s3 -XMP-xmpDM:StartTimecodeTimeValue -XMP-xmpDM:StartTimecodeTimeFormat '" +
                          r.path + "'"),
                      std::string(rate.start) + "\n" + rate.timeFormat + "\n");
        }
        const Opened o = openFile(r.path);
        ASSERT_EQ(o.status, Errors::Success);
        EXPECT_EQ(o.store->startTimeCode().toString(), rate.start);
        EXPECT_EQ(o.store->isDropFrame(), timecodeRateIsDropFrame(rate.code));
        EXPECT_EQ(o.store->frameCount(), 10);
    }
}

} // namespace

// A sound rate the movie description's 16.16 field cannot hold (96 kHz)
// was cut to 16 bits: the MP4's sound played at 30464 Hz in other tools.
TEST(WriterPeers, SoundInAvi)
{
    REQUIRE_FFMPEG();
    checkSound(containerAvi);
}

TEST(WriterPeers, SoundInMov)
{
    REQUIRE_FFMPEG();
    checkSound(containerMov);
}

TEST(WriterPeers, SoundInMp4)
{
    REQUIRE_FFMPEG();
    checkSound(containerMp4);
}

TEST(WriterPeers, SoundInSideCarWav)
{
    REQUIRE_FFMPEG();
    checkSound(containerTga);
}

// An odd-width '2vuy' picture (rows ending in half a pixel pair) was
// written, and ffmpeg found every frame short and decoded none.
TEST(WriterPeers, PicturesInAvi)
{
    REQUIRE_FFMPEG();
    checkPictures(containerAvi);
}

TEST(WriterPeers, PicturesInMov)
{
    REQUIRE_FFMPEG();
    checkPictures(containerMov);
}

TEST(WriterPeers, PicturesInMp4)
{
    REQUIRE_FFMPEG();
    checkPictures(containerMp4);
}

TEST(WriterPeers, FrameRatesAndTimecodeStartsInAvi)
{
    REQUIRE_FFMPEG();
    checkRates(containerAvi);
}

TEST(WriterPeers, FrameRatesAndTimecodeStartsInMov)
{
    REQUIRE_FFMPEG();
    checkRates(containerMov);
}

TEST(WriterPeers, FrameRatesAndTimecodeStartsInMp4)
{
    REQUIRE_FFMPEG();
    checkRates(containerMp4);
}

// 'r210' pictures hold 10-bit RGB at video levels (black 64, white 940),
// the capture card's layout of that code; ffmpeg decodes the same code
// values from our AVI and movie files, also under the tag "R210" (which
// both it and our reader take for 'r210'). ffmpeg shows RGB as full range
// whatever the file: neither the AVI bitmap header nor the movie's 'colr'
// has a field that tells a decoder otherwise, so the words are kept.
TEST(WriterPeers, R210WordsDecodeToTheSameCodeValues)
{
    REQUIRE_FFMPEG();
    const uint32_t width = 64, height = 4;
    // Black, white, the primaries at video levels, then a ramp over every code.
    auto rgbAt = [](uint32_t x, uint32_t y, uint32_t& r, uint32_t& g, uint32_t& b) {
        static const uint32_t kBars[][3] = {{64, 64, 64}, {940, 940, 940}, {940, 64, 64}, {64, 940, 64}, {64, 64, 940}};
        if (y == 0 && x < 5) {
            r = kBars[x][0], g = kBars[x][1], b = kBars[x][2];
            return;
        }
        const uint32_t i = y * 64 + x;
        r = (i * 4) & 1023, g = (i * 4 + 1) & 1023, b = 1023 - ((i * 4 + 2) & 1023);
    };
    for (int32_t container : {containerAvi, containerMov}) {
        for (bool upperCaseTag : {false, true}) {
            if (upperCaseTag && container != containerAvi)
                continue;
            SCOPED_TRACE(std::string(container == containerAvi ? "AVI" : "MOV") + (upperCaseTag ? ", tag R210" : ""));
            MediaFormat f = aviFormat(imageR210, width, height, 1000, 25000);
            f.container = container;
            registerFileFormats();
            TempDir dir;
            auto stream = clipStream(dir.wpath(), u"Take", f);
            std::shared_ptr<FileWriter> writer;
            ASSERT_EQ(FileWriter::create(f, writer), Errors::Success);
            ASSERT_EQ(writer->setStream(stream), 0);
            MediaData picture = videoFrame(f, 0, 1);
            uint8_t* p = picture.buffer(0)->data;
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) {
                    uint32_t r, g, b;
                    rgbAt(x, y, r, g, b);
                    const uint32_t word = (r << 20) | (g << 10) | b;
                    uint8_t* at = p + y * f.image.bytesPerRow() + x * 4;
                    at[0] = uint8_t(word >> 24), at[1] = uint8_t(word >> 16), at[2] = uint8_t(word >> 8);
                    at[3] = uint8_t(word);
                }
            ASSERT_EQ(writer->write(picture), 0);
            ASSERT_EQ(writer->close(), 0);
            const std::string path = u8(writer->clipFileName());
            if (upperCaseTag) {
                std::vector<uint8_t> bytes = readFile(path);
                for (size_t at = 0; at + 4 <= std::min<size_t>(bytes.size(), 8192); ++at)
                    if (std::memcmp(&bytes[at], "r210", 4) == 0)
                        bytes[at] = 'R';
                ASSERT_TRUE(writeFile(path, bytes));
            }
            EXPECT_EQ(peerComplaints(path), "");
            EXPECT_EQ(openFile(path).parser->mediaFormat().image.codec, uint32_t(imageR210));
            // ffmpeg's planes: G, B, R, 16-bit little-endian codes.
            const std::string planes =
                run("ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt gbrp10le - 2>/dev/null");
            ASSERT_EQ(planes.size(), size_t(width * height * 2 * 3));
            auto code = [&](int plane, uint32_t x, uint32_t y) {
                const size_t at = (size_t(plane) * width * height + y * width + x) * 2;
                return uint32_t(uint8_t(planes[at])) | uint32_t(uint8_t(planes[at + 1])) << 8;
            };
            int wrong = 0;
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) {
                    uint32_t r, g, b;
                    rgbAt(x, y, r, g, b);
                    if (code(2, x, y) != r || code(0, x, y) != g || code(1, x, y) != b) {
                        if (wrong++ == 0)
                            ADD_FAILURE()
                                << "pixel " << x << "," << y << ": ffmpeg " << code(2, x, y) << " " << code(0, x, y)
                                << " " << code(1, x, y) << ", written " << r << " " << g << " " << b;
                    }
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}
