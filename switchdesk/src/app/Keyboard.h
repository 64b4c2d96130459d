// The keyboard as the program's shortcuts see it: the state of 22 keys for
// the whole program. Modifier keys (Shift, Ctrl, Alt, the system key and
// Caps Lock) are followed by an application-wide event filter, so they count
// whichever of the program's widgets has the keyboard; the other keys come
// from the main window's own key events, so a focused edit field keeps them.
#pragma once

#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QVector>

#include <cstdint>

class QGuiApplication;
class QKeyEvent;
class SwitcherWindow;

enum QMXKey : int {
    QMXKeyShift = 0,
    QMXKeyCtrl = 1,
    QMXKeyAlt = 2,
    QMXKeySystem = 3,
    QMXKeyCapsLock = 4,
    QMXKeyDigit0 = 5, // digits 0 to 9 are indexes 5 to 14
    QMXKeyDigit9 = 14,
    QMXKeySpace = 16,
    QMXKeyEnter = 17,
    QMXKeyLeft = 18,
    QMXKeyRight = 19,
    QMXKeyDown = 20,
    QMXKeyUp = 21,
};
Q_DECLARE_METATYPE(QMXKey)

constexpr int kKeyCount = 22;

// A listener of the keyboard.
class KeyboardCB {
public:
    virtual ~KeyboardCB();
    virtual void keyDown(int key) = 0;
    virtual void keyUp(int key) = 0;
};

class Keyboard : public QObject {
    Q_OBJECT
public:
    static Keyboard* instance();
    ~Keyboard() override;

    // Connects the application's activation changes and the window's key
    // signals.
    void attachWindow(QGuiApplication* application, SwitcherWindow* window);
    // A listener added late learns at once about the keys already held.
    void addListener(KeyboardCB* listener);
    void removeListener(KeyboardCB* listener);
    bool isPressed(int key) const;

    // The key code the main window reports for a key event: the Qt key,
    // except that a digit typed with Shift on a layout that shifts the digit
    // row is reported as its digit.
    static std::uint32_t keyCodeOf(const QKeyEvent* event);
    // Index of a key the main window reports, -1 for others.
    static int mainKeyIndex(std::uint32_t keyCode);
    // Index of a modifier key, -1 for others.
    static int modifierKeyIndex(int qtKey);

    // True while Ctrl is down (or since its last release) when nothing but
    // Ctrl happened in between: no other key, no shortcut, no mouse button,
    // no text field holding the keyboard. Only such a tap is a gesture of
    // its own; Ctrl+A in a field or Ctrl+S on a menu is not.
    bool ctrlAlone() const { return m_ctrlAlone; }
    // Whether the widget that has the keyboard takes typed text (also inside
    // a graphics scene), where Ctrl belongs to the field's own editing keys.
    static bool textFieldHasFocus();

Q_SIGNALS:
    void globalKeyPressed(QMXKey key);
    void globalKeyReleased(QMXKey key);

public Q_SLOTS:
    void onNativeKeyDown(uint32_t nativeKey);
    void onNativeKeyUp(uint32_t nativeKey);
    // Leaving the program releases every key; coming back reads the
    // modifiers afresh.
    void onApplicationStateChanged(Qt::ApplicationState state);
    // Another of the program's windows took the keyboard, or gave it back.
    void onFocusWindowChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Keyboard();
    void press(int key);
    void release(int key);
    // Presses and releases Shift, Ctrl, Alt and the system key to match;
    // with releaseOnly, only lets go of those not held.
    void syncModifiers(Qt::KeyboardModifiers modifiers, bool releaseOnly = false);

    void noteCtrlChord(QEvent* event);

    quint32 m_state = 0;
    bool m_ctrlAlone = false;
    QVector<KeyboardCB*> m_listeners;
    // Caps Lock toggles on its press; one press reaches the filter once per
    // widget it is offered to.
    const QEvent* m_lastCapsEvent = nullptr;
    unsigned long m_lastCapsTime = 0;
};
