// StillQueue: moves stills between the program and the switcher's stills
// store one transfer at a time under the stills lock (a priority lock for an
// upload). An upload ends a download standing at the head and every queued
// transfer of its slot, and goes before waiting downloads; each switcher
// transfer is started once, and every head ends exactly once.
#pragma once

#include "APIStills.h"
#include "BaseQueue.h"
#include "Transfer.h"

#include <QList>

class StillQueue : public BaseQueue {
    Q_OBJECT
public:
    explicit StillQueue(QObject* parent = nullptr);
    ~StillQueue() override;

    void setSwitcher(IQMXSwitcher* switcher) override;

    void enqueue(const QSharedPointer<StillTransfer>& transfer);
    void startNext() override;
    // Ends the transfer as cancelled when it is still pending.
    void cancelTransfer(const QSharedPointer<StillTransfer>& transfer);
    void cancelAll();
    // Cancels the pending uploads of the slot, latest queued first; true
    // when there was one.
    bool cancelUploads(int stillIndex);
    bool hasUpload(int stillIndex);
    // While set, a download at the head waits (uploads still run).
    void setThrottled(bool throttled);
    bool isThrottled();
    int pendingCount();

Q_SIGNALS:
    void lockStatus(bool locked);
    void transferEnded(QSharedPointer<StillTransfer> transfer, TransferResult result);

public Q_SLOTS:
    void notify(QMXSwitcherMediaPoolEventType eventType, COMPtr<IQMXSwitcherFrame> frame, int32_t index);

protected Q_SLOTS:
    void onUpdateProgress() override;

private Q_SLOTS:
    void onLoadEnded() override;

private:
    void announceLock(bool locked) override;
    bool requestLock(const QSharedPointer<StillTransfer>& head);
    void endTransfer(const QSharedPointer<StillTransfer>& transfer, TransferResult result,
                     COMPtr<IQMXSwitcherFrame> frame, QMXSwitcherHash hash, bool startNextAfter);
    void unlock() override;

    APIStills m_stills;
    QList<QSharedPointer<StillTransfer>> m_pending;
    bool m_throttled = false;
};
