#include "ProgramFont.h"
#include "SwitcherFrameRate.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
class TestFrameRate : public SwitcherFrameRate {
public:
    using SwitcherFrameRate::applyFrameRate;
};
} // namespace

TEST(FrameRateText, FramesToString)
{
    struct Case {
        int rate, frames;
        const char* text;
    } cases[] = {{25, 0, "0:00"}, {25, 5, "0:05"}, {25, 24, "0:24"}, {25, 25, "1:00"},
                 {25, 60, "2:10"}, {30, 59, "1:29"}, {30, 250, "8:10"}};
    for (const Case& c : cases)
        EXPECT_EQ(SwitcherFrameRate::framesToString(c.frames, c.rate), QString::fromLatin1(c.text))
            << c.rate << " " << c.frames;
}

TEST(FrameRateText, StringToFrames)
{
    struct Case {
        int rate;
        const char* text;
        int frames;
    } cases[] = {
        {25, "2:10", 60}, {25, "2.10", 60},  {30, "1:29", 59},  {30, "9:99", 250}, // 369 clamped
        {25, "-5", 0},    {25, "abc", 0},    {25, "1.5", 75},   {30, "1.5", 80},   // 1 s 50 frames
        {25, "25", 25},   {25, "125", 50},   {30, "0:29", 29},  {25, "", 0},
        {25, "1:", 25},   {25, "99999999999999999999", 0}, {25, "1e300.", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SwitcherFrameRate::stringToFrames(QString::fromLatin1(c.text), c.rate), c.frames)
            << c.rate << " '" << c.text << "'";
}

TEST(FrameRateText, EmitsOnlyOnChange)
{
    TestFrameRate rate;
    EXPECT_EQ(SwitcherFrameRate::instance(), &rate);
    QSignalSpy spy(&rate, &SwitcherFrameRate::frameRateChanged);
    rate.applyFrameRate(25);
    rate.applyFrameRate(30);
    rate.applyFrameRate(30);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 30);
    EXPECT_EQ(rate.framesToString(59), QStringLiteral("1:29"));
}

TEST(ProgramFont, FamiliesAreBuiltInAndSizesAreInPixels)
{
    ASSERT_EQ(addProgramFonts(), 4);
    // The resource names are the ones other programs of the suite load too.
    for (const char* file : {":/QMX-OpenSans-Light.ttf", ":/QMX-OpenSans-Regular.ttf", ":/QMX-OpenSans-Semibold.ttf",
                             ":/QMX-OpenSans-Bold.ttf"})
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(file))) << file;
    const QStringList families = QFontDatabase().families();
    for (const char* family : {"QMX Open Sans Light", "QMX Open Sans", "QMX Open Sans SemiBold", "QMX Open Sans Bold"})
        EXPECT_TRUE(families.contains(QString::fromLatin1(family))) << family;

    QFont f = programFont(5, 1);
    EXPECT_EQ(f.family(), QStringLiteral("QMX Open Sans"));
    EXPECT_EQ(f.weight(), 50);
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    EXPECT_DOUBLE_EQ(f.pointSizeF(), 13 * 72.0 / dpi);
    EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("QMX Open Sans"));

    QFont bold = programFont(0, 3);
    EXPECT_EQ(bold.family(), QStringLiteral("QMX Open Sans Bold"));
    EXPECT_EQ(bold.weight(), 75);
    EXPECT_DOUBLE_EQ(bold.pointSizeF(), 30 * 72.0 / dpi);
    EXPECT_EQ(QFontInfo(programFont(9, 0)).family(), QStringLiteral("QMX Open Sans Light"));
}
