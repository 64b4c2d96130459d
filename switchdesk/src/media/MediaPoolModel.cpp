// The media pool model: stills and clip lock companions, the slot mirror,
// drops and deletes turned into transfers, transfer tracking, previews built
// off the GUI thread, the rules for what may be deleted, and signal relays.
#include "MediaPoolModel.h"

#include "ClipAudioFile.h"
#include "Dialogs.h"
#include "FileAccess.h"
#include "MediaPlayerModel.h"
#include "MediaPoolItems.h"
#include "PopupText.h"
#include "StillPixelBuffer.h"
#include "SwitcherFrameIO.h"
#include "TransferCache.h"
#include "TransferQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent>

// ---------------------------------------------------------------- lock companions

MediaPoolStillsModel::MediaPoolStillsModel(IQMXSwitcherStills* stills)
{
    // Both connections are made before setObject, so a signal raised while the stills object is
    // being attached already finds its slot.
    connect(this, &APIStillsCallback::lockStatusChanged, this, &MediaPoolStillsModel::onLockStatusChanged);
    connect(TransferQueue::instance(), &TransferQueue::stillsLockStatus, this,
            &MediaPoolStillsModel::onLocalLockStatusChanged);
    setObject(stills);
}

// Detaches while this class is still whole: once this body ends, the callback base would outlive
// the slots and flags declared here.
MediaPoolStillsModel::~MediaPoolStillsModel() { setObject(nullptr); }

// The flag is stored before the signal goes out, because the model answers lockChanged by reading
// lockBusy() back in updateStillDeleteState. Emitting first would make it decide on the old state.
void MediaPoolStillsModel::onLockStatusChanged(bool lockBusy)
{
    m_lockBusy = lockBusy;
    Q_EMIT lockChanged();
}

// Kept apart from m_lockBusy because the delete rule needs both: a busy lock takes the delete
// button away unless this flag is set, and with no busy lock this flag has no effect on it.
void MediaPoolStillsModel::onLocalLockStatusChanged(bool localLock)
{
    m_localLock = localLock;
    Q_EMIT lockChanged();
}

MediaPoolClipModel::MediaPoolClipModel(IQMXSwitcherClip* clip)
{
    connect(this, &APIClipCallback::lockStatusChanged, this, &MediaPoolClipModel::onLockStatusChanged);
    connect(TransferQueue::instance(), &TransferQueue::clipLockStatus, this,
            &MediaPoolClipModel::onLocalLockStatusChanged);
    setObject(clip);
}

MediaPoolClipModel::~MediaPoolClipModel() { setObject(nullptr); }

void MediaPoolClipModel::onLockStatusChanged(uint32_t clipIndex, bool lockBusy)
{
    m_lockBusy = lockBusy;
    Q_EMIT lockChanged(int(clipIndex));
}

// The queue's signal reaches each clip model, so a model asks its own clip for its index and drops
// what is meant for another. With clips 0 and 1, a status for clip 1 makes model 0 read index 0
// and return, while model 1 stores it. A clip that is gone or cannot tell its index changes
// nothing.
void MediaPoolClipModel::onLocalLockStatusChanged(int clipIndex, bool localLock)
{
    const COMPtr<IQMXSwitcherClip> clip = object();
    std::uint32_t index = 0;
    if (!clip || clip->GetIndex(&index) < 0 || int(index) != clipIndex)
        return;
    m_localLock = localLock;
    Q_EMIT lockChanged(clipIndex);
}

// ---------------------------------------------------------------- the model

MediaPoolModel::MediaPoolModel()
{
    // The queue connections belong here and not in setSwitcher, which runs again for a new
    // switcher: repeated there, they would add up and deliver each transfer several times.
    // qOverload picks between the two signals named queued, one per kind of transfer.
    TransferQueue* queue = TransferQueue::instance();
    connect(queue, qOverload<QSharedPointer<StillTransfer>>(&TransferQueue::queued), this,
            &MediaPoolModel::stillXferQueued);
    connect(queue, qOverload<QSharedPointer<ClipTransfer>>(&TransferQueue::queued), this,
            &MediaPoolModel::clipXferQueued);
    // Made once: the handlers only recompute a state.
    connect(queue, &TransferQueue::stillUploadingChanged, this, &MediaPoolModel::updateStillDeleteState);
    connect(queue, &TransferQueue::clipUploadingChanged, this, &MediaPoolModel::updateClipDeleteState);
    connect(&m_mediaPoolCallback, &APIMediaPoolCallback::clipFrameMaxCountsChanged, this,
            &MediaPoolModel::clipFrameMaxCountsChanged);
}

MediaPoolModel::~MediaPoolModel()
{
    // The view owning the model is going: tear down without a word.
    blockSignals(true);
    // The stills and clip models are made without a parent, so it is tearDown that frees them;
    // letting the member lists go out of scope would drop only the pointers.
    tearDown();
}

