// Differential tests of the fast kernels off the frame-rate paths: each one
// must give exactly the bytes of the exact routine, over random and extreme
// frames, every width from 1 to 200 and the usual frame widths, misaligned
// and padded rows, top-down and bottom-up.
#include "TestFrames.h"

#include "fast/FastKernels.h"
#include "pixconv/ExactConvert.h"
#include "pixconv/PixelConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

using namespace pixconv;
using namespace pixconv::test;

namespace {

struct Pair {
    PixelFormatCode src, dst;
};

// The frame-rate pairs, whose fast kernels are tested elsewhere.
const Pair kFrameRatePairs[] = {
    {kFormat2vuy, kFormatArgb32}, {kFormat2vuy, kFormatBgra}, {kFormat2vuy, kFormatRgba},
    {kFormat2vuy, kFormatRgb3},   {kFormat2vuy, kFormatV210}, {kFormat2vuy, kFormatAy10},
    {kFormatV210, kFormatArgb32}, {kFormatV210, kFormatBgra}, {kFormatV210, kFormatRgba},
    {kFormatV210, kFormat2vuy},   {kFormatV210, kFormatr210}, {kFormatV210, kFormatR210},
    {kFormatV210, kFormatR10b},   {kFormatV210, kFormatR10l}, {kFormatV210, kFormatR10B},
    {kFormatV210, kFormatR10L},   {kFormatV210, kFormatR10A}, {kFormatAy10, kFormatBgra},
    {kFormatBgra, kFormatAy10},   {kFormatBgrx, kFormatAy10}, {kFormatArgb32, kFormat2vuy},
    {kFormatArgb32, kFormatV210}, {kFormatBgra, kFormat2vuy}, {kFormatBgra, kFormatV210},
    {kFormatRgba, kFormat2vuy},   {kFormatRgba, kFormatV210},
};

bool isFrameRatePair(PixelFormatCode s, PixelFormatCode d)
{
    for (const Pair& p : kFrameRatePairs)
        if (p.src == s && p.dst == d)
            return true;
    return false;
}

using detail::SimdLevel;

struct Triple {
    PixelFormatCode src, dst;
    std::int32_t flag;
};

// Every offered triple off the frame-rate paths.
std::vector<Triple> restTriples()
{
    std::vector<Triple> out;
    for (PixelFormatCode s : kAllPixelFormats)
        for (PixelFormatCode d : kAllPixelFormats) {
            const PairOffer offer = pixelPairOffer(s, d);
            if (offer == PairOffer::None || isFrameRatePair(s, d))
                continue;
            out.push_back({s, d, 0});
            if (offer == PairOffer::MatrixDependent)
                out.push_back({s, d, 1});
        }
    return out;
}

std::string levelName(SimdLevel l) { return std::string(" ") + detail::simdLevelName(l); }

std::vector<std::uint32_t> differentialWidths()
{
    std::vector<std::uint32_t> w;
    for (std::uint32_t i = 1; i <= 200; ++i)
        w.push_back(i);
    for (std::uint32_t i : {720u, 1280u, 1281u, 1284u, 1920u, 2048u, 2049u, 4095u, 4096u})
        w.push_back(i);
    return w;
}

// Source bytes drawn from values at the edges of every range (0, 1, 63, 64,
// 127, 128, 254, 255 in each byte), so that clamps and saturations are hit
// far more often than by uniform noise.
Bytes extremeBytes(std::size_t n, std::uint32_t seed)
{
    static const std::uint8_t kValues[8] = {0x00, 0xFF, 0x80, 0x7F, 0x40, 0x3F, 0x01, 0xFE};
    Bytes b = randomBytes(n, seed);
    for (std::uint8_t& x : b)
        x = kValues[x & 7];
    return b;
}

struct Layout {
    std::size_t srcAlign, dstAlign, srcPad, dstPad;
    bool bottomUp;
};

// Runs fn over `rows` rows laid out as L; returns the whole destination area,
// padding and misalignment bytes included (all preset to a canary).
Bytes runFrame(PixelConvertFn fn, const Triple& t, std::uint32_t width, const Bytes& rowsData,
               std::size_t rows, const Layout& L)
{
    const std::size_t read = sourceBytesRead(t.src, width);
    const std::size_t written = destinationBytesWritten(t.dst, width);
    const std::size_t srcStride = read + L.srcPad, dstStride = written + L.dstPad;
    std::vector<std::uint8_t> src(L.srcAlign + srcStride * rows),
        dst(L.dstAlign + dstStride * rows, 0xC5);
    for (std::size_t k = 0; k < rows; ++k) {
        const std::size_t slot = L.bottomUp ? rows - 1 - k : k;
        std::memcpy(src.data() + L.srcAlign + slot * srcStride, rowsData.data() + k * read, read);
        // Padding of the source holds noise that must not matter.
        std::memset(src.data() + L.srcAlign + slot * srcStride + read, int(0x5A + k), L.srcPad);
    }
    const std::size_t first = L.bottomUp ? rows - 1 : 0;
    const std::int32_t sign = L.bottomUp ? -1 : 1;
    fn(width, std::int32_t(rows), dst.data() + L.dstAlign + first * dstStride,
       sign * std::int32_t(dstStride), src.data() + L.srcAlign + first * srcStride,
       sign * std::int32_t(srcStride));
    return dst;
}

}  // namespace

