// The audio page on the simulated switcher: strips, their controls and what
// reaches the switcher.
#include "AudioDials.h"
#include "AudioFader.h"
#include "AudioFrame.h"
#include "AudioMixerStrips.h"
#include "AudioTestSupport.h"
#include "GraphicsControls.h"
#include "GraphicsItems.h"
#include "PageTestSupport.h"
#include "TimerFlipFlop.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

using namespace pagetest;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();

const char* const kTopology = "\"mediaPlayers\": 2, \"externalAudio\": [\"XLR\", \"AES\"]";

QStringList names(const QList<InputAudioMixer*>& strips)
{
    QStringList out;
    for (auto* s : strips)
        out << s->nameLabel()->text();
    return out;
}

class AudioPageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        sim().setCallLogEnabled(true);
        page = std::make_unique<AudioFrame>();
        page->resize(1500, 820);
    }
    void TearDown() override
    {
        page.reset();
        PageTest::TearDown();
    }
    void open(std::uint32_t product = C("a4k2"), const std::string& topology = kTopology)
    {
        connectTo(scenarioJson(product, 6, topology));
        page->setSwitcher(switcher.get());
        page->show();
        settle();
        sim().clearCallLog();
    }
    InputAudioMixer* strip(int i) const { return page->rowStrips().value(i); }
    std::vector<qmxsim::CallRecord> calls(const std::string& method) const
    {
        std::vector<qmxsim::CallRecord> out;
        for (const auto& r : sim().callLog())
            if (r.method == method)
                out.push_back(r);
        return out;
    }
    double gain(int id) const { return device().getFloat("audio/input/" + std::to_string(id), C("ignC")); }
    std::int64_t mixOption(int id) const { return device().getInt("audio/input/" + std::to_string(id), C("mxoC")); }

    std::unique_ptr<AudioFrame> page;
};

TEST_F(AudioPageTest, StripLayoutFollowsTheAudioInputs)
{
    open();
    EXPECT_EQ(names(page->rowStrips()), QStringList({"IN1", "IN2", "IN3", "IN4", "IN5", "IN6", "MP 1", "MP 2"}));
    EXPECT_EQ(names(page->sideStrips()), QStringList({"XLR", "AES"}));
    // Side area: separator, the external strips, a two-line separator, a
    // spacing of -6 and the master.
    QHBoxLayout* side = page->sideLayout();
    ASSERT_EQ(side->count(), 6);
    EXPECT_EQ(qobject_cast<VLineWidget*>(side->itemAt(0)->widget())->width(), 1);
    EXPECT_EQ(qobject_cast<VLineWidget*>(side->itemAt(3)->widget())->width(), 2);
    ASSERT_TRUE(side->itemAt(4)->spacerItem());
    EXPECT_EQ(side->itemAt(4)->spacerItem()->sizeHint().width(), -6);
    EXPECT_EQ(side->itemAt(5)->widget(), page->masterStrip());
    EXPECT_TRUE(page->masterStrip()->isVisible());
    EXPECT_EQ(page->scrollArea()->maximumWidth(), 10 + 10 + 8 * 77 + 7 * 10);
    EXPECT_EQ(page->stripsWidth(), page->scrollArea()->maximumWidth());
}

// A short name is shown as typed, even one that reads like markup: "<b>" is
// three characters on the strip, not an empty bold run.
TEST_F(AudioPageTest, NamesThatLookLikeMarkupShowAsTyped)
{
    open();
    QLabel* label = strip(0)->nameLabel();
    const auto inked = [label] {
        // The label alone: the tally lamp inside it is no text.
        QImage shown(label->size(), QImage::Format_ARGB32);
        shown.fill(Qt::black);
        label->render(&shown, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != shown.pixel(0, 0))
                    return true;
        return false;
    };
    for (const char16_t* name : {u"<b>", u"<i>", u"<p>"}) {
        ASSERT_GE(device().set("input/1", C("shnm"), qmxsim::Value::ofString(name)), 0);
        settle();
        EXPECT_EQ(label->text(), QString::fromUtf16(name));
        EXPECT_TRUE(inked()) << QString::fromUtf16(name).toStdString();
    }
}

