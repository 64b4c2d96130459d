// TransferQueue: the one entry point through which the program moves media
// between local files and the switcher's media pool. Callers build a
// transfer, queue it here and learn the outcome from its own signals; the
// still queue behind it runs the still transfers one at a time.
#pragma once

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

    // False (and nothing emitted) without a switcher or for a null transfer.
    bool queueStillTransfer(const QSharedPointer<StillTransfer>& transfer);
    void cancelStillTransfer(const QSharedPointer<StillTransfer>& transfer);
    bool hasStillUpload(int stillIndex);
    StillQueue* stillQueue() { return &m_stillQueue; }

Q_SIGNALS:
    void allTransfersCancelled();
    void stillUploadingChanged(int stillIndex);
    void queued(QSharedPointer<StillTransfer> transfer);
    void stillsLockStatus(bool locked);

public Q_SLOTS:
    void cancelAllTransfers();
    bool cancelStillUploads(int stillIndex);

private Q_SLOTS:
    void onQueuedOrEnded(QSharedPointer<StillTransfer> transfer);

private:
    TransferQueue();
    mutable std::recursive_mutex m_mutex;
    APISwitcherCallback m_switcher;
    StillQueue m_stillQueue;
};
