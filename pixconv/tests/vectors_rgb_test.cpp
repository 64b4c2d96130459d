// Worked pixels and telling values of the RGB-to-RGB conversions and of the
// packed-RGB and 'R210' sources, through the selector, byte for byte.
#include "TestFrames.h"

#include "pixconv/PixelConvert.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pixconv;
using namespace pixconv::test;

namespace {

// One conversion of one pixel, as hex text in memory order. The output is compared with the text
// that hex() makes, so it needs the same capitals and spacing, and its length tells checkPixel how
// many bytes a destination pixel takes.
struct PixelCase {
    PixelFormatCode src, dst;
    const char* in;
    const char* out;
};

// A pixel converts the same alone (tail path), inside a row that is a whole
// number of blocks and after one whole block.
void checkPixel(const PixelCase& c)
{
    const Bytes in = fromHex(c.in);
    const std::size_t outBytes = fromHex(c.out).size();
    for (std::uint32_t w : {1u, 16u, 17u, 48u}) {
        const Bytes out = convert(c.src, c.dst, 0, w, 1, repeatPixel(in, w));
        for (std::uint32_t i = 0; i < w; ++i)
            ASSERT_EQ(hex(out.data() + i * outBytes, outBytes), c.out)
                << pixelFormatName(c.src) << " -> " << pixelFormatName(c.dst) << " " << c.in
                << " width " << w << " pixel " << i;
    }
}

}  // namespace

TEST(VectorsRgb, TenBitToEightBitWorkedPixels)
{
    // In the first 'r210' pixel the big-endian word FAC7D840 holds R 940, G 502 and B 64, below
    // two top bits that have no effect. This source counts 64 as black and 940 as white, so the
    // result is 255, 127, 0. 'R10B' is full range and drops the two low bits of a code instead:
    // 00BFC963 holds 2, 1020 and 600 and gives 0, 255, 150.
    const PixelCase cases[] = {
        {kFormatr210, kFormatArgb32, "FA C7 D8 40", "FF FF 7F 00"}, {kFormatr210, kFormatBgra, "FA C7 D8 40", "00 7F FF FF"},
        {kFormatr210, kFormatRgba, "FA C7 D8 40", "FF 7F 00 FF"},   {kFormatr210, kFormatRgb3, "FA C7 D8 40", "FF 7F 00"},
        {kFormatR10b, kFormatArgb32, "4B 04 41 0C", "FF 44 01 00"}, {kFormatR10b, kFormatBgra, "4B 04 41 0C", "00 01 44 FF"},
        {kFormatR10b, kFormatRgba, "4B 04 41 0C", "44 01 00 FF"},   {kFormatR10b, kFormatRgb3, "4B 04 41 0C", "44 01 00"},
        {kFormatR10l, kFormatArgb32, "FD 40 C6 FF", "FF FF 0A 00"}, {kFormatR10l, kFormatBgra, "FD 40 C6 FF", "00 0A FF FF"},
        {kFormatR10l, kFormatRgba, "FD 40 C6 FF", "FF 0A 00 FF"},   {kFormatR10l, kFormatRgb3, "FD 40 C6 FF", "FF 0A 00"},
        {kFormatR10L, kFormatArgb32, "0E 00 E0 FF", "FF FF 80 00"}, {kFormatR10L, kFormatBgra, "0E 00 E0 FF", "00 80 FF FF"},
        {kFormatR10L, kFormatRgba, "0E 00 E0 FF", "FF 80 00 FF"},   {kFormatR10L, kFormatRgb3, "0E 00 E0 FF", "FF 80 00"},
        {kFormatR10B, kFormatArgb32, "00 BF C9 63", "FF 00 FF 96"}, {kFormatR10B, kFormatBgra, "00 BF C9 63", "96 FF 00 FF"},
        {kFormatR10B, kFormatRgba, "00 BF C9 63", "00 FF 96 FF"},   {kFormatR10B, kFormatRgb3, "00 BF C9 63", "00 FF 96"},
        {kFormatR10A, kFormatRgba, "00 BF C9 60", "00 FF 96 FF"},
        // 'R210' sources: the top eight bits.
        {kFormatR210, kFormatRgb3, "00 00 00 00", "00 00 00"},      {kFormatR210, kFormatArgb32, "3F FF FF FF", "FF FF FF FF"},
        {kFormatR210, kFormatRgba, "FF FF FF FF", "FF FF FF FF"},   {kFormatR210, kFormatBgra, "3F F0 00 00", "00 00 FF FF"},
        {kFormatR210, kFormatArgb32, "00 00 03 FF", "FF 00 00 FF"}, {kFormatR210, kFormatRgb3, "20 08 02 03", "80 80 80"},
        {kFormatR210, kFormatBgra, "20 08 02 03", "80 80 80 FF"},   {kFormatR210, kFormatRgba, "00 00 00 00", "00 00 00 FF"},
    };
    for (const PixelCase& c : cases)
        checkPixel(c);
}

