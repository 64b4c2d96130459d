/*
 * Pins down the value types that describe media: picture and audio formats, rational times, frame
 * rates and their codes, encoding parameter strings, and the comparison of one format with
 * another. Most tests are tables of inputs and expected results run through a single loop, with
 * video() building the formats. Times and frame durations are fractions, a count over a scale, so
 * the same rate can be written in several ways and must still compare as equal.
 */
#include <gtest/gtest.h>

#include "medialib/FourCC.h"
#include "medialib/FrameTiming.h"
#include "medialib/MediaFormat.h"

using namespace MediaLib;

namespace {

// The frame rate is scale divided by duration, so 1001 and 30000 give 29.97 frames a second. Audio
// stays at its defaults, which keeps it out of the comparisons unless a test sets it.
MediaFormat video(uint32_t w, uint32_t h, int64_t duration, int64_t scale, uint32_t fieldOrder = 1,
                  uint32_t codec = image2vuy)
{
    MediaFormat f;
    f.frameDuration = duration;
    f.frameDurationScale = scale;
    f.image.codec = codec;
    f.image.width = w;
    f.image.height = h;
    f.image.fieldOrder = fieldOrder;
    return f;
}

} // namespace

TEST(MediaFormat, DefaultsAndClear)
{
    MediaFormat f;
    EXPECT_EQ(f.frameDurationScale, 120000);
    // The default duration is 0, which counts as a rate of 0 and not as a division by zero.
    EXPECT_TRUE(f.hasFrameRate(0.0f));
    EXPECT_FALSE(f.hasFrameRate(25.0f));
    EXPECT_EQ(f.timeCodeRate(false), 0u);
    // 90000 differs from the default of 120000, so the check after clear() can tell a kept scale
    // from one reset to its default.
    f.frameDurationScale = 90000;
    f.frameDuration = 3600;
    f.image.encodingParameters = "x";
    f.clear();
    EXPECT_EQ(f.frameDurationScale, 90000);
    EXPECT_EQ(f.frameDuration, 0);
    EXPECT_TRUE(f.image.encodingParameters.empty());
    // The result is a code, not frames per second: 25 frames a second has code 3, and 30000/1001
    // with drop frame has code 50.
    EXPECT_EQ(video(1920, 1080, 1000, 25000).timeCodeRate(false), 3u);
    EXPECT_EQ(video(1920, 1080, 1001, 30000).timeCodeRate(true), 50u);
}

TEST(MediaFormat, RowBytesAndSampleFrames)
{
    // v210 packs 48 pixels into 128 bytes, so 1920 pixels take 40 blocks, 5120 bytes, and a single
    // pixel still takes a full block. R10b rounds up to 256 bytes: 65 pixels need 260 and get 512.
    // H.264 has no row size of its own and gives 0 unless rowBytes is set.
    struct {
        uint32_t codec, width, rowBytes, expected;
    } rows[] = {
        {imageV210, 1920, 0, 5120}, {imageR210, 1920, 0, 7680}, {image2vuy, 1920, 0, 3840},
        {imageBgra, 1920, 0, 7680}, {imageRgb24, 10, 0, 30},     {imageH264, 1920, 0, 0},
        {imageH264, 1920, 1234, 1234}, {imageV210, 1, 0, 128},  {imageR10b, 65, 0, 512},
    };
    for (const auto& r : rows) {
        ImageFormat f;
        f.codec = r.codec;
        f.width = r.width;
        f.rowBytes = r.rowBytes;
        EXPECT_EQ(f.bytesPerRow(), r.expected) << r.codec << " " << r.width;
    }
    // The size is bytes per sample times channels, as in 3 * 2 = 6 for 24-bit stereo. AAC is
    // compressed, has no fixed size per sample and gives 0.
    struct {
        uint32_t codec, channels, expected;
    } audio[] = {{audioPcm24, 2, 6}, {audioPcm16, 2, 4}, {audioPcm8, 3, 3}, {audioPcm32, 16, 64}, {audioAac, 2, 0}};
    for (const auto& a : audio) {
        AudioFormat f;
        f.codec = a.codec;
        f.channelCount = a.channels;
        EXPECT_EQ(f.bytesPerSampleFrame(), a.expected);
    }
}

