// MediaSync keeps a local copy of everything in the switcher's media pool:
// whenever a still, a clip's frames or a clip's audio becomes valid, or a
// still's content changes, it queues a download through the transfer queue,
// unless a transfer of that item is queued or the last one completed with
// the current content. The downloads land in the transfer cache.
#pragma once

#include "APIStills.h"
#include "Transfer.h"

#include <QList>
#include <QObject>
#include <QVector>

class MediaSync : public QObject {
    Q_OBJECT
public:
    explicit MediaSync(QObject* parent = nullptr);
    ~MediaSync() override;
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }
    // Whether the local copy of that switcher's pool is as complete as it
    // will get: no item waits for a download (one whose download failed is
    // not waited for). False while this sync follows another switcher.
    bool isSettled(IQMXSwitcher* switcher) const;

Q_SIGNALS:
    // The last outstanding download ended.
    void settled();

private Q_SLOTS:
    void updateStill(int index);
    void clipValidChanged(int index, bool isValid);
    void audioValidChanged(int index, bool isValid);
    void stillXferQueued(QSharedPointer<StillTransfer> transfer);
    void stillXferComplete(QSharedPointer<StillTransfer> transfer, TransferResult result,
                           COMPtr<IQMXSwitcherFrame> frame, QMXSwitcherHash hash);
    void clipXferQueued(QSharedPointer<ClipTransfer> transfer);
    void clipXferComplete(QSharedPointer<ClipTransfer> transfer, TransferResult result);

private:
    // Whether the transfer queue works for the switcher this sync follows
    // (during a switch, cancelled transfers of the old one are not queued
    // again on the new one).
    bool queueFollowsSwitcher() const;
    void emitIfSettled();

    struct StillSyncState {
        bool queued = false;
        bool synced = false;
        bool failed = false; // the last download of this content failed
        QMXSwitcherHash hash{};
    };
    struct ClipSyncState {
        bool framesQueued = false;
        bool framesSynced = false;
        bool audioQueued = false;
        bool audioSynced = false;
        bool framesValid = false;
        bool audioValid = false;
        bool framesFailed = false;
        bool audioFailed = false;
    };

    COMPtr<IQMXSwitcher> m_switcher;
    APIStillsCallback m_stillsCallback;
    COMPtr<IQMXSwitcherStills> m_stills;
    QList<APIClipCallback*> m_clipCallbacks;
    QVector<StillSyncState> m_stillStates;
    QVector<ClipSyncState> m_clipStates;
    // Counts switchers: outcomes of transfers queued for an earlier one are
    // not applied to the new states.
    int m_generation = 0;
};
