/*
 * Checks three helpers against results worked out independently of them: the box layouts of the
 * SuperSource presets, the display names of video mode codes, and an MD5 digest fed in pieces. The
 * fixed layouts go through expectBoxes, which converts fixed-point results to doubles, while a
 * sweep over the mode table asks only that boxes stay inside the frame. The MD5 test takes Qt's
 * hash as its reference.
 */
#include "SuperSourcePresets.h"
#include "VideoModeNames.h"

#include "util/FourCC.h"
#include "util/Md5.h"
#include "util/VideoModes.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using QMX::Util::fourcc;

namespace {

constexpr double kTolerance = 2e-5;

// Positions are box centres in a frame that runs from -numerator to +numerator across and from
// -denominator to +denominator vertically, and size scales the whole frame. One crop field is
// enough because expectBoxes wants equal left and right crops and zero at top and bottom.
struct ExpectedBox {
    bool enabled;
    double x, y, size;
    bool cropped;
    double cropLeftRight;
};

// A caller has to spell out all four boxes: a shorter list would be filled up with zeroed entries,
// whose size 0 fails against the 1.0 of a disabled box.
void expectBoxes(int preset, SuperSourceAspect aspect, const ExpectedBox (&expected)[4])
{
    SuperSourceBox boxes[4];
    superSourceLayoutPresetGeometry(preset, aspect, boxes);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("preset " + std::to_string(preset) + " aspect " + std::to_string(aspect.numerator) + ":" +
                     std::to_string(aspect.denominator) + " box " + std::to_string(i + 1));
        const SuperSourceBox& b = boxes[i];
        const ExpectedBox& e = expected[i];
        EXPECT_EQ(b.enabled, e.enabled);
        EXPECT_NEAR(superSourceFixedToDouble(b.x), e.x, kTolerance);
        EXPECT_NEAR(superSourceFixedToDouble(b.y), e.y, kTolerance);
        EXPECT_NEAR(superSourceFixedToDouble(b.size), e.size, kTolerance);
        EXPECT_EQ(b.cropped, e.cropped);
        EXPECT_EQ(b.cropTop, 0);
        EXPECT_EQ(b.cropBottom, 0);
        // The crop comes from a division by the size, which magnifies errors: near size 0.6859 the
        // crop moves about eleven times as far as the size, hence the wider tolerance.
        EXPECT_NEAR(superSourceFixedToDouble(b.cropLeft), e.cropLeftRight, 1e-4);
        EXPECT_EQ(b.cropLeft, b.cropRight);
    }
}

constexpr ExpectedBox kOff = {false, 0, 0, 1.0, false, 0};

} // namespace

TEST(SuperSourcePresets, SixteenByNine)
{
    const SuperSourceAspect wide{16, 9};
    // At 5/12 a box reaches 16 * 5/12 = 6.67 to each side and 3.75 up and down, so centres at 7.58
    // and 4.25 leave gaps of about 1.83 and 1.0 between neighbours.
    const double q = 5.0 / 12.0;
    expectBoxes(0, wide,
                {{true, -7.58, 4.25, q, false, 0},
                 {true, 7.58, 4.25, q, false, 0},
                 {true, -7.58, -4.25, q, false, 0},
                 {true, 7.58, -4.25, q, false, 0}});
    expectBoxes(1, wide,
                {{true, -7.16, 4.0, 4.0 / 9.0, false, 0},
                 {true, 7.16, -4.0, 4.0 / 9.0, false, 0},
                 {true, 7.16, 4.0, 0.3, false, 0},
                 {true, -7.16, -4.0, 0.3, false, 0}});
    // Strip: v = 32/3, h = 8 - (16/3 - 1.68) / 2, size h / 9.
    const double s0 = (8.0 - (16.0 / 3.0 - 1.68) / 2.0) / 9.0;
    // Scaled, the source is 32 * 0.6859 = 21.95 wide and must lose 11.28 to fit the 10.67 strip.
    // Half goes on each side, and dividing by the size turns that 5.64 back into unscaled source
    // units, 8.2246.
    const double crop = (32.0 * s0 - 32.0 / 3.0) / 2.0 / s0;
    EXPECT_NEAR(s0, 0.6859, 1e-4);
    EXPECT_NEAR(crop, 8.2246, 1e-4);
    expectBoxes(2, wide,
                {{true, -16.0 / 3.0, 0, s0, true, crop},
                 {true, 8.0, 4.25, 0.395, false, 0},
                 {true, 8.0, -4.25, 0.395, false, 0},
                 kOff});
    expectBoxes(3, wide, {{true, -6.32, 3.5, 0.5, false, 0}, {true, 6.32, -3.5, 0.5, false, 0}, kOff, kOff});
}

TEST(SuperSourcePresets, FourByThree)
{
    const SuperSourceAspect standard{4, 3};
    const double q = 5.0 / 12.0;
    const double y0 = 3.0 - 1.0 / 3.0 - 1.25;
    expectBoxes(0, standard,
                {{true, -1.895, y0, q, false, 0},
                 {true, 1.895, y0, q, false, 0},
                 {true, -1.895, -y0, q, false, 0},
                 {true, 1.895, -y0, q, false, 0}});
    EXPECT_NEAR(y0, 1.416667, 1e-6);
    // Below an aspect of 1.5 the strip is 0.895 N wide.
    SuperSourceBox boxes[4];
    superSourceLayoutPresetGeometry(2, standard, boxes);
    // The strip is 0.895 * 4 = 3.58 wide, so a centre at -1.79 puts its right edge on the middle
    // of the frame.
    EXPECT_NEAR(superSourceFixedToDouble(boxes[0].x), -1.79, kTolerance);
    const double s0 = superSourceFixedToDouble(boxes[0].size);
    EXPECT_NEAR(s0, (3.0 - 1.0 / 3.0 - (4.0 / 3.0 - 0.42) / 2.0) / 3.0, kTolerance);
    EXPECT_NEAR(superSourceFixedToDouble(boxes[0].cropLeft), (8.0 * s0 - 3.58) / 2.0 / s0, 1e-4);
}

