// The v210 unpack against a plain reference, the vector paths against the
// plain one, and the counts taken while unpacking against the kernel.
#include "test_helpers.h"

#include "ErrorTracker.h"
#include "FrameUnpack.h"

#include <random>

namespace {

// Straight from the definition: per pixel, 10-bit samples doubled, chroma of
// an odd pixel the sum of its pair and the next (the last pair repeats).
struct Reference {
    // One word per pixel, with the three colour fields at bits 22, 12 and 2.
    std::vector<std::uint32_t> rgb;
    // Luma takes one byte per pixel, chroma four bytes per whole pair of pixels: Cr, 0, Cb, 0.
    std::vector<std::uint8_t> luma, chroma;
    // Sized 1024 as the unpack is given it, though the bins are 8-bit luma codes and so stop at
    // 255.
    std::vector<std::uint32_t> histogram = std::vector<std::uint32_t>(1024, 0);
};

// Y is indexed with a stride of w, Cb and Cr with a stride of pairs. The caller must have filled
// the half pair that ends an odd row, as it is read here.
Reference reference(const std::vector<int>& Y, const std::vector<int>& Cb, const std::vector<int>& Cr, int w, int h,
                    bool hd)
{
    // k[0] weighs luma, k[1] Cr in red, k[2] and k[3] Cb and Cr in green, k[4] Cb in blue; k[5] to
    // k[7] are the offsets of the three colours. All are scaled by 65536 and expect doubled
    // samples. Black in HD, Y 64 and Cr 512: 9535 * 128 + 14688 * 1024 - 16260992 is exactly 0,
    // which becomes field 256.
    const long long k709[8] = {9535, 14688, -1745, -4375, 17326, -16260992, 5046400, -18962304};
    const long long k601[8] = {9539, 13075, -3209, -6660, 16525, -14609792, 8884864, -18142592};
    const long long* k = hd ? k709 : k601;
    // Rounded up for reading, while the chroma plane is written for w / 2 pairs: a width of 721
    // reads 361 pairs and stores 360.
    int pairs = (w + 1) / 2;
    Reference r;
    r.rgb.resize(std::size_t(w) * h);
    r.luma.resize(std::size_t(w) * h);
    r.chroma.resize(std::size_t(w / 2) * 4 * h);
    // The shift rounds towards minus infinity, and the result is clamped to -128 to 383 before 256
    // is added. Fields therefore lie in 128 to 639, which leaves room below black and above white.
    auto fieldOf = [](long long v) {
        v = v >> 16;
        v = std::max(-128LL, std::min(383LL, v));
        return std::uint32_t(v + 256);
    };
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < w; ++x) {
            int y = Y[row * w + x];
            int p = x / 2;
            long long cb2, cr2;
            if (x % 2 == 0) {
                cb2 = 2LL * Cb[row * pairs + p];
                cr2 = 2LL * Cr[row * pairs + p];
            } else {
                // Without the limit the last pixel of an even row would read the next row's
                // chroma. For w = 8 pixel 7 has p = 3, so q stays 3 and the sum is again twice one
                // sample.
                int q = std::min(p + 1, pairs - 1);
                cb2 = Cb[row * pairs + p] + Cb[row * pairs + q];
                cr2 = Cr[row * pairs + p] + Cr[row * pairs + q];
            }
            // Doubled to stay on the scale of the chroma values, which are sums of two samples.
            long long y2 = 2LL * y;
            std::uint32_t R = fieldOf(k[0] * y2 + k[1] * cr2 + k[5]);
            std::uint32_t G = fieldOf(k[0] * y2 + k[2] * cb2 + k[3] * cr2 + k[6]);
            std::uint32_t B = fieldOf(k[0] * y2 + k[4] * cb2 + k[7]);
            r.rgb[std::size_t(row) * w + x] = R << 22 | G << 12 | B << 2 | 3;
            r.luma[std::size_t(row) * w + x] = std::uint8_t(y >> 2);
            ++r.histogram[y >> 2];
        }
        for (int p = 0; p < w / 2; ++p) {
            // The zero after each code makes it a 16-bit value in little-endian order, the form in
            // which countChromaErrors reads this plane.
            std::uint8_t* c = &r.chroma[(std::size_t(row) * (w / 2) + p) * 4];
            c[0] = std::uint8_t(Cr[row * pairs + p] >> 2);
            c[1] = 0;
            c[2] = std::uint8_t(Cb[row * pairs + p] >> 2);
            c[3] = 0;
        }
    }
    return r;
}

