// The selector's census: which triples are offered, which routines are
// shared, and the lookup table in front of the selector.
#include "pixconv/ExactConvert.h"
#include "pixconv/PixelConvert.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace pixconv;

namespace {

// Checks the routine selector against a pair table written by hand. The first test walks every
// probed source, destination and flag, predicts the outcome from the table, and compares offer,
// pointers, name and, where a fast kernel replaces the exact routine, output bytes. The others pin
// which pairs share a routine, how many distinct ones there are, and how format names and row
// sizes come out.
const std::int32_t kFlags[] = {0, 1, 2, -1, INT_MIN, INT_MAX};

// The pair table, written out independently of the library's own.
struct Row {
    PixelFormatCode src;
    const char* offers;  // destinations in the order of kDestinations
};
// The position here is the column in each offers string, so the two must change together.
// kFormatBgrx is absent because it is a source only.
const PixelFormatCode kDestinations[16] = {
    kFormatArgb32, kFormatBgra, kFormatRgba, kFormatRgb3, kFormat2vuy, kFormatV210,
    kFormatAy10,   kFormatr210, kFormatR210, kFormatR10b, kFormatR10l, kFormatR10B,
    kFormatR10L,   kFormatR10A, kFormatR12B, kFormatR12L};
// 'x' is offered for any flag, 'M' for flags 0 and 1 with a routine each, '-' never. The R10A row
// repeats the R10B row, since that source is read as R10B: R10A to itself is therefore 'x' and
// R10A to R10B is '-'.
const Row kTable[17] = {
    {kFormatArgb32, "-xx-MM-xxxxxxx--"}, {kFormatBgra, "x-x-MMMxxxxxxxxx"},
    {kFormatRgba, "xx-xMM-xxxxxxx--"},   {kFormatBgrx, "------M---------"},
    {kFormatRgb3, "xxx-MM-xxxxxxx--"},   {kFormat2vuy, "MMMM-xxMMMMMMM--"},
    {kFormatV210, "MMMMx--MMMMMMM--"},   {kFormatAy10, "-M--------------"},
    {kFormatr210, "xxxxMM--xxxxxx--"},   {kFormatR210, "xxxxMM-x-xxxxx--"},
    {kFormatR10b, "xxxxMM-xx-xxxx--"},   {kFormatR10l, "xxxxMM-xxx-xxx--"},
    {kFormatR10B, "xxxxMM-xxxx-xx--"},   {kFormatR10L, "xxxxMM-xxxxx-x--"},
    {kFormatR10A, "xxxxMM-xxxx-xx--"},   {kFormatR12B, "xx--MM----------"},
    {kFormatR12L, "xx--MM----------"},
};

char expectedOffer(PixelFormatCode src, PixelFormatCode dst)
{
    for (const Row& r : kTable)
        if (r.src == src)
            for (int d = 0; d < 16; ++d)
                if (kDestinations[d] == dst)
                    return r.offers[d];
    // Also reached when the source has a row but the destination has no column.
    return '-';
}

std::vector<PixelFormatCode> probeCodes()
{
    // Codes added below must not repeat a real format: the census counts once per list entry, so a
    // repeat with offers would push the totals past 168.
    std::vector<PixelFormatCode> codes(std::begin(kAllPixelFormats), std::end(kAllPixelFormats));
    // Unknown codes, near misses in case and neighbours of the number 32.
    for (PixelFormatCode c : {0u, 31u, 33u, fourCC("bgra"), fourCC("V210"), fourCC("2VUY"),
                              fourCC("r10b"), fourCC("R12b"), fourCC("AY10"), fourCC("yuv2"),
                              0xFFFFFFFFu, fourCC("RGB4"), fourCC("BGRx")})
        codes.push_back(c);
    return codes;
}

// Both routines convert the same small random frame (an odd width with a
// partial block) to the same bytes.
bool sameBytes(PixelConvertFn a, PixelConvertFn b, PixelFormatCode src, PixelFormatCode dst)
{
    // 53 pixels are 8 groups of 6 plus 5 for 'v210' and 6 groups of 8 plus 5 for the 12-bit
    // formats, so either kind of row ends in a partial group.
    const std::uint32_t width = 53;
    const std::int32_t rows = 3;
    const std::size_t read = sourceBytesRead(src, width), written = destinationBytesWritten(dst, width);
    std::vector<std::uint8_t> in(read * rows), outA(written * rows), outB(written * rows);
    // Seeding from the two codes gives each pair its own noise, the same on every run, so a
    // failure can be repeated.
    std::uint32_t x = 0x9E3779B9u ^ src ^ (dst << 1);
    for (std::uint8_t& byte : in) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        byte = std::uint8_t(x >> 7);
    }
    a(width, rows, outA.data(), std::int32_t(written), in.data(), std::int32_t(read));
    b(width, rows, outB.data(), std::int32_t(written), in.data(), std::int32_t(read));
    return outA == outB;
}

}  // namespace

