// TGA frame sequences: header, file length, numbering by time with holes,
// start-timecode numbering, digit overflow and the free-space refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "files_test_support.h"
#include "medialib/Codecs.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"

using namespace MediaLib;
using namespace filestest;

namespace {

MediaFormat tgaFormat(uint32_t width, uint32_t height)
{
    MediaFormat f;
    f.container = containerTga;
    f.frameDuration = 1000;
    f.frameDurationScale = 25000;
    f.image.codec = imageBgra;
    f.image.width = width;
    f.image.height = height;
    return f;
}

// A BGRA frame either plain or, as the encoder node makes them, with the
// header room in front of the pixels (holding stale bytes).
MediaData tgaFrame(const MediaFormat& f, int64_t index, bool headRoom, uint8_t orientation = 0)
{
    MediaFormat g = f;
    g.image.orientation = orientation;
    MediaData plain = videoFrame(g, index, uint32_t(index + 3));
    return headRoom ? withHeadRoom(plain, 32) : plain;
}

std::shared_ptr<FileWriter> openSequence(const TempDir& dir, const MediaFormat& f, int mode,
                                         const std::u16string& start = u"", int digits = 0, int* result = nullptr)
{
    registerFileFormats();
    auto stream = MediaStream::create();
    stream->setFormat(f);
    stream->setClipName(u"Take");
    stream->setClipPath(dir.wpath());
    if (!start.empty()) stream->metadata()->setStartTimeCodeText(start);
    if (digits) stream->metadata()->setInt64Text(MetaKeys::sequenceDigits, digits);
    std::shared_ptr<FileWriter> writer;
    EXPECT_EQ(FileWriter::create(f, writer), 0);
    writer->setNumberingMode(mode);
    int r = writer->setStream(stream);
    if (result) {
        *result = r;
    } else {
        EXPECT_EQ(r, 0);
    }
    return writer;
}

std::string frameFile(const TempDir& dir, const char* name) { return dir.path + "/Take/" + name; }

} // namespace

TEST(TgaSequence, HeaderLengthAndPixelsForBothBufferKinds)
{
    struct {
        bool headRoom;
        uint8_t orientation;
        uint8_t descriptor;
        uint32_t width, height;
    } cases[] = {{true, 0, 40, 1920, 1080}, {false, 0, 40, 64, 18}, {true, 1, 8, 64, 18}, {false, 1, 8, 64, 18}};
    for (const auto& c : cases) {
        TempDir dir;
        MediaFormat f = tgaFormat(c.width, c.height);
        auto writer = openSequence(dir, f, 0);
        MediaData frame = tgaFrame(f, 0, c.headRoom, c.orientation);
        std::vector<uint8_t> pixels(frame.buffer(0)->data, frame.buffer(0)->data + frame.buffer(0)->size);
        ASSERT_EQ(writer->write(frame), 0);
        auto b = readFile(frameFile(dir, "00000000.tga"));
        ASSERT_EQ(b.size(), 32u + c.width * c.height * 4u) << c.headRoom;
        const uint8_t header[18] = {14, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(c.width), uint8_t(c.width >> 8),
                                    uint8_t(c.height), uint8_t(c.height >> 8), 32, c.descriptor};
        EXPECT_EQ(std::memcmp(b.data(), header, 18), 0) << c.headRoom << int(c.orientation);
        for (int i = 18; i < 32; ++i) EXPECT_EQ(b[size_t(i)], 0) << "image ID byte " << i;
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), b.begin() + 32)) << c.headRoom;
        if (haveTool("ffprobe")) {
            EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 '" +
                          frameFile(dir, "00000000.tga") + "'"),
                      "targa," + std::to_string(c.width) + "," + std::to_string(c.height) + ",bgra\n");
        }
        EXPECT_EQ(writer->close(), 0);
    }
}

