// Preparing a still: fitting, scaling, conversion and premultiplying, checked
// word by word.
#include "still_image.h"

#include "editor_host/host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace kelvare;
using editorhost::ChannelPlane;
using editorhost::ExportHost;

namespace {

std::uint32_t wordAt(const PixelBuffer& b, std::size_t i)
{
    const std::uint8_t* p = b.bytes() + i * 4;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void putWord(PixelBuffer& b, std::size_t i, std::uint32_t w)
{
    std::uint8_t* p = b.bytes() + i * 4;
    p[0] = std::uint8_t(w >> 24);
    p[1] = std::uint8_t(w >> 16);
    p[2] = std::uint8_t(w >> 8);
    p[3] = std::uint8_t(w);
}

std::uint32_t ay10(std::uint32_t y, std::uint32_t c, std::uint32_t a) { return (a << 20) | (c << 10) | y; }

VideoModeQuery fixedMode(std::uint32_t code)
{
    return [code](std::uint32_t& out) {
        out = code;
        return true;
    };
}

// Stands in for the pixel converter in tests of the chain's plumbing only:
// it carries each BGRA pixel's alpha into the alpha field and its green byte
// into luma, so the tests can follow pixels through; it makes no claim about
// the converter's coefficients.
struct PlumbingConverter {
    int calls = 0;
    int lastMatrix = -1;
    bool operator()(int matrix, int w, int h, void* dst, std::ptrdiff_t dstRB, const void* src, std::ptrdiff_t srcRB)
    {
        ++calls;
        lastMatrix = matrix;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const auto* s = static_cast<const std::uint8_t*>(src) + r * srcRB + c * 4;
                auto* d = static_cast<std::uint8_t*>(dst) + r * dstRB + c * 4;
                const std::uint32_t a = 64 + s[3] * 876u / 255u, y = 64 + s[1] * 876u / 255u;
                const std::uint32_t word = ay10(y, 512, a);
                d[0] = std::uint8_t(word >> 24);
                d[1] = std::uint8_t(word >> 16);
                d[2] = std::uint8_t(word >> 8);
                d[3] = std::uint8_t(word);
            }
        return true;
    }
};

PixelBuffer solid(int w, int h, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a)
{
    PixelBuffer buf;
    EXPECT_TRUE(allocatePixels(buf, w, h));
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        buf.bytes()[i * 4] = b;
        buf.bytes()[i * 4 + 1] = g;
        buf.bytes()[i * 4 + 2] = r;
        buf.bytes()[i * 4 + 3] = a;
    }
    return buf;
}

TEST(FitRect, TakesSizesInSinglePrecision)
{
    // A size need not be whole: the scale and the rectangle come from it as it
    // is. (The fit's vectors are tested with the shared scaler.)
    const RectF r = fitRect(640.5f, 480, 1920, 1080);
    EXPECT_EQ(r.x, 239);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 1442);
    EXPECT_EQ(r.height, 1080);
}

TEST(VideoModes, TableRowsAndTheDefault)
{
    struct Case {
        const char* code;
        int w, h, matrix;
    };
    const Case cases[] = {
        {"ntsc", 720, 486, 0},   {"ntsA", 720, 486, 0},   {"pall", 720, 576, 0},   {"palA", 720, 576, 0},
        {"72p0", 1280, 720, 1},  {"72p9", 1280, 720, 1},  {"10i0", 1920, 1080, 1}, {"10i9", 1920, 1080, 1},
        {"10p3", 1920, 1080, 1}, {"10p4", 1920, 1080, 1}, {"10p5", 1920, 1080, 1}, {"10p7", 1920, 1080, 1},
        {"10p0", 1920, 1080, 1}, {"10p9", 1920, 1080, 1}, {"4H23", 3840, 2160, 1}, {"4H24", 3840, 2160, 1},
        {"4H25", 3840, 2160, 1}, {"4H29", 3840, 2160, 1}, {"4H50", 3840, 2160, 1}, {"4H59", 3840, 2160, 1},
        {"zzzz", 1920, 1080, 1}, {"NTSC", 1920, 1080, 1},
    };
    for (const auto& c : cases) {
        char code[5];
        std::memcpy(code, c.code, 5);
        const VideoModeInfo m = videoModeInfo(fourcc(code));
        EXPECT_EQ(m.width, c.w) << c.code;
        EXPECT_EQ(m.height, c.h) << c.code;
        EXPECT_EQ(m.matrix, c.matrix) << c.code;
    }
}

