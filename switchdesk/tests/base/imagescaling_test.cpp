#include "ImageScaling.h"

#include <gtest/gtest.h>

#include <cstdint>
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

} // namespace

TEST(AspectFit, SizesOfZeroOrLessGiveAnEmptyRectangle)
{
    struct Row {
        int sw, sh, dw, dh;
    };
    const Row rows[] = {{0, 10, 20, 20}, {10, 10, 0, 20}, {10, -1, 20, 20}, {10, 10, 20, -5}};
    for (const Row& r : rows) {
        const FittedRect f = aspectFit(r.sw, r.sh, r.dw, r.dh);
        EXPECT_TRUE(f.x == 0 && f.y == 0 && f.width == 0 && f.height == 0)
            << r.sw << "x" << r.sh << " -> " << r.dw << "x" << r.dh;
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
