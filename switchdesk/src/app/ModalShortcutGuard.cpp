// The application-wide filter that swallows shortcuts aimed behind an open
// in-window modal dialog.
#include "ModalShortcutGuard.h"

#include "Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QShortcut>
#include <QWidget>

namespace {
// A widget inside a shown dialog: under a shown overlay (the in-window
// dialogs and their own menus) or in a dialog window of its own.
bool insideOpenDialog(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const BackgroundOverlay*>(w) && w->isVisible())
            return true;
        if (w->isWindow() && qobject_cast<const QDialog*>(w))
            return true;
    }
    return false;
}
} // namespace

ModalShortcutGuard::ModalShortcutGuard(QObject* parent) : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ModalShortcutGuard::~ModalShortcutGuard()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool ModalShortcutGuard::modalDialogUp()
{
    return BackgroundOverlay::visibleOverlayCount() > 0 || QApplication::activeModalWidget() != nullptr;
}

bool ModalShortcutGuard::mayAct(QObject* owner)
{
    if (BackgroundOverlay::visibleOverlayCount() == 0)
        return true;
    if (auto* action = qobject_cast<QAction*>(owner)) {
        for (const QWidget* w : action->associatedWidgets())
            if (insideOpenDialog(w))
                return true;
        return false;
    }
    if (auto* shortcut = qobject_cast<QShortcut*>(owner))
        return insideOpenDialog(shortcut->parentWidget());
    if (auto* widget = qobject_cast<QWidget*>(owner))
        return insideOpenDialog(widget);
    return false;
}

bool ModalShortcutGuard::eventFilter(QObject* watched, QEvent* event)
{
    // Swallowed, the shortcut is spent: the key does nothing, as a key the
    // dialog does not use.
    if (event->type() == QEvent::Shortcut && !mayAct(watched))
        return true;
    return QObject::eventFilter(watched, event);
}
