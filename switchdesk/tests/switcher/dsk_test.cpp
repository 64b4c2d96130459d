// Downstream keyers and fade to black: each press writes once, the buttons
// take their colours from the switcher's reports, and a rate goes to the
// keyer whose box it was typed in.
#include "PageTestSupport.h"

#include "DownStreamKeyerView.h"
#include "SwitcherControlButton.h"
#include "SwitcherControlWidgets.h"

#include <QTest>

using namespace pagetest;
using qmxsim::Value;

namespace {

struct Dsk : PageTest {
    std::unique_ptr<DownStreamKeyerView> view;
    void open(int block, std::uint32_t product = qmxProductLorvic2)
    {
        connectToPreset(product);
        stopFlashClock();
        view = std::make_unique<DownStreamKeyerView>(block);
        view->resize(138, 420);
        view->show();
        view->setSwitcher(switcher.get());
        settle();
        sim().clearCallLog();
    }
    void TearDown() override
    {
        view.reset();
        PageTest::TearDown();
    }
};

struct KeyerPress {
    const char* name;
    SwitcherControlButton* (DownStreamKeyerView::*button)(int) const;
    const char* method;
    SwitcherControlButton::Color lit;
};

TEST_F(Dsk, KeyerButtonsWriteOnceAndLightFromTheReport)
{
    open(0);
    ASSERT_EQ(2, view->keyerCount());
    const KeyerPress presses[] = {
        {"tie", &DownStreamKeyerView::tieButton, "SetTie", SwitcherControlButton::Yellow},
        {"on air", &DownStreamKeyerView::onAirButton, "SetOnAir", SwitcherControlButton::Red},
        {"auto", &DownStreamKeyerView::autoButton, "PerformAutoTransition", SwitcherControlButton::Red},
    };
    for (const KeyerPress& p : presses) {
        SCOPED_TRACE(p.name);
        SwitcherControlButton* b = (view.get()->*p.button)(1);
        ASSERT_TRUE(b);
        sim().clearCallLog();
        const SwitcherControlButton::Color before = b->color();
        click(b);
        const auto w = writes();
        ASSERT_EQ(1u, w.size());
        EXPECT_EQ(p.method, w[0].method);
        EXPECT_EQ("dsk/1", w[0].path);
        EXPECT_EQ(before, b->color());
        settle();
        EXPECT_EQ(p.lit, b->color());
        EXPECT_FALSE(b->isFlashing());
        // The other keyer is untouched.
        EXPECT_EQ(SwitcherControlButton::Clear, (view.get()->*p.button)(0)->color());
    }
}

TEST_F(Dsk, AutoCountsTheRateBoxDownAndEnds)
{
    open(0);
    device().set("dsk/0", C("rteC"), Value::ofInt(5));
    settle();
    SwitcherControlRateEdit* rate = view->keyerRateEdit(0);
    EXPECT_EQ(5, rate->lineEdit()->frames());
    click(view->autoButton(0));
    settle();
    std::vector<int> shown;
    for (int i = 0; i < 7; ++i) {
        advance(1);
        shown.push_back(rate->lineEdit()->frames());
    }
    EXPECT_EQ(0, shown[4]);
    EXPECT_EQ(5, shown.back());
    EXPECT_EQ(SwitcherControlButton::Clear, view->autoButton(0)->color());
    EXPECT_EQ(SwitcherControlButton::Red, view->onAirButton(0)->color());
}

TEST_F(Dsk, TypedRateGoesToThatKeyerOnly)
{
    open(0);
    SwitcherControlRateEdit* second = view->keyerRateEdit(1);
    const QString old = second->lineEdit()->text();
    second->lineEdit()->selectAll();
    QTest::keyClicks(second->lineEdit(), "0:12");
    QTest::keyClick(second->lineEdit(), Qt::Key_Return);
    const auto w = writes();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("dsk/1", w[0].path);
    EXPECT_EQ("SetRate", w[0].method);
    EXPECT_EQ("12", w[0].argument);
    EXPECT_EQ(old, second->lineEdit()->text());
    settle();
    EXPECT_EQ(QStringLiteral("0:12"), second->lineEdit()->text());
    EXPECT_NE(12, view->keyerRateEdit(0)->lineEdit()->frames());
}

TEST_F(Dsk, AFailedFlagReadCancelsTheToggle)
{
    open(0);
    sim().injectFault("dsk/0", "GetTie", S_FALSE);
    click(view->tieButton(0));
    EXPECT_TRUE(writes().empty());
}

TEST_F(Dsk, FadeToBlackIsRedWhileFadingAndFlashesWhenBlack)
{
    open(1); // every block has its own fade to black
    EXPECT_EQ(0, view->keyerCount());
    SwitcherControlButton* ftb = view->ftbButton();
    ASSERT_TRUE(ftb);
    device().set("me/1", C("ftbr"), Value::ofInt(4));
    settle();
    sim().clearCallLog();
    click(ftb);
    ASSERT_EQ(1u, writes().size());
    EXPECT_EQ("me/1", writes()[0].path);
    EXPECT_EQ("PerformFadeToBlack", writes()[0].method);
    EXPECT_EQ(SwitcherControlButton::Clear, ftb->color());
    settle();
    EXPECT_EQ(SwitcherControlButton::Red, ftb->color());
    EXPECT_FALSE(ftb->isFlashing());
    advance(2);
    EXPECT_EQ(2, view->ftbRateEdit()->lineEdit()->frames()); // counts down
    advance(4);
    EXPECT_EQ(1, device().getInt("me/1", C("ftbb")));
    EXPECT_EQ(SwitcherControlButton::Red, ftb->color());
    EXPECT_TRUE(ftb->isFlashing());
    EXPECT_EQ(4, view->ftbRateEdit()->lineEdit()->frames());
    flashPhase(false);
    EXPECT_EQ(SwitcherControlButton::Clear, ftb->shownColor());
    flashPhase(true);
    EXPECT_EQ(SwitcherControlButton::Red, ftb->shownColor());
    // Back from black.
    click(ftb);
    advance(7);
    EXPECT_EQ(SwitcherControlButton::Clear, ftb->color());
    EXPECT_FALSE(ftb->isFlashing());
}

TEST_F(Dsk, FadeToBlackRateIsWrittenToItsBlock)
{
    open(1);
    SwitcherControlRateEdit* rate = view->ftbRateEdit();
    rate->lineEdit()->selectAll();
    QTest::keyClicks(rate->lineEdit(), "2:00");
    QTest::keyClick(rate->lineEdit(), Qt::Key_Return);
    const auto w = writes();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("me/1", w[0].path);
    EXPECT_EQ(C("ftbr"), w[0].code);
    EXPECT_EQ("50", w[0].argument);
}

TEST_F(Dsk, ANullSwitcherKeepsTheControlsDisabledAndDeaf)
{
    open(0);
    SwitcherControlButton* tie = view->tieButton(0);
    view->setSwitcher(nullptr);
    EXPECT_FALSE(view->isEnabled());
    view->setEnabled(true); // even so, no press gets through
    click(tie);
    EXPECT_TRUE(writes().empty());
}

} // namespace
