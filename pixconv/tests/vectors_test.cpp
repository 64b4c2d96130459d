// Worked pixels and telling values of the 4:2:2 YCbCr conversions, through
// the selector, byte for byte.
#include "TestFrames.h"

#include "pixconv/PixelConvert.h"

#include <gtest/gtest.h>

#include <array>

using namespace pixconv;
using namespace pixconv::test;

namespace {

using Rgb = std::array<int, 3>;
using Rgba = std::array<int, 4>;

// Pixel i of an 8-bit or 10-bit RGB row, as (R, G, B, A); A is -1 where the
// format has none and the 2-bit alpha for 'R10A'.
Rgba pixelAt(PixelFormatCode f, const Bytes& row, std::size_t i)
{
    // These four formats store one byte per channel, so each case only puts the bytes into R, G,
    // B, A order. Formats with 10-bit channels fall through to the word decoding below.
    switch (f) {
    case kFormatArgb32: return {row[4 * i + 1], row[4 * i + 2], row[4 * i + 3], row[4 * i]};
    case kFormatBgra: return {row[4 * i + 2], row[4 * i + 1], row[4 * i], row[4 * i + 3]};
    case kFormatRgba: return {row[4 * i], row[4 * i + 1], row[4 * i + 2], row[4 * i + 3]};
    case kFormatRgb3: return {row[3 * i], row[3 * i + 1], row[3 * i + 2], -1};
    default: break;
    }
    // Each 10-bit pixel is a single 32-bit word, so pixel i starts at byte 4 * i whatever the byte
    // order.
    const std::uint8_t* p = &row[4 * i];
    const bool little = f == kFormatR10l || f == kFormatR10L;
    // The byte that lands in the top eight bits is widened to uint32_t first. A byte promotes to
    // int, and shifting a value of 0x80 or more left by 24 would run into int's sign bit.
    const std::uint32_t w = little ? (p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24))
                                   : ((std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
    // Here the two spare bits are at the top and blue ends at bit 0. The bytes 3F 80 00 00 give w
    // = 0x3F800000, and w >> 20 is 0x3F8, so red is 1016.
    if (f == kFormatr210 || f == kFormatR210)
        return {int((w >> 20) & 0x3FF), int((w >> 10) & 0x3FF), int(w & 0x3FF), int(w >> 30)};
    // The remaining formats keep the two spare bits at the bottom, so the channels start at bits
    // 22, 12 and 2. The bytes FE 00 00 03 decode to red 1016 and A 3.
    return {int(w >> 22), int((w >> 12) & 0x3FF), int((w >> 2) & 0x3FF), int(w & 3)};
}
Rgb rgbAt(PixelFormatCode f, const Bytes& row, std::size_t i)
{
    // Dropping A lets formats with and without alpha be compared against the same expected triple.
    const Rgba p = pixelAt(f, row, i);
    return {p[0], p[1], p[2]};
}

// A 'v210' row from its sample stream (padded with zeros to whole groups).
Bytes v210Row(std::vector<int> samples)
{
    // Rounds the length up to a multiple of 12, the samples in one group: 13 samples become 24,
    // while 24 stay 24. The vector is taken by value, so the caller's samples keep their length.
    samples.resize((samples.size() + 11) / 12 * 12, 0);
    Bytes row;
    for (std::size_t g = 0; g < samples.size(); g += 12) {
        int s[12];
        for (int j = 0; j < 12; ++j)
            s[j] = samples[g + j];
        // One group of 12 samples carries six pixels: six luma samples and three Cb, Cr pairs.
        const Bytes b = v210Group(s);
        row.insert(row.end(), b.begin(), b.end());
    }
    return row;
}
// A 'v210' row of width w where pixel i has luma y(i) and pair p chroma cb(p), cr(p).
template <class Y, class Cb, class Cr>
Bytes v210Frame(std::size_t w, Y y, Cb cb, Cr cr)
{
    // The width is rounded up to whole groups of six pixels: w = 13 needs three groups, so 36
    // samples.
    std::vector<int> s(12 * ((w + 5) / 6), 0);
    // The loop runs to the end of the last group, not to w, so y is also called for padding
    // pixels. Samples go Cb, Y, Cr, Y, which puts luma at the odd positions.
    for (std::size_t i = 0; i < 6 * ((w + 5) / 6); ++i)
        s[2 * i + 1] = y(i);
    // There are three chroma pairs in a group, and the callbacks also see the pairs after the
    // row's last one. For w = 14 the last pair is 6, yet cb and cr are called for 7 and 8 too. The
    // edge tests depend on this to plant values that must not leak into the picture.
    for (std::size_t p = 0; p < 3 * ((w + 5) / 6); ++p)
        s[4 * p] = cb(p), s[4 * p + 2] = cr(p);
    return v210Row(s);
}

// The destinations are grouped by the expected values they share. A test loops over one group and
// checks every member against one table, so a format belongs in a group only if its channel values
// match the others exactly.
const PixelFormatCode kRgb8[] = {kFormatArgb32, kFormatBgra, kFormatRgba, kFormatRgb3};
// In this group black is 0, and luma 235 in 8-bit terms comes out as 1019.
const PixelFormatCode kRgb10Full[] = {kFormatR10B, kFormatR10A, kFormatR10L, kFormatR210};
// In this group black is 64 and luma 235 comes out as 940, so codes below 64 and above 940 remain
// usable.
const PixelFormatCode kRgb10Video[] = {kFormatR10b, kFormatR10l, kFormatr210};

}  // namespace

// ---- '2vuy' to RGB ----

TEST(Vectors2vuy, WorkedRowToEveryEightBitOrder)
{
    // Four pairs in the order Cb, Y, Cr, Y. The first pair holds Cb 90, Cr 240 and the lumas 81
    // and 82 of pixels 0 and 1.
    const Bytes src = {90, 81, 240, 82, 54, 145, 34, 146, 128, 16, 128, 235, 240, 41, 110, 40};
    // Even pixels use their own pair's chroma, odd pixels the average with the next pair. Pixel 1
    // has Y 82 and averages (90, 240) with (54, 34) to Cb 72, Cr 137, which gives the dull {91,
    // 90, 0} between red and green. Pixel 7 has no next pair and keeps its own chroma.
    const Rgb rec601[8] = {{253, 0, 0},   {91, 90, 0},     {0, 255, 0},     {76, 203, 76},
                           {0, 0, 0},     {240, 240, 255}, {0, 0, 254},     {0, 0, 252}};
    const Rgb rec709[8] = {{255, 23, 0},  {92, 83, 0},     {0, 215, 0},     {67, 183, 72},
                           {0, 0, 0},     {238, 247, 255}, {0, 14, 255},    {0, 13, 255}};
    for (PixelFormatCode dst : kRgb8)
        for (int m : {0, 1}) {
            const Bytes out = convert(kFormat2vuy, dst, m, 8, 1, src);
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(rgbAt(dst, out, i), (m ? rec709 : rec601)[i])
                    << pixelFormatName(dst) << " matrix " << m << " pixel " << i;
                // pixelAt reports -1 for 'RGB3', so the opacity check applies only to the formats
                // that store an alpha byte.
                if (dst != kFormatRgb3) {
                    EXPECT_EQ(pixelAt(dst, out, i)[3], 255);
                }
            }
        }
    // These raw bytes of the red pixel {253, 0, 0} pin the memory order without going through
    // pixelAt. A matching mistake in the decoder and the converter would otherwise cancel out.
    EXPECT_EQ(hex(convert(kFormat2vuy, kFormatBgra, 0, 8, 1, src).data(), 4), "00 00 FD FF");
    EXPECT_EQ(hex(convert(kFormat2vuy, kFormatArgb32, 0, 8, 1, src).data(), 4), "FF FD 00 00");
    EXPECT_EQ(hex(convert(kFormat2vuy, kFormatRgba, 0, 8, 1, src).data(), 4), "FD 00 00 FF");
    EXPECT_EQ(hex(convert(kFormat2vuy, kFormatRgb3, 0, 8, 1, src).data(), 3), "FD 00 00");
}