// Leaves the model as if no switcher had been set. Pointers are nulled and lists cleared after the
// deletes, so it can run again on an empty state, as it does when setSwitcher is called for the
// first time and when the destructor follows a setSwitcher(nullptr).
void MediaPoolModel::tearDown()
{
    // The pool callback is detached first because its handler, clipFrameMaxCountsChanged, walks
    // m_clipModels, which is taken apart below.
    m_mediaPoolCallback.setObject(nullptr);
    delete m_stillsModel;
    m_stillsModel = nullptr;
    qDeleteAll(m_clipModels);
    m_clipModels.clear();
    // These have the model as parent, but must not wait for its end: a status model left from the
    // previous switcher would go on feeding onSourceChanged and onTallyChanged.
    qDeleteAll(m_mediaPlayerStatusModels);
    m_mediaPlayerStatusModels.clear();
    // No earlier job reports into the new state.
    qDeleteAll(m_stillPreviewWatchers);
    // Deleting a watcher does not stop its job; the conversion runs to its end on the pool thread
    // and nobody is told. The container has to be emptied too, because watchPreview takes any
    // pointer that is not null for a live watcher.
    m_stillPreviewWatchers.clear();
    qDeleteAll(m_clipPreviewWatchers);
    m_clipPreviewWatchers.clear();
}

// Keeps one watcher per slot and hands it each new job. A slow conversion for still 3 followed by
// a newer one for still 3 delivers only the newer picture, since the watcher lets go of the older
// future. Without that, the two could finish in either order and leave the old picture showing.
void MediaPoolModel::watchPreview(bool clip, int index, const QFuture<WatcherResult>& job)
{
    // A reference to the container's own entry, so the assignment below stores the new watcher for
    // the next call. The lambda captures the plain copy w instead, as this reference must not be
    // used after the function returns.
    QFutureWatcher<WatcherResult>*& watcher = (clip ? m_clipPreviewWatchers : m_stillPreviewWatchers)[index];
    if (!watcher) {
        watcher = new QFutureWatcher<WatcherResult>(this);
        QFutureWatcher<WatcherResult>* w = watcher;
        connect(w, &QFutureWatcher<WatcherResult>::resultReadyAt, this, [this, w, clip] {
            const WatcherResult result = w->future().result();
            if (clip)
                Q_EMIT clipPreviewChanged(result.first, result.second);
            else
                Q_EMIT stillPreviewChanged(result.first, result.second);
            // The finished future would hold the full-size picture for as long
            // as the slot keeps it (the view scales its own copy): let it go
            // once this delivery is over, unless a newer job took its place.
            QMetaObject::invokeMethod(
                w,
                [w, done = w->future()] {
                    if (w->future() == done)
                        w->setFuture(QFuture<WatcherResult>());
                },
                Qt::QueuedConnection);
        });
    }
    // Set after the connection is made, so a job that has already finished still reports. For a
    // watcher in use, this is also the step that replaces its former job.
    watcher->setFuture(job);
}

// Rebuilds everything for the given switcher, also when the same one is set again, since the
// teardown does not depend on a change. The order matters: old state goes, companions are made and
// wired, setup announces the counts, and only then are the companions flushed.
void MediaPoolModel::setSwitcher(COMPtr<IQMXSwitcher> switcher)
{
    if (switcher != m_switcher)
        m_switcher = switcher;
    tearDown();
    if (!m_switcher) {
        // Without a switcher the view is still told, with zero stills, clips and players, so that
        // it does not keep the slots of the last one.
        Q_EMIT setup(0, 0, 0);
        return;
    }

    const COMPtr<IQMXSwitcherMediaPool> pool = m_switcher.query<IQMXSwitcherMediaPool>();
    QList<COMPtr<IQMXSwitcherMediaPlayer>> players;
    QList<COMPtr<IQMXSwitcherClip>> clips;
    COMPtr<IQMXSwitcherStills> stills;
    std::uint32_t stillCount = 0;
    // All that can fail is asked for before any companion is made, so a failing call returns with
    // the model empty and not half built.
    if (!pool || !listMediaPlayers(m_switcher.get(), players) || !listPoolClips(pool.get(), clips) ||
        pool->GetStills(stills.releaseAndGetAddressOf()) < 0 || !stills || stills->GetCount(&stillCount) < 0)
        return;

    m_mediaPoolCallback.setObject(pool.get());

    m_stillsModel = new MediaPoolStillsModel(stills.get());
    connect(m_stillsModel, &APIStillsCallback::nameChanged, this, &MediaPoolModel::stillNameChanged);
    connect(m_stillsModel, &APIStillsCallback::validChanged, this, &MediaPoolModel::onStillValidChanged);
    connect(m_stillsModel, &APIStillsCallback::hashChanged, this, &MediaPoolModel::onStillHashChanged);
    connect(m_stillsModel, &MediaPoolStillsModel::lockChanged, this, &MediaPoolModel::onStillsLockChanged);

    for (const COMPtr<IQMXSwitcherClip>& clip : clips) {
        // clipObject takes a clip index as the position in m_clipModels, so the models have to be
        // appended in the order of their clips' indices. The lambdas turn the callback's unsigned
        // index into the int used by the model's own signals.
        auto* model = new MediaPoolClipModel(clip.get());
        connect(model, &APIClipCallback::nameChanged, this,
                [this](uint32_t index, QString name) { Q_EMIT clipNameChanged(int(index), name); });
        connect(model, &APIClipCallback::validChanged, this,
                [this](uint32_t index, bool valid) { onClipValidChanged(int(index), valid); });
        // The frame text depends on validity as well as on the maximum: clipFrameMaxCountsChanged
        // shows a count only for a valid clip. A change of validity therefore flushes the pool
        // callback too, not just the clip's.
        connect(model, &APIClipCallback::validChanged, &m_mediaPoolCallback, &APIMediaPoolCallback::flush);
        connect(model, &APIClipCallback::audioNameChanged, this,
                [this](uint32_t index, QString name) { Q_EMIT audioNameChanged(int(index), name); });
        connect(model, &APIClipCallback::audioValidChanged, this,
                [this](uint32_t index, bool valid) { onAudioValidChanged(int(index), valid); });
        connect(model, &MediaPoolClipModel::lockChanged, this, &MediaPoolModel::onClipLockChanged);
        m_clipModels.append(model);
    }

    for (int i = 0; i < players.size(); ++i) {
        auto* status = new MediaPlayerStatusModel(this);
        connect(status, &MediaPlayerStatusModel::sourceChanged, this, &MediaPoolModel::onSourceChanged);
        connect(status, &MediaPlayerStatusModel::tallyChanged, this, &MediaPoolModel::onTallyChanged);
        status->setMediaPlayer(m_switcher.get(), players.at(i).get(), i);
        m_mediaPlayerStatusModels.append(status);
    }

    // Has to come before the flushes: what they report is addressed by slot index, and the
    // receiver learns only here how many slots there are.
    Q_EMIT setup(int(stillCount), clips.size(), m_mediaPlayerStatusModels.size());

    m_mediaPoolCallback.flush();
    m_stillsModel->flush();
    for (MediaPoolClipModel* model : qAsConst(m_clipModels))
        model->flush();
    for (MediaPlayerStatusModel* status : qAsConst(m_mediaPlayerStatusModels))
        status->flush();
}

