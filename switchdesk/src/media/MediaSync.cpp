// Media sync: queues a download whenever a still, clip or clip audio becomes
// valid or changes, unless one is queued or the last one already brought
// the current content.
#include "MediaSync.h"

#include "TransferQueue.h"

// Turns changes in the switcher's pool into queued downloads and records in per-slot states how
// each one ended. Signals from the still and clip callbacks reach updateStill, clipValidChanged
// and audioValidChanged, which queue a transfer if the state calls for one. The transfer queue's
// queued signal then marks the slot and hooks up the transfer's outcome, which clears the mark,
// records the result and may report settled. setSwitcher rebuilds the callbacks and states, and
// must size the states before any signal can count, since the handlers drop an index outside them.
MediaSync::MediaSync(QObject* parent) : QObject(parent)
{
    TransferQueue* queue = TransferQueue::instance();
    connect(queue, qOverload<QSharedPointer<StillTransfer>>(&TransferQueue::queued), this,
            &MediaSync::stillXferQueued);
    connect(queue, qOverload<QSharedPointer<ClipTransfer>>(&TransferQueue::queued), this,
            &MediaSync::clipXferQueued);
    connect(&m_stillsCallback, &APIStillsCallback::hashChanged, this,
            [this](int index, QMXSwitcherHash) { updateStill(index); });
    connect(&m_stillsCallback, &APIStillsCallback::validChanged, this,
            [this](int index, bool) { updateStill(index); });
}

// The clip callbacks are raw pointers without a parent, so the reset in setSwitcher is what
// deletes them.
MediaSync::~MediaSync()
{
    setSwitcher(nullptr);
}

void MediaSync::setSwitcher(IQMXSwitcher* switcher)
{
    // Raised before anything else changes. A transfer queued under generation 3 that ends under
    // generation 4 is dropped, where it would otherwise clear the queued mark of the same slot on
    // the new switcher.
    ++m_generation;
    m_stills.release();
    m_stillsCallback.setObject(nullptr);
    qDeleteAll(m_clipCallbacks);
    m_clipCallbacks.clear();
    // With the states empty, the index checks turn every handler into a no-op, and the early
    // returns below leave them that way.
    m_stillStates.clear();
    m_clipStates.clear();
    m_switcher = COMPtr<IQMXSwitcher>(switcher);
    if (!switcher)
        return;
    COMPtr<IQMXSwitcherMediaPool> pool = m_switcher.query<IQMXSwitcherMediaPool>();
    // A negative result is a failure. Without the stills interface nothing is followed, clips
    // included.
    if (!pool || pool->GetStills(m_stills.releaseAndGetAddressOf()) < 0 || !m_stills) {
        m_stills.release();
        return;
    }
    m_stillsCallback.setObject(m_stills.get());
    QList<COMPtr<IQMXSwitcherClip>> clips;
    const bool allClips = listPoolClips(pool.get(), clips);
    for (const COMPtr<IQMXSwitcherClip>& clip : clips) {
        auto* callback = new APIClipCallback;
        connect(callback, &APIClipCallback::validChanged, this,
                [this](uint32_t index, bool valid) { clipValidChanged(int(index), valid); });
        connect(callback, &APIClipCallback::audioValidChanged, this,
                [this](uint32_t index, bool valid) { audioValidChanged(int(index), valid); });
        callback->setObject(clip.get());
        m_clipCallbacks.append(callback);
    }
    // The clip states are indexed by pool position, so a partial list is not used. The callbacks
    // made so far stay in the list until the next setSwitcher, and their signals find no state.
    if (!allClips)
        return;
    std::uint32_t stillCount = 0;
    if (m_stills->GetCount(&stillCount) < 0)
        return;
    m_stillStates.resize(int(stillCount));
    m_clipStates.resize(clips.size());
    // The flushes come after both resizes, so that a signal they raise for content already in the
    // pool finds its state.
    m_stillsCallback.flush();
    for (APIClipCallback* callback : m_clipCallbacks)
        callback->flush();
}

// Stills are judged by asking the switcher for their validity now, clips by the validity last
// signalled. A null switcher gives false.
bool MediaSync::isSettled(IQMXSwitcher* switcher) const
{
    if (!switcher || switcher != m_switcher.get())
        return false;
    for (int i = 0; i < m_stillStates.size(); ++i) {
        const StillSyncState& state = m_stillStates[i];
        // Tested before synced, because a still whose content changed is both synced from the last
        // download and queued for the next.
        if (state.queued)
            return false;
        BOOL valid = 0;
        // A still whose validity cannot be read counts as empty and holds nothing up.
        if (state.synced || state.failed || !m_stills || m_stills->IsValid(std::uint32_t(i), &valid) < 0 || !valid)
            continue;
        return false;
    }
    for (const ClipSyncState& state : m_clipStates) {
        if (state.framesQueued || state.audioQueued)
            return false;
        // Valid frames that are neither synced nor failed still wait for a download. With
        // framesFailed set, the clip is passed over.
        if (state.framesValid && !state.framesSynced && !state.framesFailed)
            return false;
        if (state.audioValid && !state.audioSynced && !state.audioFailed)
            return false;
    }
    return true;
}

// Runs after each transfer outcome, so settled can be emitted more than once for the same
// switcher.
void MediaSync::emitIfSettled()
{
    if (isSettled(m_switcher.get()))
        Q_EMIT settled();
}

bool MediaSync::queueFollowsSwitcher() const
{
    return m_switcher && TransferQueue::instance()->switcher() == m_switcher.get();
}

