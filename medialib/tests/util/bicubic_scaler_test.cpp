/*
 * Tests the bicubic picture scaler in layers: the rectangle that fits one picture inside another,
 * the filter weights for one axis, the rounding to bytes, and last the scaling of whole pictures.
 * The picture tests fill an Image through set, run it through scale and read the result with at.
 * The size of the destination decides the scaling, and the alpha mode decides what goes into the
 * fourth byte. Flat pictures, ramps and checkerboards are used because their right output can be
 * worked out by hand.
 */
#include "util/BicubicScaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace QMX::Util;

namespace {

// Braced values such as {50, 100, 200, 7} are therefore blue, green, red, alpha, not the more
// usual RGB order.
struct Bgra {
    std::uint8_t b, g, r, a;
};

// An image of w x h pixels, bytes B, G, R, A in memory.
struct Image {
    int width, height;
    // Rows follow each other without padding. scale passes no row length, so the scaler has to
    // assume the same.
    std::vector<std::uint8_t> bytes;

    Image(int w, int h, std::uint8_t fill = 0)
        : width(w), height(h), bytes(std::size_t(w) * std::size_t(h) * 4, fill)
    {
    }
    // The factors are widened before they are multiplied, so the offset is not computed in int.
    // Pixel (2, 1) of an image 7 wide starts at byte (1 * 7 + 2) * 4 = 36. Nothing checks x and y
    // here; callers must stay inside the image.
    std::uint8_t* at(int x, int y) { return &bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4]; }
    void set(int x, int y, Bgra p)
    {
        std::uint8_t* q = at(x, y);
        q[0] = p.b;
        q[1] = p.g;
        q[2] = p.r;
        q[3] = p.a;
    }
};

// dst must already have its final size: its width and height are the box to fit into, and the
// result goes into its existing buffer.
bool scale(const Image& src, Image& dst, AlphaLane alpha)
{
    return scaleBicubicFit(src.bytes.data(), src.width, src.height, dst.bytes.data(), dst.width, dst.height, alpha);
}

} // namespace

TEST(FitCentred, Vectors)
{
    struct Row {
        float sw, sh, dw, dh;
        FitRect expected;
    };
    // The tighter side fills the box and the other is centred. 1920x1080 into 720x576 scales by
    // 0.375 to 720x405; half of the 171 spare rows is 85.5, expected as 85. 3x1 into 4x4 gives a
    // height of 4/3, expected as 2, so that fraction goes up and not to the nearest.
    const Row rows[] = {
        {1920, 1080, 720, 576, {0, 85, 720, 405}},
        {720, 576, 1920, 1080, {285, 0, 1350, 1080}},
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {1920, 1080, 3840, 2160, {0, 0, 3840, 2160}},
        {1280, 720, 1920, 1080, {0, 0, 1920, 1080}},
        {1000, 1000, 1920, 1080, {420, 0, 1080, 1080}},
        {4000, 1000, 1920, 1080, {0, 300, 1920, 480}},
        {100, 100, 300, 200, {50, 0, 200, 200}},
        {3, 1, 4, 4, {0, 1, 4, 2}},
        {3, 1, 720, 486, {0, 123, 720, 240}},
        // Sizes need not be whole.
        {1.5f, 1, 3, 3, {0, 0, 3, 2}},
    };
    for (const Row& r : rows) {
        const FitRect f = fitCentred(r.sw, r.sh, r.dw, r.dh);
        SCOPED_TRACE(testing::Message() << r.sw << "x" << r.sh << " -> " << r.dw << "x" << r.dh);
        EXPECT_EQ(f.x, r.expected.x);
        EXPECT_EQ(f.y, r.expected.y);
        EXPECT_EQ(f.width, r.expected.width);
        EXPECT_EQ(f.height, r.expected.height);
    }
}