TEST(SuperSourcePresets, EveryTableAspectStaysInsideTheFrame)
{
    for (std::size_t i = 0; i < QMX::Util::kVideoModeCount; ++i) {
        const auto& mode = QMX::Util::videoModeTable()[i];
        const SuperSourceAspect aspect{mode.aspectNumerator, mode.aspectDenominator};
        for (int preset = 0; preset < 4; ++preset) {
            SuperSourceBox boxes[4];
            superSourceLayoutPresetGeometry(preset, aspect, boxes);
            for (const SuperSourceBox& b : boxes) {
                if (!b.enabled)
                    continue;
                const double n = aspect.numerator, d = aspect.denominator;
                const double size = superSourceFixedToDouble(b.size);
                // The crop is in source units, so it is scaled before it is taken off: for preset
                // 2 at 16:9, 0.6859 * 16 - 8.2246 * 0.6859 = 5.33, half the strip.
                const double halfWidth = size * n - superSourceFixedToDouble(b.cropLeft) * size;
                EXPECT_LE(std::abs(superSourceFixedToDouble(b.x)) + halfWidth, n + 1e-4) << preset;
                EXPECT_LE(std::abs(superSourceFixedToDouble(b.y)) + size * d, d + 1e-4) << preset;
            }
        }
    }
}

TEST(SuperSourcePresets, UnknownPresetGivesDisabledRecords)
{
    for (int preset : {-1, 4, 100}) {
        SuperSourceBox boxes[4];
        // Stale values go in first, so the test fails if an unknown preset returns without writing
        // the records.
        boxes[0].enabled = true;
        boxes[0].x = 123;
        superSourceLayoutPresetGeometry(preset, {16, 9}, boxes);
        for (const SuperSourceBox& b : boxes) {
            EXPECT_FALSE(b.enabled);
            EXPECT_EQ(b.x, 0);
            EXPECT_EQ(b.y, 0);
            EXPECT_EQ(b.size, 1 << 24);
            EXPECT_FALSE(b.cropped);
        }
    }
}

TEST(VideoModeNames, TableAndUnknown)
{
    const std::pair<const char*, const char*> rows[] = {
        {"ntsc", "525i 59.94 NTSC"}, {"pall", "625i 50 PAL"}, {"ntsA", "525i 59.94 16:9"}, {"palA", "625i 50 16:9"},
        {"72p0", "720p 50"},         {"72p9", "720p 59.94"},  {"10i0", "1080i 50"},        {"10i9", "1080i 59.94"},
        {"10p3", "1080p 23.98"},     {"10p4", "1080p 24"},    {"10p5", "1080p 25"},        {"10p7", "1080p 29.97"},
        {"10p0", "1080p 50"},        {"10p9", "1080p 59.94"}, {"4H23", "2160p 23.98"},     {"4H24", "2160p 24"},
        {"4H25", "2160p 25"},        {"4H29", "2160p 29.97"}, {"4H50", "2160p 50"},        {"4H59", "2160p 59.94"},
    };
    for (const auto& row : rows) {
        const char* c = row.first;
        // The first character lands in the top byte. Going through uint8_t first keeps a signed
        // char from spreading its sign bit over the other bytes.
        const std::uint32_t code = std::uint32_t(std::uint8_t(c[0])) << 24 | std::uint32_t(std::uint8_t(c[1])) << 16 |
                                   std::uint32_t(std::uint8_t(c[2])) << 8 | std::uint32_t(std::uint8_t(c[3]));
        EXPECT_STREQ(videoModeName(code), row.second) << c;
    }
    EXPECT_STREQ(videoModeName(fourcc("4H59")), "2160p 59.94");
    EXPECT_STREQ(videoModeName(fourcc("4H60")), "UNKNOWN");
    EXPECT_STREQ(videoModeName(0), "UNKNOWN");
}

TEST(Md5, AgreesWithQtOnRandomBuffersAndSplits)
{
    std::mt19937 random(1992);
    for (int round = 0; round < 200; ++round) {
        std::vector<char> data(random() % 3000);
        for (char& c : data)
            c = char(random());
        QMX::Util::Md5Context context;
        QMX::Util::md5Init(&context);
        std::size_t at = 0;
        while (at < data.size()) {
            // Pieces are 0 to 199 bytes long, so an update may be empty, end inside a 64-byte
            // block or span several. An empty one just goes round the loop again.
            const std::size_t n = std::min<std::size_t>(random() % 200, data.size() - at);
            QMX::Util::md5Update(&context, data.data() + at, n);
            at += n;
        }
        std::uint8_t digest[16];
        QMX::Util::md5Final(digest, &context);
        const QByteArray expected =
            QCryptographicHash::hash(QByteArray(data.data(), int(data.size())), QCryptographicHash::Md5);
        ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(digest), 16), expected) << "length " << data.size();
    }
}
