// The camera column's controls on their own: the exposure, iris and lens
// widget, the joystick, the header, the colour wheel and readout, the
// compact colour panel and the camera selector bar.
#include "CameraControlColourWidgets.h"
#include "CameraControlModel.h"
#include "CameraControlWidgets.h"
#include "CameraTestSupport.h"
#include "GraphicsControls.h"
#include "GraphicsItems.h"
#include "PopupOwner.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QSignalSpy>

#include <cmath>

using namespace cameratest;

namespace {

// The scene owns the widget once addItem has run and deletes it with itself, so tests use the raw
// pointer and must not delete it. The size is set here because the pad tests work with scene
// distances.
struct ExposureFixture : ::testing::Test {
    ExposureFixture()
    {
        widget = new CameraControlExposureIrisWidget;
        scene.addItem(widget);
        widget->resize(300, 500);
    }
    QGraphicsScene scene;
    CameraControlExposureIrisWidget* widget;
};

TEST_F(ExposureFixture, JoystickSetsIrisAsAShareOfTheCoarseCeiling)
{
    EXPECT_EQ(widget->preferredWidth(), 300);
    QSignalSpy iris(widget, &CameraControlExposureIrisWidget::irisChanged);
    widget->setIrisCoarse(0.8);
    // The pad is put at 0.5 while the signal below says 0.25, so the result shows which of the two
    // counts. The signal gives (1 - 0.25) * 0.8 = 0.6; the pad's own place would give 0.4.
    widget->joystick()->setY(0.5);
    // The joystick reports y = 0.25: fraction 0.75, iris 0.6, 14 lights.
    Q_EMIT widget->joystick()->positionChanged(0.5, 0.25);
    EXPECT_NEAR(widget->iris(), 0.6, 1e-12);
    EXPECT_EQ(widget->lights()->litCount(), 14);
    // A single report also shows that setting the ceiling and moving the pad from code send no
    // iris change; only the joystick's signal does.
    ASSERT_EQ(iris.count(), 1);
    EXPECT_NEAR(iris.last().at(0).toDouble(), 0.6, 1e-12);

    // The camera reports more than the ceiling: the ceiling opens fully.
    QSignalSpy coarse(widget, &CameraControlExposureIrisWidget::irisCoarseChanged);
    widget->setIrisCoarse(0.5);
    widget->setIris(0.9);
    // An iris of 0.9 cannot be shown as a share of a 0.5 ceiling. With the ceiling at 1.0 the
    // share is 0.9, and since y runs downwards the knob sits at 1 - 0.9 = 0.1.
    EXPECT_DOUBLE_EQ(widget->coarse(), 1.0);
    EXPECT_NEAR(widget->joystick()->yPosition(), 0.1, 1e-12);
    EXPECT_EQ(widget->lights()->litCount(), 22);
    // The ceiling moved because of the camera's report, not the operator, so no change is
    // announced.
    EXPECT_EQ(coarse.count(), 0);

    // An echo of what is shown, at the camera's 1/2048 steps, changes nothing.
    widget->joystick()->setY(0.3);
    // 0.9 * 2048 is 1843.2, so the echo is 1843 / 2048, about 0.8999 and less than one step from
    // the value shown. The pad was moved to 0.3 first: had the echo been applied, the knob would
    // be back near 0.1.
    widget->setIris(std::floor(0.9 * 2048) / 2048);
    EXPECT_DOUBLE_EQ(widget->joystick()->yPosition(), 0.3);
}

TEST_F(ExposureFixture, ZoomStepsAndLabels)
{
    QSignalSpy zoom(widget, &CameraControlExposureIrisWidget::zoomSpeedChanged);
    // The speed has the opposite sign to the wheel, and half the travel gives only a quarter of
    // the speed: 0.5 becomes -0.25, while the full -1 becomes 1.0.
    Q_EMIT widget->zoomWheel()->valueChanged(0.5);
    Q_EMIT widget->zoomWheel()->valueChanged(-1);
    EXPECT_DOUBLE_EQ(zoom.at(0).at(0).toDouble(), -0.25);
    EXPECT_DOUBLE_EQ(zoom.at(1).at(0).toDouble(), 1.0);

    // The labels count from gain 2 as 0 dB, by 20 * log10(gain / 2). Each doubling adds about 6
    // dB, and the unoffered gain 5 used below comes to 7.96, shown as +8db.
    widget->setDecibelValuesFromGain({2, 4, 8, 16});
    EXPECT_EQ(widget->gainStepper()->values(), QStringList({"+0db", "+6db", "+12db", "+18db"}));
    QSignalSpy gain(widget, &CameraControlExposureIrisWidget::gainChanged);
    // The text argument is empty, so the gain can only come from the index: place 2 in the offered
    // list is 8.
    Q_EMIT widget->gainStepper()->valueChanged(2, QString());
    EXPECT_EQ(gain.last().at(0).toInt(), 8);
    widget->setDecibelFromGain(16);
    EXPECT_EQ(widget->gainStepper()->currentIndex(), 3);
    // A value the camera holds that is not offered shows at its place, and
    // goes again once the camera holds an offered one.
    widget->setDecibelFromGain(5);
    EXPECT_EQ(widget->gainStepper()->values(), QStringList({"+0db", "+6db", "+8db", "+12db", "+18db"}));
    EXPECT_EQ(widget->gainStepper()->currentIndex(), 2);
    // Gain 4 is offered, so the extra +8db entry has to go. Were it kept, the list would grow with
    // each odd value that the camera reports.
    widget->setDecibelFromGain(4);
    EXPECT_EQ(widget->gainStepper()->values().size(), 4);
    EXPECT_EQ(widget->gainStepper()->currentIndex(), 1);

    // Exposures are in microseconds and shown as fractions of a second: 1000000 / 60 rounds to
    // 16667 for 1/60.
    widget->setShutterValues(CameraControlSubmodel::sensorExposureValues());
    EXPECT_EQ(widget->shutterStepper()->values().mid(0, 3), QStringList({"1/50", "1/60", "1/75"}));
    EXPECT_EQ(widget->shutterStepper()->values().last(), QStringLiteral("1/2000"));
    QSignalSpy shutter(widget, &CameraControlExposureIrisWidget::shutterChanged);
    Q_EMIT widget->shutterStepper()->valueChanged(1, QString());
    EXPECT_EQ(shutter.last().at(0).toInt(), 16667);
    // One microsecond less than the offered 16667, as a camera that rounds down would report it.
    // It must select the existing 1/60 and not add a second entry with the same label.
    widget->setShutter(16666);
    EXPECT_EQ(widget->shutterStepper()->currentIndex(), 1);
    // 33333 is not offered and is longer than the first entry, so 1/30 goes in at the front and
    // moves the others up by one.
    widget->setShutter(33333);
    EXPECT_EQ(widget->shutterStepper()->values().mid(0, 2), QStringList({"1/30", "1/50"}));
    EXPECT_EQ(widget->shutterStepper()->currentIndex(), 0);
    // Place 1 now means 1/50, so 20000 is sent. An index looked up in the offered list alone would
    // give 16667, the wrong exposure, while an extra entry is shown.
    Q_EMIT widget->shutterStepper()->valueChanged(1, QString());
    EXPECT_EQ(shutter.last().at(0).toInt(), 20000);

    widget->setWhiteBalanceValues(CameraControlSubmodel::manualWhiteBalanceValues());
    EXPECT_EQ(widget->whiteBalanceStepper()->values().first(), QStringLiteral("2500K"));
    widget->setWhiteBalance(5600);
    EXPECT_EQ(widget->whiteBalanceStepper()->values().at(widget->whiteBalanceStepper()->currentIndex()),
              QStringLiteral("5600K"));
    // An unoffered temperature takes its place by value, between 5600K and 6000K. The neighbours
    // are found with indexOf, so the check does not depend on how many entries come before them.
    widget->setWhiteBalance(5700);
    const QStringList balances = widget->whiteBalanceStepper()->values();
    EXPECT_EQ(balances.mid(balances.indexOf("5600K"), 3), QStringList({"5600K", "5700K", "6000K"}));
    EXPECT_EQ(balances.at(widget->whiteBalanceStepper()->currentIndex()), QStringLiteral("5700K"));
}

TEST_F(ExposureFixture, JoystickDragsStayOnThePadAndReleaseRepeatsTheValues)
{
    CameraControlJoystickWidget* pad = widget->joystick();
    QSignalSpy grab(pad, &CameraControlJoystickWidget::grabChanged);
    QSignalSpy iris(widget, &CameraControlExposureIrisWidget::irisChanged);
    QSignalSpy pedestal(widget, &CameraControlExposureIrisWidget::pedistalChanged);
    const QPointF knob = pad->knobCentre();
    // One pixel outside the knob's radius does not grab.
    EXPECT_FALSE(sceneMouse(pad, QEvent::GraphicsSceneMousePress, knob + QPointF(30, 0)));
    EXPECT_EQ(grab.count(), 0);
    // A press and release without a move still reports both values again.
    sceneMouse(pad, QEvent::GraphicsSceneMousePress, knob);
    sceneMouse(pad, QEvent::GraphicsSceneMouseRelease, knob);
    // Two grab changes, one for the press and one for the release. The press that missed the knob
    // added none.
    EXPECT_EQ(grab.count(), 2);
    EXPECT_FALSE(grab.last().at(0).toBool());
    EXPECT_EQ(iris.count(), 1);
    EXPECT_EQ(pedestal.count(), 1);
    // Far past the edge: the knob stays at the edge.
    sceneDrag(pad, knob, knob + QPointF(-1000, 1000));
    // Both axes run from 0 to 1, with x growing to the right and y downwards, so a drag far to the
    // lower left ends at (0, 1). By the iris rule that is a share of 1 - 1 = 0.
    EXPECT_DOUBLE_EQ(pad->xPosition(), 0.0);
    EXPECT_DOUBLE_EQ(pad->yPosition(), 1.0);
    // Shift from the start: only up and down.
    pad->setPosition(0.5, 0.5);
    // This centre belongs to the pad at (0.5, 0.5). The Control drag below can use it again only
    // because the pad is put back there first.
    const QPointF c = pad->knobCentre();
    sceneDrag(pad, c, c + QPointF(40, -30), Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(pad->xPosition(), 0.5);
    EXPECT_LT(pad->yPosition(), 0.5);
    // Control: only sideways.
    pad->setPosition(0.5, 0.5);
    sceneDrag(pad, c, c + QPointF(40, -30), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(pad->yPosition(), 0.5);
    EXPECT_GT(pad->xPosition(), 0.5);
}

// Shift or Ctrl let go while another window had the keyboard sends the
// stick no release: the next move says they are up, and both axes move.
TEST_F(ExposureFixture, JoystickTakesShiftAndCtrlFromEachMove)
{
    CameraControlJoystickWidget* pad = widget->joystick();
    for (Qt::Key key : {Qt::Key_Shift, Qt::Key_Control}) {
        SCOPED_TRACE(key == Qt::Key_Shift ? "Shift" : "Ctrl");
        pad->setPosition(0.5, 0.5);
        const QPointF c = pad->knobCentre();
        sceneMouse(pad, QEvent::GraphicsSceneMousePress, c);
        // The key press is sent to the pad by itself, so the pad has been told that the key is
        // down before the first move, which carries no modifier, says otherwise.
        QKeyEvent down(QEvent::KeyPress, key, key == Qt::Key_Shift ? Qt::ShiftModifier : Qt::ControlModifier);
        scene.sendEvent(pad, &down);
        sceneMouse(pad, QEvent::GraphicsSceneMouseMove, c + QPointF(40, -30));
        EXPECT_GT(pad->xPosition(), 0.5);
        EXPECT_LT(pad->yPosition(), 0.5);
        sceneMouse(pad, QEvent::GraphicsSceneMouseRelease, c + QPointF(40, -30));
        // Held as the moves say, the axis stays locked.
        pad->setPosition(0.5, 0.5);
        // In this second round the key event and the moves agree, which shows that the lock still
        // works and was not simply lost with the first round's fix of both axes moving freely.
        const Qt::KeyboardModifier held = key == Qt::Key_Shift ? Qt::ShiftModifier : Qt::ControlModifier;
        sceneMouse(pad, QEvent::GraphicsSceneMousePress, c);
        scene.sendEvent(pad, &down);
        sceneMouse(pad, QEvent::GraphicsSceneMouseMove, c + QPointF(40, -30), held);
        sceneMouse(pad, QEvent::GraphicsSceneMouseRelease, c + QPointF(40, -30), held);
        // Each key locks one axis: Shift keeps x where it was, Ctrl keeps y.
        if (key == Qt::Key_Shift)
            EXPECT_DOUBLE_EQ(pad->xPosition(), 0.5);
        else
            EXPECT_DOUBLE_EQ(pad->yPosition(), 0.5);
    }
}

TEST(CameraHeader, LockButtonAndTally)
{
    QGraphicsScene scene;
    auto* header = new CameraControlHeader;
    scene.addItem(header);
    header->resize(300, 48);
    QSignalSpy lock(header, &CameraControlHeader::lockChanged);
    SwitcherGraphicsButton* b = header->lockButton();
    EXPECT_EQ(b->preferredSize(), QSizeF(23, 23));
    // The button stands 10 units from the right edge and is centred in height: x is 300 - 10 - 23
    // = 267 and y is (48 - 23) / 2 = 12.5.
    EXPECT_EQ(b->pos(), QPointF(300 - 10 - 23, (48 - 23) * 0.5));
    const QPointF mid(11, 11);
    sceneMouse(b, QEvent::GraphicsSceneMousePress, mid);
    sceneMouse(b, QEvent::GraphicsSceneMouseRelease, mid);
    EXPECT_TRUE(b->isChecked());
    sceneMouse(b, QEvent::GraphicsSceneMousePress, mid);
    sceneMouse(b, QEvent::GraphicsSceneMouseRelease, mid);
    // One report per click, not one each for press and release. The first carries true and the
    // second false, since the button toggles.
    ASSERT_EQ(lock.count(), 2);
    EXPECT_TRUE(lock.at(0).at(0).toBool());
    EXPECT_FALSE(lock.at(1).at(0).toBool());
    header->setOnAir(true);
    EXPECT_TRUE(header->isOnAir());
}

// The range 80 to 176 has its middle at 128 and reaches 48 to either side, so a value v lies at (v
// - 128) / 48 of the radius. As in the other fixtures, the scene owns the item.
struct WheelFixture : ::testing::Test {
    WheelFixture()
    {
        wheel = new CameraControlColourWheel;
        scene.addItem(wheel);
        wheel->resize(200, 200);
        wheel->setRange(80, 176);
    }
    QGraphicsScene scene;
    CameraControlColourWheel* wheel;
};

TEST_F(WheelFixture, PositionsMapToCbCr)
{
    const double R = wheel->radius();
    EXPECT_EQ(R, 99);
    EXPECT_EQ(wheel->value(), QPointF(128, 128));
    // (176 - 128) / 48 is 1, so the first component runs to the right. The second runs upwards,
    // which is towards negative y in the scene, hence -1 for the same value below.
    wheel->setValue(QPointF(176, 128));
    EXPECT_EQ(wheel->position(), QPointF(1, 0));
    wheel->setValue(QPointF(128, 176));
    EXPECT_EQ(wheel->position(), QPointF(0, -1));
    // Beyond the disc the marker stays on its edge.
    wheel->setValue(QPointF(300, 128));
    // Unlimited, (300 - 128) / 48 would put the marker at about 3.58 radii.
    EXPECT_DOUBLE_EQ(wheel->marker().x(), 1.0);
    // The coloured band is not the active disc.
    EXPECT_FALSE(sceneMouse(wheel, QEvent::GraphicsSceneMousePress, wheel->centre() + QPointF(R - 11, 0)));
}

TEST_F(WheelFixture, DragsFineJumpAndAlternate)
{
    wheel->setValue(QPointF(128, 128));
    const QPointF c = wheel->centre();
    // The active disc ends 13 units inside the outer radius: 99 - 13 = 86. The press at R - 11 =
    // 88 in the test above lies just beyond it and is not taken.
    const double r = wheel->radius() - 13;
    QSignalSpy values(wheel, &CameraControlColourWheel::valueChanged);
    QSignalSpy alternate(wheel, &CameraControlColourWheel::alternateMouseMove);
    // A drag of twelve radii moves the marker by one radius.
    sceneMouse(wheel, QEvent::GraphicsSceneMousePress, c);
    // The marker moves at a twelfth of the mouse's travel for fine control: 12 * 86 = 1032 units
    // across is one full radius.
    sceneMouse(wheel, QEvent::GraphicsSceneMouseMove, c + QPointF(12 * r, 0));
    EXPECT_NEAR(wheel->position().x(), 1.0, 1e-12);
    // Echoes from the camera leave the marker alone while dragged.
    wheel->setValue(QPointF(80, 80));
    EXPECT_NEAR(wheel->position().x(), 1.0, 1e-12);
    sceneMouse(wheel, QEvent::GraphicsSceneMouseRelease, c + QPointF(12 * r, 0));
    EXPECT_EQ(values.count(), 2);
    // Shift at the press jumps at once.
    values.clear();
    // The press lies 43 units from the centre, half of the active 86. It sets the marker to 0.5
    // and reports it without waiting for a move.
    sceneMouse(wheel, QEvent::GraphicsSceneMousePress, c + QPointF(r / 2, 0), Qt::ShiftModifier);
    EXPECT_EQ(values.count(), 1);
    EXPECT_NEAR(wheel->position().x(), 0.5, 1e-12);
    sceneMouse(wheel, QEvent::GraphicsSceneMouseRelease, c + QPointF(r / 2, 0));
    // Control, Alt and Meta drags only report their distance.
    for (Qt::KeyboardModifier m : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        values.clear();
        alternate.clear();
        sceneDrag(wheel, c, c + QPointF(50, 0), m);
        EXPECT_EQ(values.count(), 0) << m;
        ASSERT_EQ(alternate.count(), 1) << m;
        // The distance is given as a share of the wheel's size: 50 of 200 units is 0.25.
        EXPECT_DOUBLE_EQ(alternate.last().at(0).toDouble(), 50.0 / 200);
    }
    QSignalSpy reset(wheel, &CameraControlColourWheel::resetRgb);
    sceneMouse(wheel, QEvent::GraphicsSceneMouseDoubleClick, c);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(wheel->position(), QPointF(0, 0));
}

TEST(ColourReadout, FormatsAndNudges)
{
    QGraphicsScene scene;
    auto* readout = new CameraControlColourReadout;
    scene.addItem(readout);
    readout->resize(200, 20);
    EXPECT_EQ(readout->label(3)->pos().x(), 12); // x0 is 0, not negative
    // The labels round to two decimals, so -0.006 shows as -0.01 and 0.004 as 0.00.
    readout->setColours(-0.006, 0.004, 16, -1);
    EXPECT_EQ(readout->label(0)->text(), QStringLiteral("-0.01"));
    EXPECT_EQ(readout->label(1)->text(), QStringLiteral("0.00"));
    EXPECT_EQ(readout->label(2)->text(), QStringLiteral("16.00"));
    EXPECT_EQ(readout->label(3)->text(), QStringLiteral("-1.00"));
    QSignalSpy adjusted(readout, &CameraControlColourReadout::colourAdjusted);
    // A slide is worth 0.002 for each unit, so 50 units give 0.1. The signal carries the change
    // and not the new value, which would be 0.094 for the first component, and leaves the others
    // at 0.
    Q_EMIT readout->label(0)->slideChanged(50);
    ASSERT_EQ(adjusted.count(), 1);
    EXPECT_DOUBLE_EQ(adjusted.last().at(0).toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(adjusted.last().at(3).toDouble(), 0.0);
}

struct CompactFixture : ::testing::Test {
    CompactFixture()
    {
        panel = new CameraControlColourAdjust;
        scene.addItem(panel);
        panel->resize(300, 300);
        panel->setColourWheelRanges(80, 176, 80, 176, 112, 144);
    }
    QGraphicsScene scene;
    CameraControlColourAdjust* panel;
};

TEST_F(CompactFixture, TabsAndShownValues)
{
    QSignalSpy flush(panel, &CameraControlColourAdjust::flushRequest);
    EXPECT_EQ(panel->category(), ColourLift);
    Q_EMIT panel->tab(1)->clicked(true);
    EXPECT_EQ(panel->category(), ColourGamma);
    // The flush is asked for once, when the category really changes. Clicking the tab that is
    // already chosen must not ask again.
    EXPECT_EQ(flush.count(), 1);
    Q_EMIT panel->tab(1)->clicked(true); // already there
    EXPECT_EQ(flush.count(), 1);
    panel->setLift(ColourRGBY(1, 1, 1, 1)); // not shown while on gamma
    EXPECT_EQ(panel->currentValue(), ColourRGBY());
    // The readout shows gamma as a quarter of its held value: 2 reads 0.50 and 4 reads 1.00.
    panel->setGamma(ColourRGBY(2, 0, 0, 4));
    EXPECT_EQ(panel->readout()->label(0)->text(), QStringLiteral("0.50"));
    EXPECT_EQ(panel->readout()->label(3)->text(), QStringLiteral("1.00"));
}

TEST_F(CompactFixture, JogAndReadoutChangesAreClampedToTheCategory)
{
    QSignalSpy lift(panel, &CameraControlColourAdjust::liftChanged);
    const double w = panel->jogWheel()->size().width();
    ASSERT_GT(w, 0);
    // A full-width jog drag: all four components, or the luma alone with Alt
    // (or Meta, which window managers leave to the program).
    Q_EMIT panel->jogWheel()->relativeMovement(1.0, Qt::NoModifier);
    EXPECT_EQ(lift.last().at(0).value<ColourRGBY>(), ColourRGBY(1, 1, 1, 1));
    // Back to zero, so that the next jog's result stands by itself and does not build on the one
    // before.
    panel->setLift(ColourRGBY());
    Q_EMIT panel->jogWheel()->relativeMovement(1.0, Qt::AltModifier);
    EXPECT_EQ(lift.last().at(0).value<ColourRGBY>(), ColourRGBY(0, 0, 0, 1));
    panel->setLift(ColourRGBY());
    Q_EMIT panel->jogWheel()->relativeMovement(1.0, Qt::MetaModifier);
    EXPECT_EQ(lift.last().at(0).value<ColourRGBY>(), ColourRGBY(0, 0, 0, 1));
    // Nothing is reset before this jog. A step of 5 takes each component past the limit from
    // either starting point, and lift stops at 2.
    Q_EMIT panel->jogWheel()->relativeMovement(5.0, Qt::NoModifier);
    EXPECT_EQ(lift.last().at(0).value<ColourRGBY>(), ColourRGBY(2, 2, 2, 2));

    QSignalSpy gain(panel, &CameraControlColourAdjust::gainChanged);
    // The jog, the wheel and the readout act on the category shown, so it has to be switched
    // before gain can change.
    panel->setColourCategory(ColourGain);
    panel->setGain(ColourRGBY(0.5, 1, 1, 1));
    // Red would go from 0.5 to -0.5, but gain stops at 0; the other three land on 0 exactly.
    Q_EMIT panel->jogWheel()->relativeMovement(-1.0, Qt::NoModifier);
    EXPECT_EQ(gain.last().at(0).value<ColourRGBY>(), ColourRGBY(0, 0, 0, 0));
    // Double-clicking the wheel restores the default colour, keeping luma.
    panel->setGain(ColourRGBY(2, 3, 4, 0.5));
    panel->wheel()->reset();
    EXPECT_EQ(gain.last().at(0).value<ColourRGBY>(), ColourRGBY(1, 1, 1, 0.5));
    // Gamma: 100 scene units on the red label adds 0.2.
    QSignalSpy gamma(panel, &CameraControlColourAdjust::gammaChanged);
    panel->setColourCategory(ColourGamma);
    panel->setGamma(ColourRGBY(0, 0, 0, 0));
    Q_EMIT panel->readout()->label(0)->slideChanged(100);
    // The 0.2 is added to the held gamma, not to the quartered figure that the readout shows,
    // where it appears as 0.05.
    EXPECT_NEAR(gamma.last().at(0).value<ColourRGBY>().red, 0.2, 1e-12);
}

TEST_F(CompactFixture, MenusSendResetsCopyPasteBarsAndDetail)
{
    QSignalSpy lift(panel, &CameraControlColourAdjust::liftReset);
    QSignalSpy gamma(panel, &CameraControlColourAdjust::gammaReset);
    QSignalSpy gain(panel, &CameraControlColourAdjust::gainReset);
    QSignalSpy copy(panel, &CameraControlColourAdjust::copySettings);
    QSignalSpy bars(panel, &CameraControlColourAdjust::colourBarsChanged);
    QSignalSpy detail(panel, &CameraControlColourAdjust::detailLevelChanged);
    Q_EMIT panel->colourMenu()->activated(3);
    EXPECT_EQ(lift.count() + gamma.count() + gain.count(), 3);
    Q_EMIT panel->colourMenu()->activated(4);
    EXPECT_EQ(copy.count(), 1);
    panel->setColourBarsEnabled(true);
    // The item asks for the opposite of the state last set: the bars are on, so it sends false.
    Q_EMIT panel->settingsMenu()->activated(0);
    EXPECT_FALSE(bars.last().at(0).toBool());
    // Item 0 is the bars switch, so item 4 stands for detail level 3, one less than its place in
    // the menu.
    Q_EMIT panel->settingsMenu()->activated(4);
    EXPECT_EQ(detail.last().at(0).toInt(), 3);
}

TEST(CameraSelectorBar, ButtonShapesFollowTheList)
{
    QGraphicsScene scene;
    auto* bar = new CameraControlAUXBar;
    scene.addItem(bar);
    bar->resize(800, 34);
    bar->setCameras({0, 1});
    EXPECT_TRUE(bar->buttons().isEmpty()); // no model yet
    bar->setModel(CameraControlModel::instance());
    for (int n : {1, 2, 5}) {
        QList<int> list;
        for (int i = 0; i < n; ++i)
            list.append(i);
        bar->setCameras(list);
        ASSERT_EQ(bar->buttons().size(), n);
    }
    QSignalSpy pressed(bar, &CameraControlAUXBar::indexPressed);
    bar->setCameras({3, 1, 2});
    Q_EMIT bar->buttons().at(2)->clicked(true);
    EXPECT_EQ(pressed.last().at(0).toInt(), 2);
    // The row checks one button at a time: choosing the third leaves the first unchecked.
    EXPECT_TRUE(bar->buttons().at(2)->isChecked());
    EXPECT_FALSE(bar->buttons().at(0)->isChecked());
    // Seven is neither a camera in the list nor a place in the row, so no button may stay checked
    // from the earlier click.
    bar->setIndex(7);
    for (auto* b : bar->buttons())
        EXPECT_FALSE(b->isChecked());
    // The row is centred.
    const double total = 3 * bar->buttons().at(0)->preferredWidth();
    EXPECT_DOUBLE_EQ(bar->buttons().at(0)->pos().x(), (800 - total) * 0.5);
}

TEST(CameraSelectorBar, ARowWiderThanTheBarStartsAtTheLeftAndScrolls)
{
    QGraphicsScene scene;
    auto* bar = new CameraControlAUXBar;
    scene.addItem(bar);
    bar->setModel(CameraControlModel::instance());
    QList<int> list;
    for (int i = 0; i < 20; ++i)
        list.append(i);
    bar->setCameras(list);
    ASSERT_EQ(bar->buttons().size(), 20);
    const double w = bar->buttons().at(0)->preferredWidth();
    // Twenty buttons do not fit here. Centring them as usual would start the row at (8.5 - 20) * w
    // / 2 = -5.75 w and hide the first cameras.
    const double width = 8 * w + w / 2; // room for eight and a half buttons
    bar->resize(width, 34);
    EXPECT_DOUBLE_EQ(bar->buttons().first()->pos().x(), 0) << "the first camera is not cut";

    // Choosing a camera off the end brings its button into view.
    bar->setIndex(19);
    // The row moves just far enough for the last button to end at the bar's right edge, which puts
    // the first at 8.5 w - 20 w = -11.5 w.
    EXPECT_DOUBLE_EQ(bar->buttons().last()->geometry().right(), width);
    bar->setIndex(0);
    EXPECT_DOUBLE_EQ(bar->buttons().first()->pos().x(), 0);

    // Scrolling stops at both ends.
    bar->scrollBy(1e6);
    EXPECT_DOUBLE_EQ(bar->buttons().last()->geometry().right(), width);
    bar->scrollBy(-1e6);
    EXPECT_DOUBLE_EQ(bar->buttons().first()->pos().x(), 0);

    // Wide enough again: centred.
    bar->resize(21 * w, 34);
    // 21 w less the row's 20 w leaves w, half of it on each side. The earlier scrolling no longer
    // counts.
    EXPECT_DOUBLE_EQ(bar->buttons().first()->pos().x(), w / 2);
}

} // namespace

// Both panels ask before a paste reaches every camera, over the window that
// shows them: made without a parent, the question is a window of its own at
// the screen's centre, which a window manager may put behind the program's.
TEST(ColourPanels, TheQuestionBeforeAPasteToAllIsShownOverTheWindow)
{
    QWidget window;
    window.resize(800, 600);
    QGraphicsScene scene;
    // The view is a child of the window, so the window is the top level above it, and that is what
    // the question's parent must be. The window also deletes the view.
    auto* view = new QGraphicsView(&scene, &window);
    view->resize(800, 600);
    auto* compact = new CameraControlColourAdjust;
    auto* full = new CameraControlColourAdjustFull(nullptr);
    scene.addItem(compact);
    scene.addItem(full);
    window.show();
    // The panels are different classes whose menus place the same command differently, so each row
    // names its own item.
    struct Row {
        const char* name;
        QObject* panel;
        ComboBoxPopupMenu* menu;
        int pasteToAll; // the menu's item
    };
    const Row rows[] = {
        {"compact panel", compact, compact->colourMenu(), 6},
        {"full panel", full, full->menu(), 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The signal is given by name because the row holds only a QObject pointer; a member
        // function pointer would need the panel's own class.
        QSignalSpy pasted(row.panel, SIGNAL(pasteSettingsToAll()));
        const QList<sdtest::PopupSeen> seen = sdtest::answerPopups([&] { Q_EMIT row.menu->activated(row.pasteToAll); });
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].type, "PopupDialog");
        EXPECT_EQ(seen[0].parent, &window);
        EXPECT_EQ(pasted.count(), 0) << "the question was answered no";
    }
}