TEST(FastRest, EveryPairOffTheFrameRatePathsHasItsFastKernel)
{
    const std::vector<Triple> triples = restTriples();
    // 168 pairs, of which 26 are the frame-rate ones; 51 matrix pairs, 23 of those frame-rate.
    EXPECT_EQ(triples.size(), (168u - 26u) + (51u - 23u));
    for (const Triple& t : triples) {
        const PixelConvertFn fn = selectPixelConverter(t.src, t.dst, t.flag);
        ASSERT_NE(fn, nullptr);
        EXPECT_NE(fn, exactPixelConverter(t.src, t.dst, t.flag))
            << pixelConverterName(t.src, t.dst, t.flag) << " has no fast kernel";
        for (SimdLevel level : availableLevels())
            EXPECT_NE(fastPixelConverter(t.src, t.dst, t.flag, level), nullptr)
                << pixelConverterName(t.src, t.dst, t.flag) << levelName(level);
    }
}

TEST(FastRest, EqualsTheExactRoutineByteForByte)
{
    const std::vector<std::uint32_t> widths = differentialWidths();
    std::uint32_t seed = 1;
    for (const Triple& t : restTriples()) {
        const PixelConvertFn exact = exactPixelConverter(t.src, t.dst, t.flag);
        for (SimdLevel level : availableLevels()) {
            // A kernel two levels share is checked once.
            const PixelConvertFn fast = distinctKernelAt(t.src, t.dst, t.flag, level);
            if (!fast)
                continue;
            const std::string name = pixelConverterName(t.src, t.dst, t.flag) + levelName(level);
            int failures = 0;
            for (std::uint32_t width : widths) {
                const std::size_t rows = width > 1000 ? 2 : 3;
                const std::size_t read = sourceBytesRead(t.src, width);
                for (int style = 0; style < 2 && failures < 3; ++style) {
                    ++seed;
                    const Bytes data =
                        style ? extremeBytes(read * rows, seed) : randomBytes(read * rows, seed);
                    const Layout L{seed % 16, (seed / 16) % 16, (seed / 3) % 9, (seed / 5) % 7,
                                   (seed & 1) != 0};
                    const Bytes a = runFrame(fast, t, width, data, rows, L);
                    const Bytes b = runFrame(exact, t, width, data, rows, L);
                    if (a != b) {
                        std::size_t at = 0;
                        while (a[at] == b[at])
                            ++at;
                        ADD_FAILURE() << name << " width " << width << " style " << style
                                      << ": first difference at byte " << at << " (fast "
                                      << int(a[at]) << ", exact " << int(b[at]) << ")";
                        ++failures;
                    }
                }
            }
        }
    }
}

