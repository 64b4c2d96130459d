// Transition control: what each press writes, and how the buttons follow
// the switcher's reports (selection, style, keys on air, running
// transition), including an auto transition at a typed rate.
#include "PageTestSupport.h"

#include "InputBus.h"
#include "SwitcherControlButton.h"
#include "SwitcherControlView.h"
#include "SwitcherControlWidgets.h"
#include "TBar.h"
#include "TimerFlipFlop.h"
#include "TransitionControlView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace pagetest;
using qmxsim::Value;

namespace {

// Each test calls open() itself, because the scenario differs between tests. The last test builds
// a whole block instead, leaves view null, and relies on resetting a null pointer being harmless
// in TearDown.
struct Transition : PageTest {
    std::unique_ptr<TransitionControlView> view;
    // Connects first, then builds and shows the view, and hands it the switcher last. The settle
    // lets the view take in the state of the switcher before a test looks at a button. The block
    // number only reaches the view; the helpers below address me/0.
    void open(const std::string& scenario, int block = 0)
    {
        connectTo(scenario);
        // With the clock stopped, a test picks the flash phase itself through flashPhase, so shown
        // colours do not depend on timing.
        stopFlashClock();
        view = std::make_unique<TransitionControlView>(block);
        view->resize(280, 420);
        view->show();
        view->setSwitcher(switcher.get());
        settle();
        // Drops the calls made while opening, so that a test can expect exactly one write after
        // its press.
        sim().clearCallLog();
    }
    void TearDown() override
    {
        // The view was given a raw pointer to the switcher, so it goes before the base class takes
        // the connection down.
        view.reset();
        PageTest::TearDown();
    }
    // Bit 0 is the background and bit i + 1 is keyButton(i), so 3 means background plus the first
    // key. The value is set on the device, reported to the view by the settle, and the log is then
    // emptied so that only the next press counts.
    void setNextSelection(int bits)
    {
        device().set("me/0/transition", C("nslC"), Value::ofInt(bits));
        settle();
        sim().clearCallLog();
    }
    // Selecting everything first makes the typed text replace the old rate instead of joining it.
    // Return commits the edit.
    static void typeRate(SwitcherControlRateEdit* rate, const char* text)
    {
        rate->lineEdit()->selectAll();
        QTest::keyClicks(rate->lineEdit(), text);
        QTest::keyClick(rate->lineEdit(), Qt::Key_Return);
    }
};

// The written value is the reported selection with the one bit flipped: 3 without bit 2 gives 1, 1
// with bit 2 gives 3, and keyButton(3) adds 16 to 1 for 17. The whole selection is sent, so the
// other bits have to survive.
TEST_F(Transition, KeyAndBackgroundButtonsToggleTheirBitOfTheNextSelection)
{
    open(scenarioJson(qmxProductWendra2));
    struct Row {
        int before;
        std::function<SwitcherControlButton*(TransitionControlView*)> button;
        const char* written;
    };
    const Row rows[] = {
        {3, [](TransitionControlView* v) { return v->keyButton(0); }, "1"},
        {1, [](TransitionControlView* v) { return v->keyButton(0); }, "3"},
        {1, [](TransitionControlView* v) { return v->keyButton(3); }, "17"},
        {3, [](TransitionControlView* v) { return v->bkgdButton(); }, "2"},
        // Nothing keeps a bit set.
        {1, [](TransitionControlView* v) { return v->bkgdButton(); }, "0"},
    };
    for (const Row& r : rows) {
        setNextSelection(r.before);
        click(r.button(view.get()));
        const auto w = writes();
        // Checked with ASSERT because the lines below index w[0], which an empty list does not
        // have.
        ASSERT_EQ(1u, w.size()) << r.before;
        EXPECT_EQ("SetNextTransitionSelection", w[0].method);
        EXPECT_EQ(r.written, w[0].argument);
    }
}

TEST_F(Transition, SelectionLightsYellowAndFlashesWhileItDiffersFromTheRunningOne)
{
    open(scenarioJson(qmxProductWendra2));
    // selection 1 (what runs now), next selection 3
    setNextSelection(3);
    // Colour and flashing are separate answers. The background and the first key are in the next
    // selection, hence yellow; the other keys are Clear yet still report flashing, since the whole
    // group flashes while the two selections differ.
    EXPECT_EQ(SwitcherControlButton::Yellow, view->bkgdButton()->color());
    EXPECT_TRUE(view->bkgdButton()->isFlashing());
    EXPECT_EQ(SwitcherControlButton::Yellow, view->keyButton(0)->color());
    EXPECT_TRUE(view->keyButton(0)->isFlashing());
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(SwitcherControlButton::Clear, view->keyButton(i)->color()) << i;
        EXPECT_TRUE(view->keyButton(i)->isFlashing()) << i;
    }
    flashPhase(false);
    // shownColor() is what the current phase displays, while color() is the colour the button was
    // given. In the off phase a flashing yellow button shows Clear.
    EXPECT_EQ(SwitcherControlButton::Clear, view->keyButton(0)->shownColor());
    flashPhase(true);
    EXPECT_EQ(SwitcherControlButton::Yellow, view->keyButton(0)->shownColor());
    // 1 is again what runs now, so the difference is gone and the flashing must end with it.
    setNextSelection(1);
    EXPECT_FALSE(view->bkgdButton()->isFlashing());
    EXPECT_EQ(SwitcherControlButton::Clear, view->keyButton(0)->color());
}

