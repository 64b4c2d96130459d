// The flashing timer that controls share, so they flash in step.
#pragma once

#include "APITypes.h"

#include <QMap>
#include <QObject>
#include <QTimer>

// A repeating timer that flips a phase on every tick and broadcasts it, so
// that every control listening to one timer flashes in step.
class TimerFlipFlop : public QTimer {
    Q_OBJECT
public:
    explicit TimerFlipFlop(QObject* parent = nullptr);
    bool phase() const { return m_on; }

Q_SIGNALS:
    void timeoutFlipFlop(bool on);

public Q_SLOTS:
    void activate(int interval);

private Q_SLOTS:
    void onTimeout();

private:
    bool m_on = false;
};

// The program-wide flash clock, owned by the main window.
extern TimerFlipFlop* programFlashTimer;

// Which transition style is active on each mix-effect block, shared between
// the switcher page and the sidebar.
class UserModel : public QObject {
    Q_OBJECT
public:
    static UserModel* instance();

Q_SIGNALS:
    void activeTransitionStyleChanged(int meBlock, QMXSwitcherTransitionStyle style);

public Q_SLOTS:
    void setActiveTransitionStyle(int meBlock, QMXSwitcherTransitionStyle style);
    void flushActiveTransitionStyle();

private:
    UserModel();
    QMap<int, QMXSwitcherTransitionStyle> m_styles;
};
