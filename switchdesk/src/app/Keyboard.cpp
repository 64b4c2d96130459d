// The program-wide keyboard: an application event filter that tracks which
// switching keys are down and tells listeners. Digits are read by key
// position on X11, so Shift with a digit still means that digit.
#include "Keyboard.h"

#include "SwitcherWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

KeyboardCB::~KeyboardCB() = default;

namespace {
// X11 key codes of the digit row, 1 to 9 and then 0, whatever the layout.
constexpr quint32 kXcbDigitRowFirst = 10;
constexpr quint32 kXcbDigitRowLast = 19;

bool onXcb()
{
    static const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
    return xcb;
}
} // namespace

Keyboard* Keyboard::instance()
{
    static Keyboard* keyboard = new Keyboard;
    return keyboard;
}

Keyboard::Keyboard()
{
    qRegisterMetaType<QMXKey>("QMXKey");
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    // Keys let go while another of the program's windows (a dialog) took
    // the keyboard never reach the main window; whichever window has it now
    // says afresh what is held.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &Keyboard::onFocusWindowChanged);
}

Keyboard::~Keyboard()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void Keyboard::attachWindow(QGuiApplication* application, SwitcherWindow* window)
{
    if (application)
        connect(application, &QGuiApplication::applicationStateChanged, this, &Keyboard::onApplicationStateChanged);
    if (window) {
        connect(window, &SwitcherWindow::nativeKeyDown, this, &Keyboard::onNativeKeyDown);
        connect(window, &SwitcherWindow::nativeKeyUp, this, &Keyboard::onNativeKeyUp);
    }
}

void Keyboard::addListener(KeyboardCB* listener)
{
    m_listeners.append(listener);
    for (int key = 0; key < kKeyCount; ++key)
        if (isPressed(key))
            listener->keyDown(key);
}

void Keyboard::removeListener(KeyboardCB* listener)
{
    m_listeners.removeAll(listener);
}

bool Keyboard::isPressed(int key) const
{
    return key >= 0 && key < kKeyCount && (m_state & (1u << key));
}

std::uint32_t Keyboard::keyCodeOf(const QKeyEvent* event)
{
    const int key = event->key();
    if (mainKeyIndex(static_cast<std::uint32_t>(key)) >= 0)
        return static_cast<std::uint32_t>(key);
    // Shift turns the digit row into symbols on most layouts; the key's
    // position still says which digit it is.
    if (onXcb()) {
        const quint32 code = event->nativeScanCode();
        if (code >= kXcbDigitRowFirst && code <= kXcbDigitRowLast)
            return code == kXcbDigitRowLast ? int(Qt::Key_0) : int(Qt::Key_1 + (code - kXcbDigitRowFirst));
    }
    return static_cast<std::uint32_t>(key);
}

int Keyboard::mainKeyIndex(std::uint32_t keyCode)
{
    if (keyCode >= Qt::Key_0 && keyCode <= Qt::Key_9)
        return QMXKeyDigit0 + static_cast<int>(keyCode - Qt::Key_0);
    switch (keyCode) {
    case Qt::Key_Space: return QMXKeySpace;
    case Qt::Key_Return:
    case Qt::Key_Enter: return QMXKeyEnter;
    case Qt::Key_Left: return QMXKeyLeft;
    case Qt::Key_Right: return QMXKeyRight;
    case Qt::Key_Down: return QMXKeyDown;
    case Qt::Key_Up: return QMXKeyUp;
    default: return -1;
    }
}

int Keyboard::modifierKeyIndex(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift: return QMXKeyShift;
    case Qt::Key_Control: return QMXKeyCtrl;
    case Qt::Key_Alt: return QMXKeyAlt;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return QMXKeySystem;
    case Qt::Key_CapsLock: return QMXKeyCapsLock;
    default: return -1;
    }
}

void Keyboard::press(int key)
{
    if (isPressed(key))
        return;
    m_state |= 1u << key;
    const QVector<KeyboardCB*> listeners = m_listeners;
    for (KeyboardCB* listener : listeners)
        listener->keyDown(key);
    Q_EMIT globalKeyPressed(static_cast<QMXKey>(key));
}

void Keyboard::release(int key)
{
    if (!isPressed(key))
        return;
    m_state &= ~(1u << key);
    const QVector<KeyboardCB*> listeners = m_listeners;
    for (KeyboardCB* listener : listeners)
        listener->keyUp(key);
    Q_EMIT globalKeyReleased(static_cast<QMXKey>(key));
}

void Keyboard::onNativeKeyDown(uint32_t nativeKey)
{
    const int key = mainKeyIndex(nativeKey);
    if (key < 0)
        return;
    // A key typed into a field is the field's even where the field lets it
    // pass on (Enter confirming the value): it must not switch the output.
    if (textFieldHasFocus())
        return;
    // A fresh press of a key still marked down: its release went elsewhere.
    release(key);
    press(key);
}