// An index out of range gives an empty pointer, not an error. After tearDown the list is empty, so
// every index does, and callers need no test of their own for a missing switcher.
COMPtr<IQMXSwitcherClip> MediaPoolModel::clipObject(int clipIndex) const
{
    if (clipIndex < 0 || clipIndex >= m_clipModels.size())
        return {};
    return m_clipModels.at(clipIndex)->object();
}

// Empty while no switcher is set; the delete rules and the delete button rely on this to do
// nothing then.
COMPtr<IQMXSwitcherStills> MediaPoolModel::stillsObject() const
{
    return m_stillsModel ? m_stillsModel->object() : COMPtr<IQMXSwitcherStills>();
}

// ---------------------------------------------------------------- user actions

void MediaPoolModel::showRefusal(const QString& title, const QString& message)
{
    // Shown with open(), which returns at once, so a refusal raised while a transfer is ending
    // does not hold up the handler. The dialog outlives this call and is freed by WA_DeleteOnClose
    // when the user shuts it.
    auto* popup = new PopupDialog(QStringLiteral(":/Common_icon_warning_red.png"), title, wrapPopupText(message),
                                  tr("OK", "dialog button"), QString(), m_popupOwner);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->open();
}

// Tells whether the transfer came from a drop here, and forgets it, so its end is reported at most
// once. Entries whose transfer no longer exists read as null and are swept out on the way. From
// [A, null, B], asking for A returns true and leaves [B].
bool MediaPoolModel::takeDroppedUpload(Transfer* transfer)
{
    bool found = false;
    // Walks backwards because removeAt shifts the entries behind the removed one; going forwards,
    // the entry after each removal would be skipped.
    for (int i = m_droppedUploads.size() - 1; i >= 0; --i) {
        Transfer* held = m_droppedUploads.at(i).data();
        if (held && held != transfer)
            continue;
        found = found || held == transfer;
        m_droppedUploads.removeAt(i);
    }
    return found;
}

namespace {

// Only the last part of the path is shown: a file at /shows/intro.png is named as intro.png in
// curly quotation marks.
QString quotedName(const QUrl& url)
{
    return QStringLiteral("\u201c%1\u201d").arg(QFileInfo(url.toLocalFile()).fileName());
}

} // namespace

// Decides whether the end of an upload is worth a popup, and which. failedText is a finished
// sentence for a failure of unknown cause, fileText still holds a %1 for the file that failed, and
// what is a phrase put into other sentences to name the upload.
void MediaPoolModel::tellDroppedUploadEnd(Transfer* transfer, const QVector<QUrl>& files, TransferResult result,
                                          const QString& title, const QString& failedText, const QString& fileText,
                                          const QString& what)
{
    // takeDroppedUpload stands first so that it runs for a completed upload as well; with the two
    // tests swapped, finished transfers would stay in m_droppedUploads. Transfers that did not
    // come from a drop end here without a popup.
    if (!takeDroppedUpload(transfer) || result == TransferResultComplete)
        return;
    // A cancel while the switcher is still there is the user's own (the
    // delete button, or another drop on the slot). One that comes with the
    // connection gone would otherwise leave the operator believing it went
    // up, and a failure then is the connection's, not the file's: a call
    // made after the cable was pulled but before the window heard of it
    // fails like a refusal.
    if (tellIfConnectionEnded(title, what) || result != TransferResultFailed)
        return;
    // A file that went unreadable after the drop (removed, a medium pulled)
    // is named with the system's reason.
    const QString unreadable = firstReadProblem(files);
    if (!unreadable.isEmpty()) {
        showRefusal(title, unreadable);
        return;
    }
    // Reached only for a real failure with the connection up and all files still readable, so the
    // transfer's own record of the cause decides the wording.
    switch (transfer->failure()) {
    case TransferFailure::File:
        showRefusal(title, fileText.arg(quotedName(transfer->failedFile())));
        break;
    case TransferFailure::Switcher:
        showRefusal(title, tr("The switcher refused %1.", "warning dialog text. %1 names what was uploaded").arg(what));
        break;
    case TransferFailure::Unknown:
        showRefusal(title, failedText);
        break;
    }
}

