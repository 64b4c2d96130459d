// The media player models: the status model follows a player's source and
// tally; the player model adds its name, kind and a preview read from the
// transfer cache off the GUI thread.
#include "MediaPlayerModel.h"

#include "APIBstr.h"
#include "Artwork.h"
#include "ProgramFont.h"
#include "SwitcherFrameIO.h"
#include "TransferCache.h"
#include "TransferQueue.h"

#include <QtConcurrent>

namespace {

// Runs on a worker thread and takes the frame from the transfer cache, not from the switcher's
// pool. A still that is not cached gives a null image, and stillXferComplete() starts a new try
// once a transfer brings it.
QImage stillPreviewJob(COMPtr<IQMXSwitcher> switcher, int stillIndex)
{
    const COMPtr<IQMXSwitcherFrame> frame = TransferCache::instance()->cachedStill(stillIndex);
    return frame ? SwitcherFrameImage(switcher, frame).toImage() : QImage();
}

// The frame index is -1 when the clip reported no frames; see updatePreview().
QImage clipPreviewJob(COMPtr<IQMXSwitcher> switcher, int clipIndex, int frameIndex)
{
    const COMPtr<IQMXSwitcherFrame> frame = TransferCache::instance()->cachedClipFrame(clipIndex, frameIndex);
    return frame ? SwitcherFrameImage(switcher, frame).toImage() : QImage();
}

// Leaves flag untouched when the read fails, so the return value has to be checked.
bool readFlag(IQMXSwitcherInput* input, QMXSwitcherInputPropertyId property, bool& flag)
{
    std::int64_t value = 0;
    if (input->GetInt(property, &value) < 0)
        return false;
    flag = value != 0;
    return true;
}

} // namespace

// Replaces the contents of players. True means the list was read to its end; after a failure part
// way, false is returned and the players found so far stay in the list.
bool listMediaPlayers(IQMXSwitcher* switcher, QList<COMPtr<IQMXSwitcherMediaPlayer>>& players)
{
    players.clear();
    COMPtr<IQMXSwitcherMediaPlayerIterator> iterator;
    if (!switcher ||
        switcher->CreateIterator(IID_IQMXSwitcherMediaPlayerIterator, iterator.releaseAndGetVoidAddressOf()) < 0 ||
        !iterator)
        return false;
    for (;;) {
        COMPtr<IQMXSwitcherMediaPlayer> player;
        const HRESULT hr = iterator->Next(player.releaseAndGetAddressOf());
        // The normal end is a success code other than S_OK, which makes hr >= 0 true; a negative
        // code is an error.
        if (hr != S_OK || !player)
            return hr >= 0;
        players.append(player);
    }
}

// ---------------------------------------------------------------- status model

MediaPlayerStatusModel::MediaPlayerStatusModel(QObject* parent) : QObject(parent) {}

MediaPlayerStatusModel::~MediaPlayerStatusModel()
{
    setMediaPlayer(nullptr, nullptr, -1);
}