struct Unpacked {
    // The low two bits are 01 while a written pixel ends in 11, so no pixel can look like an
    // untouched word.
    static constexpr std::uint32_t kGuard = 0xA5A5A5A5u;
    std::vector<std::uint32_t> rgb;
    std::vector<std::uint8_t> luma, chroma;
    std::vector<std::uint32_t> histogram = std::vector<std::uint32_t>(1024, 0);
    int w, h;
    // Guard words after every plane catch writes past the real pixels.
    Unpacked(int w, int h) : w(w), h(h)
    {
        // The parameters hide the members of the same name here; both hold the same values. The
        // fill also covers the real pixels, so a refused unpack can be shown to have written
        // nothing.
        rgb.assign(std::size_t(w) * h + 64, kGuard);
        luma.assign(std::size_t(w) * h + 256, 0xA5);
        chroma.assign(std::size_t(w / 2) * 4 * h + 256, 0xA5);
    }
    bool run(const lvtest::V210Frame& f, bool hd)
    {
        // The pitches leave no gap between rows, so the guards see just what runs past the last
        // row; gaps inside a plane are checked in VectorPathMatchesPlainPath. The histogram is
        // added to, so a second run on the same object would keep the earlier counts.
        return unpackV210Rows(luma.data(), chroma.data(), f.bytes.data(), w, h, f.rowBytes, hd, rgb.data(), w * 4, w,
                              (w / 2) * 4, histogram.data());
    }
    bool guardsIntact() const
    {
        for (std::size_t i = std::size_t(w) * h; i < rgb.size(); ++i)
            if (rgb[i] != kGuard)
                return false;
        for (std::size_t i = std::size_t(w) * h; i < luma.size(); ++i)
            if (luma[i] != 0xA5)
                return false;
        for (std::size_t i = std::size_t(w / 2) * 4 * h; i < chroma.size(); ++i)
            if (chroma[i] != 0xA5)
                return false;
        return true;
    }
};

} // namespace

TEST(Unpack, FlatGreyVectors)
{
    struct Case { int y; bool hd; std::uint32_t field; };
    // Neutral chroma cancels out and leaves the luma term. For 940 in HD, 9535 * (1880 - 128) /
    // 65536 is 254.9, cut to 254, and with 256 added gives 510. The SD weight of 9539 gives 255.01
    // and so 511.
    for (Case c : {Case{64, true, 256}, {64, false, 256}, {940, true, 510}, {940, false, 511}, {1019, true, 533},
                   {1019, false, 534}}) {
        lvtest::V210Frame f(48, 2);
        f.fillFlat(c.y, 512, 512);
        Unpacked u(48, 2);
        ASSERT_TRUE(u.run(f, c.hd));
        std::uint32_t want = c.field << 22 | c.field << 12 | c.field << 2 | 3;
        for (int i = 0; i < 96; ++i)
            ASSERT_EQ(u.rgb[i], want) << c.y << " hd " << c.hd << " pixel " << i;
        EXPECT_EQ(u.luma[5], std::uint8_t(c.y >> 2));
        // 512 >> 2 is 128; bytes 0 and 2 are the Cr and Cb of the first pair.
        EXPECT_EQ(u.chroma[0], 128);
        EXPECT_EQ(u.chroma[2], 128);
        EXPECT_EQ(u.histogram[c.y >> 2], 96u);
    }
}

TEST(Unpack, RedPatchField)
{
    lvtest::V210Frame f(48, 1);
    f.fillFlat(940, 512, 700);
    Unpacked u(48, 1);
    // Cr 700 adds 14688 * (1400 - 1024) to the white level: 22228008 / 65536 is 339.17, and 339 +
    // 256 is 595. The field is kept above white rather than cut at 511.
    ASSERT_TRUE(u.run(f, true));
    EXPECT_EQ(u.rgb[0] >> 22, 595u); // 339 on the 8-bit scale: 132.9 %
}