TEST(TgaSequence, NumberingByTime)
{
    struct Case {
        const char* name;
        int mode;
        const char16_t* start;
        std::vector<int64_t> times;
        std::vector<const char*> files;
        uint64_t first;
        int64_t headerBase;
    } cases[] = {
        {"holes for lost frames", 0, u"", {0, 1, 3}, {"00000000.tga", "00000001.tga", "00000003.tga"}, 0, 0},
        {"mode 0 from one hour", 0, u"01:00:00:00", {0, 1}, {"00000000.tga", "00000001.tga"}, 0, 90000},
        {"mode 1 from one hour", 1, u"01:00:00:00", {0, 2}, {"00090000.tga", "00090002.tga"}, 90000, 0},
        {"an early frame never overwrites", 0, u"", {0, 1, 1, 0}, {"00000000.tga", "00000001.tga", "00000002.tga", "00000003.tga"}, 0, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        MediaFormat f = tgaFormat(16, 4);
        auto writer = openSequence(dir, f, c.mode, c.start);
        auto* seq = dynamic_cast<FileWriterSeq*>(writer.get());
        ASSERT_NE(seq, nullptr);
        EXPECT_EQ(seq->firstNumber(), c.first) << c.name;
        EXPECT_EQ(seq->headerNumberBase(), c.headerBase) << c.name;
        EXPECT_EQ(writer->stream()->metadata()->sequenceStart(), int64_t(c.first)) << c.name;
        for (int64_t t : c.times) {
            MediaData frame = tgaFrame(f, t, false);
            EXPECT_EQ(writer->write(frame), 0) << c.name;
        }
        for (const char* name : c.files) EXPECT_EQ(fileSize(frameFile(dir, name)), 32 + 16 * 4 * 4) << c.name << " " << name;
        if (c.times.size() == 3) {
            EXPECT_LT(fileSize(frameFile(dir, "00000002.tga")), 0) << "number 2 is missing";
        }
    }
}

TEST(TgaSequence, RefusalsAndFailures)
{
    MediaFormat f = tgaFormat(16, 4);
    // Numbers that no longer fit the digits: 29, and so for every later frame.
    {
        TempDir dir;
        auto writer = openSequence(dir, f, 0, u"", 2);
        MediaData first = tgaFrame(f, 0, false);
        EXPECT_EQ(writer->write(first), 0);
        MediaData last = tgaFrame(f, 99, false);
        EXPECT_EQ(writer->write(last), 0);
        EXPECT_EQ(fileSize(frameFile(dir, "99.tga")), 32 + 256);
        MediaData beyond = tgaFrame(f, 100, false);
        EXPECT_EQ(writer->write(beyond), Errors::OutOfFileNumbers);
        MediaData later = tgaFrame(f, 101, false);
        EXPECT_EQ(writer->write(later), Errors::OutOfFileNumbers);
    }
    // Less than 90,000,000 bytes free in the clip folder: 20, nothing opened.
    {
        TempDir dir;
        FileWriter::setFreeSpaceFunction([](const std::string&, uint64_t& available) {
            available = 89999999;
            return true;
        });
        int result = 0;
        openSequence(dir, f, 0, u"", 0, &result);
        EXPECT_EQ(result, Errors::DiskFull);
        struct stat st;
        EXPECT_NE(::stat((dir.path + "/Take").c_str(), &st), 0) << "no folder made";
        FileWriter::setFreeSpaceFunction([](const std::string&, uint64_t& available) {
            available = 90000000;
            return true;
        });
        openSequence(dir, f, 0, u"", 0, &result);
        EXPECT_EQ(result, 0) << "exactly the limit is enough";
        FileWriter::setFreeSpaceFunction(nullptr);
    }
    // A clip path that does not exist yet is not judged; its folder cannot be made: 5.
    {
        int result = 0;
        registerFileFormats();
        auto stream = MediaStream::create();
        stream->setFormat(f);
        stream->setClipName(u"Take");
        stream->setClipPath(u"/nonexistent/place");
        std::shared_ptr<FileWriter> writer;
        FileWriter::create(f, writer);
        result = writer->setStream(stream);
        EXPECT_EQ(result, Errors::CannotOpenFile);
    }
    // A frame file that cannot be created: 5.
    {
        TempDir dir;
        auto writer = openSequence(dir, f, 0);
        ::mkdir((dir.path + "/Take/00000000.tga").c_str(), 0777); // a folder in the file's place
        MediaData frame = tgaFrame(f, 0, false);
        EXPECT_EQ(writer->write(frame), Errors::CannotOpenFile);
    }
}

TEST(TgaSequence, MakeHeaderForStills)
{
    MediaData d;
    d.format = tgaFormat(720, 486);
    uint8_t header[18];
    ASSERT_EQ(FileWriterTGA::makeHeader(d, header), 0);
    EXPECT_EQ(header[12] | (header[13] << 8), 720);
    EXPECT_EQ(header[14] | (header[15] << 8), 486);
    EXPECT_EQ(header[17], 40);
    const uint32_t* codes = FileWriterTGA(d.format).acceptedImageCodecs();
    EXPECT_EQ(codes[0], uint32_t(imageBgra));
    EXPECT_EQ(codes[1], 0u);
}

// Width and height are 16-bit header fields: a picture past 65535 either
// way is refused before anything is written (no folder for a take of them,
// no frame file for one such frame), never stored under a cut size.
TEST(TgaSequence, PicturesTheHeaderCannotHoldAreRefusedBeforeAnyFile)
{
    struct Case {
        uint32_t width, height;
        bool fits;
    } cases[] = {{65536, 1, false}, {1, 65536, false}, {65535, 1, true}, {1, 65535, true}};
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
        MediaData still;
        still.format = tgaFormat(c.width, c.height);
        uint8_t header[18];
        EXPECT_EQ(FileWriterTGA::makeHeader(still, header), c.fits ? Errors::Success : Errors::TooLargeForFile) << what;
        if (c.fits) {
            EXPECT_EQ(header[12] | (header[13] << 8), int(c.width)) << what;
            EXPECT_EQ(header[14] | (header[15] << 8), int(c.height)) << what;
        }
        // A take of such pictures: refused at the start, no folder made.
        {
            TempDir dir;
            int result = -1;
            openSequence(dir, tgaFormat(c.width, c.height), 0, u"", 0, &result);
            EXPECT_EQ(result, c.fits ? int(Errors::Success) : int(Errors::TooLargeForFile)) << what;
            struct stat st;
            EXPECT_EQ(::stat((dir.path + "/Take").c_str(), &st) == 0, c.fits) << what;
        }
        // One such frame in a take whose size was not known ahead: no file for it.
        {
            TempDir dir;
            auto writer = openSequence(dir, tgaFormat(0, 0), 0);
            MediaData frame = tgaFrame(tgaFormat(c.width, c.height), 0, false);
            EXPECT_EQ(writer->write(frame), c.fits ? int(Errors::Success) : int(Errors::TooLargeForFile)) << what;
            EXPECT_EQ(fileSize(frameFile(dir, "00000000.tga")), c.fits ? 32 + int64_t(c.width) * c.height * 4 : -1)
                << what;
        }
    }
}