TEST(MediaFormat, SwapPairLayout)
{
    ImageFormat f;
    f.codec = image2vuy;
    f.width = 3840;
    f.height = 1080;
    // Flag 0x1 goes with the double-width layout and 0x4 with the double-height one. The swap
    // trades one for the other, halves one dimension and doubles the other, and must carry
    // unrelated bits such as 0x100 along. A second swap restores the start.
    f.flags = 0x1 | 0x100;
    ASSERT_TRUE(f.swapPairLayout());
    EXPECT_EQ(f.width, 1920u);
    EXPECT_EQ(f.height, 2160u);
    EXPECT_EQ(f.flags, 0x4u | 0x100u);
    ASSERT_TRUE(f.swapPairLayout());
    EXPECT_EQ(f.width, 3840u);
    EXPECT_EQ(f.flags, 0x1u | 0x100u);

    ImageFormat both = f;
    // Exactly one of the two layout flags has to be set; with both or neither there is no telling
    // which way to swap.
    both.flags = 0x5;
    EXPECT_FALSE(both.swapPairLayout());
    ImageFormat neither = f;
    neither.flags = 0;
    EXPECT_FALSE(neither.swapPairLayout());
    ImageFormat padded = f;
    // A 2vuy row of 3840 pixels is naturally 7680 bytes.
    padded.rowBytes = 8000; // not the natural size: left alone
    EXPECT_FALSE(padded.swapPairLayout());
    EXPECT_EQ(padded.rowBytes, 8000u);
    EXPECT_EQ(padded.width, 3840u);
}

TEST(MediaTime, Arithmetic)
{
    // 4004/120000 and 1001/30000 are the same time, and c is one tick shorter. Comparison
    // therefore has to work on the values, not on the stored counts.
    MediaTime a(4004, 120000), b(1001, 30000), c(4003, 120000);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(c < b);
    EXPECT_FALSE(b < a);
    EXPECT_EQ(b.inScale(120000), 4004);
    // Two thirds of a tick is cut down to 0, not rounded to 1. A scale of 0 on the next line also
    // gives 0.
    EXPECT_EQ(MediaTime(1, 3).inScale(2), 0);
    EXPECT_EQ(MediaTime(5, 0).inScale(2), 0);
    // Ten seconds hold 1200000 / 4004 = 299.7 frames. The second argument chooses between rounding
    // down to 299 and up to 300, and a frame length of zero counts as 0 frames.
    MediaTime ten(1200000, 120000);
    EXPECT_EQ(ten.countOf(MediaTime(4004, 120000), false), 299);
    EXPECT_EQ(ten.countOf(MediaTime(4004, 120000), true), 300);
    EXPECT_EQ(ten.countOf(MediaTime(1001, 30000), false), 299);
    EXPECT_EQ(ten.countOf(MediaTime(0, 30000), true), 0);
    // The sum takes the scale of the left operand: 1001/30000 becomes 4004/120000 before it is
    // added.
    MediaTime sum = a + b;
    EXPECT_EQ(sum.value, 8008);
    EXPECT_EQ(sum.scale, 120000);
    EXPECT_EQ((a - b).value, 0);
    // One second is added as 48000 ticks, again in the left operand's scale.
    MediaTime acc(0, 48000);
    EXPECT_EQ(acc += MediaTime(1, 1), 48000);
    EXPECT_EQ(acc.value, 48000);
}

// A time further than the new scale can count (a seek far past a file's end,
// a file's huge duration or time scale) ends at the last count of its sign,
// so it still compares as later (or earlier) than every time in range.
TEST(MediaTime, FarTimesEndAtTheLastCount)
{
    // In the second row a third of INT64_MAX times 7 is more than 64 bits can hold. The last row
    // is large but fits, 2^20 * 2^40 = 2^60, and must come out exact, not clamped.
    struct Case {
        MediaTime time;
        int64_t scale;
        int64_t expected;
    } cases[] = {
        {{INT64_MAX / 2, 1}, 120000, INT64_MAX},
        {{INT64_MAX, 3}, 7, INT64_MAX},
        {{-INT64_MAX / 2, 1}, 120000, INT64_MIN},
        {{INT64_MAX / 2, 1}, -2, INT64_MIN},
        {{1 << 20, 1}, int64_t(1) << 40, int64_t(1) << 60},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.time.inScale(c.scale), c.expected) << c.time.value << "/" << c.time.scale << " in " << c.scale;
    EXPECT_TRUE(MediaTime(0, 120000) < MediaTime(INT64_MAX / 2, 1));
    EXPECT_TRUE(MediaTime(-INT64_MAX / 2, 1) < MediaTime(0, 120000));
}