// Drops everything tied to the previous player before attaching to the new one, so it can be
// called repeatedly, and with null pointers to detach. It emits no signal itself: a caller that
// wants the starting values must call flush() afterwards.
void MediaPlayerStatusModel::setMediaPlayer(IQMXSwitcher* switcher, IQMXSwitcherMediaPlayer* player,
                                            int mediaPlayerIndex)
{
    if (player != m_mediaPlayer.get())
        m_mediaPlayer = COMPtr<IQMXSwitcherMediaPlayer>(player);
    delete m_mediaPlayerCallback;
    m_mediaPlayerCallback = nullptr;
    m_mediaPlayerIndex = mediaPlayerIndex;
    m_keyInput.release();
    delete m_keyInputCallback;
    m_keyInputCallback = nullptr;
    m_fillInput.release();
    delete m_fillInputCallback;
    m_fillInputCallback = nullptr;
    if (!switcher || !player)
        return;

    m_mediaPlayerCallback = new APIMediaPlayerCallback(player);
    connect(m_mediaPlayerCallback, &APIMediaPlayerCallback::sourceChanged, this,
            &MediaPlayerStatusModel::onPlayerSourceChanged);

    // The n-th fill input and the n-th key input, in the switcher's input
    // order, belong to media player n.
    COMPtr<IQMXSwitcherInput> fill;
    COMPtr<IQMXSwitcherInput> key;
    COMPtr<IQMXSwitcherInputIterator> inputs;
    if (switcher->CreateIterator(IID_IQMXSwitcherInputIterator, inputs.releaseAndGetVoidAddressOf()) >= 0 && inputs) {
        int fills = 0;
        int keys = 0;
        COMPtr<IQMXSwitcherInput> input;
        while (inputs->Next(input.releaseAndGetAddressOf()) == S_OK && input) {
            std::int64_t portType = 0;
            // Stops instead of skipping the input. An input of unknown type might have been a fill
            // or key, and leaving it out would shift the count and pair later inputs with the
            // wrong player.
            if (input->GetInt(qmxInputPortType, &portType) < 0)
                break;
            if (portType == kMediaPlayerFillPortType) {
                // The count goes up for each fill, matching or not. For player 1 the first fill
                // compares 0 and fails, the second compares 1 and is taken. Keys are counted
                // separately, so the order in which fills and keys are mixed does not matter.
                if (fills++ == mediaPlayerIndex)
                    fill = input;
            } else if (portType == kMediaPlayerKeyPortType) {
                if (keys++ == mediaPlayerIndex)
                    key = input;
            }
        }
    }
    // Both inputs are kept or neither, so tally() never reports half a player. Source changes are
    // still followed without them.
    if (!fill || !key)
        return;
    m_keyInput = key;
    m_keyInputCallback = new APIInputCallback(key.get(), nullptr);
    // All four tally signals lead to one slot, because the reported state combines both inputs and
    // has to be read again whichever of them changed.
    connect(m_keyInputCallback, &APIInputCallback::programTalliedChanged, this,
            &MediaPlayerStatusModel::onInputTallyChanged);
    connect(m_keyInputCallback, &APIInputCallback::previewTalliedChanged, this,
            &MediaPlayerStatusModel::onInputTallyChanged);
    m_fillInput = fill;
    m_fillInputCallback = new APIInputCallback(fill.get(), nullptr);
    connect(m_fillInputCallback, &APIInputCallback::programTalliedChanged, this,
            &MediaPlayerStatusModel::onInputTallyChanged);
    connect(m_fillInputCallback, &APIInputCallback::previewTalliedChanged, this,
            &MediaPlayerStatusModel::onInputTallyChanged);
}

// Writes the outputs only on success; both pointers must be non-null. Returns false when no player
// is set or the read fails.
bool MediaPlayerStatusModel::source(QMXSwitcherMediaPlayerSourceType* type, uint32_t* index) const
{
    if (!m_mediaPlayer)
        return false;
    QMXSwitcherMediaPlayerSourceType t{};
    std::uint32_t i = 0;
    if (m_mediaPlayer->GetSource(&t, &i) < 0)
        return false;
    *type = t;
    *index = i;
    return true;
}

// The player counts as tallied when either its fill or its key is: fill off and key on program
// gives program true. If any of the four reads fails, nothing is written and false is returned, so
// a partial state is never reported.
bool MediaPlayerStatusModel::tally(bool* programTallied, bool* previewTallied) const
{
    if (!m_fillInput || !m_keyInput)
        return false;
    bool fillProgram = false, fillPreview = false, keyProgram = false, keyPreview = false;
    if (!readFlag(m_fillInput.get(), qmxInputProgramTallied, fillProgram) ||
        !readFlag(m_fillInput.get(), qmxInputPreviewTallied, fillPreview) ||
        !readFlag(m_keyInput.get(), qmxInputProgramTallied, keyProgram) ||
        !readFlag(m_keyInput.get(), qmxInputPreviewTallied, keyPreview))
        return false;
    *programTallied = fillProgram || keyProgram;
    *previewTallied = fillPreview || keyPreview;
    return true;
}

// Announces the current source and tally as if both had just changed. Each part is left out if it
// cannot be read, without holding back the other.
void MediaPlayerStatusModel::flush()
{
    QMXSwitcherMediaPlayerSourceType type{};
    uint32_t index = 0;
    if (source(&type, &index))
        Q_EMIT sourceChanged(m_mediaPlayerIndex, type, index);
    bool program = false, preview = false;
    if (tally(&program, &preview))
        Q_EMIT tallyChanged(m_mediaPlayerIndex, program, preview);
}

void MediaPlayerStatusModel::onPlayerSourceChanged()
{
    // The source is read afresh here, so listeners get its value at this moment; if it cannot be
    // read, they keep what they last had.
    QMXSwitcherMediaPlayerSourceType type{};
    uint32_t index = 0;
    if (source(&type, &index))
        Q_EMIT sourceChanged(m_mediaPlayerIndex, type, index);
}

