// Fragments and the light-source dial: the worked values, and the rotation
// field's handling of text that is not a number of turns.
#include "SidebarTestSupport.h"

#include "PageTestSupport.h"
#include "SidebarButtons.h"
#include "SidebarFragments.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <limits>

using namespace sidebartest;

TEST(SidebarFragments, HueSliderAndSpinBox)
{
    prepare();
    SidebarFragmentHue hue;
    QSignalSpy changed(&hue, &SidebarFragmentHue::hueChanged);
    hue.setHue(359.9);
    EXPECT_EQ(1000, hue.slider()->value());
    EXPECT_DOUBLE_EQ(359.9, hue.spinBox()->value());
    EXPECT_TRUE(changed.isEmpty());
    // The qualified call runs QSlider's own setValue, passing over any function of that name in
    // the slider's class.
    hue.slider()->QSlider::setValue(500);
    ASSERT_EQ(1, changed.count());
    EXPECT_DOUBLE_EQ(180.0, changed.first().at(0).toDouble());
}

// Three units meet here: the model value, the spin box showing it times the scale, and the slider
// spreading the range over 1000 steps. With scale 100 and range -1 to 1, model 0 is step 500, step
// 750 is -1 + 0.75 * 2 = 0.5, and 25 in the box is 0.25.
TEST(SidebarFragments, LabelSliderSpinBoxConvertsBetweenUnits)
{
    prepare();
    SidebarFragmentLabelSliderSpinBox row(QStringLiteral("Size:"));
    row.setScale(100);
    row.setRange(-1, 1);
    QSignalSpy changed(&row, &SidebarFragmentLabelSliderSpinBox::valueChanged);
    row.setValue(0);
    EXPECT_EQ(500, row.slider()->value());
    EXPECT_DOUBLE_EQ(0.0, row.spinBox()->value());
    EXPECT_TRUE(changed.isEmpty());
    row.slider()->setValue(750);
    ASSERT_EQ(1, changed.count());
    EXPECT_DOUBLE_EQ(0.5, changed.last().at(0).toDouble());
    // userSetValue behaves like an edit by the user and is reported, where the row's own setValue
    // above stayed silent.
    row.spinBox()->userSetValue(25);
    EXPECT_DOUBLE_EQ(0.25, changed.last().at(0).toDouble());
    // While the user holds the slider a model value does not move it.
    row.slider()->setSliderDown(true);
    // The slider still stands at 750 from the step before, as the edit to 25 did not leave it at
    // 625. While it is held, value() answers with the slider's 0.5; the -1 that arrives meanwhile
    // is kept and takes effect once the slider is let go.
    row.setValue(-1);
    EXPECT_EQ(750, row.slider()->value());
    EXPECT_DOUBLE_EQ(0.5, row.value());
    row.slider()->setSliderDown(false);
    EXPECT_DOUBLE_EQ(-1.0, row.value());
}

// A rotation is shown as whole turns plus a remainder of degrees, and both fields are sent back as
// one sum, turns * 360 + degrees.
TEST(SidebarFragments, RotationShowsTurnsAndDegrees)
{
    prepare();
    SidebarFragmentRotation rotation;
    struct Case {
        double value;
        int degrees;
        const char* turns;
    };
    // The value is rounded to whole degrees before it is split, so 359.5 becomes 360 and shows 1
    // turn and 0 degrees, not 0 turns and 360. Halves round away from zero (-0.5 gives -1), and
    // the split truncates towards zero, so both parts carry the same sign: -370 is -1 turn and -10
    // degrees.
    for (const Case& c : {Case{725, 5, "2"}, Case{-370, -10, "-1"}, Case{359.5, 0, "1"}, Case{-0.5, -1, "0"}}) {
        rotation.setValue(c.value);
        EXPECT_DOUBLE_EQ(c.degrees, rotation.degreesBox()->value()) << c.value;
        EXPECT_EQ(QString::fromLatin1(c.turns), rotation.turnsEdit()->text()) << c.value;
    }
    QSignalSpy changed(&rotation, &SidebarFragmentRotation::valueChanged);
    // Leaving the fields without a change sends nothing.
    Q_EMIT rotation.turnsEdit()->editingFinished();
    // The rotation held is still -0.5 from the last case, though the fields read 0 turns and -1
    // degree. A sum worked out from the fields would be -1, so sending nothing depends on noticing
    // that neither field was edited.
    Q_EMIT rotation.degreesBox()->stepClicked(0);
    EXPECT_TRUE(changed.isEmpty());
    // Filling in the fields from code sends nothing by itself. The one editingFinished then
    // reports both together: 3 * 360 + 10 = 1090.
    rotation.turnsEdit()->setText(QStringLiteral("3"));
    rotation.degreesBox()->setValue(10);
    Q_EMIT rotation.turnsEdit()->editingFinished();
    ASSERT_EQ(1, changed.count());
    EXPECT_DOUBLE_EQ(1090.0, changed.first().at(0).toDouble());
}

