// The strip fader: dB slider rules, gain field, peak read-out and meter.
#include "AudioDials.h"
#include "AudioFader.h"
#include "AudioTestSupport.h"
#include "GraphicsControls.h"
#include "PageTestSupport.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(AudioGainValidator, FixesUpToARangeWithSignAndDecimals)
{
    AudioGainValidator v;
    struct Case {
        const char* typed;
        const char* shown;
    };
    for (const Case& c : {Case{"12", "+6.00"}, {"-75", "-inf"}, {"1.5", "+1.50"}, {"-INF", "-inf"}, {"0", "+0.00"},
                          {"-12.4", "-12.40"}}) {
        QString text = QString::fromLatin1(c.typed);
        v.fixup(text);
        EXPECT_EQ(text, QString::fromLatin1(c.shown)) << c.typed;
    }
    QString junk = QStringLiteral("abc");
    int pos = 0;
    EXPECT_EQ(v.validate(junk, pos), QValidator::Invalid);
    QString inf = QStringLiteral("-Inf");
    EXPECT_EQ(v.validate(inf, pos), QValidator::Acceptable);
}

TEST(AudioFader, PeakReadout)
{
    bool red = false;
    EXPECT_EQ(AudioFader::peakText(-0.003, &red), QStringLiteral("-0.01"));
    EXPECT_TRUE(red);
    EXPECT_EQ(AudioFader::peakText(0.0, &red), QStringLiteral("0.00"));
    EXPECT_TRUE(red);
    EXPECT_EQ(AudioFader::peakText(-9.0, &red), QStringLiteral("-9.00"));
    EXPECT_FALSE(red);
    EXPECT_EQ(AudioFader::peakText(-60.5), QString());
    // A peak above full scale shows its own value, not "-0.01".
    EXPECT_EQ(AudioFader::peakText(0.004), QStringLiteral("0.00"));
    EXPECT_EQ(AudioFader::peakText(1.25), QStringLiteral("1.25"));

    AudioFader f;
    f.setVuLevels(-20, -20, -0.003, -30);
    EXPECT_EQ(f.peakReadout()->text(), QStringLiteral("-0.01"));
    EXPECT_EQ(f.peakReadout()->palette().color(QPalette::WindowText), UiColours::alertRed);
    f.setVuLevels(-20, -20, -40, -9);
    EXPECT_EQ(f.peakReadout()->text(), QStringLiteral("-9.00"));
    EXPECT_EQ(f.peakReadout()->palette().color(QPalette::WindowText), UiColours::levelGreen);
    f.setVuLevels(-70, -70, -60.5, -61);
    EXPECT_EQ(f.peakReadout()->text(), QString());
}

TEST(AudioFader, TypedGainIsFixedUpAndSent)
{
    AudioFader f;
    EXPECT_EQ(f.gainField()->text(), QStringLiteral("+0.00"));
    QSignalSpy gains(&f, &AudioFader::gainChanged);
    for (auto [typed, shown, level] : {std::tuple{"12", "+6.00", 6.0}, {"-75", "-inf", -kInf}, {"-3.3", "-3.30", -3.3}}) {
        f.gainField()->setText(QString::fromLatin1(typed));
        Q_EMIT f.gainField()->editingFinished();
        EXPECT_EQ(f.gainField()->text(), QString::fromLatin1(shown));
        ASSERT_FALSE(gains.isEmpty());
        EXPECT_EQ(gains.takeLast().at(0).toDouble(), level);
        EXPECT_EQ(f.fader()->value(), level);
    }
}