void Keyboard::onNativeKeyUp(uint32_t nativeKey)
{
    const int key = mainKeyIndex(nativeKey);
    if (key >= 0)
        release(key);
}

void Keyboard::syncModifiers(Qt::KeyboardModifiers modifiers, bool releaseOnly)
{
    const struct {
        Qt::KeyboardModifier modifier;
        int key;
    } kModifiers[] = {
        {Qt::ShiftModifier, QMXKeyShift},
        {Qt::ControlModifier, QMXKeyCtrl},
        {Qt::AltModifier, QMXKeyAlt},
        {Qt::MetaModifier, QMXKeySystem},
    };
    for (const auto& m : kModifiers) {
        if (modifiers & m.modifier) {
            if (!releaseOnly)
                press(m.key);
        } else {
            // A release learned late was no tap.
            if (m.key == QMXKeyCtrl && isPressed(m.key))
                m_ctrlAlone = false;
            release(m.key);
        }
    }
}

void Keyboard::onFocusWindowChanged()
{
    // The window's own keys come from its key events alone: those held when
    // it lost the keyboard are let go, as their releases went elsewhere.
    for (int key = QMXKeyDigit0; key < kKeyCount; ++key)
        release(key);
    // A modifier pressed in any of the program's windows was seen as it went
    // down; only its release may have been lost.
    syncModifiers(QGuiApplication::queryKeyboardModifiers(), true);
}

void Keyboard::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        syncModifiers(QGuiApplication::queryKeyboardModifiers());
    } else if (state == Qt::ApplicationInactive) {
        // Ctrl let go in another program was no tap in this one.
        m_ctrlAlone = false;
        for (int key = 0; key < kKeyCount; ++key)
            release(key);
    }
}

bool Keyboard::textFieldHasFocus()
{
    QWidget* widget = QApplication::focusWidget();
    // Palettes live in graphics scenes: the view has the focus, the field
    // inside a proxy item has the keys.
    for (int depth = 0; widget && depth < 8; ++depth) {
        if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)
            || qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget))
            return true;
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            return combo->isEditable();
        auto* view = qobject_cast<QGraphicsView*>(widget);
        QGraphicsScene* scene = view ? view->scene() : nullptr;
        QGraphicsItem* item = scene ? scene->focusItem() : nullptr;
        QGraphicsProxyWidget* proxy = item && item->isWidget()
            ? qobject_cast<QGraphicsProxyWidget*>(static_cast<QGraphicsWidget*>(item))
            : nullptr;
        if (!proxy || !proxy->widget())
            return false;
        widget = proxy->widget()->focusWidget() ? proxy->widget()->focusWidget() : proxy->widget();
    }
    return false;
}

void Keyboard::noteCtrlChord(QEvent* event)
{
    if (!m_ctrlAlone)
        return;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
        // Ctrl repeats itself while held; any other key makes a chord.
        const auto* keyEvent = static_cast<const QKeyEvent*>(event);
        if (keyEvent->key() != Qt::Key_Control)
            m_ctrlAlone = false;
        break;
    }
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        m_ctrlAlone = false;
        break;
    default:
        break;
    }
}

bool Keyboard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    noteCtrlChord(event);
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        const auto* keyEvent = static_cast<const QKeyEvent*>(event);
        const int modifier = modifierKeyIndex(keyEvent->key());
        const int key = keyEvent->isAutoRepeat() ? -1 : modifier;
        if (modifier < 0) {
            // Every other key says which modifiers are held: a release that
            // Qt kept from a window behind a modal dialog is learned here,
            // before the key acts.
            syncModifiers(keyEvent->modifiers());
        } else if (key == QMXKeyCapsLock) {
            if (type == QEvent::KeyPress
                && (event != m_lastCapsEvent || keyEvent->timestamp() != m_lastCapsTime)) {
                m_lastCapsEvent = event;
                m_lastCapsTime = keyEvent->timestamp();
                if (isPressed(key))
                    release(key);
                else
                    press(key);
            }
        } else if (key >= 0) {
            if (key == QMXKeyCtrl) {
                // One press reaches the filter once per widget it is offered
                // to: only the first, which finds Ctrl up, starts a tap.
                if (type == QEvent::KeyPress && !isPressed(key))
                    m_ctrlAlone = !textFieldHasFocus();
                else if (type == QEvent::KeyRelease && textFieldHasFocus())
                    m_ctrlAlone = false;
            }
            if (type == QEvent::KeyPress) {
                press(key);
            } else {
                release(key);
                // The tap has been judged; a Ctrl found held later (on
                // activation) starts none.
                if (key == QMXKeyCtrl)
                    m_ctrlAlone = false;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