// Text that is no number of turns, left in the field when the focus goes
// elsewhere, is replaced by the turns held; nothing is sent.
TEST(SidebarFragments, RotationTurnsLeftUnfinishedShowTheRotationHeld)
{
    prepare();
    SidebarFragmentRotation rotation;
    rotation.setValue(725);
    QSignalSpy changed(&rotation, &SidebarFragmentRotation::valueChanged);
    // These are beginnings of a number that can be typed but are not yet one. QLineEdit emits
    // editingFinished on losing focus only if its validator accepts the text, so putting the 2
    // back cannot hang on that signal.
    for (const char* text : {"", "-", "+"}) {
        QTest::keyClick(rotation.turnsEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(rotation.turnsEdit(), Qt::Key_Backspace);
        QTest::keyClicks(rotation.turnsEdit(), QString::fromLatin1(text));
        QTest::keyClick(rotation.turnsEdit(), Qt::Key_Escape);
        // The event is sent straight to the field, so the test needs neither a shown window nor
        // real keyboard focus.
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(rotation.turnsEdit(), &out);
        EXPECT_EQ(rotation.turnsEdit()->text(), QStringLiteral("2")) << text;
        EXPECT_DOUBLE_EQ(rotation.totalValue(), 725) << text;
    }
    EXPECT_TRUE(changed.isEmpty());
    // A number typed and left is still sent.
    QTest::keyClick(rotation.turnsEdit(), Qt::Key_A, Qt::ControlModifier);
    // Typing over the selection replaces the restored 2. The 5 degrees left from 725 are kept in
    // the sum.
    QTest::keyClicks(rotation.turnsEdit(), QStringLiteral("3"));
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(rotation.turnsEdit(), &out);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(changed.first().at(0).toDouble(), 3 * 360 + 5);
}

// Text that is not a number of turns sends nothing and leaves the field as
// it is; numbers are worked out in 64 bits and bounded, so a huge value can
// never wrap into a wild rotation.
TEST(SidebarFragments, RotationRefusesWhatIsNotANumberOfTurns)
{
    prepare();
    SidebarFragmentRotation rotation;
    rotation.setValue(30);
    QSignalSpy changed(&rotation, &SidebarFragmentRotation::valueChanged);
    // setText does not consult the validator, so texts the keyboard could never produce reach the
    // parser. 10000 is one past the largest number of turns taken, 9999, and 99999999999 does not
    // fit in 32 bits; the others fail as plain decimal integers.
    for (const char* text : {"", "-", "abc", "1e3", "2.5", "0x10", "99999999999", "10000", "--3", " 3x"}) {
        rotation.turnsEdit()->setText(QString::fromLatin1(text));
        Q_EMIT rotation.turnsEdit()->editingFinished();
        EXPECT_TRUE(changed.isEmpty()) << text;
        EXPECT_EQ(QString::fromLatin1(text), rotation.turnsEdit()->text()) << text;
    }
    // The validator only lets a sign and digits in range be typed.
    rotation.turnsEdit()->clear();
    // The letter is dropped and the typing goes on around it.
    QTest::keyClicks(rotation.turnsEdit(), QStringLiteral("-4a2"));
    EXPECT_EQ(QStringLiteral("-42"), rotation.turnsEdit()->text());
    // A sign and four digits are the most that fit: after -42 two more nines make -4299, and a
    // third would pass the limit.
    QTest::keyClicks(rotation.turnsEdit(), QStringLiteral("999"));
    EXPECT_LE(rotation.turnsEdit()->text().size(), 5);

    // The largest turns with the largest degrees are bounded to the largest
    // rotation, which the turns field can still show.
    rotation.turnsEdit()->setText(QStringLiteral("+9999"));
    // 9999 * 360 + 9999 is 3609639 degrees, more than a rotation may hold, so the sum itself has
    // to be bounded and not just each field.
    rotation.degreesBox()->setValue(9999);
    Q_EMIT rotation.degreesBox()->stepClicked(0);
    ASSERT_EQ(1, changed.count());
    EXPECT_DOUBLE_EQ(double(SidebarFragmentRotation::kMaxDegrees), changed.last().at(0).toDouble());

    // Out-of-range and non-finite values are bounded or ignored.
    rotation.setValue(1e300);
    // The bound must be applied while the value is still a double: converting 1e300 to an integer
    // type is undefined in C++. The division here is an integer one and drops the odd degrees, as
    // the turns field does.
    EXPECT_EQ(QString::number(SidebarFragmentRotation::kMaxDegrees / 360), rotation.turnsEdit()->text());
    rotation.userSetValue(-1e18);
    EXPECT_DOUBLE_EQ(double(-SidebarFragmentRotation::kMaxDegrees), changed.last().at(0).toDouble());
    const int before = changed.count();
    // NaN compares false with both limits, so bounding alone would let it through; it needs a
    // check of its own.
    rotation.userSetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(before, changed.count());
}

// Only the horizontal distance counts: 15 pixels to the right turn 30 into 45, and the 3 pixels
// down add nothing.
TEST(SidebarFragments, RotationLabelDragsOneDegreePerPixel)
{
    prepare();
    SidebarFragmentRotation rotation;
    rotation.setValue(30);
    rotation.show();
    QSignalSpy changed(&rotation, &SidebarFragmentRotation::valueChanged);
    drag(rotation.label(), QPoint(15, 3));
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_DOUBLE_EQ(45.0, changed.last().at(0).toDouble());
    EXPECT_DOUBLE_EQ(45.0, rotation.degreesBox()->value());
}

// A label drag or a press on the light-source dial whose release a dialog
// or a pop-up takes ends as the interruption comes: the label gives back
// the mouse, the cursor and its colour, so that a later drag elsewhere
// turns nothing, and the dial's sun is no longer shown held.
TEST(SidebarFragments, AHoldWhoseReleaseIsTakenElsewhereEnds)
{
    prepare();
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* rotation = new SidebarFragmentRotation;
    auto* dial = new DirectionalWidget;
    layout->addWidget(rotation);
    layout->addWidget(dial);
    host.show();
    SidebarWidgetRotationLabel* label = rotation->label();
    const QColor idle = label->palette().color(QPalette::WindowText);
    // Taken once and used in every round, although the sun moves. That works because a press
    // anywhere within the dial's reach is accepted, not just one on the sun.
    const QPoint sun = dial->sunCentre().toPoint();
    for (const pagetest::Interruption& interruption : pagetest::interruptions()) {
        SCOPED_TRACE(interruption.name);
        // Each round leaves the rotation at 40, so it is set back for the 10 pixel drag to give 40
        // again.
        rotation->setValue(30);
        const QPoint from = label->rect().center();
        pagetest::systemMouse(label, QEvent::MouseButtonPress, from);
        pagetest::systemMouse(label, QEvent::MouseMove, from + QPoint(10, 0));
        ASSERT_TRUE(label->isDragging());
        ASSERT_EQ(rotation->degreesBox()->value(), 40.0);
        {
            // The handle keeps the interrupting widget for this block only, so the release is sent
            // while it is up and the checks below run after the handle is gone.
            const std::shared_ptr<QWidget> shown = interruption.open(label);
            interruption.release(shown.get(), label, from + QPoint(10, 0));
        }
        EXPECT_FALSE(label->isDragging());
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), idle);
        // A drag on the dial moves the sun, not the rotation.
        pagetest::systemMouse(dial, QEvent::MouseButtonPress, sun);
        // If the label still held the mouse, this move would turn the rotation away from 40.
        pagetest::systemMouse(dial, QEvent::MouseMove, sun + QPoint(30, 0));
        EXPECT_EQ(rotation->degreesBox()->value(), 40.0);
        ASSERT_TRUE(dial->isPressed());
        {
            const std::shared_ptr<QWidget> shown = interruption.open(dial);
            interruption.release(shown.get(), dial, sun + QPoint(30, 0));
        }
        EXPECT_FALSE(dial->isPressed());
        // Override cursors form a stack, one entry for each call that sets one. The loop empties
        // it so that the next round's check for no cursor starts from none.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
}