// Editing "finishes" whenever focus leaves the field: only a text that
// reads as another gain than the one shown is sent, once.
TEST(AudioFader, GainFieldSendsOnlyAChangedGain)
{
    struct Case {
        double shown;      // the switcher's gain, put on the fader
        const char* typed; // nullptr: the field is left as it is
        int sends;
        double level;
    };
    // clang-format off
    const Case cases[] = {
        {-12.4,    nullptr,  0, 0},
        {-12.3456, nullptr,  0, 0},  // shown rounded as -12.35: still no change
        {-12.4,    "-12.4",  0, 0},
        {-12.4,    "-12.40", 0, 0},
        {6.0,      "12",     0, 0},  // fixed up to the +6.00 shown
        {-kInf,    "-80",    0, 0},
        {-12.4,    "-3.3",   1, -3.3},
        {6.0,      "5",      1, 5.0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed ? c.typed : "(untouched)") + " over " + std::to_string(c.shown));
        AudioFader f;
        f.setGain(c.shown);
        QSignalSpy gains(&f, &AudioFader::gainChanged);
        if (c.typed) {
            f.gainField()->selectAll();
            QTest::keyClicks(f.gainField(), QString::fromLatin1(c.typed));
            QTest::keyClick(f.gainField(), Qt::Key_Return);
        }
        // Then focus leaves the field too.
        Q_EMIT f.gainField()->editingFinished();
        EXPECT_EQ(gains.count(), c.sends);
        if (c.sends && !gains.isEmpty()) {
            EXPECT_EQ(gains.at(0).at(0).toDouble(), c.level);
        }
        EXPECT_EQ(f.fader()->value(), c.sends ? c.level : c.shown);
    }
}

TEST(AudioFader, SwitcherGainIsIgnoredWhileHeld)
{
    AudioFader f;
    f.resize(f.width(), 400);
    QSignalSpy gains(&f, &AudioFader::gainChanged);
    f.setGain(-12.4);
    EXPECT_EQ(f.fader()->value(), -12.4);
    EXPECT_EQ(f.gainField()->text(), QStringLiteral("-12.40"));
    f.fader()->slider()->setSliderDown(true);
    f.setGain(3.0);
    EXPECT_EQ(f.fader()->value(), -12.4);
    EXPECT_EQ(f.gainField()->text(), QStringLiteral("-12.40"));
    EXPECT_EQ(gains.count(), 0) << "values from the switcher are not sent back";
    f.fader()->slider()->setSliderDown(false);
    ASSERT_EQ(gains.count(), 1) << "letting go sends the fader's own level";
    EXPECT_EQ(gains.at(0).at(0).toDouble(), -12.4);
}

// A fader or dial whose release a dialog or a pop-up takes is let go as the
// interruption comes: it sends its own level once, and follows the switcher
// again afterwards instead of staying held (and deaf) until clicked.
TEST(AudioFader, AHoldWhoseReleaseIsTakenElsewhereEnds)
{
    AudioFader fader;
    fader.resize(fader.width(), 400);
    AudioBalance balance;
    fader.show();
    balance.show();
    // The focus settles on the last shown before any press: its going to
    // another window would end the press.
    QCoreApplication::processEvents();
    struct Control {
        const char* name;
        QAbstractSlider* slider;
        std::function<void(double)> switcherSets;
        std::function<double()> shown;
    };
    const Control controls[] = {
        {"fader", fader.fader()->slider(), [&](double v) { fader.setGain(v); }, [&] { return fader.fader()->value(); }},
        {"balance dial", balance.dial(), [&](double v) { balance.setValue(v / 20); },
         [&] { return balance.dial()->value() / 200.0 * 20; }},
    };
    for (const pagetest::Interruption& interruption : pagetest::interruptions()) {
        for (const Control& c : controls) {
            SCOPED_TRACE(std::string(c.name) + ", " + interruption.name);
            const QPoint from = c.slider->rect().center();
            pagetest::systemMouse(c.slider, QEvent::MouseButtonPress, from);
            ASSERT_TRUE(c.slider->isSliderDown());
            pagetest::systemMouse(c.slider, QEvent::MouseMove, from + QPoint(0, 10));
            QSignalSpy released(c.slider, &QAbstractSlider::sliderReleased);
            {
                const std::shared_ptr<QWidget> shown = interruption.open(c.slider);
                EXPECT_EQ(released.count(), 1);
                interruption.release(shown.get(), c.slider, from + QPoint(0, 10));
            }
            EXPECT_FALSE(c.slider->isSliderDown());
            EXPECT_EQ(released.count(), 1);
            c.switcherSets(-6.0);
            EXPECT_NEAR(c.shown(), -6.0, 0.1) << "the switcher's value is not shown";
        }
    }
}

