// Level conversions, meter ballistics and the two knobs.
#include "AudioDials.h"
#include "AudioLevels.h"
#include "GraphicsControls.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Vector {
    double level;
    double position;
};

TEST(LevelConversion, FaderCurveMatchesItsTable)
{
    const VUFaderConversion c;
    for (const Vector& v : {Vector{-30, 21.1918}, {-40, 12.6656}, {-50, 5.9882}, {-59.9, 0.5493}, {-60, 0},
                            {-kInf, 0}, {-20, 33}, {0, 84.5385}, {-9, 61.3462}, {6, 100}})
        EXPECT_NEAR(c.toPosition(v.level), v.position, 5e-5) << v.level;
    EXPECT_EQ(c.toValue(0), -kInf);
    EXPECT_NEAR(c.toValue(0.001), -60.998, 5e-4);
    EXPECT_LT(c.toValue(0.001), -60.0);
    // Both ways agree along the travel.
    for (double level : {-55.0, -33.3, -20.0, -7.5, 0.0, 5.9})
        EXPECT_NEAR(c.toValue(c.toPosition(level)), level, 1e-9) << level;
}

TEST(LevelConversion, MeterCurveIsNotClampedAboveFullScale)
{
    const VUMeterConversion c;
    for (const Vector& v : {Vector{-9, 72.775}, {-30, 25.366}, {-40, 15.1603}, {-20, 39.5}, {0, 100}, {6, 118.15}})
        EXPECT_NEAR(c.toPosition(v.level), v.position, 5e-4) << v.level;
}

TEST(LevelConversion, RangesAreFixedOnceConfigured)
{
    VUFaderConversion c;
    c.setRange(0, 1, 0, 1);
    EXPECT_NEAR(c.toPosition(0), 84.5385, 5e-5);
    EXPECT_EQ(c.minimum(), -60);
    EXPECT_EQ(c.maximumPosition(), 100);
    EXPECT_EQ(c.value(), -60);
    EXPECT_EQ(c.position(), 0);
}

TEST(LevelDecay, HoldsHalfASecondThenFallsBelowTheScaleAndStops)
{
    EXPECT_EQ(LevelDecay::timer()->interval(), 25);
    EXPECT_TRUE(LevelDecay::timer()->isActive());
    LevelDecay d;
    d.level = -10.0;
    d.holdTicks = 0;
    for (int i = 0; i < 19; ++i)
        d.onTimeout();
    EXPECT_EQ(d.level, -10.0) << "held for 20 ticks";
    d.onTimeout();
    EXPECT_NEAR(d.level, -10.0 - 0.882353, 1e-5);

    LevelDecay low;
    low.level = -59.5;
    low.holdTicks = 20;
    low.onTimeout();
    EXPECT_NEAR(low.level, -60.382353, 1e-5);
    low.onTimeout();
    EXPECT_NEAR(low.level, -60.382353, 1e-5);

    LevelDecay never;
    for (int i = 0; i < 50; ++i)
        never.onTimeout();
    EXPECT_EQ(never.level, -kInf);
}

// ---------------------------------------------------------------- knobs

// The user turns a knob to a step.
void turn(SwitcherDial* dial, int step)
{
    dial->setSliderDown(true);
    dial->setValue(step);
    dial->setSliderDown(false);
}

TEST(AudioBalance, DeadZoneAndReadout)
{
    AudioBalance b;
    QSignalSpy values(&b, qOverload<double>(&AudioBalance::valueChanged));
    struct Case {
        int step;
        double emitted;
        int dialAfter;
        const char* readout;
    };
    for (const Case& c : {Case{3, 0.0, 0, ""}, {4, 0.02, 4, "+1"}, {-200, -1.0, -200, "-50"}, {200, 1.0, 200, "+50"},
                          {-3, 0.0, 0, ""}}) {
        values.clear();
        turn(b.dial(), c.step);
        ASSERT_EQ(values.count(), 1) << c.step;
        EXPECT_NEAR(values.at(0).at(0).toDouble(), c.emitted, 1e-12) << c.step;
        EXPECT_EQ(b.dial()->value(), c.dialAfter) << c.step;
        EXPECT_EQ(b.readoutText(), QString::fromLatin1(c.readout)) << c.step;
    }
}