// The caption is greyed only when both boxes are disabled. An edit of either box reports the pair,
// so the 3 typed for y travels with the x of 1 set from code.
TEST(SidebarFragments, XYCaptionFollowsEitherBox)
{
    prepare();
    SidebarFragmentLabelXYSpinBox xy(QStringLiteral("Position:"));
    xy.setEnabled(false, true);
    EXPECT_TRUE(xy.caption()->isEnabled());
    EXPECT_FALSE(xy.xBox()->isEnabled());
    xy.setEnabled(false, false);
    EXPECT_FALSE(xy.caption()->isEnabled());
    QSignalSpy changed(&xy, &SidebarFragmentLabelXYSpinBox::valueChanged);
    xy.setValue(1, 2);
    EXPECT_TRUE(changed.isEmpty());
    xy.setEnabled(true, true);
    xy.yBox()->userSetValue(3);
    ASSERT_EQ(1, changed.count());
    EXPECT_DOUBLE_EQ(1.0, changed.first().at(0).toDouble());
    EXPECT_DOUBLE_EQ(3.0, changed.first().at(1).toDouble());
}

namespace {
// Answers as a colour chooser would: it ignores the current colour, fills in a fixed one and
// returns true for a choice made.
bool pick(const QColor&, QColor* chosen)
{
    *chosen = QColor::fromHslF(0.5, 1.0, 0.25);
    return true;
}
} // namespace

