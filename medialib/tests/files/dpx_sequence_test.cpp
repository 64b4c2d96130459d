// DPX and Cineon frame sequences: the header as written, the side-car sound,
// reading sequences back (ours and ffmpeg's), and ffmpeg and exiftool as
// independent readers of our files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "files/DirectIo.h"
#include "files/DpxHeader.h"
#include "files_test_support.h"
#include "medialib/Codecs.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"
#include "pixconv/PixelConvert.h"
#include "util/TimeCode.h"

using namespace MediaLib;
using namespace filestest;

namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t o)
{
    return (uint32_t(b[o]) << 24) | (uint32_t(b[o + 1]) << 16) | (uint32_t(b[o + 2]) << 8) | b[o + 3];
}
uint16_t be16(const std::vector<uint8_t>& b, size_t o) { return uint16_t((b[o] << 8) | b[o + 1]); }
float beFloat(const std::vector<uint8_t>& b, size_t o)
{
    uint32_t bits = be32(b, o);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
std::string text(const std::vector<uint8_t>& b, size_t at, size_t n)
{
    return std::string(b.begin() + long(at), b.begin() + long(at + n));
}
bool all(const std::vector<uint8_t>& b, size_t at, size_t n, uint8_t v)
{
    for (size_t i = at; i < at + n; ++i)
        if (b[i] != v)
            return false;
    return true;
}

MediaFormat dpxFormat(uint32_t width, uint32_t height, int64_t duration = 1000, int64_t scale = 25000,
                      int32_t container = containerDpx)
{
    MediaFormat f;
    f.container = container;
    f.frameDuration = duration;
    f.frameDurationScale = scale;
    f.image.codec = imageR10b;
    f.image.width = width;
    f.image.height = height;
    f.image.fieldOrder = 1;
    return f;
}

MediaFormat withSound(MediaFormat f, uint32_t codec = audioPcm24)
{
    f.audio.codec = codec;
    f.audio.channelCount = 2;
    f.audio.sampleRate = 48000;
    return f;
}

// An 'R10b' frame as the encoder node delivers it: header room in front of
// the pixels, holding stale bytes.
MediaData roomyFrame(const MediaFormat& f, int64_t index, uint32_t seed)
{
    return withHeadRoom(videoFrame(f, index, seed), 2048);
}

struct Sequence {
    std::shared_ptr<MediaStream> stream;
    std::shared_ptr<FileWriter> writer;
    int openResult = -1;
};

Sequence openSequence(const TempDir& dir, const MediaFormat& f, const std::u16string& name = u"Take1",
                      const std::u16string& prefix = u"", int mode = 0, const std::u16string& start = u"",
                      bool dropFrame = false)
{
    registerFileFormats();
    Sequence s;
    s.stream = MediaStream::create();
    s.stream->setFormat(f);
    s.stream->setSequencePrefix(prefix);
    s.stream->setClipName(name);
    s.stream->setClipPath(dir.wpath());
    s.stream->metadata()->setTapeName(u"Reel 7");
    if (dropFrame)
        s.stream->metadata()->setStartTimeCode(QMX::Util::CTimeCode(
            f.hasFrameRate(59.94f) ? QMX::Util::kRate59_94Drop : QMX::Util::kRate29_97Drop, u8(start)));
    else if (!start.empty())
        s.stream->metadata()->setStartTimeCodeText(start);
    EXPECT_EQ(FileWriter::create(f, s.writer), 0);
    s.writer->setNumberingMode(mode);
    s.openResult = s.writer->setStream(s.stream);
    return s;
}

// A fresh stream on a sequence folder, as the program opens a clip.
std::shared_ptr<MediaStream> readerStream(const std::string& folder, const std::string& name, int32_t container,
                                          const std::u16string& prefix)
{
    registerFileFormats();
    auto stream = MediaStream::create();
    stream->metadata()->setInt64Text(MetaKeys::videoContainer, container);
    stream->setSequencePrefix(prefix);
    stream->metadata()->setClipName(u16(name));
    stream->metadata()->setClipPath(u16(folder));
    return stream;
}

// The sequence in folder/Clip opened at 25 frames per second, with what the
// reader logged while opening it.
std::shared_ptr<MediaStream> openLogged(const std::string& folder, int32_t container, const std::u16string& prefix,
                                        std::string& log)
{
    auto stream = readerStream(folder, "Clip", container, prefix);
    MediaFormat hint;
    hint.container = container;
    hint.frameDuration = 1;
    hint.frameDurationScale = 25;
    stream->setFormat(hint);
    testing::internal::CaptureStderr();
    stream->open();
    log = testing::internal::GetCapturedStderr();
    return stream;
}

std::string exif(const std::string& path, const std::string& tag)
{
    std::string out = run("exiftool -s3 -" + tag + " '" + path + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The time code ffprobe reads from a frame file (empty for none, or its complaint).
std::string ffprobeTimeCode(const std::string& path)
{
    std::string tc = run("ffprobe -v error -show_entries frame_tags=timecode -of csv=p=0 '" + path + "' 2>&1");
    tc.erase(std::remove_if(tc.begin(), tc.end(), [](char x) { return x == ',' || x == '\n'; }), tc.end());
    return tc;
}

// 10-bit R, G, B codes of every pixel of an 'R10b' picture after our converter
// (to 'R10l', the little-endian packing of the same codes).
// A picture in another packing of the same codes ('R10l' itself, 'r210')
// goes through the converter from that packing.
std::vector<uint16_t> ourCodes(const uint8_t* pixels, uint32_t rowBytes, uint32_t width, uint32_t height,
                               uint32_t from = pixconv::kFormatR10b)
{
    std::vector<uint8_t> converted(size_t(width) * 4 * height);
    if (from == pixconv::kFormatR10l) {
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(&converted[size_t(y) * width * 4], pixels + size_t(y) * rowBytes, width * 4);
    } else {
        auto convert = pixconv::selectPixelConverter(from, pixconv::kFormatR10l, 0);
        EXPECT_NE(convert, nullptr);
        if (!convert)
            return {};
        convert(width, int32_t(height), converted.data(), int32_t(width * 4), pixels, int32_t(rowBytes));
    }
    std::vector<uint16_t> codes;
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        const uint32_t w = le32(converted, 4 * i);
        codes.push_back(uint16_t(w >> 22));
        codes.push_back(uint16_t((w >> 12) & 0x3FF));
        codes.push_back(uint16_t((w >> 2) & 0x3FF));
    }
    return codes;
}

// The same as ffmpeg decodes the file: planar G, B, R 16-bit little-endian codes.
std::vector<uint16_t> ffmpegCodes(const std::string& path, uint32_t width, uint32_t height)
{
    std::string raw = run("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt gbrp10le - 2>/dev/null");
    const size_t plane = size_t(width) * height;
    if (raw.size() != plane * 6)
        return {};
    auto at = [&](size_t p, size_t i) {
        return uint16_t(uint8_t(raw[2 * (p * plane + i)]) | (uint8_t(raw[2 * (p * plane + i) + 1]) << 8));
    };
    std::vector<uint16_t> codes;
    for (size_t i = 0; i < plane; ++i) {
        codes.push_back(at(2, i)); // R
        codes.push_back(at(0, i)); // G
        codes.push_back(at(1, i)); // B
    }
    return codes;
}

// The one-frame DPX clip in 'folder' (frame file 'path', prefix "Clip"):
// refused with 'reason' in the log when 'status' is not 0, else opened as
// 'codec' and located to the picture ffmpeg decodes, rows in the file's order.
void expectReadAsFfmpegDecodes(const std::string& folder, const std::string& path, int status, uint32_t codec,
                               const char* reason, uint32_t width, uint32_t height, uint8_t orientation = 0)
{
    std::string log;
    auto stream = openLogged(folder, containerDpx, u"Clip", log);
    ASSERT_EQ(int(stream->status()), status) << log;
    if (status != 0) {
        EXPECT_NE(log.find(reason), std::string::npos) << log;
        return;
    }
    const MediaFormat back = stream->format();
    ASSERT_EQ(back.image.codec, codec);
    EXPECT_EQ(back.image.orientation, orientation);
    const auto file = readFile(path);
    int offset = 0, size = 0;
    ASSERT_EQ(stream->parser()->imageDataRange(file.data(), offset, size), 0);
    const uint32_t row = back.image.bytesPerRow();
    ASSERT_EQ(size_t(size), size_t(row) * height);
    ASSERT_LE(size_t(offset) + size_t(size), file.size());
    const uint8_t* pixels = file.data() + offset;
    if (codec != imageRgb24 && codec != imageRgba) {
        const auto ours = ourCodes(pixels, row, width, height, QMXPixelConversionCodec::pixelFormatOf(int(codec)));
        const auto theirs = ffmpegCodes(path, width, height);
        ASSERT_EQ(theirs.size(), size_t(width) * height * 3);
        EXPECT_TRUE(ours == theirs);
        return;
    }
    const uint32_t bytes = codec == imageRgb24 ? 3 : 4;
    const std::string theirs = run("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt " +
                                   (bytes == 3 ? "rgb24" : "rgba") + " - 2>/dev/null");
    ASSERT_EQ(theirs.size(), size_t(bytes) * width * height);
    for (uint32_t y = 0; y < height; ++y)
        EXPECT_EQ(std::memcmp(pixels + y * row, theirs.data() + y * bytes * width, bytes * width), 0) << y;
}

} // namespace

TEST(DpxWriter, HeaderAsWritten)
{
    TempDir dir;
    MediaFormat f = dpxFormat(1920, 1080);
    Sequence s = openSequence(dir, f, u"Take1", u"Take1_", 0, u"01:00:00:00");
    ASSERT_EQ(s.openResult, 0);
    MediaData frame = roomyFrame(f, 0, 5);
    std::vector<uint8_t> pixels(frame.buffer(0)->data, frame.buffer(0)->data + frame.buffer(0)->size);
    ASSERT_EQ(s.writer->write(frame), 0);
    EXPECT_EQ(frame.buffer(0)->size, pixels.size()) << "the data keeps its view";
    const std::string path = dir.path + "/Take1/Take1_00000000.dpx";
    auto b = readFile(path);
    ASSERT_EQ(b.size(), 8296448u);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), b.begin() + 2048));

    // File information.
    EXPECT_EQ(text(b, 0, 4), "SDPX");
    EXPECT_EQ(be32(b, 4), 2048u);
    EXPECT_EQ(text(b, 8, 8), std::string("V2.0\0\0\0\0", 8));
    EXPECT_EQ(be32(b, 16), 8296448u);
    EXPECT_EQ(be32(b, 20), 0u);
    EXPECT_EQ(be32(b, 24), 1664u);
    EXPECT_EQ(be32(b, 28), 384u);
    EXPECT_EQ(be32(b, 32), 0u);
    // Texts are followed by zeros (a 0xFF fill reads as part of the text in other tools).
    EXPECT_EQ(text(b, 36, 20), std::string("Take1_00000000.dpx\0\0", 20));
    EXPECT_TRUE(all(b, 56, 80, 0));
    const std::string date = text(b, 136, 23);
    EXPECT_EQ(date.size(), 23u);
    EXPECT_EQ(date.substr(19), ":+00") << date;
    EXPECT_EQ(b[159], 0);
    EXPECT_EQ(text(b, 160, 26), std::string("Vantrel Design - Reelkeep\0", 26));
    EXPECT_TRUE(all(b, 186, 74, 0));
    EXPECT_TRUE(all(b, 260, 400, 0));
    EXPECT_EQ(be32(b, 660), 0xFFFFFFFFu);
    EXPECT_TRUE(all(b, 664, 104, 0xFF));
    // Image information.
    EXPECT_EQ(be16(b, 768), 0);
    EXPECT_EQ(be16(b, 770), 1);
    EXPECT_EQ(be32(b, 772), 1920u);
    EXPECT_EQ(be32(b, 776), 1080u);
    EXPECT_EQ(be32(b, 780), 0u);
    EXPECT_EQ(be32(b, 784), 0u);
    EXPECT_EQ(beFloat(b, 788), 0.0f);
    EXPECT_EQ(be32(b, 792), 1023u);
    EXPECT_EQ(beFloat(b, 796), 2.046f);
    EXPECT_EQ(b[800], 50);
    EXPECT_EQ(b[801], 5);
    EXPECT_EQ(b[802], 5);
    EXPECT_EQ(b[803], 10);
    EXPECT_EQ(be16(b, 804), 1);
    EXPECT_EQ(be16(b, 806), 0);
    EXPECT_EQ(be32(b, 808), 2048u);
    EXPECT_EQ(be32(b, 812), 0u);
    EXPECT_EQ(be32(b, 816), 0u);
    EXPECT_TRUE(all(b, 820, 32, 0));
    EXPECT_TRUE(all(b, 852, 556, 0xFF));
    // Orientation information.
    EXPECT_TRUE(all(b, 1408, 16, 0));
    EXPECT_EQ(be32(b, 1424), 1920u);
    EXPECT_EQ(be32(b, 1428), 1080u);
    EXPECT_TRUE(all(b, 1432, 100, 0));
    EXPECT_EQ(text(b, 1532, 23), date);
    EXPECT_EQ(text(b, 1556, 7), std::string("Reel 7\0", 7));
    EXPECT_TRUE(all(b, 1588, 40, 0));
    EXPECT_EQ(be32(b, 1628), 1u);
    EXPECT_EQ(be32(b, 1632), 1u);
    EXPECT_TRUE(all(b, 1636, 28, 0xFF));
    // Film information.
    EXPECT_TRUE(all(b, 1664, 48, 0));
    EXPECT_TRUE(all(b, 1712, 8, 0xFF));
    EXPECT_EQ(be32(b, 1720), 1u);
    EXPECT_EQ(beFloat(b, 1724), 25.0f);
    EXPECT_EQ(be32(b, 1728), 0xFFFFFFFFu);
    EXPECT_TRUE(all(b, 1732, 132, 0));
    EXPECT_TRUE(all(b, 1864, 56, 0xFF));
    // Television information: frame 90000 at 25 frames per second.
    EXPECT_EQ(be32(b, 1920), 0x01000000u);
    EXPECT_EQ(be32(b, 1924), 0u);
    EXPECT_EQ(b[1928], 0);
    EXPECT_TRUE(all(b, 1929, 11, 0xFF));
    EXPECT_EQ(beFloat(b, 1940), 25.0f);
    EXPECT_EQ(be32(b, 1944), 0xFFFFFFFFu);
    EXPECT_EQ(beFloat(b, 1948), 2.2f);
    EXPECT_EQ(beFloat(b, 1952), 64.0f);
    EXPECT_EQ(beFloat(b, 1956), 4.5f);
    EXPECT_EQ(beFloat(b, 1960), 0.018f);
    EXPECT_EQ(beFloat(b, 1964), 940.0f);
    EXPECT_TRUE(all(b, 1968, 80, 0xFF));
    EXPECT_EQ(s.writer->close(), 0);

    if (!haveTool("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    EXPECT_EQ(exif(path, "Creator"), "Vantrel Design - Reelkeep");
    EXPECT_EQ(exif(path, "CreateDate"), date.substr(0, 10) + " " + date.substr(11));
    EXPECT_EQ(exif(path, "FrameRate"), "25");
    // exiftool shows the time code word as a number: 0x01000000 is 01:00:00:00.
    EXPECT_EQ(exif(path, "TimeCode"), std::to_string(0x01000000));
    EXPECT_EQ(exif(path, "ImageWidth"), "1920");
    EXPECT_EQ(exif(path, "BitDepth"), "10");
    EXPECT_EQ(exif(path, "InputDeviceName"), "Reel 7");
}

namespace {

// Pages of the file held in the system cache; -1 when it cannot be told.
long cachedPages(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    long resident = -1;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            std::vector<unsigned char> pages((size_t(st.st_size) + page - 1) / page);
            if (::mincore(map, size_t(st.st_size), pages.data()) == 0) {
                resident = 0;
                for (unsigned char p : pages)
                    resident += p & 1;
            }
            ::munmap(map, size_t(st.st_size));
        }
    }
    ::close(fd);
    return resident;
}