// Shows the popup and returns true only when the connection has ended. tellDroppedUploadEnd uses
// the result to stop there, so a lost connection gives one popup and not a second that blames a
// file; clipUrlsDropped calls it for the popup alone.
bool MediaPoolModel::tellIfConnectionEnded(const QString& title, const QString& what)
{
    if (!TransferQueue::instance()->connectionEnded())
        return false;
    showRefusal(
        title,
        tr("The connection to the switcher ended before %1 was uploaded whole.", "warning dialog text").arg(what));
    return true;
}

namespace {

QString pictureUnreadableText()
{
    // Returned with %1 unfilled, since the caller does not know which picture failed;
    // tellDroppedUploadEnd puts the name in. Calling tr through MediaPoolModel keeps the text in
    // that class's translation context, which a free function lacks.
    return MediaPoolModel::tr("%1 could not be read whole as a picture.", "warning dialog text. %1 is the file");
}

// Names a clip upload inside a longer sentence: for 48 pictures, the text about a lost connection
// speaks of "the clip's 48 pictures".
QString clipPicturesText(int count)
{
    return MediaPoolModel::tr("the clip's %1 pictures", "warning dialog text").arg(count);
}

// The first picture whose header declares a size the pool cannot take,
// named with its size and the limits; empty when every one fits. Said at
// the drop: the load on the way up would only fail without saying why.
QString firstOversizeProblem(const QVector<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        // A file for which no valid size comes back is passed over, not counted as too large. The
        // search ends at the first picture that is, so a folder of oversized pictures gives one
        // popup with one name.
        const QSize size = StillPixelBuffer::declaredSize(url.toLocalFile());
        if (size.isValid() && !StillPixelBuffer::sizeAccepted(size.width(), size.height()))
            return MediaPoolModel::tr("%1 is too large: %2 \u00d7 %3 pixels. A picture for the media pool can be at "
                                      "most %4 pixels wide and %4 pixels high.",
                                      "warning dialog text")
                .arg(quotedName(url))
                .arg(size.width())
                .arg(size.height())
                .arg(StillPixelBuffer::kMaxSide);
    }
    return {};
}

// Why files dropped on a clip, of which none is a picture, make no clip.
QString noPicturesProblem(const QList<QUrl>& urls, int fileCount)
{
    // Needs at least one URL. fileCount is the number of files after folders were opened, which
    // may differ from the number of things dropped: two folders of three text files each have two
    // URLs but read as "None of the 6 files is a picture". A single folder is named as a folder,
    // whatever it holds.
    QString what;
    const QFileInfo first(urls.first().toLocalFile());
    if (urls.size() == 1 && first.isDir())
        what =
            MediaPoolModel::tr("The folder %1 holds no pictures.", "warning dialog text").arg(quotedName(urls.first()));
    else if (fileCount == 1)
        what = MediaPoolModel::tr("%1 is not a picture.", "warning dialog text").arg(quotedName(urls.first()));
    else
        what = MediaPoolModel::tr("None of the %1 files is a picture.", "warning dialog text").arg(fileCount);
    return what + QLatin1Char(' ') +
           MediaPoolModel::tr("A clip is made from picture files, one for each frame, or from a folder of them.",
                              "warning dialog text");
}

} // namespace

// Only the first file of a drop is used, as a slot holds one still. The tests run from the most
// basic problem to the most specific, so that an unreadable file is not reported as being no
// picture, or as having a wrong size.
void MediaPoolModel::stillUrlsDropped(uint index, QList<QUrl> urls)
{
    if (urls.isEmpty())
        return;
    // A file that cannot be read at all says why, not that it is no picture.
    const QString unreadable = fileReadProblem(urls.first().toLocalFile());
    if (!unreadable.isEmpty()) {
        showRefusal(tr("This file cannot be used as a still.", "warning dialog text"), unreadable);
        return;
    }
    // Only a file that reads as a picture goes up; anything else would take
    // the slot's place in the queue and fail without a word.
    QImageReader reader(urls.first().toLocalFile());
    // By content, as the still loader reads it: the reader the name picks
    // may take seconds over a file it does not know.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        showRefusal(
            tr("This file cannot be used as a still.", "warning dialog text"),
            tr("%1 is not a picture the media pool can take.", "warning dialog text").arg(quotedName(urls.first())));
        return;
    }
    const QString oversize = firstOversizeProblem({urls.first()});
    if (!oversize.isEmpty()) {
        showRefusal(tr("This file cannot be used as a still.", "warning dialog text"), oversize);
        return;
    }
    const QSharedPointer<StillTransfer> transfer = StillTransfer::createUpload(int(index), urls.first(), QString());
    if (!transfer)
        return;
    // Marked before it is queued, so that an upload which ends during the queue call is already
    // known as a drop when stillXferComplete looks for it.
    m_droppedUploads.append(transfer.data());
    TransferQueue::instance()->queueStillTransfer(transfer);
}

