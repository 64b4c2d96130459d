// Still pixel buffer: which files load into which format, the rescale and
// conversion rules, and that a refused operation leaves the buffer as it was.
#include "StillPixelBuffer.h"

#include "BmpTestFiles.h"
#include "ImageScaling.h"
#include "com/fourcc.h"
#include "pixconv/PixelConvert.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Drives StillPixelBuffer through tables of cases plus a few direct checks. The fixture supplies a
// temporary directory; small builders put TGA, BMP and Qt-written images into it, and the buffer
// loads them by path. Oversized pictures are loaded in a forked child, because memory growth can
// only be measured in a process with no earlier peak of its own. Scaling and conversion start from
// raw pixels given to setData, and converted rows are compared with the output of the pixconv
// function called directly.
constexpr std::uint32_t k2vuy = com::fourcc("2vuy");
constexpr std::uint32_t kArgb = com::fourcc("argb");
constexpr std::uint32_t kXrgb = com::fourcc("xrgb");
constexpr std::uint32_t kYuva = com::fourcc("yuva");

// An uncompressed true-colour TGA, top row first; pixel (x, y) is B = x, G = y, R = 7, A = 200.
QByteArray tga(int width, int height, int depth)
{
    // Bytes left at zero mean no id field and no colour map, so pixels start right at offset 18. A
    // 3x2 picture at depth 24 is 18 + 3 * 2 * 3 = 36 bytes.
    QByteArray b(18, '\0');
    b[2] = 2;
    b[12] = char(width & 0xFF);
    b[13] = char(width >> 8);
    b[14] = char(height & 0xFF);
    b[15] = char(height >> 8);
    b[16] = char(depth);
    // 0x20 marks the top row as stored first, and the low bits give the number of alpha bits: 8 at
    // depth 32, none at depth 24.
    b[17] = char(0x20 | (depth == 32 ? 8 : 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            b.append(char(x));
            b.append(char(y));
            b.append(char(7));
            if (depth == 32)
                b.append(char(200));
        }
    return b;
}

// The members are public because the case lambdas reach them through a StillPixelBufferTest
// reference. A TEST_F body belongs to a derived class, which may not use protected members through
// a reference to its base.
class StillPixelBufferTest : public ::testing::Test {
public:
    // A fatal assertion here makes gtest skip the test body, so no test goes on to write files
    // without a directory.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        startGdiplus();
    }
    // The file is closed, and so flushed, when f goes out of scope on return; the caller can load
    // the path at once. The open is checked with EXPECT because ASSERT needs a function that
    // returns void.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // Qt picks the file format from the suffix of the name.
    QString saveImage(const QString& name, const QImage& image)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Removed with its contents when the fixture is destroyed, so returned paths are good only
    // within one test.
    QTemporaryDir dir;
};

} // namespace

namespace {
// Two pixels, opaque white and transparent white, in 16-bit words of 1-5-5-5
// bit fields under the 108-byte header that carries the alpha mask.
QByteArray argb1555Bmp()
{
    // 0xFFFF has the alpha bit and all fifteen colour bits set; 0x7FFF has the same colour with
    // the alpha bit clear. Two 2-byte pixels make a 4-byte row, which needs no BMP padding.
    const QByteArray rows = bmptest::le(0xFFFF, 2) + bmptest::le(0x7FFF, 2);
    return bmptest::file(bmptest::info(108, 2, 1, 16, 3, rows.size(), 0, {0x7C00, 0x3E0, 0x1F, 0x8000}), {}, rows);
}
} // namespace

