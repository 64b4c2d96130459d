// The page's small controls: lit and flashing buttons, the overlay that
// draws them, the rate box and the block selector.
#include "PageTestSupport.h"

#include "Artwork.h"
#include "SwitcherControlButton.h"
#include "SwitcherControlWidgets.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace pagetest;

namespace {

using Color = SwitcherControlButton::Color;

struct Controls : PageTest {
    QWidget host;
    void SetUp() override
    {
        PageTest::SetUp();
        stopFlashClock();
        host.resize(300, 200);
    }
};

struct FlashRow {
    Color color;
    bool flashing;
    bool enabled;
    bool phase;
    int shown;
};

TEST_F(Controls, ShownColourFollowsPhaseAndEnabledState)
{
    const FlashRow rows[] = {
        {SwitcherControlButton::Red, false, true, true, SwitcherControlButton::Red},
        {SwitcherControlButton::Red, false, true, false, SwitcherControlButton::Red},
        {SwitcherControlButton::Red, true, true, true, SwitcherControlButton::Red},
        {SwitcherControlButton::Red, true, true, false, SwitcherControlButton::Clear},
        {SwitcherControlButton::Yellow, true, true, false, SwitcherControlButton::Clear},
        {SwitcherControlButton::Green, false, false, true, SwitcherControlButton::Off},
        {SwitcherControlButton::Red, true, false, false, SwitcherControlButton::Off},
        // Out of the named colours, yet a value the type holds (a cast to
        // one it cannot hold would be undefined): kept, face clamped.
        {Color(7), false, true, true, 7},
    };
    for (const FlashRow& r : rows) {
        SwitcherControlButton b("X", &host);
        b.setEnabled(r.enabled);
        flashPhase(r.phase);
        b.setStyle(r.color, r.flashing);
        EXPECT_EQ(r.shown, b.shownColor()) << int(r.color) << r.flashing << r.enabled << r.phase;
    }
}

TEST_F(Controls, FlashingButtonsBlinkInStepAndDisablingShowsOffAtOnce)
{
    SwitcherControlButton a("A", &host), b("B", &host);
    a.setRed(true);
    b.setStyle(SwitcherControlButton::Yellow, true);
    for (bool phase : {false, true, false}) {
        flashPhase(phase);
        EXPECT_EQ(phase ? SwitcherControlButton::Red : SwitcherControlButton::Clear, a.shownColor());
        EXPECT_EQ(phase ? SwitcherControlButton::Yellow : SwitcherControlButton::Clear, b.shownColor());
    }
    a.setEnabled(false);
    EXPECT_EQ(SwitcherControlButton::Off, a.shownColor());
    flashPhase(true);
    EXPECT_EQ(SwitcherControlButton::Off, a.shownColor());
    a.setEnabled(true);
    EXPECT_EQ(SwitcherControlButton::Red, a.shownColor());
}

TEST_F(Controls, PressShowsThePushedFaceOfTheColourEvenInTheWhitePhase)
{
    initWidgetArtwork();
    const QImage redPush = SwitcherPixmap(":/Switcher_Switcher_Button_Red_Push.png").toImage();
    const QImage redIdle = SwitcherPixmap(":/Switcher_Switcher_Button_Red_Idle.png").toImage();
    const QImage whiteIdle = SwitcherPixmap(":/Switcher_Switcher_Button_White_Idle.png").toImage();
    ASSERT_FALSE(redPush.isNull());
    ASSERT_NE(redPush, redIdle);
    SwitcherControlButton b("B", &host);
    host.show();
    b.setRed(true);
    flashPhase(false);
    EXPECT_EQ(whiteIdle, b.face().toImage());
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, b.rect().center());
    EXPECT_EQ(redPush, b.face().toImage());
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, b.rect().center());
    EXPECT_EQ(redIdle, b.face().toImage());
}

TEST_F(Controls, OverlayIsCentredAndFollowsTheButton)
{
    SwitcherControlButton b("B", &host);
    host.show();
    b.move(100, 50);
    ASSERT_TRUE(b.overlay());
    EXPECT_EQ(&host, b.overlay()->parentWidget());
    EXPECT_EQ(QRect(86, 36, 80, 80), b.overlay()->geometry());
    EXPECT_TRUE(b.overlay()->isVisible());
    EXPECT_TRUE(b.overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    b.hide();
    EXPECT_FALSE(b.overlay()->isVisible());
    // A lit button's overlay is drawn over its unlit neighbour's.
    b.show();
    SwitcherControlButton n("N", &host);
    n.show();
    b.setRed();
    const QObjectList& kids = host.children();
    EXPECT_GT(kids.indexOf(b.overlay()), kids.indexOf(n.overlay()));
    // The overlay goes with the button.
    QPointer<QWidget> overlay = b.overlay();
    { SwitcherControlButton* gone = new SwitcherControlButton("G", &host); overlay = gone->overlay(); delete gone; }
    EXPECT_TRUE(overlay.isNull());
}

TEST_F(Controls, PhantomButtonIsDisabledAndDrawsNothing)
{
    SwitcherControlButton b("B", &host);
    host.show();
    b.setPhantom(true);
    EXPECT_FALSE(b.isEnabled());
    EXPECT_TRUE(b.isVisible()); // keeps its place in the layout
    QImage img(80, 80, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    b.overlay()->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    bool blank = true;
    for (int y = 0; y < img.height() && blank; ++y)
        for (int x = 0; x < img.width() && blank; ++x)
            blank = qAlpha(img.pixel(x, y)) == 0;
    EXPECT_TRUE(blank);
    b.setPhantom(false);
    EXPECT_TRUE(b.isEnabled());
}

TEST_F(Controls, DraggingOffTheButtonReleasesItWithoutAClick)
{
    SwitcherControlButton b("B", &host);
    host.show();
    QSignalSpy clicked(&b, &QAbstractButton::clicked);
    QSignalSpy released(&b, &QAbstractButton::released);
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(26, 26));
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 26), b.mapToGlobal(QPoint(200, 26)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&b, &move);
    EXPECT_EQ(1, released.count());
    EXPECT_FALSE(b.isDown());
    EXPECT_EQ(0, clicked.count());
}