TEST(VectorsRgb, TenBitReductionTellingValues)
{
    // One channel (G of 'r210' or 'R10B') through every code.
    struct Range {
        PixelFormatCode src;
        std::vector<std::pair<int, int>> values;
    };
    // The 'r210' pairs equal floor((n - 64) * 255 / 876), held to 0-255: 67 gives 0.87 and so 0,
    // 68 gives 1.16 and so 1, and 502 gives exactly 127.5 and so 127. Codes below 64 or above 940
    // end at the limits. The 'R10B' pairs are n / 4 rounded down.
    const Range ranges[] = {
        {kFormatr210, {{0, 0}, {67, 0}, {68, 1}, {71, 2}, {100, 10}, {502, 127}, {512, 130}, {600, 156}, {939, 254}, {940, 255}, {1023, 255}}},
        {kFormatR10B, {{0, 0}, {3, 0}, {512, 128}, {1020, 255}, {1023, 255}}},
    };
    for (const Range& r : ranges)
        for (auto [in, out] : r.values) {
            const Bytes word = r.src == kFormatr210 ? be32(std::uint32_t(in) << 10) : be32(std::uint32_t(in) << 12);
            EXPECT_EQ(convert(r.src, kFormatRgba, 0, 1, 1, word)[1], out) << in;
        }
}

TEST(VectorsRgb, TenBitRepackWorkedPixels)
{
    // Between two packings of the same range the codes just move; between full and video range
    // they change too. In 20 04 00 04 the 'R210' fields are 512, 256 and 4. 'R10B' output keeps
    // them, while 'R10b' gets 503, 283 and 67, packed as 7DD1B10C, and 'R10l' is that word with
    // its bytes reversed. 'R10A' output has its two lowest bits set, hence the 03 at the end of
    // black.
    const PixelCase cases[] = {
        {kFormatr210, kFormatR10B, "FA C7 D8 40", "FF 1F E0 00"}, {kFormatr210, kFormatR10B, "03 F1 07 FF", "00 00 1F FC"},
        {kFormatr210, kFormatR210, "46 48 03 AB", "02 98 27 FA"}, {kFormatR10l, kFormatR10A, "B6 0E 04 96", "9C 00 0F F7"},
        {kFormatR10B, kFormatR10b, "FF C0 08 03", "EB 84 07 DC"}, {kFormatR10B, kFormatR10l, "FF 00 21 90", "54 12 04 EB"},
        {kFormatR10L, kFormatr210, "ED FF 4F 00", "04 04 6F AB"}, {kFormatR10b, kFormatR10l, "10 3A CF A2", "A0 CF 3A 10"},
        {kFormatR10L, kFormatR210, "B3 74 C0 FF", "3F F0 1D 2C"}, {kFormatr210, kFormatR10b, "C4 0E B3 FF", "10 3A CF FC"},
        {kFormatR10A, kFormatR10A, "4B 04 41 0C", "4B 04 41 0F"}, {kFormatR10L, kFormatR10A, "F1 3F 00 80", "80 00 3F F3"},
        // 'R210' to the other 10-bit packings.
        {kFormatR210, kFormatR10A, "00 00 00 00", "00 00 00 03"}, {kFormatR210, kFormatR10b, "00 00 00 00", "10 04 01 00"},
        {kFormatR210, kFormatR10l, "00 00 00 00", "00 01 04 10"}, {kFormatR210, kFormatr210, "00 00 00 00", "04 01 00 40"},
        {kFormatR210, kFormatR10A, "3F FF FF FF", "FF FF FF FF"}, {kFormatR210, kFormatR10B, "3F FF FF FF", "FF FF FF FC"},
        {kFormatR210, kFormatR10L, "3F FF FF FF", "FC FF FF FF"}, {kFormatR210, kFormatR10b, "3F FF FF FF", "EB BA EE B8"},
        {kFormatR210, kFormatR10l, "3F FF FF FF", "B8 EE BA EB"}, {kFormatR210, kFormatr210, "3F FF FF FF", "3A EE BB AE"},
        {kFormatR210, kFormatR10A, "3F F0 00 00", "FF C0 00 03"}, {kFormatR210, kFormatR10b, "3F F0 00 00", "EB 84 01 00"},
        {kFormatR210, kFormatr210, "3F F0 00 00", "3A E1 00 40"}, {kFormatR210, kFormatR10L, "00 00 03 FF", "FC 0F 00 00"},
        {kFormatR210, kFormatR10b, "00 00 03 FF", "10 04 0E B8"}, {kFormatR210, kFormatr210, "00 00 03 FF", "04 01 03 AE"},
        {kFormatR210, kFormatR10A, "20 04 00 04", "80 10 00 13"}, {kFormatR210, kFormatR10B, "20 04 00 04", "80 10 00 10"},
        {kFormatR210, kFormatR10L, "20 04 00 04", "10 00 10 80"}, {kFormatR210, kFormatR10b, "20 04 00 04", "7D D1 B1 0C"},
        {kFormatR210, kFormatR10l, "20 04 00 04", "0C B1 D1 7D"}, {kFormatR210, kFormatr210, "20 04 00 04", "1F 74 6C 43"},
        {kFormatR210, kFormatR10A, "3F CF F7 FE", "FF 3F DF FB"}, {kFormatR210, kFormatR10b, "3F CF F7 FE", "EB 3A CE B4"},
        {kFormatR210, kFormatr210, "FF CF F7 FE", "3A CE B3 AD"},
    };
    for (const PixelCase& c : cases)
        checkPixel(c);
}

