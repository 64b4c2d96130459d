// Happens-before edges for Qt's thread hand-overs, linked into every program
// and test of a -DSD_SANITIZE_THREAD=ON build (and nowhere else).
//
// libQt5Core is not instrumented and binds its own calls inside itself: its
// mutexes (futexes), posted-event queues and thread pool hand memory from one
// thread to another where ThreadSanitizer cannot see it, so every object handed
// over through them would look raced. Instead of suppressing reports by caller
// (which also hides real races in slots and pool jobs), this file tells TSan
// about each hand-over where our code posts work and where the work is taken:
//
// - QMutex and QWaitCondition calls made from our code (QMutexLocker, lock,
//   unlock, wait, wake): acquire and release on the mutex or condition itself;
// - work posted: any signal emitted (a queued connection posts on emission),
//   QMetaObject::invokeMethod, QCoreApplication::postEvent,
//   QObject::deleteLater, QThreadPool::start, QThread::start and a pool task's
//   end: a release on the process's hand-over clock;
// - work taken: every event delivered on any thread, a pool task starting,
//   QThread::wait, QFuture::waitForFinished and QThreadPool::waitForDone
//   returning: an acquire on it.
//
// The hand-over clock is one for the whole process, so everything a thread did
// before it posted anything is ordered before everything any thread does after
// it takes a later post. That can hide a race whose two sides are separated by
// unrelated posts; it never hides one whose sides do not post or take in
// between, such as a queued slot or a pool job racing a plain loop
// (tools/tsan/CanaryTest.cpp checks that such races are still reported).
//
// Our definitions take the place of QtCore's for every caller outside QtCore;
// each forwards to QtCore's own through dlvsym. Signals are seen through
// QtCore's signal-spy hook (the one QTest's -vs option uses), events through
// its event-notify callback.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureInterfaceBase>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

// QtCore's signal-spy hook (declared in its private headers, stable through
// Qt 5.15): called on the emitting thread before any connection is served.
struct QSignalSpyCallbackSet {
    typedef void (*BeginCallback)(QObject* caller, int signal_or_method_index, void** argv);
    typedef void (*EndCallback)(QObject* caller, int signal_or_method_index);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callback_set);

namespace {

char g_handover; // the hand-over clock's address

void posted() { __tsan_release(&g_handover); }
void taken() { __tsan_acquire(&g_handover); }

// QtCore's own definition of a function we take the place of.
void* real(const char* mangled)
{
    void* f = dlvsym(RTLD_NEXT, mangled, "Qt_5");
    if (!f)
        f = dlsym(RTLD_NEXT, mangled);
    if (!f) {
        std::fprintf(stderr, "tsan hand-overs: %s not found in QtCore\n", mangled);
        std::abort();
    }
    return f;
}

template <typename F>
F realAs(const char* mangled)
{
    return reinterpret_cast<F>(real(mangled));
}

void onSignal(QObject*, int, void**) { posted(); }

bool onEvent(void**)
{
    taken();
    return false; // deliver as usual
}

// Installed before main, in every executable of the build. Programs that do
// not use Qt have no QtCore loaded: nothing to hook then.
__attribute__((constructor)) void installHooks()
{
    using Register = bool (*)(QInternal::Callback, qInternalCallback);
    using RegisterSpy = void (*)(QSignalSpyCallbackSet*);
    auto reg = reinterpret_cast<Register>(dlsym(RTLD_DEFAULT, "_ZN9QInternal16registerCallbackENS_8CallbackEPFbPPvE"));
    auto spy = reinterpret_cast<RegisterSpy>(
        dlsym(RTLD_DEFAULT, "_Z32qt_register_signal_spy_callbacksP21QSignalSpyCallbackSet"));
    if (!reg || !spy)
        return;
    reg(QInternal::EventNotifyCallback, &onEvent);
    static QSignalSpyCallbackSet callbacks = {&onSignal, nullptr, nullptr, nullptr};
    spy(&callbacks);
}

} // namespace