TEST(Scaling, SquareDocumentLandsCentredWithBlackTransparentBands)
{
    for (bool hasAlpha : {true, false}) {
        SCOPED_TRACE(hasAlpha);
        PixelBuffer img = solid(1000, 1000, 10, 200, 30, 255);
        StillPreparer prep(fixedMode(fourcc("10p5")), nullptr);
        ASSERT_EQ(prep.scaleToVideoMode(img, hasAlpha), prepareOk);
        ASSERT_EQ(img.columns, 1920);
        ASSERT_EQ(img.rows, 1080);
        for (int y : {0, 539, 1079})
            for (int x : {0, 419, 420, 959, 1499, 1500, 1919}) {
                const std::uint8_t* p = img.bytes() + (std::size_t(y) * 1920 + std::size_t(x)) * 4;
                const bool inside = x >= 420 && x < 1500;
                EXPECT_EQ(p[0], inside ? 10 : 0) << x << "," << y;
                EXPECT_EQ(p[1], inside ? 200 : 0) << x << "," << y;
                EXPECT_EQ(p[2], inside ? 30 : 0) << x << "," << y;
                EXPECT_EQ(p[3], inside && hasAlpha ? 255 : 0) << x << "," << y;
            }
    }
}

TEST(Scaling, AFrameSizedDocumentIsNotScaled)
{
    PixelBuffer img = solid(1920, 1080, 1, 2, 3, 4);
    const std::uint8_t* before = img.bytes();
    StillPreparer prep(fixedMode(fourcc("10i9")), nullptr);
    EXPECT_EQ(prep.scaleToVideoMode(img, true), prepareOk);
    EXPECT_EQ(img.bytes(), before);

    StillPreparer unknownMode(fixedMode(fourcc("none")), nullptr);
    EXPECT_EQ(unknownMode.scaleToVideoMode(img, true), prepareOk) << "unknown modes are 1920 x 1080";
    EXPECT_EQ(img.bytes(), before);

    StillPreparer noMode([](std::uint32_t&) { return false; }, nullptr);
    EXPECT_EQ(noMode.scaleToVideoMode(img, true), prepareNoVideoMode);
}

TEST(Scaling, WithoutAlphaTheAlphaLaneStaysZero)
{
    // The filter itself is tested with the shared scaler; here what Kelvare
    // asks of it: without alpha the fourth byte is 0 everywhere, with alpha
    // it is the source's alpha scaled.
    std::vector<std::uint8_t> checker(256 * 256 * 4), small(32 * 32 * 4, 0xEE);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            std::memset(&checker[(std::size_t(y) * 256 + std::size_t(x)) * 4], ((x + y) & 1) ? 255 : 0, 4);
    ASSERT_TRUE(scaleImage(checker.data(), 256, 256, false, small.data(), 32, 32));
    for (int i = 0; i < 32 * 32; ++i)
        EXPECT_EQ(small[std::size_t(i) * 4 + 3], 0) << "alpha stays 0 without alpha";
    ASSERT_TRUE(scaleImage(checker.data(), 256, 256, true, small.data(), 32, 32));
    for (int i = 0; i < 32 * 32; ++i)
        EXPECT_EQ(small[std::size_t(i) * 4 + 3], small[std::size_t(i) * 4]) << "alpha scaled like the colour";
}