TEST(VectorsRgb, TenBitRangeStepTellingValues)
{
    // Through the G field of 'R10b' -> 'R10B' and 'R10B' -> 'R10b'.
    const std::pair<int, int> videoToFull[] = {{0, 0}, {64, 0}, {65, 1}, {66, 2}, {100, 41}, {128, 74}, {512, 521}, {600, 624},
                                               {939, 1018}, {940, 1020}, {941, 1021}, {942, 1022}, {943, 1023}, {1023, 1023}};
    // The step maps 0-1020 to 64-940 and drops the fraction: 512 * 876 / 1020 is 439.7, so the
    // code is 439 + 64 = 503. White is 1020, not 1023, and codes above it are not clamped here:
    // 1023 gives 942. The opposite step does reach a limit, at 943.
    const std::pair<int, int> fullToVideo[] = {{0, 64}, {1, 64}, {2, 65}, {100, 149}, {255, 283}, {256, 283}, {512, 503},
                                               {1000, 922}, {1019, 939}, {1020, 940}, {1021, 940}, {1022, 941}, {1023, 942}};
    // Bytes 1 and 2 hold bits 8 to 23 of the big-endian word. The shift drops four bits of blue
    // and the mask two bits of red, which leaves G from bits 12-21.
    auto g = [](const Bytes& w) { return int(((std::uint32_t(w[1]) << 8 | w[2]) >> 4) & 0x3FF); };
    for (auto [in, out] : videoToFull)
        EXPECT_EQ(g(convert(kFormatR10b, kFormatR10B, 0, 1, 1, be32(std::uint32_t(in) << 12))), out) << in;
    for (auto [in, out] : fullToVideo)
        EXPECT_EQ(g(convert(kFormatR10B, kFormatR10b, 0, 1, 1, be32(std::uint32_t(in) << 12))), out) << in;
    // Same range: every code passes unchanged.
    for (int v : {0, 63, 941, 1000, 1023})
        EXPECT_EQ(g(convert(kFormatr210, kFormatR10b, 0, 1, 1, be32(std::uint32_t(v) << 10)) ), v);
}