// Called for validity and hash signals and again after a download ends. It decides from the
// switcher's present state, not from the signal's values, so a repeated call for unchanged content
// queues nothing.
void MediaSync::updateStill(int index)
{
    if (!m_stills || index < 0 || index >= m_stillStates.size())
        return;
    StillSyncState& state = m_stillStates[index];
    BOOL valid = 0;
    if (m_stills->IsValid(std::uint32_t(index), &valid) < 0 || !valid) {
        // Forgetting the old result makes the slot download again once it is refilled. The queued
        // mark stays, since only the transfer's end clears it.
        state.synced = false;
        state.failed = false;
        return;
    }
    // A change during a running download is not lost: stillXferComplete calls back here when it
    // completes and the hashes are compared then.
    if (state.queued || !queueFollowsSwitcher())
        return;
    if (state.synced) {
        QMXSwitcherHash hash{};
        // An unreadable hash counts as unchanged, so the copy at hand is kept.
        if (m_stills->GetHash(std::uint32_t(index), &hash) < 0 || !switcherHashDiffers(hash, state.hash))
            return;
    }
    state.failed = false;
    // The queued mark is not set here but in stillXferQueued, when the queue announces the
    // transfer.
    TransferQueue::instance()->queueStillTransfer(StillTransfer::createDownload(index));
}

// Clips have no hash to compare, so only a turn to invalid clears framesSynced. A second valid
// signal in a row queues nothing.
void MediaSync::clipValidChanged(int index, bool isValid)
{
    if (index < 0 || index >= m_clipStates.size())
        return;
    ClipSyncState& state = m_clipStates[index];
    state.framesValid = isValid;
    state.framesFailed = false;
    if (!isValid) {
        state.framesSynced = false;
        return;
    }
    if (!state.framesQueued && !state.framesSynced && queueFollowsSwitcher())
        TransferQueue::instance()->queueClipTransfer(ClipTransfer::createFramesDownload(index, true));
}

// Audio follows the same rules as frames but with its own flags, so one clip can have both kinds
// of transfer queued.
void MediaSync::audioValidChanged(int index, bool isValid)
{
    if (index < 0 || index >= m_clipStates.size())
        return;
    ClipSyncState& state = m_clipStates[index];
    state.audioValid = isValid;
    state.audioFailed = false;
    if (!isValid) {
        state.audioSynced = false;
        return;
    }
    if (!state.audioQueued && !state.audioSynced && queueFollowsSwitcher())
        TransferQueue::instance()->queueClipTransfer(ClipTransfer::createAudioDownload(index));
}

// The direction is not checked, so the mark is set for whichever still transfer the queue
// announces, not just those queued by updateStill.
void MediaSync::stillXferQueued(QSharedPointer<StillTransfer> transfer)
{
    if (!transfer || transfer->index() < 0 || transfer->index() >= m_stillStates.size())
        return;
    m_stillStates[transfer->index()].queued = true;
    const int generation = m_generation;
    connect(transfer.data(), &StillTransfer::complete, this,
            [this, generation](QSharedPointer<StillTransfer> t, TransferResult r, COMPtr<IQMXSwitcherFrame> f,
                               QMXSwitcherHash h) {
                if (generation == m_generation)
                    stillXferComplete(t, r, f, h);
            });
}

void MediaSync::stillXferComplete(QSharedPointer<StillTransfer> transfer, TransferResult result,
                                  COMPtr<IQMXSwitcherFrame>, QMXSwitcherHash hash)
{
    if (!transfer || transfer->index() < 0 || transfer->index() >= m_stillStates.size())
        return;
    StillSyncState& state = m_stillStates[transfer->index()];
    state.queued = false;
    switch (result) {
    case TransferResultComplete:
        state.synced = true;
        state.hash = hash;
        // Compares the hash just stored with the slot's present one. If the still was replaced
        // during the transfer they differ, and another download is queued.
        updateStill(transfer->index());
        break;
    // Not queued again from here, which would repeat a failing download endlessly. The next hash
    // or validity signal for the slot tries again.
    case TransferResultFailed:
        state.synced = false;
        state.failed = true;
        break;
    // A cancelled download is queued again at once if the slot is still valid and the queue still
    // works for this switcher.
    case TransferResultCancelled:
        state.synced = false;
        updateStill(transfer->index());
        break;
    }
    emitIfSettled();
}

void MediaSync::clipXferQueued(QSharedPointer<ClipTransfer> transfer)
{
    if (!transfer || transfer->index() < 0 || transfer->index() >= m_clipStates.size())
        return;
    ClipSyncState& state = m_clipStates[transfer->index()];
    (transfer->isAudio() ? state.audioQueued : state.framesQueued) = true;
    const int generation = m_generation;
    connect(transfer.data(), &ClipTransfer::complete, this,
            [this, generation](QSharedPointer<ClipTransfer> t, TransferResult r) {
                if (generation == m_generation)
                    clipXferComplete(t, r);
            });
}

// Unlike a still, a clip whose transfer was cancelled is marked failed and not queued again until
// its validity is signalled anew.
void MediaSync::clipXferComplete(QSharedPointer<ClipTransfer> transfer, TransferResult result)
{
    if (!transfer || transfer->index() < 0 || transfer->index() >= m_clipStates.size())
        return;
    ClipSyncState& state = m_clipStates[transfer->index()];
    if (transfer->isAudio()) {
        state.audioQueued = false;
        state.audioSynced = result == TransferResultComplete;
        state.audioFailed = result != TransferResultComplete; // not queued again
    } else {
        state.framesQueued = false;
        state.framesSynced = result == TransferResultComplete;
        state.framesFailed = result != TransferResultComplete;
    }
    emitIfSettled();
}
