// The 12-bit sources: single-precision float arithmetic with a fixed order of
// operations. The grey census is a tripwire for fused or reordered operations.
#include "TestFrames.h"

#include "fast/FastKernels.h"
#include "pixconv/ExactConvert.h"
#include "pixconv/PixelConvert.h"

#include <gtest/gtest.h>

#include <array>

using namespace pixconv;
using namespace pixconv::test;

namespace {

using Rgb12 = std::array<int, 3>;

// A 12-bit row of the given pixels, padded with `pad` to whole groups of 8.
Bytes r12Row(std::vector<Rgb12> px, bool bigEndian, Rgb12 pad = {0, 0, 0})
{
    // Packing works on groups of eight pixels, 36 bytes, so a short row is filled up first: one
    // pixel gets seven of the padding colour, and nine pixels become sixteen. An empty input stays
    // empty.
    while (px.size() % 8)
        px.push_back(pad);
    Bytes row;
    for (std::size_t g = 0; g < px.size(); g += 8) {
        std::uint32_t w[9] = {};
        for (int k = 0; k < 24; ++k) {
            const std::uint32_t v = std::uint32_t(px[g + k / 3][k % 3]);
            const int bit = 12 * k;
            // Component k starts at bit 12 * k, counted from the low end of word 0. For the first
            // blue, k = 2, the offset is 24: the low eight bits land in word 0 and the high four
            // go to bits 0-3 of word 1. At offset 20 the value just fits, so the condition below
            // is strict; that also keeps the last component, at bit 276, from reaching for a tenth
            // word.
            w[bit / 32] |= v << (bit % 32);
            if (bit % 32 > 20)
                w[bit / 32 + 1] |= v >> (32 - bit % 32);
        }
        for (std::uint32_t word : w) {
            const Bytes b = bigEndian ? be32(word) : le32(word);
            row.insert(row.end(), b.begin(), b.end());
        }
    }
    return row;
}

std::vector<Rgb12> uniform(std::size_t n, Rgb12 c)
{
    return std::vector<Rgb12>(n, c);
}

std::string quad(const Bytes& b, std::size_t k)
{
    return std::to_string(b[4 * k]) + "," + std::to_string(b[4 * k + 1]) + "," + std::to_string(b[4 * k + 2]) + "," +
           std::to_string(b[4 * k + 3]);
}
// Word w of a 'v210' row as its three fields.
std::string fields(const Bytes& row, std::size_t w)
{
    // A word holds three ten-bit samples, so word w covers samples 3w to 3w + 2. The four words of
    // a group run Cb0 Y0 Cr0, Y1 Cb1 Y2, Cr1 Y3 Cb2, Y4 Cr2 Y5.
    return std::to_string(v210Sample(row, 3 * w)) + "," + std::to_string(v210Sample(row, 3 * w + 1)) + "," +
           std::to_string(v210Sample(row, 3 * w + 2));
}

const PixelFormatCode kSources[] = {kFormatR12L, kFormatR12B};

// The routines the float rules bind: the exact one and each level's fast
// kernel (the selector hands out only the widest).
struct Routine {
    const char* name;
    bool exact;
    detail::SimdLevel level;
};
std::vector<Routine> floatRoutines()
{
    std::vector<Routine> out = {{"exact", true, detail::SimdLevel::Sse2}};
    for (detail::SimdLevel level : availableLevels())
        out.push_back({detail::simdLevelName(level), false, level});
    return out;
}
// Gets the function for the given level directly instead of through the selector, so a narrower
// kernel is tested even on a processor where a wider one would be handed out. For the exact
// routine the level is not read.
Bytes convertAt(const Routine& r, PixelFormatCode src, PixelFormatCode dst, std::int32_t matrix, std::uint32_t width,
                std::int32_t height, const Bytes& source)
{
    const PixelConvertFn fn = r.exact ? exactPixelConverter(src, dst, matrix)
                                      : fastPixelConverter(src, dst, matrix, r.level);
    return convertBy(fn, src, dst, width, height, source);
}

}  // namespace