TEST(Conversion, OpaqueWithoutAlphaAndTheModesMatrix)
{
    struct Case {
        const char* mode;
        bool hasAlpha;
        int matrix;
        std::uint32_t alphaField;
    };
    const Case cases[] = {{"ntsc", false, 0, 940}, {"pall", true, 0, 64}, {"10p5", false, 1, 940}, {"4H59", true, 1, 64}};
    for (const auto& c : cases) {
        char code[5];
        std::memcpy(code, c.mode, 5);
        PlumbingConverter conv;
        StillPreparer prep(fixedMode(fourcc(code)), std::ref(conv));
        PixelBuffer img = solid(4, 2, 0, 0, 0, 0); // transparent black
        std::uint32_t format = 0;
        ASSERT_EQ(prep.convertToYuva(img, c.hasAlpha, format), prepareOk) << c.mode;
        EXPECT_EQ(format, kFormatYuva);
        EXPECT_EQ(conv.lastMatrix, c.matrix) << c.mode;
        EXPECT_EQ(wordAt(img, 7) >> 20, c.alphaField) << c.mode;
    }
    PixelBuffer img = solid(2, 2, 0, 0, 0, 0);
    std::uint32_t format = 0;
    StillPreparer noConverter(fixedMode(fourcc("10p5")), nullptr);
    EXPECT_EQ(noConverter.convertToYuva(img, true, format), prepareFailed);
    StillPreparer refused(fixedMode(fourcc("10p5")), [](int, int, int, void*, std::ptrdiff_t, const void*,
                                                       std::ptrdiff_t) { return false; });
    EXPECT_EQ(refused.convertToYuva(img, true, format), prepareFailed);
    PlumbingConverter conv;
    StillPreparer noMode([](std::uint32_t&) { return false; }, std::ref(conv));
    EXPECT_EQ(noMode.convertToYuva(img, true, format), prepareNoVideoMode);
    EXPECT_EQ(conv.calls, 0);
}

TEST(Premultiply, ScalesLumaByEachPixelsAlphaAndChromaByThePairsFirst)
{
    struct Case {
        std::uint32_t w0, w1;
        std::uint32_t expect0, expect1;
    };
    const Case cases[] = {
        // fully transparent: luma 64, chroma neutral
        {ay10(700, 900, 64), ay10(500, 100, 64), ay10(64, 512, 64), ay10(64, 512, 64)},
        // fully opaque: unchanged
        {ay10(700, 900, 940), ay10(500, 100, 940), ay10(700, 900, 940), ay10(500, 100, 940)},
        // half alpha (502 = 64 + 438): luma halfway to 64, chroma halfway to 512
        {ay10(940, 960, 502), ay10(940, 64, 940), ay10(502, 736, 502), ay10(940, 288, 940)},
        // a transparent first pixel neutralises the pair's chroma, not the second luma
        {ay10(300, 800, 64), ay10(300, 200, 940), ay10(64, 512, 64), ay10(300, 512, 940)},
        // alpha field bits 30-31 and out-of-range values are kept and clamped
        {ay10(1000, 1000, 0xC00 | 940), ay10(10, 10, 940), ay10(940, 960, 0xC00 | 940), ay10(64, 64, 940)},
    };
    for (const auto& c : cases) {
        PixelBuffer b;
        ASSERT_TRUE(allocatePixels(b, 2, 1));
        putWord(b, 0, c.w0);
        putWord(b, 1, c.w1);
        StillPreparer prep(nullptr, nullptr);
        ASSERT_EQ(prep.premultiplyAlpha(b, kFormatYuva), prepareOk);
        EXPECT_EQ(wordAt(b, 0), c.expect0) << std::hex << c.w0;
        EXPECT_EQ(wordAt(b, 1), c.expect1) << std::hex << c.w1;
    }

    PixelBuffer b;
    ASSERT_TRUE(allocatePixels(b, 3, 1)); // an odd count stays inside the buffer
    for (int i = 0; i < 3; ++i)
        putWord(b, std::size_t(i), ay10(700, 900, 64));
    StillPreparer prep(nullptr, nullptr);
    ASSERT_EQ(prep.premultiplyAlpha(b, kFormatYuva), prepareOk);
    EXPECT_EQ(wordAt(b, 2), ay10(64, 512, 64));

    putWord(b, 0, ay10(700, 900, 64));
    prep.setPremultiply(false);
    EXPECT_EQ(prep.premultiplyAlpha(b, kFormatYuva), prepareOk);
    EXPECT_EQ(wordAt(b, 0), ay10(700, 900, 64));
    EXPECT_EQ(prep.premultiplyAlpha(b, kFormatBGRA), prepareWrongPixelFormat);
}

