// Happens-before edges for Qt's thread hand-overs, linked into every program
// and test of a -DSD_SANITIZE_THREAD=ON build (and nowhere else).
//
// libQt5Core is not instrumented and binds its own calls inside itself: its
// mutexes (futexes), posted-event queues and thread pool hand memory from one
// thread to another where ThreadSanitizer cannot see it, so every object handed
// over through them would look raced. Instead of suppressing reports by caller
// (which also hides real races in slots and pool jobs), this file tells TSan
// about each hand-over, on the object that carries it, where our code posts
// work and where the work is taken:
//
// - QMutex and QWaitCondition calls made from our code (QMutexLocker, lock,
//   unlock, wait, wake): acquire and release on the mutex or condition itself;
// - an event our code posts (QCoreApplication::postEvent): released on the
//   event, acquired when that event is delivered;
// - a signal emitted: released on its sender (before the emission, and after
//   each argument our own copy helper copies for a queued connection),
//   acquired when a queued call from that sender is delivered, and by
//   QThread::wait for the thread object (the thread's end emits finished());
// - a functor queued with QMetaObject::invokeMethod: released on the call,
//   acquired when it runs, and for a blocking call the other way round once it
//   returns; a method queued by name, and deleteLater(): released on the
//   receiver, acquired when a call without sender or the deletion reaches it;
// - a QtConcurrent task: released on its future when it is started (just
//   before the pool gets it) and when it finishes, acquired when it runs (its
//   first isCanceled()), by QFuture::waitForFinished, by a watcher's notices,
//   and by QThreadPool::waitForDone for every task of that pool.
//
// A write and a read are thus ordered only by a hand-over between them that
// really carries work from one thread to the other; an unrelated signal or
// event orders nothing (tools/tsan/CanaryTest.cpp checks that such races are
// reported).
//
// Our definitions take the place of QtCore's for every caller outside QtCore;
// each forwards to QtCore's own through dlvsym. Signals are seen through
// QtCore's signal-spy hook (the one QTest's -vs option uses; called on the
// emitting thread before any connection is served and after the last one),
// events through its event-notify callback; the hook and the queued call an
// event carries are read through QtCore's private header.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureInterfaceBase>
#include <QFutureWatcherBase>
#include <QMetaObject>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>
#include <private/qobject_p.h>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

// ---------------------------------------------------------------- keys
//
// TSan keeps a clock for any address it is given and forgets it when the
// memory there is freed, so each key lives inside the object it stands for
// and goes with it. Odd offsets never meet a mutex, a condition or an atomic,
// which TSan also keys by address.

const void* key(const void* object, int offset) { return static_cast<const char*>(object) + offset; }
const void* senderKey(const QObject* sender) { return key(sender, 1); }
const void* receiverKey(const QObject* receiver) { return key(receiver, 3); }
const void* poolKey(const QThreadPool* pool) { return key(pool, 5); }

// The private parts a future and a watcher share with QtCore, reached the
// one standard way that ignores access: a pointer to them named in an
// explicit instantiation.
using FutureShared = QFutureInterfaceBasePrivate* QFutureInterfaceBase::*;
using WatchedFuture = const QFutureInterfaceBase& (QFutureWatcherBase::*)() const;
FutureShared futureShared();
WatchedFuture watchedFuture();
template <FutureShared member>
struct FutureSharedOf {
    friend FutureShared futureShared() { return member; }
};
template <WatchedFuture member>
struct WatchedFutureOf {
    friend WatchedFuture watchedFuture() { return member; }
};
template struct FutureSharedOf<&QFutureInterfaceBase::d>;
template struct WatchedFutureOf<&QFutureWatcherBase::futureInterface>;

// Every copy of a future (the task's, the caller's, a watcher's) shares one
// private block: its key.
const void* futureKey(const QFutureInterfaceBase& future) { return key(future.*futureShared(), 1); }

// The pool each running task was handed to, for waitForDone.
std::mutex g_poolsMutex;
std::unordered_map<const void*, const QThreadPool*>& taskPools()
{
    static auto* pools = new std::unordered_map<const void*, const QThreadPool*>;
    return *pools;
}

// ---------------------------------------------------------------- the current hand-over
//
// Qt copies a queued call's arguments after the emission or the call began
// and before it posts the event: each copy our code makes there is released
// again on the hand-over under way on this thread.

constexpr int kMaxNesting = 64;
thread_local const void* t_handovers[kMaxNesting];
thread_local int t_depth = 0;