// The worked pixels of the 4:2:2 to RGB pairs through each level's kernel
// (the selector reaches only the widest), in rows long enough to reach the
// whole-block and row-end paths as well as the short-row one.
TEST(FastRest, WorkedYuvToRgbPixelsAtEveryLevel)
{
    // '2vuy' to every 10-bit layout: the four pairs Cb Y0 Cr Y1 and the
    // (R, G, B) of their pixels per coefficient set, the last pixel taking
    // its own pair's chroma at the row's end.
    const Bytes pairs = {90, 81, 240, 82, 54, 145, 34, 146, 128, 16, 128, 235, 240, 41, 110, 40};
    const int expected[4][8][3] = {
        {{1016, 0, 0}, {364, 365, 0}, {0, 1021, 3}, {305, 816, 306}, {0, 0, 0}, {962, 960, 1023}, {1, 0, 1019}, {0, 0, 1014}},
        {{1023, 95, 0}, {371, 335, 0}, {0, 863, 0}, {268, 736, 292}, {0, 0, 0}, {955, 990, 1023}, {0, 58, 1023}, {0, 54, 1023}},
        {{938, 62, 60}, {377, 377, 0}, {64, 941, 67}, {326, 764, 327}, {64, 64, 64}, {890, 889, 1023}, {65, 63, 940}, {61, 59, 936}},
        {{1013, 145, 48}, {383, 352, 0}, {1, 806, 43}, {294, 697, 315}, {64, 64, 64}, {884, 914, 1023}, {53, 113, 976}, {49, 109, 972}},
    };
    struct Layout10 {
        PixelFormatCode code;
        bool video, little, lowFields;
        std::uint32_t spare;
    };
    const Layout10 layouts[] = {
        {kFormatR10B, false, false, false, 0}, {kFormatR10A, false, false, false, 3},
        {kFormatR10L, false, true, false, 0},  {kFormatR210, false, false, true, 0},
        {kFormatR10b, true, false, false, 0},  {kFormatR10l, true, true, false, 0},
        {kFormatr210, true, false, true, 0},
    };
    for (SimdLevel level : availableLevels())
        for (const Layout10& L : layouts)
            for (int m : {0, 1})
                for (std::uint32_t width : {8u, 48u, 1928u}) {
                    SCOPED_TRACE(pixelConverterName(kFormat2vuy, L.code, m) + levelName(level) + " width " +
                                 std::to_string(width));
                    Bytes src;
                    while (src.size() < 2 * width)
                        src.insert(src.end(), pairs.begin(), pairs.end());
                    Bytes out(4 * width);
                    fastPixelConverter(kFormat2vuy, L.code, m, level)(width, 1, out.data(), 0, src.data(), 0);
                    const auto& set = expected[2 * L.video + m];
                    for (std::size_t x = 0; x < width; ++x) {
                        // The last pixel of each repeat but the row's own last
                        // averages with the next repeat's chroma.
                        if (x % 8 == 7 && x + 1 < width)
                            continue;
                        const std::uint8_t* p = &out[4 * x];
                        const std::uint32_t w = L.little ? (p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24)
                                                         : (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
                        const int got[4] = {
                            int(L.lowFields ? (w >> 20) & 0x3FF : w >> 22),
                            int(L.lowFields ? (w >> 10) & 0x3FF : (w >> 12) & 0x3FF),
                            int(L.lowFields ? w & 0x3FF : (w >> 2) & 0x3FF),
                            int(L.lowFields ? w >> 30 : w & 3),
                        };
                        ASSERT_EQ((std::vector<int>(got, got + 4)),
                                  (std::vector<int>{set[x % 8][0], set[x % 8][1], set[x % 8][2], int(L.spare)}))
                            << "pixel " << x;
                    }
                }

    // 'v210' to 'RGB3': all Y = 512 and chroma 512, but the row's last Cb =
    // 1023 and the pair stored after it Cb = 0. The last pixels show the
    // row-end rule at whole-group, partial-group and the wide rows' widths:
    // an even width ends in an odd pixel that takes the last pair unchanged,
    // an odd width in an even pixel after one that averages the last two.
    for (SimdLevel level : availableLevels())
        for (int m : {0, 1})
            for (std::uint32_t width : {14u, 50u, 60u, 95u, 96u, 97u, 1280u, 1284u, 2048u, 4096u}) {
                SCOPED_TRACE(pixelConverterName(kFormatV210, kFormatRgb3, m) + levelName(level) + " width " +
                             std::to_string(width));
                const std::size_t last = (width - 1) / 2, groups = (width + 5) / 6;
                Bytes src;
                for (std::size_t g = 0; g < groups; ++g) {
                    int s[12];
                    for (int j = 0; j < 12; ++j) {
                        const std::size_t pair = 3 * g + std::size_t(j) / 4;
                        s[j] = j % 4 == 0 ? (pair == last ? 1023 : pair > last ? 0 : 512) : 512;
                    }
                    const Bytes b = v210Group(s);
                    src.insert(src.end(), b.begin(), b.end());
                }
                Bytes out(3 * width);
                fastPixelConverter(kFormatV210, kFormatRgb3, m, level)(width, 1, out.data(), 0, src.data(), 0);
                auto rgb = [&](std::size_t x) { return hex(&out[3 * x], 3); };
                if (width % 2 == 0) {
                    EXPECT_EQ(rgb(width - 4), "82 82 82");
                    EXPECT_EQ(rgb(width - 3), m ? "82 74 FF" : "82 68 FF");
                    EXPECT_EQ(rgb(width - 2), m ? "82 67 FF" : "82 50 FF");
                    EXPECT_EQ(rgb(width - 1), m ? "82 66 FF" : "82 4F FF");
                } else {
                    EXPECT_EQ(rgb(width - 3), "82 82 82");
                    EXPECT_EQ(rgb(width - 2), m ? "82 74 FF" : "82 68 FF");
                    EXPECT_EQ(rgb(width - 1), m ? "82 67 FF" : "82 50 FF");
                }
            }
}

// The 12-bit sources read whole 36-byte groups and nothing after them, and
// write exactly their extent: width 9 to '2vuy' reads 72 and writes 20 bytes,
// width 44 to 'v210' reads 216 and writes 128.
TEST(FastRest, TwelveBitRowsReadAndWriteExactlyTheirExtent)
{
    struct Case {
        PixelFormatCode dst;
        std::uint32_t width;
        std::size_t read, written;
    };
    const Case cases[] = {
        {kFormat2vuy, 9, 72, 20},   {kFormatV210, 44, 216, 128}, {kFormatV210, 8, 36, 32},
        {kFormatV210, 1, 36, 16},   {kFormat2vuy, 1, 36, 4},     {kFormat2vuy, 16, 72, 32},
        {kFormatArgb32, 9, 72, 36}, {kFormatBgra, 7, 36, 28},    {kFormatV210, 49, 252, 144},
    };
    for (PixelFormatCode src : {kFormatR12B, kFormatR12L})
        for (const Case& c : cases)
            for (std::int32_t flag : {0, 1})
                for (bool atEnd : {true, false}) {
                    SCOPED_TRACE(pixelConverterName(src, c.dst, flag) + " width " +
                                 std::to_string(c.width));
                    ASSERT_EQ(sourceBytesRead(src, c.width), c.read);
                    ASSERT_EQ(destinationBytesWritten(c.dst, c.width), c.written);
                    const Bytes data = randomBytes(c.read, c.width * 7 + flag);
                    GuardedBuffer in(c.read, atEnd), out(c.written, atEnd);
                    std::memcpy(in.data(), data.data(), c.read);
                    selectPixelConverter(src, c.dst, flag)(c.width, 1, out.data(), 0, in.data(), 0);
                    Bytes expected(c.written);
                    exactPixelConverter(src, c.dst, flag)(c.width, 1, expected.data(), 0,
                                                          data.data(), 0);
                    EXPECT_EQ(hex(out.data(), c.written), hex(expected));
                }
}

// The 12-bit sources into 4:2:2 through each level's kernel, against the
// exact float routine, on frames that put every 12-bit value in every
// channel beside many different neighbours: component ramps with strides
// prime to 4096, greys, rows alternating between extremes and a ramp (the
// chroma filter's widest sums), and random bytes. The widths reach the
// widest steps, their ends and the narrow tails.
TEST(FastRest, TwelveBitToFourTwoTwoOverEveryComponentValue)
{
    // Component k of a 36-byte group sits at stream bits 12k..12k+11, the
    // stream's 32-bit words little-endian ('R12L') or big-endian ('R12B').
    auto frame = [](std::uint32_t width, int rows, bool bigEndian, auto&& component) {
        const std::size_t rowBytes = 36 * ((width + 7) / 8);
        Bytes out(rowBytes * std::size_t(rows), 0);
        for (int r = 0; r < rows; ++r) {
            std::uint8_t* row = out.data() + rowBytes * std::size_t(r);
            for (std::size_t k = 0; k < rowBytes / 36 * 24; ++k) {
                const std::uint32_t v = std::uint32_t(component(r, k / 3, int(k % 3))) & 0xFFF;
                const std::size_t bit = 12 * k;
                for (int b = 0; b < 12; ++b)
                    if (v >> b & 1) {
                        const std::size_t at = (bit + std::size_t(b)) / 8;
                        const std::size_t byte = bigEndian ? (at & ~std::size_t(3)) | (3 - (at & 3)) : at;
                        row[byte] |= std::uint8_t(1u << ((bit + std::size_t(b)) % 8));
                    }
            }
        }
        return out;
    };
    using Component = int (*)(int, std::size_t, int);
    const Component kinds[] = {
        [](int r, std::size_t x, int c) { return int(x * (c == 0 ? 37 : c == 1 ? 101 : 4093) + std::size_t(r) * 1013); },
        [](int r, std::size_t x, int) { return int(x + std::size_t(r) * 1920); },
        [](int r, std::size_t x, int c) { return x % 2 ? ((r + c) % 2 ? 4095 : 0) : int(x * 7 + std::size_t(r * 131 + c * 1366)); },
        [](int r, std::size_t x, int c) { return int((x * 2654435761u + std::size_t(r * 40503 + c * 9973)) >> 7); },
    };
    std::uint32_t seed = 77;
    for (PixelFormatCode src : {kFormatR12L, kFormatR12B})
        for (PixelFormatCode dst : {kFormat2vuy, kFormatV210})
            for (std::int32_t flag : {0, 1}) {
                const PixelConvertFn exact = exactPixelConverter(src, dst, flag);
                for (SimdLevel level : availableLevels()) {
                    const PixelConvertFn fast = distinctKernelAt(src, dst, flag, level);
                    if (!fast)
                        continue;
                    for (std::uint32_t width : {16u, 17u, 24u, 31u, 47u, 48u, 49u, 95u, 96u, 97u, 1920u})
                        for (std::size_t kind = 0; kind <= std::size(kinds); ++kind) {
                            const int rows = width == 1920 ? 16 : 4;
                            const Bytes data = kind < std::size(kinds)
                                                   ? frame(width, rows, src == kFormatR12B, kinds[kind])
                                                   : randomBytes(sourceBytesRead(src, width) * std::size_t(rows), ++seed);
                            const Bytes a = convertBy(fast, src, dst, width, rows, data);
                            const Bytes b = convertBy(exact, src, dst, width, rows, data);
                            ASSERT_EQ(a.size(), b.size());
                            if (a != b) {
                                std::size_t at = 0;
                                while (a[at] == b[at])
                                    ++at;
                                FAIL() << pixelConverterName(src, dst, flag) << levelName(level) << " width "
                                       << width << " frame kind " << kind << ": first difference at byte " << at
                                       << " (fast " << int(a[at]) << ", exact " << int(b[at]) << ")";
                            }
                        }
                }
            }
}

// Every code of every channel through the depth and range steps: a 'BGRA'
// row holding every 8-bit value and an 'R10B' / 'R10b' row holding every
// 10-bit code, fast against exact.
TEST(FastRest, EveryCodeThroughTheDepthAndRangeSteps)
{
    auto exactRow = [](PixelFormatCode src, PixelFormatCode dst, std::uint32_t width,
                       const Bytes& in) {
        Bytes out(destinationBytesWritten(dst, width));
        exactPixelConverter(src, dst, 0)(width, 1, out.data(), 0, in.data(), 0);
        return out;
    };
    Bytes bgra;
    for (int v = 0; v < 256; ++v)
        bgra.insert(bgra.end(),
                    {std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t(v ^ 0x55), 0});
    for (PixelFormatCode dst : {kFormatR12B, kFormatR12L, kFormatr210, kFormatR10B, kFormatRgba})
        EXPECT_EQ(convert(kFormatBgra, dst, 0, 256, 1, bgra), exactRow(kFormatBgra, dst, 256, bgra))
            << pixelFormatName(dst);
    Bytes r10;
    for (std::uint32_t c = 0; c < 1024; ++c) {
        const Bytes w = be32((c << 22) | (((c * 7) & 0x3FF) << 12) | (((1023 - c)) << 2));
        r10.insert(r10.end(), w.begin(), w.end());
    }
    for (PixelFormatCode src : {kFormatR10B, kFormatR10b})
        for (PixelFormatCode dst : {kFormatBgra, kFormatr210, kFormatR10L, kFormatRgb3})
            if (pixelPairOffer(src, dst) != PairOffer::None) {
                EXPECT_EQ(convert(src, dst, 0, 1024, 1, r10), exactRow(src, dst, 1024, r10))
                    << pixelConverterName(src, dst, 0);
            }
}

// 'BGRA' to 12-bit widens each component by the float rule: b converted to
// float, divided by 255, multiplied by 4095, clamped and truncated.
TEST(FastRest, TwelveBitWideningFollowsTheFloatRule)
{
    Bytes bgra;
    for (int v = 0; v < 256; ++v)
        bgra.insert(bgra.end(),
                    {std::uint8_t(255 - v), std::uint8_t(v / 2), std::uint8_t(v), 0x80});
    const Bytes out = convert(kFormatBgra, kFormatR12L, 0, 256, 1, bgra);
    auto component = [&](std::size_t k) {
        // Component k of the row: 12 bits at stream bit 12k, least significant first.
        const std::size_t bit = 12 * k;
        const std::uint32_t lo = out[bit / 8], hi = out[bit / 8 + 1];
        return int(((lo | (hi << 8)) >> (bit % 8)) & 0xFFF);
    };
    auto rule = [](int b) {
        float f = float(b) / 255.0f * 4095.0f;
        f = f < 0.0f ? 0.0f : (f > 4095.0f ? 4095.0f : f);
        return int(f);
    };
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(component(3 * i), rule(i)) << "R " << i;
        EXPECT_EQ(component(3 * i + 1), rule(i / 2)) << "G " << i;
        EXPECT_EQ(component(3 * i + 2), rule(255 - i)) << "B " << i;
    }
    EXPECT_EQ(rule(1), 16);
    EXPECT_EQ(rule(128), 2055);
    EXPECT_EQ(rule(254), 4078);
}