// Whether the folder's file system takes direct I/O, and the block size it
// wants. One kept in memory (tmpfs) takes the flag, but its pages are its
// storage: they always count as cached.
bool directIoWorksIn(const std::string& folder, uint32_t& block)
{
    struct statfs fs;
    if (::statfs(folder.c_str(), &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC))
        return false;
    const std::string probe = folder + "/direct-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_DIRECT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        block = DirectIo::directAlignment(fd);
        ::close(fd);
    }
    ::unlink(probe.c_str());
    return fd >= 0;
}

} // namespace

// Whatever room a frame comes with, its file goes around the system cache
// where the file system allows it (through the cache it costs several times
// the kernel time) and the header's size is a whole number of the device's
// blocks, and holds header and rows as ever.
TEST(DpxWriter, FramesWithOrWithoutHeadRoomGoAroundTheCache)
{
    struct Case {
        const char* what;
        uint32_t width, height;
        bool headRoom;
    } cases[] = {
        {"header room in front", 1920, 1080, true},
        {"no header room", 1920, 1080, false},
        {"no header room, rows padded to 64 pixels", 720, 486, false},
        {"no header room, a width whose file is not whole blocks", 640, 361, false},
        // Writers hand their frame buffer on to the next one: a larger frame needs a larger one.
        {"no header room, larger than the frames before", 2048, 1080, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const MediaFormat f = dpxFormat(c.width, c.height);
        Sequence s = openSequence(dir, f);
        ASSERT_EQ(s.openResult, 0);
        MediaData frame = c.headRoom ? roomyFrame(f, 0, 3) : videoFrame(f, 0, 3);
        const uint32_t row = f.image.bytesPerRow();
        std::vector<uint8_t> rows;
        for (uint32_t y = 0; y < c.height; ++y)
            rows.insert(rows.end(), frame.buffer(0)->data + y * row, frame.buffer(0)->data + y * row + 4 * c.width);
        ASSERT_EQ(s.writer->write(frame), 0);
        const std::string path = dir.path + "/Take1/00000000.dpx";
        uint32_t block = 0;
        if (directIoWorksIn(dir.path + "/Take1", block) && (c.headRoom || 2048 % block == 0)) {
            EXPECT_EQ(cachedPages(path), 0) << "the file went through the system cache";
        }
        auto b = readFile(path);
        ASSERT_EQ(b.size(), 2048u + 4 * c.width * c.height);
        EXPECT_EQ(text(b, 0, 4), "SDPX");
        EXPECT_EQ(be32(b, 16), b.size());
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), b.begin() + 2048));
    }
}

// Frames without the header's room, whose pixels go from where they are
// when they lie on the disk's grid behind the header and are copied when
// they do not, make the very files frames with the room make: DPX and
// Cineon, a picture of whole blocks and one whose file ends inside a block,
// every frame of a take around the system cache.
TEST(DpxWriter, FramesWithoutHeadRoomMakeTheFilesOfFramesWithIt)
{
    struct Case {
        const char* what;
        int32_t container;
        uint32_t width, height;
        uint32_t pageOffset;   // bytes the pixels sit past a page boundary
        uint32_t trailing = 0; // bytes the buffer holds past the picture
    } cases[] = {
        {"DPX, whole blocks, pixels at a page", containerDpx, 1920, 1080, 0},
        {"DPX, whole blocks, pixels half a page in", containerDpx, 1920, 1080, 2048},
        {"DPX, a file ending inside a block, pixels half a page in", containerDpx, 320, 241, 2048},
        {"DPX, a file ending inside a block, pixels at a page", containerDpx, 320, 241, 0},
        {"DPX, pixels off the memory grid", containerDpx, 320, 241, 16},
        {"Cineon, whole blocks, pixels half a page in", containerCineon, 1920, 1080, 2048},
        {"Cineon, a file ending inside a block, pixels half a page in", containerCineon, 320, 241, 2048},
        {"Cineon, pixels at a page", containerCineon, 320, 241, 0},
        {"DPX, bytes past the picture, pixels half a page in", containerDpx, 320, 241, 2048, 4096},
        {"DPX, bytes past the picture, pixels at a page", containerDpx, 320, 241, 0, 100},
    };
    constexpr int kFrames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const MediaFormat f = dpxFormat(c.width, c.height, 1000, 25000, c.container);
        ASSERT_EQ(f.image.bytesPerRow(), 4 * c.width);
        Sequence roomy = openSequence(dir, f, u"Roomy"), plain = openSequence(dir, f, u"Plain");
        ASSERT_EQ(roomy.openResult, 0);
        ASSERT_EQ(plain.openResult, 0);
        for (int i = 0; i < kFrames; ++i) {
            MediaData frame = roomyFrame(f, i, uint32_t(7 + i));
            ASSERT_EQ(roomy.writer->write(frame), 0);
            MediaData bare = videoFrame(f, i, uint32_t(7 + i));
            if (c.pageOffset || c.trailing) {
                // The same pixels, that far into a page, with bytes past the picture.
                const uint32_t size = bare.buffer(0)->size;
                auto moved = MallocBuffer::createBuffer(c.pageOffset + size + c.trailing);
                std::memset(moved->data, 0x5A, moved->size);
                std::memcpy(moved->data + c.pageOffset, bare.buffer(0)->data, size);
                moved->data += c.pageOffset;
                moved->size = size + c.trailing;
                bare.setBuffer(moved);
            }
            ASSERT_EQ(plain.writer->write(bare), 0);
        }
        ASSERT_EQ(roomy.writer->close(), 0);
        ASSERT_EQ(plain.writer->close(), 0);
        const char* extension = c.container == containerDpx ? ".dpx" : ".cin";
        uint32_t block = 0;
        const bool direct = directIoWorksIn(dir.path + "/Plain", block);
        for (int i = 0; i < kFrames; ++i) {
            const std::string name = "/0000000" + std::to_string(i) + extension;
            SCOPED_TRACE(name);
            if (direct) {
                EXPECT_EQ(cachedPages(dir.path + "/Plain" + name), 0) << "the file went through the system cache";
            }
            auto expected = readFile(dir.path + "/Roomy" + name), got = readFile(dir.path + "/Plain" + name);
            ASSERT_EQ(got.size(), 2048u + 4 * c.width * c.height);
            ASSERT_EQ(got.size(), expected.size());
            // The times the headers were made at may differ.
            const std::vector<std::pair<size_t, size_t>> times =
                c.container == containerDpx
                    ? std::vector<std::pair<size_t, size_t>>{{Dpx::kCreationTime, 24}, {Dpx::kSourceTime, 24}}
                    : std::vector<std::pair<size_t, size_t>>{{Cineon::kCreationDate, 24}};
            for (const auto& t : times) {
                std::fill_n(expected.begin() + long(t.first), t.second, 0);
                std::fill_n(got.begin() + long(t.first), t.second, 0);
            }
            EXPECT_TRUE(got == expected);
        }
    }
}