TEST(VectorsRgb, EightBitToTenBitWorkedPixels)
{
    // Full-range targets get the byte times four, so 255 becomes 1020, not 1023: the first pixel
    // packs 1020, 512 and 0 as FF200000. Video-range targets get floor(c * 876 / 255) + 64, so the
    // same pixel in 'R10b' packs 940, 503 and 64 as EB1F7100. The source's alpha, 80 here, has no
    // part in the result.
    const PixelCase cases[] = {
        {kFormatArgb32, kFormatR10B, "80 FF 80 00", "FF 20 00 00"}, {kFormatArgb32, kFormatR10A, "00 01 02 03", "01 00 80 33"},
        {kFormatArgb32, kFormatR10L, "FF 40 C8 FF", "F0 0F 32 40"}, {kFormatArgb32, kFormatR10b, "80 FF 80 00", "EB 1F 71 00"},
        {kFormatArgb32, kFormatr210, "07 10 EB 64", "07 6D 9D 97"}, {kFormatBgra, kFormatR210, "00 80 FF 80", "3F C8 00 00"},
        {kFormatBgra, kFormatr210, "00 80 FF 80", "3A C7 DC 40"},   {kFormatBgra, kFormatR10l, "03 02 01 FF", "28 61 C4 10"},
        {kFormatBgra, kFormatR10A, "1E 14 0A 00", "0A 05 01 E3"},   {kFormatRgba, kFormatR10b, "00 40 7F 40", "10 11 B7 D0"},
        {kFormatRgba, kFormatr210, "FE 01 EB 00", "3A 81 0F 67"},   {kFormatRgba, kFormatR10L, "4D 96 1D 10", "D0 81 25 4D"},
        {kFormatArgb32, kFormatR210, "80 FF 80 00", "3F C8 00 00"}, {kFormatRgba, kFormatR210, "FF 80 00 80", "3F C8 00 00"},
        // 'RGB3' sources.
        {kFormatRgb3, kFormatR10B, "FF FF FF", "FF 3F CF F0"},      {kFormatRgb3, kFormatR10L, "FF 00 00", "00 00 00 FF"},
        {kFormatRgb3, kFormatR210, "00 00 FF", "00 00 03 FC"},      {kFormatRgb3, kFormatR10b, "80 40 20", "7D D1 B2 B4"},
        {kFormatRgb3, kFormatR10l, "FF FF FF", "B0 CE 3A EB"},      {kFormatRgb3, kFormatr210, "80 40 20", "1F 74 6C AD"},
        {kFormatRgb3, kFormatR10A, "00 00 00", "00 00 00 03"},      {kFormatRgb3, kFormatR10A, "80 40 20", "80 10 02 03"},
        {kFormatRgb3, kFormatR210, "80 40 20", "20 04 00 80"},      {kFormatRgb3, kFormatR10b, "00 00 00", "10 04 01 00"},
        {kFormatRgb3, kFormatr210, "FF 00 00", "3A C1 00 40"},      {kFormatRgb3, kFormatR10l, "00 00 FF", "B0 0E 04 10"},
    };
    for (const PixelCase& c : cases)
        checkPixel(c);
    // Video-range widening of every telling value (through R of 'RGBA' -> 'R10b').
    const std::pair<int, int> widen[] = {{0, 64}, {1, 67}, {2, 70}, {3, 74}, {16, 118}, {64, 283}, {100, 407},
                                         {127, 500}, {128, 503}, {235, 871}, {254, 936}, {255, 940}};
    for (auto [in, out] : widen) {
        const Bytes w = convert(kFormatRgba, kFormatR10b, 0, 1, 1, {std::uint8_t(in), 0, 0, 0});
        // R is the top ten bits of the word, byte 0 and two bits of byte 1. For 128 the word
        // starts with 7D and then the bits 11, so 125 * 4 + 3 = 503.
        EXPECT_EQ(int((std::uint32_t(w[0]) << 2) | (w[1] >> 6)), out) << in;
    }
}

TEST(VectorsRgb, EightBitReorders)
{
    // Swapping 32-bit ARGB with 'BGRA' reverses the four bytes and so keeps alpha, 10 in the first
    // two cases. In the other cases a target with alpha gets 255, whatever the source held there.
    const PixelCase cases[] = {
        {kFormatArgb32, kFormatBgra, "10 20 30 40", "40 30 20 10"}, {kFormatBgra, kFormatArgb32, "40 30 20 10", "10 20 30 40"},
        {kFormatArgb32, kFormatRgba, "10 20 30 40", "20 30 40 FF"}, {kFormatRgba, kFormatArgb32, "20 30 40 00", "FF 20 30 40"},
        {kFormatBgra, kFormatRgba, "10 20 30 40", "30 20 10 FF"},   {kFormatRgba, kFormatBgra, "10 20 30 00", "30 20 10 FF"},
        {kFormatRgba, kFormatRgb3, "10 20 30 00", "10 20 30"},      {kFormatRgb3, kFormatArgb32, "00 01 02", "FF 00 01 02"},
        {kFormatRgb3, kFormatBgra, "00 01 02", "02 01 00 FF"},      {kFormatRgb3, kFormatRgba, "00 01 02", "00 01 02 FF"},
    };
    for (const PixelCase& c : cases)
        checkPixel(c);
}

