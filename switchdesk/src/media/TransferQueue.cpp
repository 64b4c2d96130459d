// The transfer queue: one still queue and two clip queues behind one entry
// point; a video mode change cancels every transfer, a change of clip
// lengths cancels the clip transfers.
#include "TransferQueue.h"

// The static local is built once, even when several threads make the first call together, and is
// never deleted, so its destructor doesn't run at exit.
TransferQueue* TransferQueue::instance()
{
    // Lives until the process ends.
    static TransferQueue* queue = new TransferQueue;
    transfers::registerMetaTypes();
    return queue;
}

TransferQueue::TransferQueue()
{
    // Registered before the connections below, because Qt can carry a custom argument type across
    // threads only once it is a known meta type.
    transfers::registerMetaTypes();
    for (int i = 0; i < 2; ++i)
        m_clipQueues[i] = std::make_unique<ClipQueue>(i);
    connect(&m_switcher, &APISwitcherCallback::videoModeChanged, this, &TransferQueue::cancelAllTransfers);
    connect(&m_mediaPool, &APIMediaPoolCallback::clipFrameMaxCountsChanged, this,
            &TransferQueue::cancelAllClipTransfers);
    connect(&m_stillQueue, &StillQueue::lockStatus, this, &TransferQueue::stillsLockStatus);
    // The lambda drops the result: success, failure and cancellation all lead to the same refresh,
    // and the type of t selects the still overload.
    connect(&m_stillQueue, &StillQueue::transferEnded, this,
            [this](QSharedPointer<StillTransfer> t, TransferResult) { onQueuedOrEnded(t); });
    for (auto& clip : m_clipQueues) {
        // Queued, so the throttle is worked out later from this object's event loop and not inside
        // the clip queue's own emit.
        connect(clip.get(), &ClipQueue::uploadingStateChanged, this, &TransferQueue::throttleStillDownloads,
                Qt::QueuedConnection);
        connect(clip.get(), &ClipQueue::lockStatus, this, &TransferQueue::clipLockStatus);
        connect(clip.get(), &ClipQueue::transferEnded, this,
                [this](QSharedPointer<ClipTransfer> t, TransferResult) { onQueuedOrEnded(t); });
    }
    // The object listens to its own signal, so an upload is announced when it is queued as well as
    // when it ends. Both signal and slot are overloaded, hence qOverload.
    connect(this, qOverload<QSharedPointer<ClipTransfer>>(&TransferQueue::queued), this,
            qOverload<QSharedPointer<ClipTransfer>>(&TransferQueue::onQueuedOrEnded));
    connect(this, qOverload<QSharedPointer<StillTransfer>>(&TransferQueue::queued), this,
            qOverload<QSharedPointer<StillTransfer>>(&TransferQueue::onQueuedOrEnded));
}

TransferQueue::~TransferQueue() = default;

void TransferQueue::setSwitcher(IQMXSwitcher* switcher)
{
    // Held across the whole switch, so no transfer can be queued while some members have the new
    // switcher and others still the old one.
    Locker lock(m_mutex);
    COMPtr<IQMXSwitcher> held(switcher);
    COMPtr<IQMXSwitcherMediaPool> pool = held.query<IQMXSwitcherMediaPool>();
    m_switcher.setObject(switcher);
    m_mediaPool.setObject(pool.get());
    m_stillQueue.setSwitcher(switcher);
    for (auto& clip : m_clipQueues)
        clip->setSwitcher(switcher);
}

// The lock covers only the read; the raw pointer returned carries no reference for the caller.
IQMXSwitcher* TransferQueue::switcher() const
{
    Locker lock(m_mutex);
    return m_switcher.object().get();
}

bool TransferQueue::connectionEnded() const
{
    Locker lock(m_mutex);
    return APISwitcher::connectionEnded(m_switcher.object().get());
}

bool TransferQueue::queueStillTransfer(const QSharedPointer<StillTransfer>& transfer)
{
    Locker lock(m_mutex);
    if (!m_switcher.object() || !transfer)
        return false;
    // Announced before the still queue may end it (a refused lock ends it at
    // once), so that a receiver sees `queued` before `complete`; all of it
    // goes out once the mutexes are released.
    queuelocks::defer([this, transfer] {
        Q_EMIT queued(transfer);
        Q_EMIT transfer->progress(0.0);
    });
    m_stillQueue.enqueue(transfer);
    return true;
}