TEST(DpxWriter, SizesRatesAndNames)
{
    struct Case {
        const char* what;
        uint32_t width, height;
        int64_t duration, scale;
        uint32_t fieldOrder;
        std::u16string prefix;
        const char16_t* start;
        uint32_t padding, aspectH, aspectV, timeCode;
        uint8_t interlace;
        bool dropFrame = false;
    } cases[] = {
        // The converter pads rows to 64 pixels; the files hold them without
        // the padding, as other readers ignore the header's padding field.
        {"NTSC rows stored without their padding", 720, 486, 1001, 30000, 3, u"", u"", 0, 9, 10, 0, 1},
        {"PAL", 720, 576, 1000, 25000, 2, u"", u"00:00:10:24", 0, 16, 15, 0x00001024u, 1},
        {"59.94 counts at 29.97", 64, 2, 1001, 60000, 1, u"", u"00:00:01:10", 0, 1, 1, 0x00000105u, 0},
        {"a long name is cut at 100 bytes", 64, 2, 1000, 25000, 1, std::u16string(120, u'n'), u"", 0, 1, 1, 0, 0},
        // A drop-frame clip's files count drop frame, as its start does.
        {"29.97 drop frame", 64, 2, 1001, 30000, 1, u"", u"01:00:00;00", 0, 1, 1, 0x01000000u, 0, true},
        {"29.97 drop frame after a dropped label", 64, 2, 1001, 30000, 1, u"", u"00:10:00;00", 0, 1, 1, 0x00100000u, 0,
         true},
        {"59.94 drop frame counts at 29.97 drop frame", 64, 2, 1001, 60000, 1, u"", u"01:00:00;00", 0, 1, 1,
         0x01000000u, 0, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        MediaFormat f = dpxFormat(c.width, c.height, c.duration, c.scale);
        f.image.fieldOrder = c.fieldOrder;
        Sequence s = openSequence(dir, f, u"Take", c.prefix, 0, c.start, c.dropFrame);
        ASSERT_EQ(s.openResult, 0) << c.what;
        MediaData frame = roomyFrame(f, 0, 1);
        const uint32_t row = (c.width + 63) / 64 * 256;
        ASSERT_EQ(frame.buffer(0)->size, row * c.height);
        std::vector<uint8_t> rows;
        for (uint32_t y = 0; y < c.height; ++y)
            rows.insert(rows.end(), frame.buffer(0)->data + y * row, frame.buffer(0)->data + y * row + 4 * c.width);
        ASSERT_EQ(s.writer->write(frame), 0) << c.what;
        const std::string name = u8(c.prefix) + "00000000.dpx";
        auto b = readFile(dir.path + "/Take/" + name);
        ASSERT_EQ(b.size(), 2048u + 4 * c.width * c.height) << c.what;
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), b.begin() + 2048)) << c.what;
        EXPECT_EQ(be32(b, 16), b.size()) << c.what;
        EXPECT_EQ(be32(b, 812), c.padding) << c.what;
        EXPECT_EQ(be32(b, 1628), c.aspectH) << c.what;
        EXPECT_EQ(be32(b, 1632), c.aspectV) << c.what;
        EXPECT_EQ(be32(b, 1920), c.timeCode) << c.what;
        EXPECT_EQ(b[1928], c.interlace) << c.what;
        EXPECT_EQ(text(b, 36, std::min<size_t>(name.size(), 100)), name.substr(0, 100)) << c.what;
        if (name.size() < 100) {
            EXPECT_EQ(b[36 + name.size()], 0) << c.what;
        }
        EXPECT_NEAR(beFloat(b, 1724), double(c.scale) / double(c.duration), 1e-3) << c.what;
    }
}

// A take whose rate has no time code labels (12 frames a second), or that
// has no rate at all, leaves the time code and rate fields undefined (all
// ones): zeros would read as the time code 00:00:00:00 and as a rate given.
// The clip opened from its files then keeps its own start, and ffprobe
// shows no time code for them.
TEST(DpxWriter, UnknownRateAndTimeCodeAreWrittenUndefined)
{
    struct Case {
        const char* what;
        int64_t duration, scale;
        uint32_t rateBits; // at both rate fields
        uint32_t timeCode;
    } cases[] = {
        {"25 frames a second", 1000, 25000, 0x41C80000u, 0x00000000u},
        {"12 frames a second: a rate without time code labels", 1000, 12000, 0x41400000u, 0xFFFFFFFFu},
        {"no frame duration", 0, 25000, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"no time scale", 1000, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const MediaFormat f = dpxFormat(64, 2, c.duration, c.scale);
        Sequence s = openSequence(dir, f, u"Clip");
        ASSERT_EQ(s.openResult, 0);
        MediaData frame = roomyFrame(f, 0, 1);
        ASSERT_EQ(s.writer->write(frame), 0);
        ASSERT_EQ(s.writer->close(), 0);
        const std::string path = dir.path + "/Clip/00000000.dpx";
        auto b = readFile(path);
        ASSERT_EQ(b.size(), 2048u + 64 * 2 * 4);
        EXPECT_EQ(be32(b, Dpx::kFrameRate), c.rateBits);
        EXPECT_EQ(be32(b, Dpx::kTvFrameRate), c.rateBits);
        EXPECT_EQ(be32(b, Dpx::kTimeCode), c.timeCode);

        // Our reader: a clip that starts at 01:02:03:04 keeps that start
        // unless the header gives a time code.
        auto stream = readerStream(dir.path, "Clip", containerDpx, u"");
        MediaFormat hint;
        hint.container = containerDpx;
        hint.frameDuration = 1;
        hint.frameDurationScale = 30;
        stream->setFormat(hint);
        stream->metadata()->setStartTimeCodeText(u"01:02:03:04");
        ASSERT_TRUE(stream->open());
        const bool labelled = c.timeCode != 0xFFFFFFFFu;
        EXPECT_EQ(stream->metadata()->startTimeCodeText(), labelled ? u"00:00:00:00" : u"01:02:03:04");
        if (c.rateBits == 0xFFFFFFFFu) {
            EXPECT_EQ(stream->format().frameDuration, 1);
            EXPECT_EQ(stream->format().frameDurationScale, 30);
        }
        // ffprobe takes the time code whenever the film header gives a
        // rate (it tests the rate field, not the time code's), so only the
        // rows without a rate say what it makes of the time code field.
        if (haveTool("ffprobe") && c.rateBits == 0xFFFFFFFFu) {
            EXPECT_EQ(ffprobeTimeCode(path), "");
        }
    }
}

// Names and tape names longer than their fields are cut between UTF-8
// characters: a character cut in half would make the field no text at all.
TEST(DpxWriter, TextsAreCutBetweenCharacters)
{
    const std::u16string e = u"\u00E9"; // two bytes in UTF-8
    struct Case {
        const char* what;
        int32_t container;
        std::u16string prefix, tape;
        size_t at, field;
        std::string expected;
    } cases[] = {
        {"DPX file name", containerDpx, std::u16string(99, u'n') + e, u"Reel", 36, 100, std::string(99, 'n') + '\0'},
        {"DPX tape name", containerDpx, u"", std::u16string(31, u'r') + e + u"rr", 1556, 32,
         std::string(31, 'r') + '\0'},
        {"Cineon file name", containerCineon, std::u16string(99, u'n') + e, u"Reel", 32, 100,
         std::string(99, 'n') + '\0'},
        {"Cineon tape name", containerCineon, u"", std::u16string(63, u'r') + e, 844, 64, std::string(63, 'r') + '\0'},
        {"a whole character at the field's end", containerDpx, u"", std::u16string(30, u'r') + e + u"r", 1556, 32,
         std::string(30, 'r') + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        MediaFormat f = dpxFormat(64, 2, 1000, 25000, c.container);
        Sequence s = openSequence(dir, f, u"Take", c.prefix);
        ASSERT_EQ(s.openResult, 0) << c.what;
        s.stream->metadata()->setTapeName(c.tape);
        MediaData frame = roomyFrame(f, 0, 1);
        ASSERT_EQ(s.writer->write(frame), 0) << c.what;
        const std::string name = u8(c.prefix) + (c.container == containerDpx ? "00000000.dpx" : "00000000.cin");
        auto b = readFile(dir.path + "/Take/" + name);
        ASSERT_GE(b.size(), 2048u) << c.what;
        EXPECT_EQ(text(b, c.at, c.expected.size()), c.expected) << c.what;
    }
}

// The file size is a 32-bit field: a picture whose frame file would be
// longer is refused (a take of them before its folder is made, one such
// frame before its file is), never stored under a cut or clamped size.
TEST(DpxWriter, FramesLongerThanTheSizeFieldAreRefused)
{
    struct Case {
        uint32_t width, height;
        int32_t container;
        bool fits;
    } cases[] = {
        {32768, 32768, containerDpx, false}, // 2048 + 4 GiB
        {32767, 32767, containerDpx, true},  // 2048 + 4,294,705,156 bytes
        {65536, 16384, containerCineon, false},
        {65535, 16383, containerCineon, true},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
        TempDir dir;
        MediaFormat f = dpxFormat(c.width, c.height, 1000, 25000, c.container);
        Sequence s = openSequence(dir, f, u"Take");
        EXPECT_EQ(s.openResult, c.fits ? int(Errors::Success) : int(Errors::TooLargeForFile)) << what;
        EXPECT_EQ(fileSize(dir.path + "/Take") >= 0, c.fits)
            << what << ": the folder is made only for a take that fits";
        // The header alone, in a buffer of its own, as for a frame without header room.
        FileWriterDpx writer(dpxFormat(0, 0, 1000, 25000, c.container));
        MediaData header;
        header.format = f;
        header.format.image.rowBytes = 4 * c.width; // tight, as frames reach the header
        header.flags = flagVideo;
        header.setBuffer(MallocBuffer::createBuffer(2048));
        EXPECT_EQ(writer.writeHeader(header, u"00000000.dpx", 0),
                  c.fits ? int(Errors::Success) : int(Errors::TooLargeForFile))
            << what;
        if (c.fits) {
            const std::vector<uint8_t> b(header.buffer(0)->data, header.buffer(0)->data + 2048);
            EXPECT_EQ(be32(b, 20 - (c.container == containerDpx ? 4 : 0)), 2048 + 4ull * c.width * c.height) << what;
        }
    }
}

// Under a file-size limit a frame file that fits, if only to the byte, is
// written whole; one that does not fit is not begun, and its refusal tells
// the limit as its reason (the recorder ends the take on it, where another
// reason is only a dropped frame and the take would run on writing nothing).
TEST(DpxWriter, FrameFilesUnderTheFileSizeLimit)
{
    const MediaFormat f = dpxFormat(1920, 1080);
    const int64_t fileBytes = 2048 + 4 * 1920 * 1080; // not whole blocks
    struct Case {
        const char* what;
        bool headRoom;
        int64_t limit;
        bool written;
    } cases[] = {
        {"the limit at the frame file's length, header room in front", true, fileBytes, true},
        {"the limit at the frame file's length, no header room", false, fileBytes, true},
        {"the limit a byte short of it", false, fileBytes - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Sequence s = openSequence(dir, f);
        ASSERT_EQ(s.openResult, 0);
        MediaData frame = c.headRoom ? roomyFrame(f, 0, 3) : videoFrame(f, 0, 3);
        // 0: written; 1: refused for the limit; 2: refused for another reason.
        const int result = runUnderFileSizeLimit(uint64_t(c.limit), [&] {
            errno = 0;
            if (s.writer->write(frame) == Errors::Success)
                return 0;
            return errno == EFBIG ? 1 : 2;
        });
        EXPECT_EQ(result, c.written ? 0 : 1);
        EXPECT_EQ(fileSize(dir.path + "/Take1/00000000.dpx"), c.written ? fileBytes : -1)
            << "a frame file is whole or not there";
    }
}

TEST(DpxWriter, CineonHeaderAndRefusedCodes)
{
    TempDir dir;
    MediaFormat f = dpxFormat(720, 486, 1001, 30000, containerCineon);
    Sequence s = openSequence(dir, f, u"Take");
    ASSERT_EQ(s.openResult, 0);
    // Without header room the header travels as a piece of its own.
    MediaData frame = videoFrame(f, 0, 3);
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < 486; ++y)
        rows.insert(rows.end(), frame.buffer(0)->data + y * 3072, frame.buffer(0)->data + y * 3072 + 2880);
    ASSERT_EQ(s.writer->write(frame), 0);
    auto b = readFile(dir.path + "/Take/00000000.cin");
    ASSERT_EQ(b.size(), 2048u + 2880u * 486u);
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), b.begin() + 2048));
    EXPECT_EQ(be32(b, 0), 0x802A5FD7u);
    EXPECT_EQ(be32(b, 4), 2048u);
    EXPECT_EQ(be32(b, 8), 1024u);
    EXPECT_EQ(be32(b, 12), 1024u);
    EXPECT_EQ(be32(b, 20), b.size());
    EXPECT_EQ(text(b, 24, 8), std::string("V4.5\0\0\0\0", 8));
    EXPECT_EQ(text(b, 32, 13), std::string("00000000.cin\0", 13));
    EXPECT_EQ(b[132 + 10], 0) << "date terminated";
    EXPECT_EQ(text(b, 144 + 8, 4), ":+00");
    EXPECT_EQ(b[193], 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b[196 + 28 * i], 0);
        EXPECT_EQ(b[197 + 28 * i], i + 1);
        EXPECT_EQ(b[198 + 28 * i], 10);
        EXPECT_EQ(be32(b, 200 + 28 * i), 720u);
        EXPECT_EQ(be32(b, 204 + 28 * i), 486u);
    }
    EXPECT_EQ(b[681], 5);
    EXPECT_EQ(be32(b, 684), 0u);
    EXPECT_EQ(text(b, 844, 7), std::string("Reel 7\0", 7));

    // Only 10-bit RGB is written: any other frame is refused and no file made.
    MediaFormat other = f;
    other.image.codec = imageBgra;
    MediaData wrong = videoFrame(other, 1, 1);
    EXPECT_EQ(s.writer->write(wrong), Errors::Unsupported);
    EXPECT_LT(fileSize(dir.path + "/Take/00000001.cin"), 0);
    EXPECT_EQ(FileWriterDpx(f).acceptedImageCodecs()[0], uint32_t(imageR10b));
}