TEST(Vectors2vuy, WorkedRowToTenBitRgb)
{
    const Bytes src = {90, 81, 240, 82, 54, 145, 34, 146, 128, 16, 128, 235, 240, 41, 110, 40};
    // The row index combines two choices: bit 0 is the matrix and bit 1 the range. Rows 0 and 1
    // are for kRgb10Full, rows 2 and 3 for kRgb10Video. Pixel 4, with Y 16 and neutral chroma,
    // shows the difference: 0 in the first two rows, 64 in the last two.
    const Rgb expected[4][8] = {
        {{1016, 0, 0}, {364, 365, 0}, {0, 1021, 3}, {305, 816, 306}, {0, 0, 0}, {962, 960, 1023}, {1, 0, 1019}, {0, 0, 1014}},
        {{1023, 95, 0}, {371, 335, 0}, {0, 863, 0}, {268, 736, 292}, {0, 0, 0}, {955, 990, 1023}, {0, 58, 1023}, {0, 54, 1023}},
        {{938, 62, 60}, {377, 377, 0}, {64, 941, 67}, {326, 764, 327}, {64, 64, 64}, {890, 889, 1023}, {65, 63, 940}, {61, 59, 936}},
        {{1013, 145, 48}, {383, 352, 0}, {1, 806, 43}, {294, 697, 315}, {64, 64, 64}, {884, 914, 1023}, {53, 113, 976}, {49, 109, 972}},
    };
    for (int set = 0; set < 4; ++set) {
        const int m = set & 1;
        const bool video = set >= 2;
        // Both arrays are copied into vectors because they differ in length, and the two arms of
        // the conditional need a common type.
        for (PixelFormatCode dst : video ? std::vector<PixelFormatCode>(std::begin(kRgb10Video), std::end(kRgb10Video))
                                         : std::vector<PixelFormatCode>(std::begin(kRgb10Full), std::end(kRgb10Full))) {
            const Bytes out = convert(kFormat2vuy, dst, m, 8, 1, src);
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(rgbAt(dst, out, i), expected[set][i]) << pixelFormatName(dst) << " matrix " << m << " pixel " << i;
                // The source has no alpha, so 'R10A' must come out opaque, which in two bits is 3.
                if (dst == kFormatR10A) {
                    EXPECT_EQ(pixelAt(dst, out, i)[3], 3);
                }
            }
        }
    }
    // Checks the packing of pixel 0 as raw bytes, again without pixelAt. For kFormatR10b the
    // channels are 938, 62 and 60: 938 << 22 | 62 << 12 | 60 << 2 is 0xEA83E0F0. The kFormatR10l
    // bytes are the same word reversed.
    auto first = [&](PixelFormatCode dst) { return hex(convert(kFormat2vuy, dst, 0, 8, 1, src).data(), 4); };
    EXPECT_EQ(first(kFormatR10B), "FE 00 00 00");
    EXPECT_EQ(first(kFormatR10A), "FE 00 00 03");
    EXPECT_EQ(first(kFormatR10L), "00 00 00 FE");
    EXPECT_EQ(first(kFormatR210), "3F 80 00 00");
    EXPECT_EQ(first(kFormatR10b), "EA 83 E0 F0");
    EXPECT_EQ(first(kFormatR10l), "F0 E0 83 EA");
    EXPECT_EQ(first(kFormatr210), "3A A0 F8 3C");
}

TEST(Vectors2vuy, TellingValues)
{
    // Only pixel 0 is checked, so the expected colour is that of an even pixel.
    struct Case {
        int y, cb, cr;
        PixelFormatCode dst;
        int matrix;
        Rgb even;
    };
    // The rows bracket the limits. Full-range output clamps: Y 10 and Y 16 both give 0, and Y 236
    // already reaches 255 or 1023. Video-range output keeps such excursions, and a neutral grey
    // there is exactly four times the 8-bit luma: 0 gives 0, 16 gives 64, 236 gives 944, 255 gives
    // 1020.
    const Case cases[] = {
        {16, 128, 128, kFormatBgra, 0, {0, 0, 0}},       {126, 128, 128, kFormatBgra, 1, {128, 128, 128}},
        {235, 128, 128, kFormatBgra, 0, {254, 254, 254}}, {236, 128, 128, kFormatBgra, 1, {255, 255, 255}},
        {10, 128, 128, kFormatBgra, 0, {0, 0, 0}},
        {235, 255, 255, kFormatRgba, 0, {255, 101, 255}}, {235, 255, 255, kFormatRgba, 1, {255, 159, 255}},
        {16, 0, 0, kFormatRgba, 0, {0, 154, 0}},          {16, 0, 0, kFormatRgba, 1, {0, 95, 0}},
        {0, 0, 0, kFormatArgb32, 0, {0, 135, 0}},         {0, 0, 0, kFormatArgb32, 1, {0, 76, 0}},
        {16, 128, 128, kFormatR10B, 0, {0, 0, 0}},        {126, 128, 128, kFormatR10B, 1, {512, 512, 512}},
        {235, 128, 128, kFormatR210, 0, {1019, 1019, 1019}}, {236, 128, 128, kFormatR10L, 0, {1023, 1023, 1023}},
        {16, 128, 128, kFormatR10b, 0, {64, 64, 64}},     {126, 128, 128, kFormatr210, 1, {504, 504, 504}},
        {235, 128, 128, kFormatR10l, 0, {940, 940, 940}}, {236, 128, 128, kFormatR10b, 1, {944, 944, 944}},
        {0, 128, 128, kFormatR10b, 0, {0, 0, 0}},         {255, 128, 128, kFormatR10b, 0, {1020, 1020, 1020}},
    };
    for (const Case& c : cases) {
        // A uniform row: the odd pixel's averaged chroma equals the input.
        const Bytes src = {std::uint8_t(c.cb), std::uint8_t(c.y), std::uint8_t(c.cr), std::uint8_t(c.y)};
        const Bytes out = convert(kFormat2vuy, c.dst, c.matrix, 2, 1, repeatPixel(src, 2));
        EXPECT_EQ(rgbAt(c.dst, out, 0), c.even) << c.y << " " << c.cb << " " << c.cr << " " << pixelFormatName(c.dst);
    }
    // Even and odd pixels group their terms differently.
    const Bytes pair = {90, 81, 240, 81, 90, 81, 240, 81};
    // Both pixels have Y 81, Cb 90, Cr 240, yet red is 253 on the even one and 254 on the odd one.
    // In 10 bits it is 1016 and 1017. Sharing one formula between the two positions would break
    // these exact values.
    const Bytes out = convert(kFormat2vuy, kFormatBgra, 0, 4, 1, pair);
    EXPECT_EQ(rgbAt(kFormatBgra, out, 0)[0], 253);
    EXPECT_EQ(rgbAt(kFormatBgra, out, 1)[0], 254);
    const Bytes out10 = convert(kFormat2vuy, kFormatR10B, 0, 4, 1, pair);
    EXPECT_EQ(rgbAt(kFormatR10B, out10, 0)[0], 1016);
    EXPECT_EQ(rgbAt(kFormatR10B, out10, 1)[0], 1017);
}