TEST_F(AudioPageTest, SmallModelsLabelEveryExternalInputExt)
{
    open(C("a1ru"));
    EXPECT_EQ(names(page->sideStrips()), QStringList({"EXT", "EXT"}));
    connectTo(scenarioJson(C("a4k2"), 6, "\"mediaPlayers\": 0, \"externalAudio\": [\"RCA\"]"));
    page->setSwitcher(switcher.get());
    EXPECT_EQ(names(page->sideStrips()), QStringList({"RCA"}));
}

TEST_F(AudioPageTest, AFailedTypeReadStopsTheWalk)
{
    connectTo(scenarioJson(C("a4k2"), 6, kTopology));
    sim().injectFault("audio/input/4", "GetType", E_FAIL);
    page->setSwitcher(switcher.get());
    EXPECT_EQ(page->rowStrips().size(), 3);
    EXPECT_EQ(page->scrollArea()->maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(page->sideLayout()->count(), 2) << "separator and master only";
}

TEST_F(AudioPageTest, NullSwitcherEmptiesThePage)
{
    open();
    page->setSwitcher(nullptr);
    EXPECT_TRUE(page->rowStrips().isEmpty());
    EXPECT_TRUE(page->sideStrips().isEmpty());
    EXPECT_FALSE(page->masterStrip()->isVisible());
}

TEST_F(AudioPageTest, MetersRunOnlyWhileThePageIsVisibleAndMoveWithTheLevels)
{
    open();
    StereoVUMeter* meter = strip(0)->fader()->meter();
    advance(3);
    EXPECT_GT(meter->leftLevel(), -60.0) << "levels arrive while visible";
    EXPECT_GT(page->masterStrip()->fader()->meter()->leftLevel(), -60.0);
    const double before = meter->leftLevel();
    advance(5);
    EXPECT_NE(meter->leftLevel(), before) << "and move";

    page->hide();
    auto off = calls("SetAllLevelNotificationsEnable");
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0].argument, "0");
    page->show();
    auto on = calls("SetAllLevelNotificationsEnable");
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[1].argument, "1");
}

TEST_F(AudioPageTest, FaderDragWheelAndTypingSetTheSwitcherGain)
{
    open();
    AudioFader* f = strip(0)->fader();
    VUFader* v = f->fader();
    audiotest::dragTo(v, v->sliderPositionFor(-5.93), Qt::NoModifier);
    settle();
    EXPECT_DOUBLE_EQ(gain(1), -6.0);
    EXPECT_EQ(f->gainField()->text(), QStringLiteral("-6.00"));

    audiotest::dragTo(v, v->sliderPositionFor(-13.1), Qt::NoModifier);
    settle();
    EXPECT_NEAR(gain(1) * 5, std::round(gain(1) * 5), 1e-9) << "a multiple of 0.2 dB: " << gain(1);

    audiotest::dragTo(v, v->sliderPositionFor(-8.2), Qt::AltModifier);
    settle();
    EXPECT_EQ(gain(1), -9.0);

    v->onSliderWheelMoved(120);
    settle();
    EXPECT_DOUBLE_EQ(gain(1), -8.8);

    f->gainField()->setText(QStringLiteral("-75"));
    Q_EMIT f->gainField()->editingFinished();
    settle();
    EXPECT_EQ(gain(1), -kInf);
    f->gainField()->setText(QStringLiteral("12"));
    Q_EMIT f->gainField()->editingFinished();
    settle();
    EXPECT_EQ(gain(1), 6.0);

    // A change from elsewhere moves the fader and the field.
    device().set("audio/input/1", C("ignC"), qmxsim::Value::ofFloat(-20.4));
    settle();
    EXPECT_EQ(v->value(), -20.4);
    EXPECT_EQ(f->gainField()->text(), QStringLiteral("-20.40"));
}

