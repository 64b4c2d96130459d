// Keeps the window's shortcuts (menu items, menu titles, page shortcuts)
// from acting behind an in-window modal dialog: such a dialog lives inside
// the main window, so Qt would still deliver the window's shortcuts to the
// actions behind it. While a dialog is up only the dialog takes keys. The
// switcher's own keys (digits, Space, Enter, the Ctrl tap, the page and
// block arrows) ask modalDialogUp() before they act.
#pragma once

#include <QObject>

class ModalShortcutGuard : public QObject {
    Q_OBJECT
public:
    // Watches every shortcut of the application while it lives.
    explicit ModalShortcutGuard(QObject* parent = nullptr);
    ~ModalShortcutGuard() override;

    // Whether a shortcut owned by the object (an action, a shortcut or a
    // widget) may act now: always with no modal dialog up, else only when
    // the owner sits inside an open dialog.
    static bool mayAct(QObject* owner);
    // Whether a modal dialog is up: an in-window one over its dimmed host, or
    // a window that blocks the others (pop-ups, file and colour choosers).
    static bool modalDialogUp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
