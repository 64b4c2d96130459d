// A picture that reaches a writer in another form than its file's (a raw
// picture at a Motion JPEG file, 'v210' at a '2vuy' one) would be stored as
// if it were the file's own, and never play. Every writer leaves it out,
// says so at once and again when the file is closed, and keeps the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/MovieWriters.h"
#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"
#include "util/TimeCode.h"

using namespace MediaLib;
using namespace filestest;

namespace {

constexpr uint8_t kForeignByte = 0xA5;

MediaFormat takeFormat(int32_t container, uint32_t codec)
{
    MediaFormat f = aviFormat(codec, 64, 32, 1000, 25000);
    f.container = container;
    return f;
}

// A picture of another codec whose bytes are all one value, so that any
// part of it in a file shows.
MediaData foreignPicture(const MediaFormat& file, uint32_t codec, int64_t frame)
{
    MediaFormat g = file;
    g.image.codec = codec;
    g.image.rowBytes = 0;
    MediaData d = videoFrame(g, frame, 1);
    std::memset(d.buffer(0)->data, kForeignByte, d.buffer(0)->size);
    return d;
}

// A picture of the file's codec at another size or row length (0: the
// codec's own rows), its bytes all the foreign one's.
MediaData pictureOfSize(const MediaFormat& file, uint32_t width, uint32_t height, uint32_t rowBytes)
{
    MediaFormat g = file;
    g.image.width = width;
    g.image.height = height;
    g.image.rowBytes = rowBytes;
    MediaData d = videoFrame(g, 2, 1);
    std::memset(d.buffer(0)->data, kForeignByte, d.buffer(0)->size);
    return d;
}

// A take's stream; movies need the first picture's timecode.
std::shared_ptr<MediaStream> takeStream(const std::string& folder, const std::u16string& name, const MediaFormat& f)
{
    auto stream = clipStream(u16(folder), name, f);
    stream->metadata()->setStartTimeCode(QMX::Util::CTimeCode(QMX::Util::kRate25, "01:00:00:00"));
    return stream;
}

// Files under the folder, and whether any holds a run of the foreign picture's bytes.
struct Written {
    size_t files = 0;
    bool foreignBytes = false;
};
Written written(const std::string& folder)
{
    Written w;
    const std::vector<uint8_t> run(256, kForeignByte);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        ++w.files;
        const std::vector<uint8_t> bytes = readFile(entry.path().string());
        if (std::search(bytes.begin(), bytes.end(), run.begin(), run.end()) != bytes.end())
            w.foreignBytes = true;
    }
    return w;
}

// Every format's own writer: other tests may have put stand-ins in the
// movie writers' place.
void useTheRealWriters()
{
    registerFileFormats();
    FileWriter::registerWriter(containerMov, &FileWriterMov::create);
    FileWriter::registerWriter(containerMp4, &FileWriterMp4::create);
}

// A picture of the file's own form: a compressed one (no rows to size it
// by) gets bytes of its own, or the file would keep nothing of it.
MediaData ownPicture(const MediaFormat& f, int64_t i, uint32_t seed)
{
    return f.image.bytesPerRow() == 0 ? compressedPicture(f, i, seed) : videoFrame(f, i, seed);
}

// A take of four pictures whose third is `bad`: the writer leaves it out
// and says so at once and at the close, keeps the pictures around it, and
// none of its bytes reach the file. Gives what the folder holds, and the
// writer in `used` for a next file.
Written leftOutOfATake(const std::string& folder, const MediaFormat& f, const MediaData& bad,
                       std::shared_ptr<FileWriter>* used = nullptr)
{
    std::shared_ptr<FileWriter> writer;
    EXPECT_EQ(FileWriter::create(f, writer), Errors::Success);
    if (!writer)
        return {};
    EXPECT_EQ(writer->setStream(takeStream(folder, u"Take", f)), Errors::Success);
    for (int64_t i = 0; i < 2; ++i) {
        MediaData d = ownPicture(f, i, uint32_t(i + 7));
        EXPECT_EQ(writer->write(d), Errors::Success);
    }
    MediaData left = bad;
    EXPECT_EQ(writer->write(left), Errors::Unsupported) << "told at once";
    MediaData after = ownPicture(f, 3, 11);
    EXPECT_EQ(writer->write(after), Errors::Success) << "what follows is still kept";
    EXPECT_EQ(writer->close(), Errors::Unsupported) << "and told again at the end";
    const Written w = written(folder);
    EXPECT_FALSE(w.foreignBytes) << "no part of the picture left out is in the file";
    if (used)
        *used = writer;
    return w;
}

} // namespace

