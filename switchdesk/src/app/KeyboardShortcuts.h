// Turns key presses into switcher actions on a mix-effect block: digits
// choose the preview (with Ctrl or the control lock, the program) source,
// Space cuts and Enter runs an auto transition. Tapping Ctrl alone toggles
// the control lock.
#pragma once

#include "APISwitcher.h"
#include "COMPtr.h"

#include <QObject>
#include <QVector>

class KeyboardShortcuts : public QObject {
    Q_OBJECT
public:
    static KeyboardShortcuts* instance();
    ~KeyboardShortcuts() override;

    // Drops the held inputs and the control lock, then keeps the switcher's
    // external inputs in iterator order.
    void setSwitcher(IQMXSwitcher* switcher);
    // The second bank's offset (10 while the bus rows show a second bank).
    void setShiftOffset(int offset) { m_bankOffset = offset; }
    int shiftOffset() const { return m_bankOffset; }
    bool controlLock() const { return m_controlLock; }
    int externalInputCount() const { return m_externalInputs.size(); }

    void onKeyPressed(int key, int meIndex);
    void onKeyReleased(int key, int meIndex);

Q_SIGNALS:
    void controlLockChanged(bool toggle);

private:
    KeyboardShortcuts();

    APISwitcher m_switcher;
    QVector<COMPtr<IQMXSwitcherInput>> m_externalInputs;
    int m_bankOffset = 0;
    bool m_controlLock = false;
    bool m_ctrlArmed = false;
    bool m_otherKeyWhileArmed = false;
};