TEST_F(AudioPageTest, ButtonsByInputKind)
{
    open();
    InputAudioMixer* player = strip(6);
    EXPECT_FALSE(player->onButton()->isVisible());
    EXPECT_TRUE(player->afvButton()->isVisible());
    EXPECT_EQ(player->afvButton()->width(), 75);
    click(player->afvButton());
    settle();
    EXPECT_EQ(mixOption(2001), C("afvv"));
    click(player->afvButton());
    settle();
    EXPECT_EQ(mixOption(2001), C("offf"));

    InputAudioMixer* xlr = page->sideStrips().value(0);
    EXPECT_FALSE(xlr->afvButton()->isVisible());
    click(xlr->onButton());
    settle();
    EXPECT_EQ(mixOption(1001), C("onon"));
    EXPECT_TRUE(xlr->onButton()->isChecked());
    EXPECT_EQ(xlr->tallyState(), QStringLiteral("ON"));
    click(xlr->onButton());
    settle();
    EXPECT_EQ(mixOption(1001), C("offf"));
    EXPECT_EQ(xlr->tallyState(), QStringLiteral("Inactive"));

    InputAudioMixer* camera = strip(0);
    EXPECT_TRUE(camera->onButton()->isVisible());
    EXPECT_TRUE(camera->afvButton()->isVisible());
    click(camera->onButton());
    settle();
    EXPECT_EQ(mixOption(1), C("onon"));
    EXPECT_FALSE(camera->afvButton()->isChecked());
}

TEST_F(AudioPageTest, FollowVideoLampShowsWhetherTheInputIsMixedIn)
{
    open();
    device().set("me/0", C("pgip"), qmxsim::Value::ofInt(2));
    device().set("audio/input/1", C("mxoC"), qmxsim::Value::ofInt(C("afvv")));
    settle();
    EXPECT_EQ(strip(0)->tallyState(), QStringLiteral("AFV"));
    device().set("me/0", C("pgip"), qmxsim::Value::ofInt(1));
    settle();
    EXPECT_EQ(strip(0)->tallyState(), QStringLiteral("ON"));
    device().set("me/0", C("pgip"), qmxsim::Value::ofInt(3));
    settle();
    EXPECT_EQ(strip(0)->tallyState(), QStringLiteral("AFV"));
}

TEST_F(AudioPageTest, SoloMovesBetweenStrips)
{
    open();
    click(strip(0)->soloButton());
    settle();
    EXPECT_TRUE(strip(0)->soloButton()->isChecked());
    click(strip(1)->soloButton());
    settle();
    EXPECT_TRUE(strip(1)->soloButton()->isChecked());
    EXPECT_FALSE(strip(0)->soloButton()->isChecked());
    EXPECT_EQ(device().getInt("audio/monitor/0", C("sliC")), 2);
    EXPECT_EQ(device().getInt("audio/monitor/0", C("solC")), 1);
}

// Solo pressed on another strip goes on only once it has moved there: a move
// the switcher does not take (refused, or kept with no report) leaves solo
// off, where it went on for the input that still held it.
TEST_F(AudioPageTest, SoloGoesOnOnlyWhereItMoved)
{
    open();
    click(strip(1)->soloButton()); // solo on, on input 2
    settle();
    click(strip(1)->soloButton()); // and off again, still on input 2
    settle();
    ASSERT_EQ(device().getInt("audio/monitor/0", C("sliC")), 2);
    ASSERT_EQ(device().getInt("audio/monitor/0", C("solC")), 0);
    for (HRESULT answer : {E_FAIL, S_FALSE}) {
        SCOPED_TRACE(answer == E_FAIL ? "refused" : "kept");
        sim().injectFault("audio/monitor/0", "SetSoloInput", answer);
        click(strip(0)->soloButton());
        settle();
        sim().clearFaults();
        EXPECT_EQ(device().getInt("audio/monitor/0", C("sliC")), 2);
        EXPECT_EQ(device().getInt("audio/monitor/0", C("solC")), 0);
        EXPECT_FALSE(strip(0)->soloButton()->isChecked());
        EXPECT_FALSE(strip(1)->soloButton()->isChecked());
    }
}

