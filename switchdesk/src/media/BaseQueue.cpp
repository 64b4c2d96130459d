// What every transfer queue shares: waiting for the area's lock, cache access
// and the converted file in any order, a progress tick for the running
// transfer, and signals held back until the queue's mutex is released.
#include "BaseQueue.h"

#include "SwitcherFrameIO.h"
#include "Transfer.h"

#include <QtConcurrent/QtConcurrentRun>

BaseQueue::BaseQueue(QObject* parent) : QObject(parent)
{
    transfers::registerMetaTypes();
    qRegisterMetaType<TransferCacheAccess*>("TransferCacheAccess*");
    m_progressTimer.setInterval(15);
    connect(&m_progressTimer, &QTimer::timeout, this, &BaseQueue::onUpdateProgress);
    connect(&m_frameWatcher, &QFutureWatcherBase::finished, this, &BaseQueue::onLoadEnded);
    m_progressTimer.start();
}

BaseQueue::~BaseQueue()
{
    TransferCache::instance()->withdrawAccess(this);
    // A load still running keeps its own references; its result is dropped.
    m_frameWatcher.disconnect(this);
}

void BaseQueue::setSwitcher(IQMXSwitcher* switcher)
{
    COMPtr<IQMXSwitcher> held(switcher);
    COMPtr<IQMXSwitcherMediaPool> pool = held.query<IQMXSwitcherMediaPool>();
    m_switcher.setObject(switcher);
    m_mediaPool.setObject(pool.get());
}

void BaseQueue::cacheAccessGranted(TransferCacheAccess* access)
{
    if (QThread::currentThread() == thread() && !queuelocks::held())
        onCacheAccessGranted(access);
    else
        QMetaObject::invokeMethod(
            this, [this, access] { onCacheAccessGranted(access); }, Qt::QueuedConnection);
}

void BaseQueue::onCacheAccessGranted(TransferCacheAccess* access)
{
    {
        Locker lock(this);
        m_cacheAccess = access;
    }
    onLoadEnded();
}

void BaseQueue::renewCacheAccess()
{
    m_cacheAccess = nullptr;
    TransferCache::instance()->requestAccess(this);
}

bool BaseQueue::askLock(const std::function<bool(IQMXSwitcherLockCallback*)>& ask)
{
    if (m_lock || m_locked)
        return true;
    COMPtr<TransferLock> lock;
    lock.attach(new TransferLock);
    m_lock = lock;
    connect(lock.get(), &TransferLock::obtained, this, &BaseQueue::locked);
    if (!ask(lock->callback())) {
        m_lock.release();
        return false;
    }
    return true;
}

void BaseQueue::headEnded(bool startNextAfter)
{
    m_itemStarted = false;
    unlock();
    if (startNextAfter)
        startNext();
}

void BaseQueue::releaseLock(const std::function<void(IQMXSwitcherLockCallback*)>& release)
{
    if (!m_lock)
        return;
    release(m_lock->callback());
    m_lock.release();
    m_locked = false;
    defer([this] { announceLock(false); });
}

void BaseQueue::locked(COMPtr<TransferLock> lock)
{
    {
        Locker guard(this);
        if (!m_lock || lock != m_lock)
            return;
        m_locked = true;
        defer([this] { announceLock(true); });
    }
    onLoadEnded();
}

bool BaseQueue::resultOf(QMXSwitcherMediaPoolEventType eventType, TransferResult& result)
{
    switch (eventType) {
    case qmxMediaPoolEventTransferCompleted:
        result = TransferResultComplete;
        return true;
    case qmxMediaPoolEventTransferFailed:
        result = TransferResultFailed;
        return true;
    case qmxMediaPoolEventTransferCancelled:
        result = TransferResultCancelled;
        return true;
    default:
        return false;
    }
}

COMPtr<IQMXSwitcherFrame> BaseQueue::loadFrameFile(COMPtr<IQMXSwitcher> switcher, QUrl fileUrl, bool* fileUnreadable)
{
    SwitcherFrameFileReader reader(switcher);
    const bool loaded = reader.loadFile(fileUrl.toLocalFile());
    if (fileUnreadable)
        *fileUnreadable = !loaded && reader.fileUnreadable();
    return loaded ? reader.frame() : COMPtr<IQMXSwitcherFrame>();
}

void BaseQueue::startFileLoad(const QUrl& fileUrl)
{
    // An earlier load is not waited for; its result is no longer looked at.
    auto load = std::make_shared<FrameLoad>();
    load->url = fileUrl;
    m_frameLoad = load;
    const COMPtr<IQMXSwitcher> switcher = switcherObject();
    watchLoad(m_frameWatcher, QtConcurrent::run([switcher, fileUrl, load] {
                  bool unreadable = false;
                  COMPtr<IQMXSwitcherFrame> frame = loadFrameFile(switcher, fileUrl, &unreadable);
                  std::lock_guard<std::mutex> lock(load->mutex);
                  load->frame = frame;
                  load->fileUnreadable = unreadable;
                  load->done = true;
              }));
}

void BaseQueue::watchLoad(QFutureWatcher<void>& watcher, const QFuture<void>& future)
{
    // A load may start on any thread that queues a transfer (a profile's
    // worker, for one), but a watcher is an object of the queue's thread and
    // must only be touched there. Always posted, so that the newest load is
    // the one watched last; one that finished meanwhile is still reported.
    QMetaObject::invokeMethod(
        this, [&watcher, future] { watcher.setFuture(future); }, Qt::QueuedConnection);
}

bool BaseQueue::frameLoadFinished() const
{
    // The load's own flag, not the watcher's: the watcher may still be on
    // its way to the newest load.
    if (!m_frameLoad)
        return false;
    std::lock_guard<std::mutex> lock(m_frameLoad->mutex);
    return m_frameLoad->done;
}

COMPtr<IQMXSwitcherFrame> BaseQueue::frameLoadResult() const
{
    if (!m_frameLoad)
        return {};
    std::lock_guard<std::mutex> lock(m_frameLoad->mutex);
    return m_frameLoad->frame;
}

namespace {
struct Deferred {
    int depth = 0;
    std::vector<std::function<void()>> emissions;
};
thread_local Deferred t_deferred;
} // namespace

void queuelocks::enter() { ++t_deferred.depth; }

void queuelocks::defer(std::function<void()> emission)
{
    if (t_deferred.depth == 0) {
        emission();
        return;
    }
    t_deferred.emissions.push_back(std::move(emission));
}

bool queuelocks::held() { return t_deferred.depth > 0; }

void queuelocks::leave()
{
    if (--t_deferred.depth > 0)
        return;
    // A receiver may take a queue lock again: what it defers runs when its
    // own outermost lock is left, so the list is taken whole first.
    while (!t_deferred.emissions.empty()) {
        std::vector<std::function<void()>> emissions;
        emissions.swap(t_deferred.emissions);
        for (auto& emit_ : emissions)
            emit_();
    }
}