// Random frames of every width shape: whole and partial 6-pixel units,
// padded rows, SD and HD matrices. Exactly the real pixels are written, and
// the histogram counts every one of them.
TEST(Unpack, MatchesReferenceOnRandomFrames)
{
    std::mt19937 rng(1234);
    struct Case { int w, h, extraRowBytes; bool hd; };
    for (Case c : {Case{720, 5, 0, false}, {1280, 3, 0, true}, {1920, 4, 0, true}, {2048, 3, 0, true},
                   {30, 7, 64, true}, {26, 3, 0, false}, {8, 2, 16, true}, {50, 2, 0, true}, {721, 2, 0, true}}) {
        int pairs = (c.w + 1) / 2;
        std::vector<int> Y(std::size_t(c.w) * c.h), Cb(std::size_t(pairs) * c.h), Cr(std::size_t(pairs) * c.h);
        for (auto& v : Y)
            v = int(rng() % 1024);
        for (auto& v : Cb)
            v = int(rng() % 1024);
        for (auto& v : Cr)
            v = int(rng() % 1024);
        // Rows are padded to whole groups of 48 pixels in 128 bytes: 1280 pixels take 27 groups,
        // 3456 bytes. The extra bytes come on top, so a reader that derived the pitch from the
        // width would drift from the second row on.
        lvtest::V210Frame f(c.w, c.h, (c.w + 47) / 48 * 128 + c.extraRowBytes);
        f.fill([&](int x, int r) { return Y[std::size_t(r) * c.w + x]; },
               [&](int p, int r) { return Cb[std::size_t(r) * pairs + p]; },
               [&](int p, int r) { return Cr[std::size_t(r) * pairs + p]; });
        Unpacked u(c.w, c.h);
        ASSERT_TRUE(u.run(f, c.hd)) << c.w;
        Reference ref = reference(Y, Cb, Cr, c.w, c.h, c.hd);
        // The comparison ends with the reference, since the planes of u are longer by their
        // guards.
        EXPECT_TRUE(std::equal(ref.rgb.begin(), ref.rgb.end(), u.rgb.begin())) << c.w;
        EXPECT_TRUE(std::equal(ref.luma.begin(), ref.luma.end(), u.luma.begin())) << c.w;
        EXPECT_TRUE(std::equal(ref.chroma.begin(), ref.chroma.end(), u.chroma.begin())) << c.w;
        EXPECT_EQ(u.histogram, ref.histogram) << c.w;
        EXPECT_TRUE(u.guardsIntact()) << c.w;
        std::uint64_t total = 0;
        for (auto n : u.histogram)
            total += n;
        EXPECT_EQ(total, std::uint64_t(c.w) * c.h);
    }
}

TEST(Unpack, RefusesRowsThatAreTooShort)
{
    // 48 pixels are eight units of six, at 16 bytes each. The refusal must come before the first
    // write, which the untouched guards and first pixel show.
    lvtest::V210Frame f(48, 2, 100); // 48 pixels need 128 bytes
    Unpacked u(48, 2);
    EXPECT_FALSE(u.run(f, true));
    EXPECT_TRUE(u.guardsIntact());
    EXPECT_EQ(u.rgb[0], Unpacked::kGuard);
    EXPECT_EQ(v210MinimumRowBytes(1920), 5120);
    // The minimum counts whole 6-pixel units and not 48-pixel groups, so one pixel needs 16 bytes
    // and not 128.
    EXPECT_EQ(v210MinimumRowBytes(1), 16);
}

// The vector path against the plain one on random bytes: every bit of the
// source random (the two spare bits of each word, padding samples and row
// padding included), widths with odd and even unit counts, odd pixel counts
// and tails shorter than a vector, wide pitches whose gaps must stay as they
// were, and a histogram that already holds counts.
// Both vector paths (AVX2, where the processor has it, and SSE2) give the
// plain path's bytes.
class UnpackPaths : public ::testing::TestWithParam<UnpackPath> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp at once, so a path the processor cannot run is never selected,
        // and the test body does not run either.
        if (!unpackPathAvailable(GetParam()))
            GTEST_SKIP() << "this processor lacks the instructions";
        setUnpackPath(GetParam());
    }
    // The path is a setting shared by the whole process; left in place it would decide how later
    // tests unpack.
    void TearDown() override { setUnpackPath(UnpackPath::Best); }
};
INSTANTIATE_TEST_SUITE_P(Unpack, UnpackPaths,
                         ::testing::Values(UnpackPath::Avx512, UnpackPath::Avx2, UnpackPath::Sse2),
                         [](const ::testing::TestParamInfo<UnpackPath>& info) {
                             // These names become part of the test names and must be unique. A
                             // further path added to the values needs its own branch, or it would
                             // also be called Sse2.
                             return info.param == UnpackPath::Avx512 ? "Avx512"
                                    : info.param == UnpackPath::Avx2 ? "Avx2"
                                                                     : "Sse2";
                         });

