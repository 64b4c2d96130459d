/*
 * Simulates a left-button drag of a fader's slider by sending synthetic mouse events directly to
 * the widget, at handle positions computed by its style.
 */
#include "AudioTestSupport.h"

#include "AudioFader.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

namespace audiotest {

namespace {
// Asks the style where the handle would sit at the given value, without moving the slider, so a
// drag's end point is known beforehand.
QPoint handleCentre(QSlider* s, int value)
{
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.upsideDown = !s->invertedAppearance(); // vertical sliders grow upwards
    opt.sliderPosition = value;
    opt.sliderValue = value;
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

void send(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers)
{
    // A stack event is enough because sendEvent delivers synchronously and takes no ownership.
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(w, &e);
}
} // namespace

void dragTo(VUFader* fader, int sliderValue, Qt::KeyboardModifiers modifiers)
{
    QSlider* s = fader->slider();
    const QPoint from = handleCentre(s, s->value());
    const QPoint to = handleCentre(s, sliderValue);
    send(s, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    // Moves change no button, hence NoButton, while the held one stays in the buttons mask. From
    // y=100 to y=40, this stops at 70.
    send(s, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, modifiers);
    send(s, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
    // A pixel spans several slider steps: land on the exact step, as the
    // drag itself does, while the handle is still held.
    if (s->isSliderDown())
        s->setSliderPosition(sliderValue);
    // The mask describes the state after the event, so the released button is absent.
    send(s, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

} // namespace audiotest
