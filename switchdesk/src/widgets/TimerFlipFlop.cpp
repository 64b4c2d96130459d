// The shared flashing timer: each tick flips the phase and tells every
// listener, so everything flashing flashes together.
#include "TimerFlipFlop.h"

TimerFlipFlop* programFlashTimer = nullptr;

TimerFlipFlop::TimerFlipFlop(QObject* parent) : QTimer(parent)
{
    connect(this, &QTimer::timeout, this, &TimerFlipFlop::onTimeout);
}

void TimerFlipFlop::activate(int interval)
{
    setInterval(interval);
    if (!isActive()) {
        setSingleShot(false);
        start();
    } else {
        start(); // restarts the countdown; the phase stays
    }
}

void TimerFlipFlop::onTimeout()
{
    m_on = !m_on;
    Q_EMIT timeoutFlipFlop(m_on);
}

UserModel* UserModel::instance()
{
    static UserModel model;
    return &model;
}

UserModel::UserModel()
{
    qRegisterMetaType<QMXSwitcherTransitionStyle>("QMXSwitcherTransitionStyle");
}

void UserModel::setActiveTransitionStyle(int meBlock, QMXSwitcherTransitionStyle style)
{
    m_styles[meBlock] = style;
    Q_EMIT activeTransitionStyleChanged(meBlock, style);
}

void UserModel::flushActiveTransitionStyle()
{
    for (auto it = m_styles.cbegin(); it != m_styles.cend(); ++it)
        Q_EMIT activeTransitionStyleChanged(it.key(), it.value());
}
