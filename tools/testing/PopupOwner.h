// Which window a pop-up is shown over. A pop-up made without a parent is a
// window of its own, placed at the screen's centre; a window manager may put
// it behind the program's window, where the user never sees it.
#pragma once

#include "QtTestWait.h"

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace sdtest {

struct PopupSeen {
    QString type;             // the pop-up's class
    QPointer<QWidget> parent; // the window it belongs to; null: one of its own
};

// Runs open(), which brings up pop-ups, modal or not; each dialog that
// appears is noted, handed to inspect (if given) and rejected. Waits for
// the first when open() returns before it shows.
inline QList<PopupSeen> answerPopups(const std::function<void()>& open,
                                     const std::function<void(QDialog*)>& inspect = {})
{
    QSet<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            before.insert(w);
    QList<PopupSeen> seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!dialog || !dialog->isVisible() || before.contains(dialog))
                continue;
            seen.append({QString::fromLatin1(dialog->metaObject()->className()), dialog->parentWidget()});
            if (inspect)
                inspect(dialog);
            dialog->reject();
            return;
        }
    });
    look.start(5);
    open();
    processEventsUntil([&] { return !seen.isEmpty(); });
    return seen;
}

} // namespace sdtest
