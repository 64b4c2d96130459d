#include "TgaImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct TgaSpec {
    std::uint8_t idLength = 0;
    std::uint8_t colourMapType = 0;
    std::uint8_t imageType = 2;
    std::uint16_t width = 2;
    std::uint16_t height = 2;
    std::uint8_t depth = 24;
    std::uint8_t descriptor = 0;
};

std::vector<std::uint8_t> header(const TgaSpec& s)
{
    std::vector<std::uint8_t> h(18, 0);
    h[0] = s.idLength;
    h[1] = s.colourMapType;
    h[2] = s.imageType;
    h[12] = std::uint8_t(s.width);
    h[13] = std::uint8_t(s.width >> 8);
    h[14] = std::uint8_t(s.height);
    h[15] = std::uint8_t(s.height >> 8);
    h[16] = s.depth;
    h[17] = s.descriptor;
    h.resize(18 + s.idLength, 0x49);
    return h;
}

// Pixels of a file, rows in file order, each pixel B, G, R (, A).
std::vector<std::uint8_t> file(const TgaSpec& s, const std::vector<std::uint8_t>& pixelBytes)
{
    std::vector<std::uint8_t> f = header(s);
    f.insert(f.end(), pixelBytes.begin(), pixelBytes.end());
    return f;
}

// Loads from a heap block of exactly `size` bytes, so that a read past the
// end is caught by the address sanitizer.
bool loadExact(TgaImage& image, const std::vector<std::uint8_t>& bytes, std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size ? size : 1]);
    std::memcpy(block.get(), bytes.data(), size);
    return image.load(block.get(), size);
}

} // namespace

TEST(TgaImage, NewImageIsEmpty)
{
    TgaImage image;
    EXPECT_EQ(image.pixels(), nullptr);
    EXPECT_EQ(image.width(), 0u);
    EXPECT_EQ(image.height(), 0u);
    EXPECT_FALSE(image.hasAlpha());
    EXPECT_FALSE(image.isRunLengthEncoded());
}