TEST_F(AudioPageTest, PeakResetOwnOrAllWithCtrl)
{
    open();
    StyledLabel* readout = strip(2)->fader()->peakReadout();
    QTest::mouseClick(readout, Qt::LeftButton, Qt::NoModifier);
    settle();
    auto own = calls("ResetLevelNotificationPeaks");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].path, "audio/input/3");
    EXPECT_TRUE(calls("ResetAllLevelNotificationPeaks").empty());
    QTest::mouseClick(readout, Qt::LeftButton, Qt::ControlModifier);
    settle();
    EXPECT_EQ(calls("ResetAllLevelNotificationPeaks").size(), 1u);
    EXPECT_EQ(calls("ResetLevelNotificationPeaks").size(), 1u);
}

TEST_F(AudioPageTest, MasterLampFlashesWhileFollowingAFadeToBlack)
{
    open();
    MasterAudioMixer* master = page->masterStrip();
    click(master->afvButton());
    settle();
    EXPECT_EQ(device().getInt("audio", C("ffbC")), 1);
    EXPECT_TRUE(master->afvButton()->isChecked());
    EXPECT_FALSE(master->isFlashing());
    device().performFadeToBlack(0);
    advance(2);
    EXPECT_TRUE(master->isFlashing());
    Q_EMIT master->flashTimer()->timeoutFlipFlop(true);
    EXPECT_EQ(master->lampState(), QStringLiteral("AFV"));
    Q_EMIT master->flashTimer()->timeoutFlipFlop(false);
    EXPECT_EQ(master->lampState(), QStringLiteral("Inactive"));
    click(master->afvButton()); // follow off
    settle();
    EXPECT_FALSE(master->isFlashing());
    EXPECT_EQ(master->lampState(), QStringLiteral("ON"));
}

TEST_F(AudioPageTest, MonitorOnDimAndMute)
{
    open();
    MasterAudioMixer* master = page->masterStrip();
    EXPECT_TRUE(master->onButton()->isChecked());
    EXPECT_TRUE(master->monitorDial()->isEnabled());
    click(master->dimButton());
    settle();
    EXPECT_EQ(device().getInt("audio/monitor/0", C("dimC")), 1);
    EXPECT_TRUE(master->dimButton()->isChecked());
    EXPECT_FALSE(master->onButton()->isChecked());
    click(master->onButton());
    settle();
    EXPECT_EQ(device().getInt("audio/monitor/0", C("dimC")), 0);
    EXPECT_TRUE(master->onButton()->isChecked());
    click(master->onButton());
    settle();
    EXPECT_EQ(device().getInt("audio/monitor/0", C("mteC")), 1);
    EXPECT_FALSE(master->onButton()->isChecked());
    EXPECT_FALSE(master->dimButton()->isChecked());
    EXPECT_FALSE(master->monitorDial()->isEnabled()) << "muted";
}

TEST_F(AudioPageTest, ScrollShadowsDeepenWithHiddenContent)
{
    open();
    page->resize(700, 820);
    settle();
    QScrollBar* bar = page->scrollArea()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 90);
    bar->setValue(0);
    EXPECT_EQ(page->leftShadow()->depth(), 0.0);
    EXPECT_EQ(page->rightShadow()->depth(), 1.0);
    bar->setValue(45);
    EXPECT_EQ(page->leftShadow()->depth(), 0.5);
    EXPECT_EQ(page->leftShadow()->width(), 45);
}

// Another client (a panel, a second program) changes every value of the
// mixer while the page is open: the page shows what a page opened afresh
// shows, and writes nothing back.
TEST_F(AudioPageTest, OpenPageFollowsChangesMadeElsewhere)
{
    stopFlashClock();
    open();
    const QImage before = page->grab().toImage();
    ASSERT_GT(device().randomizeState(5, "audio"), 0);
    settle();
    EXPECT_TRUE(writes().empty());
    EXPECT_NE(page->grab().toImage(), before) << "the changes show on the page";
    AudioFrame fresh;
    fresh.resize(page->size());
    fresh.setSwitcher(switcher.get());
    EXPECT_TRUE(samePicture(picture(page.get()), picture(&fresh), "audio_page_changed_elsewhere"));
}