TEST_F(Controls, DoubleClickSignalOnlyWhenEnabled)
{
    SwitcherControlButton b("B", &host);
    host.show();
    QSignalSpy doubled(&b, &SwitcherControlButton::doubleClicked);
    auto dbl = [&] {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(26, 26), b.mapToGlobal(QPoint(26, 26)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&b, &e);
    };
    dbl();
    EXPECT_EQ(0, doubled.count());
    b.setDoubleClickEnabled(true);
    dbl();
    EXPECT_EQ(1, doubled.count());
}

TEST_F(Controls, RateBoxReportsTypedRateButShowsOnlyTheConfirmedOne)
{
    SwitcherControlRateEdit rate(&host);
    host.show();
    QSignalSpy changed(&rate, &SwitcherControlRateEdit::rateChanged);
    rate.setRate(60);
    EXPECT_EQ(QStringLiteral("2:10"), rate.lineEdit()->text());
    EXPECT_EQ(0, changed.count());

    struct Typed {
        const char* text;
        int frames;
    };
    for (const Typed& t : {Typed{"1:05", 30}, Typed{"1.05", 30}, Typed{"40", 40}, Typed{"999", 250}}) {
        rate.lineEdit()->setFocus();
        rate.lineEdit()->selectAll();
        QTest::keyClicks(rate.lineEdit(), t.text);
        QTest::keyClick(rate.lineEdit(), Qt::Key_Return);
        ASSERT_FALSE(changed.isEmpty()) << t.text;
        EXPECT_EQ(t.frames, changed.takeLast().at(0).toInt()) << t.text;
        EXPECT_EQ(QStringLiteral("2:10"), rate.lineEdit()->text()) << t.text;
    }
    // Letters cannot be typed.
    rate.lineEdit()->selectAll();
    QTest::keyClicks(rate.lineEdit(), "ab");
    EXPECT_EQ(QStringLiteral("2:10"), rate.lineEdit()->text());
    rate.setRate(30);
    EXPECT_EQ(QStringLiteral("1:05"), rate.lineEdit()->text());
}

TEST_F(Controls, BlockSelectorTabs)
{
    SwitcherControlBlockSelector selector(&host);
    QSignalSpy pressed(&selector, &SwitcherControlBlockSelector::indexPressed);
    selector.setCount(1);
    EXPECT_TRUE(selector.buttons().isEmpty());
    EXPECT_EQ(43, selector.sizeHint().height());
    selector.setCount(2);
    ASSERT_EQ(2, selector.buttons().size());
    EXPECT_EQ(QStringLiteral("Mix Effects 1"), selector.buttons()[0]->text());
    EXPECT_EQ(QStringLiteral("Mix Effects 2"), selector.buttons()[1]->text());
    EXPECT_TRUE(selector.buttons()[0]->isChecked());
    selector.resize(400, 43);
    host.show();
    settle();
    QTest::mousePress(selector.buttons()[1], Qt::LeftButton);
    ASSERT_EQ(1, pressed.count());
    EXPECT_EQ(1, pressed.first().at(0).toInt());
    selector.setIndex(1);
    EXPECT_FALSE(selector.buttons()[0]->isChecked());
    EXPECT_TRUE(selector.buttons()[1]->isChecked());
    // Disabled, the tabs hide.
    selector.setEnabled(false);
    EXPECT_FALSE(selector.buttons()[0]->isVisible());
    // A second count rebuilds cleanly.
    selector.setCount(3);
    EXPECT_EQ(3, selector.buttons().size());
}

TEST_F(Controls, BorderSurroundsItsVisibleMembers)
{
    SwitcherControlBorder border(&host, &host);
    QWidget a(&host), b(&host);
    a.setGeometry(20, 20, 52, 52);
    b.setGeometry(80, 20, 52, 52);
    border.addWidget(&a);
    border.addWidget(&b);
    host.show();
    QImage img(host.size(), QImage::Format_ARGB32_Premultiplied);
    border.paint(&img);
    EXPECT_EQ(QRect(11, 11, 130, 70), border.area());
    b.hide();
    a.move(21, 20);
    border.paint(&img);
    EXPECT_EQ(QRect(12, 11, 70, 70), border.area());
}

} // namespace