TEST(Vectors2vuy, RowEndAndOddWidths)
{
    const Bytes pairs = {90, 81, 240, 82, 54, 145, 34, 146, 128, 16, 128, 235, 240, 41, 110, 40,
                         100, 60, 200, 70, 30, 90, 20, 99};
    // Width 10 equals the first 10 pixels of a longer row but for its last pixel.
    const Bytes longRow = convert(kFormat2vuy, kFormatBgra, 1, 12, 1, pairs);
    const Bytes shortRow = convert(kFormat2vuy, kFormatBgra, 1, 10, 1, pairs);
    // 36 bytes are nine 'BGRA' pixels, 0 to 8. None of them needs chroma from beyond pair 4, so
    // the shorter width must not change them.
    EXPECT_EQ(Bytes(shortRow.begin(), shortRow.begin() + 36), Bytes(longRow.begin(), longRow.begin() + 36));
    // Pixel 9 must differ. In the 12-pixel row it averages pair 4 (Cb 100, Cr 200) with pair 5
    // (30, 20). At width 10 pair 5 lies outside the picture, even though its bytes are in the
    // buffer, so pixel 9 uses pair 4 alone.
    EXPECT_NE(Bytes(shortRow.begin() + 36, shortRow.end()), Bytes(longRow.begin() + 36, longRow.begin() + 40));
    // Width 2: the odd pixel takes its own pair's chroma (matches the uniform pair).
    const Bytes two = convert(kFormat2vuy, kFormatRgb3, 0, 2, 1, {90, 81, 240, 81});
    EXPECT_EQ(rgbAt(kFormatRgb3, two, 1)[0], 254);
    // 'RGB3' is 'RGBA' without its alpha bytes, at every width.
    for (std::uint32_t w : {1u, 7u, 8u, 16u, 18u}) {
        const Bytes rgba = convert(kFormat2vuy, kFormatRgba, 0, w, 1, pairs);
        const Bytes rgb3 = convert(kFormat2vuy, kFormatRgb3, 0, w, 1, pairs);
        for (std::uint32_t i = 0; i < w; ++i)
            EXPECT_EQ(rgbAt(kFormatRgb3, rgb3, i), rgbAt(kFormatRgba, rgba, i)) << w;
    }
    // Odd width: the last pixel's missing Cr is the previous pair's Cr.
    // Width 3 of pairs (90,81,240,82)(54,145,...): pixel 2 uses Cb 54, Cr 240.
    const Bytes odd = convert(kFormat2vuy, kFormatBgra, 0, 3, 1, Bytes(pairs.begin(), pairs.begin() + 6));
    // The comparison row writes out the rule: its second pair carries the first pair's Cr, 240.
    // Pixel 1 is covered as well, since its averaged chroma also involves the second pair. The 12
    // bytes compared are the three pixels both rows share.
    const Bytes even = convert(kFormat2vuy, kFormatBgra, 0, 4, 1, {90, 81, 240, 82, 54, 145, 240, 145});
    EXPECT_EQ(Bytes(odd.begin(), odd.end()), Bytes(even.begin(), even.begin() + 12));
    // Width 1: neutral Cr.
    const Bytes one = convert(kFormat2vuy, kFormatBgra, 0, 1, 1, {128, 126});
    // The parentheses around Rgb{...} are needed because the macro would otherwise split its
    // arguments at the commas inside the braces.
    EXPECT_EQ(rgbAt(kFormatBgra, one, 0), (Rgb{128, 128, 128}));
}

// ---- 8-bit and 10-bit RGB to 4:2:2 ----