TEST(DpxWriter, SideCarSoundInsideTheFolderAndBesideTga)
{
    if (!haveTool("sox"))
        GTEST_SKIP() << "sox not installed";
    struct Case {
        int32_t container;
        uint32_t codec;
        const char* wav;
    } cases[] = {{containerDpx, imageR10b, "Take1/Take1.wav"},
                 {containerCineon, imageR10b, "Take1/Take1.wav"},
                 {containerTga, imageBgra, "Take1.wav"}};
    for (const auto& c : cases) {
        TempDir dir;
        MediaFormat f = withSound(dpxFormat(64, 4, 1000, 25000, c.container));
        f.image.codec = c.codec;
        Sequence s = openSequence(dir, f);
        ASSERT_EQ(s.openResult, 0) << c.wav;
        std::string delivered;
        for (int i = 0; i < 5; ++i) {
            MediaData frame = videoFrame(f, i, uint32_t(i + 1));
            ASSERT_EQ(s.writer->write(frame), 0);
            MediaData block = audioBlock(f, i * 1920, 1920, uint32_t(i + 10));
            delivered.append(reinterpret_cast<const char*>(block.buffer(0)->data), block.buffer(0)->size);
            ASSERT_EQ(s.writer->write(block), 0);
        }
        EXPECT_EQ(s.writer->close(), 0);
        const std::string wav = dir.file(c.wav);
        ASSERT_GT(fileSize(wav), 0) << c.wav;
        EXPECT_EQ(run("sox --i -s '" + wav + "'"), "9600\n") << c.wav;
        EXPECT_EQ(run("sox --i -b '" + wav + "'"), "24\n") << c.wav;
        EXPECT_EQ(run("sox --i -c '" + wav + "'"), "2\n") << c.wav;
        EXPECT_TRUE(run("sox '" + wav + "' -t raw - 2>/dev/null") == delivered) << c.wav;
    }
}

TEST(DpxWriter, SoundWithoutASideCarFailsTheRecording)
{
    TempDir dir;
    MediaFormat f = withSound(dpxFormat(64, 4));
    FileWriterSeq::setSidecarFactory([](const MediaFormat&, std::shared_ptr<FileWriter>& out) {
        out.reset();
        return Errors::Success;
    });
    Sequence s = openSequence(dir, f);
    EXPECT_EQ(s.openResult, Errors::CannotMake);
    FileWriterSeq::setSidecarFactory([](const MediaFormat&, std::shared_ptr<FileWriter>& out) {
        out.reset();
        return Errors::Unsupported;
    });
    EXPECT_EQ(openSequence(dir, f, u"Take2").openResult, Errors::Unsupported);
    FileWriterSeq::setSidecarFactory(nullptr); // back to the WAV writer
    EXPECT_EQ(openSequence(dir, f, u"Take3").openResult, 0);
    EXPECT_GT(fileSize(dir.path + "/Take3/Take3.wav"), 0);
    // A side-car that cannot be created fails the recording too.
    ::mkdir((dir.path + "/Take4").c_str(), 0777);
    ::mkdir((dir.path + "/Take4/Take4.wav").c_str(), 0777);
    EXPECT_EQ(openSequence(dir, f, u"Take4").openResult, Errors::CannotOpenFile);
}

TEST(DpxReader, OwnSequenceOpensAsAClip)
{
    TempDir dir;
    MediaFormat f = withSound(dpxFormat(64, 8, 1001, 30000));
    f.image.fieldOrder = 3;
    Sequence s = openSequence(dir, f, u"Take1", u"Take1_", 1, u"00:00:03:10");
    ASSERT_EQ(s.openResult, 0);
    const uint64_t first = dynamic_cast<FileWriterSeq*>(s.writer.get())->firstNumber();
    EXPECT_EQ(first, 100u);
    for (int i = 0; i < 151; ++i) {
        MediaData frame = roomyFrame(f, i, uint32_t(i));
        ASSERT_EQ(s.writer->write(frame), 0);
    }
    MediaData block = audioBlock(f, 0, 4800, 2);
    ASSERT_EQ(s.writer->write(block), 0);
    ASSERT_EQ(s.writer->close(), 0);
    // Names that do not belong to the sequence are passed over.
    writeFile(dir.path + "/Take1/Take1_0000010a.dpx", {1, 2, 3});
    writeFile(dir.path + "/Take1/Take1_100.dpx", {1, 2, 3});
    ::mkdir((dir.path + "/Take1/Take1_00000251.dpx").c_str(), 0777);

    auto stream = readerStream(dir.path, "Take1", containerDpx, u"Take1_");
    ASSERT_TRUE(stream->open());
    auto parser = std::dynamic_pointer_cast<FileParserSeq>(stream->parser());
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->firstNumber(), 100);
    EXPECT_EQ(parser->frameCount(), 151);
    MediaFormat back = stream->format();
    EXPECT_EQ(back.image.codec, uint32_t(imageR10b));
    EXPECT_EQ(back.image.width, 64u);
    EXPECT_EQ(back.image.height, 8u);
    EXPECT_EQ(back.image.rowBytes, 0u);
    EXPECT_EQ(back.container, containerDpx);
    EXPECT_EQ(back.frameDuration, 1001);
    EXPECT_EQ(back.frameDurationScale, 30000);
    EXPECT_EQ(back.audio.codec, 0u);
    auto meta = stream->metadata();
    EXPECT_EQ(meta->startTimeCodeText(), u"00:00:03:10");
    EXPECT_EQ(meta->tapeName(), u"Reel 7");
    EXPECT_EQ(meta->clipFrameCount(), 151);
    EXPECT_EQ(meta->sequenceStart(), 100);

    ReadResult r;
    stream->readVideo(MediaTime(0, 30000), r, 0);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.isFileName, 1);
    EXPECT_EQ(u8(r.filePath), dir.path + "/Take1/Take1_00000100.dpx");
    EXPECT_EQ(r.bufferSizeHint, 2048u + 256u * 8u);
    EXPECT_EQ(r.duration, 1001);
    stream->readVideo(MediaTime(150 * 1001, 30000), r, 0);
    EXPECT_EQ(u8(r.filePath), dir.path + "/Take1/Take1_00000250.dpx");
    stream->readVideo(MediaTime(151 * 1001, 30000), r, 0);
    EXPECT_EQ(r.status, uint32_t(Errors::ReadFailed));
    stream->readAudio(MediaTime(0, 48000), r);
    EXPECT_EQ(r.status, uint32_t(Errors::Refused));

    std::vector<std::u16string> companions;
    parser->companionFiles(companions);
    ASSERT_EQ(companions.size(), 1u);
    EXPECT_EQ(u8(companions[0]), dir.path + "/Take1/Take1.wav");
    int offset = 0, size = 0;
    auto first100 = readFile(dir.path + "/Take1/Take1_00000100.dpx");
    ASSERT_EQ(parser->imageDataRange(first100.data(), offset, size), 0);
    EXPECT_EQ(offset, 2048);
    EXPECT_EQ(size, 256 * 8);

    // A file of the same sequence in capitals counts too.
    auto copy = first100;
    writeFile(dir.path + "/Take1/TAKE1_00000099.DPX", copy);
    auto again = readerStream(dir.path, "Take1", containerDpx, u"Take1_");
    ASSERT_TRUE(again->open());
    EXPECT_EQ(std::dynamic_pointer_cast<FileParserSeq>(again->parser())->firstNumber(), 99);
    EXPECT_EQ(std::dynamic_pointer_cast<FileParserSeq>(again->parser())->frameCount(), 152);
}

