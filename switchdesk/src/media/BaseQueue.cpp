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
    if (QThread::currentThread() == thread())
        onCacheAccessGranted(access);
    else
        QMetaObject::invokeMethod(this, "onCacheAccessGranted", Qt::QueuedConnection,
                                  Q_ARG(TransferCacheAccess*, access));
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

COMPtr<IQMXSwitcherFrame> BaseQueue::loadFrameFile(COMPtr<IQMXSwitcher> switcher, QUrl fileUrl)
{
    SwitcherFrameFileReader reader(switcher);
    if (!reader.loadFile(fileUrl.toLocalFile()))
        return {};
    return reader.frame();
}

void BaseQueue::startFileLoad(const QUrl& fileUrl)
{
    m_frameWatcher.setFuture(QtConcurrent::run(&BaseQueue::loadFrameFile, switcherObject(), fileUrl));
}

bool BaseQueue::frameLoadFinished() const
{
    return !m_frameWatcher.future().isCanceled() && m_frameWatcher.isFinished()
           && m_frameWatcher.future().resultCount() > 0;
}

COMPtr<IQMXSwitcherFrame> BaseQueue::frameLoadResult() const { return m_frameWatcher.future().result(); }

BaseQueue::Locker::Locker(BaseQueue* queue) : m_queue(queue)
{
    m_queue->m_mutex.lock();
    ++m_queue->m_lockDepth;
}

BaseQueue::Locker::~Locker()
{
    if (--m_queue->m_lockDepth > 0) {
        m_queue->m_mutex.unlock();
        return;
    }
    std::vector<std::function<void()>> emissions;
    emissions.swap(m_queue->m_deferred);
    m_queue->m_mutex.unlock();
    for (auto& emit_ : emissions)
        emit_();
}

void BaseQueue::defer(std::function<void()> emission) { m_deferred.push_back(std::move(emission)); }