TEST(EncodingParameters, FormatAndParse)
{
    EXPECT_EQ(formatEncodingParameters(3, 8000), "1;3;8000");
    // Both start at a value the string does not contain, so the checks show that the parser really
    // wrote them.
    unsigned preset = 99, bitrate = 99;
    EXPECT_TRUE(parseEncodingParameters("1;3;8000", preset, bitrate));
    EXPECT_EQ(preset, 3u);
    EXPECT_EQ(bitrate, 8000u);
    // A false result does not mean untouched outputs: values out of range, such as preset 101 or
    // bitrate 100001, are still stored, so callers must look at the result first. The limits 100
    // and 100000 themselves are allowed. The variables carry over between rows, so the zeros after
    // 100 and 100000 show that an empty string resets them.
    struct {
        const char* text;
        bool ok;
        unsigned preset, bitrate;
    } cases[] = {
        {"2;3;8000", false, 3, 8000}, {"1;101;8000", false, 101, 8000}, {"1;3;100001", false, 3, 100001},
        {"1;100;100000", true, 100, 100000}, {"", false, 0, 0}, {"1; 3;8000", false, 0, 0},
        {"1;3;8000;5", false, 3, 8000}, {"1;-3;8000", false, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseEncodingParameters(c.text, preset, bitrate), c.ok) << c.text;
        EXPECT_EQ(preset, c.preset) << c.text;
        EXPECT_EQ(bitrate, c.bitrate) << c.text;
    }
}

TEST(FrameRates, DropFrameAndRateCodes)
{
    EXPECT_TRUE(video(0, 0, 1001, 30000).isDropFrameRate());
    EXPECT_TRUE(video(0, 0, 1001, 60000).isDropFrameRate());
    EXPECT_FALSE(video(0, 0, 1000, 30000).isDropFrameRate());
    // A duration of 0 means no frame rate, whatever the scale says.
    EXPECT_FALSE(video(0, 0, 0, 30000).isDropFrameRate());
    // The expected rate is a whole number, cut down from the real one: 29 for 29.97 and 23 for
    // 23.98. It can ask for half the media's rate, so 50 frames a second gives code 3 when 25 is
    // expected but 6 when 50 is; -1 leaves the choice to the media's own rate. Rates without a
    // code, such as 7, give 0.
    struct {
        uint32_t duration, scale;
        bool drop;
        int expected;
        uint32_t code;
    } codes[] = {
        {0, 30000, true, 30, 0},      {1000, 25000, false, 25, 3}, {1000, 50000, false, 25, 3},
        {1000, 50000, false, -1, 6},  {1000, 50000, false, 50, 6}, {1001, 60000, true, 29, 50},
        {1001, 60000, false, 59, 7},  {1001, 30000, true, -1, 50}, {1001, 24000, false, 23, 1},
        {1000, 60000, false, 30, 5},  {1, 7, false, -1, 0},
    };
    for (const auto& c : codes)
        EXPECT_EQ(rateCodeForFrameRate(c.duration, c.scale, c.drop, c.expected), c.code)
            << c.duration << "/" << c.scale << " expected " << c.expected;
}