TEST(ForeignPictures, EveryWriterLeavesThemOutAndSaysSo)
{
    useTheRealWriters();
    struct Case {
        const char* what;
        int32_t container;
        uint32_t fileCodec, pictureCodec;
        size_t filesOfThreePictures; // a movie is one file, a sequence a file a picture
    } cases[] = {
        {"'v210' at a Motion JPEG AVI", containerAvi, imageJpeg, imageV210, 1},
        {"BGRA at a Motion JPEG AVI", containerAvi, imageJpeg, imageBgra, 1},
        {"BGRA at a '2vuy' AVI", containerAvi, image2vuy, imageBgra, 1},
        {"'v210' at a '2vuy' QuickTime movie", containerMov, image2vuy, imageV210, 1},
        {"'v210' at a '2vuy' MP4", containerMp4, image2vuy, imageV210, 1},
        {"'v210' at a DPX sequence", containerDpx, imageR10b, imageV210, 3},
        {"'2vuy' at a TGA sequence", containerTga, imageBgra, image2vuy, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const MediaFormat f = takeFormat(c.container, c.fileCodec);
        std::shared_ptr<FileWriter> writer;
        EXPECT_EQ(leftOutOfATake(dir.path, f, foreignPicture(f, c.pictureCodec, 2), &writer).files,
                  c.filesOfThreePictures);
        ASSERT_TRUE(writer);

        // The next file of the same writer starts clean.
        TempDir next;
        ASSERT_EQ(writer->setStream(takeStream(next.path, u"Again", f)), Errors::Success);
        MediaData d = videoFrame(f, 0, 3);
        EXPECT_EQ(writer->write(d), Errors::Success);
        EXPECT_EQ(writer->close(), Errors::Success);
    }
}

// A picture of the file's own form whose buffer ends before its last row
// would be stored cut short: a frame file shorter than its header says, a
// movie chunk no reader decodes. Every writer of uncompressed pictures
// leaves it out as it does a foreign one, whether or not the picture comes
// with the header's room in front of it.
TEST(ForeignPictures, APictureShorterThanItsRowsIsLeftOutAndToldOf)
{
    useTheRealWriters();
    struct Case {
        const char* what;
        int32_t container;
        uint32_t codec;
        uint32_t headRoom; // bytes of header room in front of the short picture
        size_t filesOfThreePictures;
    } cases[] = {
        {"DPX", containerDpx, imageR10b, 0, 3},
        {"DPX, header room in front", containerDpx, imageR10b, FileWriterDpx::kHeaderReserve, 3},
        {"Cineon", containerCineon, imageR10b, 0, 3},
        {"TGA", containerTga, imageBgra, 0, 3},
        {"TGA, header room in front", containerTga, imageBgra, FileWriterTGA::kHeaderReserve, 3},
        {"'2vuy' AVI", containerAvi, image2vuy, 0, 1},
        {"'v210' QuickTime movie", containerMov, imageV210, 0, 1},
        {"'2vuy' MP4", containerMp4, image2vuy, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const MediaFormat f = takeFormat(c.container, c.codec);
        // Its own form, its bytes all one value, its last row missing.
        MediaData plain = foreignPicture(f, c.codec, 2);
        plain.buffer(0)->size -= f.image.bytesPerRow();
        EXPECT_EQ(leftOutOfATake(dir.path, f, c.headRoom ? withHeadRoom(plain, c.headRoom) : plain).files,
                  c.filesOfThreePictures);
        // Every frame file of a sequence is whole: one size for all.
        std::vector<int64_t> sizes;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path))
            if (entry.is_regular_file() && c.filesOfThreePictures > 1)
                sizes.push_back(fileSize(entry.path().string()));
        for (int64_t size : sizes)
            EXPECT_EQ(size, sizes.front());
    }
}