// The switcher goes and comes back changed: the page shows the new mixer's
// state, not the last one's, and writes nothing on the way.
TEST_F(AudioPageTest, AReconnectedPageShowsTheNewSwitcher)
{
    stopFlashClock();
    open();
    ASSERT_GT(device().randomizeState(5, "audio"), 0);
    settle();
    page->setSwitcher(nullptr);
    settle();
    connectTo(scenarioJson(C("a4k2"), 6, kTopology));
    ASSERT_GT(device().randomizeState(6, "audio"), 0);
    settle();
    sim().clearCallLog();
    page->setSwitcher(switcher.get());
    settle();
    // A shown page asks for the levels; nothing else is written.
    for (const auto& w : writes())
        if (w.method != "SetAllLevelNotificationsEnable")
            ADD_FAILURE() << "wrote " << w.path << " " << w.method << " " << w.code << " " << w.argument;
    AudioFrame fresh;
    fresh.resize(page->size());
    fresh.setSwitcher(switcher.get());
    EXPECT_TRUE(samePicture(picture(page.get()), picture(&fresh), "audio_page_reconnected"));
}

// The mixer's notices of changes made just before the cable was pulled are
// still on their way when the page lets go of it, and arrive only once it
// has taken up the next switcher (changed meanwhile): the page shows the new
// mixer, not the late news of the old one.
TEST_F(AudioPageTest, NoticesOfTheLastSwitcherArrivingAfterTheReconnectShowNowhere)
{
    stopFlashClock();
    open();
    ASSERT_GT(device().randomizeState(7, "audio"), 0);
    // Sent by the page's wrappers, not yet taken by the page.
    sim().drain();
    device().disconnect();
    sim().drain();
    page->setSwitcher(nullptr);
    connectTo(scenarioJson(C("a4k2"), 6, kTopology), false);
    ASSERT_GT(device().randomizeState(8, "audio"), 0);
    sim().drain();
    page->setSwitcher(switcher.get());
    settle();
    AudioFrame fresh;
    fresh.resize(page->size());
    fresh.setSwitcher(switcher.get());
    EXPECT_TRUE(samePicture(picture(page.get()), picture(&fresh), "audio_page_late_notices"));
}

// Video-mode round trips made at the switcher (HD, SD 4:3, UHD) and a
// change of switcher model: after each the page shows what a page opened
// afresh shows, and nothing was written.
TEST_F(AudioPageTest, ThePageShowsTheSwitcherThroughModeRoundTripsAndAModelChange)
{
    stopFlashClock();
    open(qmxProductLorvic2);
    ASSERT_GT(device().randomizeState(7, "audio"), 0);
    settle();
    auto expectAsFresh = [&](const std::string& step) {
        for (const auto& w : writes())
            ADD_FAILURE() << step << ": wrote " << w.path << " " << w.method << " " << w.argument;
        AudioFrame fresh;
        fresh.resize(page->size());
        fresh.setSwitcher(switcher.get());
        EXPECT_TRUE(samePicture(picture(page.get()), picture(&fresh), QString::fromStdString("audio_page_" + step)))
            << step;
        sim().clearCallLog();
    };
    for (QMXSwitcherVideoMode mode : {qmxVideoModePAL, qmxVideoMode4K25, qmxVideoModeNTSC, qmxVideoMode1080i50}) {
        ASSERT_GE(switcher->SetVideoMode(mode), 0) << mode;
        sim().clearCallLog();
        settle();
        expectAsFresh("mode_" + std::to_string(mode));
    }
    page->setSwitcher(nullptr);
    connectTo(scenarioJson(qmxProductCorrin, 6, kTopology));
    ASSERT_GT(device().randomizeState(8, "audio"), 0);
    settle();
    sim().clearCallLog();
    page->setSwitcher(switcher.get());
    settle();
    std::vector<qmxsim::CallRecord> kept;
    for (const auto& w : writes())
        if (w.method != "SetAllLevelNotificationsEnable")
            kept.push_back(w);
    for (const auto& w : kept)
        ADD_FAILURE() << "model change: wrote " << w.path << " " << w.method;
    sim().clearCallLog();
    AudioFrame fresh;
    fresh.resize(page->size());
    fresh.setSwitcher(switcher.get());
    EXPECT_TRUE(samePicture(picture(page.get()), picture(&fresh), "audio_page_other_model"));
}