TEST(FormatMatching, Cases)
{
    MediaFormat ntsc = video(720, 486, 1001, 30000, 3);
    MediaFormat ntsc480 = video(720, 480, 1001, 30000, 2);
    MediaFormat hd30 = video(1920, 1080, 1000, 30000);
    MediaFormat hd2997 = video(1920, 1080, 1001, 30000);
    MediaFormat film = video(1920, 1080, 1001, 24000);
    // The same rate as film in another scale: 5005/120000 equals 1001/24000.
    MediaFormat film120k = video(1920, 1080, 5005, 120000);
    MediaFormat sbs = video(3840, 1080, 1001, 24000);
    sbs.image.flags = 0x1;
    MediaFormat upper = video(1920, 1080, 1000, 25000, 2), lower = video(1920, 1080, 1000, 25000, 3);
    MediaFormat prog = video(1920, 1080, 1000, 25000, 1), prog4 = video(1920, 1080, 1000, 25000, 4);

    // The members are references, so the formats above must outlive the table. Field orders 2 and
    // 3 match each other, but neither 1 and 2 nor 1 and 4 do. 486 and 480 lines match even with
    // matchExactSize. The double-width sbs matches film only in the loose comparison.
    struct {
        const MediaFormat &a, &b;
        unsigned flags;
        bool matches, strict;
    } cases[] = {
        {hd2997, hd30, 0, false, false},       {film, film120k, 0, true, true},
        {ntsc, ntsc480, 0, true, true},        {ntsc, ntsc480, matchExactSize, true, true},
        {sbs, film, 0, true, false},           {upper, lower, 0, true, true},
        {prog, upper, 0, false, false},        {prog, prog4, 0, false, false},
        {prog, upper, matchSkipFieldOrder, true, true}, {hd2997, hd30, matchSkipFrameRate, true, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        EXPECT_EQ(cases[i].a.matches(cases[i].b, cases[i].flags), cases[i].matches) << "case " << i;
        EXPECT_EQ(cases[i].a.strictMatches(cases[i].b, cases[i].flags), cases[i].strict) << "case " << i;
    }

    MediaFormat v210 = video(1920, 1080, 1000, 25000, 1, imageV210);
    MediaFormat yuv = video(1920, 1080, 1000, 25000, 1, image2vuy);
    MediaFormat r210 = video(1920, 1080, 1000, 25000, 1, imageR210);
    MediaFormat h264 = video(1920, 1080, 1000, 25000, 1, imageH264);
    // v210 and 2vuy are both 4:2:2 YUV and so share a class, while r210 is RGB and H.264 is
    // compressed. matchSameCodec is narrower and wants the identical code.
    EXPECT_TRUE(v210.strictMatches(yuv, matchSameCodecClass));
    EXPECT_FALSE(v210.strictMatches(r210, matchSameCodecClass));
    EXPECT_FALSE(v210.strictMatches(h264, matchSameCodecClass));
    EXPECT_FALSE(v210.strictMatches(yuv, matchSameCodec));
    EXPECT_FALSE(v210.matches(yuv, matchSameCodec));
    MediaFormat enc = v210;
    // Differing parameters count only when the flag asks for them.
    enc.image.encodingParameters = "1;3;8000";
    EXPECT_FALSE(enc.strictMatches(v210, matchSameEncodingParameters));
    EXPECT_TRUE(enc.strictMatches(v210, 0));
    MediaFormat stereo = v210;
    // The stereo mode is compared without any flag asking for it.
    stereo.stereoMode = 1;
    EXPECT_FALSE(stereo.strictMatches(v210, matchSkipFrameRate));

    EXPECT_TRUE(isRgbCodec(imageBgra));
    EXPECT_FALSE(isRgbCodec(image2vuy));
    EXPECT_TRUE(isYuv422Codec(imageYuv8Alt));
    EXPECT_FALSE(isYuv422Codec(imageR10l));
}

TEST(FormatMatching, FindMatchingFormat)
{
    std::vector<DisplayModeInfo> modes(3);
    // Modes 1 and 2 have the same picture and differ only in audio, so the audio flag and the
    // starting index decide which one is found.
    modes[0].format = video(1920, 1080, 1000, 25000, 2);
    modes[1].format = video(1920, 1080, 1000, 50000);
    modes[2].format = video(1920, 1080, 1000, 50000);
    modes[2].format.audio.codec = audioPcm16;
    MediaFormat wanted = video(1920, 1080, 1000, 50000);
    size_t index = 99;
    EXPECT_TRUE(findMatchingFormat(modes, wanted, 0, index));
    EXPECT_EQ(index, 1u);
    // The last argument is the index at which the search starts, so mode 1 is passed over.
    EXPECT_TRUE(findMatchingFormat(modes, wanted, 0, index, 2));
    EXPECT_EQ(index, 2u);
    index = 99;
    EXPECT_TRUE(findMatchingFormat(modes, wanted, matchSameAudio | matchStrict, index));
    EXPECT_EQ(index, 1u);
    wanted.audio.codec = audioPcm16;
    EXPECT_TRUE(findMatchingFormat(modes, wanted, matchSameAudio, index));
    EXPECT_EQ(index, 2u);
    wanted = video(1280, 720, 1000, 50000);
    // A failed search must leave the caller's index alone, which 99 makes visible.
    index = 99;
    EXPECT_FALSE(findMatchingFormat(modes, wanted, 0, index));
    EXPECT_EQ(index, 99u);
}

TEST(FrameTiming, DefaultsAndCodecIds)
{
    FrameTiming t;
    EXPECT_EQ(t.time.value, 0);
    EXPECT_EQ(t.time.scale, 120000);
    EXPECT_EQ(t.rate, -1.0);
    EXPECT_FALSE(t.firstMarker || t.secondMarker || t.thirdMarker);
    // No timecode: 00:00:00:00 with rate code 0.
    EXPECT_TRUE(t.timeCode.isZero());
    EXPECT_EQ(t.timeCode.rate, 0);
    // Codes are case sensitive: R10b is known, R10B is not and gives 0. The first row is a plain
    // number, not four characters.
    struct {
        uint32_t pixelFormat, codec;
    } ids[] = {{32, 14},
               {fourCC("2vuy"), 16},
               {fourCC("v210"), 17},
               {fourCC("BGRA"), 18},
               {fourCC("r210"), 19},
               {fourCC("R10l"), 20},
               {fourCC("R10b"), 21},
               {fourCC("R10B"), 0},
               {0, 0}};
    for (const auto& i : ids) EXPECT_EQ(imageCodecForPixelFormat(i.pixelFormat), i.codec) << i.pixelFormat;
    // The first character lands in the highest byte: 'v' is 0x76 and '0' is 0x30.
    EXPECT_EQ(fourCC("v210"), 0x76323130u);
}
