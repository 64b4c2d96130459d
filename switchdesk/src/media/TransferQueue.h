// TransferQueue: the one entry point through which the program moves media
// between local files and the switcher's media pool. Callers build a
// transfer, queue it here and learn the outcome from its own signals; the
// still queue and the two clip queues behind it run the transfers one at a
// time per area. Nothing is emitted while any queue mutex is held, so that a
// receiver may call back in from any thread.
#pragma once

#include "ClipQueue.h"
#include "StillQueue.h"
#include "Transfer.h"

#include <QObject>

#include <mutex>

class TransferQueue : public QObject {
    Q_OBJECT
public:
    // The process-wide queue, made on first use; registers the meta types
    // the transfers carry on every call.
    static TransferQueue* instance();
    ~TransferQueue() override;

    // Re-targets the queue; every pending transfer ends cancelled first.
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const;
    // No switcher, or one whose connection has ended but whose disconnect
    // the window has not handed on yet.
    bool connectionEnded() const;

    // False (and nothing emitted) without a switcher or for a null transfer.
    bool queueStillTransfer(const QSharedPointer<StillTransfer>& transfer);
    void cancelStillTransfer(const QSharedPointer<StillTransfer>& transfer);
    bool hasStillUpload(int stillIndex);
    StillQueue* stillQueue() { return &m_stillQueue; }

    // False (and nothing emitted) without a switcher, for a null transfer or
    // a clip index other than 0 or 1.
    bool queueClipTransfer(const QSharedPointer<ClipTransfer>& transfer);
    void cancelClipTransfer(const QSharedPointer<ClipTransfer>& transfer);
    bool hasClipFramesUpload(int clipIndex);
    bool hasClipAudioUpload(int clipIndex);
    // Null outside 0 and 1.
    ClipQueue* clipQueue(int clipIndex);

Q_SIGNALS:
    void allTransfersCancelled();
    void clipTransfersCancelled();
    void clipUploadingChanged(int clipIndex);
    void stillUploadingChanged(int stillIndex);
    void queued(QSharedPointer<StillTransfer> transfer);
    void queued(QSharedPointer<ClipTransfer> transfer);
    void stillsLockStatus(bool locked);
    void clipLockStatus(int clipIndex, bool locked);

public Q_SLOTS:
    void cancelAllTransfers();
    void cancelAllClipTransfers();
    bool cancelStillUploads(int stillIndex);
    bool cancelClipUploads(int clipIndex);
    bool cancelAudioUploads(int clipIndex);
    // Still downloads wait while either clip uploads frames.
    void throttleStillDownloads();

private Q_SLOTS:
    void onQueuedOrEnded(QSharedPointer<StillTransfer> transfer);
    void onQueuedOrEnded(QSharedPointer<ClipTransfer> transfer);

private:
    TransferQueue();
    using Locker = queuelocks::QueueLock<std::recursive_mutex>;
    mutable std::recursive_mutex m_mutex;
    APISwitcherCallback m_switcher;
    APIMediaPoolCallback m_mediaPool;
    StillQueue m_stillQueue;
    std::unique_ptr<ClipQueue> m_clipQueues[2];
};