TEST(FrameCopy, ChecksTheFrameBeforeWriting)
{
    PixelBuffer img = solid(3, 2, 1, 2, 3, 4);
    struct Case {
        std::int64_t rows, rowBytes;
        int code;
    };
    const Case cases[] = {{2, 12, prepareOk}, {2, 16, prepareOk}, {3, 12, prepareFailed}, {1, 12, prepareFailed},
                          {2, 11, prepareFailed}, {2, -12, prepareFailed}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> frame(64, 0xAA);
        EXPECT_EQ(copyIntoFrame(img, frame.data(), c.rows, c.rowBytes), c.code) << c.rows << " " << c.rowBytes;
        if (c.code != prepareOk) {
            EXPECT_EQ(frame, std::vector<std::uint8_t>(64, 0xAA));
            continue;
        }
        for (std::int64_t r = 0; r < 2; ++r) {
            EXPECT_EQ(std::memcmp(frame.data() + r * c.rowBytes, img.bytes() + r * 12, 12), 0);
            if (c.rowBytes > 12) {
                EXPECT_EQ(frame[std::size_t(r * c.rowBytes + 12)], 0xAA) << "row padding untouched";
            }
        }
    }
    EXPECT_EQ(copyIntoFrame(img, nullptr, 2, 12), prepareFailed);
}

TEST(Sizes, ByteCountsNeverOverflow)
{
    std::size_t n = 0;
    EXPECT_TRUE(imageByteCount(32767, 32767, 4, n));
    EXPECT_EQ(n, 4294705156u);
    EXPECT_TRUE(imageByteCount(3840, 2160, 4, n));
    EXPECT_EQ(n, 33177600u);
    EXPECT_FALSE(imageByteCount(0x7FFFFFFF, 0x7FFFFFFF, 8, n));
    EXPECT_FALSE(imageByteCount(-1, 5, 4, n));
    PixelBuffer b;
    EXPECT_FALSE(allocatePixels(b, -2, 2));
}

// ---- reading the document through the host's channel ports ---------------

std::vector<ChannelPlane> planes(int w, int h, int depth, std::uint16_t r, std::uint16_t g, std::uint16_t b)
{
    std::vector<ChannelPlane> p(3);
    const std::uint16_t v[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        p[std::size_t(i)].depth = depth;
        p[std::size_t(i)].samples.assign(std::size_t(w) * std::size_t(h), v[i]);
    }
    return p;
}

std::unique_ptr<ChannelPlane> plane(int w, int h, int depth, std::uint16_t v)
{
    return std::unique_ptr<ChannelPlane>(
        new ChannelPlane{"alpha", depth, std::vector<std::uint16_t>(std::size_t(w) * std::size_t(h), v)});
}

TEST(ReadDocument, EightBitRgbaGoesIntoBgraLanes)
{
    ExportHost host;
    const int w = 3, h = 2;
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = std::uint8_t(i * 7 + 1);
    host.setDocumentRgba8(w, h, rgba.data(), true);
    PixelBuffer out;
    bool hasAlpha = false;
    ASSERT_EQ(readCompositePixels(host.exportRecord(), out, hasAlpha), prepareOk);
    EXPECT_TRUE(hasAlpha);
    ASSERT_EQ(out.columns, w);
    ASSERT_EQ(out.rows, h);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        EXPECT_EQ(out.bytes()[i * 4 + 0], rgba[i * 4 + 2]);
        EXPECT_EQ(out.bytes()[i * 4 + 1], rgba[i * 4 + 1]);
        EXPECT_EQ(out.bytes()[i * 4 + 2], rgba[i * 4 + 0]);
        EXPECT_EQ(out.bytes()[i * 4 + 3], rgba[i * 4 + 3]);
    }
    EXPECT_EQ(host.suitesAcquired(), 1);
    EXPECT_EQ(host.suitesReleased(), 1);
    EXPECT_EQ(host.pixelReads(), 4);
}

TEST(ReadDocument, SixteenBitSamplesMapOntoEightBits)
{
    struct Case {
        std::uint16_t sample;
        std::uint8_t byte;
    };
    const Case cases[] = {{32768, 255}, {16384, 127}, {0, 0}, {65535, 255}, {129, 1}, {128, 0}};
    for (const auto& c : cases) {
        ExportHost host;
        host.setDocument(2, 2, 16, planes(2, 2, 16, c.sample, 0, 0));
        PixelBuffer out;
        bool hasAlpha = true;
        ASSERT_EQ(readCompositePixels(host.exportRecord(), out, hasAlpha), prepareOk);
        EXPECT_FALSE(hasAlpha);
        EXPECT_EQ(out.bytes()[2], c.byte) << c.sample;
    }
}