// A press the switcher does not take (refused, or kept at its own value
// with no report) leaves each button showing what the switcher holds.
TEST_F(AudioPageTest, PressesTheSwitcherDoesNotTakeShowTheSwitchersValue)
{
    struct Row {
        const char* name;
        const char* path;
        const char* method;
        std::function<QPushButton*()> button;
    };
    const Row rows[] = {
        {"input on", "audio/input/1", "SetMixOption", [&] { return strip(0)->onButton(); }},
        {"input afv", "audio/input/1", "SetMixOption", [&] { return strip(0)->afvButton(); }},
        {"player afv", "audio/input/2001", "SetMixOption", [&] { return strip(6)->afvButton(); }},
        {"solo", "audio/monitor/0", "SetSolo", [&] { return strip(0)->soloButton(); }},
        {"master afv", "audio", "SetProgramOutFollowFadeToBlack", [&] { return page->masterStrip()->afvButton(); }},
        {"monitor on", "audio/monitor/0", "SetMute", [&] { return page->masterStrip()->onButton(); }},
        {"monitor dim", "audio/monitor/0", "SetDim", [&] { return page->masterStrip()->dimButton(); }},
    };
    open();
    for (const Row& row : rows) {
        for (HRESULT answer : {E_FAIL, S_FALSE}) {
            SCOPED_TRACE(std::string(row.name) + (answer == E_FAIL ? ", refused" : ", kept"));
            QPushButton* button = row.button();
            ASSERT_TRUE(button->isVisible() && button->isEnabled());
            const bool before = button->isChecked();
            sim().injectFault(row.path, row.method, answer);
            click(button);
            settle();
            EXPECT_EQ(button->isChecked(), before);
            sim().clearFaults();
        }
    }
}

namespace {

// What the page's buttons, knobs and fields show, in creation order; the
// meters, which run with the sound, are left out.
QStringList shownControls(QWidget* root)
{
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        QString v;
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            v = button->isCheckable() ? (button->isChecked() ? "on" : "off") : QString();
        else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
            v = QString::number(slider->value());
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            v = edit->text();
        if (!v.isNull())
            out << QString("%1 %2: %3").arg(out.size()).arg(w->metaObject()->className(), v);
    }
    return out;
}

} // namespace

// Every button of every strip and of the master and monitor strips, pressed
// while the switcher takes nothing of the audio mixer (every write refused,
// or kept as it was with no report): the page shows again what it showed,
// which is what the switcher holds.
TEST_F(AudioPageTest, EveryButtonPressedWhileTheSwitcherTakesNothingShowsTheSwitcher)
{
    open();
    // Every audio object the page shows, from the reads of a page opened afresh.
    sim().clearCallLog();
    std::set<std::string> paths;
    {
        AudioFrame fresh;
        fresh.resize(page->size());
        fresh.setSwitcher(switcher.get());
        fresh.show();
        settle();
        for (const qmxsim::CallRecord& r : sim().callLog())
            if (r.path.rfind("audio", 0) == 0)
                paths.insert(r.path);
    }
    ASSERT_GT(paths.size(), 5u);
    int pressed = 0;
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || !button->isEnabled())
            continue;
        for (HRESULT answer : {E_FAIL, S_FALSE}) {
            settle();
            const QStringList before = shownControls(page.get());
            for (const std::string& path : paths)
                for (const char* method : {"Set*", "Reset*"})
                    sim().injectFault(path, method, answer);
            sim().clearCallLog();
            click(button);
            settle();
            const std::vector<qmxsim::CallRecord> tried = writes();
            sim().clearFaults();
            if (tried.empty())
                continue; // the page's own (a peak reset, a scroll)
            ++pressed;
            settle();
            EXPECT_EQ(shownControls(page.get()), before)
                << button->metaObject()->className() << " " << button->text().toStdString() << " writing "
                << tried.front().path << " " << tried.front().method << (answer == E_FAIL ? ", refused" : ", kept");
        }
    }
    EXPECT_GT(pressed, 20);
}