// Every strip of the page has a fader: a strip going (the page is rebuilt on
// each switcher change) takes its fader object with it.
TEST(AudioFader, DestroyingTheFaderWidgetDestroysItsFaderObject)
{
    auto* parent = new QWidget;
    auto* fader = new AudioFader(parent);
    QPointer<VUFader> object(fader->fader());
    QPointer<QSlider> slider(fader->fader()->slider());
    ASSERT_TRUE(object && slider);
    delete parent;
    EXPECT_TRUE(object.isNull());
    EXPECT_TRUE(slider.isNull());
}

TEST(VUFader, DragRoundsToAFifthOfADecibelAndAltSnaps)
{
    AudioFader f;
    f.resize(f.width(), 400);
    VUFader* v = f.fader();
    QSignalSpy moved(v, &VUFader::sliderMoved);
    // Dragged to where the curve reads -5.93 dB.
    audiotest::dragTo(v, v->sliderPositionFor(-5.93), Qt::NoModifier);
    EXPECT_DOUBLE_EQ(v->value(), -6.0);
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_DOUBLE_EQ(moved.last().at(0).toDouble(), -6.0);
    // With Alt (or Meta) near -9 dB it snaps to -9 exactly.
    for (Qt::KeyboardModifier m : {Qt::AltModifier, Qt::MetaModifier}) {
        audiotest::dragTo(v, v->sliderPositionFor(-8.4), m);
        EXPECT_EQ(v->value(), -9.0);
        audiotest::dragTo(v, v->sliderPositionFor(-58), m);
        EXPECT_EQ(v->value(), -kInf);
        audiotest::dragTo(v, v->sliderPositionFor(-1.2), m);
        EXPECT_EQ(v->value(), 0.0);
    }
}

TEST(VUFader, WheelAndStepActions)
{
    AudioFader f;
    VUFader* v = f.fader();
    QSignalSpy moved(v, &VUFader::sliderMoved);
    v->setValue(-60.0);
    v->onSliderWheelMoved(-120);
    EXPECT_EQ(v->value(), -kInf);
    v->onSliderWheelMoved(120);
    EXPECT_EQ(v->value(), -60.0);
    v->onActionTriggered(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(v->value(), -59.0);
    v->setValue(5.9);
    v->onActionTriggered(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(v->value(), 6.0);
    v->onActionTriggered(QAbstractSlider::SliderSingleStepSub);
    EXPECT_DOUBLE_EQ(v->value(), 5.8);
    EXPECT_EQ(moved.count(), 5);
    v->onActionTriggered(QAbstractSlider::SliderMove);
    EXPECT_EQ(moved.count(), 5) << "other actions do nothing";
}

TEST(StereoVUMeter, RepaintsOnlyWhenSomethingShownChanged)
{
    StereoVUMeter m;
    m.setLevels(-20, -30);
    m.setLevels(-20, -30);
    const int before = m.repaintRequests();
    m.setLevels(-20, -30); // peaks held, not falling: nothing changed
    EXPECT_EQ(m.repaintRequests(), before);
    // A tick after the hold lets the peak fall; the next call repaints.
    m.leftPeak().holdTicks = 20;
    m.leftPeak().level = -10;
    m.leftPeak().onTimeout();
    m.setLevels(-20, -30);
    EXPECT_EQ(m.repaintRequests(), before + 1);

    m.setClipLevels(0.0, -1.0);
    EXPECT_TRUE(m.leftClip());
    EXPECT_FALSE(m.rightClip());
    const int clipped = m.repaintRequests();
    m.setClipLevels(0.5, -2.0);
    EXPECT_EQ(m.repaintRequests(), clipped);

    m.resetLevels();
    EXPECT_FALSE(m.leftClip());
    EXPECT_EQ(m.leftPeak().level, -60.0);
    EXPECT_EQ(m.leftPeak().holdTicks, 0);
    EXPECT_EQ(m.leftLevel(), -60.0);
}

TEST(StereoVUMeter, PeakHoldsThenFalls)
{
    StereoVUMeter m;
    m.setLevels(-6, -6);
    m.setLevels(-30, -30);
    EXPECT_EQ(m.leftPeak().level, -6.0);
    EXPECT_EQ(m.leftPeak().heldPeak, -6.0);
    for (int i = 0; i < 21; ++i)
        m.leftPeak().onTimeout();
    EXPECT_LT(m.leftPeak().level, -6.0);
    EXPECT_EQ(m.leftPeak().heldPeak, -6.0);
}
} // namespace