void MediaPlayerStatusModel::onInputTallyChanged()
{
    bool program = false, preview = false;
    if (tally(&program, &preview))
        Q_EMIT tallyChanged(m_mediaPlayerIndex, program, preview);
}

// ---------------------------------------------------------------- player model

MediaPlayerModel::MediaPlayerModel(QObject* parent) : MediaPlayerStatusModel(parent)
{
    // Registering the names lets these types travel as signal arguments through queued
    // connections.
    qRegisterMetaType<QMXSwitcherMediaPlayerSourceType>("QMXSwitcherMediaPlayerSourceType");
    MediaDragInfo::registerMetaType();
    // The queue is shared by the whole program, so every transfer is seen here, whichever slot it
    // concerns. The completion slots pick out those that touch this player's source.
    TransferQueue* queue = TransferQueue::instance();
    connect(queue, qOverload<QSharedPointer<StillTransfer>>(&TransferQueue::queued), this,
            &MediaPlayerModel::stillXferQueued);
    connect(queue, qOverload<QSharedPointer<ClipTransfer>>(&TransferQueue::queued), this,
            &MediaPlayerModel::clipXferQueued);
    connect(&m_previewWatcher, &QFutureWatcher<QImage>::finished, this, &MediaPlayerModel::updatePreviewFinished);
    connect(&m_stillsCallback, &APIStillsCallback::nameChanged, this, &MediaPlayerModel::stillNameChanged);
    connect(&m_stillsCallback, &APIStillsCallback::validChanged, this, &MediaPlayerModel::stillValidChanged);
    connect(&m_stillsCallback, &APIStillsCallback::hashChanged, this, &MediaPlayerModel::stillHashChanged);
}

MediaPlayerModel::~MediaPlayerModel()
{
    setMediaPlayer(nullptr, nullptr, -1, 0);
    // A preview job still running keeps its own switcher reference and may finish later; its
    // result no longer reaches this object.
    m_previewWatcher.disconnect(this);
}

// Attaches the base class first, then rebuilds the links to the media pool, and sends the starting
// state last. The early returns for a missing pool, missing stills or an incomplete clip list skip
// that last part, so no starting state is sent then.
void MediaPlayerModel::setMediaPlayer(IQMXSwitcher* switcher, IQMXSwitcherMediaPlayer* player, int mediaPlayerIndex,
                                      int mediaPlayerCount)
{
    MediaPlayerStatusModel::setMediaPlayer(switcher, player, mediaPlayerIndex);
    if (switcher != m_switcher.get())
        m_switcher = COMPtr<IQMXSwitcher>(switcher);
    m_stills.release();
    m_stillsCallback.setObject(nullptr);
    qDeleteAll(m_clipCallbacks);
    m_clipCallbacks.clear();
    m_clips.clear();
    if (!switcher || !player)
        return;

    // This method runs again for each new player. Without the unique flag the connections would
    // add up, and one source change would run updateSource() several times.
    connect(this, &MediaPlayerStatusModel::sourceChanged, this, &MediaPlayerModel::updateSource,
            Qt::UniqueConnection);
    connect(this, qOverload<int, bool, bool>(&MediaPlayerStatusModel::tallyChanged), this,
            &MediaPlayerModel::updateTally, Qt::UniqueConnection);

    COMPtr<IQMXSwitcherMediaPool> pool;
    if (switcher->QueryInterface(IID_IQMXSwitcherMediaPool, pool.releaseAndGetVoidAddressOf()) < 0 || !pool)
        return;
    if (pool->GetStills(m_stills.releaseAndGetAddressOf()) < 0 || !m_stills)
        return;
    m_stillsCallback.setObject(m_stills.get());
    QList<COMPtr<IQMXSwitcherClip>> clips;
    const bool allClips = listPoolClips(pool.get(), clips);
    for (const COMPtr<IQMXSwitcherClip>& clip : clips) {
        // The position in m_clips serves as the clip index in updateName() and updatePreview(), so
        // the order of the list must be kept.
        m_clips.append(clip);
        auto* callback = new APIClipCallback(nullptr);
        connect(callback, &APIClipCallback::nameChanged, this, &MediaPlayerModel::clipNameChanged);
        connect(callback, &APIClipCallback::validChanged, this, &MediaPlayerModel::clipValidChanged);
        // Attached to the clip only after its signals are connected, so that no change reported
        // from then on is missed.
        callback->setObject(clip.get());
        m_clipCallbacks.append(callback);
    }
    if (!allClips)
        return;

    // Up to two players get the wider spacing; from three on, the tighter one.
    const bool few = mediaPlayerCount <= 2;
    const QPointF spacing = few ? QPointF(10, 15) : QPointF(8, 5);
    const QFont nameFont = programFont(few ? 4 : 5, 1);
    Q_EMIT mediaPlayerChanged(mediaPlayerIndex);
    Q_EMIT spacingChanged(spacing);
    Q_EMIT nameFontSizeChanged(nameFont);

    m_stillsCallback.flush();
    for (APIClipCallback* callback : qAsConst(m_clipCallbacks))
        callback->flush();
    // Comes last because its sourceChanged runs updateSource(), which needs the stills and clips
    // set up above to find the name and the picture.
    MediaPlayerStatusModel::flush();
}

