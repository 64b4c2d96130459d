// Waiting for an event on a Qt test's thread. A wait lasts as long as the
// event takes to come, never a set time: a loaded machine only makes it
// slower, and a wait that never ends is caught by the test watchdog
// (TestWatchdog.h), which prints every thread's stack.
#pragma once

#include "TestWatchdog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

namespace sdtest {

// The end of a wait that gives up by itself: waitLimitMs() from now (longer
// under the sanitizers), or never while the watchdog is off. Not a set number
// of seconds, which a loaded machine or a sanitizer build outlasts.
inline QDeadlineTimer waitDeadline()
{
    const long long ms = waitLimitMs();
    return ms > 0 ? QDeadlineTimer(ms) : QDeadlineTimer(QDeadlineTimer::Forever);
}

// Processes this thread's events until the condition holds. Always true, so
// that callers can assert on it.
template <class Condition>
bool processEventsUntil(Condition&& condition)
{
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Other threads (and timers) get the processor between looks.
        QThread::msleep(1);
    }
    return true;
}

} // namespace sdtest