TEST(BicubicTaps, StayInsideTheInputAndSumToOne)
{
    // Enlarging, shrinking by whole and odd factors, to and from one sample.
    const std::pair<int, int> sizes[] = {{16, 32}, {720, 1920}, {256, 64}, {1920, 720}, {7, 3}, {1, 5}, {5, 1}, {3, 3}};
    for (const auto& [in, out] : sizes) {
        SCOPED_TRACE(testing::Message() << in << " -> " << out);
        // Output i reads count[i] inputs from first[i] on. Its weights start at i * maxCount, a
        // fixed stride even where fewer are used.
        const BicubicTaps t = bicubicTaps(in, out);
        ASSERT_EQ(t.first.size(), std::size_t(out));
        ASSERT_EQ(t.count.size(), std::size_t(out));
        ASSERT_EQ(t.weights.size(), std::size_t(out) * std::size_t(t.maxCount));
        for (int i = 0; i < out; ++i) {
            ASSERT_GE(t.first[std::size_t(i)], 0) << i;
            ASSERT_GE(t.count[std::size_t(i)], 1) << i;
            ASSERT_LE(t.count[std::size_t(i)], t.maxCount) << i;
            // Near the ends the kernel reaches past the input. The taps must be cut there, or
            // scaling would read outside the row.
            ASSERT_LE(t.first[std::size_t(i)] + t.count[std::size_t(i)], in) << i;
            double sum = 0;
            for (int k = 0; k < t.count[std::size_t(i)]; ++k)
                sum += t.weights[std::size_t(i) * std::size_t(t.maxCount) + std::size_t(k)];
            // A sum other than one would brighten or darken flat areas. For 1 -> 5 the single
            // input must carry the whole weight for each output.
            EXPECT_NEAR(sum, 1.0, 1e-5) << i;
        }
    }
}

TEST(BicubicTaps, SameSizeReadsEachSampleAlone)
{
    const BicubicTaps t = bicubicTaps(9, 9);
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < t.count[std::size_t(i)]; ++k) {
            const int source = t.first[std::size_t(i)] + k;
            // The comparison is exact on purpose: at equal sizes the distances are whole numbers,
            // where the cubic kernel is one at zero and zero elsewhere. Neighbours may still be
            // listed, but only with weight zero.
            EXPECT_EQ(t.weights[std::size_t(i) * std::size_t(t.maxCount) + std::size_t(k)], source == i ? 1.0f : 0.0f)
                << i << " reads " << source;
        }
}

TEST(RoundToByte, HalfUpAndClamped)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 0.5 must give 1, where rounding half to even would give 0. The rows outside the byte range
    // matter because converting 300 or NaN straight to a byte is undefined in C++.
    const std::pair<float, int> rows[] = {
        {-1.0f, 0},    {-0.4f, 0},     {0.0f, 0},       {0.49f, 0},   {0.5f, 1},
        {1.5f, 2},     {127.5f, 128},  {254.49f, 254},  {254.5f, 255}, {255.0f, 255},
        {300.0f, 255}, {inf, 255},     {-inf, 0},       {std::nanf(""), 0},
    };
    for (const auto& [v, expected] : rows)
        EXPECT_EQ(int(roundToByte(v)), expected) << v;
}

TEST(ScaleBicubicFit, RefusesBadArgumentsAndLeavesTheDestination)
{
    Image src(4, 4, 9);
    struct Row {
        const char* what;
        bool nullSource, nullDest;
        int sw, sh, dw, dh;
    };
    const Row rows[] = {
        {"no source", true, false, 2, 2, 2, 2},    {"no destination", false, true, 2, 2, 2, 2},
        {"zero source width", false, false, 0, 2, 2, 2},  {"zero source height", false, false, 1, 0, 2, 2},
        {"negative destination", false, false, 2, 2, 2, -1}, {"zero destination", false, false, 2, 2, 0, 2},
    };
    for (const Row& r : rows) {
        // The pattern shows a write made before the refusal. 64 bytes are more than the 16 that a
        // 2x2 picture takes.
        std::vector<std::uint8_t> dst(64, 0xAA);
        EXPECT_FALSE(scaleBicubicFit(r.nullSource ? nullptr : src.bytes.data(), r.sw, r.sh,
                                     r.nullDest ? nullptr : dst.data(), r.dw, r.dh, AlphaLane::Scaled))
            << r.what;
        EXPECT_EQ(dst, std::vector<std::uint8_t>(64, 0xAA)) << r.what;
    }
}