TEST_P(UnpackPaths, VectorPathMatchesPlainPath)
{
    std::mt19937 rng(20240611);
    for (int w : {1, 2, 5, 6, 7, 12, 16, 17, 18, 30, 31, 32, 33, 42, 47, 48, 90, 720, 721, 1278, 1920, 1926, 1931,
                  8190, 8192}) {
        for (bool hd : {true, false}) {
            const int h = w > 2000 ? 2 : 3;
            // Rows get 0, 16 or 32 spare bytes, and odd widths 4 more, so their rows do not keep a
            // 16-byte alignment. For w = 7 the minimum is 32 and the pitch 36, 52 or 68.
            const int rowBytes = v210MinimumRowBytes(w) + int(rng() % 3) * 16 + (w & 1) * 4;
            std::vector<std::uint8_t> src(std::size_t(rowBytes) * h);
            for (auto& b : src)
                b = std::uint8_t(rng());
            // Every pitch leaves a gap after the row. rgbPitch counts bytes and stays a multiple
            // of 4, so rgbPitch / 4 below is exact.
            const int rgbPitch = w * 4 + 32, lumaPitch = w + 19, chromaPitch = (w / 2) * 4 + 24;
            struct Out {
                std::vector<std::uint32_t> rgb, histogram;
                std::vector<std::uint8_t> luma, chroma;
            } out[2];
            // Both outputs start out identical and are compared whole, so a write into a gap by
            // one path shows up. The bins start at 7 so that a path that stored its counts instead
            // of adding them would differ.
            for (Out& o : out) {
                o.rgb.assign(std::size_t(rgbPitch / 4) * h, 0xA5A5A5A5u);
                o.luma.assign(std::size_t(lumaPitch) * h, 0x5A);
                o.chroma.assign(std::size_t(chromaPitch) * h, 0x5A);
                o.histogram.assign(1024, 7);
            }
            // This call takes the path chosen in SetUp; the one below goes to the plain path
            // directly.
            ASSERT_TRUE(unpackV210Rows(out[0].luma.data(), out[0].chroma.data(), src.data(), w, h, rowBytes, hd,
                                       out[0].rgb.data(), rgbPitch, lumaPitch, chromaPitch, out[0].histogram.data()));
            ASSERT_TRUE(unpackV210RowsScalar(out[1].luma.data(), out[1].chroma.data(), src.data(), w, h, rowBytes, hd,
                                             out[1].rgb.data(), rgbPitch, lumaPitch, chromaPitch,
                                             out[1].histogram.data()));
            EXPECT_EQ(out[0].rgb, out[1].rgb) << w << " hd " << hd;
            EXPECT_EQ(out[0].luma, out[1].luma) << w << " hd " << hd;
            EXPECT_EQ(out[0].chroma, out[1].chroma) << w << " hd " << hd;
            EXPECT_EQ(out[0].histogram, out[1].histogram) << w << " hd " << hd;
        }
    }
}