void beginHandover(const void* k)
{
    __tsan_release(const_cast<void*>(k));
    if (t_depth < kMaxNesting)
        t_handovers[t_depth] = k;
    ++t_depth;
}

void endHandover()
{
    if (t_depth == 0)
        return; // an emission that began before the hooks were in place
    --t_depth;
    if (t_depth < kMaxNesting)
        __tsan_release(const_cast<void*>(t_handovers[t_depth]));
}

void copiedForHandover()
{
    if (t_depth > 0 && t_depth <= kMaxNesting)
        __tsan_release(const_cast<void*>(t_handovers[t_depth - 1]));
}

// The copy helpers our code registers for its types, each behind a
// trampoline of its own that tells TSan about the copy.
constexpr std::size_t kCopySlots = 512;
std::atomic<QMetaType::Constructor> g_copies[kCopySlots];
std::atomic<std::size_t> g_copiesUsed{0};

template <std::size_t index>
void* copyThenRelease(void* where, const void* copy)
{
    // Relaxed, here and where it is stored: QtCore's registry already orders
    // the two, and an ordering of our own would hide races from TSan.
    void* made = g_copies[index].load(std::memory_order_relaxed)(where, copy);
    if (copy)
        copiedForHandover();
    return made;
}

template <std::size_t... indices>
constexpr std::array<QMetaType::Constructor, sizeof...(indices)> trampolines(std::index_sequence<indices...>)
{
    return {{&copyThenRelease<indices>...}};
}
constexpr auto kTrampolines = trampolines(std::make_index_sequence<kCopySlots>());

QMetaType::Constructor watchedCopy(QMetaType::Constructor constructor)
{
    if (!constructor)
        return constructor;
    const std::size_t slot = g_copiesUsed.fetch_add(1);
    if (slot >= kCopySlots)
        return constructor; // unwatched: its copies may be reported raced
    g_copies[slot].store(constructor, std::memory_order_relaxed);
    return kTrampolines[slot];
}

// ---------------------------------------------------------------- QtCore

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

void onSignalBegin(QObject* sender, int, void**) { beginHandover(senderKey(sender)); }
void onSignalEnd(QObject*, int) { endHandover(); }

bool onEvent(void** data)
{
    // data: the receiver, the event, where a handled event's result goes.
    auto* receiver = static_cast<QObject*>(data[0]);
    auto* event = static_cast<QEvent*>(data[1]);
    if (!receiver || !event)
        return false;
    __tsan_acquire(event);
    switch (event->type()) {
    case QEvent::MetaCall:
        if (const QObject* sender = static_cast<QAbstractMetaCallEvent*>(event)->sender())
            __tsan_acquire(const_cast<void*>(senderKey(sender)));
        else
            __tsan_acquire(const_cast<void*>(receiverKey(receiver)));
        break;
    case QEvent::DeferredDelete:
        __tsan_acquire(const_cast<void*>(receiverKey(receiver)));
        break;
    case QEvent::FutureCallOut:
        // inherits(), not qobject_cast: programs without QtCore link this too.
        if (receiver->inherits("QFutureWatcherBase"))
            __tsan_acquire(
                const_cast<void*>(futureKey((static_cast<QFutureWatcherBase*>(receiver)->*watchedFuture())())));
        break;
    default:
        break;
    }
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
    static QSignalSpyCallbackSet callbacks = {&onSignalBegin, nullptr, &onSignalEnd, nullptr};
    spy(&callbacks);
}

