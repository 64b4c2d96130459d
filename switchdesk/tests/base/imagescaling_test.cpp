#include "ImageScaling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

class Rescale : public ::testing::Test {
protected:
    void SetUp() override { startGdiplus(); }
    void TearDown() override { stopGdiplus(); }
};

std::uint32_t argb(int a, int r, int g, int b)
{
    return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

int channel(std::uint32_t px, int shift) { return int((px >> shift) & 0xFF); }

} // namespace

TEST(AspectFit, Vectors)
{
    struct Row {
        int sw, sh, dw, dh;
        FittedRect expected;
    };
    const Row rows[] = {
        {1920, 1080, 720, 576, {0, 85, 720, 405}},
        {720, 576, 1920, 1080, {285, 0, 1350, 1080}},
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {1920, 1080, 3840, 2160, {0, 0, 3840, 2160}},
        {100, 100, 300, 200, {50, 0, 200, 200}},
        {3, 1, 4, 4, {0, 1, 4, 2}},
        {0, 10, 20, 20, {0, 0, 0, 0}},
        {10, 10, 0, 20, {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        const FittedRect f = aspectFit(r.sw, r.sh, r.dw, r.dh);
        EXPECT_FLOAT_EQ(f.x, r.expected.x) << r.sw << "x" << r.sh << " -> " << r.dw << "x" << r.dh;
        EXPECT_FLOAT_EQ(f.y, r.expected.y) << r.sw << "x" << r.sh << " -> " << r.dw << "x" << r.dh;
        EXPECT_FLOAT_EQ(f.width, r.expected.width) << r.sw << "x" << r.sh << " -> " << r.dw << "x" << r.dh;
        EXPECT_FLOAT_EQ(f.height, r.expected.height) << r.sw << "x" << r.sh << " -> " << r.dw << "x" << r.dh;
    }
}

TEST(RescaleStartup, FailsUntilStartedAndAfterStopped)
{
    std::vector<std::uint32_t> src(4, argb(255, 1, 2, 3)), dst(4, 0xDEADBEEF);
    stopGdiplus();
    EXPECT_FALSE(rescaleArgbHighQuality(src.data(), 2, 2, false, dst.data(), 2, 2));
    startGdiplus();
    EXPECT_TRUE(isGdiplusStarted());
    EXPECT_TRUE(rescaleArgbHighQuality(src.data(), 2, 2, false, dst.data(), 2, 2));
    stopGdiplus();
    EXPECT_FALSE(rescaleArgbHighQuality(src.data(), 2, 2, false, dst.data(), 2, 2));
}

TEST_F(Rescale, RejectsBadArguments)
{
    std::vector<std::uint32_t> buf(16);
    EXPECT_FALSE(rescaleArgbHighQuality(nullptr, 2, 2, false, buf.data(), 2, 2));
    EXPECT_FALSE(rescaleArgbHighQuality(buf.data(), 2, 2, false, nullptr, 2, 2));
    EXPECT_FALSE(rescaleArgbHighQuality(buf.data(), 0, 2, false, buf.data() + 8, 2, 2));
    EXPECT_FALSE(rescaleArgbHighQuality(buf.data(), 2, 2, false, buf.data() + 8, 2, -1));
}

TEST_F(Rescale, SameSizeIsExact)
{
    std::mt19937 random(7);
    std::vector<std::uint32_t> src(7 * 5), dst(7 * 5);
    for (auto& px : src)
        px = std::uint32_t(random());
    ASSERT_TRUE(rescaleArgbHighQuality(src.data(), 7, 5, true, dst.data(), 7, 5));
    EXPECT_EQ(dst, src);
}

TEST_F(Rescale, SameAspectFillsTheWholeDestination)
{
    struct Size {
        int sw, sh, dw, dh;
    };
    for (const Size s : {Size{1920, 1080, 1280, 720}, Size{64, 36, 160, 90}, Size{720, 576, 360, 288}}) {
        std::vector<std::uint32_t> src(std::size_t(s.sw) * s.sh, argb(255, 200, 100, 50));
        std::vector<std::uint32_t> dst(std::size_t(s.dw) * s.dh, 0);
        ASSERT_TRUE(rescaleArgbHighQuality(src.data(), s.sw, s.sh, false, dst.data(), s.dw, s.dh));
        for (std::size_t i = 0; i < dst.size(); ++i)
            ASSERT_EQ(dst[i], argb(255, 200, 100, 50)) << s.sw << "->" << s.dw << " at " << i;
    }
}

TEST_F(Rescale, LetterboxBarsAreZeroWithAlphaZero)
{
    // 1920 x 1080 into 720 x 576: rows 85 to 489 hold the picture.
    const int sw = 192, sh = 108, dw = 72, dh = 57; // same shape, smaller
    const FittedRect rect = aspectFit(sw, sh, dw, dh);
    std::vector<std::uint32_t> src(std::size_t(sw) * sh, argb(128, 10, 20, 30));
    for (bool alpha : {false, true}) {
        std::vector<std::uint32_t> dst(std::size_t(dw) * dh, 0xFFFFFFFF);
        ASSERT_TRUE(rescaleArgbHighQuality(src.data(), sw, sh, alpha, dst.data(), dw, dh));
        for (int y = 0; y < dh; ++y) {
            const bool inside = y >= int(rect.y) && y < int(rect.y + rect.height);
            for (int x = 0; x < dw; ++x) {
                const std::uint32_t px = dst[std::size_t(y) * dw + x];
                if (!inside)
                    ASSERT_EQ(px, 0u) << "bar at " << x << "," << y;
                else
                    ASSERT_EQ(px, argb(alpha ? 128 : 255, 10, 20, 30)) << x << "," << y;
            }
        }
    }
}

TEST_F(Rescale, AlphaIsRescaledOnItsOwn)
{
    // Colour ramps left to right, alpha top to bottom: after a 2x upscale
    // the colour must not depend on alpha and the alpha not on colour.
    const int sw = 16, sh = 16;
    std::vector<std::uint32_t> src(sw * sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            src[y * sw + x] = argb(y * 16, x * 16, x * 16, x * 16);
    std::vector<std::uint32_t> dst(32 * 32);
    ASSERT_TRUE(rescaleArgbHighQuality(src.data(), sw, sh, true, dst.data(), 32, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::uint32_t px = dst[y * 32 + x];
            EXPECT_EQ(channel(px, 16), channel(dst[x], 16)) << "colour varies with alpha at " << x << "," << y;
            EXPECT_EQ(channel(px, 24), channel(dst[y * 32], 24)) << "alpha varies with colour at " << x << "," << y;
        }
    // A linear ramp stays linear inside (cubic convolution reproduces it).
    for (int x = 4; x < 28; ++x)
        EXPECT_NEAR(channel(dst[x], 16), (x + 0.5) / 2.0 * 16.0 - 8.0, 1.0) << x;
}

TEST_F(Rescale, DownscalingAveragesInsteadOfAliasing)
{
    // A one-pixel checkerboard reduced four times must come out mid grey; a
    // filter that does not widen with the reduction would pick stripes.
    const int sw = 256, sh = 256, dw = 64, dh = 64;
    std::vector<std::uint32_t> src(sw * sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            src[y * sw + x] = ((x + y) & 1) ? argb(255, 255, 255, 255) : argb(255, 0, 0, 0);
    std::vector<std::uint32_t> dst(dw * dh);
    ASSERT_TRUE(rescaleArgbHighQuality(src.data(), sw, sh, false, dst.data(), dw, dh));
    for (std::uint32_t px : dst)
        ASSERT_NEAR(channel(px, 8), 127.5, 8.0);
}