// Extreme samples drive every field into both clamps on both paths.
TEST_P(UnpackPaths, VectorPathClampsLikePlainPath)
{
    const int w = 64, h = 1;
    for (bool hd : {true, false}) {
        lvtest::V210Frame f(w, h);
        const int levels[] = {0, 1023, 4, 1019, 512, 64, 940, 960};
        // 3 and 5 share no factor with 8, so Cb and Cr each run through all eight levels, in
        // different orders. Pair 1 gets Cb 1019 and Cr 64.
        f.fill([&](int x, int) { return levels[x % 8]; }, [&](int p, int) { return levels[(p * 3) % 8]; },
               [&](int p, int) { return levels[(p * 5 + 1) % 8]; });
        std::vector<std::uint32_t> rgb[2] = {std::vector<std::uint32_t>(w), std::vector<std::uint32_t>(w)};
        std::vector<std::uint8_t> luma[2] = {std::vector<std::uint8_t>(w), std::vector<std::uint8_t>(w)};
        std::vector<std::uint8_t> chroma[2] = {std::vector<std::uint8_t>(w * 2), std::vector<std::uint8_t>(w * 2)};
        std::vector<std::uint32_t> hist[2] = {std::vector<std::uint32_t>(1024), std::vector<std::uint32_t>(1024)};
        ASSERT_TRUE(unpackV210Rows(luma[0].data(), chroma[0].data(), f.bytes.data(), w, h, f.rowBytes, hd,
                                   rgb[0].data(), w * 4, w, w * 2, hist[0].data()));
        ASSERT_TRUE(unpackV210RowsScalar(luma[1].data(), chroma[1].data(), f.bytes.data(), w, h, f.rowBytes, hd,
                                         rgb[1].data(), w * 4, w, w * 2, hist[1].data()));
        EXPECT_EQ(rgb[0], rgb[1]);
        bool sawLow = false, sawHigh = false;
        for (std::uint32_t word : rgb[0])
            for (int shift : {22, 12, 2}) {
                std::uint32_t field = (word >> shift) & 0x3FF;
                // 128 is -128 + 256 and 639 is 383 + 256, the two ends of the clamp. Without this
                // check the paths could agree on data that never reached them.
                sawLow |= field == 128;
                sawHigh |= field == 639;
            }
        EXPECT_TRUE(sawLow && sawHigh) << "hd " << hd;
    }
}

// Counting while unpacking gives the counting kernels' figures over the
// planes written, whatever the limits (none out, all out, in between), on
// random frames whose widths leave tails after the last whole vector, and
// on the widest rows, whose lane counts outgrow what a lane holds between
// two hand-overs to the totals.
TEST_P(UnpackPaths, CountsWhileUnpackingMatchTheKernels)
{
    std::mt19937 rng(77);
    struct Limits { std::uint16_t rgbLower, rgbUpper, lumaLower, lumaUpper, chromaLower, chromaUpper; };
    // The comparisons are strict, so the first set finds nothing and the second nearly everything:
    // a luma of 255 is not under 255, and 0 is not over 0. The third gives the rgb limits with the
    // 256 that the fields carry.
    const Limits limits[] = {{0, 1023, 0, 255, 0, 255},
                             {1023, 0, 255, 0, 255, 0},
                             {256 + 16, 256 + 240, 16, 235, 16, 240},
                             {300, 700, 100, 120, 90, 160}};
    // The widths are all even, so a row has as many chroma codes as pixels, w / 2 pairs of two,
    // and n below serves all three kernels.
    for (int w : {2, 8, 16, 18, 32, 48, 720, 1926, 8176, 8192}) {
        const int h = 3;
        lvtest::V210Frame f(w, h);
        for (auto& b : f.bytes)
            b = std::uint8_t(rng());
        for (const Limits& l : limits) {
            Unpacked u(w, h);
            UnpackCounts counts;
            counts.rgbWanted = counts.lumaWanted = counts.chromaWanted = true;
            counts.rgb.lower = l.rgbLower;
            counts.rgb.upper = l.rgbUpper;
            counts.luma.lower = l.lumaLower;
            counts.luma.upper = l.lumaUpper;
            counts.chroma.lower = l.chromaLower;
            counts.chroma.upper = l.chromaUpper;
            ASSERT_TRUE(unpackV210Rows(u.luma.data(), u.chroma.data(), f.bytes.data(), w, h, f.rowBytes, true,
                                       u.rgb.data(), w * 4, w, (w / 2) * 4, u.histogram.data(), &counts));
            const std::uint32_t n = std::uint32_t(w * h);
            PixelCount rgb[6], luma[2], chroma[2];
            // The kernels take each plane as one run of n samples, which works because the pitches
            // passed above leave no gaps between rows.
            countRgbErrors(l.rgbLower, l.rgbUpper, u.rgb.data(), n, rgb);
            countLumaErrors(std::uint8_t(l.lumaLower), std::uint8_t(l.lumaUpper), u.luma.data(), n, luma);
            countChromaErrors(l.chromaLower, l.chromaUpper, reinterpret_cast<const std::uint16_t*>(u.chroma.data()),
                              n, chroma);
            for (int j = 0; j < 3; ++j) {
                EXPECT_EQ(counts.rgb.under[j], rgb[2 * j].count) << w << " component " << j;
                EXPECT_EQ(counts.rgb.lowest[j], rgb[2 * j].extreme) << w << " component " << j;
                EXPECT_EQ(counts.rgb.over[j], rgb[2 * j + 1].count) << w << " component " << j;
                EXPECT_EQ(counts.rgb.highest[j], rgb[2 * j + 1].extreme) << w << " component " << j;
            }
            const std::pair<const CodeCounts*, const PixelCount*> codes[] = {{&counts.luma, luma},
                                                                             {&counts.chroma, chroma}};
            for (const auto& [got, want] : codes) {
                EXPECT_EQ(got->under, want[0].count) << w;
                EXPECT_EQ(got->lowest, want[0].extreme) << w;
                EXPECT_EQ(got->over, want[1].count) << w;
                EXPECT_EQ(got->highest, want[1].extreme) << w;
            }
        }
    }
}

