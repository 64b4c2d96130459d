/*
 * Pins down the rate-code functions and CTimeCode, which holds a rate code and hour, minute,
 * second and frame fields. Most checks go through a frame count: fields become a count at one
 * rate, the count is converted to another rate with a chosen rounding, wrapped to a day and split
 * into fields again. Drop-frame codes 50 and 51 add labels that must never come out of a count.
 * Expected values are mostly built with tc, which bypasses that path, so a fault in the counting
 * cannot hide in both sides of a comparison.
 */
#include "util/TimeCode.h"

#include <gtest/gtest.h>

#include <string>

using namespace QMX::Util;

namespace {

// Writes the fields directly, with no range check and no repair of skipped labels, so a test can
// also build values such as frame 51 at 50 fps.
CTimeCode tc(int code, int h, int m, int s, int f)
{
    CTimeCode t(code);
    t.hours = std::uint8_t(h);
    t.minutes = std::uint8_t(m);
    t.seconds = std::uint8_t(s);
    t.frames = std::uint8_t(f);
    return t;
}

} // namespace

TEST(RateCodes, TableValues)
{
    struct Row {
        int code, duration, scale, fps;
        bool drop;
    };
    const Row rows[] = {
        {0, 0, 0, 0, false},         {1, 1001, 24000, 24, false}, {2, 1000, 24000, 24, false},
        {3, 1000, 25000, 25, false}, {4, 1001, 30000, 30, false}, {5, 1000, 30000, 30, false},
        {6, 1000, 50000, 50, false}, {7, 1001, 60000, 60, false}, {8, 1000, 60000, 60, false},
        {50, 1001, 30000, 30, true}, {51, 1001, 60000, 60, true}, {9, 0, 0, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        // Starting from -1 proves that the call writes both outputs, even for codes 0 and 9, where
        // the expected result is zero.
        int duration = -1, scale = -1;
        timecodeRateFraction(r.code, duration, scale);
        EXPECT_EQ(duration, r.duration);
        EXPECT_EQ(scale, r.scale);
        EXPECT_EQ(timecodeRateCeilFps(r.code), r.fps);
        EXPECT_EQ(timecodeRateIsDropFrame(r.code), r.drop);
    }
}

TEST(RateCodes, FromFpsBoundsAreExclusive)
{
    struct Row {
        double fps;
        bool drop;
        int code;
    };
    // Each rate matches only strictly inside a narrow window: 23.98 gives code 1, but 23.966 and
    // 23.986 give 0. The drop flag matters only near 29.97 and 59.94; at 25 or 23.98 it is
    // ignored.
    const Row rows[] = {
        {59.94, true, 51}, {59.94, false, 7}, {29.97, false, 4}, {29.97, true, 50},  {23.98, false, 1},
        {23.98, true, 1},  {48.0, false, 0},  {48.0, true, 0},   {24.0, false, 2},   {25.0, true, 3},
        {30.0, true, 5},   {50.0, false, 6},  {60.0, true, 8},   {23.966, false, 0}, {23.986, false, 0},
        {24.01, false, 0}, {29.96, true, 0},  {59.95, false, 0}, {59.93, true, 0},   {60000.0 / 1001, true, 51},
    };
    for (const Row& r : rows)
        EXPECT_EQ(timecodeRateFromFps(r.fps, r.drop), r.code) << r.fps << " drop " << r.drop;
}

TEST(RateCodes, DropFlagAndBaseRate)
{
    // Only 4 and 7 have drop-frame partners, 50 and 51. Other known codes pass through unchanged,
    // and the unknown 12 becomes 0.
    EXPECT_EQ(timecodeRateWithDropFlag(4, true), 50);
    EXPECT_EQ(timecodeRateWithDropFlag(50, false), 4);
    EXPECT_EQ(timecodeRateWithDropFlag(7, true), 51);
    EXPECT_EQ(timecodeRateWithDropFlag(3, true), 3);
    EXPECT_EQ(timecodeRateWithDropFlag(0, true), 0);
    EXPECT_EQ(timecodeRateWithDropFlag(12, false), 0);

    // Rates above 30 fps map to the code of half their rate, 51 to 50 included; the others map to
    // themselves.
    const int base[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 3}, {7, 4}, {8, 5}, {50, 50}, {51, 50}};
    for (const auto& b : base)
        EXPECT_EQ(timecodeBaseRate(b[0]), b[1]) << b[0];
}

