// Shared helpers of the sidebar tests: the program-wide services (fonts,
// artwork, frame rate) and mouse drags with explicit screen positions.
#pragma once

#include "PageTestSupport.h"

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <string>
#include <QAbstractSpinBox>
#include <QDir>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace sidebartest {

using pagetest::click;
using pagetest::settle;

// Fonts, artwork and the frame-rate converter, once per run.
void prepare();

inline void sendMouse(QWidget* w, QEvent::Type type, const QPoint& local, const QPoint& global,
                      Qt::MouseButtons buttons)
{
    QMouseEvent e(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Presses at a point of the widget, moves by delta, releases.
inline void drag(QWidget* w, const QPoint& delta, QPoint start = QPoint(5, 5))
{
    const QPoint g(1000, 500);
    sendMouse(w, QEvent::MouseButtonPress, start, g, Qt::LeftButton);
    sendMouse(w, QEvent::MouseMove, start + QPoint(delta.x() / 2, delta.y() / 2),
              g + QPoint(delta.x() / 2, delta.y() / 2), Qt::LeftButton);
    sendMouse(w, QEvent::MouseMove, start + delta, g + delta, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, start + delta, g + delta, Qt::NoButton);
}

// Types text over a spin box's text, presses Return and then leaves the box,
// as a user who types a value and tabs on does.
inline void typeAndLeave(QAbstractSpinBox* box, const QString& text)
{
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box, &out);
}

// A real number as the simulator's call log writes it.
inline std::string argText(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A four-character code from a string known only at run time.
inline std::uint32_t fourCC(const char* c)
{
    return std::uint32_t(std::uint8_t(c[0])) << 24 | std::uint32_t(std::uint8_t(c[1])) << 16 |
           std::uint32_t(std::uint8_t(c[2])) << 8 | std::uint32_t(std::uint8_t(c[3]));
}

// Collects Qt's complaints about connections and invoked slots while it
// lives (a wiring mistake shows up only there); report() fails the test for
// each one.
class WiringWarnings {
public:
    WiringWarnings();
    ~WiringWarnings();
    void report();

private:
    QtMessageHandler m_previous;
};

inline QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR", QDir::tempPath() + "/sidebar-screenshots");
    QDir().mkpath(dir);
    return dir;
}

} // namespace sidebartest
