/*
 * Feeds input events and setter calls to the custom scene items and widgets, then compares their
 * state, geometry, painted pixels and recorded signals with expected values. One helper makes
 * single-colour pixmaps, so that sizes and sampled pixels are easy to predict; the other hands a
 * mouse event straight to one item, with no window involved. The last test shows a real view
 * instead and sends presses through its viewport, because it is about which item the scene picks
 * to receive them. Items created with new belong to their scene once added and are deleted with
 * it.
 */
#include "GraphicsControls.h"
#include "GraphicsItems.h"
#include "HeldPressTesting.h"
#include "UiColours.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// QPixmap needs a running QGuiApplication, so this can only be called from inside a test body, not
// to initialise a global.
SwitcherPixmap solid(int w, int h, const QColor& colour)
{
    QPixmap p(w, h);
    p.fill(colour);
    return SwitcherPixmap(p);
}

// Sends one scene mouse event of a kind to an item at a position in its
// own coordinates; returns whether the item accepted it.
bool mouse(QGraphicsScene& scene, QGraphicsItem* item, QEvent::Type type, const QPointF& pos,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Both "button down" positions are set to the current position, not to that of an earlier
    // press. An item that measures a drag therefore has to remember its own last position between
    // calls.
    QGraphicsSceneMouseEvent event(type);
    // A move has no button that caused it, while a release no longer has the left button among
    // those held down. Setting the two fields apart keeps the events consistent with what Qt
    // delivers.
    event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    event.setScenePos(item->mapToScene(pos));
    event.setPos(pos);
    event.setButtonDownPos(Qt::LeftButton, pos);
    event.setButtonDownScenePos(Qt::LeftButton, item->mapToScene(pos));
    event.setModifiers(modifiers);
    // Events start out accepted, so the flag is cleared first; a true result then means that the
    // item accepted the event itself.
    event.setAccepted(false);
    // Direct delivery skips the scene's hit test and its mouse grabber. That lets a test send a
    // position outside the item, but it also means that the item must be enabled to receive
    // anything.
    scene.sendEvent(item, &event);
    return event.isAccepted();
}
} // namespace

// A round button takes a press only within its radius, with the edge included, and a click needs
// the release to be inside as well.
TEST(GraphicsButton, RoundHitAreaAndClicks)
{
    QGraphicsScene scene;
    auto* button = new SwitcherGraphicsButton(solid(40, 40, Qt::gray), SwitcherPixmap(), SwitcherPixmap(),
                                              SwitcherPixmap());
    scene.addItem(button);
    button->resize(40, 40);
    // The preferred size comes from the first pixmap, as the other three are null here.
    EXPECT_EQ(button->preferredSize(), QSizeF(40, 40));
    button->setRound(true);
    QSignalSpy pressed(button, &SwitcherGraphicsButton::pressed);
    // Distances from the centre (20, 20): 21 is outside, 20 inside.
    EXPECT_FALSE(mouse(scene, button, QEvent::GraphicsSceneMousePress, QPointF(20 + 21, 20)));
    EXPECT_EQ(pressed.count(), 0);
    EXPECT_TRUE(mouse(scene, button, QEvent::GraphicsSceneMousePress, QPointF(20 + 20, 20)));
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_TRUE(button->isPressed());

    QSignalSpy clicked(button, qOverload<bool>(&SwitcherGraphicsButton::clicked));
    QSignalSpy released(button, &SwitcherGraphicsButton::released);
    // The point (60, 60) lies about 57 px from the centre of a circle of radius 20. The button
    // must still come up and emit released(), but not clicked().
    mouse(scene, button, QEvent::GraphicsSceneMouseRelease, QPointF(60, 60)); // outside
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_FALSE(button->isPressed());
}