TEST(ReadDocument, FailuresGiveTheirCodesAndAlwaysReleaseTheSuite)
{
    struct Case {
        const char* what;
        std::function<void(ExportHost&)> setup;
        int code;
        bool alpha;
    };
    const Case cases[] = {
        {"layer mask preferred",
         [](ExportHost& h) { h.setDocument(2, 2, 8, planes(2, 2, 8, 1, 2, 3), plane(2, 2, 8, 10), plane(2, 2, 8, 99)); },
         prepareOk, true},
        {"bounds differ from the image",
         [](ExportHost& h) {
             h.setDocument(2, 2, 8, planes(2, 2, 8, 1, 2, 3));
             h.setBoundsOverride(1, {0, 0, 2, 3});
         },
         prepareBadSize, false},
        {"unsupported depth", [](ExportHost& h) { h.setDocument(2, 2, 32, planes(2, 2, 32, 1, 2, 3)); },
         prepareBadDepth, false},
        {"two channels",
         [](ExportHost& h) {
             auto p = planes(2, 2, 8, 1, 2, 3);
             p.pop_back();
             h.setDocument(2, 2, 8, std::move(p));
         },
         prepareFailed, false},
        {"no channels",
         [](ExportHost& h) {
             h.setDocument(2, 2, 8, planes(2, 2, 8, 1, 2, 3));
             h.exportRecord().documentInfo = nullptr;
         },
         prepareFailed, false},
    };
    for (const auto& c : cases) {
        ExportHost host;
        c.setup(host);
        PixelBuffer out;
        bool hasAlpha = false;
        EXPECT_EQ(readCompositePixels(host.exportRecord(), out, hasAlpha), c.code) << c.what;
        EXPECT_EQ(hasAlpha, c.alpha) << c.what;
        if (c.code == prepareOk) {
            EXPECT_EQ(out.bytes()[3], 99) << c.what;
        }
        EXPECT_EQ(host.suitesAcquired(), host.suitesReleased()) << c.what;
    }

    // A layer mask that is part of a list is refused.
    ExportHost host;
    host.setDocument(2, 2, 8, planes(2, 2, 8, 1, 2, 3), nullptr, plane(2, 2, 8, 5));
    editorhost::DocumentInfo doc = *host.exportRecord().documentInfo;
    editorhost::ReadChannelDesc mask = *doc.mergedLayerMask;
    mask.next = doc.mergedCompositeChannels;
    doc.mergedLayerMask = &mask;
    host.exportRecord().documentInfo = &doc;
    PixelBuffer out;
    bool hasAlpha = false;
    EXPECT_EQ(readCompositePixels(host.exportRecord(), out, hasAlpha), prepareFailed);
}

TEST(Chain, SquareDocumentBecomesAFullFrameWithTransparentBands)
{
    ExportHost host;
    host.setDocument(1000, 1000, 8, planes(1000, 1000, 8, 0, 255, 0), plane(1000, 1000, 8, 255));
    PixelBuffer img;
    bool hasAlpha = false;
    ASSERT_EQ(readCompositePixels(host.exportRecord(), img, hasAlpha), prepareOk);
    PlumbingConverter conv;
    StillPreparer prep(fixedMode(fourcc("10i0")), std::ref(conv));
    std::uint32_t format = 0;
    ASSERT_EQ(prep.prepareImage(img, hasAlpha, format), prepareOk);
    EXPECT_EQ(format, kFormatYuva);
    ASSERT_EQ(img.columns, 1920);
    ASSERT_EQ(img.rows, 1080);
    // Bands: transparent, premultiplied to luma 64 and neutral chroma.
    EXPECT_EQ(wordAt(img, 0), ay10(64, 512, 64));
    EXPECT_EQ(wordAt(img, 1919), ay10(64, 512, 64));
    // Inside: opaque and kept.
    EXPECT_EQ(wordAt(img, 540 * 1920 + 960), ay10(940, 512, 940));
}

} // namespace
