// A press held while something else takes its release: mouse input as the
// window system hands it to a program, and the things that take the release
// (a modal dialog, a pop-up menu, another window), for the tests of every
// control that moves something while held.
#pragma once

#include "QtTestWait.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QPoint>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Window positions as gtest shows them when they differ.
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << '(' << p.x() << ", " << p.y() << ')'; }

namespace sdtest {

// Mouse input at a point of a shown widget, handed to its window's entry
// point: Qt drops what is aimed at a window a modal dialog blocks, and a
// pop-up takes it, before any widget sees it. Presses and releases are of
// the left button; a move holds what was pressed and not yet released.
inline void systemMouse(QWidget* w, QEvent::Type type, const QPoint& pos)
{
    QWidget* top = w->window();
    QWindow* window = top->windowHandle();
    ASSERT_TRUE(window) << "the widget's window is not shown";
    const QPoint at = w->mapTo(top, pos);
    switch (type) {
    case QEvent::MouseButtonPress:
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
        break;
    case QEvent::MouseButtonRelease:
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        break;
    default:
        QTest::mouseMove(window, at);
        break;
    }
    QCoreApplication::processEvents();
}

// A shown window that is closed and deleted when the last pointer to it goes.
inline std::shared_ptr<QWidget> closedWhenDone(QWidget* shown)
{
    return std::shared_ptr<QWidget>(shown, [](QWidget* w) {
        w->close();
        delete w;
        QCoreApplication::processEvents();
    });
}

// What takes the release of a press held in a window. open() shows it over
// the window of the widget given; it goes with the pointer it returns.
// release() lets the button go, at a point of the pressed widget, while it
// is shown: by default over the pressed widget's window, where Qt drops it
// or a pop-up takes it.
struct Interruption {
    const char* name;
    std::function<std::shared_ptr<QWidget>(QWidget* over)> open;
    std::function<void(QWidget* shown, QWidget* pressed, const QPoint& pos)> release =
        [](QWidget*, QWidget* pressed, const QPoint& pos) { systemMouse(pressed, QEvent::MouseButtonRelease, pos); };
};

// A modal dialog, a pop-up menu, and another window that takes the focus
// and the release with it. The release given to that window comes, within
// one program, to the widget pressed all the same (a window of another
// program would keep it); what matters is what the focus's going did.
inline std::vector<Interruption> heldPressInterruptions()
{
    return {
        {"a modal dialog",
         [](QWidget* over) {
             auto* dialog = new QDialog(over->window());
             dialog->setWindowModality(Qt::ApplicationModal);
             dialog->resize(200, 100);
             dialog->show();
             return closedWhenDone(dialog);
         }},
        {"a pop-up menu",
         [](QWidget* over) {
             auto* menu = new QMenu(over->window());
             menu->addAction(QStringLiteral("Item"));
             menu->popup(over->window()->mapToGlobal(QPoint(2, 2)));
             return closedWhenDone(menu);
         }},
        {"another window",
         [](QWidget* over) {
             // The pressed window has the focus first, so that it can lose it.
             QWidget* pressed = over->window();
             pressed->activateWindow();
             processEventsUntil([pressed] { return pressed->isActiveWindow(); });
             auto* other = new QWidget;
             other->resize(200, 100);
             other->show();
             other->activateWindow();
             processEventsUntil([other] { return other->isActiveWindow(); });
             return closedWhenDone(other);
         },
         [](QWidget* shown, QWidget*, const QPoint&) {
             QTest::mouseRelease(shown->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
             QCoreApplication::processEvents();
         }},
    };
}

// A window dragged by a point of its title band, whose release each
// interruption takes, stands where the drag left it: neither the bare
// pointer nor a later drag from `body`, below the band, moves it.
inline void expectTitleDragEndsWhereTheWindowStands(QWidget* window, const QPoint& title, const QPoint& body)
{
    for (const Interruption& interruption : heldPressInterruptions()) {
        SCOPED_TRACE(interruption.name);
        const QPoint before = window->pos();
        systemMouse(window, QEvent::MouseButtonPress, title);
        systemMouse(window, QEvent::MouseMove, title + QPoint(20, 10));
        const QPoint stands = window->pos();
        ASSERT_NE(stands, before) << "the drag did not move the window";
        {
            const std::shared_ptr<QWidget> shown = interruption.open(window);
            interruption.release(shown.get(), window, title + QPoint(20, 10));
        }
        for (const QPoint& p : {body, title + QPoint(40, 0)})
            systemMouse(window, QEvent::MouseMove, p);
        EXPECT_EQ(window->pos(), stands) << "the bare pointer moved the window";
        systemMouse(window, QEvent::MouseButtonPress, body);
        systemMouse(window, QEvent::MouseMove, body + QPoint(30, 30));
        systemMouse(window, QEvent::MouseButtonRelease, body + QPoint(30, 30));
        EXPECT_EQ(window->pos(), stands) << "a drag below the title band moved the window";
    }
}

} // namespace sdtest