// Runs a full press and release for each combination of flags. An exclusive button that is already
// checked stays checked when clicked, whereas a plain checkable one toggles off.
TEST(GraphicsButton, CheckableExclusiveTable)
{
    struct Row {
        bool checkable, exclusive, checkedBefore;
        // The argument of clicked() is the state after the click, so a button that is not
        // checkable reports false.
        bool checkedAfter, clickedArgument;
    };
    const Row rows[] = {
        {false, false, false, false, false},
        {true, false, false, true, true},
        {true, false, true, false, false},
        {true, true, true, true, true},
        {true, true, false, true, true},
    };
    for (const Row& r : rows) {
        QGraphicsScene scene;
        auto* button = new SwitcherGraphicsButton;
        scene.addItem(button);
        button->resize(30, 20);
        // Checking works only while the button is checkable, as the end of this test shows, so the
        // flag is switched on to set the starting state and only then set to the row's value.
        button->setCheckable(true);
        button->setChecked(r.checkedBefore);
        button->setCheckable(r.checkable);
        button->setExclusive(r.exclusive);
        QSignalSpy clicked(button, qOverload<bool>(&SwitcherGraphicsButton::clicked));
        mouse(scene, button, QEvent::GraphicsSceneMousePress, QPointF(5, 5));
        // The release is one pixel away from the press: a click needs both points inside the
        // button, not the same point.
        mouse(scene, button, QEvent::GraphicsSceneMouseRelease, QPointF(6, 6));
        EXPECT_EQ(button->isChecked() && r.checkable, r.checkedAfter);
        // Asserted rather than expected, because the next line reads the first recorded signal,
        // which has to exist.
        ASSERT_EQ(clicked.count(), 1);
        EXPECT_EQ(clicked[0][0].toBool(), r.clickedArgument);
    }
    SwitcherGraphicsButton plain;
    plain.setChecked(true);
    EXPECT_FALSE(plain.isChecked());
}

