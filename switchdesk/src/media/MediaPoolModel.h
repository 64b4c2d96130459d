// The non-visual half of the media pool panel. It mirrors the switcher's
// media pool slot by slot (every still, every clip's frames and its audio),
// turns files dropped on a slot into uploads and delete presses into
// cancelled uploads or emptied slots, follows every transfer the transfer
// queue announces (whoever queued it), builds slot previews off the GUI
// thread from the transfer cache, decides which slots may offer delete, and
// relays each media player's source and tally. Everything it emits is
// addressed by slot index.
#pragma once

#include "APIMediaPool.h"
#include "APIStills.h"
#include "COMPtr.h"
#include "Transfer.h"

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

class MediaPlayerStatusModel;

// The lock state of the stills store: busy as the switcher reports it, and
// whether this program's still queue is the holder.
class MediaPoolStillsModel : public APIStillsCallback {
    Q_OBJECT
public:
    explicit MediaPoolStillsModel(IQMXSwitcherStills* stills);
    ~MediaPoolStillsModel() override;
    bool lockBusy() const { return m_lockBusy; }
    bool localLock() const { return m_localLock; }

Q_SIGNALS:
    void lockChanged();

public Q_SLOTS:
    void onLockStatusChanged(bool lockBusy);
    void onLocalLockStatusChanged(bool localLock);

private:
    bool m_lockBusy = false;
    bool m_localLock = false;
};

// The same for one clip.
class MediaPoolClipModel : public APIClipCallback {
    Q_OBJECT
public:
    explicit MediaPoolClipModel(IQMXSwitcherClip* clip);
    ~MediaPoolClipModel() override;
    bool lockBusy() const { return m_lockBusy; }
    bool localLock() const { return m_localLock; }

Q_SIGNALS:
    void lockChanged(int index);

public Q_SLOTS:
    void onLockStatusChanged(uint32_t clipIndex, bool lockBusy);
    void onLocalLockStatusChanged(int clipIndex, bool localLock);

private:
    bool m_lockBusy = false;
    bool m_localLock = false;
};

class MediaPoolModel : public QObject {
    Q_OBJECT
public:
    using WatcherResult = QPair<int, QImage>;

    MediaPoolModel();
    ~MediaPoolModel() override;

    // Rebuilds the whole mirror; ends with setup and the flushes. A null
    // switcher ends with setup(0, 0, 0).
    void setSwitcher(COMPtr<IQMXSwitcher> switcher);

    void updateStillDeleteState(int stillIndex);
    void updateClipDeleteState(int clipIndex);
    void updateAllDeleteStates();
    // Whether a media player showing (type, index) is on program or
    // preview; false when some player's state cannot be read.
    bool sourceTally(QMXSwitcherMediaPlayerSourceType type, int index, bool& programTallied, bool& previewTallied);