// Opens dropped folders in place and keeps the order of the drop, which gives the order of the
// frames in this list. Dropping a.png and a folder with 2.png and 1.png yields a.png, 1.png,
// 2.png. Folders inside a folder are not entered, and files are not yet tested for being pictures.
QVector<QUrl> MediaPoolModel::clipFrameUrls(const QList<QUrl>& urls)
{
    QVector<QUrl> frames;
    for (const QUrl& url : urls) {
        const QFileInfo info(url.toLocalFile());
        if (info.isDir()) {
            // Built from the path, never from text: '#', '?' and '%' are
            // ordinary characters of a file name.
            const QFileInfoList files = QDir(info.absoluteFilePath()).entryInfoList(QDir::Files, QDir::Name);
            for (const QFileInfo& file : files)
                frames.append(QUrl::fromLocalFile(file.absoluteFilePath()));
        } else {
            frames.append(url);
        }
    }
    return frames;
}

// Goes through every test that can be made beforehand and queues the transfer only at the end, so
// each refusal on the way leaves the clip as it was. The transfer object made halfway is only a
// list of frames until then; returning early drops it.
void MediaPoolModel::clipUrlsDropped(uint index, QList<QUrl> urls)
{
    const COMPtr<IQMXSwitcherClip> clip = clipObject(int(index));
    if (!clip)
        return;
    // A folder that cannot be listed would otherwise drop as empty, and a
    // picture that cannot be read would fail the upload half way, with the
    // clip already emptied: either is said, with the system's reason.
    const QString title = tr("The clip could not be uploaded.", "warning dialog text");
    QString unreadable = firstReadProblem(QVector<QUrl>(urls.begin(), urls.end()));
    if (!unreadable.isEmpty()) {
        showRefusal(title, unreadable);
        return;
    }
    const QVector<QUrl> frames = clipFrameUrls(urls);
    if (frames.isEmpty())
        return; // an empty folder: there is nothing to upload
    // Only pictures go (a stray text file would fail the upload half way,
    // with the clip already emptied), so only pictures count against the
    // clip's size.
    const QSharedPointer<ClipTransfer> transfer = ClipTransfer::createFramesUpload(int(index), frames, QString(), true);
    // Null here means that no picture was left. The list of frames was not empty, so the drop had
    // at least one URL, which noPicturesProblem counts on; it gets the number of files before the
    // non-pictures were taken out.
    if (!transfer) {
        showRefusal(title, noPicturesProblem(urls, frames.size()));
        return;
    }
    // A second reading test, now of the files themselves: the first saw only what was dropped, and
    // a folder that can be listed may still hold a picture that cannot be read.
    unreadable = firstReadProblem(transfer->urls());
    if (unreadable.isEmpty())
        unreadable = firstOversizeProblem(transfer->urls());
    if (!unreadable.isEmpty()) {
        showRefusal(title, unreadable);
        return;
    }
    std::uint32_t maximum = 0;
    if (clip->GetMaxFrameCount(&maximum) < 0) {
        // A refusal of the size question leaves the drop unanswered; a
        // pulled cable is said.
        tellIfConnectionEnded(title, clipPicturesText(transfer->frameCount()));
        return;
    }
    // A clip that fills the player exactly still goes: with a maximum of 300, 300 pictures pass
    // and 301 bring up the popup.
    if (std::uint32_t(transfer->frameCount()) > maximum) {
        PopupDialog popup(QStringLiteral(":/Common_icon_warning_red.png"),
                          tr("The clip player has a maximum of %1 frames\navailable. Your current selection will "
                             "not fit\ninto the clip player.",
                             "warning dialog text")
                              .arg(maximum),
                          tr("You can increase the clip player size in the\nsettings page.", "warning dialog text"),
                          tr("OK", "dialog button"), QString(), m_popupOwner);
        // Unlike showRefusal, this waits in exec() until the user closes the dialog, which is why
        // it can live on the stack. Events go on being handled meanwhile, so state read before
        // this point may be out of date after it; the function returns straight away.
        popup.exec();
        return;
    }
    m_droppedUploads.append(transfer.data());
    TransferQueue::instance()->queueClipTransfer(transfer);
}

// Takes the first file only, as a clip has one audio track slot, and follows the same order as a
// still: readable first, then usable.
void MediaPoolModel::audioUrlsDropped(uint index, QList<QUrl> urls)
{
    if (urls.isEmpty())
        return;
    const QString unreadable = fileReadProblem(urls.first().toLocalFile());
    if (!unreadable.isEmpty()) {
        showRefusal(tr("This file cannot be used as clip audio.", "warning dialog text"), unreadable);
        return;
    }
    int channels = 0;
    // The probe also reports the number of channels, which refusalText needs for its message; the
    // 0 set above stands if the probe gets no further.
    const ClipAudioFile::ReadStatus status = ClipAudioFile::probeAudioFile(urls.first().toLocalFile(), &channels);
    if (status != ClipAudioFile::ReadStatus::Ok) {
        showRefusal(
            tr("This file cannot be used as clip audio.", "warning dialog text"),
            QStringLiteral("%1:\n%2").arg(quotedName(urls.first()), ClipAudioFile::refusalText(status, channels)));
        return;
    }
    const QSharedPointer<ClipTransfer> transfer = ClipTransfer::createAudioUpload(int(index), urls.first(), QString());
    if (!transfer)
        return;
    m_droppedUploads.append(transfer.data());
    TransferQueue::instance()->queueClipTransfer(transfer);
}