TEST_F(Transition, BackgroundDoubleClickSelectsTheKeysOnAir)
{
    open(scenarioJson(qmxProductWendra2));
    // Sends a lone double-click event with no press before it, so the log holds just what the
    // double click itself causes. The result is the argument of the last write, or "none" when
    // nothing was written.
    auto doubleClick = [&] {
        sim().clearCallLog();
        SwitcherControlButton* b = view->bkgdButton();
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(26, 26), b->mapToGlobal(QPoint(26, 26)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b, &e);
        const auto w = writes();
        return w.empty() ? std::string("none") : w.back().argument;
    };
    // No key is on air yet, so the background bit alone is selected.
    EXPECT_EQ("1", doubleClick());
    device().set("me/0/key/0", C("onaC"), Value::ofInt(1));
    device().set("me/0/key/2", C("onaC"), Value::ofInt(1));
    settle();
    // Keys 0 and 2 have the bits 2 and 8, which make 10. The background bit 1 is not part of it
    // once a key is on air.
    EXPECT_EQ("10", doubleClick());
    // A failed read writes nothing.
    sim().injectFault("me/0/key/2", "GetOnAir", E_FAIL);
    EXPECT_EQ("none", doubleClick());
}

TEST_F(Transition, OnAirFollowsKeysAndTheRunningTransition)
{
    open(scenarioJson(qmxProductWendra2));
    click(view->onAirButton(0));
    ASSERT_EQ(1u, writes().size());
    EXPECT_EQ("SetOnAir", writes()[0].method);
    // The press alone does not light the button. It turns red only after the settle has delivered
    // the switcher's report, so the light shows the state of the switcher and not the wish of the
    // user.
    EXPECT_EQ(SwitcherControlButton::Clear, view->onAirButton(0)->color());
    settle();
    EXPECT_EQ(SwitcherControlButton::Red, view->onAirButton(0)->color());
    EXPECT_FALSE(view->onAirButton(0)->isFlashing());

    // Key 2 in a running transition lights before it is on air.
    setNextSelection(1 | 4);
    device().performAutoTransition(0);
    advance(2);
    EXPECT_EQ(SwitcherControlButton::Red, view->onAirButton(1)->color());
    // The device still says 0 here, so the red of this button can only come from its bit, 4, in
    // the selection of the running transition.
    EXPECT_EQ(0, device().getInt("me/0/key/1", C("onaC")));
    EXPECT_EQ(SwitcherControlButton::Red, view->autoButton()->color());
}