TEST(Census, OffersExactlyTheTablePairsAndHonoursTheFlag)
{
    int pairs = 0, matrixPairs = 0, slots = 0;
    for (PixelFormatCode src : probeCodes())
        for (PixelFormatCode dst : probeCodes()) {
            const char offer = expectedOffer(src, dst);
            const PairOffer reported = pixelPairOffer(src, dst);
            EXPECT_EQ(reported, offer == 'x'   ? PairOffer::AnyMatrix
                                : offer == 'M' ? PairOffer::MatrixDependent
                                               : PairOffer::None)
                << pixelFormatName(src) << " -> " << (pixelFormatName(dst) ? pixelFormatName(dst) : "?");
            if (offer != '-')
                ++pairs;
            if (offer == 'M')
                ++matrixPairs;
            for (std::int32_t flag : kFlags) {
                const PixelConvertFn fn = selectPixelConverter(src, dst, flag);
                // For an 'M' pair flag 2 must give null, while an 'x' pair must give a routine
                // even for INT_MIN.
                const bool expected = offer == 'x' || (offer == 'M' && (flag == 0 || flag == 1));
                EXPECT_EQ(fn != nullptr, expected)
                    << std::hex << src << " -> " << dst << " flag " << std::dec << flag;
                EXPECT_EQ(fn, findPixelConverter(src, dst, flag));
                const PixelConvertFn exact = exactPixelConverter(src, dst, flag);
                EXPECT_EQ(fn != nullptr, exact != nullptr);
                // A fast kernel in the exact routine's place gives its bytes.
                if (fn && exact && fn != exact) {
                    EXPECT_TRUE(sameBytes(fn, exact, src, dst))
                        << pixelConverterName(src, dst, flag) << " differs from its exact routine";
                }
                EXPECT_EQ(pixelConverterName(src, dst, flag).empty(), !expected);
            }
            // An 'x' pair fills one slot, because every flag yields the same pointer. An 'M' pair
            // fills two, because flags 0 and 1 must yield different routines.
            if (offer == 'x') {
                ++slots;
                for (std::int32_t flag : kFlags)
                    EXPECT_EQ(selectPixelConverter(src, dst, flag), selectPixelConverter(src, dst, 0));
            } else if (offer == 'M') {
                slots += 2;
                EXPECT_NE(selectPixelConverter(src, dst, 0), selectPixelConverter(src, dst, 1));
            }
        }
    // These totals are counted from kTable alone, so they guard the table against editing slips;
    // the checks in the loop tie it to the library. 168 - 51 = 117 single slots, and 117 + 2 * 51
    // = 219.
    EXPECT_EQ(pairs, 168);
    EXPECT_EQ(matrixPairs, 51);
    EXPECT_EQ(slots, 219);
}