// One button with two meanings. While an upload for the slot can be cancelled, the press does only
// that and leaves the still alone; otherwise it invalidates the still. This matches
// updateStillDeleteState, which enables the button for a pending upload even where deleting is
// barred.
void MediaPoolModel::deleteStillPressed(uint index)
{
    if (TransferQueue::instance()->cancelStillUploads(int(index)))
        return;
    if (const COMPtr<IQMXSwitcherStills> stills = stillsObject())
        stills->SetInvalid(index);
}

void MediaPoolModel::deleteClipPressed(uint index)
{
    if (int(index) >= m_clipModels.size())
        return;
    // Cancelling comes before deleting, as for stills, so a single press never does both.
    if (TransferQueue::instance()->cancelClipUploads(int(index)))
        return;
    if (const COMPtr<IQMXSwitcherClip> clip = clipObject(int(index)))
        clip->SetInvalid();
}

// The audio side of deleteClipPressed: it cancels audio uploads and invalidates the audio only, so
// the frames of the same clip are not asked to go.
void MediaPoolModel::deleteClipAudioPressed(uint index)
{
    if (int(index) >= m_clipModels.size())
        return;
    if (TransferQueue::instance()->cancelAudioUploads(int(index)))
        return;
    if (const COMPtr<IQMXSwitcherClip> clip = clipObject(int(index)))
        clip->SetAudioInvalid();
}

// ---------------------------------------------------------------- transfers

void MediaPoolModel::stillXferQueued(QSharedPointer<StillTransfer> transfer)
{
    // Runs for every transfer the queue announces, not only for drops, so that progress and
    // previews also follow transfers started elsewhere. The connections end with the transfer
    // object and need no cleaning up.
    connect(transfer.data(), &StillTransfer::complete, this, &MediaPoolModel::stillXferComplete);
    connect(transfer.data(), &Transfer::progress, this, &MediaPoolModel::stillXferProgress);
}

void MediaPoolModel::stillXferProgress(double progress)
{
    // The signal carries only the progress, so the slot is found through sender(). That works only
    // when this runs as a slot; called directly, the cast gives null and nothing is emitted.
    if (auto* transfer = qobject_cast<StillTransfer*>(sender()))
        Q_EMIT stillProgressChanged(transfer->index(), progress);
}

void MediaPoolModel::stillXferComplete(QSharedPointer<StillTransfer> transfer, TransferResult result,
                                       COMPtr<IQMXSwitcherFrame>, QMXSwitcherHash)
{
    if (!transfer)
        return;
    tellDroppedUploadEnd(
        transfer.data(), {transfer->url()}, result, tr("The still could not be uploaded.", "warning dialog text"),
        tr("%1 could not be read whole as a picture, or the switcher refused it.", "warning dialog text")
            .arg(quotedName(transfer->url())),
        pictureUnreadableText(), quotedName(transfer->url()));
    // Done whatever the result: the preview is made again from the cache, and -1.0 then goes out
    // in place of a progress value to mark the end, so a failed or cancelled upload does not leave
    // its last progress standing.
    updateStillPreview(transfer->index());
    Q_EMIT stillProgressChanged(transfer->index(), -1.0);
}

void MediaPoolModel::clipXferQueued(QSharedPointer<ClipTransfer> transfer)
{
    connect(transfer.data(), &ClipTransfer::frameComplete, this, &MediaPoolModel::clipFrameXferComplete);
    connect(transfer.data(), &ClipTransfer::complete, this, &MediaPoolModel::clipXferComplete);
    connect(transfer.data(), &Transfer::progress, this, &MediaPoolModel::clipXferProgress);
}

void MediaPoolModel::clipXferProgress(double progress)
{
    auto* transfer = qobject_cast<ClipTransfer*>(sender());
    if (!transfer)
        return;
    // Frames and audio of a clip share the transfer type and the index, so this flag alone keeps
    // the progress of one off the other's item.
    if (transfer->isAudio())
        Q_EMIT audioProgressChanged(transfer->index(), progress);
    else
        Q_EMIT clipProgressChanged(transfer->index(), progress);
}

void MediaPoolModel::clipFrameXferComplete(QSharedPointer<ClipTransfer> transfer, COMPtr<IQMXSwitcherFrame>,
                                           int frameIndex, QMXSwitcherHash)
{
    // The preview is taken as soon as the middle frame is through, before the clip is complete.
    // The index is passed on explicitly because the alternative, -1, asks the clip for its frame
    // count, and the clip is still being transferred.
    if (transfer && !transfer->isAudio() && transfer->middleFrame() == frameIndex)
        updateClipPreview(transfer->index(), frameIndex);
}