// A picture of the file's own form whose rows are narrower than the file
// takes them, though its buffer holds enough bytes in all, would be stored
// with each row running into the next. Writers that store pictures as they
// come need the codec's own rows; the DPX and Cineon writers, which repack
// rows tight, need only the pixels. Every writer leaves out a narrower one.
TEST(ForeignPictures, APictureWithRowsNarrowerThanTheFileTakesIsLeftOutAndToldOf)
{
    useTheRealWriters();
    struct Case {
        const char* what;
        int32_t container;
        uint32_t codec;
        uint32_t rowBytes; // of the 64-pixel-wide picture; its buffer holds the codec's own rows
        size_t filesOfThreePictures;
    } cases[] = {
        {"DPX, a pixel short", containerDpx, imageR10b, 252, 3},
        {"Cineon, a pixel short", containerCineon, imageR10b, 252, 3},
        {"TGA, a pixel short", containerTga, imageBgra, 252, 3},
        {"'2vuy' AVI, a pixel short", containerAvi, image2vuy, 124, 1},
        {"'2vuy' MP4, a pixel short", containerMp4, image2vuy, 124, 1},
        {"'v210' QuickTime movie, rows short of 48-pixel blocks", containerMov, imageV210, 176, 1},
        {"'v210' AVI, rows short of 48-pixel blocks", containerAvi, imageV210, 176, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const MediaFormat f = takeFormat(c.container, c.codec);
        MediaData narrow = foreignPicture(f, c.codec, 2);
        ASSERT_GE(narrow.buffer(0)->size, c.rowBytes * f.image.height) << "its buffer is big enough";
        narrow.format.image.rowBytes = c.rowBytes;
        EXPECT_EQ(leftOutOfATake(dir.path, f, narrow).files, c.filesOfThreePictures);
    }
}

// A picture of the file's own form whose rows are wider than the file holds
// them (padded rows, or more pixels than the take's) would be stored with
// each row bringing the start of the next: a sheared picture, or a chunk
// larger than the file's frames. Writers that store pictures as they come
// leave it out; the DPX and Cineon writers, which repack rows, drop padding
// but leave out pixels beyond the take's width.
TEST(ForeignPictures, APictureWithRowsWiderThanTheFileHoldsIsLeftOutAndToldOf)
{
    useTheRealWriters();
    struct Case {
        const char* what;
        int32_t container;
        uint32_t codec;
        uint32_t width;    // of the picture; the take's is 64
        uint32_t rowBytes; // 0: the codec's own rows for that width
        size_t filesOfThreePictures;
    } cases[] = {
        {"TGA, padded rows", containerTga, imageBgra, 64, 320, 3},
        {"TGA, more pixels", containerTga, imageBgra, 80, 0, 3},
        {"'2vuy' AVI, padded rows", containerAvi, image2vuy, 64, 160, 1},
        {"'2vuy' AVI, more pixels", containerAvi, image2vuy, 96, 0, 1},
        {"'v210' AVI, rows past their 48-pixel blocks", containerAvi, imageV210, 64, 384, 1},
        {"'2vuy' MP4, padded rows", containerMp4, image2vuy, 64, 192, 1},
        {"'v210' QuickTime movie, more pixels", containerMov, imageV210, 112, 0, 1},
        {"'2vuy' QuickTime movie, padded rows", containerMov, image2vuy, 64, 136, 1},
        {"DPX, more pixels", containerDpx, imageR10b, 80, 0, 3},
        {"Cineon, more pixels", containerCineon, imageR10b, 80, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const MediaFormat f = takeFormat(c.container, c.codec);
        const MediaData wide = pictureOfSize(f, c.width, f.image.height, c.rowBytes);
        ASSERT_GE(wide.buffer(0)->size, wide.format.image.bytesPerRow() * f.image.height) << "its buffer is big enough";
        EXPECT_EQ(leftOutOfATake(dir.path, f, wide).files, c.filesOfThreePictures);
    }
}

// Padded rows at the DPX and Cineon writers, which repack rows tight: the
// picture is kept, its frame file the same size as the others', and the
// padding is nowhere in it.
TEST(ForeignPictures, PaddedRowsAtTheDpxAndCineonWritersAreRepacked)
{
    useTheRealWriters();
    for (int32_t container : {containerDpx, containerCineon}) {
        SCOPED_TRACE(container);
        TempDir dir;
        const MediaFormat f = takeFormat(container, imageR10b);
        std::shared_ptr<FileWriter> writer;
        ASSERT_EQ(FileWriter::create(f, writer), Errors::Success);
        ASSERT_EQ(writer->setStream(takeStream(dir.path, u"Take", f)), Errors::Success);
        for (int64_t i = 0; i < 3; ++i) {
            MediaFormat g = f;
            g.image.rowBytes = i == 1 ? 320 : 0;
            MediaData d = videoFrame(g, i, 5);
            if (i == 1) // padding of the foreign byte after each row's 256 bytes of pixels
                for (uint32_t y = 0; y < g.image.height; ++y)
                    std::memset(d.buffer(0)->data + y * 320 + 256, kForeignByte, 64);
            EXPECT_EQ(writer->write(d), Errors::Success);
        }
        EXPECT_EQ(writer->close(), Errors::Success);
        const Written w = written(dir.path);
        EXPECT_EQ(w.files, 3u);
        EXPECT_FALSE(w.foreignBytes);
        std::vector<int64_t> sizes;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path))
            if (entry.is_regular_file())
                sizes.push_back(fileSize(entry.path().string()));
        ASSERT_EQ(sizes.size(), 3u);
        EXPECT_EQ(sizes[0], sizes[1]);
        EXPECT_EQ(sizes[1], sizes[2]);
    }
}