// QColor counts hue from 0 to 1 and the fragment's signal in degrees, so 0.5 is reported as 180,
// while saturation and lightness stay fractions. The tolerances allow for QColor storing its
// components as 16-bit integers.
TEST(SidebarFragments, ColourPickerReportsDegrees)
{
    prepare();
    SidebarFragmentColour colour;
    QSignalSpy changed(&colour, &SidebarFragmentColour::colourChanged);
    SidebarWidgetColourButton::setColourChooser(pick);
    colour.picker()->click();
    // The chooser is shared by all colour buttons, so it is removed before the first ASSERT, which
    // would leave the test early and keep it installed for later ones.
    SidebarWidgetColourButton::setColourChooser(nullptr);
    ASSERT_EQ(1, changed.count());
    EXPECT_NEAR(180.0, changed.first().at(0).toDouble(), 0.1);
    EXPECT_NEAR(1.0, changed.first().at(1).toDouble(), 1e-3);
    EXPECT_NEAR(0.25, changed.first().at(2).toDouble(), 1e-3);
    // The same colour in three units: the hue box shows degrees, the saturation box percent, and
    // the picker a fraction, 90 / 360 = 0.25.
    colour.setColour(90, 0.5, 0.75);
    EXPECT_DOUBLE_EQ(90.0, colour.hueBox()->value());
    EXPECT_DOUBLE_EQ(50.0, colour.satBox()->value());
    EXPECT_DOUBLE_EQ(0.25, colour.picker()->hue());
    EXPECT_EQ(1, changed.count());
}

// Both buttons feed one signal whose argument says whether the direction is reversed. Reverse is
// already lit by the silent setReverse, so Normal is clicked first to make each click a real
// change.
TEST(SidebarFragments, DirectionButtonsReportTheirOwnMeaning)
{
    prepare();
    SidebarFragmentDirection direction;
    direction.show();
    QSignalSpy reverse(&direction, &SidebarFragmentDirection::reverseChanged);
    direction.setReverse(true);
    EXPECT_TRUE(direction.reverseButton()->isChecked());
    EXPECT_FALSE(direction.normalButton()->isChecked());
    EXPECT_TRUE(reverse.isEmpty());
    click(direction.normalButton());
    click(direction.reverseButton());
    ASSERT_EQ(2, reverse.count());
    EXPECT_FALSE(reverse[0].at(0).toBool());
    EXPECT_TRUE(reverse[1].at(0).toBool());
}