// With no caption colour set, a disabled button must fall back to black text.
TEST(GraphicsButton, DisabledCaptionWithoutColourIsBlack)
{
    QGraphicsScene scene;
    auto* button = new SwitcherGraphicsButton(solid(60, 30, Qt::white), {}, {}, {});
    scene.addItem(button);
    button->resize(60, 30);
    button->setText(QStringLiteral("██████"));
    button->setEnabled(false);
    QImage image(60, 30, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Source and target rectangles are equal, so one scene unit is one image pixel and pixel
    // coordinates below can be read as item coordinates.
    scene.render(&p, QRectF(0, 0, 60, 30), QRectF(0, 0, 60, 30));
    p.end();
    // This is the middle of the 60 by 30 button, where the caption has to cover the white pixmap
    // behind it.
    EXPECT_EQ(image.pixel(30, 15), qRgb(0, 0, 0));
}

// Lights are counted upwards from the bottom edge and spread over the whole height, and disabling
// the item switches to the third pixmap.
TEST(GraphicsLights, LitFromTheBottom)
{
    QGraphicsScene scene(0, 0, 20, 240);
    // The first image below is not filled before rendering, so this brush is what gives the gaps
    // between the lights a defined colour.
    scene.setBackgroundBrush(Qt::black);
    auto* lights = new SwitcherGraphicsLights(solid(10, 4, Qt::green), solid(10, 4, Qt::darkGray),
                                              solid(10, 4, Qt::yellow), 24);
    scene.addItem(lights);
    lights->setGeometry(QRectF(0, 0, 20, 240));
    lights->setLitCount(10);
    QImage image(20, 240, QImage::Format_ARGB32);
    QPainter p(&image);
    scene.render(&p, QRectF(0, 0, 20, 240), QRectF(0, 0, 20, 240));
    p.end();
    // Light i sits at y = 236 - round(i * 236 / 23).
    for (int i = 0; i < 24; ++i) {
        // The 236 is the item's height of 240 less the 4 px light, and the + 2 samples the middle
        // of each light. Light 0 is read at y = 238, light 9 at 236 - 92 + 2 = 146, the last lit
        // one, and light 10 at 236 - 103 + 2 = 135, the first unlit one.
        const int y = 236 - qRound(i * 236.0 / 23.0) + 2;
        EXPECT_EQ(image.pixel(10, y), i < 10 ? QColor(Qt::green).rgb() : QColor(Qt::darkGray).rgb()) << i;
    }
    lights->setEnabled(false);
    image.fill(Qt::black);
    QPainter q(&image);
    scene.render(&q, QRectF(0, 0, 20, 240), QRectF(0, 0, 20, 240));
    q.end();
    // Row 238 belongs to light 0, which was green while the item was enabled.
    EXPECT_EQ(image.pixel(10, 238), QColor(Qt::yellow).rgb());

    // A single light is drawn once, at the bottom.
    auto* one = new SwitcherGraphicsLights(solid(10, 4, Qt::green), solid(10, 4, Qt::darkGray), {}, 1);
    // With one light the spacing formula above would divide by count - 1 = 0, so this case needs
    // its own handling. The light should cover rows 36 to 39 of 40.
    QGraphicsScene other(0, 0, 20, 40);
    other.addItem(one);
    one->setGeometry(QRectF(0, 0, 20, 40));
    one->setLitCount(1);
    QImage small(20, 40, QImage::Format_ARGB32);
    // This scene has no background brush, so the image has to be filled by hand for the check for
    // black near the top to mean anything.
    small.fill(Qt::black);
    QPainter r(&small);
    other.render(&r, QRectF(0, 0, 20, 40), QRectF(0, 0, 20, 40));
    r.end();
    EXPECT_EQ(small.pixel(10, 38), QColor(Qt::green).rgb());
    EXPECT_EQ(small.pixel(10, 1), QColor(Qt::black).rgb());
}

// The item keeps the full text and shortens only what it shows, so widening the limit brings the
// whole text back. Expected values come from the font's own metrics where they depend on the font
// installed.
TEST(GraphicsTextItem, Eliding)
{
    GraphicsTextItem item;
    QFont font;
    item.setFont(font);
    item.setText(QStringLiteral("Camera Number Seven"));
    EXPECT_EQ(item.shownText(), QStringLiteral("Camera Number Seven"));
    // Zero is a real limit here and not a way of saying "no limit"; an item without any limit
    // shows its full text, as checked just before.
    item.setMaximumWidth(0);
    EXPECT_EQ(item.shownText(), QFontMetrics(font).elidedText(QStringLiteral("Camera Number Seven"), Qt::ElideRight, 0));
    item.setMaximumWidth(item.textWidth() / 2);
    EXPECT_TRUE(item.shownText().endsWith(QChar(0x2026)));
    // textWidth() has to go on reporting the width of the full text while it is shortened.
    // Otherwise this would compare the shown text with half of its own width.
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(item.shownText()), int(item.textWidth() / 2));
    item.setMaximumWidth(10000);
    EXPECT_EQ(item.shownText(), QStringLiteral("Camera Number Seven"));
}

// The number of colours fixes the thickness at one pixel per line, with the first colour at the
// top. A vertical separator built without colours is still one pixel wide.
TEST(Separators, OneLinePerColour)
{
    HLineWidget h(QList<QColor>{Qt::red, Qt::green, Qt::blue});
    EXPECT_EQ(h.minimumHeight(), 3);
    EXPECT_EQ(h.maximumHeight(), 3);
    h.resize(10, 3);
    const QImage image = h.grab().toImage();
    EXPECT_EQ(image.pixel(5, 0), QColor(Qt::red).rgb());
    EXPECT_EQ(image.pixel(5, 1), QColor(Qt::green).rgb());
    EXPECT_EQ(image.pixel(5, 2), QColor(Qt::blue).rgb());
    VLineWidget v;
    EXPECT_EQ(v.maximumWidth(), 1);
}