TEST(VectorsRgb, BgraToTwelveBit)
{
    // Pixel 0 = B 3, G 2, R 1: R 16, G 32, B 48; word 0 = 0x30020010.
    const Bytes row = repeatPixel({3, 2, 1, 0x77}, 8);
    EXPECT_EQ(hex(convert(kFormatBgra, kFormatR12B, 0, 8, 1, row).data(), 4), "30 02 00 10");
    EXPECT_EQ(hex(convert(kFormatBgra, kFormatR12L, 0, 8, 1, row).data(), 4), "10 00 02 30");
    // White at pixel 0: word 0 all ones, word 1 bits 0-3 set.
    Bytes white = repeatPixel({0, 0, 0, 0}, 8);
    // These bytes are B, G and R. Their three components fill 36 bits, four whole bytes and the
    // low half of the fifth; the next pixel's zero red keeps the high half clear, hence 0F.
    white[0] = white[1] = white[2] = 255;
    const Bytes w12 = convert(kFormatBgra, kFormatR12L, 0, 8, 1, white);
    EXPECT_EQ(hex(w12.data(), 5), "FF FF FF FF 0F");
    // The widening is floor(c * 4095 / 255): 0 0, 1 16, 16 256, 128 2055, 254 4078, 255 4095.
    for (auto [c, v] : {std::pair{0, 0}, {1, 16}, {16, 256}, {128, 2055}, {254, 4078}, {255, 4095}}) {
        // The tested byte is R, which fills bits 0-11 of the group: byte 0 and the low half of
        // byte 1 in 'R12L'. The fraction is dropped, so 128 gives 2055 from 2055.5.
        const Bytes out = convert(kFormatBgra, kFormatR12L, 0, 1, 1, {0, 0, std::uint8_t(c), 0});
        EXPECT_EQ(int(out[0] | ((out[1] & 15) << 8)), v) << c;
    }
    // Width 9 writes two groups; alpha has no effect.
    Bytes a = randomBytes(36, 9), b = a;
    for (int i = 0; i < 9; ++i)
        b[4 * i + 3] ^= 0x5A;
    EXPECT_EQ(convert(kFormatBgra, kFormatR12B, 0, 9, 1, a), convert(kFormatBgra, kFormatR12B, 0, 9, 1, b));
    EXPECT_EQ(convert(kFormatBgra, kFormatR12B, 0, 9, 1, a).size(), 72u);
}