// A picture of the file's own form but another size than the take's (more
// or fewer rows, or fewer pixels a row in rows padded out to the take's)
// would make a chunk or a frame file of another size than the file's header
// and the other frames say: a reader plays it sheared or rolled, or stops
// at it. Every writer of uncompressed pictures leaves it out.
TEST(ForeignPictures, APictureOfAnotherSizeThanTheTakesIsLeftOutAndToldOf)
{
    useTheRealWriters();
    struct Case {
        const char* what;
        int32_t container;
        uint32_t codec;
        uint32_t width, height; // of the picture; the take's are 64 x 32
        uint32_t rowBytes;      // 0: the codec's own rows for that width
        size_t filesOfThreePictures;
    } cases[] = {
        {"TGA, more rows", containerTga, imageBgra, 64, 40, 0, 3},
        {"TGA, fewer rows", containerTga, imageBgra, 64, 24, 0, 3},
        {"TGA, fewer pixels in rows of the take's", containerTga, imageBgra, 48, 32, 256, 3},
        {"DPX, more rows", containerDpx, imageR10b, 64, 40, 0, 3},
        {"DPX, fewer rows", containerDpx, imageR10b, 64, 16, 0, 3},
        {"DPX, fewer pixels", containerDpx, imageR10b, 48, 32, 0, 3},
        {"Cineon, fewer rows", containerCineon, imageR10b, 64, 31, 0, 3},
        {"'2vuy' AVI, more rows", containerAvi, image2vuy, 64, 33, 0, 1},
        {"'2vuy' AVI, fewer rows", containerAvi, image2vuy, 64, 16, 0, 1},
        {"'2vuy' AVI, fewer pixels in rows of the take's", containerAvi, image2vuy, 48, 32, 128, 1},
        {"'v210' AVI, fewer rows", containerAvi, imageV210, 64, 30, 0, 1},
        {"'v210' QuickTime movie, more rows", containerMov, imageV210, 64, 48, 0, 1},
        {"'2vuy' MP4, fewer rows", containerMp4, image2vuy, 64, 8, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const MediaFormat f = takeFormat(c.container, c.codec);
        EXPECT_EQ(leftOutOfATake(dir.path, f, pictureOfSize(f, c.width, c.height, c.rowBytes)).files,
                  c.filesOfThreePictures);
    }
}

// A picture whose buffer holds more than its rows (a block taken larger
// than the picture, the room a producer kept past it) is stored as its
// rows: a chunk or frame file of the file's own frame size, with nothing of
// what the buffer holds past the last row. Those bytes may be an earlier
// frame's or another file's.
TEST(ForeignPictures, BytesPastAPicturesLastRowNeverReachTheFile)
{
    useTheRealWriters();
    struct Case {
        const char* what;
        int32_t container;
        uint32_t codec;
        uint32_t headRoom; // bytes of header room in front of the picture
        size_t filesOfThreePictures;
    } cases[] = {
        {"'2vuy' AVI", containerAvi, image2vuy, 0, 1},
        {"'v210' AVI", containerAvi, imageV210, 0, 1},
        {"'2vuy' QuickTime movie", containerMov, image2vuy, 0, 1},
        {"'2vuy' MP4", containerMp4, image2vuy, 0, 1},
        {"TGA", containerTga, imageBgra, 0, 3},
        {"TGA, header room in front", containerTga, imageBgra, FileWriterTGA::kHeaderReserve, 3},
        {"DPX", containerDpx, imageR10b, 0, 3},
        {"DPX, header room in front", containerDpx, imageR10b, FileWriterDpx::kHeaderReserve, 3},
        {"Cineon, header room in front", containerCineon, imageR10b, FileWriterDpx::kHeaderReserve, 3},
    };
    constexpr uint32_t kPast = 3 * 4096 + 100; // past the rows: more than the blocks a file is written in
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const MediaFormat f = takeFormat(c.container, c.codec);
        std::shared_ptr<FileWriter> writer;
        ASSERT_EQ(FileWriter::create(f, writer), Errors::Success);
        ASSERT_EQ(writer->setStream(takeStream(dir.path, u"Take", f)), Errors::Success);
        for (int64_t i = 0; i < 3; ++i) {
            const MediaData plain = videoFrame(f, i, uint32_t(i + 7));
            const uint32_t rows = plain.buffer(0)->size;
            auto longer = MallocBuffer::createBuffer(c.headRoom + rows + kPast);
            ASSERT_TRUE(longer->data);
            std::memset(longer->data, 0, c.headRoom);
            std::memcpy(longer->data + c.headRoom, plain.buffer(0)->data, rows);
            std::memset(longer->data + c.headRoom + rows, kForeignByte, kPast);
            longer->data += c.headRoom;
            longer->size -= c.headRoom;
            MediaData d = plain;
            d.setBuffer(longer);
            if (c.headRoom)
                d.addFlags(flagHeadRoom);
            EXPECT_EQ(writer->write(d), Errors::Success);
        }
        EXPECT_EQ(writer->close(), Errors::Success);
        const Written w = written(dir.path);
        EXPECT_EQ(w.files, c.filesOfThreePictures);
        EXPECT_FALSE(w.foreignBytes) << "nothing past the rows is in the file";
        if (c.filesOfThreePictures > 1) {
            const int64_t header =
                c.container == containerTga ? FileWriterTGA::kHeaderReserve : FileWriterDpx::kHeaderReserve;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path)) {
                if (entry.is_regular_file() && entry.path().extension() != ".wav") {
                    EXPECT_EQ(fileSize(entry.path().string()), header + int64_t(f.image.bytesPerRow()) * f.image.height)
                        << entry.path();
                }
            }
        }
    }
}