// The strip covers the given fraction of the overlay, measured from its edge. The gradient line
// always keeps the overlay's full extent and ends at the strip's inner side, so a smaller depth
// slides it outwards instead of squeezing it.
TEST(ShadowOverlay, StripAndGradientPerEdge)
{
    struct Row {
        int edge;
        double depth;
        QRect strip;
        // For edge 0 at depth 0.5 the strip is 40 * 0.5 = 20 wide, its last column is 19, and the
        // line starts at 19 - 40 = -21. For edge 3 at 0.25 the strip starts at y = 15 and the line
        // at 15 + 20 = 35.
        QLineF line;
    };
    // Overlay 40 x 20.
    const Row rows[] = {
        {0, 1.0, QRect(0, 0, 40, 20), QLineF(-1, 0, 39, 0)},
        {0, 0.5, QRect(0, 0, 20, 20), QLineF(-21, 0, 19, 0)},
        {1, 0.5, QRect(20, 0, 20, 20), QLineF(60, 0, 20, 0)},
        {2, 0.25, QRect(0, 0, 40, 5), QLineF(0, -16, 0, 4)},
        {3, 0.25, QRect(0, 15, 40, 5), QLineF(0, 35, 0, 15)},
        {9, 1.0, QRect(0, 0, 40, 20), QLineF(-1, 0, 39, 0)}, // unknown edge: left
    };
    for (const Row& r : rows) {
        ShadowOverlay overlay(r.edge);
        overlay.resize(40, 20);
        overlay.setDepth(r.depth);
        EXPECT_EQ(overlay.stripRect(), r.strip) << r.edge << " " << r.depth;
        EXPECT_EQ(overlay.gradientLine(), r.line) << r.edge << " " << r.depth;
    }
    ShadowOverlay overlay(ShadowOverlay::Top);
    // Depth is clamped to 0..1, so a value that overshoots cannot produce a strip larger than the
    // overlay.
    overlay.setDepth(1.7);
    EXPECT_EQ(overlay.depth(), 1.0);
    overlay.setDepth(-2);
    EXPECT_EQ(overlay.depth(), 0.0);
    // The overlay lies over other widgets, and this attribute lets clicks reach them.
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Values set by code are clamped and stay silent; only a move of the inner slider is signalled. A
// caller can therefore mirror outside state into the slider without getting it back as user input.
TEST(GraphicsSlider, ClampsAndNeverEchoes)
{
    SwitcherGraphicsSlider slider(Qt::Horizontal);
    QSignalSpy changed(&slider, &SwitcherGraphicsSlider::valueChange);
    slider.setRange(0, 10);
    slider.setValue(12);
    EXPECT_EQ(slider.value(), 10);
    // The inner slider runs over 400 fixed steps whatever the outer range is, so the maximum of 10
    // sits at position 400.
    EXPECT_EQ(slider.innerSlider()->value(), 400);
    slider.setRange(0, 5); // re-clamps, still silent
    EXPECT_EQ(slider.value(), 5);
    EXPECT_EQ(changed.count(), 0);

    SwitcherGraphicsSlider unit(Qt::Vertical);
    QSignalSpy unitChanged(&unit, &SwitcherGraphicsSlider::valueChange);
    unit.innerSlider()->setSliderPosition(100); // a drag
    ASSERT_EQ(unitChanged.count(), 1);
    // Without a setRange() call, position 100 of 400 is reported as the fraction 0.25.
    EXPECT_DOUBLE_EQ(unitChanged[0][0].toDouble(), 0.25);
    unit.innerSlider()->triggerAction(QAbstractSlider::SliderMove); // same place: nothing
    EXPECT_EQ(unitChanged.count(), 1);

    // A standard slider would move on the Up key and on a wheel notch; this one must ignore both,
    // leaving the position and the signal count alone.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(unit.innerSlider(), &key);
    QWheelEvent wheel(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(unit.innerSlider(), &wheel);
    EXPECT_EQ(unit.innerSlider()->value(), 100);
    EXPECT_EQ(unitChanged.count(), 1);

    unit.setRange(0, 0); // an empty range does not divide by zero
    EXPECT_EQ(unit.value(), 0);
}

// Stepping only asks for a new value: the signal carries the wanted index and text, and the
// current index changes only when the owner calls setCurrent().
TEST(GraphicsSpinBox, StepsAskAndWrap)
{
    QGraphicsScene scene;
    const SwitcherPixmap arrow = solid(12, 20, Qt::gray);
    auto* spin = new SwitcherGraphicsSpinBox(arrow, arrow, arrow, arrow, arrow, arrow);
    scene.addItem(spin);
    // Width is both arrows plus a default text width of 60; height is that of the arrows.
    EXPECT_EQ(spin->preferredSize(), QSizeF(12 + 12 + 60, 20));
    spin->setTextWidth(55);
    EXPECT_EQ(spin->preferredSize(), QSizeF(12 + 12 + 55, 20));
    spin->resize(100, 30);
    // The arrows sit at the two ends and are centred vertically: (30 - 20) / 2 = 5, and 100 - 12 =
    // 88 for the right one.
    EXPECT_EQ(spin->leftRect(), QRectF(0, 5, 12, 20));
    EXPECT_EQ(spin->rightRect(), QRectF(88, 5, 12, 20));

    spin->setValues({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    spin->setCurrent(2);
    QSignalSpy changed(spin, &SwitcherGraphicsSpinBox::valueChanged);
    // The point (95, 15) is inside the right arrow. From index 2 of three values, one step forward
    // wraps to 0.
    mouse(scene, spin, QEvent::GraphicsSceneMousePress, QPointF(95, 15));
    mouse(scene, spin, QEvent::GraphicsSceneMouseRelease, QPointF(95, 15));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 0);
    EXPECT_EQ(changed[0][1].toString(), QStringLiteral("A"));
    EXPECT_EQ(spin->currentIndex(), 2);
    spin->setCurrent(0);
    spin->step(-1);
    EXPECT_EQ(changed.last()[0].toInt(), 2);

    struct Row {
        int set;
        int expected;
    };
    // Unlike a step, an index set directly is clamped to the list and does not wrap.
    for (const Row& r : {Row{7, 2}, Row{-3, 0}, Row{1, 1}}) {
        spin->setCurrent(r.set);
        EXPECT_EQ(spin->currentIndex(), r.expected);
    }
    spin->setCurrent(QStringLiteral("C"));
    EXPECT_EQ(spin->currentIndex(), 2);
    // Text that is not in the list leaves the selection as it was.
    spin->setCurrent(QStringLiteral("Z"));
    EXPECT_EQ(spin->currentIndex(), 2);
    // An empty list has no valid index, so -1 stands for "none", and a step has nothing to wrap
    // around and must emit nothing.
    spin->setValues({});
    EXPECT_EQ(spin->currentIndex(), -1);
    spin->setCurrent(4);
    EXPECT_EQ(spin->currentIndex(), -1);
    const int before = changed.count();
    spin->step(1);
    EXPECT_EQ(changed.count(), before);
}

// Movement is reported as a fraction of the wheel's width, while the texture offset is kept in
// pixels and wrapped by the texture's width.
TEST(GraphicsWheel, TextureOffsetAndMovements)
{
    QGraphicsScene scene;
    auto* wheel = new SwitcherGraphicsWheel(solid(100, 30, Qt::black), solid(20, 30, Qt::gray), solid(100, 30, Qt::white));
    scene.addItem(wheel);
    wheel->resize(100, 30);
    QSignalSpy moved(wheel, &SwitcherGraphicsWheel::relativeMovement);
    mouse(scene, wheel, QEvent::GraphicsSceneMousePress, QPointF(10, 10), Qt::ShiftModifier);
    mouse(scene, wheel, QEvent::GraphicsSceneMouseMove, QPointF(35, 12));
    // The drag covers 35 - 10 = 25 px, which is 5 px beyond one 20 px tile. The offset is stored
    // as 5 - 20 = -15, so that tiling starts left of the edge and leaves no gap.
    EXPECT_EQ(wheel->textureOffset(), -15);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(moved[0][0].toDouble(), 25.0 / 100.0);
    // The move event itself carried no modifiers, so Shift has to be remembered from the press.
    EXPECT_EQ(moved[0][1].value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers(Qt::ShiftModifier));
    mouse(scene, wheel, QEvent::GraphicsSceneMouseMove, QPointF(35, 20)); // no horizontal movement
    EXPECT_EQ(moved.count(), 1);
    wheel->relativeMove(0.5); // ignored while dragging
    EXPECT_EQ(wheel->textureOffset(), -15);
    mouse(scene, wheel, QEvent::GraphicsSceneMouseRelease, QPointF(35, 20));

    QGraphicsSceneWheelEvent up(QEvent::GraphicsSceneWheel);
    up.setDelta(120);
    up.setPos(QPointF(10, 10));
    scene.sendEvent(wheel, &up);
    ASSERT_EQ(moved.count(), 2);
    // One notch upwards counts as one pixel to the left: -1 of 100 px, taking the offset from -15
    // to -16.
    EXPECT_DOUBLE_EQ(moved[1][0].toDouble(), -1.0 / 100.0);
    EXPECT_EQ(wheel->textureOffset(), -16);
    wheel->relativeMove(0.07); // +7 px
    EXPECT_EQ(wheel->textureOffset(), -9);
    // relativeMove() turns the texture without a signal, so movement shown on behalf of something
    // else is not reported as the user's.
    EXPECT_EQ(moved.count(), 2);

    SwitcherGraphicsWheel bare; // no texture: movement is reported, offset stays
    bare.resize(50, 10);
    bare.relativeMove(0.5);
    EXPECT_EQ(bare.textureOffset(), 0);
}

// Dragging sets a value from -1 to 1 around the centre. Crossing the centre stops at zero and
// locks further movement out, and letting go springs the wheel back.
TEST(ShuttleWheel, DetentAndSpringBack)
{
    QGraphicsScene scene;
    auto* wheel = new SwitcherGraphicsSliderWheel(Qt::Horizontal, solid(200, 30, Qt::black), solid(20, 30, Qt::gray),
                                                  solid(200, 30, Qt::white), solid(4, 30, Qt::red));
    scene.addItem(wheel);
    wheel->resize(200, 30);
    EXPECT_EQ(wheel->indicatorPosition(), 100);
    QSignalSpy changed(wheel, &SwitcherGraphicsSliderWheel::valueChanged);
    mouse(scene, wheel, QEvent::GraphicsSceneMousePress, QPointF(100, 15));
    mouse(scene, wheel, QEvent::GraphicsSceneMouseMove, QPointF(70, 15)); // -30 / 100
    ASSERT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), -0.3);
    mouse(scene, wheel, QEvent::GraphicsSceneMouseMove, QPointF(120, 15)); // past the centre
    ASSERT_EQ(changed.count(), 2);
    // The pointer is 20 px to the right of the press, which would be 0.2, but the drag came from
    // the negative side and so must stop at 0.
    EXPECT_EQ(changed[1][0].toDouble(), 0.0);
    EXPECT_TRUE(wheel->isLockedOut());
    mouse(scene, wheel, QEvent::GraphicsSceneMouseMove, QPointF(150, 15)); // inside the lock-out
    EXPECT_EQ(changed.count(), 2);
    // Gives the spring-back a known starting value in the middle of the drag. It emits nothing
    // itself, as the count of three after the release shows.
    wheel->setValueProperty(0.8);
    mouse(scene, wheel, QEvent::GraphicsSceneMouseRelease, QPointF(150, 15));
    ASSERT_EQ(changed.count(), 3);
    // Zero is signalled at the release, not at the end of the animation. Listeners stop at once
    // while the indicator is still travelling back.
    EXPECT_EQ(changed[2][0].toDouble(), 0.0);
    QPropertyAnimation* animation = wheel->animation();
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->startValue().toDouble(), 0.8);
    EXPECT_EQ(animation->endValue().toDouble(), 0.0);
    EXPECT_EQ(animation->duration(), 300);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutCubic);
    // Jumps to the end of the animation, so the test does not have to wait 300 ms or run an event
    // loop.
    animation->setCurrentTime(300);
    EXPECT_EQ(wheel->valueProperty(), 0.0);
    wheel->setValueProperty(1.0);
    // The indicator sits at 100 + 80 * value, which keeps it 20 px away from either end of the 200
    // px wheel.
    EXPECT_EQ(wheel->indicatorPosition(), 180);
    wheel->setValueProperty(-1.0);
    EXPECT_EQ(wheel->indicatorPosition(), 20);
}