void MediaPoolModel::clipXferComplete(QSharedPointer<ClipTransfer> transfer, TransferResult result)
{
    if (!transfer)
        return;
    const int index = transfer->index();
    const QVector<QUrl> urls = transfer->urls();
    if (transfer->isAudio()) {
        // first() must not be called on an empty vector, and nothing here ensures that an audio
        // transfer carries a file.
        const QString name = urls.isEmpty() ? QString() : quotedName(urls.first());
        tellDroppedUploadEnd(
            transfer.data(), urls, result, tr("The clip audio could not be uploaded.", "warning dialog text"),
            tr("%1 could not be read whole, or the switcher refused it.", "warning dialog text").arg(name),
            tr("%1 could not be read whole as sound.", "warning dialog text. %1 is the file"), name);
    } else {
        tellDroppedUploadEnd(
            transfer.data(), urls, result, tr("The clip could not be uploaded.", "warning dialog text"),
            tr("One of its %1 pictures could not be read, or the switcher refused it.", "warning dialog text")
                .arg(urls.size()),
            pictureUnreadableText(), clipPicturesText(urls.size()));
    }
    if (transfer->isAudio()) {
        // Sound has no frame to show, so a fixed picture stands for it. The cache decides, not the
        // result: without current audio the image stays null, and with it the picture is sent even
        // after a failed upload.
        QImage image;
        if (TransferCache::instance()->hasCurrentClipAudio(index))
            image = poolAudioPresentThumbnail();
        Q_EMIT audioProgressChanged(index, -1.0);
        Q_EMIT audioPreviewChanged(index, image);
    } else {
        Q_EMIT clipProgressChanged(index, -1.0);
        // The middle frame may already have set a preview for a clip that never became whole; a
        // null image takes it away. After a complete transfer that preview stays.
        if (result != TransferResultComplete)
            Q_EMIT clipPreviewChanged(index, QImage());
    }
}

void MediaPoolModel::clipFrameMaxCountsChanged(QList<uint32_t> maxFrameCount)
{
    // Stops at the shorter of the two lists, as counts may come in while there are fewer clip
    // models, or none after tearDown.
    for (int i = 0; i < maxFrameCount.size() && i < m_clipModels.size(); ++i) {
        const COMPtr<IQMXSwitcherClip> clip = clipObject(i);
        BOOL valid = 0;
        if (!clip || clip->IsValid(&valid) < 0)
            continue;
        QString text;
        std::uint32_t count = 0;
        // A valid clip with 120 frames in a player for 300 reads "120/300 Frames"; an invalid one
        // gets an empty text, which clears the old one. If the validity itself cannot be read, no
        // signal goes out and the old text stays.
        if (valid && clip->GetFrameCount(&count) >= 0)
            text = QStringLiteral("%1/%2 Frames").arg(count).arg(maxFrameCount.at(i));
        Q_EMIT clipFramesChanged(i, text);
    }
}

// ---------------------------------------------------------------- previews

MediaPoolModel::WatcherResult MediaPoolModel::updatePreviewBlocking(COMPtr<IQMXSwitcher> switcher, int index,
                                                                    COMPtr<IQMXSwitcherFrame> frame)
{
    // Runs on a pool thread and works only on its arguments, never on the model, which may be torn
    // down meanwhile. A missing frame is answered with a null image and the index, so an emptied
    // slot is cleared along the same path that fills one.
    if (!frame)
        return WatcherResult(index, QImage());
    return WatcherResult(index, SwitcherFrameImage(switcher, frame).toImage());
}

void MediaPoolModel::updateStillPreview(int stillIndex)
{
    // The cache is asked on the calling thread; only the conversion to a picture goes to the pool.
    // An empty frame is sent there too, because it has to replace a job still running for this
    // slot, whose picture would otherwise appear after the still was gone.
    const COMPtr<IQMXSwitcherFrame> frame = TransferCache::instance()->cachedStill(stillIndex);
    watchPreview(false, stillIndex,
                 QtConcurrent::run(&MediaPoolModel::updatePreviewBlocking, m_switcher, stillIndex, frame));
}

void MediaPoolModel::updateClipPreview(int clipIndex, int frameIndex)
{
    const COMPtr<IQMXSwitcherClip> clip = clipObject(clipIndex);
    if (!clip)
        return;
    // A negative index asks for the middle frame: 5 frames give frame 2, and 1 frame gives frame
    // 0. A clip with no frames also gives 0, and it is then up to the cache what comes back.
    if (frameIndex < 0) {
        std::uint32_t count = 0;
        if (clip->GetFrameCount(&count) < 0)
            return;
        frameIndex = int(count / 2);
    }
    const COMPtr<IQMXSwitcherFrame> frame = TransferCache::instance()->cachedClipFrame(clipIndex, frameIndex);
    watchPreview(true, clipIndex,
                 QtConcurrent::run(&MediaPoolModel::updatePreviewBlocking, m_switcher, clipIndex, frame));
}

// ---------------------------------------------------------------- delete rules

void MediaPoolModel::updateStillDeleteState(int stillIndex)
{
    // A still may be deleted when it is valid, not on program or preview in any media player, and
    // not under a lock held elsewhere. Where one of these cannot be read, nothing is emitted and
    // the button keeps its last state.
    const COMPtr<IQMXSwitcherStills> stills = stillsObject();
    if (!stills || stillIndex < 0)
        return;
    BOOL valid = 0;
    if (stills->IsValid(std::uint32_t(stillIndex), &valid) < 0)
        return;
    bool enabled = valid;
    if (valid) {
        bool program = false, preview = false;
        if (!sourceTally(qmxMediaPlayerSourceTypeStill, stillIndex, program, preview))
            return;
        if (program || preview)
            enabled = false;
    }
    if (m_stillsModel->lockBusy())
        enabled = enabled && m_stillsModel->localLock();
    // Applied last so that it overrides all the rules above: with an upload pending, the press
    // cancels it and does not touch the still, so neither tally nor lock stands in the way.
    enabled = enabled || TransferQueue::instance()->hasStillUpload(stillIndex);
    Q_EMIT stillDeleteChanged(stillIndex, enabled);
}

