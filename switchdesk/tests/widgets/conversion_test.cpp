/*
 * Checks the value and position conversions, the colour text, the flip-flop timer and the
 * transition style model by calling them directly. The conversion tables run both ways, so
 * toPosition and toValue must undo one another within the range. Timer ticks are invoked by hand
 * and no event loop runs. UserModel is a single shared instance, so what its test stores there
 * stays for the rest of the process.
 */
#include "Conversion.h"
#include "TimerFlipFlop.h"

#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>

TEST(LinearConversion, Table)
{
    struct Row {
        double min, max, pmin, pmax;
        double value, position; // value -> position and back
    };
    // Either end of a range may be the larger one. In the last row 50 lies 150/200 = 0.75 of the
    // way from -100 to 100, and the positions run down from 1000, which gives 1000 - 750 = 250.
    const Row rows[] = {
        {0, 1, 0, 10000, 0.25, 2500},
        {0, 1, 0, 10000, 0.75, 7500},
        {10, 0, 0, 1, 10, 0},
        {10, 0, 0, 1, 0, 1},
        {0, 1, 0, 100, 2, 200},    // outside the range: no clamping
        {-1, 1, 0, 400, -1.5, -100},
        {-100, 100, 1000, 0, 50, 250},
    };
    for (const Row& r : rows) {
        LinearConversion c(r.min, r.max, r.pmin, r.pmax);
        EXPECT_DOUBLE_EQ(c.toPosition(r.value), r.position);
        EXPECT_DOUBLE_EQ(c.toValue(r.position), r.value);
    }
}

TEST(Conversion, SettersRememberWithoutClamping)
{
    LinearConversion c(0, 1, 0, 10000);
    // A fresh conversion holds 0 for both, and each setter then works out the other half of the
    // pair from the current range.
    EXPECT_EQ(c.value(), 0);
    EXPECT_EQ(c.position(), 0);
    c.setValue(0.5);
    EXPECT_DOUBLE_EQ(c.position(), 5000);
    c.setPosition(12000);
    EXPECT_DOUBLE_EQ(c.value(), 1.2);
    c.setRange(0, 2, 0, 10000); // the range changes, the stored pair stays
    EXPECT_DOUBLE_EQ(c.value(), 1.2);
    EXPECT_DOUBLE_EQ(c.position(), 12000);
    // Later conversions do use the new range: 1 is half of 0 to 2, hence 5000, where the old range
    // would have given 10000.
    EXPECT_DOUBLE_EQ(c.toPosition(1), 5000);
}

TEST(LinearConversion, EmptyRangeGivesFiniteNumbers)
{
    // The first has no width in its values, the second none in its positions, so a plain division
    // would be by 3 - 3 or 5 - 5. The result is left open and only has to be finite.
    LinearConversion valueEmpty(3, 3, 0, 10);
    LinearConversion positionEmpty(0, 1, 5, 5);
    for (double x : {-1.0, 0.0, 0.5, 7.0}) {
        EXPECT_TRUE(std::isfinite(valueEmpty.toPosition(x)));
        EXPECT_TRUE(std::isfinite(valueEmpty.toValue(x)));
        EXPECT_TRUE(std::isfinite(positionEmpty.toPosition(x)));
        EXPECT_TRUE(std::isfinite(positionEmpty.toValue(x)));
    }
}

