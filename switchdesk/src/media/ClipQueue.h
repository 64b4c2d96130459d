// ClipQueue: moves one clip's frames or audio between the program and the
// switcher, one transfer at a time under that clip's lock. A frames
// transfer is a run of single-frame transfers under one lock: the middle
// frame first when asked (so that a thumbnail shows early), the next file
// loading while the current frame uploads, the cache asked again before each
// frame, the clip invalid from the first new frame until it is set valid
// after the last. An audio upload is cut to the clip's maximum length.
#pragma once

#include "APIStills.h"
#include "BaseQueue.h"
#include "Transfer.h"

#include <QList>

class ClipQueue : public BaseQueue {
    Q_OBJECT
public:
    explicit ClipQueue(int clipIndex, QObject* parent = nullptr);
    ~ClipQueue() override;

    void setSwitcher(IQMXSwitcher* switcher) override;

    void enqueue(const QSharedPointer<ClipTransfer>& transfer);
    void startNext() override;
    // Ends the transfer as cancelled when it is still pending.
    void cancelTransfer(const QSharedPointer<ClipTransfer>& transfer);
    void cancelAll();
    // Cancel the pending uploads of that kind, latest queued first; true
    // when there was one.
    bool cancelFramesUploads();
    bool cancelAudioUploads();
    // A frames upload heads the queue (still downloads wait meanwhile).
    bool isUploading();
    bool hasFramesUpload();
    bool hasAudioUpload();
    int pendingCount();
    int clipIndex() const { return m_clipIndex; }

    // The clip's maximum length in seconds under the switcher's video mode;
    // false for a mode without a known frame rate or an unknown clip.
    static bool clipSeconds(int clipIndex, IQMXSwitcher* switcher, IQMXSwitcherMediaPool* pool, double& seconds);
    // Imports an audio file cut to the clip's maximum length (runs on a
    // pool thread; null on any failure, fileUnreadable telling a file that
    // could not be read as sound).
    static COMPtr<IQMXSwitcherAudio> loadAudioFile(int clipIndex, COMPtr<IQMXSwitcher> switcher,
                                                   COMPtr<IQMXSwitcherMediaPool> pool, QUrl fileUrl,
                                                   bool* fileUnreadable = nullptr);

Q_SIGNALS:
    void lockStatus(int clipIndex, bool locked);
    void uploadingStateChanged();
    void transferEnded(QSharedPointer<ClipTransfer> transfer, TransferResult result);

public Q_SLOTS:
    void notify(QMXSwitcherMediaPoolEventType eventType, COMPtr<IQMXSwitcherFrame> frame, int32_t frameIndex,
                COMPtr<IQMXSwitcherAudio> audio);

protected Q_SLOTS:
    void onUpdateProgress() override;

private Q_SLOTS:
    void onLoadEnded() override;

private:
    void announceLock(bool locked) override;
    bool requestLock(const QSharedPointer<ClipTransfer>& head);
    void endTransfer(const QSharedPointer<ClipTransfer>& transfer, TransferResult result, bool startNextAfter);
    void unlock() override;
    // Starts loading the plan's next frame for the head; false (and the head
    // ended failed) when the index has no file.
    bool loadFrame(const QSharedPointer<ClipTransfer>& head, int frameIndex);
    void startAudioLoad(const QUrl& fileUrl);
    bool audioLoadFinished() const;
    COMPtr<IQMXSwitcherAudio> audioLoadResult() const;
    bool cancelUploads(bool audio);

    const int m_clipIndex;
    APIClip m_clip;
    QList<QSharedPointer<ClipTransfer>> m_pending;
    QList<int> m_plan;
    std::uint32_t m_framesDone = 0;
    int m_frameTotal = 0;
    // Whose file the latest load is, so that a replaced head never sends
    // another transfer's frame or audio.
    QWeakPointer<ClipTransfer> m_loadOwner;
    struct AudioLoad {
        std::mutex mutex;
        bool done = false;
        COMPtr<IQMXSwitcherAudio> audio;
        QUrl url;
        bool fileUnreadable = false;
    };
    QFutureWatcher<void> m_audioWatcher;
    std::shared_ptr<AudioLoad> m_audioLoad;
};