TEST(VectorsRgb, PackedRgbToTwoVuy)
{
    struct Case {
        std::uint8_t r, g, b;
        const char* rec601;
        const char* rec709;
    };
    const Case cases[] = {
        {0, 0, 0, "80 10 80 10", "80 10 80 10"},       {255, 255, 255, "7F EA 7F EA", "7F EA 7F EA"},
        {128, 128, 128, "7F 7D 7F 7D", "7F 7D 7F 7D"}, {255, 0, 0, "5A 51 EF 51", "66 3E EF 3E"},
        {0, 255, 255, "A5 A9 10 A9", "99 BC 10 BC"},   {255, 0, 255, "C9 69 DC 69", "D5 4D E4 4D"},
    };
    // Width 18 leaves one pair over after 16 pixels, and 31 ends with a lone pixel. The last pair
    // at width 31 must still show the same four bytes, so its second luma equals that of the last
    // real pixel.
    for (const Case& c : cases)
        for (std::uint32_t w : {16u, 18u, 31u}) {
            const Bytes row = repeatPixel({c.r, c.g, c.b}, w);
            for (int m : {0, 1}) {
                const Bytes out = convert(kFormatRgb3, kFormat2vuy, m, w, 1, row);
                for (std::size_t k = 0; k < out.size() / 4; ++k)
                    ASSERT_EQ(hex(out.data() + 4 * k, 4), m ? c.rec709 : c.rec601) << int(c.r) << " " << w;
            }
        }
    // Grey levels whose Cb is not 127: black and, with Rec.601, 223 and 250
    // give 128; with Rec.709 these levels give 126.
    const int cb126[] = {109, 119, 129, 139, 149, 159, 169, 179, 189, 199, 208, 209, 218, 219, 228, 229, 238, 239, 248, 249};
    for (int v = 0; v < 256; ++v) {
        // Two equal pixels give one pair, and the filter sees the same grey throughout, so Cb
        // shows the rounding of the matrix alone. The exceptions are listed singly because they
        // are scattered: 109 gives 126 and 110 gives 127.
        const Bytes row = repeatPixel({std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)}, 2);
        const int cb601 = convert(kFormatRgb3, kFormat2vuy, 0, 2, 1, row)[0];
        const int cb709 = convert(kFormatRgb3, kFormat2vuy, 1, 2, 1, row)[0];
        EXPECT_EQ(cb601, (v == 0 || v == 223 || v == 250) ? 128 : 127) << v;
        EXPECT_EQ(cb709, v == 0 ? 128 : (std::count(std::begin(cb126), std::end(cb126), v) ? 126 : 127)) << v;
    }
    // One blue pixel in a black row, Rec.601.
    auto blueAt = [](std::size_t pos, std::uint32_t w) {
        Bytes row(3 * w, 0);
        row[3 * pos + 2] = 255;
        return convert(kFormatRgb3, kFormat2vuy, 0, w, 1, row);
    };
    // The rise over Cb 128 shows a pixel's weight. A pair's first pixel adds 56 to its own pair
    // (184), a second pixel adds 28 to its pair and 28 to the next (156), and pixel 0 adds 84
    // (212) because it is also its own left neighbour. Pixel 15 of a 16-pixel row has no next pair
    // to carry into.
    const Bytes even = blueAt(4, 16);  // pair 2
    EXPECT_EQ(hex(even.data() + 8, 4), "B8 28 76 10");  // Cb 184, Y 40, Cr 118
    const Bytes odd = blueAt(5, 16);
    EXPECT_EQ(odd[8], 156);
    EXPECT_EQ(odd[12], 156);
    EXPECT_EQ(blueAt(0, 16)[0], 212);
    EXPECT_EQ(blueAt(15, 16)[28], 156);
    // Pixel 15 belongs to pair 7 at byte 28, and pair 8 at byte 32 opens the second block, so the
    // carry has to survive from one block to the next.
    const Bytes across = blueAt(15, 32);  // crosses the block boundary
    EXPECT_EQ(across[28], 156);
    EXPECT_EQ(across[32], 156);
}

TEST(VectorsRgb, PackedRgbToV210)
{
    struct Case {
        std::uint8_t r, g, b;
        int y601, cb601, cr601, y709, cb709, cr709;
    };
    const Case cases[] = {
        {0, 0, 0, 64, 512, 512, 64, 512, 512},         {255, 255, 255, 940, 511, 511, 939, 510, 511},
        {128, 128, 128, 503, 511, 511, 503, 511, 511}, {255, 0, 0, 326, 361, 959, 250, 408, 959},
        {0, 255, 0, 578, 215, 136, 690, 166, 105},     {0, 0, 255, 163, 959, 439, 127, 959, 471},
        {128, 64, 32, 336, 417, 632, 322, 429, 628},
    };
    for (const Case& c : cases)
        for (int m : {0, 1}) {
            const Bytes out = convert(kFormatRgb3, kFormatV210, m, 48, 1, repeatPixel({c.r, c.g, c.b}, 48));
            // Four samples, Cb Y Cr Y, make a pair, so pair p starts at sample 4p and the 48
            // pixels have 24 pairs.
            for (std::size_t p = 0; p < 24; ++p) {
                ASSERT_EQ(v210Sample(out, 4 * p), m ? c.cb709 : c.cb601);
                ASSERT_EQ(v210Sample(out, 4 * p + 1), m ? c.y709 : c.y601);
                ASSERT_EQ(v210Sample(out, 4 * p + 2), m ? c.cr709 : c.cr601);
            }
        }
    // One group of black. Its first word, Cb 512, Y 64, Cr 512 from bit 0 up, is 0x20010200 and is
    // stored low byte first as 00 02 01 20. The second, Y 64, Cb 512, Y 64, is 0x04080040.
    EXPECT_EQ(hex(convert(kFormatRgb3, kFormatV210, 1, 6, 1, Bytes(18, 0))),
              "00 02 01 20 40 00 08 04 00 02 01 20 40 00 08 04");
    EXPECT_EQ(hex(convert(kFormatRgb3, kFormatV210, 0, 6, 1, Bytes(18, 255))),
              "FF B1 FE 1F AC FF C7 3A FF B1 FE 1F AC FF C7 3A");
    // Alternating red and blue: pixel 0 is its own left neighbour.
    Bytes alt;
    for (int i = 0; i < 96; ++i)
        alt.insert(alt.end(), {std::uint8_t(i % 2 ? 0 : 255), 0, std::uint8_t(i % 2 ? 255 : 0)});
    for (int m : {0, 1}) {
        const Bytes out = convert(kFormatRgb3, kFormatV210, m, 96, 1, alt);
        // Pair 0 is three quarters red and one quarter blue, while later pairs are half and half.
        // With the Rec.601 Cb values 361 and 959 from the table above, that makes 510.5, expected
        // as 510, and 660 for the later pairs.
        EXPECT_EQ(v210Sample(out, 0), m ? 546 : 510);
        EXPECT_EQ(v210Sample(out, 2), m ? 838 : 830);
        for (std::size_t p : {1u, 23u, 24u, 47u}) {
            EXPECT_EQ(v210Sample(out, 4 * p), m ? 684 : 660) << p;
            EXPECT_EQ(v210Sample(out, 4 * p + 2), m ? 715 : 699) << p;
        }
    }
    // Each started group of six pixels takes 16 bytes, so 49 and 54 both need nine groups and 55
    // needs ten.
    for (auto [w, bytes] : {std::pair{49u, 144u}, {54u, 144u}, {55u, 160u}, {95u, 256u}, {1280u, 3424u}})
        EXPECT_EQ(convert(kFormatRgb3, kFormatV210, 0, w, 1, randomBytes(3 * w, w)).size(), bytes);
}