TEST(VectorsFloat, UnpackingAndEightBitCodes)
{
    // An 'R12L' group beginning FF 0F 00 00 08 holds pixel 0 = (4095, 0, 2048).
    Bytes l(36, 0);
    l[0] = 0xFF, l[1] = 0x0F, l[4] = 0x08;
    Bytes b(36, 0);
    for (int i = 0; i < 36; ++i)
        b[i] = l[(i & ~3) | (3 - (i & 3))];
    EXPECT_EQ(hex(b.data(), 8), "00 00 0F FF 00 00 00 08");
    EXPECT_EQ(hex(convert(kFormatR12L, kFormatArgb32, 0, 8, 1, l).data(), 4), "FF FF 00 80");
    EXPECT_EQ(hex(convert(kFormatR12B, kFormatArgb32, 0, 8, 1, b).data(), 4), "FF FF 00 80");
    // 'BGRA' gets B, G, R, 255.
    EXPECT_EQ(hex(convert(kFormatR12L, kFormatBgra, 0, 8, 1, l).data(), 4), "80 00 FF FF");
    EXPECT_EQ(hex(convert(kFormatR12B, kFormatBgra, 0, 8, 1, b).data(), 4), "80 00 FF FF");
    EXPECT_EQ(hex(convert(kFormatR12L, kFormatArgb32, 0, 8, 1, Bytes(36, 0xFF))), hex(Bytes(32, 0xFF)));
    // The 8-bit code is n * 255 / 4095 rounded half up.
    for (auto [n, code] : {std::pair{0, 0}, {8, 0}, {9, 1}, {24, 1}, {25, 2}, {2048, 128}, {4086, 254}, {4087, 255}, {4095, 255}}) {
        // The values sit on both sides of rounding steps: 8 gives 0.498 and so 0, 9 gives 0.560
        // and so 1, 4086 gives 254.44 and 4087 gives 254.502. Byte 0 of 'BGRA' is blue.
        const Bytes row = r12Row({{n, n, n}}, false);
        EXPECT_EQ(convert(kFormatR12L, kFormatBgra, 0, 1, 1, row)[0], code) << n;
    }
}

TEST(VectorsFloat, UniformRowsToTwoVuy)
{
    struct Case {
        Rgb12 c;
        const char* rec601;
        const char* rec709;
    };
    // The last three greys mark Rec.601 rounding steps: from 2332 to 2333 Cb falls from 128 to
    // 127, and at 2412 Cr is 127 as well. They have no Rec.709 string, and the loop skips a null
    // one.
    const Case cases[] = {
        {{0, 0, 0}, "128,16,128,16", "128,16,128,16"},        {{4095, 4095, 4095}, "128,235,128,235", "127,235,128,235"},
        {{4095, 0, 0}, "90,81,239,81", "102,63,239,63"},      {{0, 4095, 0}, "53,144,34,144", "41,173,26,173"},
        {{0, 0, 4095}, "239,41,109,41", "239,32,117,32"},     {{4095, 4095, 0}, "16,210,146,210", "15,219,138,219"},
        {{1, 1, 1}, "128,16,128,16", "127,16,128,16"},        {{2048, 2048, 2048}, "128,125,128,125", "127,125,128,125"},
        {{2332, 2332, 2332}, "128,141,128,141", nullptr},     {{2333, 2333, 2333}, "127,141,128,141", nullptr},
        {{2412, 2412, 2412}, "127,145,127,145", nullptr},
    };
    for (const Case& c : cases)
        for (PixelFormatCode src : kSources)
            for (int m : {0, 1}) {
                if (!(m ? c.rec709 : c.rec601))
                    continue;
                const Bytes out = convert(src, kFormat2vuy, m, 16, 1, r12Row(uniform(16, c.c), src == kFormatR12B));
                for (std::size_t k = 0; k < 8; ++k)
                    EXPECT_EQ(quad(out, k), m ? c.rec709 : c.rec601) << c.c[0] << " pair " << k;
            }
}