namespace {

void putBeFloat(std::vector<uint8_t>& b, size_t at, float r)
{
    uint32_t v;
    std::memcpy(&v, &r, 4);
    for (int k = 0; k < 4; ++k)
        b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

} // namespace

TEST(DpxReader, HeaderFieldsAndDamagedHeaders)
{
    TempDir dir;
    MediaFormat f = dpxFormat(1920, 1080);
    f.image.fieldOrder = 2;
    Sequence s = openSequence(dir, f, u"Take");
    ASSERT_EQ(s.openResult, 0);
    MediaData frame = roomyFrame(f, 0, 1);
    ASSERT_EQ(s.writer->write(frame), 0);
    const auto good = readFile(dir.path + "/Take/00000000.dpx");

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        int status;
        uint32_t codec;
        uint32_t fieldOrder;
        const char16_t* timeCode;
        int64_t duration, scale;
    } cases[] = {
        {"as written", [](std::vector<uint8_t>&) {}, 0, imageR10b, 2, u"00:00:00:00", 1000, 25000},
        {"time code 01:02:03:04",
         [](std::vector<uint8_t>& b) {
             b[1920] = 1;
             b[1921] = 2;
             b[1922] = 3;
             b[1923] = 4;
         },
         0, imageR10b, 2, u"01:02:03:04", 1000, 25000},
        {"a time code with a nibble above 9 is not taken", [](std::vector<uint8_t>& b) { b[1920] = 0x1A; }, 0,
         imageR10b, 2, u"00:00:00:00", 1000, 25000},
        // The flag bits of a SMPTE time code are no digits: drop frame (0x40)
        // and colour frame (0x80) beside the frames' tens, the field and
        // group flags beside the seconds', minutes' and hours' tens.
        {"time code with the drop-frame flag",
         [](std::vector<uint8_t>& b) {
             b[1920] = 1;
             b[1921] = 2;
             b[1922] = 3;
             b[1923] = 0x40 | 0x14;
         },
         0, imageR10b, 2, u"01:02:03:14", 1000, 25000},
        {"time code with every flag bit",
         [](std::vector<uint8_t>& b) {
             b[1920] = 0xC0 | 0x01;
             b[1921] = 0x80 | 0x02;
             b[1922] = 0x80 | 0x03;
             b[1923] = 0xC0 | 0x04;
         },
         0, imageR10b, 2, u"01:02:03:04", 1000, 25000},
        {"time code minutes 75 are not taken", [](std::vector<uint8_t>& b) { b[1921] = 0x75; }, 0, imageR10b, 2,
         u"00:00:00:00", 1000, 25000},
        {"time code seconds 60 are not taken", [](std::vector<uint8_t>& b) { b[1922] = 0x60; }, 0, imageR10b, 2,
         u"00:00:00:00", 1000, 25000},
        {"time code frame 25 at 25 frames a second is not taken", [](std::vector<uint8_t>& b) { b[1923] = 0x25; }, 0,
         imageR10b, 2, u"00:00:00:00", 1000, 25000},
        {"time code frame 24 at 25 frames a second", [](std::vector<uint8_t>& b) { b[1923] = 0x24; }, 0, imageR10b, 2,
         u"00:00:00:24", 1000, 25000},
        {"29.97",
         [](std::vector<uint8_t>& b) {
             float r = 29.97f;
             uint32_t v;
             std::memcpy(&v, &r, 4);
             b[1724] = uint8_t(v >> 24);
             b[1725] = uint8_t(v >> 16);
             b[1726] = uint8_t(v >> 8);
             b[1727] = uint8_t(v);
         },
         0, imageR10b, 2, u"00:00:00:00", 1001, 30000},
        {"progressive", [](std::vector<uint8_t>& b) { b[1928] = 0; }, 0, imageR10b, 1, u"00:00:00:00", 1000, 25000},
        // Writers of video frames may leave the film header's rate undefined
        // and give it in the television header only.
        {"film rate undefined, television rate 29.97",
         [](std::vector<uint8_t>& b) {
             std::memset(&b[1724], 0xFF, 4);
             putBeFloat(b, 1940, 29.97f);
         },
         0, imageR10b, 2, u"00:00:00:00", 1001, 30000},
        {"film rate 0, television rate 50",
         [](std::vector<uint8_t>& b) {
             putBeFloat(b, 1724, 0.0f);
             putBeFloat(b, 1940, 50.0f);
         },
         0, imageR10b, 2, u"00:00:00:00", 1000, 50000},
        {"film rate 24 wins over the television rate",
         [](std::vector<uint8_t>& b) {
             putBeFloat(b, 1724, 24.0f);
             putBeFloat(b, 1940, 50.0f);
         },
         0, imageR10b, 2, u"00:00:00:00", 1000, 24000},
        {"no rate in either header",
         [](std::vector<uint8_t>& b) {
             std::memset(&b[1724], 0xFF, 4);
             std::memset(&b[1940], 0xFF, 4);
         },
         0, imageR10b, 2, u"00:00:00:00", 7, 700},
        // Without an industry header the film and television fields are
        // pixels: they say nothing about rate, time code or fields.
        {"no industry header",
         [](std::vector<uint8_t>& b) {
             b[28] = b[29] = b[30] = b[31] = 0;
             b[1928] = 0;
             b[1920] = 0x12;
         },
         0, imageR10b, 7, u"00:00:00:00", 7, 700},
        {"8-bit RGB", [](std::vector<uint8_t>& b) { b[803] = 8; }, 0, imageRgb24, 2, u"00:00:00:00", 1000, 25000},
        {"RGBA",
         [](std::vector<uint8_t>& b) {
             b[800] = 51;
             b[803] = 8;
         },
         0, imageRgba, 2, u"00:00:00:00", 1000, 25000},
        {"12-bit", [](std::vector<uint8_t>& b) { b[803] = 12; }, Errors::Unsupported, 0, 0, u"", 0, 0},
        {"luma", [](std::vector<uint8_t>& b) { b[800] = 6; }, Errors::Unsupported, 0, 0, u"", 0, 0},
        {"no width", [](std::vector<uint8_t>& b) { b[772] = b[773] = b[774] = b[775] = 0; }, Errors::Unsupported, 0, 0,
         u"", 0, 0},
        {"rows beyond any read", [](std::vector<uint8_t>& b) { b[812] = 0x7F; }, Errors::Unsupported, 0, 0, u"", 0, 0},
        {"unknown magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, 7, 0, 0, u"", 0, 0},
        {"cut inside the generic header", [](std::vector<uint8_t>& b) { b.resize(1000); }, 7, 0, 0, u"", 0, 0},
    };
    for (const auto& c : cases) {
        TempDir where;
        ::mkdir((where.path + "/Clip").c_str(), 0777);
        auto b = good;
        c.change(b);
        writeFile(where.path + "/Clip/00000000.dpx", b);
        auto stream = readerStream(where.path, "Clip", containerDpx, u"");
        MediaFormat hint;
        hint.container = containerDpx;
        hint.frameDuration = 7;
        hint.frameDurationScale = 700;
        hint.image.fieldOrder = 7;
        stream->setFormat(hint);
        stream->open();
        EXPECT_EQ(int(stream->status()), c.status) << c.what;
        if (c.status != 0)
            continue;
        MediaFormat back = stream->format();
        EXPECT_EQ(back.image.codec, c.codec) << c.what;
        EXPECT_EQ(back.image.fieldOrder, c.fieldOrder) << c.what;
        EXPECT_EQ(back.frameDuration, c.duration) << c.what;
        EXPECT_EQ(back.frameDurationScale, c.scale) << c.what;
        EXPECT_EQ(stream->metadata()->startTimeCodeText(), c.timeCode) << c.what;
    }
}

// A take at every rate the switcher offers, started at either end of the
// day, at a drop-frame minute boundary and inside a minute: each file's
// time code reads back as the frame's label, in our reader and in ffprobe.
// The word holds only the four two-digit fields (no drop-frame flag, no
// field mark), so a drop-frame label reads with ':' and above 30 frames a
// second, where the word counts frame pairs, an odd frame reads as the even
// one before it. Our reader took the pair count for the label (10:00:00:10
// at 50 frames a second opened as 10:00:00:05).
TEST(DpxReader, TimeCodesAtEveryRateReadAsTheirLabels)
{
    using namespace QMX::Util;
    struct Case {
        int64_t duration, scale;
        int rate;
        const char* start;
        const char* first; // the start as the files say it
        const char* third; // the third file's label
    };
    // clang-format off
    const Case cases[] = {
        {1001, 24000, kRate23_976,    "23:59:59:23", "23:59:59:23", "00:00:00:01"},
        {1000, 24000, kRate24,        "00:00:00:00", "00:00:00:00", "00:00:00:02"},
        {1000, 25000, kRate25,        "23:59:59:24", "23:59:59:24", "00:00:00:01"},
        {1001, 30000, kRate29_97,     "00:09:59:29", "00:09:59:29", "00:10:00:01"},
        {1001, 30000, kRate29_97Drop, "00:09:59;29", "00:09:59:29", "00:10:00:01"},
        {1001, 30000, kRate29_97Drop, "00:00:59;29", "00:00:59:29", "00:01:00:03"},
        {1001, 30000, kRate29_97Drop, "23:59:59;29", "23:59:59:29", "00:00:00:01"},
        {1000, 30000, kRate30,        "12:34:56:07", "12:34:56:07", "12:34:56:09"},
        {1000, 50000, kRate50,        "10:00:00:10", "10:00:00:10", "10:00:00:12"},
        {1000, 50000, kRate50,        "23:59:59:49", "23:59:59:48", "00:00:00:00"},
        {1001, 60000, kRate59_94,     "00:09:59:58", "00:09:59:58", "00:10:00:00"},
        {1001, 60000, kRate59_94Drop, "00:00:59;58", "00:00:59:58", "00:01:00:04"},
        {1001, 60000, kRate59_94Drop, "23:59:59;59", "23:59:59:58", "00:00:00:00"},
        {1000, 60000, kRate60,        "01:00:00:30", "01:00:00:30", "01:00:00:32"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " at code " + std::to_string(c.rate));
        TempDir dir;
        const MediaFormat f = dpxFormat(64, 2, c.duration, c.scale);
        Sequence s = openSequence(dir, f, u"Clip", u"", 0, u16(c.start), timecodeRateIsDropFrame(c.rate));
        ASSERT_EQ(s.openResult, 0);
        for (int i = 0; i < 3; ++i) {
            MediaData frame = roomyFrame(f, i, uint32_t(i + 1));
            ASSERT_EQ(s.writer->write(frame), 0);
        }
        ASSERT_EQ(s.writer->close(), 0);

        std::string log;
        auto back = openLogged(dir.path, containerDpx, u"", log);
        ASSERT_EQ(back->status(), 0);
        EXPECT_EQ(back->format().frameDuration, c.duration);
        EXPECT_EQ(back->format().frameDurationScale, c.scale);
        EXPECT_EQ(u8(back->metadata()->startTimeCodeText()), c.first);
        EXPECT_EQ(back->metadata()->startTimeCode().toString(), c.first);
        EXPECT_EQ(back->metadata()->clipFrameCount(), 3);
        if (haveTool("ffprobe")) {
            EXPECT_EQ(ffprobeTimeCode(dir.path + "/Clip/00000000.dpx"), c.first);
            EXPECT_EQ(ffprobeTimeCode(dir.path + "/Clip/00000002.dpx"), c.third);
        }
    }
}

TEST(DpxReader, FramesSmallerThanTheHeaderSizeAreRead)
{
    // 64 x 2 10-bit pixels: 2048 + 512 bytes, far below the 8192 bytes read for a header.
    TempDir dir;
    MediaFormat f = dpxFormat(64, 2);
    Sequence s = openSequence(dir, f, u"Tiny");
    ASSERT_EQ(s.openResult, 0);
    MediaData frame = roomyFrame(f, 0, 1);
    ASSERT_EQ(s.writer->write(frame), 0);
    ASSERT_EQ(fileSize(dir.path + "/Tiny/00000000.dpx"), 2048 + 512);
    auto stream = readerStream(dir.path, "Tiny", containerDpx, u"");
    ASSERT_TRUE(stream->open());
    EXPECT_EQ(stream->format().image.width, 64u);
    ReadResult r;
    stream->readVideo(MediaTime(0, 25000), r, 0);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.bufferSizeHint, 2560u);
}

