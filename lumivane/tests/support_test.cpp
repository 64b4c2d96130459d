// Support services: rounding, timecode and time texts, video mode names,
// temporary files and shader resources.
#include "test_helpers.h"

#include "ErrorAlert.h"
#include "ShaderResource.h"
#include "Support.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <zlib.h>

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

// Most checks here are tables: one call per row against a literal result, with the row's input
// printed in most of them when it fails. The file test runs in a Sandbox, because its names and
// folders come from the environment that fixture sets. The shader test shares one string across
// its loads and registers each bad resource under a number of its own, so its steps depend on
// their order.
TEST(Support, RoundHalfDown)
{
    struct Case { double in, out; };
    // Ties go towards minus infinity, not towards zero: 2.5 gives 2, but -1.5 gives -2.
    for (Case c : {Case{2.5, 2}, {2.51, 3}, {-1.5, -2}, {-12.75, -13}, {3.0, 3}, {-0.49, 0}, {6.25, 6}, {12.5, 12}})
        EXPECT_EQ(roundHalfDown(c.in), c.out) << c.in;
}

TEST(Support, TimecodeText)
{
    struct Case { std::uint32_t bcd; const char* text; };
    // Digits are not checked: each nibble is added to '0', so 0x0A prints as "0:" and 0x0F as
    // "0?". All ones is the exception and gives dashes.
    for (Case c : {Case{0x01020304, "01:02:03:04"}, {0xFFFFFFFF, "--:--:--:--"}, {0x23595924, "23:59:59:24"},
                   {0x0A0B0C0F, "0::0;:0<:0?"}, {0, "00:00:00:00"}})
        EXPECT_EQ(timecodeText(c.bcd), c.text);
}

TEST(Support, TimecodeAfterCountsFramesAtTheRate)
{
    struct Case {
        std::uint32_t bcd;
        // At 50 fps this tells the two frames of one timecode apart. Frame 12 with the mark is
        // position 25; three back is 22, which is frame 11 without it.
        bool mark;
        std::int64_t frames;
        double fps;
        std::uint32_t out;
        bool markOut;
    };
    // clang-format off
    const Case cases[] = {
        {0x10000024, false,  1, 25,         0x10000100, false}, // seconds carry
        {0x10000100, false, -1, 25,         0x10000024, false},
        {0x23595924, false,  1, 25,         0x00000000, false}, // midnight
        {0x10000012, false,  1, 50,         0x10000012, true},  // a timecode spans two frames
        {0x10000012, true,   1, 50,         0x10000013, false},
        {0x10000012, true,  -3, 50,         0x10000011, false},
        {0x10005929, false,  1, 30000 / 1001.0, 0x10010002, false}, // drop-frame skips :00 and :01
        {0x10095929, false,  1, 30000 / 1001.0, 0x10100000, false}, // but not each tenth minute
        {0x10010002, false, -1, 30000 / 1001.0, 0x10005929, false},
        {0xFFFFFFFF, false,  1, 25,         0xFFFFFFFF, false}, // no timecode
        {0x1000002A, false,  1, 25,         0xFFFFFFFF, false}, // not BCD
        {0x10000025, false,  1, 25,         0xFFFFFFFF, false}, // no such frame at 25
        {0x10000000, false,  1, 0,          0xFFFFFFFF, false}, // no rate
    };
    // clang-format on
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the mark unwritten
        // fails, on the rows without a valid result too.
        bool mark = !c.markOut;
        EXPECT_EQ(timecodeAfter(c.bcd, c.mark, c.frames, c.fps, &mark), c.out) << std::hex << c.bcd << " " << c.frames;
        EXPECT_EQ(mark, c.markOut) << std::hex << c.bcd << " " << c.frames;
    }
}

TEST(Support, TimeOfDayText)
{
    struct Case { const char* time; const char* text; };
    // Rounding to hundredths takes ties up (.525 gives .53), and a carry past midnight shows as
    // 24:00:00.00 instead of wrapping to zero.
    for (Case c : {Case{"2024-01-02 23:59:59.996", "24:00:00.00"}, {"2024-01-02 14:03:07.524", "14:03:07.52"},
                   {"2024-01-02 14:03:07.525", "14:03:07.53"}, {"2024-01-02 00:00:00.004", "00:00:00.00"},
                   {"2024-01-02 09:05:03.1009", "09:05:03.10"}})
        EXPECT_EQ(timeOfDayText(time_from_string(c.time)), c.text) << c.time;
    EXPECT_EQ(timeOfDayText(ptime(boost::posix_time::not_a_date_time)), "--:--:--.--");
}

TEST(Support, VideoModeNames)
{
    EXPECT_STREQ(videoModeName(com::fourcc("Hi50")), "HD1080i50");
    EXPECT_STREQ(videoModeName(com::fourcc("2d24")), "2kDCI24");
    EXPECT_STREQ(videoModeName(com::fourcc("pal ")), "PAL");
    EXPECT_STREQ(videoModeName(com::fourcc("Hp24")), ""); // not in the table
}

class SupportFiles : public lvtest::Sandbox {};

TEST_F(SupportFiles, TempFilesAreNewAndUniqueInTheTempFolder)
{
    std::string a = tempFileName(), b = tempFileName();
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(boost::filesystem::path(a).parent_path().string(), tmpDir());
    EXPECT_EQ(boost::filesystem::path(a).filename().string().substr(0, 3), "ZQT");
    // The file must already exist, since that is what keeps its name from being given out again.
    EXPECT_TRUE(boost::filesystem::exists(a));
    EXPECT_EQ(appDataFolder(), (root / "data" / "Vantrel Lumivane").string());
}

TEST(ShaderResources, RoundTripAndFailures)
{
    std::string source = "uniform float v11;\nvoid main() { gl_FragColor = vec4(v11); }\n";
    registerShaderResource(108, packShaderResource(source));
    std::string text;
    EXPECT_EQ(loadShaderResource(108, text), 0);
    EXPECT_EQ(text, source);

    EXPECT_EQ(loadShaderResource(4711, text), kResourceNotFound);
    registerShaderResource(109, {1, 2});
    EXPECT_EQ(loadShaderResource(109, text), kResourceInvalid);
    auto damaged = packShaderResource(source);
    // Flipping all eight bits changes the byte whatever it held.
    damaged[3] ^= 0xFF;
    registerShaderResource(110, damaged);
    EXPECT_LT(loadShaderResource(110, text), 0); // zlib status
    // Still the text of the first load, which is why the failing loads reuse the same string.
    EXPECT_EQ(text, source); // untouched on failure
}