// The pointer angle is interpolated linearly between the two limits. For -50..50 over -135..135,
// the value 0 gives -135 + 50 * 270 / 100 = 0.
TEST(SwitcherDial, AngleFollowsValue)
{
    struct Row {
        int min, max, minAngle, maxAngle, value, angle;
    };
    const Row rows[] = {
        {0, 100, 0, 360, 25, 90}, {0, 100, 0, 360, 100, 360}, {-50, 50, -135, 135, 0, 0},
        {0, 10, 30, 330, 5, 180}, {5, 5, 40, 300, 5, 40}, // empty range: the minimum angle
    };
    for (const Row& r : rows) {
        SwitcherDial dial;
        dial.setRange(r.min, r.max);
        dial.setMinimumAngle(r.minAngle);
        dial.setMaximumAngle(r.maxAngle);
        dial.setValue(r.value);
        EXPECT_EQ(dial.pointerAngle(), r.angle) << r.value;
    }
    SwitcherDial dial;
    EXPECT_EQ(dial.size(), QSize(50, 50));
    dial.setBackgroundPixmap(solid(64, 48, Qt::black));
    EXPECT_EQ(dial.size(), QSize(64, 48));
    // A null pixmap brings back the default size instead of shrinking the dial to nothing.
    dial.setBackgroundPixmap(SwitcherPixmap());
    EXPECT_EQ(dial.size(), QSize(50, 50));
    dial.setRange(0, 100);
    dial.setOrientation(Qt::Vertical);
    dial.setValue(50);
    QTest::mousePress(&dial, Qt::LeftButton, Qt::NoModifier, QPoint(25, 10));
    QTest::mouseMove(&dial, QPoint(25, 17));
    // This move names the left button as held down. It is at the same point as the one before it,
    // so the two together shift the value by 17 - 10 = 7, whether the dial acts on one or on both.
    QMouseEvent move(QEvent::MouseMove, QPointF(25, 17), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dial, &move);
    EXPECT_EQ(dial.value(), 57); // dragging down raises the value
    QTest::mouseRelease(&dial, Qt::LeftButton, Qt::NoModifier, QPoint(25, 17));
    EXPECT_FALSE(dial.isSliderDown());
}