TEST(VectorsRgbToYuv, FourPixelRowEveryDestination)
{
    // Red (A 255), green (A 128), blue (A 0), grey 128 (A 255), as 'BGRA'.
    const Bytes bgra = {0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 128, 128, 128, 255};
    // The same four pixels are reordered into the other two layouts, so a single set of expected
    // bytes has to hold for all three sources.
    Bytes argb, rgba;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* p = &bgra[4 * i];
        argb.insert(argb.end(), {p[3], p[2], p[1], p[0]});
        rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
    }
    // The first entry spells out std::pair so the list's element type can be deduced; the other
    // braces then convert to it.
    for (auto [src, frame] : {std::pair{kFormatBgra, bgra}, {kFormatArgb32, argb}, {kFormatRgba, rgba}}) {
        // The expected chroma fits a 1:2:1 weighting around the even pixel, with pixel 0 also
        // standing in for its missing left neighbour. Uniform red has Cr near 240 and green near
        // 34, and (3 * 240 + 34) / 4 is about 188, the BC here. Luma is taken per pixel: 51 for
        // red, 90 for green.
        EXPECT_EQ(hex(convert(src, kFormat2vuy, 0, 4, 1, frame)), "50 51 BC 90 A5 28 5F 7D");
        EXPECT_EQ(hex(convert(src, kFormat2vuy, 1, 4, 1, frame)), "56 3E BA AC A1 1F 61 7D");
        const Bytes v = convert(src, kFormatV210, 0, 4, 1, frame);
        EXPECT_EQ(hex(v.data(), 8), "43 19 25 2F 42 5A 3A 0A");  // 67 25 37 47 / 66 90 58 10
        // Samples in stream order: Cb, Y, Cr, Y, twice. Shifted right by two, these equal the
        // 8-bit bytes for matrix 0, such as 323 >> 2 = 80 = 0x50. That does not hold for matrix 1,
        // where 649 >> 2 is 162 but the byte is A1, or 161. Neither table can be derived from the
        // other.
        const int s601[8] = {323, 326, 754, 578, 662, 163, 381, 503};
        const Bytes v709 = convert(src, kFormatV210, 1, 4, 1, frame);
        const int s709[8] = {347, 250, 746, 690, 649, 127, 389, 503};
        for (int j = 0; j < 8; ++j) {
            EXPECT_EQ(v210Sample(v, j), s601[j]);
            EXPECT_EQ(v210Sample(v709, j), s709[j]);
        }
    }
    // 'ay10': alpha, chroma (Cb on even, Cr on odd pixels), luma.
    auto word = [](int a, int c, int y) { return hex(be32((a << 20) | (c << 10) | y)); };
    // Alpha is scaled to video levels, not copied: 255 becomes 940, 128 becomes 503 and 0 becomes
    // 64. In the first word, 940 << 20 | 323 << 10 | 326 is 0x3AC50D46.
    const Bytes ay = convert(kFormatBgra, kFormatAy10, 0, 4, 1, bgra);
    EXPECT_EQ(hex(ay.data(), 4), "3A C5 0D 46");  // 58 197 13 70
    EXPECT_EQ(hex(ay.data() + 4, 4), word(503, 754, 578));
    EXPECT_EQ(hex(ay.data() + 8, 4), word(64, 662, 163));
    EXPECT_EQ(hex(ay.data() + 12, 4), word(940, 381, 503));
    const Bytes ay709 = convert(kFormatBgra, kFormatAy10, 1, 4, 1, bgra);
    // The chroma and luma values are those of s709 above. Each word holds one chroma sample, so
    // pixel 0 carries the pair's Cb 347 and pixel 1 its Cr 746.
    EXPECT_EQ(hex(ay709), word(940, 347, 250) + " " + word(503, 746, 690) + " " + word(64, 649, 127) + " " +
                              word(940, 389, 503));
    // 'BGRX' ignores its fourth byte: every alpha is 940.
    Bytes bgrx = bgra;
    // The fourth bytes become 0, 17, 34 and 51, all different, so any that reached the alpha field
    // would show up in the result.
    for (int i = 0; i < 4; ++i)
        bgrx[4 * i + 3] = std::uint8_t(17 * i);
    EXPECT_EQ(hex(convert(kFormatBgrx, kFormatAy10, 0, 4, 1, bgrx)),
              word(940, 323, 326) + " " + word(940, 754, 578) + " " + word(940, 662, 163) + " " + word(940, 381, 503));
    // Black with alpha 0.
    EXPECT_EQ(hex(convert(kFormatBgra, kFormatAy10, 0, 4, 1, Bytes(16, 0)).data(), 4), "04 08 00 40");
}

TEST(VectorsRgbToYuv, UniformColours)
{
    struct Case {
        int r, g, b;
        int matrix;
        std::array<int, 3> yuv8, yuv10;  // Y, Cb, Cr
    };
    // The values are exact results, not the nominal ones. White gives luma 234 and chroma 127 in 8
    // bits, not 235 and 128, and in 10 bits the matrices differ: 940 and 511 against 939 and 510.
    // A change in rounding shows up here first.
    const Case cases[] = {
        {0, 0, 0, 0, {16, 128, 128}, {64, 512, 512}},       {0, 0, 0, 1, {16, 128, 128}, {64, 512, 512}},
        {255, 255, 255, 0, {234, 127, 127}, {940, 511, 511}}, {255, 255, 255, 1, {234, 127, 127}, {939, 510, 511}},
        {128, 128, 128, 0, {125, 127, 127}, {503, 511, 511}}, {128, 128, 128, 1, {125, 127, 127}, {503, 511, 511}},
        {255, 0, 0, 0, {81, 90, 239}, {326, 361, 959}},     {255, 0, 0, 1, {62, 102, 239}, {250, 408, 959}},
    };
    for (const Case& c : cases) {
        const Bytes row = repeatPixel({std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)}, 12);
        const Bytes y8 = convert(kFormatRgb3, kFormat2vuy, c.matrix, 12, 1, row);
        // Bytes 4 to 6 belong to pair 1, away from both row ends, so neither edge rule has a part
        // in the result. The array is built in Y, Cb, Cr order while the bytes are stored Cb, Y,
        // Cr.
        EXPECT_EQ((std::array<int, 3>{y8[5], y8[4], y8[6]}), c.yuv8) << c.r << " " << c.g << " " << c.b;
        const Bytes y10 = convert(kFormatRgb3, kFormatV210, c.matrix, 12, 1, row);
        // Pair 2 of the row: samples 8 (Cb), 9 (Y), 10 (Cr).
        EXPECT_EQ((std::array<int, 3>{v210Sample(y10, 9), v210Sample(y10, 8), v210Sample(y10, 10)}), c.yuv10);
    }
}