// ---------------------------------------------------------------- locks

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto f = realAs<void (*)(QMutex*)>("_ZN6QMutex4lockEv");
    f(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto f = realAs<bool (*)(QMutex*, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = f(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto f = realAs<void (*)(QMutex*)>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    f(this);
}

bool QWaitCondition::wait(QMutex* lockedMutex, QDeadlineTimer deadline)
{
    static const auto f =
        realAs<bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer)>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    __tsan_release(lockedMutex); // unlocked inside
    const bool woken = f(this, lockedMutex, deadline);
    __tsan_acquire(lockedMutex);
    __tsan_acquire(this);
    return woken;
}

bool QWaitCondition::wait(QMutex* lockedMutex, unsigned long time)
{
    static const auto f = realAs<bool (*)(QWaitCondition*, QMutex*, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    __tsan_release(lockedMutex);
    const bool woken = f(this, lockedMutex, time);
    __tsan_acquire(lockedMutex);
    __tsan_acquire(this);
    return woken;
}

void QWaitCondition::wakeOne()
{
    static const auto f = realAs<void (*)(QWaitCondition*)>("_ZN14QWaitCondition7wakeOneEv");
    __tsan_release(this);
    f(this);
}

void QWaitCondition::wakeAll()
{
    static const auto f = realAs<void (*)(QWaitCondition*)>("_ZN14QWaitCondition7wakeAllEv");
    __tsan_release(this);
    f(this);
}

// ---------------------------------------------------------------- posting

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    static const auto f = realAs<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    posted();
    f(receiver, event, priority);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    static const auto f = realAs<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    posted();
    const bool invoked = f(object, slot, type, ret);
    if (type == Qt::BlockingQueuedConnection)
        taken(); // the call has run on the other thread by now
    return invoked;
}

bool QMetaObject::invokeMethod(QObject* obj, const char* member, Qt::ConnectionType type, QGenericReturnArgument ret,
                               QGenericArgument val0, QGenericArgument val1, QGenericArgument val2,
                               QGenericArgument val3, QGenericArgument val4, QGenericArgument val5,
                               QGenericArgument val6, QGenericArgument val7, QGenericArgument val8,
                               QGenericArgument val9)
{
    using F = bool (*)(QObject*, const char*, Qt::ConnectionType, QGenericReturnArgument, QGenericArgument,
                       QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                       QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument);
    static const auto f = realAs<F>("_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22"
                                    "QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
    posted();
    const bool invoked = f(obj, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
    if (type == Qt::BlockingQueuedConnection)
        taken();
    return invoked;
}

void QObject::deleteLater()
{
    static const auto f = realAs<void (*)(QObject*)>("_ZN7QObject11deleteLaterEv");
    posted();
    f(this);
}

// ---------------------------------------------------------------- threads and the pool

void QThread::start(Priority priority)
{
    static const auto f = realAs<void (*)(QThread*, Priority)>("_ZN7QThread5startENS_8PriorityE");
    posted();
    f(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    // The thread's end is posted by QtCore's emission of finished().
    static const auto f = realAs<bool (*)(QThread*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = f(this, deadline);
    taken();
    return ended;
}

bool QThread::wait(unsigned long time)
{
    static const auto f = realAs<bool (*)(QThread*, unsigned long)>("_ZN7QThread4waitEm");
    const bool ended = f(this, time);
    taken();
    return ended;
}

void QThreadPool::start(QRunnable* runnable, int priority)
{
    static const auto f = realAs<void (*)(QThreadPool*, QRunnable*, int)>("_ZN11QThreadPool5startEP9QRunnablei");
    posted();
    f(this, runnable, priority);
}

bool QThreadPool::tryStart(QRunnable* runnable)
{
    static const auto f = realAs<bool (*)(QThreadPool*, QRunnable*)>("_ZN11QThreadPool8tryStartEP9QRunnable");
    posted();
    return f(this, runnable);
}

bool QThreadPool::waitForDone(int msecs)
{
    static const auto f = realAs<bool (*)(QThreadPool*, int)>("_ZN11QThreadPool11waitForDoneEi");
    const bool done = f(this, msecs);
    taken();
    return done;
}

// A QtConcurrent task asks whether it was cancelled before anything else
// (and is asked so by its watchers): the task taken from the pool.
bool QFutureInterfaceBase::isCanceled() const
{
    static const auto f = realAs<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase10isCanceledEv");
    taken();
    return f(this);
}

void QFutureInterfaceBase::reportFinished()
{
    static const auto f = realAs<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    posted();
    f(this);
}

void QFutureInterfaceBase::waitForFinished()
{
    static const auto f = realAs<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    f(this);
    taken();
}