TEST(DpxPeers, FfmpegDecodesOurFramesToOurPicture)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        int32_t container;
        uint32_t width, height;
        const char* name;
    } cases[] = {{containerDpx, 1920, 1080, "00000000.dpx"},
                 {containerDpx, 720, 486, "00000000.dpx"},
                 {containerDpx, 33, 5, "00000000.dpx"}};
    // (ffmpeg has no Cineon decoder; our Cineon pixels are checked against the frame's rows.)
    for (const auto& c : cases) {
        TempDir dir;
        MediaFormat f = dpxFormat(c.width, c.height, 1000, 25000, c.container);
        Sequence s = openSequence(dir, f, u"Take");
        ASSERT_EQ(s.openResult, 0);
        MediaData frame = roomyFrame(f, 0, c.width);
        ASSERT_EQ(s.writer->write(frame), 0);
        const std::string path = dir.path + "/Take/" + c.name;

        // Our reader locates the pixels, our converter unpacks them.
        auto stream = readerStream(dir.path, "Take", c.container, u"");
        stream->setFormat(f); // Cineon files carry no frame rate: the clip's own
        ASSERT_TRUE(stream->open()) << c.name;
        ReadResult r;
        stream->readVideo(MediaTime(0, 25000), r, 0);
        ASSERT_EQ(r.status, 0u);
        auto file = readFile(u8(r.filePath));
        int offset = 0, size = 0;
        ASSERT_EQ(stream->parser()->imageDataRange(file.data(), offset, size), 0);
        ASSERT_EQ(size_t(offset + size), file.size());
        const MediaFormat back = stream->format();
        const auto ours = ourCodes(file.data() + offset, back.image.bytesPerRow(), back.image.width, back.image.height);
        const auto theirs = ffmpegCodes(path, c.width, c.height);
        ASSERT_EQ(theirs.size(), size_t(c.width) * c.height * 3) << c.width << "x" << c.height << " " << c.name;
        EXPECT_TRUE(ours == theirs) << c.width << "x" << c.height << " " << c.name;
        if (c.container == containerDpx) {
            // The television header's black 64 and white 940 tell peers the codes are video range.
            EXPECT_EQ(run("ffprobe -v error -show_entries stream=color_range -of csv=p=0 '" + path + "'"), "tv\n");
        }
    }
}

// 8-bit RGB lines begin on 32-bit words: a width whose line is not a multiple
// of four bytes has fill after each line, which the reader steps over.
TEST(DpxPeers, EightBitLinesStartOnWords)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    for (uint32_t width : {33u, 32u, 35u}) {
        SCOPED_TRACE(width);
        TempDir dir;
        ::mkdir((dir.path + "/Clip").c_str(), 0777);
        const std::string size = std::to_string(width) + "x7";
        int status = 0;
        run("ffmpeg -v error -f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v 1 -pix_fmt rgb24 '" + dir.path +
                "/Clip/Clip%08d.dpx' 2>&1",
            &status);
        ASSERT_EQ(status, 0);
        const uint32_t row = (3 * width + 3) / 4 * 4;
        const std::string frame = dir.path + "/Clip/Clip00000001.dpx";
        auto file = readFile(frame);
        ASSERT_EQ(file.size(), 1664u + 7 * row) << "ffmpeg's own layout";
        auto stream = readerStream(dir.path, "Clip", containerDpx, u"Clip");
        MediaFormat hint;
        hint.container = containerDpx;
        hint.frameDuration = 1;
        hint.frameDurationScale = 25;
        stream->setFormat(hint);
        ASSERT_TRUE(stream->open());
        const MediaFormat back = stream->format();
        EXPECT_EQ(back.image.codec, uint32_t(imageRgb24));
        EXPECT_EQ(back.image.bytesPerRow(), row);
        auto parser = std::dynamic_pointer_cast<FileParserSeq>(stream->parser());
        int offset = 0, bytes = 0;
        ASSERT_EQ(parser->imageDataRange(file.data(), offset, bytes), 0);
        EXPECT_EQ(offset, 1664);
        EXPECT_EQ(bytes, int(7 * row));
        // Every line as ffmpeg decodes it.
        const std::string theirs = run("ffmpeg -v error -i '" + frame + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
        ASSERT_EQ(theirs.size(), size_t(3 * width * 7));
        for (uint32_t y = 0; y < 7; ++y)
            EXPECT_EQ(std::memcmp(file.data() + offset + y * row, theirs.data() + y * 3 * width, 3 * width), 0) << y;
    }
}

TEST(DpxPeers, FfmpegSequencesOpenAsClips)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* pixelFormat;
        uint32_t codec;
    } cases[] = {{"gbrp10be", imageR10b}, {"gbrp10le", imageR10l}, {"rgb24", imageRgb24}};
    for (const auto& c : cases) {
        TempDir dir;
        ::mkdir((dir.path + "/Take1").c_str(), 0777);
        int status = 0;
        run("ffmpeg -v error -f lavfi -i testsrc=size=40x6:rate=25 -frames:v 151 -start_number 100 -pix_fmt " +
                std::string(c.pixelFormat) + " '" + dir.path + "/Take1/Take1_%08d.dpx' 2>&1",
            &status);
        ASSERT_EQ(status, 0) << c.pixelFormat;
        auto stream = readerStream(dir.path, "Take1", containerDpx, u"Take1_");
        MediaFormat hint;
        hint.container = containerDpx;
        hint.frameDuration = 1;
        hint.frameDurationScale = 25;
        stream->setFormat(hint);
        ASSERT_TRUE(stream->open()) << c.pixelFormat;
        auto parser = std::dynamic_pointer_cast<FileParserSeq>(stream->parser());
        EXPECT_EQ(parser->firstNumber(), 100) << c.pixelFormat;
        EXPECT_EQ(parser->frameCount(), 151) << c.pixelFormat;
        MediaFormat back = stream->format();
        EXPECT_EQ(back.image.codec, c.codec) << c.pixelFormat;
        EXPECT_EQ(back.image.width, 40u);
        EXPECT_EQ(back.image.height, 6u);
        // ffmpeg writes no industry header: the bytes where its fields would
        // be are pixels, and the clip keeps its own rate and start.
        EXPECT_EQ(back.frameDuration, 1) << c.pixelFormat;
        EXPECT_EQ(back.frameDurationScale, 25) << c.pixelFormat;
        EXPECT_EQ(stream->metadata()->startTimeCodeText(), u"00:00:00:00") << c.pixelFormat;
        ReadResult r;
        stream->readVideo(MediaTime(0, 25), r, 0);
        EXPECT_EQ(u8(r.filePath), dir.path + "/Take1/Take1_00000100.dpx") << c.pixelFormat;
        if (c.codec == imageR10b) {
            // Our reader and converter see the pixels ffmpeg wrote.
            auto file = readFile(u8(r.filePath));
            int offset = 0, size = 0;
            ASSERT_EQ(parser->imageDataRange(file.data(), offset, size), 0);
            ASSERT_LE(size_t(offset + size), file.size());
            EXPECT_TRUE(ourCodes(file.data() + offset, back.image.bytesPerRow(), 40, 6) ==
                        ffmpegCodes(u8(r.filePath), 40, 6));
        }
    }
}

// Every value of the header fields that decide what the pixels mean, on
// files ffmpeg writes (patched where ffmpeg writes no such file): each is
// read to ffmpeg's picture or refused with a reason, never misread.
TEST(DpxPeers, PixelLayoutFieldsReadAsFfmpegDecodesThemOrRefused)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    constexpr uint32_t kWidth = 40, kHeight = 6;
    auto shiftWordsDown = [](std::vector<uint8_t>& b, bool bigEndian) {
        // Method B: the same components two bits lower, the fill on top.
        const uint32_t start = bigEndian ? be32(b, 4) : le32(b, 4);
        for (size_t i = start; i + 4 <= b.size(); i += 4) {
            uint32_t w = bigEndian ? be32(b, i) : le32(b, i);
            w >>= 2;
            for (int k = 0; k < 4; ++k)
                b[i + size_t(k)] = uint8_t(bigEndian ? w >> (24 - 8 * k) : w >> (8 * k));
        }
    };
    auto setPacking = [](std::vector<uint8_t>& b, bool bigEndian, uint16_t v) {
        b[804] = uint8_t(bigEndian ? v >> 8 : v);
        b[805] = uint8_t(bigEndian ? v : v >> 8);
    };
    struct Case {
        const char* what;
        const char* pixelFormat; // as ffmpeg writes it
        std::function<void(std::vector<uint8_t>&)> change;
        int status;
        uint32_t codec;
        const char* reason; // part of the logged reason of a refusal
    } cases[] = {
        {"10-bit method A, big-endian", "gbrp10be", nullptr, 0, imageR10b, ""},
        {"10-bit method A, little-endian", "gbrp10le", nullptr, 0, imageR10l, ""},
        {"10-bit method B, big-endian", "gbrp10be",
         [&](std::vector<uint8_t>& b) {
             shiftWordsDown(b, true);
             setPacking(b, true, 2);
         },
         0, imageR210, ""},
        {"10-bit method B, little-endian", "gbrp10le",
         [&](std::vector<uint8_t>& b) {
             shiftWordsDown(b, false);
             setPacking(b, false, 2);
         },
         Errors::Unsupported, 0, "method B"},
        {"10-bit packed without fill", "gbrp10be", [&](std::vector<uint8_t>& b) { setPacking(b, true, 0); },
         Errors::Unsupported, 0, "packed 10-bit"},
        {"10-bit with an unknown packing", "gbrp10be", [&](std::vector<uint8_t>& b) { setPacking(b, true, 3); },
         Errors::Unsupported, 0, "packing"},
        {"run-length encoded", "gbrp10be", [](std::vector<uint8_t>& b) { b[807] = 1; }, Errors::Unsupported, 0,
         "run-length"},
        {"signed components", "gbrp10be",
         [](std::vector<uint8_t>& b) {
             b[780] = b[781] = b[782] = 0;
             b[783] = 1;
         },
         Errors::Unsupported, 0, "signed"},
        {"8-bit RGB", "rgb24", nullptr, 0, imageRgb24, ""},
        {"8-bit RGB, packing 0", "rgb24", [&](std::vector<uint8_t>& b) { setPacking(b, true, 0); }, 0, imageRgb24, ""},
        {"8-bit RGBA", "rgba", nullptr, 0, imageRgba, ""},
        {"12-bit", "gbrp12be", nullptr, Errors::Unsupported, 0, "bit depth"},
        {"16-bit", "rgb48be", nullptr, Errors::Unsupported, 0, "bit depth"},
        {"luma", "gray", nullptr, Errors::Unsupported, 0, "descriptor"},
        {"10-bit luma", "gray10be", nullptr, Errors::Unsupported, 0, "descriptor"},
        // Codes for light as video shows it, or undefined, read as they are;
        // film densities, log codes and depth values would show wrong.
        {"linear transfer", "gbrp10be", [](std::vector<uint8_t>& b) { b[801] = b[802] = 2; }, 0, imageR10b, ""},
        {"BT.709 transfer", "gbrp10be", [](std::vector<uint8_t>& b) { b[801] = b[802] = 6; }, 0, imageR10b, ""},
        {"undefined transfer", "gbrp10be", [](std::vector<uint8_t>& b) { b[801] = b[802] = 0xFF; }, 0, imageR10b, ""},
        {"printing density", "gbrp10be", [](std::vector<uint8_t>& b) { b[801] = b[802] = 1; }, Errors::Unsupported, 0,
         "printing density"},
        {"printing density primaries", "gbrp10be", [](std::vector<uint8_t>& b) { b[802] = 1; }, Errors::Unsupported, 0,
         "printing density"},
        {"logarithmic transfer", "gbrp10be", [](std::vector<uint8_t>& b) { b[801] = 3; }, Errors::Unsupported, 0,
         "logarithmic"},
        {"linear depth", "gbrp10be", [](std::vector<uint8_t>& b) { b[801] = 11; }, Errors::Unsupported, 0, "depth"},
        {"homogeneous depth", "gbrp10be", [](std::vector<uint8_t>& b) { b[801] = 12; }, Errors::Unsupported, 0,
         "depth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ::mkdir((dir.path + "/Clip").c_str(), 0777);
        const std::string path = dir.path + "/Clip/Clip00000001.dpx";
        int status = 0;
        run("ffmpeg -v error -f lavfi -i testsrc=size=40x6:rate=25 -frames:v 1 -pix_fmt " + std::string(c.pixelFormat) +
                " '" + path + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0);
        if (c.change) {
            auto b = readFile(path);
            c.change(b);
            writeFile(path, b);
        }
        expectReadAsFfmpegDecodes(dir.path, path, c.status, c.codec, c.reason, kWidth, kHeight);
    }
}