TEST(VectorsFloat, GreyCensus)
{
    // Of the 4096 grey levels, under Rec.601, 184 give Cb 127 and 30 give Cr
    // 127; under Rec.709 every grey but black gives Cb 127 and Cr 128. It
    // holds for the exact routine and for every level's kernel.
    for (const Routine& r : floatRoutines()) {
        int cb127 = 0, cr127 = 0, other = 0, wrong709 = 0;
        for (int v = 0; v < 4096; ++v) {
            // The filter reaches into the previous pair: a lone uniform pair.
            const Bytes row = r12Row(uniform(2, {v, v, v}), false);
            // Width 2 gives a single pair whose filter sees one grey throughout, since pixel 0
            // serves as its own left neighbour. The black padding that r12Row adds lies outside
            // the pair.
            const Bytes lone = convertAt(r, kFormatR12L, kFormat2vuy, 0, 2, 1, row);
            cb127 += lone[0] == 127;
            cr127 += lone[2] == 127;
            other += (lone[0] != 127 && lone[0] != 128) || (lone[2] != 127 && lone[2] != 128);
            const Bytes lone709 = convertAt(r, kFormatR12L, kFormat2vuy, 1, 2, 1, row);
            wrong709 += lone709[0] != (v == 0 ? 128 : 127) || lone709[2] != 128;
        }
        EXPECT_EQ(cb127, 184) << r.name;
        EXPECT_EQ(cr127, 30) << r.name;
        EXPECT_EQ(other, 0) << r.name;
        EXPECT_EQ(wrong709, 0) << r.name;
    }
}

TEST(VectorsFloat, TwoVuyFilterAndCarry)
{
    const Rgb12 blue = {0, 0, 4095}, black = {0, 0, 0};
    auto rowWithBlueAt = [&](std::size_t pos, std::size_t n) {
        std::vector<Rgb12> px = uniform(n, black);
        px[pos] = blue;
        return px;
    };
    struct Case {
        std::size_t pos;
        int matrix;
        std::vector<std::pair<std::size_t, const char*>> pairs;
    };
    // The expected Cb values follow a filter of 1/4, 1/2, 1/4 centred on the pair's first pixel. A
    // solid blue row has Cb 239, 111 above neutral. Blue at 8, the first pixel of pair 4, adds 55
    // there; blue at 1 adds 27 to pair 0 and 27 to pair 1. Blue at 0 adds 83, because it also
    // counts as its own left neighbour. Position 7 sends the carry across the edge of an
    // eight-pixel group.
    const Case cases[] = {
        {0, 0, {{0, "211,41,114,16"}, {1, "128,16,128,16"}}},
        {0, 1, {{0, "211,32,120,16"}, {1, "128,16,128,16"}}},
        {1, 0, {{0, "155,16,123,41"}, {1, "155,16,123,16"}, {2, "128,16,128,16"}}},
        {1, 1, {{0, "155,16,125,32"}, {1, "155,16,125,16"}}},
        {7, 0, {{3, "155,16,123,41"}, {4, "155,16,123,16"}}},
        {8, 0, {{3, "128,16,128,16"}, {4, "183,41,118,16"}, {5, "128,16,128,16"}}},
        {8, 1, {{4, "183,32,122,16"}}},
    };
    for (const Case& c : cases)
        for (PixelFormatCode src : kSources) {
            const Bytes out = convert(src, kFormat2vuy, c.matrix, 16, 1, r12Row(rowWithBlueAt(c.pos, 16), src == kFormatR12B));
            for (auto [k, expected] : c.pairs)
                EXPECT_EQ(quad(out, k), expected) << "blue at " << c.pos << " pair " << k;
        }
    // The carry never crosses rows: a black row after a blue row.
    Bytes frame = r12Row(uniform(8, blue), false);
    const Bytes second = r12Row(uniform(8, black), false);
    frame.insert(frame.end(), second.begin(), second.end());
    // An output row is 16 bytes here, so pair 4 is the start of the second row. A carry left over
    // from the blue row would raise its Cb above 128.
    const Bytes two = convert(kFormatR12L, kFormat2vuy, 0, 8, 2, frame);
    EXPECT_EQ(quad(two, 4), "128,16,128,16");
    // Odd width: the last pair holds the block's padding pixel.
    for (auto [pad, luma] : {std::pair{Rgb12{0, 0, 0}, 16}, {Rgb12{4095, 4095, 4095}, 235}}) {
        // Pixel 8 is the last real one and pixel 9 comes from the padding. Black and white are
        // both neutral, so Cb and Cr stay 183 and 118, and the last luma, 16 or 235, shows which
        // padding was read.
        const Bytes out = convert(kFormatR12L, kFormat2vuy, 0, 9, 1, r12Row(rowWithBlueAt(8, 9), false, pad));
        EXPECT_EQ(out.size(), 20u);
        EXPECT_EQ(quad(out, 4), "183,41,118," + std::to_string(luma));
    }
    for (auto [w, bytes] : {std::pair{9u, 20u}, {15u, 32u}, {17u, 36u}, {31u, 64u}, {33u, 68u}})
        EXPECT_EQ(convert(kFormatR12B, kFormat2vuy, 1, w, 1, randomBytes(36 * ((w + 7) / 8), w)).size(), bytes);
}