// A functor queued by our code, wrapped so that its run is told to TSan.
class WatchedCall : public QtPrivate::QSlotObjectBase {
public:
    explicit WatchedCall(QtPrivate::QSlotObjectBase* call) : QSlotObjectBase(&impl), m_call(call) {}
    const void* postedKey() const { return key(this, 1); }
    const void* ranKey() const { return key(this, 3); }

private:
    static void impl(int which, QSlotObjectBase* self, QObject* receiver, void** args, bool* ret)
    {
        auto* watched = static_cast<WatchedCall*>(self);
        switch (which) {
        case Destroy:
            watched->m_call->destroyIfLastRef();
            delete watched;
            break;
        case Call:
            __tsan_acquire(const_cast<void*>(watched->postedKey()));
            watched->m_call->call(receiver, args);
            __tsan_release(const_cast<void*>(watched->ranKey()));
            break;
        case Compare:
            *ret = watched->m_call->compare(args);
            break;
        }
    }
    QtPrivate::QSlotObjectBase* m_call;
};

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
    static const auto f =
        realAs<bool (*)(QWaitCondition*, QMutex*, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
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
    static const auto f =
        realAs<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(event);
    f(receiver, event, priority);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    static const auto f = realAs<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    if (!slot)
        return f(object, slot, type, ret);
    auto* call = new WatchedCall(slot);
    // Kept until the ran key is taken: QtCore lets go of it before returning.
    call->ref();
    __tsan_release(const_cast<void*>(call->postedKey()));
    const bool invoked = f(object, call, type, ret);
    if (type == Qt::BlockingQueuedConnection)
        __tsan_acquire(const_cast<void*>(call->ranKey())); // it has run on the other thread by now
    call->destroyIfLastRef();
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
    if (!obj)
        return f(obj, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
    // The arguments are copied for the queue inside: released again after
    // each copy.
    beginHandover(receiverKey(obj));
    const bool invoked = f(obj, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
    endHandover();
    return invoked;
}

void QObject::deleteLater()
{
    static const auto f = realAs<void (*)(QObject*)>("_ZN7QObject11deleteLaterEv");
    __tsan_release(const_cast<void*>(receiverKey(this)));
    f(this);
}

int QMetaType::registerNormalizedType(const ::QByteArray& normalizedTypeName, Destructor destructor,
                                      Constructor constructor, int size, QMetaType::TypeFlags flags,
                                      const QMetaObject* metaObject)
{
    using F = int (*)(const ::QByteArray&, Destructor, Constructor, int, QMetaType::TypeFlags, const QMetaObject*);
    static const auto f = realAs<F>("_ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlags"
                                    "INS_8TypeFlagEEPK11QMetaObject");
    return f(normalizedTypeName, destructor, watchedCopy(constructor), size, flags, metaObject);
}

// ---------------------------------------------------------------- threads and the pool

bool QThread::wait(QDeadlineTimer deadline)
{
    // The thread's end emits finished() from the thread itself.
    static const auto f = realAs<bool (*)(QThread*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = f(this, deadline);
    if (ended)
        __tsan_acquire(const_cast<void*>(senderKey(this)));
    return ended;
}

bool QThread::wait(unsigned long time)
{
    static const auto f = realAs<bool (*)(QThread*, unsigned long)>("_ZN7QThread4waitEm");
    const bool ended = f(this, time);
    if (ended)
        __tsan_acquire(const_cast<void*>(senderKey(this)));
    return ended;
}

bool QThreadPool::waitForDone(int msecs)
{
    static const auto f = realAs<bool (*)(QThreadPool*, int)>("_ZN11QThreadPool11waitForDoneEi");
    const bool done = f(this, msecs);
    if (done)
        __tsan_acquire(const_cast<void*>(poolKey(this)));
    return done;
}

// A QtConcurrent task is started (its future made) just before it is handed
// to the pool, after its work was copied into it.
void QFutureInterfaceBase::reportStarted()
{
    static const auto f = realAs<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase13reportStartedEv");
    __tsan_release(const_cast<void*>(futureKey(*this)));
    f(this);
}

void QFutureInterfaceBase::setThreadPool(QThreadPool* pool)
{
    static const auto f = realAs<void (*)(QFutureInterfaceBase*, QThreadPool*)>(
        "_ZN20QFutureInterfaceBase13setThreadPoolEP11QThreadPool");
    {
        std::lock_guard<std::mutex> lock(g_poolsMutex);
        if (pool)
            taskPools()[futureKey(*this)] = pool;
        else
            taskPools().erase(futureKey(*this));
    }
    f(this, pool);
}

// A QtConcurrent task asks whether it was cancelled before anything else
// (and is asked so by its watchers): the task taken from the pool.
bool QFutureInterfaceBase::isCanceled() const
{
    static const auto f = realAs<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase10isCanceledEv");
    __tsan_acquire(const_cast<void*>(futureKey(*this)));
    return f(this);
}

void QFutureInterfaceBase::reportFinished()
{
    static const auto f = realAs<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    const void* k = futureKey(*this);
    __tsan_release(const_cast<void*>(k));
    const QThreadPool* pool = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_poolsMutex);
        const auto found = taskPools().find(k);
        if (found != taskPools().end()) {
            pool = found->second;
            taskPools().erase(found);
        }
    }
    if (pool)
        __tsan_release(const_cast<void*>(poolKey(pool)));
    f(this);
}

void QFutureInterfaceBase::waitForFinished()
{
    static const auto f = realAs<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    f(this);
    __tsan_acquire(const_cast<void*>(futureKey(*this)));
}
