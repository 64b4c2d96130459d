// BaseQueue: what every transfer work queue (the still queue, the clip
// queues) shares. A transfer may touch the switcher only once three things
// have arrived, in any order: the area's lock, access to the transfer cache
// and, for an upload, the file converted off the GUI thread. Every arrival
// re-runs onLoadEnded, which starts the switcher transfer once all are there.
//
// Signals of transfers and queues are never emitted while a queue's mutex
// is held: they are collected in order, per thread, and emitted once the
// thread holds no queue mutex at all (the transfer queue's included), so
// that a receiver may call back into the transfer queue from any thread
// without inverting the lock order.
#pragma once

#include "APIMediaPool.h"
#include "APISwitcher.h"
#include "TransferCache.h"
#include "Transfer.h"
#include "TransferLock.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

Q_DECLARE_METATYPE(TransferCacheAccess*)

// The calling thread's deferred emissions. Every queue mutex is taken
// through a QueueLock; the emissions run when the thread's last one is
// released, after its unlock.
namespace queuelocks {
void enter();
void defer(std::function<void()> emission);
// Runs the deferred emissions when this was the thread's outermost lock.
void leave();
// Whether the calling thread holds any queue mutex.
bool held();

template <typename Mutex>
class QueueLock {
public:
    explicit QueueLock(Mutex& mutex) : m_mutex(mutex)
    {
        enter();
        m_mutex.lock();
    }
    ~QueueLock()
    {
        m_mutex.unlock();
        leave();
    }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    Mutex& m_mutex;
};
} // namespace queuelocks

class BaseQueue : public QObject, public TransferCacheRequest {
    Q_OBJECT
public:
    explicit BaseQueue(QObject* parent = nullptr);
    ~BaseQueue() override;

    // Attaches the switcher and its media pool to the wrappers (null detaches).
    virtual void setSwitcher(IQMXSwitcher* switcher);
    // Starts the head transfer unless the area's lock is held or awaited.
    virtual void startNext() = 0;

    // Called by the cache on the granting thread; reaches onCacheAccessGranted
    // on the queue's thread (directly when that is the calling thread and it
    // holds no queue mutex: one queue's request may grant another queue, whose
    // mutex is then not taken inside the first one's).
    void cacheAccessGranted(TransferCacheAccess* access) override;

    // Converts an image file into a switcher frame of the current video mode
    // (runs on a pool thread; null on any failure).
    // fileUnreadable tells a file that could not be read as a picture.
    static COMPtr<IQMXSwitcherFrame> loadFrameFile(COMPtr<IQMXSwitcher> switcher, QUrl fileUrl,
                                                   bool* fileUnreadable = nullptr);

public Q_SLOTS:
    // The area's lock was granted: only a grant for the current lock object
    // counts (a late one for a dropped object is ignored).
    void locked(COMPtr<TransferLock> lock);

protected Q_SLOTS:
    virtual void onUpdateProgress() = 0;

private Q_SLOTS:
    virtual void onLoadEnded() = 0;
    void onCacheAccessGranted(TransferCacheAccess* access);

protected:
    // Holds the queue's recursive mutex.
    class Locker : public queuelocks::QueueLock<std::recursive_mutex> {
    public:
        explicit Locker(BaseQueue* queue) : QueueLock(queue->m_mutex) {}
    };
    // Queues an emission; call with the mutex held.
    static void defer(std::function<void()> emission) { queuelocks::defer(std::move(emission)); }

    void startFileLoad(const QUrl& fileUrl);
    // Lets the watcher follow the load on the queue's thread.
    void watchLoad(QFutureWatcher<void>& watcher, const QFuture<void>& future);
    bool frameLoadFinished() const;
    COMPtr<IQMXSwitcherFrame> frameLoadResult() const;
    // Says on the transfer why a load (of a frame or of audio) gave nothing:
    // its file could not be read, or (unknown) something else.
    template <class Load>
    static void noteLoadFailure(const std::shared_ptr<Load>& load, Transfer& transfer)
    {
        if (!load)
            return;
        std::lock_guard<std::mutex> lock(load->mutex);
        if (load->fileUnreadable)
            transfer.setFailure(TransferFailure::File, load->url);
    }
    // Drops the granted access and asks the cache again.
    void renewCacheAccess();
    COMPtr<IQMXSwitcher> switcherObject() const { return m_switcher.object(); }
    // Makes a new lock object whose grant reaches the queue's `locked` slot
    // and asks for the area's lock with it; on a refusal nothing is kept.
    // True at once when the queue holds or awaits a lock already.
    bool askLock(const std::function<bool(IQMXSwitcherLockCallback*)>& ask);
    // Gives the held or awaited lock back through `release` and forgets it.
    void releaseLock(const std::function<void(IQMXSwitcherLockCallback*)>& release);
    // Emits the queue's own lock-status signal (called outside the mutexes).
    virtual void announceLock(bool locked) = 0;
    // Gives the area's lock back (each queue knows its own area).
    virtual void unlock() = 0;
    // After the head ended: nothing is started any more, the lock goes
    // back and, when asked, the next transfer starts.
    void headEnded(bool startNextAfter);

    // Ends, latest first, what was pending when called (a receiver that
    // queues again from a completion does not keep the loop going); only the
    // last one ended starts the next transfer.
    template <class T, class End>
    static void endEachPending(const QList<QSharedPointer<T>>& pending, End end)
    {
        const QList<QSharedPointer<T>> snapshot = pending;
        for (int i = snapshot.size() - 1; i >= 0; --i)
            end(snapshot.at(i), i == 0);
    }
    // Cancels the pending uploads that match, latest queued first; true when
    // there was one.
    template <class T, class Match, class Cancel>
    static bool cancelUploadsWhere(const QList<QSharedPointer<T>>& pending, Match match, Cancel cancel)
    {
        QList<QSharedPointer<T>> found;
        for (const auto& t : pending)
            if (!t->isDownload() && match(*t))
                found.prepend(t);
        for (const auto& t : found)
            cancel(t);
        return !found.isEmpty();
    }
    template <class T, class Match>
    static bool hasUploadWhere(const QList<QSharedPointer<T>>& pending, Match match)
    {
        for (const auto& t : pending)
            if (!t->isDownload() && match(*t))
                return true;
        return false;
    }
    // The switcher's outcome events as results; false for any other event.
    static bool resultOf(QMXSwitcherMediaPoolEventType eventType, TransferResult& result);

    APISwitcher m_switcher;
    APIMediaPoolCallback m_mediaPool;
    QTimer m_progressTimer;
    // The latest frame-file load: the watcher tells when it ended, the
    // result comes through the load's own mutex (a hand-over that thread
    // checkers can follow).
    struct FrameLoad {
        std::mutex mutex;
        bool done = false;
        COMPtr<IQMXSwitcherFrame> frame;
        QUrl url;
        bool fileUnreadable = false;
    };
    QFutureWatcher<void> m_frameWatcher;
    std::shared_ptr<FrameLoad> m_frameLoad;
    TransferCacheAccess* m_cacheAccess = nullptr;
    // The current lock object (null when none) and whether it was granted.
    COMPtr<TransferLock> m_lock;
    bool m_locked = false;
    // The head's switcher transfer was started and its outcome is awaited.
    bool m_itemStarted = false;
    std::recursive_mutex m_mutex;
};