// The side-car sound on a disk that fills up (a 64 KiB file system of the
// test's own): the write that fails says the disk is full, which ends the
// take at once, and the file closes whole, its sizes those of the whole
// sample frames it holds.
TEST(SideCarSound, AFullDiskIsReportedAndTheFileClosesWhole)
{
    TempDir dir;
    const std::string mountPoint = dir.file("small");
    const int code = inSmallFileSystem(mountPoint, "64k", [&] {
        // The space check before a take lets it start; the writes then find out.
        FileWriter::setFreeSpaceFunction([](const std::string&, uint64_t& available) {
            available = uint64_t(1) << 40;
            return true;
        });
        MediaFormat f;
        f.container = containerWav;
        f.audio.codec = audioPcm16;
        f.audio.channelCount = 3; // 6-byte sample frames: a cut inside one shows
        f.audio.sampleRate = 48000;
        std::shared_ptr<FileWriter> writer;
        if (FileWriterWav::create(f, writer) != 0 || writer->setStream(clipStream(u16(mountPoint), u"Sound", f)) != 0)
            return 10;
        int result = 0;
        for (int i = 0; i < 100 && result == 0; ++i) {
            MediaData block = audioBlock(f, int64_t(i) * 333, 333, uint8_t(i));
            result = writer->write(block);
        }
        if (result != Errors::DiskFull) return 11;
        if (writer->close() != 0) return 12;
        const auto bytes = readFile(mountPoint + "/Sound.wav");
        if (bytes.size() < 20 || bytes.size() < 28 + size_t(le32(bytes, 16))) return 13;
        const uint32_t header = 28 + le32(bytes, 16); // behind the format record: "data" and its size
        const uint32_t data = uint32_t(bytes.size() - header);
        if (data == 0 || data % 6 != 0) return 14;
        if (le32(bytes, header - 4) != data || le32(bytes, 4) != data + header - 8) return 15;
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "no file system of the test's own can be mounted here";
    const char* const said[] = {"", "the writer did not open", "the full disk was not reported as such",
                                "the file did not close", "no file", "the data ends inside a sample frame",
                                "the header's sizes are not the file's"};
    EXPECT_EQ(code, 0) << (code >= 10 && code <= 15 ? said[code - 9] : "");
}