TEST(VectorsRgbToYuv, TenBitSources)
{
    auto r10 = [](int r, int g, int b) { return be32((r << 22) | (g << 12) | (b << 2)); };
    auto r210 = [](int r, int g, int b) { return be32((r << 20) | (g << 10) | b); };
    Bytes rowB, row210;
    // Full-scale red, green and blue, mid grey, and then colours that use 64 and 940 as their
    // extremes. The same numbers are packed in both layouts, so they stand for different colours
    // depending on the source's range.
    const int px[7][3] = {{1023, 0, 0}, {0, 1023, 0}, {0, 0, 1023}, {512, 512, 512}, {940, 64, 64}, {64, 940, 64}, {512, 512, 512}};
    for (auto& p : px) {
        const Bytes a = r10(p[0], p[1], p[2]), b = r210(p[0], p[1], p[2]);
        rowB.insert(rowB.end(), a.begin(), a.end());
        row210.insert(row210.end(), b.begin(), b.end());
    }
    // Mid grey extends the row from seven to 12 pixels, which is two whole 'v210' groups.
    for (int i = 7; i < 12; ++i) {
        const Bytes a = r10(512, 512, 512), b = r210(512, 512, 512);
        rowB.insert(rowB.end(), a.begin(), a.end());
        row210.insert(row210.end(), b.begin(), b.end());
    }
    // Nearly the bytes of the 8-bit test above, but the luma of blue is 29 instead of 28. The
    // 10-bit path needs its own expectations.
    EXPECT_EQ(hex(convert(kFormatR10B, kFormat2vuy, 0, 4, 1, rowB)), "50 51 BC 90 A5 29 5F 7D");
    EXPECT_EQ(hex(convert(kFormatR10A, kFormat2vuy, 0, 4, 1, rowB)), "50 51 BC 90 A5 29 5F 7D");
    // Video-range input is not compressed again. Grey 512 gives luma 7F here, against 7D from the
    // full-range sources above.
    EXPECT_EQ(hex(convert(kFormatr210, kFormat2vuy, 1, 4, 1, row210)), "4F 36 C4 B6 A7 12 5B 7F");
    EXPECT_EQ(hex(Bytes(convert(kFormatR10B, kFormatV210, 0, 12, 1, rowB)).data(), 16),
              "43 19 25 2F 43 5A 4A 0A 7D DD F7 17 57 BD 09 23");
    EXPECT_EQ(hex(Bytes(convert(kFormatr210, kFormatV210, 1, 12, 1, row210)).data(), 16),
              "41 65 13 31 DB 82 9A 04 70 FD 67 17 F9 E4 19 2B");
    // v holds R, G, B, and pair is the expected Cb, Y, Cr, Y in hex.
    struct Uniform {
        PixelFormatCode src;
        int v[3];
        int matrix;
        const char* pair;
    };
    // The rows contrast the ranges: 1023 gives luma FF from kFormatR10b but EA from kFormatR10L,
    // and 0 gives 00 from kFormatR10b but 10 from kFormatR10B. The last row, with red and green at
    // 1023 and blue at 0, pushes Cb down to its lowest code, 00.
    const Uniform uniform[] = {
        {kFormatR10b, {940, 940, 940}, 0, "7F EA 7F EA"}, {kFormatR10l, {940, 940, 940}, 1, "7F EA 7F EA"},
        {kFormatr210, {64, 64, 64}, 0, "7F 0F 7F 0F"},    {kFormatR10b, {1023, 1023, 1023}, 1, "7F FF 7F FF"},
        {kFormatR10b, {0, 0, 0}, 0, "80 00 80 00"},       {kFormatR10B, {0, 0, 0}, 1, "80 10 80 10"},
        {kFormatR10L, {1023, 1023, 1023}, 0, "7F EA 7F EA"}, {kFormatR10b, {1023, 1023, 0}, 0, "00 E2 94 E2"},
    };
    for (const Uniform& u : uniform) {
        Bytes word;
        // Each source needs its own packing: r210 starts its channels at bits 20, 10 and 0, while
        // the others use 22, 12 and 2 and differ only in byte order.
        if (u.src == kFormatr210)
            word = r210(u.v[0], u.v[1], u.v[2]);
        else if (u.src == kFormatR10l || u.src == kFormatR10L)
            word = le32((u.v[0] << 22) | (u.v[1] << 12) | (u.v[2] << 2));
        else
            word = r10(u.v[0], u.v[1], u.v[2]);
        const Bytes out = convert(u.src, kFormat2vuy, u.matrix, 10, 1, repeatPixel(word, 10));
        // Offset 8 is pair 2, pixels 4 and 5 of the ten, so the row's edges do not affect it.
        EXPECT_EQ(hex(out.data() + 8, 4), u.pair) << pixelFormatName(u.src);
    }
}

TEST(VectorsRgbToYuv, ChromaNeighboursAndOddWidths)
{
    // A change to an odd pixel alters the chroma of its own pair and the next;
    // to an even pixel only its own pair; never the previous row.
    const Bytes base = repeatPixel({40, 80, 120, 255}, 16);
    const Bytes ref = convert(kFormatBgra, kFormat2vuy, 0, 16, 1, base);
    for (int px : {7, 8}) {
        Bytes changed = base;
        // Only the blue byte changes, from 40 to 250, which is enough to move both Cb and Cr.
        changed[4 * px] = 250;
        const Bytes out = convert(kFormatBgra, kFormat2vuy, 0, 16, 1, changed);
        for (int k = 0; k < 8; ++k) {
            // Pixel 7 lies in pair 3 and is also the left neighbour of pixel 8, so pairs 3 and 4
            // change. Pixel 8 is the even pixel of pair 4 and affects that pair alone.
            const bool touched = k == px / 2 || (px % 2 == 1 && k == px / 2 + 1);
            // Compares only the two chroma bytes of the pair. The luma bytes at 4k + 1 and 4k + 3
            // are left out, because the altered pixel's own luma may change as well.
            EXPECT_EQ(out[4 * k] != ref[4 * k] || out[4 * k + 2] != ref[4 * k + 2], touched) << px << " " << k;
        }
    }
    // Odd width: the missing right neighbour is the last pixel itself, so the
    // last pair equals the pair of a row where that pixel is doubled.
    const Bytes row9 = Bytes(randomBytes(36, 3));
    Bytes row10 = row9;
    // The last pixel is copied from row9, not from row10 itself: inserting into a vector from its
    // own range is not allowed, as growth may invalidate the iterators.
    row10.insert(row10.end(), row9.end() - 4, row9.end());
    const Bytes out9 = convert(kFormatBgra, kFormat2vuy, 1, 9, 1, row9);
    const Bytes out10 = convert(kFormatBgra, kFormat2vuy, 1, 10, 1, row10);
    EXPECT_EQ(out9, out10);
    // Nine pixels need five pairs of four bytes, so an odd width writes as many bytes as the next
    // even one.
    EXPECT_EQ(out9.size(), 20u);
}

// ---- 'ay10' to 'BGRA' and the 4:2:2 repacks ----

TEST(VectorsAy10, ToBgraWithStraightAlpha)
{
    auto word = [](int a, int c, int y) { return be32((a << 20) | (c << 10) | y); };
    struct Case {
        int y, a;
        const char* bgra;
    };
    // Alpha maps 64 to 00 and 940 to FF and clamps outside that: 0 gives 00 and 1023 gives FF. 502
    // gives (502 - 64) * 255 / 876 = 127.5, cut to 7F. Colour stays FE for luma 940 at every
    // alpha, even 0, because it is not multiplied by alpha.
    const Case cases[] = {{940, 940, "FE FE FE FF"}, {64, 64, "00 00 00 00"}, {940, 1023, "FE FE FE FF"},
                          {940, 502, "FE FE FE 7F"}, {940, 0, "FE FE FE 00"}};
    for (const Case& c : cases)
        for (int m : {0, 1}) {
            const Bytes row = repeatPixel(word(c.a, 512, c.y), 6);
            EXPECT_EQ(hex(convert(kFormatAy10, kFormatBgra, m, 6, 1, row).data(), 4), c.bgra);
        }
    // Odd width: the last pixel's missing Cr is the pair before's Cr.
    Bytes odd = word(940, 300, 500);
    // The three words carry Cb 300, Cr 700 and Cb 300, so pixel 2 has no Cr of its own.
    for (const Bytes& b : {word(940, 700, 500), word(940, 300, 500)})
        odd.insert(odd.end(), b.begin(), b.end());
    Bytes even = odd;
    // The fourth word supplies Cr 700, the value the three-pixel row has to assume. The first
    // three pixels of both results must then agree.
    const Bytes cr = word(940, 700, 500);
    even.insert(even.end(), cr.begin(), cr.end());
    const Bytes evenOut = convert(kFormatAy10, kFormatBgra, 0, 4, 1, even);
    EXPECT_EQ(convert(kFormatAy10, kFormatBgra, 0, 3, 1, odd), Bytes(evenOut.begin(), evenOut.begin() + 12));
}