TEST(RateCodes, DayLengths)
{
    // 25 * 86400 = 2160000. Code 50 skips two labels in 54 minutes of every hour, 2592 a day,
    // hence 2592000 - 2592 = 2589408; code 51 has exactly twice that.
    EXPECT_EQ(timecodeFramesPerDay(3), 2160000);
    EXPECT_EQ(timecodeFramesPerDay(5), 2592000);
    EXPECT_EQ(timecodeFramesPerDay(50), 2589408);
    EXPECT_EQ(timecodeFramesPerDay(51), 5178816);
}

TEST(RateCodes, FrameCountConversion)
{
    struct Row {
        std::int64_t n;
        int from, to;
        bool roundUp;
        std::int64_t expected;
    };
    // Counts scale by the ratio of the rates: 26 frames at 25 fps are 31.2 at 30 fps, so 31 or,
    // rounded up, 32. An exact result such as 50 to 25 must not move when rounding up.
    const Row rows[] = {
        {25, 3, 6, false, 50}, {51, 6, 3, false, 25}, {51, 6, 3, true, 26},  {50, 6, 3, true, 25},
        {7, 3, 3, true, 7},    {25, 3, 5, false, 30}, {26, 3, 5, false, 31}, {26, 3, 5, true, 32},
        {30, 5, 3, false, 25}, {24, 2, 3, false, 25}, {1, 6, 3, false, 0},   {1, 3, 6, false, 2},
    };
    for (const Row& r : rows)
        EXPECT_EQ(timecodeConvertFrames(r.n, r.from, r.to, r.roundUp), r.expected)
            << r.n << " " << r.from << "->" << r.to << " up " << r.roundUp;
}