// A level typed into a strip's field that the switcher does not take: the
// field and the fader show the level the switcher holds.
TEST_F(AudioPageTest, TypedLevelsTheSwitcherDoesNotTakeShowTheSwitchersLevel)
{
    struct Row {
        const char* name;
        const char* path;
        const char* method;
        std::function<AudioFader*()> fader;
    };
    const Row rows[] = {
        {"input", "audio/input/1", "SetGain", [&] { return strip(0)->fader(); }},
        {"master", "audio", "SetProgramOutGain", [&] { return page->masterStrip()->fader(); }},
    };
    open();
    for (const Row& row : rows) {
        for (HRESULT answer : {E_FAIL, S_FALSE}) {
            SCOPED_TRACE(std::string(row.name) + (answer == E_FAIL ? ", refused" : ", kept"));
            AudioFader* f = row.fader();
            const QString before = f->gainField()->text();
            const double level = f->fader()->value();
            sim().injectFault(row.path, row.method, answer);
            f->gainField()->setText(answer == E_FAIL ? QStringLiteral("-12.40") : QStringLiteral("-20.00"));
            Q_EMIT f->gainField()->editingFinished();
            settle();
            EXPECT_EQ(f->gainField()->text().toStdString(), before.toStdString());
            EXPECT_EQ(f->fader()->value(), level);
            sim().clearFaults();
        }
    }
}

// A fader or knob dragged while the switcher does not take what it is sent
// (each write refused, or kept as it was with no report): once let go, the
// page shows what a page opened afresh shows, every level and read-out as
// the switcher holds it.
TEST_F(AudioPageTest, DragsTheSwitcherDoesNotTakeShowTheSwitchersValueOnceLetGo)
{
    struct Row {
        const char* name;
        const char* path;
        std::function<QAbstractSlider*()> control;
    };
    const Row rows[] = {
        {"input fader", "audio/input/1", [&] { return strip(0)->fader()->fader()->slider(); }},
        {"master fader", "audio", [&] { return page->masterStrip()->fader()->fader()->slider(); }},
        {"input balance", "audio/input/1", [&] { return strip(0)->balance()->dial(); }},
        {"monitor level", "audio/monitor/0", [&] { return page->masterStrip()->monitorDial()->dial(); }},
    };
    open();
    for (const Row& row : rows) {
        for (HRESULT answer : {E_FAIL, S_FALSE}) {
            const std::string name = std::string(row.name) + (answer == E_FAIL ? ", refused" : ", kept");
            SCOPED_TRACE(name);
            QAbstractSlider* control = row.control();
            ASSERT_TRUE(control->isVisible() && control->isEnabled());
            sim().injectFault(row.path, "Set*", answer);
            sim().clearCallLog();
            const int lo = control->minimum(), hi = control->maximum();
            control->setSliderDown(true);
            for (int step = 1; step <= 3; ++step)
                control->setSliderPosition(control->value() < (lo + hi) / 2 ? hi - (hi - lo) * step / 8
                                                                            : lo + (hi - lo) * step / 8);
            control->setSliderDown(false);
            settle();
            EXPECT_FALSE(writes().empty());
            sim().clearFaults();
            sim().clearCallLog();
            AudioFrame fresh;
            fresh.resize(page->size());
            fresh.setSwitcher(switcher.get());
            std::string file = "audio_page_drag_" + name;
            std::replace(file.begin(), file.end(), ' ', '_');
            file.erase(std::remove(file.begin(), file.end(), ','), file.end());
            EXPECT_TRUE(samePicture(picture(page.get()), picture(&fresh), QString::fromStdString(file)));
        }
    }
}

TEST_F(AudioPageTest, Screenshot)
{
    open();
    advance(12);
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "SD_SCREENSHOT_DIR not set";
    QDir().mkpath(dir);
    EXPECT_TRUE(page->grab().save(dir + QStringLiteral("/audio_page_offscreen.png")));
}
} // namespace