TEST(VectorsRepack, TwoVuyWidenedAndV210Narrowed)
{
    const Bytes pair = {128, 16, 128, 235};
    const Bytes ay = convert(kFormat2vuy, kFormatAy10, 0, 2, 1, pair);
    // The 8-bit samples are multiplied by four: 16 becomes 64 (0x040) and 235 becomes 940 (0x3AC).
    // Alpha is 1023 here, unlike the 940 that opaque RGB sources produce.
    EXPECT_EQ(hex(ay.data(), 8), "3F F8 00 40 3F F8 03 AC");
    // Matrix 7 is neither of the two values used elsewhere. The samples stay YCbCr and no matrix
    // applies, so the result must not depend on it.
    const Bytes v = convert(kFormat2vuy, kFormatV210, 7, 2, 1, pair);
    // The word holds Cb in its low ten bits, then Y and Cr: 512 | 64 << 10 | 512 << 20 is
    // 0x20010200.
    EXPECT_EQ(hex(v.data(), 4), hex(le32(0x20010200)));
    EXPECT_EQ(v210Sample(v, 3), 940);
    // Sizes: 720 -> 1920 bytes, 721 -> 1936 bytes a row.
    EXPECT_EQ(convert(kFormat2vuy, kFormatV210, 0, 720, 1, Bytes(1440, 128)).size(), 1920u);
    // 721 pixels need 121 groups of 16 bytes, one more than 720. The source has 1444 bytes because
    // its odd last pixel still occupies a whole pair.
    EXPECT_EQ(convert(kFormat2vuy, kFormatV210, 0, 721, 1, Bytes(1444, 128)).size(), 1936u);
    // '2vuy' -> 'v210' -> '2vuy' is the identity at even widths.
    for (std::uint32_t w : {2u, 24u, 26u, 720u}) {
        const Bytes src = randomBytes(2 * w, w);
        // Widening multiplies by four and narrowing drops the same two bits, so nothing is lost.
        // Widths 2 and 26 end inside a group and check that the padding does not come back as
        // output.
        const Bytes back = convert(kFormatV210, kFormat2vuy, 0, w, 1, convert(kFormat2vuy, kFormatV210, 0, w, 1, src));
        EXPECT_EQ(back, src) << w;
    }
    // 'v210' to '2vuy' drops the two low bits of every sample.
    const int samples[12] = {1023, 4, 3, 1022, 1019, 64, 940, 512, 1021, 0, 5, 8};
    const Bytes g = v210Group(samples);
    // Samples are truncated, not rounded: 1019 / 4 is 254.75 and gives FE, and 3 gives 00.
    EXPECT_EQ(hex(convert(kFormatV210, kFormat2vuy, 0, 6, 1, g)), "FF 01 00 FF FE 10 EB 80 FF 00 01 02");
    // Width 1: Cb0 Y0 Cr0 and the luma that follows in the group.
    EXPECT_EQ(hex(convert(kFormatV210, kFormat2vuy, 1, 1, 1, g)), "FF 01 00 FF");
}

// ---- 'v210' to RGB ----

TEST(VectorsV210, UniformRowsOfTheWorkedTable)
{
    struct Case {
        int y, cb, cr, matrix;
        Rgb even, odd;
    };
    // A uniform row rules out chroma averaging as a cause, so differences between even and odd
    // come from the arithmetic alone. They are at most one step, such as red 190 against 191 for Y
    // 646. The rows with 0 and 1023 check clamping beyond the nominal range.
    const Case cases[] = {
        {64, 512, 512, 0, {0, 0, 0}, {0, 0, 0}},              {940, 512, 512, 1, {254, 254, 254}, {254, 254, 254}},
        {721, 512, 512, 0, {191, 191, 191}, {191, 191, 191}}, {646, 176, 567, 0, {190, 190, 0}, {191, 190, 0}},
        {525, 625, 176, 0, {0, 191, 191}, {0, 190, 190}},     {450, 289, 231, 0, {0, 191, 0}, {0, 190, 0}},
        {335, 735, 793, 0, {190, 0, 191}, {190, 0, 190}},     {260, 399, 848, 0, {191, 0, 0}, {191, 0, 0}},
        {139, 848, 457, 0, {0, 0, 191}, {0, 0, 190}},         {674, 176, 543, 1, {190, 190, 0}, {191, 190, 0}},
        {581, 589, 176, 1, {0, 190, 191}, {0, 190, 190}},     {534, 253, 207, 1, {0, 190, 0}, {0, 190, 0}},
        {251, 771, 817, 1, {190, 0, 191}, {191, 0, 190}},     {204, 435, 848, 1, {190, 0, 0}, {191, 0, 0}},
        {111, 848, 481, 1, {0, 0, 191}, {0, 0, 190}},         {0, 512, 512, 1, {0, 0, 0}, {0, 0, 0}},
        {1023, 512, 512, 0, {255, 255, 255}, {255, 255, 255}}, {0, 0, 0, 0, {0, 135, 0}, {0, 135, 0}},
        {0, 0, 0, 1, {0, 76, 0}, {0, 76, 0}},                 {1023, 1023, 1023, 0, {255, 124, 255}, {255, 124, 255}},
        {1023, 1023, 1023, 1, {255, 182, 255}, {255, 182, 255}}, {64, 0, 1023, 0, {203, 0, 0}, {203, 0, 0}},
        {64, 0, 1023, 1, {229, 0, 0}, {229, 0, 0}},           {940, 1023, 0, 0, {49, 255, 255}, {50, 255, 255}},
        {940, 1023, 0, 1, {24, 255, 255}, {25, 255, 255}},
    };
    for (const Case& c : cases)
        for (std::uint32_t w : {2u, 13u, 24u, 96u}) {
            const Bytes src = v210Frame(w, [&](std::size_t) { return c.y; }, [&](std::size_t) { return c.cb; },
                                        [&](std::size_t) { return c.cr; });
            for (PixelFormatCode dst : kRgb8) {
                const Bytes out = convert(kFormatV210, dst, c.matrix, w, 1, src);
                EXPECT_EQ(rgbAt(dst, out, 0), c.even) << c.y << "," << c.cb << "," << c.cr << " " << pixelFormatName(dst);
                EXPECT_EQ(rgbAt(dst, out, 1), c.odd) << c.y << "," << c.cb << "," << c.cr << " " << pixelFormatName(dst);
                // Pixel w - 1 has an even index when w is odd, so width 13 must end on the even
                // colour. This also checks the columns left over after the last whole group.
                EXPECT_EQ(rgbAt(dst, out, w - 1), (w % 2 ? c.even : c.odd)) << w;
                if (dst != kFormatRgb3) {
                    EXPECT_EQ(pixelAt(dst, out, w - 1)[3], 255);
                }
            }
        }
}