TEST_F(StillPixelBufferTest, FilesLoadAsArgbOrXrgbWithRowsOfFourBytesAPixel)
{
    QImage paletted(5, 3, QImage::Format_Indexed8);
    paletted.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50)});
    // Index 1 is (200, 100, 50), so the first pixel must come out as the bytes 50, 100, 200.
    paletted.fill(1);
    QImage translucent(4, 4, QImage::Format_ARGB32);
    // With alpha as low as 4, premultiplied colours would round to 0; the expected 3, 2, 1, 4
    // proves that the channels stay straight.
    translucent.fill(qRgba(1, 2, 3, 4));
    QImage grey(6, 2, QImage::Format_Grayscale8);
    grey.fill(90);

    struct Case {
        const char* name;
        std::function<QString(StillPixelBufferTest&)> file;
        bool loads;
        // For refused files the format, size and pixels are placeholders; the loop moves on before
        // comparing them.
        std::uint32_t format;
        int width, height;
        // As many bytes are compared as are listed: three leave the x byte of xrgb unchecked, and
        // the eight of the BMP case run on into its second pixel.
        std::vector<std::uint8_t> firstPixel; // B, G, R, A/x of pixel (0, 0) when checked
    };
    const Case cases[] = {
        {"24-bit TGA", [](auto& t) { return t.write("a.tga", tga(3, 2, 24)); }, true, kXrgb, 3, 2, {0, 0, 7}},
        {"32-bit TGA, upper-case suffix",
         [](auto& t) { return t.write("b.TGA", tga(2, 5, 32)); },
         true,
         kArgb,
         2,
         5,
         {0, 0, 7, 200}},
        {"truncated TGA", [](auto& t) { return t.write("c.tga", tga(30, 20, 24).left(200)); }, false, 0, 0, 0, {}},
        {"TGA with a huge header size",
         [](auto& t) {
             // The header now claims 65535 x 65535 pixels over 12 bytes of data. At three bytes a
             // pixel that is 12,884,508,675 bytes, too many for 32-bit arithmetic, so a length
             // check must be done in a wider type.
             QByteArray b = tga(2, 2, 24);
             b[12] = char(0xFF);
             b[13] = char(0xFF);
             b[14] = char(0xFF);
             b[15] = char(0xFF);
             return t.write("d.tga", b);
         },
         false,
         0,
         0,
         0,
         {}},
        {"paletted PNG", [&](auto& t) { return t.saveImage("e.png", paletted); }, true, kXrgb, 5, 3, {50, 100, 200}},
        {"PNG with alpha", [&](auto& t) { return t.saveImage("f.png", translucent); }, true, kArgb, 4, 4, {3, 2, 1, 4}},
        {"grey PNG", [&](auto& t) { return t.saveImage("g.png", grey); }, true, kXrgb, 6, 2, {90, 90, 90}},
        // 16 bits a pixel, 1-5-5-5 with its alpha mask: opaque white is
        // 255 in every channel, alpha too (the toolkit gave 248 and 128).
        {"16-bit BMP with a 1-bit alpha", [](auto& t) { return t.write("i.bmp", argb1555Bmp()); }, true, kArgb, 2, 1,
         {255, 255, 255, 255, 255, 255, 255, 0}},
        {"not an image", [](auto& t) { return t.write("h.png", "hello"); }, false, 0, 0, 0, {}},
        {"missing file", [](auto& t) { return t.dir.filePath("none.tga"); }, false, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StillPixelBuffer buffer;
        const QString path = c.file(*this);
        ASSERT_EQ(c.loads, buffer.loadFile(path));
        EXPECT_EQ(c.loads, buffer.isValid());
        if (!c.loads) {
            EXPECT_EQ(nullptr, buffer.data());
            continue;
        }
        EXPECT_EQ(c.format, buffer.pixelFormat());
        EXPECT_EQ(c.width, buffer.width());
        EXPECT_EQ(c.height, buffer.height());
        EXPECT_EQ(c.width * 4, buffer.rowBytes());
        for (std::size_t i = 0; i < c.firstPixel.size(); ++i)
            EXPECT_EQ(c.firstPixel[i], buffer.data()[i]) << i;
    }

    // A refused file leaves what was loaded before.
    StillPixelBuffer buffer;
    ASSERT_TRUE(buffer.loadFile(write("ok.tga", tga(3, 2, 32))));
    // The cut leaves the header whole but only 12 of the 24 pixel bytes.
    EXPECT_FALSE(buffer.loadFile(write("bad.tga", tga(3, 2, 32).left(30))));
    EXPECT_EQ(3, buffer.width());
    EXPECT_EQ(kArgb, buffer.pixelFormat());
}