// Refreshes everything shown about the source, but only if type and index still name what the
// player is using. The pool handlers can therefore call it for any slot: a change to still 3 is
// ignored while the player shows still 5.
void MediaPlayerModel::updateSource(int, QMXSwitcherMediaPlayerSourceType type, uint32_t index)
{
    QString description;
    SwitcherPixmap icon;
    QMXSwitcherMediaPlayerSourceType currentType{};
    uint32_t currentIndex = 0;
    if (!source(&currentType, &currentIndex) || currentType != type || currentIndex != index)
        return;
    initWidgetArtwork();
    if (type == qmxMediaPlayerSourceTypeStill) {
        // Slots count from 0 but are shown from 1, so index 0 reads "Still 1". A source that is
        // neither still nor clip leaves the text and the icon empty, and both are still sent to
        // clear the old ones.
        description = QStringLiteral("Still %1").arg(index + 1);
        icon.load(QStringLiteral(":/Media_Preview_Icon_Still.png"));
    } else if (type == qmxMediaPlayerSourceTypeClip) {
        description = QStringLiteral("Clip %1").arg(index + 1);
        icon.load(QStringLiteral(":/Media_Preview_Icon_Video.png"));
    }
    updateName(type, index);
    updatePreview(type, index);
    Q_EMIT descriptionChanged(description);
    Q_EMIT iconChanged(icon);
    Q_EMIT dragInfoChanged(MediaDragInfo(std::int32_t(type), std::int32_t(index)));
}

// Has its own check against the current source because the name handlers call it directly. The
// default text stays if the slot is not valid, its name cannot be read or the clip index is past
// the end of the list.
void MediaPlayerModel::updateName(QMXSwitcherMediaPlayerSourceType type, uint32_t index)
{
    QString name = tr("No media assigned", "media player");
    QMXSwitcherMediaPlayerSourceType currentType{};
    uint32_t currentIndex = 0;
    if (!source(&currentType, &currentIndex) || currentType != type || currentIndex != index)
        return;
    if (type == qmxMediaPlayerSourceTypeStill && m_stills) {
        BOOL valid = 0;
        if (m_stills->IsValid(index, &valid) >= 0 && valid) {
            ScopedBstr text;
            if (m_stills->GetName(index, text.receive()) >= 0)
                name = text.toQString();
        }
    } else if (type == qmxMediaPlayerSourceTypeClip && index < uint32_t(m_clips.size())) {
        IQMXSwitcherClip* clip = m_clips.at(int(index)).get();
        BOOL valid = 0;
        if (clip->IsValid(&valid) >= 0 && valid) {
            ScopedBstr text;
            if (clip->GetName(text.receive()) >= 0)
                name = text.toQString();
        }
    }
    Q_EMIT nameChanged(name);
}

void MediaPlayerModel::updatePreview(QMXSwitcherMediaPlayerSourceType type, uint32_t index)
{
    // Blanks the picture at once, so the previous source's image does not stand beside the new
    // name while the job runs.
    Q_EMIT previewChanged(QImage());
    if (type == qmxMediaPlayerSourceTypeStill) {
        // Setting a new future makes the watcher forget the earlier one, so only the latest job
        // reaches updatePreviewFinished().
        m_previewWatcher.setFuture(QtConcurrent::run(stillPreviewJob, m_switcher, int(index)));
    } else if (type == qmxMediaPlayerSourceTypeClip && index < uint32_t(m_clips.size())) {
        std::uint32_t count = 0;
        m_clips.at(int(index))->GetFrameCount(&count);
        // The middle frame stands for the clip: 100 frames give frame 50, 5 give 2 and 1 gives 0.
        // With no frames there is no middle, and -1 is passed.
        const int frame = count != 0 ? int(count / 2) : -1;
        m_previewWatcher.setFuture(QtConcurrent::run(clipPreviewJob, m_switcher, int(index), frame));
    }
}