TEST(TgaImage, BottomUp24BitComesTopRowFirstOpaque)
{
    TgaSpec s;
    // File rows: bottom row first.
    const auto f = file(s, {1, 2, 3, 4, 5, 6, /* top: */ 7, 8, 9, 10, 11, 12});
    TgaImage image;
    ASSERT_TRUE(loadExact(image, f, f.size()));
    EXPECT_EQ(image.width(), 2u);
    EXPECT_EQ(image.height(), 2u);
    EXPECT_FALSE(image.hasAlpha());
    const std::uint32_t expected[] = {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(image.pixels()[i], expected[i]) << i;
}

TEST(TgaImage, TopDown32BitWithIdAndGrey)
{
    for (std::uint8_t type : {2, 3}) {
        TgaSpec s;
        s.imageType = type;
        s.depth = 32;
        s.descriptor = 0x28; // top row first, 8 alpha bits
        s.idLength = 5;
        s.width = 3;
        s.height = 1;
        const auto f = file(s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        TgaImage image;
        ASSERT_TRUE(loadExact(image, f, f.size())) << int(type);
        EXPECT_TRUE(image.hasAlpha());
        EXPECT_EQ(image.pixels()[0], 0x04030201u);
        EXPECT_EQ(image.pixels()[1], 0x08070605u);
        EXPECT_EQ(image.pixels()[2], 0x0C0B0A09u);
    }
}

// Each corner a file can start in: the same six stored pixels of a 3x2
// picture with the descriptor's row-order (0x20) and right-to-left (0x10)
// bits, as ImageMagick writes them with -orient; the expected pixels are
// ffmpeg's decodes of those files.
TEST(TgaImage, EveryFirstCornerComesOutAsOtherDecodersShowIt)
{
    // Stored B, G, R: blue, red, red / red, red, green.
    const std::vector<std::uint8_t> stored = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0};
    constexpr std::uint32_t B = 0xFF0000FF, R = 0xFFFF0000, G = 0xFF00FF00;
    const struct {
        std::uint8_t descriptor;
        std::uint32_t pixels[6];
    } cases[] = {
        {0x20, {B, R, R, R, R, G}}, // top left
        {0x30, {R, R, B, G, R, R}}, // top right
        {0x00, {R, R, G, B, R, R}}, // bottom left
        {0x10, {G, R, R, R, R, B}}, // bottom right
    };
    for (const auto& c : cases) {
        TgaSpec s;
        s.width = 3;
        s.descriptor = c.descriptor;
        const auto f = file(s, stored);
        TgaImage image;
        ASSERT_TRUE(loadExact(image, f, f.size())) << int(c.descriptor);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(image.pixels()[i], c.pixels[i]) << "descriptor " << int(c.descriptor) << ", pixel " << i;
    }
}

TEST(TgaImage, RefusedHeadersKeepThePreviousImage)
{
    TgaSpec good;
    const auto f = file(good, std::vector<std::uint8_t>(12, 0x33));
    struct Case {
        const char* what;
        TgaSpec header;
    };
    std::vector<Case> cases;
    TgaSpec s;
    s.colourMapType = 1;
    cases.push_back({"colour map", s});
    s = TgaSpec();
    s.imageType = 1;
    cases.push_back({"colour-mapped type 1", s});
    s = TgaSpec();
    s.depth = 16;
    cases.push_back({"16-bit depth", s});
    s = TgaSpec();
    s.imageType = 3;
    s.depth = 8;
    cases.push_back({"8-bit grey", s});
    s = TgaSpec();
    s.imageType = 0;
    cases.push_back({"no image", s});
    s = TgaSpec();
    s.width = 0;
    cases.push_back({"zero width", s});
    s = TgaSpec();
    s.height = 0;
    cases.push_back({"zero height", s});

    for (const Case& c : cases) {
        TgaImage image;
        ASSERT_TRUE(loadExact(image, f, f.size()));
        const auto bad = file(c.header, std::vector<std::uint8_t>(64, 0));
        EXPECT_FALSE(loadExact(image, bad, bad.size())) << c.what;
        ASSERT_NE(image.pixels(), nullptr) << c.what;
        EXPECT_EQ(image.width(), 2u) << c.what;
        EXPECT_EQ(image.pixels()[0], 0xFF333333u) << c.what;
    }

    TgaImage image;
    EXPECT_FALSE(image.load(nullptr, 100));
    EXPECT_FALSE(loadExact(image, f, 17)) << "short header";
}

TEST(TgaImage, RunLengthEncodedIsRecognisedButRefused)
{
    for (std::uint8_t type : {10, 11}) {
        TgaSpec s;
        s.imageType = type;
        s.depth = 16; // not tested for these types
        const auto f = file(s, std::vector<std::uint8_t>(12, 0));
        TgaImage image;
        EXPECT_FALSE(loadExact(image, f, f.size()));
        EXPECT_TRUE(image.isRunLengthEncoded());
        EXPECT_EQ(image.pixels(), nullptr);
    }
}

TEST(TgaImage, TruncatedDataIsRefused)
{
    for (std::uint8_t depth : {24, 32}) {
        TgaSpec s;
        s.depth = depth;
        s.idLength = 3;
        s.width = 5;
        s.height = 4;
        const std::size_t complete = 18 + 3 + 5 * 4 * (depth / 8);
        const auto f = file(s, std::vector<std::uint8_t>(complete - 21, 0x77));
        ASSERT_EQ(f.size(), complete);
        TgaImage image;
        EXPECT_TRUE(loadExact(image, f, complete));
        for (std::size_t size = 0; size < complete; ++size) {
            TgaImage cut;
            EXPECT_FALSE(loadExact(cut, f, size)) << "depth " << int(depth) << " size " << size;
            EXPECT_EQ(cut.pixels(), nullptr);
        }
    }
    // A header that promises the largest image, on a tiny file.
    TgaSpec huge;
    huge.width = 0xFFFF;
    huge.height = 0xFFFF;
    huge.depth = 32;
    const auto f = file(huge, std::vector<std::uint8_t>(100, 0));
    TgaImage image;
    EXPECT_FALSE(loadExact(image, f, f.size()));
}

// Random headers and contents at every length: the decoder may refuse them
// but must never read past the data it was given (run under the address
// sanitizer to check) and accepts only files holding every pixel.
TEST(TgaImage, RandomTruncationsNeverReadPastTheData)
{
    std::mt19937 random(20261214);
    const std::uint8_t types[] = {0, 1, 2, 3, 9, 10, 11, 2, 2, 3};
    const std::uint8_t depths[] = {8, 15, 16, 24, 32, 24, 32, 32, 0, 255};
    for (int round = 0; round < 3000; ++round) {
        TgaSpec s;
        s.idLength = std::uint8_t(random() % 4 == 0 ? random() : random() % 8);
        s.colourMapType = random() % 16 == 0 ? 1 : 0;
        s.imageType = types[random() % 10];
        s.depth = depths[random() % 10];
        s.descriptor = std::uint8_t(random());
        s.width = std::uint16_t(random() % 8 == 0 ? random() : random() % 9);
        s.height = std::uint16_t(random() % 8 == 0 ? random() : random() % 9);
        std::vector<std::uint8_t> bytes = header(s);
        const std::size_t extra = random() % 300;
        for (std::size_t i = 0; i < extra; ++i)
            bytes.push_back(std::uint8_t(random()));
        const std::size_t step = bytes.size() > 64 ? 7 : 1;
        for (std::size_t size = 0; size <= bytes.size(); size += step) {
            TgaImage image;
            const bool ok = loadExact(image, bytes, size);
            if (!ok)
                continue;
            const std::size_t bpp = s.depth == 32 ? 4 : 3;
            ASSERT_GE(size, 18 + std::size_t(s.idLength) + std::size_t(s.width) * s.height * bpp);
            ASSERT_EQ(image.width(), s.width);
            ASSERT_EQ(image.height(), s.height);
        }
    }
}

namespace {

// A shell command's standard output; empty when it fails to run.
std::string output(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    const int rc = pclose(p);
    if (status)
        *status = rc;
    return out;
}

} // namespace

// Every TGA layout ffmpeg writes (true colour with and without alpha, grey,
// 15-bit, colour-mapped, plain and run-length encoded), at an odd size:
// the plain true-colour files read as ffmpeg decodes them, every other one
// is refused.
TEST(TgaImage, FfmpegFilesReadAsFfmpegDecodesThemOrRefused)
{
    if (output("command -v ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg not installed";
    char folder[] = "/tmp/tgapeersXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/still.tga";
    const struct {
        const char* pixelFormat;
        bool runLength;
        bool read;
    } cases[] = {
        {"bgra", false, true},      {"bgr24", false, true}, {"bgra", true, false},
        {"bgr24", true, false},     {"gray", false, false}, {"gray", true, false},
        {"rgb555le", false, false}, {"pal8", false, false}, {"pal8", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pixelFormat) + (c.runLength ? " run-length" : ""));
        int rc = 0;
        // ffmpeg writes a picture plain when runs would not make it smaller: one colour makes them.
        const std::string source = c.runLength ? "color=c=0x336699:s=7x5" : "testsrc=s=7x5";
        output("ffmpeg -v error -y -f lavfi -i " + source + " -frames:v 1 -c:v targa -pix_fmt " +
                   std::string(c.pixelFormat) + " -rle " + (c.runLength ? "1" : "0") + " '" + path + "' 2>&1",
               &rc);
        ASSERT_EQ(rc, 0);
        const std::string bytes = output("cat '" + path + "'");
        TgaImage image;
        ASSERT_EQ(bytes.size() > 2 && (bytes[2] & 8) != 0, c.runLength) << "image type " << int(bytes[2]);
        const bool loaded = image.load(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(loaded, c.read);
        if (!loaded || !c.read)
            continue;
        ASSERT_EQ(image.width(), 7u);
        ASSERT_EQ(image.height(), 5u);
        EXPECT_EQ(image.hasAlpha(), std::string(c.pixelFormat) == "bgra");
        // ffmpeg's decode as B, G, R, A bytes, top row first: our words as they lie in memory.
        const std::string theirs = output("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt bgra - 2>/dev/null");
        ASSERT_EQ(theirs.size(), 7u * 5u * 4u);
        std::string ours;
        for (std::size_t i = 0; i < 35; ++i)
            for (int k = 0; k < 4; ++k)
                ours.push_back(char(image.pixels()[i] >> (8 * k)));
        EXPECT_TRUE(ours == theirs);
    }
    std::remove(path.c_str());
    rmdir(folder);
}
