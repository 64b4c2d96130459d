// AVI files as other tools write and read them: top-down BGRA rows marked by
// a negative height, and 'v210' files that declare their image size
// without the rows' padding.
#include <gtest/gtest.h>

#include <cstring>

#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"

using namespace MediaLib;
using namespace filestest;

namespace {

// Compares what the AVI reader reports with the bytes in the file and with ffmpeg's decoding of
// the same picture. Files come from the library's own writer or from ffmpeg, are opened with a
// fresh metadata store, and have their first frame read back by the offset and size the reader
// gives. Header values are also taken straight from the file, so an error shared by writer and
// reader would still show.
std::shared_ptr<FileParser> openAvi(const std::string& path)
{
    registerFileFormats();
    std::shared_ptr<FileParser> p;
    FileParser::create(u16(path), p);
    EXPECT_EQ(p->open(MetaDataStore::create()), 0) << path;
    return p;
}

// The height lies 16 bytes after the start of "strf": 4 for the id, 4 for the chunk size, 4 for
// the header size and 4 for the width. The signed cast keeps a negative height negative, and 0
// means that no such chunk was found.
int32_t bitmapHeight(const std::vector<uint8_t>& b)
{
    // The first "strf" of the file is the video stream's BITMAPINFOHEADER.
    for (size_t i = 0; i + 20 < b.size(); ++i)
        if (std::memcmp(&b[i], "strf", 4) == 0) return int32_t(le32(b, i + 16));
    return 0;
}

} // namespace

TEST(AviRows, BgraRecordingsMarkTheirRowOrder)
{
    struct Case {
        uint8_t orientation; // bit 1: rows bottom-up
        int32_t height;
    } cases[] = {{0, -6}, {1, 6}};
    for (const auto& c : cases) {
        TempDir dir;
        registerFileFormats();
        MediaFormat f = aviFormat(imageBgra, 16, 6, 1000, 25000);
        f.image.orientation = c.orientation;
        auto stream = clipStream(dir.wpath(), u"Take", f);
        std::shared_ptr<FileWriter> writer;
        ASSERT_EQ(FileWriter::create(f, writer), 0);
        ASSERT_EQ(writer->setStream(stream), 0);
        MediaData frame = videoFrame(f, 0, 11);
        // The comparison needs its own copy of the pixels, taken before the frame goes to the
        // writer.
        const std::vector<uint8_t> pixels(frame.buffer(0)->data, frame.buffer(0)->data + frame.buffer(0)->size);
        ASSERT_EQ(writer->write(frame), 0);
        ASSERT_EQ(writer->close(), 0);
        const std::string path = u8(writer->clipFileName());
        auto bytes = readFile(path);
        EXPECT_EQ(bitmapHeight(bytes), c.height);
        // Byte 68 is the 12-byte RIFF header, a 12-byte list header, the 8-byte chunk header and
        // 36 bytes of fields before the height. It is 6 for both row orders; the sign belongs to
        // the stream's header.
        EXPECT_EQ(le32(bytes, 68), 6u) << "the main header's height is the picture's";

        // Our reader reads it back with its row order.
        auto p = openAvi(path);
        MediaFormat back = p->mediaFormat();
        EXPECT_EQ(back.image.codec, uint32_t(imageBgra));
        EXPECT_EQ(back.image.height, 6u);
        EXPECT_EQ(back.image.orientation, c.orientation);
        ReadResult r;
        p->readVideo(MediaTime(0, 25000), r, 0);
        ASSERT_EQ(r.status, 0u);
        // The stored rows equal the recorded ones in both cases: the order is marked, not changed.
        EXPECT_EQ(readRange(path, r.offsets[0], r.sizes[0]), pixels);

        if (!haveTool("ffmpeg")) continue;
        // ffmpeg shows the picture the way up it was recorded.
        std::vector<uint8_t> topDown = pixels;
        // A row is 16 pixels of 4 bytes, 64 in all. For a bottom-up picture row 0 is taken from
        // row 5, row 1 from row 4 and so on, to match ffmpeg's top-down output.
        if (c.orientation & 1)
            for (int row = 0; row < 6; ++row)
                std::memcpy(&topDown[size_t(row) * 64], &pixels[size_t(5 - row) * 64], 64);
        const std::string decoded = run("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt bgra - 2>/dev/null");
        EXPECT_TRUE(std::vector<uint8_t>(decoded.begin(), decoded.end()) == topDown) << int(c.orientation);
    }
}

TEST(AviRows, FfmpegBgraFilesOpen)
{
    REQUIRE_FFMPEG();
    TempDir dir;
    const std::string path = dir.file("bgra.avi");
    int rc = 0;
    run("ffmpeg -v error -f lavfi -i testsrc=size=32x6:rate=25 -frames:v 2 -pix_fmt bgra -c:v rawvideo '" + path + "' 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    auto p = openAvi(path);
    MediaFormat back = p->mediaFormat();
    EXPECT_EQ(back.image.codec, uint32_t(imageBgra));
    EXPECT_EQ(back.image.width, 32u);
    EXPECT_EQ(back.image.height, 6u);
    // The row order ffmpeg chose is read from the file, so the test holds for either one.
    const bool bottomUp = bitmapHeight(readFile(path)) > 0;
    EXPECT_EQ(back.image.orientation, bottomUp ? 1 : 0);
    ReadResult r;
    p->readVideo(MediaTime(0, 25), r, 0);
    ASSERT_EQ(r.status, 0u);
    auto stored = readRange(path, r.offsets[0], r.sizes[0]);
    ASSERT_EQ(stored.size(), 32u * 4 * 6);
    const std::string decoded = run("ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt bgra - 2>/dev/null");
    std::vector<uint8_t> expected(decoded.begin(), decoded.end());
    // The decoded picture is top-down, so it is flipped in rows of 32 * 4 = 128 bytes to match a
    // bottom-up file.
    if (bottomUp)
        for (int row = 0; row < 6; ++row) std::memcpy(&expected[size_t(row) * 128], &decoded[size_t(5 - row) * 128], 128);
    EXPECT_TRUE(stored == expected);
}

TEST(AviRows, V210RowsNeverShorterThanTheCodecs)
{
    REQUIRE_FFMPEG();
    struct Case {
        uint32_t width;
        uint32_t rowBytes; // 0: the codec's own
    } cases[] = {{1920, 0}, {1280, 0}, {720, 0}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("v210.avi");
        int rc = 0;
        run("ffmpeg -v error -f lavfi -i testsrc=size=" + std::to_string(c.width) +
                "x4:rate=25 -frames:v 2 -c:v v210 '" + path + "' 2>&1",
            &rc);
        ASSERT_EQ(rc, 0);
        auto p = openAvi(path);
        MediaFormat back = p->mediaFormat();
        EXPECT_EQ(back.image.codec, uint32_t(imageV210));
        EXPECT_EQ(back.image.rowBytes, c.rowBytes) << c.width;
        // Rows are whole blocks of 48 pixels in 128 bytes. Width 1280 needs 27 blocks, since 26
        // cover just 1248 pixels, and so 3456 bytes; 1920 gives 5120 and 720 gives 1920.
        EXPECT_EQ(back.image.bytesPerRow(), (c.width + 47) / 48 * 128) << c.width;
        ReadResult r;
        p->readVideo(MediaTime(0, 25), r, 0);
        ASSERT_EQ(r.status, 0u);
        // The pictures have 4 rows, so a frame of width 1280 must have 13824 bytes, padding
        // included.
        EXPECT_EQ(r.sizes[0], back.image.bytesPerRow() * 4) << "a frame is whole padded rows";
    }
}