TEST_F(Transition, TwoKeysLeaveKeys3And4Disabled)
{
    // The extra scenario text limits the block to two keys, while the view still has four buttons
    // of each kind.
    open(scenarioJson(qmxProductWendra2, 0, "\"keysPerBlock\": 2"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(i < 2, view->keyButton(i)->isEnabled()) << i;
        EXPECT_EQ(i < 2, view->onAirButton(i)->isEnabled()) << i;
    }
    // A press on a key that does not exist writes nothing.
    view->keyButton(2)->setEnabled(true);
    // A disabled button would swallow the click. Enabling it by hand lets the press through, so
    // the test reaches the handling behind the button.
    click(view->keyButton(2));
    EXPECT_TRUE(writes().empty());
}

TEST_F(Transition, StyleButtonsWriteTheNextStyleAndFollowTheReport)
{
    open(scenarioJson(qmxProductWendra2));
    QList<SwitcherControlButton*> styles = view->styleButtons();
    ASSERT_EQ(5, styles.size());
    EXPECT_EQ(SwitcherControlButton::Yellow, styles[0]->color()); // MIX runs now
    // The model is one shared instance, so the spy is cleared before the second half, where only
    // signals caused by the transition may count. Argument 0 is the block and argument 1 the
    // style.
    QSignalSpy userModel(UserModel::instance(), &UserModel::activeTransitionStyleChanged);

    click(styles[1]); // DIP
    ASSERT_EQ(1u, writes().size());
    EXPECT_EQ("SetNextTransitionStyle", writes()[0].method);
    EXPECT_EQ("dipp", writes()[0].argument);
    EXPECT_EQ(SwitcherControlButton::Clear, styles[1]->color());
    settle();
    // After the report both styles are yellow: the one still running flashes, the chosen next one
    // is steady.
    EXPECT_EQ(SwitcherControlButton::Yellow, styles[0]->color());
    EXPECT_TRUE(styles[0]->isFlashing());
    EXPECT_EQ(SwitcherControlButton::Yellow, styles[1]->color());
    EXPECT_FALSE(styles[1]->isFlashing());
    // The sidebar's transitions palette turns to the chosen style at once,
    // not only once a transition has run.
    ASSERT_FALSE(userModel.isEmpty());
    EXPECT_EQ(qmxTransitionStyleDip, userModel.last().at(1).value<QMXSwitcherTransitionStyle>());

    // Taking the transition makes the next style the current one: DIP
    // alone, steady, and the sidebar hears of it.
    userModel.clear();
    device().performAutoTransition(0);
    // The frames have to outlast the transition, because the next style becomes the current one
    // only by taking it.
    advance(40);
    EXPECT_EQ(SwitcherControlButton::Clear, styles[0]->color());
    EXPECT_EQ(SwitcherControlButton::Yellow, styles[1]->color());
    EXPECT_FALSE(styles[1]->isFlashing());
    ASSERT_FALSE(userModel.isEmpty());
    EXPECT_EQ(0, userModel.last().at(0).toInt());
    EXPECT_EQ(qmxTransitionStyleDip, userModel.last().at(1).value<QMXSwitcherTransitionStyle>());
}

TEST_F(Transition, RateGoesToTheNextStyleOnlyAndStingerDisablesIt)
{
    open(scenarioJson(qmxProductWendra2));
    // MIX still runs while WIPE is next, so the single write to the wipe path shows that the rate
    // follows the next style and leaves the running one alone.
    device().set("me/0/transition", C("nstC"), Value::ofInt(qmxTransitionStyleWipe));
    settle();
    sim().clearCallLog();
    typeRate(view->rateEdit(), "0:20");
    auto w = writes();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("me/0/transition/wipe", w[0].path);
    EXPECT_EQ("SetRate", w[0].method);
    EXPECT_EQ("20", w[0].argument);

    device().set("me/0/transition", C("nstC"), Value::ofInt(qmxTransitionStyleStinger));
    settle();
    EXPECT_FALSE(view->rateEdit()->isEnabled());
    device().set("me/0/transition", C("nstC"), Value::ofInt(qmxTransitionStyleMix));
    settle();
    EXPECT_TRUE(view->rateEdit()->isEnabled());
}

TEST_F(Transition, WithoutStingerOrDveThoseStylesAreDisabled)
{
    open(scenarioJson(qmxProductWendra2, 0, "\"stinger\": false, \"dveTransition\": false"));
    // The third style button needs neither feature and stays enabled, which shows that only the
    // last two are switched off.
    EXPECT_TRUE(view->styleButtons()[2]->isEnabled());
    EXPECT_FALSE(view->styleButtons()[3]->isEnabled());
    EXPECT_FALSE(view->styleButtons()[4]->isEnabled());
}

TEST_F(Transition, PreviewTransitionAndCut)
{
    open(scenarioJson(qmxProductWendra2));
    click(view->prevTransButton());
    ASSERT_EQ(1u, writes().size());
    EXPECT_EQ("SetFlag", writes()[0].method);
    EXPECT_EQ(C("pvts"), writes()[0].code);
    EXPECT_EQ(SwitcherControlButton::Clear, view->prevTransButton()->color());
    settle();
    EXPECT_EQ(SwitcherControlButton::Red, view->prevTransButton()->color());
    // Without this the flag write would still be in the log and the cut would not be its only
    // entry.
    sim().clearCallLog();
    click(view->cutButton());
    ASSERT_EQ(1u, writes().size());
    EXPECT_EQ("PerformCut", writes()[0].method);
}

// The acceptance road of an auto transition on a whole block: the typed
// rate reaches the switcher, the box counts the frames down, the T-bar
// travels to the other end and the sources end up swapped.
TEST_F(Transition, AutoTransitionAtATypedRate)
{
    connectToPreset(qmxProductWendra2);
    stopFlashClock();
    SwitcherControlBlock block(0);
    block.resize(1600, 560);
    block.show();
    block.setSwitcher(switcher.get());
    settle();
    TransitionControlView* t = block.transitionControls();
    // Preview gets a source of its own, so that the swap can be seen at the end: 2 must reach
    // program, and the old program source must reach preview.
    device().set("me/0", C("pvip"), Value::ofInt(2));
    settle();
    const std::int64_t program = device().getInt("me/0", C("pgip"));

    sim().clearCallLog();
    typeRate(t->rateEdit(), "1:00");
    ASSERT_EQ(1u, writes().size());
    EXPECT_EQ("me/0/transition/mix", writes()[0].path);
    // The typed 1:00 is one second, which is 25 frames in this scenario. The rate is written in
    // frames.
    EXPECT_EQ("25", writes()[0].argument);
    settle();
    EXPECT_EQ(25, t->rateEdit()->lineEdit()->frames());
    EXPECT_EQ(QStringLiteral("1:00"), t->rateEdit()->lineEdit()->text());

    TBarWidget* bar = block.tbar()->bar();
    EXPECT_EQ(10000, bar->value());
    EXPECT_TRUE(bar->lightsFromBottom());

    sim().clearCallLog();
    click(t->autoButton());
    ASSERT_EQ(1u, writes().size());
    EXPECT_EQ("PerformAutoTransition", writes()[0].method);
    EXPECT_EQ(SwitcherControlButton::Clear, t->autoButton()->color());
    settle();
    EXPECT_EQ(SwitcherControlButton::Red, t->autoButton()->color());
    EXPECT_FALSE(t->rateEdit()->isEnabled());

    std::vector<int> shown;
    std::vector<int> handle;
    // A transition of 25 frames needs 26 readings: 24 down to 0 are the first 25, and the last one
    // sees the box after the end, showing the rate 25 again.
    for (int frame = 0; frame < 26; ++frame) {
        advance(1);
        shown.push_back(t->rateEdit()->lineEdit()->frames());
        handle.push_back(bar->value());
    }
    std::vector<int> countdown;
    for (int f = 24; f >= 0; --f)
        countdown.push_back(f);
    countdown.push_back(25); // the rate again once it ends
    EXPECT_EQ(countdown, shown);
    // The handle climbs to the top and stays there.
    EXPECT_TRUE(std::is_sorted(handle.rbegin(), handle.rend()));
    EXPECT_EQ(0, handle.back());
    // The origin of the lights flips on completion, so the next transition would start from the
    // top.
    EXPECT_FALSE(bar->lightsFromBottom());

    EXPECT_EQ(SwitcherControlButton::Clear, t->autoButton()->color());
    EXPECT_TRUE(t->rateEdit()->isEnabled());
    EXPECT_EQ(2, device().getInt("me/0", C("pgip")));
    EXPECT_EQ(program, device().getInt("me/0", C("pvip")));
    InputBusWidget* programRow = block.busRows()->rows()[0];
    // Buttons count from 0 and sources from 1 here, so source 2 is button(1).
    EXPECT_EQ(SwitcherControlButton::Red, programRow->button(1)->color()); // IN2
}

} // namespace
