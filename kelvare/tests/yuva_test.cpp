// The 'BGRA' -> 'ay10' step through the real pixel converter: layout, ranges,
// both matrices, rows that are not whole groups, and the whole chain.
#include "kelvare_test_support.h"
#include "yuva_converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace kelvare;
using kelvaretest::ay10;
using kelvaretest::wordAt;

namespace {

std::vector<std::uint8_t> uniformBgra(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a)
{
    std::vector<std::uint8_t> v(std::size_t(w) * std::size_t(h) * 4);
    for (std::size_t i = 0; i < v.size(); i += 4) {
        v[i] = b;
        v[i + 1] = g;
        v[i + 2] = r;
        v[i + 3] = a;
    }
    return v;
}

VideoModeQuery mode(const char (&code)[5])
{
    const std::uint32_t c = fourcc(code);
    return [c](std::uint32_t& out) {
        out = c;
        return true;
    };
}

TEST(Ay10, UniformColoursInBothMatrices)
{
    struct Case {
        std::uint8_t r, g, b, a;
        int matrix;
        std::uint32_t y, cb, cr, alpha;
    };
    const Case cases[] = {
        {0, 0, 0, 255, 0, 64, 512, 512, 940},       {0, 0, 0, 255, 1, 64, 512, 512, 940},
        {255, 255, 255, 255, 0, 940, 511, 511, 940}, {255, 255, 255, 255, 1, 939, 510, 511, 940},
        {128, 128, 128, 128, 0, 503, 511, 511, 503}, {128, 128, 128, 0, 1, 503, 511, 511, 64},
        {255, 0, 0, 255, 0, 326, 361, 959, 940},     {255, 0, 0, 255, 1, 250, 408, 959, 940},
    };
    const YuvaConverter convert = pixconvYuvaConverter();
    for (const Case& c : cases) {
        const int w = 8, h = 2;
        const auto src = uniformBgra(w, h, c.b, c.g, c.r, c.a);
        std::vector<std::uint8_t> dst(src.size(), 0xEE);
        ASSERT_TRUE(convert(c.matrix, w, h, dst.data(), w * 4, src.data(), w * 4));
        for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
            // Even pixels carry the pair's Cb, odd pixels its Cr.
            const std::uint32_t expected = ay10(c.y, i % 2 ? c.cr : c.cb, c.alpha);
            EXPECT_EQ(wordAt(dst.data(), i), expected)
                << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << " matrix " << c.matrix
                << " pixel " << i;
        }
    }
    // Words are stored most significant byte first.
    const auto black = uniformBgra(4, 1, 0, 0, 0, 255);
    std::vector<std::uint8_t> out(16);
    ASSERT_TRUE(convert(0, 4, 1, out.data(), 16, black.data(), 16));
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4), (std::vector<std::uint8_t>{0x3A, 0xC8, 0x00, 0x40}));
    EXPECT_FALSE(convert(2, 4, 1, out.data(), 16, black.data(), 16)) << "only Rec.601 and Rec.709";
}

TEST(Ay10, RowsOfPartGroupsStayInsideTheirBytes)
{
    // The converter writes whole groups of four pixels; a 6-pixel row must
    // still end at 24 bytes.
    const int w = 6, h = 3;
    const auto src = uniformBgra(w, h, 0, 0, 255, 255);
    std::vector<std::uint8_t> dst(std::size_t(w) * h * 4 + 32, 0xEE);
    ASSERT_TRUE(pixconvYuvaConverter()(1, w, h, dst.data(), w * 4, src.data(), w * 4));
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
        EXPECT_EQ(wordAt(dst.data(), i), ay10(250, i % 2 ? 959 : 408, 940)) << i;
    for (std::size_t i = std::size_t(w) * h * 4; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], 0xEE) << "byte " << i << " past the frame";
}

TEST(Ay10, WholeChainWithTheConverter)
{
    struct Case {
        const char* what;
        int w, h;
        bool hasAlpha;
        std::uint8_t alpha;
        VideoModeQuery mode;
        int frameW, frameH;
        std::size_t probe;          // a pixel inside the picture
        std::uint32_t inside0, inside1; // the probe pixel and the next
        std::uint32_t corner;       // pixel 0
    };
    const Case cases[] = {
        // Red, opaque, in the frame size of a Rec.601 mode: not scaled, fully opaque.
        {"ntsc frame", 720, 486, false, 0, mode("ntsc"), 720, 486, 360 * 720 + 360, ay10(326, 361, 940),
         ay10(326, 959, 940), ay10(326, 361, 940)},
        // A square red picture with transparency into 1080: transparent bands,
        // premultiplied to luma 64 and neutral chroma; the picture keeps its colour.
        {"square with alpha", 100, 100, true, 255, mode("10i0"), 1920, 1080, 540 * 1920 + 960, ay10(250, 408, 940),
         ay10(250, 959, 940), ay10(64, 512, 64)},
        // Without transparency the bands are opaque black.
        {"square opaque", 100, 100, false, 0, mode("10p5"), 1920, 1080, 540 * 1920 + 960, ay10(250, 408, 940),
         ay10(250, 959, 940), ay10(64, 512, 940)},
        // A mode the table does not know is 1920 x 1080 Rec.709.
        {"unknown mode", 1920, 1080, false, 0, mode("abcd"), 1920, 1080, 0, ay10(250, 408, 940), ay10(250, 959, 940),
         ay10(250, 408, 940)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixelBuffer img;
        ASSERT_TRUE(allocatePixels(img, c.w, c.h));
        const auto src = uniformBgra(c.w, c.h, 0, 0, 255, c.alpha);
        std::memcpy(img.bytes(), src.data(), src.size());
        const std::uint8_t* before = img.bytes();
        StillPreparer prep(c.mode, pixconvYuvaConverter());
        std::uint32_t format = 0;
        ASSERT_EQ(prep.prepareImage(img, c.hasAlpha, format), prepareOk);
        EXPECT_EQ(format, kFormatYuva);
        ASSERT_EQ(img.columns, c.frameW);
        ASSERT_EQ(img.rows, c.frameH);
        EXPECT_NE(img.bytes(), before);
        EXPECT_EQ(wordAt(img.bytes(), c.probe), c.inside0);
        EXPECT_EQ(wordAt(img.bytes(), c.probe + 1), c.inside1);
        EXPECT_EQ(wordAt(img.bytes(), 0), c.corner);
    }
}

} // namespace