TEST(ExponentialConversion, CurveClampsAndRoundTrips)
{
    ExponentialConversion c;
    c.setRange(0, 10, 0, 1);
    struct Row {
        double value, position;
    };
    // The logarithm's argument falls evenly from 30 at value 0 to 21 at value 10, so 5 gives 25.5
    // and a position of about 0.4557 instead of the linear 0.5.
    const Row rows[] = {{0, 0}, {10, 1}, {5, (std::log(25.5) - std::log(30)) / (std::log(21) - std::log(30))}};
    for (const Row& r : rows) {
        EXPECT_NEAR(c.toPosition(r.value), r.position, 1e-12);
        EXPECT_NEAR(c.toValue(r.position), r.value, 1e-9);
    }
    EXPECT_NEAR(c.toPosition(5), 0.456, 5e-4);
    // Unlike the linear conversion, this one holds its results to the ends of the range in both
    // directions.
    EXPECT_DOUBLE_EQ(c.toPosition(11), 1.0);   // above the maximum
    EXPECT_DOUBLE_EQ(c.toPosition(-3), 0.0);
    EXPECT_DOUBLE_EQ(c.toValue(-0.5), 0.0);    // below the minimum position
    EXPECT_DOUBLE_EQ(c.toValue(1.5), 10.0);

    ExponentialConversion fader;
    // A range that crosses zero must round-trip too, so the curve cannot depend on the minimum
    // being 0.
    fader.setRange(-60, 6, 0, 1000);
    for (double v = -60; v <= 6; v += 3.3)
        EXPECT_NEAR(fader.toValue(fader.toPosition(v)), v, 1e-9);

    ExponentialConversion unitSpan; // 0..1 onto 0..1: degenerate but finite
    for (double x : {0.0, 0.3, 1.0}) {
        EXPECT_TRUE(std::isfinite(unitSpan.toPosition(x)));
        EXPECT_TRUE(std::isfinite(unitSpan.toValue(x)));
    }
}

TEST(ColourToHexString, Table)
{
    EXPECT_EQ(colourToHexString(QColor(0, 0, 0)), QStringLiteral("#000000"));
    EXPECT_EQ(colourToHexString(QColor(212, 31, 46)), QStringLiteral("#d41f2e"));
    EXPECT_EQ(colourToHexString(QColor(255, 144, 0)), QStringLiteral("#ff9000"));
    // Alpha is dropped from the text, and single-digit parts are padded to two digits.
    EXPECT_EQ(colourToHexString(QColor(1, 2, 3, 4)), QStringLiteral("#010203"));
}

TEST(TimerFlipFlop, ListenersShareThePhase)
{
    TimerFlipFlop timer;
    QList<bool> a, b;
    QObject::connect(&timer, &TimerFlipFlop::timeoutFlipFlop, [&](bool on) { a << on; });
    QObject::connect(&timer, &TimerFlipFlop::timeoutFlipFlop, [&](bool on) { b << on; });
    EXPECT_FALSE(timer.isActive());
    timer.activate(333);
    EXPECT_TRUE(timer.isActive());
    EXPECT_FALSE(timer.isSingleShot());
    EXPECT_EQ(timer.interval(), 333);
    // Drive the ticks by hand: no waiting on the clock.
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
    EXPECT_EQ(a, (QList<bool>{true, false, true}));
    EXPECT_EQ(a, b);
    // Three ticks have left the phase at true. Restarting must not reset it, or listeners already
    // blinking would jump.
    timer.activate(200); // running: new interval, same phase
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 200);
    EXPECT_TRUE(timer.phase());
}

TEST(UserModel, FlushInBlockOrderAndRepeats)
{
    UserModel* model = UserModel::instance();
    EXPECT_EQ(model, UserModel::instance());
    QList<QPair<int, QMXSwitcherTransitionStyle>> seen;
    auto connection = QObject::connect(model, &UserModel::activeTransitionStyleChanged,
                                       [&](int block, QMXSwitcherTransitionStyle style) { seen.append({block, style}); });
    // Nothing is sent for blocks without a stored style. This holds only while no earlier test in
    // the process has set one.
    model->flushActiveTransitionStyle();
    EXPECT_TRUE(seen.isEmpty());
    model->setActiveTransitionStyle(1, QMXSwitcherTransitionStyle(0x77697065)); // 'wipe'
    model->setActiveTransitionStyle(0, QMXSwitcherTransitionStyle(0x6d697878)); // 'mixx'
    model->setActiveTransitionStyle(0, QMXSwitcherTransitionStyle(0x6d697878)); // same again: emitted again
    EXPECT_EQ(seen.size(), 3);
    seen.clear();
    // Block 1 was set first, yet the flush goes by block number and sends the latest style once
    // for each stored block.
    model->flushActiveTransitionStyle();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], qMakePair(0, QMXSwitcherTransitionStyle(0x6d697878)));
    EXPECT_EQ(seen[1], qMakePair(1, QMXSwitcherTransitionStyle(0x77697065)));
    // The model outlives this test and the lambda refers to the local list, so the connection has
    // to be cut before the list goes.
    QObject::disconnect(connection);
}