TEST(VectorsFloat, V210Groups)
{
    struct Case {
        Rgb12 c;
        int matrix;
        const char* words;  // the four words of every group, fields from bit 0 up
    };
    // The first pair of a group rounds differently from the two later ones: black gives chroma 511
    // there and 512 after it. For white under Rec.709, Cb is 510 in all three pairs while Cr goes
    // 511, 512, 512.
    const Case cases[] = {
        {{0, 0, 0}, 0, "511,64,511 64,512,64 512,64,512 64,512,64"},
        {{0, 0, 0}, 1, "511,64,511 64,512,64 512,64,512 64,512,64"},
        {{4095, 4095, 4095}, 0, "511,943,511 943,512,943 512,943,512 943,512,943"},
        {{4095, 4095, 4095}, 1, "510,943,511 943,510,943 512,943,510 943,512,943"},
    };
    for (const Case& c : cases)
        for (std::uint32_t w : {24u, 30u, 48u}) {
            const Bytes out = convert(kFormatR12L, kFormatV210, c.matrix, w, 1, r12Row(uniform(w, c.c), false));
            for (std::size_t g = 0; g < w / 6; ++g)
                EXPECT_EQ(fields(out, 4 * g) + " " + fields(out, 4 * g + 1) + " " + fields(out, 4 * g + 2) + " " +
                              fields(out, 4 * g + 3),
                          c.words)
                    << w << " group " << g;
        }
    // Red: Y, Cb, Cr of the group's later pairs.
    const Bytes red601 = convert(kFormatR12B, kFormatV210, 0, 24, 1, r12Row(uniform(24, {4095, 0, 0}), true));
    EXPECT_EQ(fields(red601, 1), "327,360,327");
    EXPECT_EQ(v210Sample(red601, 6), 961);
    const Bytes red709 = convert(kFormatR12B, kFormatV210, 1, 24, 1, r12Row(uniform(24, {4095, 0, 0}), true));
    EXPECT_EQ(fields(red709, 1), "251,408,251");
    EXPECT_EQ(v210Sample(red709, 6), 961);

    const Rgb12 blue = {0, 0, 4095}, black = {0, 0, 0};
    auto blueAt = [&](std::size_t pos, std::uint32_t w, int m) {
        std::vector<Rgb12> px = uniform(w, black);
        px[pos] = blue;
        return convert(kFormatR12L, kFormatV210, m, w, 1, r12Row(px, false));
    };
    EXPECT_EQ(fields(blueAt(0, 24, 0), 0), "848,164,457");
    EXPECT_EQ(fields(blueAt(0, 24, 1), 0), "848,127,481");
    const Bytes p1 = blueAt(1, 24, 0);
    // Samples 0, 4 and 8 are the Cb of the group's three pairs, and 2, 6 and 10 are their Cr. Blue
    // at pixel 1 touches pairs 0 and 1 and leaves pair 2 neutral.
    EXPECT_EQ(v210Sample(p1, 0), 624);
    EXPECT_EQ(v210Sample(p1, 4), 624);
    EXPECT_EQ(v210Sample(p1, 8), 512);
    EXPECT_EQ(v210Sample(p1, 2), 493);
    EXPECT_EQ(v210Sample(p1, 6), 493);
    EXPECT_EQ(v210Sample(p1, 10), 512);
    // Pixel 5 is the last of its group, so its share of the chroma also has to reach the next
    // group: word 2 ends with Cb 624 of pair 2, and word 4, the start of group 1, opens with 624
    // as well.
    const Bytes p5 = blueAt(5, 24, 0);
    EXPECT_EQ(fields(p5, 2) + " " + fields(p5, 3) + " " + fields(p5, 4), "512,64,624 64,493,164 624,64,493");
    EXPECT_EQ(fields(blueAt(6, 24, 0), 4), "736,164,475");
    // Pixel 23 ends three source groups of eight and four output groups of six at once, so here
    // the carry crosses both edges together.
    const Bytes p23 = blueAt(23, 48, 0);
    EXPECT_EQ(fields(p23, 14) + " " + fields(p23, 15) + " " + fields(p23, 16), "512,64,624 64,493,164 624,64,493");
    for (auto [w, bytes] : {std::pair{25u, 80u}, {31u, 96u}, {40u, 112u}, {44u, 128u}, {47u, 128u}, {7u, 32u}})
        EXPECT_EQ(convert(kFormatR12L, kFormatV210, 0, w, 1, randomBytes(36 * ((w + 7) / 8), w)).size(), bytes);
}