// ---------------------------------------------------------------- the dial

TEST(DirectionalDial, ConvertsBetweenAngleAndDirection)
{
    prepare();
    DirectionalWidget dial;
    // The sun lies R * (1 - altitude) from the centre: at altitude 1 on the centre, at 0 on the
    // rim. A radius above 10 keeps these distances well apart.
    const int R = dial.dialRadius();
    ASSERT_GT(R, 10);
    dial.setValue(0, 1);
    EXPECT_NEAR(0.0, dial.degrees(), 1e-9);
    dial.setAlt(0.5);
    // Direction 0: straight above the centre.
    EXPECT_NEAR(dial.width() * 0.5, dial.sunCentre().x(), 1e-9);
    // Widget coordinates grow downwards, so above the centre means a smaller y. Angles run
    // anticlockwise from there, which puts 90 on the left and 270 on the right.
    EXPECT_NEAR(dial.height() * 0.5 - R * 0.5, dial.sunCentre().y(), 1e-9);
    dial.setDegrees(90); // to the left
    EXPECT_NEAR(dial.width() * 0.5 - R * 0.5, dial.sunCentre().x(), 1e-9);
    dial.setAlt(0); // at the rim, beyond the mouse's reach
    EXPECT_NEAR(double(R),
                std::hypot(dial.sunCentre().x() - dial.width() * 0.5, dial.sunCentre().y() - dial.height() * 0.5),
                1e-9);
}