TEST(ScaleBicubicFit, SameSizeIsExact)
{
    std::mt19937 random(7);
    Image src(7, 5), dst(7, 5);
    // Alpha is random too, so a scaler that multiplied colour by alpha and divided it out again
    // would lose low bits and fail.
    for (auto& b : src.bytes)
        b = std::uint8_t(random());
    ASSERT_TRUE(scale(src, dst, AlphaLane::Scaled));
    EXPECT_EQ(dst.bytes, src.bytes);
}

TEST(ScaleBicubicFit, SameAspectFillsTheWholeDestination)
{
    struct Size {
        int sw, sh, dw, dh;
    };
    for (const Size s : {Size{1920, 1080, 1280, 720}, Size{64, 36, 160, 90}, Size{720, 576, 360, 288}}) {
        // dst starts as zeros, so a bar or a missed edge row left by rounding the fit shows as
        // black. The source alpha of 7 has to become 255 in Opaque mode.
        Image src(s.sw, s.sh), dst(s.dw, s.dh);
        for (int y = 0; y < s.sh; ++y)
            for (int x = 0; x < s.sw; ++x)
                src.set(x, y, {50, 100, 200, 7});
        ASSERT_TRUE(scale(src, dst, AlphaLane::Opaque));
        for (int y = 0; y < s.dh; ++y)
            for (int x = 0; x < s.dw; ++x) {
                const std::uint8_t* p = dst.at(x, y);
                ASSERT_TRUE(p[0] == 50 && p[1] == 100 && p[2] == 200 && p[3] == 255)
                    << s.sw << "->" << s.dw << " at " << x << "," << y;
            }
    }
}

TEST(ScaleBicubicFit, BarsAreZeroAndTheAlphaLaneFollowsItsMode)
{
    struct Lane {
        AlphaLane mode;
        int inside;
    };
    const Lane lanes[] = {{AlphaLane::Scaled, 128}, {AlphaLane::Opaque, 255}, {AlphaLane::Zero, 0}};
    struct Shape {
        int sw, sh, dw, dh;
    };
    // Bars above and below (wide source), then left and right (square source).
    for (const Shape s : {Shape{192, 108, 72, 57}, Shape{100, 100, 192, 108}})
        for (const Lane& lane : lanes) {
            SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " lane " << int(lane.mode));
            // The expected rectangle comes from fitCentred, so this checks that the scaler draws
            // where that function says. 100x100 into 192x108 gives x 42 and width 108: columns 42
            // to 149 hold the picture.
            const FitRect rect = fitCentred(float(s.sw), float(s.sh), float(s.dw), float(s.dh));
            // Filled with 0xFF so that zero bars prove the scaler writes them itself, alpha
            // included.
            Image src(s.sw, s.sh), dst(s.dw, s.dh, 0xFF);
            for (int y = 0; y < s.sh; ++y)
                for (int x = 0; x < s.sw; ++x)
                    src.set(x, y, {30, 20, 10, 128});
            ASSERT_TRUE(scale(src, dst, lane.mode));
            for (int y = 0; y < s.dh; ++y)
                for (int x = 0; x < s.dw; ++x) {
                    const bool inside = x >= int(rect.x) && x < int(rect.x + rect.width) && y >= int(rect.y)
                                        && y < int(rect.y + rect.height);
                    const std::uint8_t* p = dst.at(x, y);
                    // Picture pixels beside a bar must keep their full value: the bar's zeros may
                    // not be mixed into the edge.
                    const int expected[4] = {inside ? 30 : 0, inside ? 20 : 0, inside ? 10 : 0,
                                             inside ? lane.inside : 0};
                    for (int l = 0; l < 4; ++l)
                        ASSERT_EQ(p[l], expected[l]) << "lane " << l << " at " << x << "," << y;
                }
        }
}