namespace {

// Loads the file in a child process of its own: whether it loaded, and how
// far its resident memory grew while loading (in kilobytes), or -1 when the
// child did not report.
long growthOfALoad(const QString& path, bool& loaded)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    // ru_maxrss is a peak that never falls, so in the test process an earlier large allocation
    // could hide the growth. The peak also catches memory that the load frees again before
    // returning.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        struct rusage before {
        }, after{};
        ::getrusage(RUSAGE_SELF, &before);
        StillPixelBuffer buffer;
        const bool ok = buffer.loadFile(path);
        ::getrusage(RUSAGE_SELF, &after);
        const long report[2] = {after.ru_maxrss - before.ru_maxrss, ok ? 1L : 0L};
        // The report is small enough for a pipe to take in one piece, so the parent's single read
        // gets all of it. _exit skips the exit handlers and the stdio buffers copied from the
        // parent, which would otherwise be run or written twice.
        const bool written = ::write(fds[1], report, sizeof report) == ssize_t(sizeof report);
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    long report[2] = {-1, 0};
    // The parent's write end has to be closed before this read: if the child dies without
    // reporting, the read then sees end of file instead of blocking forever. A failed fork skips
    // the read.
    const bool got = child > 0 && ::read(fds[0], report, sizeof report) == ssize_t(sizeof report);
    ::close(fds[0]);
    int status = 0;
    // After a failed fork child is -1, which waitpid would take to mean any child.
    if (child > 0)
        ::waitpid(child, &status, 0);
    // Without a report loaded is false, just as for a refusal, so callers must check the return
    // value for -1 as well.
    loaded = report[1] != 0;
    return got ? report[0] : -1;
}

} // namespace