    // The files a clip drop becomes, in order: a folder gives the plain
    // files directly inside it.
    static QVector<QUrl> clipFrameUrls(const QList<QUrl>& urls);
    // The widget whose window the model's pop-ups are shown over.
    void setPopupOwner(QWidget* owner) { m_popupOwner = owner; }

Q_SIGNALS:
    void setup(int stillCount, int clipCount, int mediaPlayerCount);
    void stillNameChanged(int index, QString name);
    void stillValidChanged(int index, bool valid);
    void stillPreviewChanged(int index, QImage preview);
    void stillProgressChanged(int index, double progress);
    void stillDeleteChanged(int index, bool enabled);
    void clipNameChanged(int index, QString name);
    void clipValidChanged(int index, bool valid);
    void clipPreviewChanged(int index, QImage preview);
    void clipProgressChanged(int index, double progress);
    void clipDeleteChanged(int index, bool enabled);
    void clipFramesChanged(int index, QString frameInfo);
    void audioNameChanged(int index, QString name);
    void audioValidChanged(int index, bool valid);
    void audioPreviewChanged(int index, QImage preview);
    void audioProgressChanged(int index, double progress);
    void audioDeleteChanged(int index, bool enabled);
    void sourceChanged(int mediaPlayerIndex, QMXSwitcherMediaPlayerSourceType sourceType, int sourceIndex);
    void tallyChanged(int mediaPlayerIndex, bool programTallied, bool previewTallied);

public Q_SLOTS:
    void deleteStillPressed(uint index);
    void deleteClipPressed(uint index);
    void deleteClipAudioPressed(uint index);
    void stillUrlsDropped(uint index, QList<QUrl> url);
    void clipUrlsDropped(uint index, QList<QUrl> url);
    void audioUrlsDropped(uint index, QList<QUrl> url);

private Q_SLOTS:
    void clipFrameMaxCountsChanged(QList<uint32_t> maxFrameCount);
    void stillXferQueued(QSharedPointer<StillTransfer> transfer);
    void stillXferComplete(QSharedPointer<StillTransfer> transfer, TransferResult result,
                           COMPtr<IQMXSwitcherFrame> frame, QMXSwitcherHash hash);
    void stillXferProgress(double progress);
    void clipXferQueued(QSharedPointer<ClipTransfer> transfer);
    void clipXferComplete(QSharedPointer<ClipTransfer> transfer, TransferResult result);
    void clipFrameXferComplete(QSharedPointer<ClipTransfer> transfer, COMPtr<IQMXSwitcherFrame> frame, int frameIndex,
                               QMXSwitcherHash hash);
    void clipXferProgress(double progress);
    void onStillValidChanged(int index, bool valid);
    void onStillHashChanged(int index, QMXSwitcherHash hash);
    void onStillsLockChanged();
    void onClipValidChanged(int index, bool valid);
    void onAudioValidChanged(int index, bool valid);
    void onClipLockChanged(int index);
    void onSourceChanged(int mediaPlayerIndex, QMXSwitcherMediaPlayerSourceType sourceType, uint32_t sourceIndex);
    void onTallyChanged(int mediaPlayerIndex, bool programTallied, bool previewTallied);
    void updateStillPreview(int stillIndex);
    void updateClipPreview(int clipIndex, int frameIndex = -1);

private:
    static WatcherResult updatePreviewBlocking(COMPtr<IQMXSwitcher> switcher, int index,
                                               COMPtr<IQMXSwitcherFrame> frame);
    void tearDown();
    // Watches the slot's newest preview job; an older job of the same slot
    // no longer reports, other slots' jobs do.
    void watchPreview(bool clip, int index, const QFuture<WatcherResult>& job);
    COMPtr<IQMXSwitcherClip> clipObject(int clipIndex) const;
    COMPtr<IQMXSwitcherStills> stillsObject() const;
    // Tells the user why a dropped file was not taken, or why its upload
    // failed, in the program's own pop-up; returns at once.
    void showRefusal(const QString& title, const QString& message);
    // With the connection gone (the window not yet told), tells the upload
    // of `what` under `title` as cut off by it; false otherwise.
    bool tellIfConnectionEnded(const QString& title, const QString& what);
    // The uploads started by drops on the pool: only their failures and
    // cut-offs are told, not those of profile restores or of the sync.
    QList<QPointer<Transfer>> m_droppedUploads;
    bool takeDroppedUpload(Transfer* transfer);
    // A dropped upload's end, told once: a file that can no longer be read,
    // with the system's reason; else, where the queue knows, the file that
    // could not be read as a picture or sound (fileText, %1 its quoted name)
    // or the switcher's refusal; else refused or unreadable (failedText); or
    // cut off with the connection. what names what was going up. Nothing
    // when it went up or the user ended it.
    void tellDroppedUploadEnd(Transfer* transfer, const QVector<QUrl>& files, TransferResult result,
                              const QString& title, const QString& failedText, const QString& fileText,
                              const QString& what);

    COMPtr<IQMXSwitcher> m_switcher;
    QHash<int, QFutureWatcher<WatcherResult>*> m_stillPreviewWatchers;
    QHash<int, QFutureWatcher<WatcherResult>*> m_clipPreviewWatchers;
    APIMediaPoolCallback m_mediaPoolCallback;
    MediaPoolStillsModel* m_stillsModel = nullptr;
    QList<MediaPoolClipModel*> m_clipModels;
    QList<MediaPlayerStatusModel*> m_mediaPlayerStatusModels;
    QPointer<QWidget> m_popupOwner;
};