TEST(VectorsRgb, R210ToFourTwoTwo)
{
    struct Case {
        int r, g, b;
        int y[4], cb[4], cr[4];  // '2vuy' 601, 709, 'v210' 601, 709
    };
    const Case cases[] = {
        {0, 0, 0, {16, 16, 64, 64}, {128, 128, 512, 512}, {128, 128, 512, 512}},
        {1023, 1023, 1023, {234, 234, 941, 942}, {127, 127, 511, 510}, {127, 127, 511, 511}},
        {512, 512, 512, {125, 125, 503, 503}, {127, 127, 511, 511}, {127, 127, 511, 511}},
        {1023, 0, 0, {81, 62, 326, 251}, {90, 102, 360, 408}, {240, 240, 961, 961}},
        {0, 1023, 0, {144, 173, 579, 692}, {53, 41, 214, 165}, {33, 25, 135, 103}},
        {0, 0, 1023, {41, 31, 164, 127}, {240, 240, 961, 961}, {109, 117, 439, 471}},
    };
    for (const Case& c : cases) {
        const Bytes row = repeatPixel(be32((c.r << 20) | (c.g << 10) | c.b), 24);
        for (int m : {0, 1}) {
            const Bytes y8 = convert(kFormatR210, kFormat2vuy, m, 24, 1, row);
            // Both outputs are read at pair 2: bytes 8 to 10 of '2vuy' and samples 8 to 10 of
            // 'v210' are Cb, Y and Cr for pixel 4. Its neighbours have the same colour, so the
            // row's edges play no part.
            EXPECT_EQ(y8[9], c.y[m]);
            EXPECT_EQ(y8[8], c.cb[m]);
            EXPECT_EQ(y8[10], c.cr[m]);
            const Bytes y10 = convert(kFormatR210, kFormatV210, m, 24, 1, row);
            EXPECT_EQ(v210Sample(y10, 9), c.y[2 + m]);
            EXPECT_EQ(v210Sample(y10, 8), c.cb[2 + m]);
            EXPECT_EQ(v210Sample(y10, 10), c.cr[2 + m]);
        }
    }
    // Pixel 0 black, pixel 1 red: the first pair filters R to 256.
    Bytes row = repeatPixel(be32(0), 8);
    const Bytes red = be32(1023u << 20);
    std::copy(red.begin(), red.end(), row.begin() + 4);
    // 1023 / 4 is 255.75, taken as 256. Red is the right neighbour in pair 0 and the left
    // neighbour in pair 1, so both get the same chroma, 76 and 9C, while the luma 51 stays with
    // the red pixel itself.
    const Bytes out = convert(kFormatR210, kFormat2vuy, 0, 8, 1, row);
    EXPECT_EQ(hex(out.data(), 8), "76 10 9C 51 76 10 9C 10");
    EXPECT_EQ(convert(kFormatR210, kFormat2vuy, 0, 9, 1, randomBytes(36, 1)).size(), 20u);
    EXPECT_EQ(convert(kFormatR210, kFormatV210, 0, 13, 1, randomBytes(52, 1)).size(), 48u);
    EXPECT_EQ(convert(kFormatR210, kFormatV210, 0, 20, 1, randomBytes(80, 1)).size(), 64u);
}