// Takes only drags from the switcher's pool; local files are ignored. Nothing shown is updated
// here: that follows when the player reports its new source to onPlayerSourceChanged().
void MediaPlayerModel::drop(MediaDragInfo& dropInfo)
{
    if (!dropInfo.isValid() || !dropInfo.isSwitcherMedia() || !mediaPlayer())
        return;
    mediaPlayer()->SetSource(QMXSwitcherMediaPlayerSourceType(dropInfo.sourceType()),
                             std::uint32_t(dropInfo.sourceIndex()));
}

void MediaPlayerModel::stillNameChanged(int index, QString)
{
    // A new name leaves the picture as it is, so only the name is refreshed and no preview job is
    // started.
    updateName(qmxMediaPlayerSourceTypeStill, uint32_t(index));
}

void MediaPlayerModel::stillValidChanged(int index, bool)
{
    updateSource(mediaPlayerIndex(), qmxMediaPlayerSourceTypeStill, uint32_t(index));
}

void MediaPlayerModel::stillHashChanged(int index, QMXSwitcherHash)
{
    // A different hash means different content in the same slot, so the preview has to be read
    // again although type and index have not changed.
    updateSource(mediaPlayerIndex(), qmxMediaPlayerSourceTypeStill, uint32_t(index));
}

void MediaPlayerModel::clipNameChanged(uint32_t index, QString)
{
    updateName(qmxMediaPlayerSourceTypeClip, index);
}

void MediaPlayerModel::clipValidChanged(uint32_t index, bool)
{
    updateSource(mediaPlayerIndex(), qmxMediaPlayerSourceTypeClip, index);
}

void MediaPlayerModel::stillXferQueued(QSharedPointer<StillTransfer> transfer)
{
    // Connected when the transfer is queued, before it is complete. Qt removes the connection when
    // either the transfer or this model is destroyed.
    connect(transfer.data(), &StillTransfer::complete, this, &MediaPlayerModel::stillXferComplete);
}

// Starts a new preview if the transfer was for the still now in use, whatever its result. The
// frame passed in is not used; the job looks in the cache again.
void MediaPlayerModel::stillXferComplete(QSharedPointer<StillTransfer> transfer, TransferResult,
                                         COMPtr<IQMXSwitcherFrame>, QMXSwitcherHash)
{
    QMXSwitcherMediaPlayerSourceType type{};
    uint32_t index = 0;
    if (transfer && source(&type, &index) && type == qmxMediaPlayerSourceTypeStill &&
        uint32_t(transfer->index()) == index)
        updatePreview(qmxMediaPlayerSourceTypeStill, index);
}

void MediaPlayerModel::clipXferQueued(QSharedPointer<ClipTransfer> transfer)
{
    connect(transfer.data(), &ClipTransfer::frameComplete, this, &MediaPlayerModel::clipFrameXferComplete);
}

// Only the middle frame matters, as it is the one the preview shows. Reacting to each frame would
// blank the picture and start a job 100 times for a 100-frame clip. Audio transfers carry no
// picture and are ignored.
void MediaPlayerModel::clipFrameXferComplete(QSharedPointer<ClipTransfer> transfer, COMPtr<IQMXSwitcherFrame>,
                                             int frameIndex, QMXSwitcherHash)
{
    if (!transfer || transfer->isAudio())
        return;
    QMXSwitcherMediaPlayerSourceType type{};
    uint32_t index = 0;
    if (source(&type, &index) && type == qmxMediaPlayerSourceTypeClip && uint32_t(transfer->index()) == index &&
        frameIndex == transfer->middleFrame())
        updatePreview(qmxMediaPlayerSourceTypeClip, index);
}

void MediaPlayerModel::updatePreviewFinished()
{
    // The result is read only if there is one; otherwise a null image is sent.
    const QFuture<QImage> future = m_previewWatcher.future();
    Q_EMIT previewChanged(future.resultCount() > 0 ? future.result() : QImage());
}

// Passes the tally on through this class's own two-argument signal, without the player index.
void MediaPlayerModel::updateTally(int, bool programTallied, bool previewTallied)
{
    Q_EMIT tallyChanged(programTallied, previewTallied);
}