TEST(VectorsFloat, WordOrdersGiveTheSameOutput)
{
    const Bytes l = randomBytes(36 * 5, 12);
    Bytes b(l.size());
    for (std::size_t i = 0; i < l.size(); ++i)
        b[i] = l[(i & ~std::size_t(3)) | (3 - (i & 3))];
    for (PixelFormatCode dst : {kFormatArgb32, kFormatBgra, kFormat2vuy, kFormatV210})
        for (int m : {0, 1})
            for (std::uint32_t w : {1u, 7u, 25u, 40u})
                EXPECT_EQ(convert(kFormatR12L, dst, m, w, 1, l), convert(kFormatR12B, dst, m, w, 1, b));
}

TEST(VectorsFloat, SameBytesInEveryBuild)
{
    // A digest of the float routines' output over random 12-bit frames. It was
    // taken from the RelWithDebInfo build; a build that contracts into fused
    // multiply-adds, reorders or widens the arithmetic gives another digest,
    // and so does a kernel whose lanes do not repeat the exact operations.
    for (const Routine& r : floatRoutines()) {
        // The digest starts over for each routine, and they must all arrive at the same number.
        // XOR followed by multiplication depends on order, so the nesting of the loops, the
        // widths, the height and the seeds are part of the expected value; changing one of them
        // calls for a new number.
        std::uint64_t digest = 1469598103934665603ull;
        for (PixelFormatCode src : kSources)
            for (PixelFormatCode dst : {kFormatArgb32, kFormatBgra, kFormat2vuy, kFormatV210})
                for (int m : {0, 1})
                    for (std::uint32_t w : {5u, 24u, 61u}) {
                        const Bytes out =
                            convertAt(r, src, dst, m, w, 3, randomBytes(3 * 36 * ((w + 7) / 8), w + m));
                        for (std::uint8_t byte : out)
                            digest = (digest ^ byte) * 1099511628211ull;
                    }
        EXPECT_EQ(digest, 6704609061321479676ull) << r.name << " " << std::hex << digest;
    }
}
