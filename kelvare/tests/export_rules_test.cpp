// The memory estimate, the default still name and the address check, as
// tables of cases.
#include "export_rules.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kelvare;

namespace {

// Runs tables of literal cases through three rules: the data budget of an export record, the still
// name taken from a path, and the address check. Each loop streams its input into the failure
// message, and EXPECT lets the remaining rows run after a mismatch. The tests share no state.
TEST(PrepareEstimate, LowersMaxDataOnlyToAPositiveSmallerEstimate)
{
    struct Case {
        std::int16_t depth, planes, rows, cols;
        std::int32_t maxData, expected;
    };
    // Depth 16 counts two bytes a sample: 20000 x 20000 x 3 x 2 is 2,400,000,000, above the 32-bit
    // maximum of 2,147,483,647, so that budget stays as it was.
    const Case cases[] = {
        {8, 3, 100, 200, 1000000, 60000},           // columns x rows x 3 replaces a larger budget
        {8, 3, 100, 200, 50000, 50000},             // and leaves a smaller one alone
        {16, 4, 32767, 32767, 0x7FFFFFFF, 0x7FFFFFFF}, // 8.6 GB does not wrap to a small or negative budget
        {16, 3, 20000, 20000, 0x7FFFFFFF, 0x7FFFFFFF},
        {8, 3, 0, 200, 5000, 5000},                 // an empty image changes nothing
    };
    for (const auto& c : cases) {
        editorhost::ExportRecord r{};
        r.depth = c.depth;
        r.planes = c.planes;
        r.imageSize = {c.rows, c.cols};
        r.maxData = c.maxData;
        applyPrepareEstimate(r);
        EXPECT_EQ(r.maxData, c.expected) << c.depth << " " << c.planes << " " << c.rows << "x" << c.cols;
    }
}

TEST(StillName, TakesTheLastPartUpToItsFirstDot)
{
    struct Case {
        const char* file;
        const char* name;
    };
    // Either slash ends a folder, and dots count only after the last one: the dot in "x.y" does
    // not cut "plain".
    const Case cases[] = {
        {"C:\\pics\\logo.final.psd", "logo"}, {"/home/me/pics/title card.png", "title card"},
        {"C:\\pics\\nodot", "nodot"},          {"", ""},
        {"C:\\x.y\\plain", "plain"},          {".hidden", ""},
    };
    for (const auto& c : cases) {
        std::uint8_t pascal[256] = {};
        // The first byte holds the length, so a path has at most 255 characters.
        pascal[0] = std::uint8_t(std::strlen(c.file));
        std::memcpy(pascal + 1, c.file, pascal[0]);
        EXPECT_EQ(stillNameFromFileName(pascal), c.name) << c.file;
    }
    std::uint8_t longName[256];
    longName[0] = 255;
    std::memset(longName + 1, 'a', 255);
    // The longest possible input loses one character.
    EXPECT_EQ(stillNameFromFileName(longName).size(), 254u);
}

TEST(Address, DottedDecimalWithExactlyThreeDots)
{
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"192.168.10.240", true}, {"10.0.0.1", true},      {"010.001.000.255", true}, {"0.0.0.0", true},
        {"10.0.0", false},        {"10.0.0.1.", false},    {"255.255.255.255", false}, {"256.1.1.1", false},
        {"1..1.1", false},        {"a.b.c.d", false},      {"10.0.0.1 ", false},       {"1000.0.0.1", false},
        {"192.168.100.2000", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidAddress(c.text), c.valid) << c.text;
}

} // namespace