// Cineon fields that decide what the pixels mean: every value other than
// the one layout read is refused with a reason.
TEST(DpxReader, CineonLayoutFieldsReadOrRefused)
{
    TempDir dir;
    MediaFormat f = dpxFormat(64, 2, 1000, 25000, containerCineon);
    Sequence s = openSequence(dir, f, u"Take");
    ASSERT_EQ(s.openResult, 0);
    MediaData frame = roomyFrame(f, 0, 1);
    ASSERT_EQ(s.writer->write(frame), 0);
    const auto good = readFile(dir.path + "/Take/00000000.cin");
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        int status;
        uint32_t codec;
        const char* reason;
    } cases[] = {
        {"as written", [](std::vector<uint8_t>&) {}, 0, imageR10b, ""},
        {"8-bit",
         [](std::vector<uint8_t>& b) {
             for (int i = 0; i < 3; ++i)
                 b[198 + 28 * i] = 8;
         },
         0, imageRgb24, ""},
        {"12-bit",
         [](std::vector<uint8_t>& b) {
             for (int i = 0; i < 3; ++i)
                 b[198 + 28 * i] = 12;
         },
         Errors::Unsupported, 0, "bit depth"},
        // Each channel's record says its own depth and size; pixels read as
        // the first one says would be wrong for the others.
        {"green 8-bit beside 10-bit red", [](std::vector<uint8_t>& b) { b[198 + 28] = 8; }, Errors::Unsupported, 0,
         "different bit depths or sizes"},
        {"blue half as wide", [](std::vector<uint8_t>& b) { b[196 + 56 + 4 + 3] = 32; }, Errors::Unsupported, 0,
         "different bit depths or sizes"},
        {"green one line taller", [](std::vector<uint8_t>& b) { b[196 + 28 + 8 + 3] = 3; }, Errors::Unsupported, 0,
         "different bit depths or sizes"},
        {"red 8-bit beside 10-bit green and blue", [](std::vector<uint8_t>& b) { b[198] = 8; }, Errors::Unsupported, 0,
         "different bit depths or sizes"},
        {"two channels", [](std::vector<uint8_t>& b) { b[193] = 2; }, Errors::Unsupported, 0, "channels"},
        {"luma designator", [](std::vector<uint8_t>& b) { b[197] = 0; }, Errors::Unsupported, 0, "RGB"},
        {"other packing", [](std::vector<uint8_t>& b) { b[681] = 0; }, Errors::Unsupported, 0, "packed"},
        {"stored by line", [](std::vector<uint8_t>& b) { b[680] = 1; }, Errors::Unsupported, 0, "by line"},
        {"signed", [](std::vector<uint8_t>& b) { b[682] = 1; }, Errors::Unsupported, 0, "signed"},
        // A negative read as it is would show inverted.
        {"negative", [](std::vector<uint8_t>& b) { b[683] = 1; }, Errors::Unsupported, 0, "negatives"},
        {"every channel black and white",
         [](std::vector<uint8_t>& b) {
             for (int i = 0; i < 3; ++i)
                 b[197 + 28 * i] = 0;
         },
         Errors::Unsupported, 0, "all labelled black and white"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir where;
        ::mkdir((where.path + "/Clip").c_str(), 0777);
        auto b = good;
        c.change(b);
        writeFile(where.path + "/Clip/00000000.cin", b);
        std::string log;
        auto stream = openLogged(where.path, containerCineon, u"", log);
        ASSERT_EQ(int(stream->status()), c.status) << log;
        if (c.status != 0)
            EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        else
            EXPECT_EQ(stream->format().image.codec, c.codec);
    }
}