// Each step is measured from the previous position, not from the press, and only horizontally: 25
// - 10 = 15, then 20 - 25 = -5 although the pointer also moved down.
TEST(SlideLabel, ReportsDragSteps)
{
    QGraphicsScene scene;
    auto* label = new SwitcherGraphicsSlideLabel;
    scene.addItem(label);
    label->resize(80, 20);
    QSignalSpy changing(label, &SwitcherGraphicsSlideLabel::slideIsChanging);
    QSignalSpy slid(label, &SwitcherGraphicsSlideLabel::slideChanged);
    mouse(scene, label, QEvent::GraphicsSceneMousePress, QPointF(10, 10));
    mouse(scene, label, QEvent::GraphicsSceneMouseMove, QPointF(25, 12));
    mouse(scene, label, QEvent::GraphicsSceneMouseMove, QPointF(20, 30));
    mouse(scene, label, QEvent::GraphicsSceneMouseRelease, QPointF(20, 30));
    mouse(scene, label, QEvent::GraphicsSceneMouseMove, QPointF(90, 30)); // not dragging
    ASSERT_EQ(slid.count(), 2);
    EXPECT_EQ(slid[0][0].toDouble(), 15.0);
    EXPECT_EQ(slid[1][0].toDouble(), -5.0);
    // One slide gives exactly one true and one false, however many moves lie between them.
    ASSERT_EQ(changing.count(), 2);
    EXPECT_TRUE(changing[0][0].toBool());
    EXPECT_FALSE(changing[1][0].toBool());
}