// A picture larger than a still may be is refused from the size its file
// declares, before its pixels are read or decoded: decoding it in full
// first would take hundreds of megabytes only to refuse it.
TEST_F(StillPixelBufferTest, PicturesTooLargeAreRefusedBeforeTheyAreDecoded)
{
    const int wide = StillPixelBuffer::kMaxSide + 1;
    struct Case {
        const char* name;
        std::function<QString(StillPixelBufferTest&)> file;
    };
    const Case cases[] = {
        {"a one-bit PNG a pixel wider than a still may be",
         [&](auto& t) {
             QImage mono(wide, 3000, QImage::Format_Mono);
             mono.fill(0);
             return t.saveImage("wide.png", mono);
         }},
        {"a TGA a pixel taller than a still may be, its pixels all there",
         [&](auto& t) {
             const QString path = t.write("tall.tga", tga(1, 1, 24).left(18));
             QFile f(path);
             // ReadWrite keeps the header already written; WriteOnly alone would truncate the
             // file.
             f.open(QIODevice::ReadWrite);
             f.seek(12);
             // Width, then height, low byte first: 2000 is 0x07D0, stored as D0 07.
             const char size[4] = {char(2000 & 0xFF), char(2000 >> 8), char(wide & 0xFF), char(wide >> 8)};
             f.write(size, 4);
             // The length matches the declared size exactly, so the file cannot be refused as
             // truncated. qint64 keeps the product from overflowing int.
             f.resize(18 + qint64(2000) * wide * 3); // the pixels, as a hole in the file
             return path;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.file(*this);
        // Starts as true so that a failed pipe, which returns without setting it, does not pass
        // for a refusal.
        bool loaded = true;
        const long grewKb = growthOfALoad(path, loaded);
        EXPECT_FALSE(loaded);
        // Must come before the upper limit, which -1 would satisfy.
        ASSERT_GE(grewKb, 0) << "the loading child reports";
        EXPECT_LT(grewKb, 64 * 1024) << "refused before its pixels were decoded";
    }
}

TEST_F(StillPixelBufferTest, ScaleAndConvertFollowTheirRules)
{
    std::vector<std::uint8_t> pixels(8 * 6 * 4, 0x80);
    struct Case {
        const char* name;
        std::uint32_t format;
        std::function<bool(StillPixelBuffer&)> op;
        bool result;
        std::uint32_t formatAfter;
        int widthAfter, rowBytesAfter;
        // Compares addresses, so a case expecting false fails if the operation works in place or
        // gets its old block back from the allocator.
        bool samePixels; // the very same memory as before
    };
    const Case cases[] = {
        {"scale to the same size", kArgb, [](auto& b) { return b.scaleTo(8, 6); }, true, kArgb, 8, 32, true},
        {"scale argb", kArgb, [](auto& b) { return b.scaleTo(16, 9); }, true, kArgb, 16, 64, false},
        {"scale xrgb", kXrgb, [](auto& b) { return b.scaleTo(4, 4); }, true, kXrgb, 4, 16, false},
        {"scale 2vuy", k2vuy, [](auto& b) { return b.scaleTo(4, 4); }, false, k2vuy, 8, 32, true},
        {"scale to nothing", kArgb, [](auto& b) { return b.scaleTo(0, 4); }, false, kArgb, 8, 32, true},
        {"convert to itself", kXrgb, [](auto& b) { return b.convertTo(kXrgb, 1); }, true, kXrgb, 8, 32, true},
        {"argb to yuva", kArgb, [](auto& b) { return b.convertTo(kYuva, 1); }, true, kYuva, 8, 32, false},
        {"xrgb to yuva", kXrgb, [](auto& b) { return b.convertTo(kYuva, 0); }, true, kYuva, 8, 32, false},
        {"argb to 2vuy", kArgb, [](auto& b) { return b.convertTo(k2vuy, 0); }, true, k2vuy, 8, 16, false},
        {"yuva to argb", kYuva, [](auto& b) { return b.convertTo(kArgb, 1); }, true, kArgb, 8, 32, false},
        {"argb to xrgb (not offered)", kArgb, [](auto& b) { return b.convertTo(kXrgb, 0); }, false, kArgb, 8, 32, true},
        {"unknown code", kArgb, [](auto& b) { return b.convertTo(com::fourcc("abcd"), 0); }, false, kArgb, 8, 32, true},
        {"bad colour flag", kArgb, [](auto& b) { return b.convertTo(kYuva, 7); }, false, kArgb, 8, 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StillPixelBuffer b;
        // Rows are 32 bytes for all formats. 2vuy needs only 16 for 8 pixels, so its refused scale
        // must still report the 32 given here, while a conversion to 2vuy reports 16.
        ASSERT_TRUE(b.setData(c.format, 8, 6, 32, pixels.data()));
        // May dangle once the operation has replaced the pixels; it is only compared, never read
        // through.
        const std::uint8_t* before = b.data();
        EXPECT_EQ(c.result, c.op(b));
        EXPECT_EQ(c.formatAfter, b.pixelFormat());
        EXPECT_EQ(c.widthAfter, b.width());
        EXPECT_EQ(c.rowBytesAfter, b.rowBytes());
        EXPECT_EQ(c.samePixels, before == b.data());
        EXPECT_TRUE(b.isValid());
    }

    StillPixelBuffer empty;
    EXPECT_FALSE(empty.scaleTo(8, 6));
    EXPECT_FALSE(empty.convertTo(kYuva, 0));
    EXPECT_FALSE(empty.setData(kArgb, 8, 6, 16, pixels.data())); // rows shorter than the pixels
    EXPECT_FALSE(empty.setData(com::fourcc("abcd"), 8, 6, 32, pixels.data()));
    EXPECT_FALSE(empty.isValid());
}

// The conversion gives what the converter gives for the same pixels, also
// for widths whose rows the converter writes in whole groups.
TEST_F(StillPixelBufferTest, ConversionMatchesTheConverterAtEveryWidth)
{
    for (int width : {1, 2, 3, 5, 8, 719}) {
        SCOPED_TRACE(width);
        const int height = 3;
        std::vector<std::uint8_t> bgra(std::size_t(width) * height * 4);
        // 29 is odd, so any 256 consecutive bytes are all different, and swapped channels or
        // shifted pixels show up in the comparison.
        for (std::size_t i = 0; i < bgra.size(); ++i)
            bgra[i] = std::uint8_t(i * 29 + 3);
        StillPixelBuffer b;
        ASSERT_TRUE(b.setData(kArgb, width, height, width * 4, bgra.data()));
        ASSERT_TRUE(b.convertTo(kYuva, 1));
        const auto fn = pixconv::findPixelConverter(pixconv::kFormatBgra, pixconv::kFormatAy10, 1);
        // A converter row can be longer than width * 4 because it is written in whole groups;
        // sizing expected by the width alone could let fn write past its end.
        const std::size_t wide = pixconv::destinationBytesWritten(pixconv::kFormatAy10, std::uint32_t(width));
        std::vector<std::uint8_t> expected(wide * height);
        fn(std::uint32_t(width), height, expected.data(), std::int32_t(wide), bgra.data(), width * 4);
        // Each side is stepped by its own row length, and only the width * 4 bytes of real pixels
        // are compared, not the filler after them.
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(0, std::memcmp(b.data() + y * b.rowBytes(), expected.data() + y * wide, std::size_t(width) * 4));
    }
}