// Where the pixels lie and how their rows run, damaged: a picture opens as
// it is stored, or is refused with its reason, never read from the header's
// bytes, from past the end of the file, or mirrored.
TEST(DpxReader, DamagedOffsetsSizesAndOrientationsOpenRightOrAreRefused)
{
    struct Written {
        int32_t container;
        const char* extension;
        std::vector<uint8_t> bytes;
    };
    std::vector<Written> written;
    TempDir dir;
    for (const auto& [container, extension] : {std::pair<int32_t, const char*>{containerDpx, ".dpx"},
                                               std::pair<int32_t, const char*>{containerCineon, ".cin"}}) {
        MediaFormat f = dpxFormat(64, 4, 1000, 25000, container);
        const std::u16string name = container == containerDpx ? u"Dpx" : u"Cineon";
        Sequence s = openSequence(dir, f, name);
        ASSERT_EQ(s.openResult, 0);
        MediaData frame = roomyFrame(f, 0, 1);
        ASSERT_EQ(s.writer->write(frame), 0);
        written.push_back({container, extension, readFile(dir.path + "/" + u8(name) + "/00000000" + extension)});
    }
    const size_t dpxPixels = 2048, cineonPixels = be32(written[1].bytes, 4);
    ASSERT_EQ(written[0].bytes.size(), dpxPixels + 64 * 4 * 4);
    ASSERT_EQ(written[1].bytes.size(), cineonPixels + 64 * 4 * 4);
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
    };
    struct Case {
        const char* what;
        int file; // 0 DPX, 1 Cineon
        std::function<void(std::vector<uint8_t>&)> change;
        int status;
        uint8_t orientation; // the format's: 1 for rows bottom to top
        const char* reason;
    } cases[] = {
        {"DPX as written", 0, [](std::vector<uint8_t>&) {}, 0, 0, ""},
        {"DPX bottom to top (2)", 0, [](std::vector<uint8_t>& b) { b[769] = 2; }, 0, 1, ""},
        {"DPX orientation undefined", 0, [](std::vector<uint8_t>& b) { b[768] = b[769] = 0xFF; }, 0, 0, ""},
        {"DPX right to left (1)", 0, [](std::vector<uint8_t>& b) { b[769] = 1; }, Errors::Unsupported, 0,
         "right to left"},
        {"DPX right to left, bottom to top (3)", 0, [](std::vector<uint8_t>& b) { b[769] = 3; }, Errors::Unsupported, 0,
         "right to left"},
        {"DPX turned (4)", 0, [](std::vector<uint8_t>& b) { b[769] = 4; }, Errors::Unsupported, 0, "turned"},
        {"DPX turned (7)", 0, [](std::vector<uint8_t>& b) { b[769] = 7; }, Errors::Unsupported, 0, "turned"},
        {"DPX orientation 0x0102", 0,
         [](std::vector<uint8_t>& b) {
             b[768] = 1;
             b[769] = 2;
         },
         Errors::Unsupported, 0, "turned"},
        {"DPX pixels at 0", 0, [&](std::vector<uint8_t>& b) { put32(b, 4, 0); }, Errors::FileFormatError, 0,
         "inside the header"},
        {"DPX pixels at 1000", 0, [&](std::vector<uint8_t>& b) { put32(b, 4, 1000); }, Errors::FileFormatError, 0,
         "inside the header"},
        {"DPX pixels 4 bytes later", 0, [&](std::vector<uint8_t>& b) { put32(b, 4, 2052); }, Errors::FileFormatError, 0,
         "past the end"},
        {"DPX pixels at 0xFFFFFFFF", 0, [&](std::vector<uint8_t>& b) { put32(b, 4, 0xFFFFFFFFu); },
         Errors::FileFormatError, 0, "past the end"},
        {"DPX one line more than the file holds", 0, [&](std::vector<uint8_t>& b) { put32(b, 776, 5); },
         Errors::FileFormatError, 0, "past the end"},
        {"DPX line padding the file does not hold", 0, [&](std::vector<uint8_t>& b) { put32(b, 812, 4); },
         Errors::FileFormatError, 0, "past the end"},
        // The element's own offset: agreeing, not given, or another place
        // (which readers take differently, so the picture is not known).
        {"DPX element offset not given (0)", 0, [&](std::vector<uint8_t>& b) { put32(b, 808, 0); }, 0, 0, ""},
        {"DPX element offset undefined", 0, [&](std::vector<uint8_t>& b) { put32(b, 808, 0xFFFFFFFFu); }, 0, 0, ""},
        {"DPX element offset past the file's", 0, [&](std::vector<uint8_t>& b) { put32(b, 808, 2052); },
         Errors::FileFormatError, 0, "element's pixel data offset"},
        {"DPX element offset inside the header", 0, [&](std::vector<uint8_t>& b) { put32(b, 808, 1664); },
         Errors::FileFormatError, 0, "element's pixel data offset"},
        {"DPX element offset on a second picture after the first", 0,
         [&](std::vector<uint8_t>& b) {
             const std::vector<uint8_t> pixels(b.begin() + 2048, b.end());
             b.insert(b.end(), pixels.begin(), pixels.end());
             put32(b, 808, uint32_t(b.size() - pixels.size()));
         },
         Errors::FileFormatError, 0, "element's pixel data offset"},
        {"DPX magic unknown", 0, [](std::vector<uint8_t>& b) { b[0] = 'X'; }, Errors::FileFormatError, 0, "magic"},
        {"DPX cut inside its header", 0, [](std::vector<uint8_t>& b) { b.resize(1600); }, Errors::FileFormatError, 0,
         "ends inside its header"},
        // Sizes no picture has: refused with their reason, never allocated.
        {"DPX width 0", 0, [&](std::vector<uint8_t>& b) { put32(b, 772, 0); }, Errors::Unsupported, 0, "no size"},
        {"DPX height 0", 0, [&](std::vector<uint8_t>& b) { put32(b, 776, 0); }, Errors::Unsupported, 0, "no size"},
        {"DPX width undefined", 0, [&](std::vector<uint8_t>& b) { put32(b, 772, 0xFFFFFFFFu); }, Errors::Unsupported, 0,
         "no size"},
        {"DPX 2^31 - 1 lines", 0, [&](std::vector<uint8_t>& b) { put32(b, 776, 0x7FFFFFFFu); }, Errors::Unsupported, 0,
         "larger than 2 GiB"},
        {"DPX line padding of 2^31 bytes", 0, [&](std::vector<uint8_t>& b) { put32(b, 812, 0x80000000u); },
         Errors::Unsupported, 0, "larger than 2 GiB"},
        {"DPX file cut inside its pixels", 0, [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); },
         Errors::FileFormatError, 0, "past the end"},
        // The length field is a hint for the read; the file's own length counts.
        {"DPX length field 0", 0, [&](std::vector<uint8_t>& b) { put32(b, 16, 0); }, 0, 0, ""},
        {"DPX length field past the file", 0, [&](std::vector<uint8_t>& b) { put32(b, 16, 0x7FFFFFFF); }, 0, 0, ""},
        {"DPX industry header size 0xFFFFFFF0", 0, [&](std::vector<uint8_t>& b) { put32(b, 28, 0xFFFFFFF0u); }, 0, 0,
         ""},
        {"Cineon as written", 1, [](std::vector<uint8_t>&) {}, 0, 0, ""},
        {"Cineon bottom to top (1)", 1, [](std::vector<uint8_t>& b) { b[192] = 1; }, 0, 1, ""},
        {"Cineon right to left (2)", 1, [](std::vector<uint8_t>& b) { b[192] = 2; }, Errors::Unsupported, 0,
         "right to left"},
        {"Cineon turned (5)", 1, [](std::vector<uint8_t>& b) { b[192] = 5; }, Errors::Unsupported, 0, "turned"},
        {"Cineon pixels at 0", 1, [&](std::vector<uint8_t>& b) { put32(b, 4, 0); }, Errors::FileFormatError, 0,
         "inside the header"},
        {"Cineon pixels 4 bytes later", 1, [&](std::vector<uint8_t>& b) { put32(b, 4, uint32_t(cineonPixels) + 4); },
         Errors::FileFormatError, 0, "past the end"},
        {"Cineon cut inside its header", 1, [](std::vector<uint8_t>& b) { b.resize(1000); }, Errors::FileFormatError, 0,
         "ends inside its header"},
        {"Cineon width 0", 1,
         [&](std::vector<uint8_t>& b) {
             for (size_t c = 0; c < 3; ++c)
                 put32(b, 200 + 28 * c, 0);
         },
         Errors::Unsupported, 0, "no size"},
        {"Cineon 2^31 - 1 lines", 1,
         [&](std::vector<uint8_t>& b) {
             for (size_t c = 0; c < 3; ++c)
                 put32(b, 204 + 28 * c, 0x7FFFFFFFu);
         },
         Errors::Unsupported, 0, "larger than 2 GiB"},
        {"Cineon one line more than the file holds", 1,
         [&](std::vector<uint8_t>& b) {
             for (size_t c = 0; c < 3; ++c)
                 put32(b, 204 + 28 * c, 5); // every channel's height, as they agree
         },
         Errors::FileFormatError, 0, "past the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Written& w = written[size_t(c.file)];
        TempDir where;
        ::mkdir((where.path + "/Clip").c_str(), 0777);
        auto b = w.bytes;
        c.change(b);
        writeFile(where.path + "/Clip/00000000" + w.extension, b);
        std::string log;
        auto stream = openLogged(where.path, w.container, u"", log);
        EXPECT_EQ(int(stream->status()), c.status) << log;
        if (int(stream->status()) != c.status)
            continue;
        if (c.status != 0) {
            EXPECT_NE(log.find(c.reason), std::string::npos) << log;
            continue;
        }
        EXPECT_EQ(stream->format().image.orientation, c.orientation);
        EXPECT_EQ(stream->format().image.height, 4u);
        int offset = 0, size = 0;
        ASSERT_EQ(stream->parser()->imageDataRange(b.data(), offset, size), 0);
        EXPECT_EQ(size_t(offset) + size_t(size), w.bytes.size());
    }
    // A later frame is located by its own header: one whose offsets differ
    // gives no byte range either.
    TempDir where;
    ::mkdir((where.path + "/Clip").c_str(), 0777);
    writeFile(where.path + "/Clip/00000000.dpx", written[0].bytes);
    std::string log;
    auto stream = openLogged(where.path, containerDpx, u"", log);
    ASSERT_EQ(int(stream->status()), 0) << log;
    auto later = written[0].bytes;
    put32(later, 808, 2052);
    int offset = 0, size = 0;
    EXPECT_EQ(int(stream->parser()->imageDataRange(later.data(), offset, size)), int(Errors::FileFormatError));
}

// Bottom-up frames are stored as DPX says rows run bottom to top (2): its 1
// would mean mirrored rows to every other reader. They read back bottom-up.
TEST(DpxWriter, BottomUpFramesAreLabelledBottomToTop)
{
    TempDir dir;
    MediaFormat f = dpxFormat(64, 4);
    f.image.orientation = 1;
    Sequence s = openSequence(dir, f, u"Up");
    ASSERT_EQ(s.openResult, 0);
    MediaData frame = roomyFrame(f, 0, 1);
    ASSERT_EQ(s.writer->write(frame), 0);
    const auto bytes = readFile(dir.path + "/Up/00000000.dpx");
    ASSERT_GE(bytes.size(), 2048u);
    EXPECT_EQ(be16(bytes, 768), 2);
    auto stream = readerStream(dir.path, "Up", containerDpx, u"");
    ASSERT_TRUE(stream->open());
    EXPECT_EQ(stream->format().image.orientation, 1);
}

// DPX files as ImageMagick writes them, one for each value of the fields we
// read that it can write: each opens as ffmpeg decodes it (rows in the
// file's order, ffmpeg heeding no orientation) or is refused with a reason.
// Its 8-bit rows carry their fill to 32-bit words while its length field
// counts them without.
TEST(DpxPeers, ImageMagickFilesReadAsFfmpegDecodesThemOrRefused)
{
    if (!haveTool("ffmpeg") || !haveImageMagick())
        GTEST_SKIP() << "ffmpeg or ImageMagick not installed";
    constexpr uint32_t kWidth = 37, kHeight = 9;
    TempDir source;
    int status = 0;
    run("ffmpeg -v error -f lavfi -i testsrc=size=37x9:rate=25 -frames:v 1 '" + source.file("in.png") + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    struct Case {
        const char* options; // ImageMagick's
        int status;
        uint32_t codec;
        uint8_t orientation;
        const char* reason;
    } cases[] = {
        {"-depth 10", 0, imageR10b, 0, ""},
        {"-depth 10 -endian LSB", 0, imageR10b, 0, ""},
        {"-depth 8", 0, imageRgb24, 0, ""},
        {"-depth 8 -endian LSB", 0, imageRgb24, 0, ""},
        {"-depth 8 -alpha on", 0, imageRgba, 0, ""},
        {"-depth 10 -alpha on", Errors::Unsupported, 0, 0, "bit depth"},
        {"-depth 12", Errors::Unsupported, 0, 0, "bit depth"},
        {"-depth 16", Errors::Unsupported, 0, 0, "bit depth"},
        {"-depth 1 -monochrome", Errors::Unsupported, 0, 0, "descriptor"},
        {"-depth 10 -colorspace gray", Errors::Unsupported, 0, 0, "descriptor"},
        {"-depth 10 -colorspace YCbCr -sampling-factor 4:2:2", Errors::Unsupported, 0, 0, "descriptor"},
        {"-depth 10 -orient TopLeft", 0, imageR10b, 0, ""},
        {"-depth 10 -orient BottomLeft", 0, imageR10b, 1, ""},
        {"-depth 10 -orient TopRight", Errors::Unsupported, 0, 0, "right to left"},
        {"-depth 10 -orient BottomRight", Errors::Unsupported, 0, 0, "right to left"},
        {"-depth 10 -orient LeftTop", Errors::Unsupported, 0, 0, "turned"},
        {"-depth 10 -orient RightTop", Errors::Unsupported, 0, 0, "turned"},
        {"-depth 10 -orient LeftBottom", Errors::Unsupported, 0, 0, "turned"},
        {"-depth 10 -orient RightBottom", Errors::Unsupported, 0, 0, "turned"},
        // Log-coded film densities (transfer 1) would show flat and pale.
        {"-depth 10 -colorspace Log", Errors::Unsupported, 0, 0, "printing density"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        TempDir dir;
        ::mkdir((dir.path + "/Clip").c_str(), 0777);
        const std::string path = dir.path + "/Clip/Clip00000001.dpx";
        run("convert '" + source.file("in.png") + "' " + c.options + " '" + path + "' 2>&1", &status);
        ASSERT_EQ(status, 0);
        expectReadAsFfmpegDecodes(dir.path, path, c.status, c.codec, c.reason, kWidth, kHeight, c.orientation);
    }
}

// ImageMagick's Cineon labels every channel black and white (designator 0)
// and fills in BT.709 primaries, but stores the printing densities Cineon
// defines (black near code 95, white near 685): read as video the picture
// would be flat and pale, so it is refused with that reason.
TEST(DpxPeers, ImageMagickCineonIsRefusedWithItsReason)
{
    if (!haveImageMagick())
        GTEST_SKIP() << "ImageMagick not installed";
    TempDir dir;
    ::mkdir((dir.path + "/Clip").c_str(), 0777);
    const std::string path = dir.path + "/Clip/00000000.cin";
    int status = 0;
    run("convert -size 4x1 xc:black xc:white +append -depth 10 '" + path + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    const auto b = readFile(path);
    ASSERT_GT(b.size(), 2048u);
    ASSERT_EQ(b[193], 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(b[197 + 28 * i], 0) << "the designators this test is about";
    EXPECT_NEAR(double(be32(b, 2048) >> 22), 95.0, 5.0) << "black as a printing density";
    std::string log;
    auto stream = openLogged(dir.path, containerCineon, u"", log);
    EXPECT_EQ(int(stream->status()), Errors::Unsupported) << log;
    EXPECT_NE(log.find("all labelled black and white"), std::string::npos) << log;
}