// The scene sends every press to the item that took the last one until its
// release comes. Where a dialog, a pop-up or another window takes that
// release, the item must give the mouse back: a press on another button
// then presses that button, not the first one again.
TEST(SceneItems, APressWhoseReleaseIsTakenElsewhereLeavesTheNextPressToItsOwnItem)
{
    QGraphicsScene scene(0, 0, 300, 200);
    QGraphicsView view(&scene);
    view.setFrameShape(QFrame::NoFrame);
    // The view is larger than the 300 by 200 scene and has no frame, so nothing scrolls and the
    // mapped positions stay valid throughout.
    view.resize(320, 220);
    auto* first = new SwitcherGraphicsButton;
    auto* other = new SwitcherGraphicsButton;
    const SwitcherPixmap arrow = solid(12, 20, Qt::gray);
    auto* spin = new SwitcherGraphicsSpinBox(arrow, arrow, arrow, arrow, arrow, arrow);
    for (QGraphicsWidget* item : {static_cast<QGraphicsWidget*>(first), static_cast<QGraphicsWidget*>(other),
                                  static_cast<QGraphicsWidget*>(spin)})
        scene.addItem(item);
    first->setGeometry(10, 10, 40, 40);
    other->setGeometry(150, 10, 40, 40);
    spin->setGeometry(10, 120, 100, 30);
    spin->setValues({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    spin->setCurrent(1);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Converts a point in an item's own coordinates into viewport coordinates, which is where the
    // system mouse events are sent.
    auto at = [&view](QGraphicsItem* item, const QPointF& p) { return view.mapFromScene(item->mapToScene(p)); };

    QSignalSpy firstPressed(first, &SwitcherGraphicsButton::pressed);
    QSignalSpy firstReleased(first, &SwitcherGraphicsButton::released);
    QSignalSpy otherClicked(other, &SwitcherGraphicsButton::clicked);
    QSignalSpy stepped(spin, &SwitcherGraphicsSpinBox::valueChanged);
    struct Held {
        const char* name;
        QGraphicsItem* item;
        QPointF pos;
    };
    for (const sdtest::Interruption& interruption : sdtest::heldPressInterruptions()) {
        for (const Held& held : {Held{"a button", first, QPointF(20, 20)}, Held{"a spin box's arrow", spin, QPointF(95, 15)}}) {
            SCOPED_TRACE(std::string(interruption.name) + " takes the release of " + held.name);
            // The spies go on counting through the whole loop, so each round compares against the
            // counts at its own start.
            const int pressedBefore = firstPressed.count(), releasedBefore = firstReleased.count();
            const int clickedBefore = otherClicked.count(), steppedBefore = stepped.count();
            const QPoint pressedAt = at(held.item, held.pos);
            sdtest::systemMouse(view.viewport(), QEvent::MouseButtonPress, pressedAt);
            // Confirms the starting condition: without a grab by the held item, the rest of the
            // round would prove nothing.
            ASSERT_EQ(scene.mouseGrabberItem(), held.item);
            {
                // Holding the pointer keeps the interrupting widget alive until the release has
                // been sent; this reference is dropped at the end of the block, before the other
                // button is pressed.
                const std::shared_ptr<QWidget> shown = interruption.open(&view);
                interruption.release(shown.get(), view.viewport(), pressedAt);
            }
            if (held.item == first) {
                EXPECT_FALSE(first->isPressed()) << "the button still shows pressed";
                EXPECT_EQ(firstReleased.count(), releasedBefore + 1) << "the button was not let go";
            }
            // The arrow steps on release, so a press whose release went elsewhere must count as
            // cancelled.
            EXPECT_EQ(stepped.count(), steppedBefore) << "a lost release stepped the spin box";
            const QPoint otherAt = at(other, QPointF(20, 20));
            sdtest::systemMouse(view.viewport(), QEvent::MouseButtonPress, otherAt);
            sdtest::systemMouse(view.viewport(), QEvent::MouseButtonRelease, otherAt);
            EXPECT_EQ(otherClicked.count(), clickedBefore + 1) << "the other button was not clicked";
            // The first button's own press accounts for one signal when it was the held item. One
            // more would mean that it still had the mouse when the other button was pressed.
            EXPECT_EQ(firstPressed.count(), pressedBefore + (held.item == first ? 1 : 0))
                << "the press on the other button pressed the first one again";
            EXPECT_EQ(stepped.count(), steppedBefore) << "the press on the other button stepped the spin box";
            // A grab left over here would also redirect the press that opens the next round.
            EXPECT_EQ(scene.mouseGrabberItem(), nullptr);
        }
    }
}