TEST(ScaleBicubicFit, AlphaIsFilteredOnItsOwn)
{
    // Colour ramps left to right, alpha top to bottom: after a 2x upscale
    // the colour must not depend on alpha and the alpha not on colour.
    Image src(16, 16), dst(32, 32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            src.set(x, y, {std::uint8_t(x * 16), std::uint8_t(x * 16), std::uint8_t(x * 16), std::uint8_t(y * 16)});
    ASSERT_TRUE(scale(src, dst, AlphaLane::Scaled));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            EXPECT_EQ(dst.at(x, y)[2], dst.at(x, 0)[2]) << "colour varies with alpha at " << x << "," << y;
            EXPECT_EQ(dst.at(x, y)[3], dst.at(0, y)[3]) << "alpha varies with colour at " << x << "," << y;
        }
    // A linear ramp stays linear inside (cubic convolution reproduces it).
    for (int x = 4; x < 28; ++x)
        EXPECT_NEAR(dst.at(x, 0)[2], (x + 0.5) / 2.0 * 16.0 - 8.0, 1.0) << x;
}

// Colour and alpha add up to 255 at every source pixel. Weighting colour by alpha would multiply
// two ramps and bend the line, which constant alpha could not show.
TEST(ScaleBicubicFit, RampsStayStraightInColourAndAlpha)
{
    // A horizontal ramp, doubled in width, alpha falling as colour rises.
    Image src(64, 4), dst(128, 8, 0xEE);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint8_t v = std::uint8_t(x * 4);
            src.set(x, y, {v, v, v, std::uint8_t(255 - x * 4)});
        }
    ASSERT_TRUE(scale(src, dst, AlphaLane::Scaled));
    // Output 4 has its centre at source position 4.5 / 2 - 0.5 = 1.75, so colour is 7 and alpha
    // 248. Four columns at each end are skipped, because the kernel is cut off near the border and
    // the ramp bends there.
    for (int x = 4; x < 124; ++x) {
        const double expected = ((x + 0.5) / 2.0 - 0.5) * 4.0;
        EXPECT_NEAR(dst.at(x, 3)[1], expected, 1.0) << x;
        EXPECT_NEAR(dst.at(x, 3)[3], 255.0 - expected, 1.0) << x;
    }
}

TEST(ScaleBicubicFit, ShrinkingAveragesInsteadOfAliasing)
{
    // A one-pixel checkerboard reduced must come out mid grey; a filter that
    // does not widen with the reduction would pick stripes. At 3:1 every
    // output centre falls on a source pixel, so a narrow kernel would copy
    // that pixel (the even reductions land between pixels and hide it).
    struct Row {
        int from, size;
        double tolerance;
    };
    // The mean of 0 and 255 is 127.5. At 3:1 the first output centre is 0.5 * 3 - 0.5 = 1, right
    // on a source pixel; at 4:1 it is 1.5. The tolerance is tightest at 8:1, where the most pixels
    // are averaged.
    for (const Row r : {Row{256, 64, 8.0}, Row{256, 32, 3.0}, Row{240, 80, 4.0}}) {
        Image checker(r.from, r.from);
        for (int y = 0; y < r.from; ++y)
            for (int x = 0; x < r.from; ++x)
                std::memset(checker.at(x, y), ((x + y) & 1) ? 255 : 0, 4);
        Image small(r.size, r.size);
        // The checkerboard is in the alpha bytes as well, but Zero mode drops it, so only the
        // three colour bytes are compared.
        ASSERT_TRUE(scale(checker, small, AlphaLane::Zero));
        for (int y = 0; y < r.size; ++y)
            for (int x = 0; x < r.size; ++x)
                for (int l = 0; l < 3; ++l)
                    ASSERT_NEAR(small.at(x, y)[l], 127.5, r.tolerance) << r.size << ": " << x << "," << y;
    }
}