// Each part counted alone gives the same figures as when all are counted,
// and the parts not wanted are left as they were; counts add up over calls.
TEST_P(UnpackPaths, CountsOnlyThePartsWanted)
{
    std::mt19937 rng(91);
    for (int w : {18, 1926}) {
        const int h = 2;
        lvtest::V210Frame f(w, h);
        for (auto& b : f.bytes)
            b = std::uint8_t(rng());
        // One UnpackCounts goes through all the calls while the planes are new each time, so
        // whatever adds up does so in c. The limits are set for unwanted parts too; the
        // comparisons below look at counts and extremes alone.
        auto counted = [&](bool rgb, bool luma, bool chroma, int calls) {
            UnpackCounts c;
            c.rgbWanted = rgb;
            c.lumaWanted = luma;
            c.chromaWanted = chroma;
            c.rgb.lower = 400;
            c.rgb.upper = 500;
            c.luma.lower = 60;
            c.luma.upper = 200;
            c.chroma.lower = 100;
            c.chroma.upper = 150;
            for (int i = 0; i < calls; ++i) {
                Unpacked u(w, h);
                // An ASSERT would not compile here, as it returns without a value and this lambda
                // returns c.
                EXPECT_TRUE(unpackV210Rows(u.luma.data(), u.chroma.data(), f.bytes.data(), w, h, f.rowBytes, true,
                                           u.rgb.data(), w * 4, w, (w / 2) * 4, u.histogram.data(), &c));
            }
            return c;
        };
        const UnpackCounts all = counted(true, true, true, 1), twice = counted(true, true, true, 2);
        const UnpackCounts untouched;
        // Counts grow with the number of calls, but the extremes of the same frame seen twice stay
        // the same, so times applies to under and over alone.
        auto sameRgb = [](const RgbFieldCounts& a, const RgbFieldCounts& b, int times) {
            for (int j = 0; j < 3; ++j)
                if (a.under[j] != times * b.under[j] || a.over[j] != times * b.over[j] ||
                    a.lowest[j] != b.lowest[j] || a.highest[j] != b.highest[j])
                    return false;
            return true;
        };
        auto sameCodes = [](const CodeCounts& a, const CodeCounts& b, int times) {
            return a.under == times * b.under && a.over == times * b.over && a.lowest == b.lowest &&
                   a.highest == b.highest;
        };
        EXPECT_TRUE(sameRgb(twice.rgb, all.rgb, 2)) << w;
        EXPECT_TRUE(sameCodes(twice.luma, all.luma, 2)) << w;
        EXPECT_TRUE(sameCodes(twice.chroma, all.chroma, 2)) << w;
        for (int part = 0; part < 3; ++part) {
            // Exactly one flag is true in each round. The other two parts must equal a freshly
            // made UnpackCounts, its starting extremes included.
            const UnpackCounts one = counted(part == 0, part == 1, part == 2, 1);
            EXPECT_TRUE(sameRgb(one.rgb, part == 0 ? all.rgb : untouched.rgb, 1)) << w << " part " << part;
            EXPECT_TRUE(sameCodes(one.luma, part == 1 ? all.luma : untouched.luma, 1)) << w << " part " << part;
            EXPECT_TRUE(sameCodes(one.chroma, part == 2 ? all.chroma : untouched.chroma, 1)) << w << " part " << part;
        }
    }
}
