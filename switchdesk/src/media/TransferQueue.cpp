#include "TransferQueue.h"


TransferQueue* TransferQueue::instance()
{
    // Lives until the process ends.
    static TransferQueue* queue = new TransferQueue;
    transfers::registerMetaTypes();
    return queue;
}

TransferQueue::TransferQueue()
{
    transfers::registerMetaTypes();
    connect(&m_switcher, &APISwitcherCallback::videoModeChanged, this, &TransferQueue::cancelAllTransfers);
    connect(&m_stillQueue, &StillQueue::lockStatus, this, &TransferQueue::stillsLockStatus);
    connect(&m_stillQueue, &StillQueue::transferEnded, this,
            [this](QSharedPointer<StillTransfer> t, TransferResult) { onQueuedOrEnded(t); });
    connect(this, &TransferQueue::queued, this, &TransferQueue::onQueuedOrEnded);
}

TransferQueue::~TransferQueue() = default;

void TransferQueue::setSwitcher(IQMXSwitcher* switcher)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_switcher.setObject(switcher);
    m_stillQueue.setSwitcher(switcher);
}

IQMXSwitcher* TransferQueue::switcher() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_switcher.object().get();
}

bool TransferQueue::queueStillTransfer(const QSharedPointer<StillTransfer>& transfer)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_switcher.object() || !transfer)
        return false;
    // Announced before the still queue may end it (a refused lock ends it at
    // once), so that a receiver sees `queued` before `complete`.
    Q_EMIT queued(transfer);
    Q_EMIT transfer->progress(0.0);
    m_stillQueue.enqueue(transfer);
    return true;
}

void TransferQueue::cancelStillTransfer(const QSharedPointer<StillTransfer>& transfer)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_stillQueue.cancelTransfer(transfer);
}

bool TransferQueue::hasStillUpload(int stillIndex) { return m_stillQueue.hasUpload(stillIndex); }

void TransferQueue::cancelAllTransfers()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_stillQueue.cancelAll();
    }
    Q_EMIT allTransfersCancelled();
}

bool TransferQueue::cancelStillUploads(int stillIndex) { return m_stillQueue.cancelUploads(stillIndex); }

void TransferQueue::onQueuedOrEnded(QSharedPointer<StillTransfer> transfer)
{
    if (transfer && !transfer->isDownload())
        Q_EMIT stillUploadingChanged(transfer->index());
}
