// The program's application object: it re-emits every native message as a
// signal and guards every attempt to close the program while a recording or
// a profile save runs.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QApplication>

class SwitcherWindow;

// The close guard on its own, so that it can be checked without a second
// application object.
class CloseGuard {
public:
    void setWindow(SwitcherWindow* window) { m_window = window; }
    SwitcherWindow* window() const { return m_window; }
    bool closeAccepted() const { return m_closeAccepted; }
    // True when the event must not be delivered: it was a Close of the
    // application or of the guarded window that the user refused.
    bool refuses(QObject* application, QObject* receiver, QEvent* event);
    // Lets every later close through without asking (nobody is there to
    // answer, as when the program is told to end by a signal).
    void acceptUnasked() { m_closeAccepted = true; }

private:
    SwitcherWindow* m_window = nullptr;
    bool m_closeAccepted = false;
};

class SwitcherApplication : public QApplication, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    SwitcherApplication(int& argc, char** argv);
    ~SwitcherApplication() override;

    void setGuardWindow(SwitcherWindow* window) { m_guard.setWindow(window); }
    void acceptCloseUnasked() { m_guard.acceptUnasked(); }
    bool notify(QObject* receiver, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

Q_SIGNALS:
    void winEvent(void* message);

private:
    CloseGuard m_guard;
};