TEST(VectorsV210, RightEdgeTakesTheLastPairUnchanged)
{
    // All Y = 512 and chroma 512, but the row's last Cb = 1023 and the pair
    // stored after it Cb = 0: the last three pixels show the edge rule.
    for (std::uint32_t w : {14u, 50u, 60u, 96u, 1280u, 2048u, 4096u})
        for (int m : {0, 1})
            for (PixelFormatCode dst : {kFormatBgra, kFormatRgb3}) {
                // Pairs are counted from 0, so width 14 ends at pair 6. Pairs 7 and 8 are padding
                // in the same group and hold Cb 0.
                const std::size_t last = (w - 1) / 2;
                const Bytes src = v210Frame(w, [](std::size_t) { return 512; },
                                            [&](std::size_t p) { return p == last ? 1023 : (p > last ? 0 : 512); },
                                            [](std::size_t) { return 512; });
                const Bytes out = convert(kFormatV210, dst, m, w, 1, src);
                // Pixel w - 3 is odd and averages Cb 512 with 1023, giving 768 after rounding up.
                EXPECT_EQ(rgbAt(dst, out, w - 3), (m ? Rgb{130, 116, 255} : Rgb{130, 104, 255})) << w;
                EXPECT_EQ(rgbAt(dst, out, w - 2), (m ? Rgb{130, 103, 255} : Rgb{130, 80, 255})) << w;
                // If the last pixel averaged with the padding pair, its Cb would be (1023 + 0 + 1)
                // / 2 = 512 and it would turn grey. The strong blue shows that it keeps Cb 1023.
                EXPECT_EQ(rgbAt(dst, out, w - 1), (m ? Rgb{130, 102, 255} : Rgb{130, 79, 255})) << w;
                // Pixel w - 4 uses the pair before the last one by itself and stays grey, which
                // limits the effect to three pixels.
                EXPECT_EQ(rgbAt(dst, out, w - 4), (Rgb{130, 130, 130})) << w;
            }
    // Averages across pairs round half up: Cb 100 and 101 give 101.
    const Bytes src = v210Frame(4, [](std::size_t) { return 512; }, [](std::size_t p) { return p ? 101 : 100; },
                                [](std::size_t) { return 512; });
    const Bytes ref = v210Frame(4, [](std::size_t) { return 512; }, [](std::size_t) { return 101; },
                                [](std::size_t) { return 512; });
    // Pixel 1 is the only one compared, since it is the odd pixel between pairs 0 and 1. In ref
    // both pairs hold 101, so its average is 101 whatever the rounding.
    EXPECT_EQ(rgbAt(kFormatRgba, convert(kFormatV210, kFormatRgba, 0, 4, 1, src), 1),
              rgbAt(kFormatRgba, convert(kFormatV210, kFormatRgba, 0, 4, 1, ref), 1));
}

TEST(VectorsV210, TenBitUniformRows)
{
    struct Case {
        int y, cb, cr;
        PixelFormatCode dst;
        int matrix;
        Rgb even, odd;
    };
    // Full-range destinations can differ by one between even and odd pixels, such as red 41 and 42
    // for Y 161, while the video-range rows here list equal values. At luma 1023 both ranges give
    // 1023, but at 940 full range gives 1019 and video range 940.
    const Case cases[] = {
        {161, 64, 468, kFormatR10B, 0, {41, 323, 0}, {42, 323, 0}},   {161, 64, 468, kFormatR210, 1, {33, 231, 0}, {34, 231, 0}},
        {161, 64, 468, kFormatR10b, 0, {100, 341, 0}, {100, 341, 0}}, {161, 64, 468, kFormatr210, 1, {93, 263, 0}, {93, 263, 0}},
        {0, 0, 0, kFormatR10L, 0, {0, 542, 0}, {0, 541, 0}},          {0, 0, 0, kFormatR10A, 1, {0, 306, 0}, {0, 307, 0}},
        {940, 64, 64, kFormatR10B, 0, {304, 1023, 116}, {304, 1023, 115}},
        {64, 512, 512, kFormatR10B, 1, {0, 0, 0}, {0, 0, 0}},        {64, 512, 512, kFormatR10l, 0, {64, 64, 64}, {64, 64, 64}},
        {940, 512, 512, kFormatR210, 0, {1019, 1019, 1019}, {1019, 1019, 1019}},
        {940, 512, 512, kFormatR10b, 1, {940, 940, 940}, {940, 940, 940}},
        {0, 512, 512, kFormatR10b, 0, {0, 0, 0}, {0, 0, 0}},          {1023, 512, 512, kFormatR10b, 1, {1023, 1023, 1023}, {1023, 1023, 1023}},
        {1023, 512, 512, kFormatR10B, 0, {1023, 1023, 1023}, {1023, 1023, 1023}},
        {64, 960, 960, kFormatR10b, 0, {678, 0, 840}, {678, 0, 840}},
    };
    for (const Case& c : cases)
        for (std::uint32_t w : {2u, 24u, 26u}) {
            const Bytes src = v210Frame(w, [&](std::size_t) { return c.y; }, [&](std::size_t) { return c.cb; },
                                        [&](std::size_t) { return c.cr; });
            const Bytes out = convert(kFormatV210, c.dst, c.matrix, w, 1, src);
            EXPECT_EQ(rgbAt(c.dst, out, 0), c.even) << c.y << " " << pixelFormatName(c.dst);
            EXPECT_EQ(rgbAt(c.dst, out, 1), c.odd) << c.y << " " << pixelFormatName(c.dst);
        }
}