void MediaPoolModel::updateClipDeleteState(int clipIndex)
{
    const COMPtr<IQMXSwitcherClip> clip = clipObject(clipIndex);
    if (!clip)
        return;
    BOOL valid = 0, audioValid = 0;
    if (clip->IsValid(&valid) < 0 || clip->IsAudioValid(&audioValid) < 0)
        return;
    bool clipEnabled = valid;
    bool audioEnabled = audioValid;
    // The tally is looked up once for both, since a media player names the clip as its source and
    // not its frames or audio. A clip on program therefore loses both buttons, even if only its
    // audio is valid.
    if (clipEnabled || audioEnabled) {
        bool program = false, preview = false;
        if (!sourceTally(qmxMediaPlayerSourceTypeClip, clipIndex, program, preview))
            return;
        if (program || preview)
            clipEnabled = audioEnabled = false;
    }
    // In range without a test, because clipObject returned an object for the same index. Each clip
    // has its own lock, so another clip's lock does not count here.
    const MediaPoolClipModel* model = m_clipModels.at(clipIndex);
    if (model->lockBusy() && !model->localLock())
        clipEnabled = audioEnabled = false;
    TransferQueue* queue = TransferQueue::instance();
    // Asked separately, unlike tally and lock: an audio upload to a clip on program brings back
    // the audio button, for cancelling, while the frames button stays off.
    clipEnabled = clipEnabled || queue->hasClipFramesUpload(clipIndex);
    audioEnabled = audioEnabled || queue->hasClipAudioUpload(clipIndex);
    Q_EMIT clipDeleteChanged(clipIndex, clipEnabled);
    Q_EMIT audioDeleteChanged(clipIndex, audioEnabled);
}

// Collects the tallies of all media players showing this source: with clip 1 on program in one
// player and on preview in another, both flags come out true. A false return means that the answer
// is unknown, and the flags must not be used.
bool MediaPoolModel::sourceTally(QMXSwitcherMediaPlayerSourceType type, int index, bool& programTallied,
                                 bool& previewTallied)
{
    programTallied = previewTallied = false;
    for (MediaPlayerStatusModel* status : qAsConst(m_mediaPlayerStatusModels)) {
        QMXSwitcherMediaPlayerSourceType sourceType{};
        uint32_t sourceIndex = 0;
        // A player whose source cannot be read might be the one showing this item, so the search
        // gives up and does not report the item as free.
        if (!status->source(&sourceType, &sourceIndex))
            return false;
        if (sourceType != type || int(sourceIndex) != index)
            continue;
        bool program = false, preview = false;
        if (!status->tally(&program, &preview))
            return false;
        programTallied = programTallied || program;
        previewTallied = previewTallied || preview;
    }
    return true;
}

// A media player reports its new source but not the one it left. Moving from still 2 to still 5
// frees one and ties up the other, so all slots are worked out again.
void MediaPoolModel::updateAllDeleteStates()
{
    const COMPtr<IQMXSwitcherStills> stills = stillsObject();
    std::uint32_t count = 0;
    if (!stills || stills->GetCount(&count) < 0)
        return;
    for (std::uint32_t i = 0; i < count; ++i)
        updateStillDeleteState(int(i));
    for (int i = 0; i < m_clipModels.size(); ++i)
        updateClipDeleteState(i);
}

// ---------------------------------------------------------------- relays

void MediaPoolModel::onStillValidChanged(int index, bool valid)
{
    Q_EMIT stillValidChanged(index, valid);
    updateStillPreview(index);
    updateStillDeleteState(index);
}

// A new hash means other content in a slot that may have been valid all along, so the preview is
// renewed. The delete rules do not look at the hash and are left alone.
void MediaPoolModel::onStillHashChanged(int index, QMXSwitcherHash) { updateStillPreview(index); }

// Stills share a single lock, so a change touches every slot; a clip's lock concerns that clip
// alone.
void MediaPoolModel::onStillsLockChanged()
{
    const COMPtr<IQMXSwitcherStills> stills = stillsObject();
    std::uint32_t count = 0;
    if (!stills || stills->GetCount(&count) < 0)
        return;
    for (std::uint32_t i = 0; i < count; ++i)
        updateStillDeleteState(int(i));
}

void MediaPoolModel::onClipValidChanged(int index, bool valid)
{
    Q_EMIT clipValidChanged(index, valid);
    // -1 picks the middle frame by the clip's own count, the same kind of frame that
    // clipFrameXferComplete shows during a transfer.
    updateClipPreview(index, -1);
    updateClipDeleteState(index);
}

void MediaPoolModel::onAudioValidChanged(int index, bool valid)
{
    Q_EMIT audioValidChanged(index, valid);
    // Works out the frames button as well, since the two are decided together. No preview is made
    // here; the audio picture comes from clipXferComplete.
    updateClipDeleteState(index);
}

void MediaPoolModel::onClipLockChanged(int index) { updateClipDeleteState(index); }

void MediaPoolModel::onSourceChanged(int mediaPlayerIndex, QMXSwitcherMediaPlayerSourceType sourceType,
                                     uint32_t sourceIndex)
{
    Q_EMIT sourceChanged(mediaPlayerIndex, sourceType, int(sourceIndex));
    updateAllDeleteStates();
}

void MediaPoolModel::onTallyChanged(int mediaPlayerIndex, bool programTallied, bool previewTallied)
{
    Q_EMIT tallyChanged(mediaPlayerIndex, programTallied, previewTallied);
    updateAllDeleteStates();
}