bool TransferQueue::queueClipTransfer(const QSharedPointer<ClipTransfer>& transfer)
{
    Locker lock(m_mutex);
    // The order matters: transfer is tested before its index is read. An index of 2 gives a null
    // queue, so the call returns false before anything is deferred.
    if (!m_switcher.object() || !transfer || !clipQueue(transfer->index()))
        return false;
    // Deferred ahead of enqueue for the same reason as with stills. The lambda's copy of the
    // shared pointer keeps the transfer alive until both signals are out.
    queuelocks::defer([this, transfer] {
        Q_EMIT queued(transfer);
        Q_EMIT transfer->progress(0.0);
    });
    clipQueue(transfer->index())->enqueue(transfer);
    return true;
}

// Needs no lock, since the two pointers are set in the constructor and not replaced afterwards.
ClipQueue* TransferQueue::clipQueue(int clipIndex)
{
    return clipIndex == 0 || clipIndex == 1 ? m_clipQueues[clipIndex].get() : nullptr;
}

void TransferQueue::cancelStillTransfer(const QSharedPointer<StillTransfer>& transfer)
{
    Locker lock(m_mutex);
    m_stillQueue.cancelTransfer(transfer);
}

void TransferQueue::cancelClipTransfer(const QSharedPointer<ClipTransfer>& transfer)
{
    if (!transfer || !clipQueue(transfer->index()))
        return;
    Locker lock(m_mutex);
    clipQueue(transfer->index())->cancelTransfer(transfer);
}

bool TransferQueue::hasStillUpload(int stillIndex) { return m_stillQueue.hasUpload(stillIndex); }

bool TransferQueue::hasClipFramesUpload(int clipIndex)
{
    Locker lock(m_mutex);
    ClipQueue* clip = clipQueue(clipIndex);
    return clip && clip->hasFramesUpload();
}

bool TransferQueue::hasClipAudioUpload(int clipIndex)
{
    Locker lock(m_mutex);
    ClipQueue* clip = clipQueue(clipIndex);
    return clip && clip->hasAudioUpload();
}

void TransferQueue::cancelAllTransfers()
{
    Locker lock(m_mutex);
    m_stillQueue.cancelAll();
    for (auto& clip : m_clipQueues)
        clip->cancelAll();
    // After every transfer's own end, on this thread.
    queuelocks::defer([this] { Q_EMIT allTransfersCancelled(); });
}

void TransferQueue::cancelAllClipTransfers()
{
    Locker lock(m_mutex);
    for (auto& clip : m_clipQueues)
        clip->cancelAll();
    // Deferred after the loop, so receivers hear of each cancelled transfer before this summary
    // signal.
    queuelocks::defer([this] { Q_EMIT clipTransfersCancelled(); });
}

bool TransferQueue::cancelStillUploads(int stillIndex) { return m_stillQueue.cancelUploads(stillIndex); }

bool TransferQueue::cancelClipUploads(int clipIndex)
{
    Locker lock(m_mutex);
    ClipQueue* clip = clipQueue(clipIndex);
    return clip && clip->cancelFramesUploads();
}

bool TransferQueue::cancelAudioUploads(int clipIndex)
{
    Locker lock(m_mutex);
    ClipQueue* clip = clipQueue(clipIndex);
    return clip && clip->cancelAudioUploads();
}

// Asks both clip queues afresh and ignores what the signal reported. If clip 0 finishes while clip
// 1 still uploads, the result stays true; only with both idle is the throttle lifted.
void TransferQueue::throttleStillDownloads()
{
    bool uploading = false;
    {
        Locker lock(m_mutex);
        // The assignment inside the condition is intended: it keeps the answer for use after the
        // loop, which stops at the first uploading clip.
        for (auto& clip : m_clipQueues)
            if ((uploading = clip->isUploading()))
                break;
    }
    // Called after the inner scope has released m_mutex, so this call doesn't itself hold it while
    // entering the still queue.
    m_stillQueue.setThrottled(uploading);
}

// Runs at both ends of an upload, so the signal means only that the state may have changed; a
// receiver can ask hasStillUpload for the current answer. Downloads are ignored.
void TransferQueue::onQueuedOrEnded(QSharedPointer<StillTransfer> transfer)
{
    if (transfer && !transfer->isDownload())
        Q_EMIT stillUploadingChanged(transfer->index());
}

// The signal names the clip but not whether frames or audio changed; hasClipFramesUpload and
// hasClipAudioUpload tell them apart.
void TransferQueue::onQueuedOrEnded(QSharedPointer<ClipTransfer> transfer)
{
    if (transfer && !transfer->isDownload())
        Q_EMIT clipUploadingChanged(transfer->index());
}