TEST(VectorsRgb, Identities)
{
    // 'R10B' -> 'R10L' -> 'R10B' and 32 -> 'BGRA' -> 32 are identities; an
    // 'R10A' source converts as 'R10B'.
    const Bytes r10 = randomBytes(4 * 37, 5);
    // The two lowest bits of the last byte belong to no colour field, and the way through 'R10L'
    // and back clears them, so the expected bytes have them cleared too.
    Bytes r10clean = r10;
    for (std::size_t i = 3; i < r10clean.size(); i += 4)
        r10clean[i] &= 0xFC;
    EXPECT_EQ(convert(kFormatR10L, kFormatR10B, 0, 37, 1, convert(kFormatR10B, kFormatR10L, 0, 37, 1, r10)), r10clean);
    const Bytes argb = randomBytes(4 * 37, 6);
    EXPECT_EQ(convert(kFormatBgra, kFormatArgb32, 0, 37, 1, convert(kFormatArgb32, kFormatBgra, 0, 37, 1, argb)), argb);
    for (PixelFormatCode dst : {kFormatArgb32, kFormatRgb3, kFormat2vuy, kFormatV210, kFormatR210, kFormatr210})
        EXPECT_EQ(convert(kFormatR10A, dst, 1, 37, 1, r10), convert(kFormatR10B, dst, 1, 37, 1, r10));
    // 'R10A' output always carries alpha 3.
    const Bytes a = convert(kFormatR10A, kFormatR10A, 0, 37, 1, r10);
    for (std::size_t i = 3; i < a.size(); i += 4)
        EXPECT_EQ(a[i] & 3, 3);
}

TEST(VectorsRgb, RoundTripsThroughTheRangeSteps)
{
    auto g = [](const Bytes& w) { return int(((std::uint32_t(w[1]) << 8 | w[2]) >> 4) & 0x3FF); };
    auto through = [&](PixelFormatCode a, PixelFormatCode b, int v) {
        return g(convert(b, a, 0, 1, 1, convert(a, b, 0, 1, 1, be32(std::uint32_t(v) << 12))));
    };
    EXPECT_EQ(through(kFormatR10b, kFormatR10B, 940), 940);
    EXPECT_EQ(through(kFormatR10b, kFormatR10B, 64), 64);
    // Both steps drop the fraction, so a code can come back one lower: 100 goes to 41, 41 * 876 /
    // 1020 is 35.2, and 35 + 64 is 99. The ends 64 and 940 return unchanged. In the other
    // direction 1023 goes to 942 and comes back as 1022.
    EXPECT_EQ(through(kFormatR10b, kFormatR10B, 100), 99);
    EXPECT_EQ(through(kFormatR10B, kFormatR10b, 1020), 1020);
    EXPECT_EQ(through(kFormatR10B, kFormatR10b, 1023), 1022);
}

TEST(VectorsRgb, TwelveBitGroupLayout)
{
    // B0 = 0xABC sits in bits 24-31 of word 0 (its low byte) and bits 0-3 of
    // word 1; in 'R12B' the first byte in memory is 0xBC.
    Bytes b(36, 0);
    // Big-endian word 0 keeps bits 24-31 in byte 0, and word 1, bytes 4 to 7, keeps its lowest
    // bits in byte 7. In the little-endian form below the same two places are bytes 3 and 4.
    b[0] = 0xBC;
    b[7] = 0x0A;
    const Bytes out = convert(kFormatR12B, kFormatArgb32, 0, 1, 1, b);
    EXPECT_EQ(hex(out), "FF 00 00 AB");  // 2748 * 255 / 4095 = 171.1
    Bytes l(36, 0);
    l[3] = 0xBC;
    l[4] = 0x0A;
    EXPECT_EQ(convert(kFormatR12L, kFormatArgb32, 0, 1, 1, l), out);
}