TEST(DirectionalDial, MouseInsideTheReachOnly)
{
    prepare();
    QWidget host;
    DirectionalWidget dial(&host);
    host.show();
    QSignalSpy changed(&dial, &DirectionalWidget::valueChanged);
    const QPointF c(dial.width() * 0.5, dial.height() * 0.5);
    // One global point serves all events while the local ones differ, so the results below come
    // from the local position alone.
    const QPoint g(100, 100);
    // Straight above the centre.
    const QPoint above = (c + QPointF(0, -5)).toPoint();
    sendMouse(&dial, QEvent::MouseButtonPress, above, g, Qt::LeftButton);
    ASSERT_EQ(1, changed.count());
    // A press straight above the centre gives 360, whereas setting 0 from code reads back as 0.
    EXPECT_NEAR(360.0, dial.degrees(), 1e-9);
    EXPECT_TRUE(dial.isPressed());
    // Dragged far outside: the sun stops at the reach, altitude 0.1.
    sendMouse(&dial, QEvent::MouseMove, (c + QPointF(500, 0)).toPoint(), g, Qt::LeftButton);
    // With the distance being R * (1 - altitude), altitude 0.1 puts the mouse's limit at nine
    // tenths of the radius.
    EXPECT_NEAR(0.1, dial.alt(), 1e-9);
    EXPECT_NEAR(270.0, dial.degrees(), 1e-9);
    sendMouse(&dial, QEvent::MouseButtonRelease, (c + QPointF(500, 0)).toPoint(), g, Qt::NoButton);
    EXPECT_FALSE(dial.isPressed());
    EXPECT_EQ(2, changed.count()); // releasing emits nothing

    // A press at the reach is taken, one pixel further out is not.
    const double reach = dial.reach();
    const double dy = c.y() - std::floor(c.y());
    (void)dy;
    // Built by hand because the reach need not be a whole pixel and sendMouse takes whole ones,
    // and because the accepted flag is read afterwards.
    QMouseEvent inside(QEvent::MouseButtonPress, c + QPointF(0, reach), QPointF(g), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(&dial, &inside);
    EXPECT_TRUE(inside.isAccepted());
    // Ends the hold, so that the next press is judged as a new one and not as part of this one.
    sendMouse(&dial, QEvent::MouseButtonRelease, QPoint(), g, Qt::NoButton);
    QMouseEvent outside(QEvent::MouseButtonPress, c + QPointF(0, reach + 1), QPointF(g), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
    const int before = changed.count();
    QApplication::sendEvent(&dial, &outside);
    // Qt offers a refused press to the parent next. The host is a plain QWidget, which ignores it
    // too, so the flag stays false.
    EXPECT_FALSE(outside.isAccepted());
    EXPECT_EQ(before, changed.count());
    // The centre itself keeps the previous direction.
    const double direction = dial.degrees();
    // At distance zero no angle can be worked out, so only the altitude changes, to 1.
    QMouseEvent centre(QEvent::MouseButtonPress, c, QPointF(g), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dial, &centre);
    EXPECT_DOUBLE_EQ(direction, dial.degrees());
    EXPECT_DOUBLE_EQ(1.0, dial.alt());
}

// The altitude box counts in percent and the signal in fractions: 0.5 shows as 50, and 80 typed is
// sent as about 0.8 together with the untouched angle of 45.
TEST(DirectionalDial, LightSourceFragmentKeepsDialAndBoxesTogether)
{
    prepare();
    SidebarFragmentLightSource light;
    QSignalSpy changed(&light, &SidebarFragmentLightSource::valuesChanged);
    light.setValues(45, 0.5);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_DOUBLE_EQ(45.0, light.angleBox()->value());
    EXPECT_DOUBLE_EQ(50.0, light.altitudeBox()->value());
    EXPECT_NEAR(45.0, light.dial()->degrees(), 1e-9);
    light.altitudeBox()->userSetValue(80);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_NEAR(45.0, changed.last().at(0).toDouble(), 1e-9);
    EXPECT_NEAR(0.8, changed.last().at(1).toDouble(), 0.02);
}

// One edit of a fragment's spin box is reported once: a typed value when
// editing finishes (Return, then focus leaving as well), a step click once,
// and focus merely passing through not at all.
TEST(SidebarFragments, EachSpinBoxEditIsReportedOnce)
{
    prepare();
    struct Row {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
        // The signal is kept as SIGNAL text because the fragments' signals differ in their
        // arguments and could not share one pointer type.
        const char* signal;
    };
    // clang-format off
    const Row rows[] = {
        {"colour",       [](QWidget* p) { return new SidebarFragmentColour(p); },
                         SIGNAL(colourChanged(double, double, double))},
        {"hue",          [](QWidget* p) { return new SidebarFragmentHue(p); }, SIGNAL(hueChanged(double))},
        {"slider row",   [](QWidget* p) { return new SidebarFragmentLabelSliderSpinBox("Gain:", p); },
                         SIGNAL(valueChanged(double))},
        {"x/y",          [](QWidget* p) { return new SidebarFragmentLabelXYSpinBox("Position:", p); },
                         SIGNAL(valueChanged(double, double))},
        {"light source", [](QWidget* p) { return new SidebarFragmentLightSource(p); },
                         SIGNAL(valuesChanged(double, double))},
        {"mask",         [](QWidget* p) { return new SidebarFragmentMask(p); },
                         SIGNAL(rectChanged(double, double, double, double))},
        {"rotation",     [](QWidget* p) { return new SidebarFragmentRotation(p); }, SIGNAL(valueChanged(double))},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        // The fragment becomes a child of the host on the stack, which deletes it at the end of
        // each round.
        QWidget* fragment = row.make(&host);
        auto* elsewhere = new QLineEdit(&host);
        layout->addWidget(fragment);
        layout->addWidget(elsewhere);
        host.show();
        QApplication::setActiveWindow(&host);
        // Focus events reach the boxes only in an active window, and the rest of the round is
        // built on them.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        const QList<SidebarWidgetSpinBox*> boxes = fragment->findChildren<SidebarWidgetSpinBox*>();
        ASSERT_FALSE(boxes.isEmpty());
        SidebarWidgetSpinBox* box = boxes.first();
        QSignalSpy reports(fragment, row.signal);
        // A misspelt signal text would leave the spy unconnected and counting zero, which the
        // first check below would take for success.
        ASSERT_TRUE(reports.isValid());

        box->setFocus();
        elsewhere->setFocus();
        EXPECT_EQ(0, reports.count()) << "passing through";

        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QStringLiteral("40"));
        // Return finishes the edit and leaving the box finishes it again; the second time the
        // value is unchanged and must not be reported. 40 has to lie within the range of each
        // fragment's first box.
        QTest::keyClick(box, Qt::Key_Return);
        elsewhere->setFocus();
        EXPECT_EQ(1, reports.count()) << "a typed value";
        EXPECT_DOUBLE_EQ(40.0, box->value());

        reports.clear();
        box->setFocus();
        // A step is reported without waiting for the focus to leave, and leaving afterwards adds
        // nothing.
        box->stepBy(1);
        elsewhere->setFocus();
        EXPECT_EQ(1, reports.count()) << "a step click";
    }
}

// A fragment that reports several fields at once sends the switcher's own
// value for each field the user did not touch, not its rounded text.
TEST(SidebarFragments, AnUntouchedFieldKeepsTheSwitchersValue)
{
    prepare();
    // Each row casts the widget back to the type its own make creates, so the functions of a row
    // must be changed together. The expected values follow the order of the signal's arguments.
    struct Row {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
        const char* signal;
        std::function<void(QWidget*)> setFromSwitcher;
        std::function<void(QWidget*)> edit;
        std::vector<double> expected;
    };
    // clang-format off
    const Row rows[] = {
        {"colour", [](QWidget* p) { return new SidebarFragmentColour(p); },
         SIGNAL(colourChanged(double, double, double)),
         [](QWidget* w) { static_cast<SidebarFragmentColour*>(w)->setColour(123.456, 0.33333, 0.6789); },
         [](QWidget* w) { static_cast<SidebarFragmentColour*>(w)->satBox()->userSetValue(50); },
         {123.456, 0.5, 0.6789}},
        {"x/y", [](QWidget* p) { return new SidebarFragmentLabelXYSpinBox("Position:", p); },
         SIGNAL(valueChanged(double, double)),
         [](QWidget* w) { static_cast<SidebarFragmentLabelXYSpinBox*>(w)->setValue(1.2345, -2.3456); },
         [](QWidget* w) { static_cast<SidebarFragmentLabelXYSpinBox*>(w)->xBox()->userSetValue(3); },
         {3.0, -2.3456}},
        {"light source", [](QWidget* p) { return new SidebarFragmentLightSource(p); },
         SIGNAL(valuesChanged(double, double)),
         [](QWidget* w) { static_cast<SidebarFragmentLightSource*>(w)->setValues(123.4, 0.456); },
         [](QWidget* w) { static_cast<SidebarFragmentLightSource*>(w)->angleBox()->userSetValue(200); },
         {200.0, 0.456}},
        {"mask", [](QWidget* p) { return new SidebarFragmentMask(p); },
         SIGNAL(rectChanged(double, double, double, double)),
         [](QWidget* w) { static_cast<SidebarFragmentMask*>(w)->setRect(-1.2345, 2.3456, 3.4567, -4.5678); },
         [](QWidget* w) { static_cast<SidebarFragmentMask*>(w)->findChildren<SidebarWidgetSpinBox*>()[0]
                              ->userSetValue(1); }, // the top edge
         {-1.2345, 1.0, 3.4567, -4.5678}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget host;
        QWidget* fragment = row.make(&host);
        QSignalSpy reports(fragment, row.signal);
        ASSERT_TRUE(reports.isValid());
        row.setFromSwitcher(fragment);
        EXPECT_EQ(0, reports.count());
        // For the colour row, 50 percent saturation must arrive as 123.456, 0.5, 0.6789: one new
        // value between two untouched ones.
        row.edit(fragment);
        ASSERT_EQ(1, reports.count());
        const QList<QVariant> sent = reports.first();
        // The loop indexes the expected values by the arguments sent, so differing sizes must end
        // the test before it reads past the end.
        ASSERT_EQ(int(row.expected.size()), sent.size());
        // The tolerance is far finer than the rounding of a box's text, so a value read back from
        // the display would not pass.
        for (int i = 0; i < sent.size(); ++i)
            EXPECT_NEAR(row.expected[size_t(i)], sent[i].toDouble(), 1e-9) << "field " << i;
    }
}