TEST(AudioBalance, ValuesFromTheSwitcherMoveTheKnobQuietly)
{
    AudioBalance b;
    QSignalSpy values(&b, qOverload<double>(&AudioBalance::valueChanged));
    b.setValue(0.333);
    EXPECT_EQ(b.dial()->value(), 67);
    EXPECT_EQ(b.readoutText(), QStringLiteral("+16"));
    b.setValue(5.0);
    EXPECT_EQ(b.dial()->value(), 200);
    b.setValue(int(-3));
    EXPECT_EQ(b.dial()->value(), -12);
    // Held by the user: the switcher does not move it.
    b.dial()->setSliderDown(true);
    b.setValue(0.0);
    EXPECT_EQ(b.dial()->value(), -12);
    b.dial()->setSliderDown(false);
    EXPECT_EQ(values.count(), 0);
}

TEST(AudioMonitorFader, StepsFollowTheFaderCurve)
{
    AudioMonitorFader m;
    EXPECT_EQ(m.dial()->value(), 338) << "0 dB at start";
    EXPECT_EQ(m.readoutText(), QStringLiteral("+0.00"));
    QSignalSpy values(&m, &AudioMonitorFader::valueChanged);
    turn(m.dial(), 400);
    EXPECT_EQ(values.takeLast().at(0).toDouble(), 6.0);
    EXPECT_EQ(m.readoutText(), QStringLiteral("+6.00"));
    turn(m.dial(), 0);
    EXPECT_EQ(values.takeLast().at(0).toDouble(), -kInf);
    EXPECT_EQ(m.readoutText(), QStringLiteral("-inf"));
    turn(m.dial(), 200);
    const double mid = values.takeLast().at(0).toDouble();
    EXPECT_NEAR(mid * 5, std::round(mid * 5), 1e-9) << "a multiple of 0.2 dB";

    // From the switcher: -60.3 dB is the bottom.
    m.setValue(-60.3);
    EXPECT_EQ(m.dial()->value(), 0);
    EXPECT_EQ(m.readoutText(), QStringLiteral("-inf"));
    // A value on the current step changes neither knob nor read-out.
    m.setValue(-60.1);
    EXPECT_EQ(m.readoutText(), QStringLiteral("-inf"));
    EXPECT_EQ(values.count(), 0);
}

// The read-out says what the switcher holds even where two levels share a
// step of the knob.
TEST(AudioMonitorFader, TheReadoutShowsEveryLevelTheSwitcherReports)
{
    struct Case {
        double first, then;
        const char* readout;
    };
    for (const Case& c : {Case{-3.0, -3.05, "-3.05"}, {0.0, 0.02, "+0.02"}, {-60.0, -61.0, "-inf"},
                          {-61.0, -60.0, "-60.00"}, {6.0, 7.0, "+6.00"}}) {
        AudioMonitorFader m;
        QSignalSpy values(&m, &AudioMonitorFader::valueChanged);
        m.setValue(c.first);
        const int step = m.dial()->value();
        m.setValue(c.then);
        EXPECT_EQ(m.dial()->value(), step) << c.first << " and " << c.then << " share a step";
        EXPECT_EQ(m.readoutText().toStdString(), c.readout) << c.first << " then " << c.then;
        EXPECT_EQ(values.count(), 0);
    }
}

TEST(AudioGainText, SignsDecimalsAndLimits)
{
    EXPECT_EQ(audioGainText(1.5), QStringLiteral("+1.50"));
    EXPECT_EQ(audioGainText(-12.4), QStringLiteral("-12.40"));
    EXPECT_EQ(audioGainText(0), QStringLiteral("+0.00"));
    EXPECT_EQ(audioGainText(12), QStringLiteral("+6.00"));
    EXPECT_EQ(audioGainText(-75), QStringLiteral("-inf"));
    EXPECT_EQ(audioGainText(-kInf), QStringLiteral("-inf"));
    EXPECT_EQ(roundToFifthDb(-5.93), -6.0);
    EXPECT_EQ(roundToFifthDb(0.1), 0.2);
    EXPECT_EQ(roundToFifthDb(-0.1), -0.2);
}
} // namespace