TEST(VectorsV210, TenBitPackings)
{
    // The field c is used for both Cb and Cr.
    struct Case {
        int y, c, matrix;
        PixelFormatCode dst;
        const char* bytes;
    };
    // Y 940 in full range and Y 1019 in video range both yield 1019 per channel, hence the same
    // bytes FE FF BF EC. The rows with Y 502 and chroma 0 fill green with ones and leave red and
    // blue at 0; chroma 1023 does the reverse. Together they show exactly where each field begins
    // and ends.
    const Case cases[] = {
        {64, 512, 0, kFormatR10B, "00 00 00 00"},  {64, 512, 1, kFormatR10L, "00 00 00 00"},
        {64, 512, 0, kFormatR210, "00 00 00 00"},  {64, 512, 1, kFormatR10A, "00 00 00 03"},
        {64, 512, 0, kFormatR10b, "10 04 01 00"},  {64, 512, 1, kFormatR10l, "00 01 04 10"},
        {64, 512, 0, kFormatr210, "04 01 00 40"},  {940, 512, 0, kFormatR10B, "FE FF BF EC"},
        {940, 512, 1, kFormatR10A, "FE FF BF EF"}, {940, 512, 0, kFormatR10L, "EC BF FF FE"},
        {940, 512, 1, kFormatR210, "3F BF EF FB"}, {940, 512, 0, kFormatR10b, "EB 3A CE B0"},
        {940, 512, 1, kFormatR10l, "B0 CE 3A EB"}, {940, 512, 0, kFormatr210, "3A CE B3 AC"},
        {943, 512, 0, kFormatR10B, "FF FF FF FC"}, {1000, 512, 1, kFormatR10A, "FF FF FF FF"},
        {943, 512, 0, kFormatR10L, "FC FF FF FF"}, {943, 512, 1, kFormatR210, "3F FF FF FF"},
        {1019, 512, 0, kFormatR10b, "FE FF BF EC"}, {1019, 512, 1, kFormatR10l, "EC BF FF FE"},
        {1019, 512, 0, kFormatr210, "3F BF EF FB"}, {4, 512, 0, kFormatR10b, "01 00 40 10"},
        {4, 512, 1, kFormatR10l, "10 40 00 01"},   {4, 512, 0, kFormatr210, "00 40 10 04"},
        {10, 512, 0, kFormatR10A, "00 00 00 03"},
        {502, 0, 0, kFormatR10B, "00 3F F0 00"},   {502, 0, 0, kFormatR10b, "00 3F F0 00"},
        {502, 0, 0, kFormatR10A, "00 3F F0 03"},   {502, 0, 0, kFormatR10L, "00 F0 3F 00"},
        {502, 0, 0, kFormatR10l, "00 F0 3F 00"},   {502, 0, 0, kFormatR210, "00 0F FC 00"},
        {502, 0, 0, kFormatr210, "00 0F FC 00"},   {502, 1023, 0, kFormatR10B, "FF C0 0F FC"},
        {502, 1023, 0, kFormatR10b, "FF C0 0F FC"}, {502, 1023, 0, kFormatR10A, "FF C0 0F FF"},
        {502, 1023, 0, kFormatR10L, "FC 0F C0 FF"}, {502, 1023, 0, kFormatR210, "3F F0 03 FF"},
    };
    for (const Case& c : cases) {
        const Bytes src = v210Frame(24, [&](std::size_t) { return c.y; }, [&](std::size_t) { return c.c; },
                                    [&](std::size_t) { return c.c; });
        EXPECT_EQ(hex(convert(kFormatV210, c.dst, c.matrix, 24, 1, src).data(), 4), c.bytes)
            << c.y << " " << c.c << " " << pixelFormatName(c.dst);
    }
}

TEST(VectorsV210, TenBitRowEndsAtSpecialWidths)
{
    // Y = 502, chroma 512 but Cb = 1000 at the row's last pair and 0 in the
    // padding pair after it.
    struct Case {
        std::uint32_t width;
        const char* last4;
    };
    // The same 16 bytes are expected at all three widths. Blue runs 509, 1001, 1023, 1023 over the
    // last four pixels: neutral, averaged, then twice the last pair's own Cb 1000. The final two
    // pixels differ only in green, 318 and 317, from the even and odd arithmetic.
    for (const Case& c : {Case{1280, "7F 5F D7 F4 7F 59 DF A4 7F 53 EF FC 7F 53 DF FC"},
                          Case{2048, "7F 5F D7 F4 7F 59 DF A4 7F 53 EF FC 7F 53 DF FC"},
                          Case{4096, "7F 5F D7 F4 7F 59 DF A4 7F 53 EF FC 7F 53 DF FC"}}) {
        const std::size_t last = (c.width - 1) / 2;
        const Bytes src = v210Frame(c.width, [](std::size_t) { return 502; },
                                    [&](std::size_t p) { return p == last ? 1000 : (p > last ? 0 : 512); },
                                    [&](std::size_t p) { return p > last ? 0 : 512; });
        const Bytes out = convert(kFormatV210, kFormatR10B, 0, c.width, 1, src);
        EXPECT_EQ(hex(out.data() + 4 * (c.width - 4), 16), c.last4) << c.width;
        const Bytes outL = convert(kFormatV210, kFormatR10L, 0, c.width, 1, src);
        // The same four words with the bytes of each reversed, so both byte orders have to handle
        // the row's end alike.
        EXPECT_EQ(hex(outL.data() + 4 * (c.width - 4), 16), "F4 D7 5F 7F A4 DF 59 7F FC EF 53 7F FC DF 53 7F");
    }
    // Width 26: pixel 23 averages pairs 11 and 12, pixel 25 (the last) takes pair 12.
    const Bytes w26 = v210Frame(26, [](std::size_t) { return 502; }, [](std::size_t p) { return p == 12 ? 1000 : 512; },
                                [](std::size_t) { return 512; });
    const Bytes out26 = convert(kFormatV210, kFormatR10B, 0, 26, 1, w26);
    // Averaging 512 with 1000 gives the same bytes as the third pixel from the end in the cases
    // above, and pixel 25 matches their last pixel.
    EXPECT_EQ(hex(out26.data() + 4 * 23, 4), "7F 59 DF A4");
    EXPECT_EQ(hex(out26.data() + 4 * 25, 4), "7F 53 DF FC");
    // A step boundary: pixels 11 and 13 both average with Cb 1023 at pixel 12.
    const Bytes src = v210Frame(24, [](std::size_t) { return 502; }, [](std::size_t p) { return p == 6 ? 1023 : 512; },
                                [](std::size_t) { return 512; });
    const Bytes out = convert(kFormatV210, kFormatR10B, 0, 24, 1, src);
    // Pixel 11 averages pairs 5 and 6, pixel 13 pairs 6 and 7, and both sums are 512 + 1023. Pixel
    // 12 begins a new group, so equality requires pixel 11 to take its right-hand chroma from the
    // group after its own.
    EXPECT_EQ(rgbAt(kFormatR10B, out, 11), rgbAt(kFormatR10B, out, 13));
}
