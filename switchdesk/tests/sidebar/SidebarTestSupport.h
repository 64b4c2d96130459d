// Shared helpers of the sidebar tests: the program-wide services (fonts,
// artwork, frame rate) and mouse drags with explicit screen positions.
#pragma once

#include "PageTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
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

inline QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR", QDir::tempPath() + "/sidebar-screenshots");
    QDir().mkpath(dir);
    return dir;
}

} // namespace sidebartest