TEST(Census, SharedRoutinesAndDistinctCount)
{
    auto sel = [](PixelFormatCode s, PixelFormatCode d, int f = 0) {
        return selectPixelConverter(s, d, f);
    };
    // Reversing the bytes of a pixel is its own inverse.
    EXPECT_EQ(sel(kFormatBgra, kFormatArgb32), sel(kFormatArgb32, kFormatBgra));
    // An 'R10A' source is read as 'R10B' for every destination.
    for (PixelFormatCode dst : kDestinations)
        for (int f : {0, 1})
            if (pixelPairOffer(kFormatR10A, dst) != PairOffer::None) {
                EXPECT_EQ(sel(kFormatR10A, dst, f), sel(kFormatR10B, dst, f));
            }
    // Read as 'R10B', this source already has the destination's layout, so only the reverse pair
    // is offered.
    EXPECT_EQ(sel(kFormatR10A, kFormatR10B), nullptr);
    EXPECT_NE(sel(kFormatR10B, kFormatR10A), nullptr);
    // Same-range repacks between two layouts serve both ranges.
    EXPECT_EQ(sel(kFormatR10b, kFormatR10l), sel(kFormatR10B, kFormatR10L));
    EXPECT_EQ(sel(kFormatR10l, kFormatR10b), sel(kFormatR10L, kFormatR10B));
    EXPECT_EQ(sel(kFormatR10b, kFormatr210), sel(kFormatR10B, kFormatR210));
    EXPECT_EQ(sel(kFormatr210, kFormatR10b), sel(kFormatR210, kFormatR10B));
    EXPECT_EQ(sel(kFormatr210, kFormatR10l), sel(kFormatR210, kFormatR10L));
    EXPECT_EQ(sel(kFormatR10L, kFormatR210), sel(kFormatR10l, kFormatr210));
    // A shared routine keeps one name whichever pair asks for it, here that of the lower-case
    // pair. Flag 7 is accepted further down because 'BGRA' to 32 is an any-matrix pair.
    EXPECT_EQ(pixelConverterName(kFormatR10L, kFormatR210, 0), "convertR10lTor210");
    EXPECT_EQ(pixelConverterName(kFormatR10A, kFormat2vuy, 1), "convertR10BTo2vuyRec709");
    EXPECT_EQ(pixelConverterName(kFormat2vuy, kFormatBgra, 1), "convert2vuyToBgraRec709");
    EXPECT_EQ(pixelConverterName(kFormatBgra, kFormatArgb32, 7), "convertArgbToBgra");

    // 12-bit sources to 'BGRA' get their own routine, not the ARGB one.
    EXPECT_NE(sel(kFormatR12B, kFormatBgra), sel(kFormatR12B, kFormatArgb32));
    EXPECT_NE(sel(kFormatR12L, kFormatBgra), sel(kFormatR12L, kFormatArgb32));

    // Routines are told apart by address, so a linker set to fold identical functions could lower
    // this count.
    std::set<PixelConvertFn> distinct;
    std::map<std::string, PixelConvertFn> byName;
    for (PixelFormatCode src : kAllPixelFormats)
        for (PixelFormatCode dst : kAllPixelFormats)
            for (int f : {0, 1})
                if (PixelConvertFn fn = sel(src, dst, f)) {
                    distinct.insert(fn);
                    // One name, one routine.
                    auto [it, fresh] = byName.emplace(pixelConverterName(src, dst, f), fn);
                    if (!fresh) {
                        EXPECT_EQ(it->second, fn) << it->first;
                    }
                }
    // 196 routines as tabled, plus the two 12-bit 'BGRA' routines.
    EXPECT_EQ(distinct.size(), 198u);
    // Each name stands for one routine, so equal sizes also prove that no routine goes by two
    // names.
    EXPECT_EQ(byName.size(), 198u);
}

TEST(Census, LookupTableEntries)
{
    for (int f : {0, 1}) {
        EXPECT_NE(findPixelConverter(kFormatAy10, kFormatBgra, f), nullptr);
        EXPECT_NE(findPixelConverter(kFormatBgra, kFormatAy10, f), nullptr);
        EXPECT_NE(findPixelConverter(kFormatBgrx, kFormatAy10, f), nullptr);
    }
    EXPECT_EQ(findPixelConverter(kFormatBgrx, kFormatAy10, 2), nullptr);
    EXPECT_EQ(selectPixelConverter(kFormat2vuy, kFormatBgra, 2), nullptr);
    EXPECT_EQ(selectPixelConverter(kFormat2vuy, kFormatV210, 2),
              selectPixelConverter(kFormat2vuy, kFormatV210, 0));
    EXPECT_EQ(selectPixelConverter(kFormatV210, kFormat2vuy, -1),
              selectPixelConverter(kFormatV210, kFormat2vuy, 0));
}

TEST(Census, FormatNamesAndRowMeasures)
{
    for (PixelFormatCode c : kAllPixelFormats)
        EXPECT_EQ(pixelFormatFromName(pixelFormatName(c)), c);
    EXPECT_EQ(pixelFormatFromName("bogus"), 0u);
    // The first character lands in the top byte: '2', 'v', 'u', 'y' are 0x32, 0x76, 0x75, 0x79.
    EXPECT_EQ(fourCC("2vuy"), 0x32767579u);
    EXPECT_EQ(fourCC("v210"), 0x76323130u);
    EXPECT_EQ(fourCC("R10l"), 0x5231306cu);
    struct Case {
        PixelFormatCode code;
        std::uint32_t width;
        std::uint64_t written, read;
    };
    // 'v210' takes 16 bytes per started group of 6 pixels, so 721 pixels need 121 groups, 1936
    // bytes. The two extents can differ: nine '2vuy' pixels read 2 * 9 = 18 bytes but write 5
    // whole pairs, 20 bytes.
    const Case cases[] = {
        {kFormatV210, 1280, 3424, 3424}, {kFormatV210, 720, 1920, 1920},
        {kFormatV210, 721, 1936, 1936},  {kFormat2vuy, 9, 20, 18},
        {kFormatAy10, 5, 32, 20},        {kFormatAy10, 1918, 7680, 7672},
        {kFormatR12B, 9, 72, 72},        {kFormatRgb3, 17, 51, 51},
        {kFormatBgra, 5, 20, 20},        {kFormatR10A, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(destinationBytesWritten(c.code, c.width), c.written) << pixelFormatName(c.code);
        EXPECT_EQ(sourceBytesRead(c.code, c.width), c.read) << pixelFormatName(c.code);
    }
}
