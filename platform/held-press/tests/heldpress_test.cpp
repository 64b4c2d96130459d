// The held-press watch: what takes a press's release lets the control go
// once, at once; a release that comes, or a press never held, lets nothing go.
#include "heldpress/HeldPress.h"

#include "HeldPressTesting.h"

#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A control that holds what it is pressed on until its release.
class HeldControl : public QWidget {
public:
    HeldControl()
    {
        resize(200, 100);
        show();
    }
    int letGo = 0;
    HeldPressWatch* watch = new HeldPressWatch(this, [this] { ++letGo; });

protected:
    void mousePressEvent(QMouseEvent*) override { watch->start(this); }
    void mouseReleaseEvent(QMouseEvent*) override { watch->stop(); }
};

TEST(HeldPressWatch, WhatTakesTheReleaseLetsTheControlGoOnceAndAtOnce)
{
    for (const sdtest::Interruption& interruption : sdtest::heldPressInterruptions()) {
        SCOPED_TRACE(interruption.name);
        HeldControl control;
        const QPoint at(50, 50);
        sdtest::systemMouse(&control, QEvent::MouseButtonPress, at);
        sdtest::systemMouse(&control, QEvent::MouseMove, at + QPoint(10, 0));
        ASSERT_TRUE(control.watch->isHolding());
        {
            const std::shared_ptr<QWidget> shown = interruption.open(&control);
            EXPECT_EQ(control.letGo, 1) << "held on while it was shown";
            interruption.release(shown.get(), &control, at + QPoint(10, 0));
        }
        EXPECT_FALSE(control.watch->isHolding());
        // The bare pointer moving over the control lets nothing go again.
        sdtest::systemMouse(&control, QEvent::MouseMove, at + QPoint(20, 0));
        sdtest::systemMouse(&control, QEvent::MouseMove, at);
        EXPECT_EQ(control.letGo, 1);
    }
}

TEST(HeldPressWatch, AReleaseThatComesLetsNothingGo)
{
    HeldControl control;
    const QPoint at(50, 50);
    sdtest::systemMouse(&control, QEvent::MouseButtonPress, at);
    sdtest::systemMouse(&control, QEvent::MouseMove, at + QPoint(10, 0));
    sdtest::systemMouse(&control, QEvent::MouseButtonRelease, at + QPoint(10, 0));
    EXPECT_FALSE(control.watch->isHolding());
    // Nothing held: what would take a release lets nothing go.
    for (const sdtest::Interruption& interruption : sdtest::heldPressInterruptions()) {
        SCOPED_TRACE(interruption.name);
        const std::shared_ptr<QWidget> shown = interruption.open(&control);
        sdtest::systemMouse(&control, QEvent::MouseMove, at);
    }
    EXPECT_EQ(control.letGo, 0);
}

} // namespace
