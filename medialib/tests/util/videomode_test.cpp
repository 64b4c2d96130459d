/*
 * Checks four-character codes and the table of video modes they select. Codes pack the first
 * character into the top byte; videoModeInfo turns such a code into a table row, or into a
 * fallback row when no mode matches. The order test fixes the position of each mode as well as its
 * presence.
 */
#include "util/FourCC.h"
#include "util/VideoModes.h"

#include <gtest/gtest.h>

using namespace QMX::Util;

namespace {
std::uint32_t codeOf(const char* text)
{
    // Going through uint8_t first keeps a negative char from sign-extending over the higher bytes.
    // The text must have at least four characters.
    return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
           std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}
} // namespace

TEST(FourCC, MostSignificantByteFirst)
{
    static_assert(fourcc("pall") == 0x70616C6Cu, "first character in the top byte");
    EXPECT_EQ(fourccText(fourcc("4H59")), "4H59");
}

TEST(VideoModes, TableOrderAndRows)
{
    const char* order[] = {"ntsc", "pall", "ntsA", "palA", "72p0", "72p9", "10i0", "10i9", "10p3", "10p4",
                           "10p5", "10p7", "10p0", "10p9", "4H23", "4H24", "4H25", "4H29", "4H50", "4H59"};
    // An ASSERT, since the loop below indexes order up to kVideoModeCount.
    ASSERT_EQ(sizeof order / sizeof order[0], kVideoModeCount);
    for (std::size_t i = 0; i < kVideoModeCount; ++i) {
        EXPECT_EQ(fourccText(videoModeTable()[i].mode), order[i]) << i;
        // Comparing addresses shows that the lookup returns the table row itself; a code listed
        // twice would fail here.
        EXPECT_EQ(&videoModeInfo(videoModeTable()[i].mode), &videoModeTable()[i]);
    }

    struct Row {
        const char* mode;
        VideoModeInfo expected;
    };
    const Row rows[] = {
        {"ntsc", {fourcc("ntsc"), 720, 486, 4, 3, 0, 30}},     {"palA", {fourcc("palA"), 720, 576, 16, 9, 0, 25}},
        {"72p9", {fourcc("72p9"), 1280, 720, 16, 9, 1, 30}},   {"10p3", {fourcc("10p3"), 1920, 1080, 16, 9, 1, 25}},
        {"10p7", {fourcc("10p7"), 1920, 1080, 16, 9, 1, 30}},  {"4H59", {fourcc("4H59"), 3840, 2160, 16, 9, 1, 30}},
        {"xxxx", {0, 1920, 1080, 16, 9, 1, 25}},
    };
    // "xxxx" matches no mode and gets the fallback: 1920 x 1080 at 25 with mode 0, by which a
    // caller can tell it from a real row.
    for (const Row& r : rows) {
        const VideoModeInfo& info = videoModeInfo(codeOf(r.mode));
        EXPECT_EQ(info.mode, r.expected.mode) << r.mode;
        EXPECT_EQ(info.width, r.expected.width) << r.mode;
        EXPECT_EQ(info.height, r.expected.height) << r.mode;
        EXPECT_EQ(info.aspectNumerator, r.expected.aspectNumerator) << r.mode;
        EXPECT_EQ(info.aspectDenominator, r.expected.aspectDenominator) << r.mode;
        EXPECT_EQ(info.hd, r.expected.hd) << r.mode;
        EXPECT_EQ(info.frameRate, r.expected.frameRate) << r.mode;
    }
    EXPECT_EQ(videoModeInfo(0).mode, 0u);
}