TEST(TimeCode, DropFrameLabelsAndCounts)
{
    struct Row {
        int code;
        std::int64_t frames;
        const char* text;
    };
    // At code 50 the first minute uses labels for frames 0 to 1799, so frame 1800 skips ;00 and
    // ;01 and reads ;02. Ten minutes hold 18000 - 9 * 2 = 17982 frames, and the tenth minute
    // starts at ;00 again. Code 51 skips four labels, not two.
    const Row rows[] = {
        {50, 1800, "00:01:00;02"},  {50, 1799, "00:00:59;29"},    {50, 17982, "00:10:00;00"},
        {50, 17981, "00:09:59;29"}, {50, 35963, "00:19:59;29"},   {51, 3600, "00:01:00;04"},
        {51, 35964, "00:10:00;00"}, {50, 2589407, "23:59:59;29"}, {3, 2159999, "23:59:59:24"},
        {4, 1800, "00:01:00:00"},   {8, 216000, "01:00:00:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        CTimeCode t(r.code, r.frames, 0);
        EXPECT_EQ(t.toString(), r.text);
        EXPECT_EQ(CTimeCode(r.code, std::string(r.text)).toFrames(r.code, false), r.frames);
    }
    // The flag replaces the drop-frame semicolon with a colon; the digits stay the same.
    EXPECT_EQ(CTimeCode(50, std::int64_t(1800), 0).toString(true), "00:01:00:02");
}

TEST(TimeCode, DropFrameCountsRoundTripOverAWholeDay)
{
    for (int code : {50, 51}) {
        // Number of labels skipped per minute: 30 / 15 = 2 for code 50, 60 / 15 = 4 for code 51.
        const int d = timecodeRateCeilFps(code) / 15;
        const std::int64_t day = timecodeFramesPerDay(code);
        CTimeCode t(code);
        for (std::int64_t n = 0; n < day; ++n) {
            t.setFromFrames(code, n, false);
            // No label that drop-frame counting skips is ever formed.
            const bool skipped = t.seconds == 0 && t.minutes % 10 != 0 && t.frames < d;
            // FAIL leaves the test at the first bad frame; otherwise one mistake could print
            // millions of lines.
            if (t.toFrames(code, false) != n || skipped)
                FAIL() << "code " << code << " frame " << n << " gives " << t.toString();
        }
    }
}

TEST(TimeCode, WrapsWithinADay)
{
    EXPECT_TRUE(CTimeCode(3, std::int64_t(2160000), 0).isZero());
    // A negative count wraps backwards, so -1 is the last frame of the day. The remainder operator
    // alone would keep the sign.
    EXPECT_EQ(CTimeCode(3, std::int64_t(-1), 0), tc(3, 23, 59, 59, 24));
    EXPECT_EQ(CTimeCode(50, std::int64_t(-1), 0).toString(), "23:59:59;29");
    EXPECT_EQ(CTimeCode(3, std::int64_t(2160000) * 3 + 25, 0), tc(3, 0, 0, 1, 0));
}

TEST(TimeCode, CrossRateCountsWrapWithTheSourceDay)
{
    // 3,000,000 frames at 50 fps are 16:40:00 of the day, whatever the
    // timecode's own rate; a day at 50 fps is 4,320,000 frames.
    EXPECT_EQ(CTimeCode(3, std::int64_t(3000000), 6), tc(3, 16, 40, 0, 0));
    // The wrap has to come before the conversion: -1 becomes 4319999 at 50 fps, which rounds down
    // to 2159999 at 25. Converting first would give -0.5 and could round to zero.
    EXPECT_EQ(CTimeCode(3, std::int64_t(-1), 6), tc(3, 23, 59, 59, 24));
    EXPECT_EQ(CTimeCode(3, std::int64_t(4320000), 6), tc(3, 0, 0, 0, 0));
    EXPECT_EQ(CTimeCode(6, std::int64_t(2159999), 3), tc(6, 23, 59, 59, 48));
    // The last frame at 25 fps, 2159999, starts at frame 4319998 at 50 fps, so the label ends in
    // 48, not 49.
    EXPECT_EQ(CTimeCode(6, std::int64_t(-1), 3), tc(6, 23, 59, 59, 48));
    // Rounding up the last frame of a day lands on the next day's first.
    CTimeCode t(3);
    // 4319999 / 2 rounds up to 2160000, a full day at 25 fps, so the result needs a second wrap
    // after the conversion.
    t.setFromFrames(6, 4319999, true);
    EXPECT_TRUE(t.isZero());
}

TEST(TimeCode, TextParsing)
{
    // A skipped label moves on by two frames and is not clamped to the first valid one: ;00
    // becomes ;02 and ;01 becomes ;03. Minute ten skips nothing, and code 4 does not drop.
    EXPECT_EQ(CTimeCode(50, std::string("00:01:00;00")), tc(50, 0, 1, 0, 2));
    EXPECT_EQ(CTimeCode(50, std::string("00:01:00;01")), tc(50, 0, 1, 0, 3));
    EXPECT_EQ(CTimeCode(50, std::string("00:10:00;00")), tc(50, 0, 10, 0, 0));
    EXPECT_EQ(CTimeCode(4, std::string("00:01:00;00")), tc(4, 0, 1, 0, 0));
    // Fields absent from the text are zero.
    EXPECT_EQ(CTimeCode(3, std::string("12")), tc(3, 12, 0, 0, 0));
    EXPECT_EQ(CTimeCode(3, std::string("01:02:03")), tc(3, 1, 2, 3, 0));
    EXPECT_EQ(CTimeCode(3, std::string("")), tc(3, 0, 0, 0, 0));
    // Not validated: the separators are not examined and letters give
    // out-of-range fields, which print back as non-digits.
    EXPECT_EQ(CTimeCode(3, std::string("01x02y03z04")), tc(3, 1, 2, 3, 4));
    // 'A' - '0' is 17, so the hours become 17 * 10 + 0 = 170; printing splits that into 17 and 0
    // and gives 'A' and '0' back.
    const CTimeCode odd(3, std::string("A0:00:00:00"));
    EXPECT_EQ(odd.hours, 170);
    EXPECT_EQ(odd.toString(), std::string("A0:00:00:00"));
}

TEST(TimeCode, Bcd)
{
    // Above 30 fps the BCD frame field counts pairs of frames, so 04 reads as frame 8 and is
    // written back as 04. At 25 fps it is the frame itself.
    const CTimeCode t(8, std::uint32_t(0x01020304));
    EXPECT_EQ(t, tc(8, 1, 2, 3, 8));
    EXPECT_EQ(t.toBCD(), 0x01020304u);
    EXPECT_EQ(CTimeCode(3, std::uint32_t(0x23595924)), tc(3, 23, 59, 59, 24));
    EXPECT_EQ(tc(3, 23, 59, 59, 24).toBCD(), 0x23595924u);
    // Every nibble counts, unchecked.
    EXPECT_EQ(CTimeCode(3, std::uint32_t(0x000000FF)).frames, 165);
    // Odd frames above 30 fps: the pair below, or the next with round up.
    EXPECT_EQ(tc(8, 1, 2, 3, 9).toBCD(false), 0x01020304u);
    // Frame 9 is the second of pair 4, so rounding up stores 05.
    EXPECT_EQ(tc(8, 1, 2, 3, 9).toBCD(true), 0x01020305u);
    // Skipped labels are repaired.
    EXPECT_EQ(CTimeCode(50, std::uint32_t(0x00010000)), tc(50, 0, 1, 0, 2));
    EXPECT_EQ(CTimeCode(51, std::uint32_t(0x00010000)), tc(51, 0, 1, 0, 4));
    // Pair 02 is already frame 4, the first label code 51 keeps in this minute, so nothing is
    // repaired; pair 00 above is moved there.
    EXPECT_EQ(CTimeCode(51, std::uint32_t(0x00010002)), tc(51, 0, 1, 0, 4));
}

TEST(TimeCode, BcdRoundTripsAtEveryRate)
{
    for (int code : {1, 2, 3, 4, 5, 6, 7, 8, 50, 51}) {
        // BCD cannot hold odd frames above 30 fps, so only even ones can round-trip. 40000 frames
        // pass the ten-minute mark even at 60 fps.
        const int step = timecodeRateCeilFps(code) > 30 ? 2 : 1;
        CTimeCode t(code);
        for (std::int64_t n = 0; n < 40000; n += step) {
            t.setFromFrames(code, n, false);
            const CTimeCode back(code, t.toBCD());
            if (back != t)
                FAIL() << "code " << code << " " << t.toString() << " -> " << back.toString();
        }
    }
}

TEST(TimeCode, Comparison)
{
    EXPECT_TRUE(tc(3, 0, 0, 1, 0) < tc(3, 0, 0, 1, 1));
    EXPECT_TRUE(tc(3, 1, 0, 0, 0) > tc(3, 0, 59, 59, 24));
    EXPECT_FALSE(tc(3, 1, 0, 0, 0) < tc(3, 1, 0, 0, 0));
    EXPECT_FALSE(tc(3, 1, 0, 0, 0) > tc(3, 1, 0, 0, 0));

    // Across rates: a frame at 25 covers two frames at 50.
    const CTimeCode a = tc(3, 0, 0, 1, 10);
    // a is frame 35 at 25 fps, which covers frames 70 and 71 at 50 fps, that is 1:20 and 1:21.
    // Neither is less or greater.
    for (int f : {20, 21}) {
        EXPECT_FALSE(a < tc(6, 0, 0, 1, f)) << f;
        EXPECT_FALSE(a > tc(6, 0, 0, 1, f)) << f;
    }
    EXPECT_TRUE(a < tc(6, 0, 0, 1, 22));
    EXPECT_TRUE(a > tc(6, 0, 0, 1, 19));
    EXPECT_TRUE(a > tc(6, 0, 0, 0, 49));
    EXPECT_TRUE(a < tc(6, 0, 0, 2, 0));

    // A code without a rate has no order, so both operators return false in both directions. Two
    // false results therefore do not mean equal times.
    for (const CTimeCode& unknown : {tc(0, 0, 0, 0, 0), tc(9, 5, 0, 0, 0)}) {
        EXPECT_FALSE(unknown < a);
        EXPECT_FALSE(unknown > a);
        EXPECT_FALSE(a < unknown);
        EXPECT_FALSE(a > unknown);
    }
}

TEST(TimeCode, Arithmetic)
{
    CTimeCode t = tc(3, 23, 59, 59, 24);
    // Addition wraps at midnight: 2159999 + 2 leaves frame 1.
    t += tc(3, 0, 0, 0, 2);
    EXPECT_EQ(t, tc(3, 0, 0, 0, 1));

    t = tc(3, 0, 0, 1, 0);
    // Subtraction stops at zero here and does not wrap to the previous day.
    t -= tc(3, 0, 0, 2, 0);
    EXPECT_EQ(t, tc(3, 0, 0, 0, 0));

    t = tc(3, 0, 0, 1, 0);
    // Three frames at 50 fps are 1.5 at 25: rounding up adds 2, and rounding down below takes away
    // 1.
    t.addAssign(tc(6, 0, 0, 0, 3), true);
    EXPECT_EQ(t, tc(3, 0, 0, 1, 2));
    t.subtractAssign(tc(6, 0, 0, 0, 3), false);
    EXPECT_EQ(t, tc(3, 0, 0, 1, 1));

    const CTimeCode start = tc(3, 0, 0, 10, 0);
    EXPECT_EQ(start.plus(tc(3, 0, 0, 5, 0), false, false), tc(3, 0, 0, 15, 0));
    // The last flag takes one frame off the sum, giving the last frame covered and not the one
    // after it. With a zero duration nothing is taken off, so start comes back unchanged.
    EXPECT_EQ(start.plus(tc(3, 0, 0, 5, 0), false, true), tc(3, 0, 0, 14, 24));
    EXPECT_EQ(start.plus(tc(3, 0, 0, 0, 0), false, true), start);
    EXPECT_EQ(tc(3, 0, 0, 0, 0).plus(tc(3, 0, 0, 0, 1), false, true), tc(3, 0, 0, 0, 0));
    EXPECT_EQ(start + tc(6, 0, 0, 0, 3), tc(3, 0, 0, 10, 1));
    EXPECT_EQ(start.plus(tc(6, 0, 0, 0, 3), true, false), tc(3, 0, 0, 10, 2));

    EXPECT_TRUE((tc(3, 1, 0, 0, 0) - tc(3, 0, 59, 59, 0)).isZero());
    // The flag counts the end frame too: 25 frames become 26. An end before the start counts as
    // zero, plus that one frame.
    EXPECT_EQ(tc(3, 0, 0, 0, 0).durationTo(tc(3, 0, 0, 1, 0), true), tc(3, 0, 0, 1, 1));
    EXPECT_EQ(tc(3, 0, 0, 1, 0).durationTo(tc(3, 0, 0, 0, 0), true), tc(3, 0, 0, 0, 1));
    // At the end's code: the start frame at 25 is two frames at 50.
    EXPECT_EQ(tc(3, 0, 0, 0, 0).durationTo(tc(6, 0, 0, 1, 0), true), tc(6, 0, 0, 1, 2));
    // The extra frame at 50 fps is half a frame at 25 and rounds down to nothing.
    EXPECT_EQ(tc(6, 0, 0, 0, 0).durationTo(tc(3, 0, 0, 1, 0), true), tc(3, 0, 0, 1, 0));
}

TEST(TimeCode, ConstructionAndConversion)
{
    const CTimeCode src = tc(3, 0, 0, 1, 10);
    EXPECT_EQ(CTimeCode(6, src, true, false), tc(6, 0, 0, 1, 20));
    // With the third argument false nothing is converted, and the result equals src even though
    // another code was passed.
    EXPECT_EQ(CTimeCode(6, src, false, false), src);
    EXPECT_EQ(CTimeCode(3, src, true, false), src);
    EXPECT_EQ(CTimeCode(3, tc(6, 0, 0, 0, 3), true, false), tc(3, 0, 0, 0, 1));
    EXPECT_EQ(CTimeCode(3, tc(6, 0, 0, 0, 3), true, true), tc(3, 0, 0, 0, 2));
    CTimeCode t(50);
    // One minute at code 5 is frame 1800, whose label at code 50 is ;02.
    t.assignConverted(tc(5, 0, 1, 0, 0), true, false);
    EXPECT_EQ(t.toString(), "00:01:00;02");

    EXPECT_EQ(CTimeCode(3, std::int64_t(50), 6), tc(3, 0, 0, 1, 0));
    // Source rate 0 means the count is already at the timecode's own rate: 50 frames are two
    // seconds at 25 fps.
    EXPECT_EQ(CTimeCode(3, std::int64_t(50), 0), tc(3, 0, 0, 2, 0));
    t = tc(3, 1, 2, 3, 4);
    t.clear();
    EXPECT_TRUE(t.isZero());
    EXPECT_EQ(t.rate, 3);
    EXPECT_EQ(tc(3, 0, 0, 1, 0).toFrames(6, false), 50);
    // Frame 51 is past the end of the second but still counts as 51; half of it, 25.5, rounds up
    // to 26.
    EXPECT_EQ(tc(6, 0, 0, 0, 51).toFrames(3, true), 26);
}

// Text from files is parsed strictly: only "hh:mm:ss:ff" (':', ';' or '.') with
// two digits a field, each below its limit, says a time.
TEST(TimeCode, StrictTextParsing)
{
    struct Case {
        int code;
        const char* text;
        bool time;
        int hours, minutes, seconds, frames;
    } cases[] = {
        {3, "01:00:00:00", true, 1, 0, 0, 0},  {3, "23:59:59:24", true, 23, 59, 59, 24},
        {50, "01:00:00;00", true, 1, 0, 0, 0}, {50, "01:00:00.15", true, 1, 0, 0, 15},
        {50, "00:01:00;00", true, 0, 1, 0, 2}, // a skipped label: the next one
        {0, "01:02:03:59", true, 1, 2, 3, 59}, {3, " 1:00:00:00", false, 0, 0, 0, 0},
        {3, "1:00:00:00", false, 0, 0, 0, 0},  {3, "01:00:00:00 ", false, 0, 0, 0, 0},
        {3, "01:00:00", false, 0, 0, 0, 0},    {3, "", false, 0, 0, 0, 0},
        {3, "01x02y03z04", false, 0, 0, 0, 0}, {3, "A0:00:00:00", false, 0, 0, 0, 0},
        {3, "24:00:00:00", false, 0, 0, 0, 0}, {3, "00:60:00:00", false, 0, 0, 0, 0},
        {3, "00:00:60:00", false, 0, 0, 0, 0}, {3, "00:00:00:25", false, 0, 0, 0, 0},
        {0, "00:00:00:60", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A value no case produces, so the check below also shows that refused text leaves out
        // untouched, rate included. Code 0 has no frame rate, yet frames are still limited to
        // below 60.
        CTimeCode out(8);
        out.hours = 9;
        EXPECT_EQ(CTimeCode::fromText(c.code, c.text, out), c.time);
        EXPECT_EQ(out, c.time ? tc(c.code, c.hours, c.minutes, c.seconds, c.frames) : tc(8, 9, 0, 0, 0));
    }
}
