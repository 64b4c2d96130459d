// The still queue: one transfer at a time under the stills lock; an upload
// takes the priority lock, ends a download at the head and the queued
// transfers of its slot, and goes before waiting downloads.
#include "StillQueue.h"

namespace {
// Works through m_pending, whose first entry is the transfer in progress. startNext asks for the
// lock and, for an upload, starts loading the file; onLoadEnded starts the switcher transfer once
// everything it needs is there; notify matches the switcher's events to the head, and endTransfer
// removes it, stores a finished still and moves on. Methods take the Locker and call each other
// while holding it, so it has to nest. Uploads stand before downloads in the list, which enqueue
// and startNext both rely on.
const QMXSwitcherHash kNoHash{};
}

StillQueue::StillQueue(QObject* parent) : BaseQueue(parent)
{
    connect(&m_stills, &APIStills::notify, this, &StillQueue::notify);
}

StillQueue::~StillQueue()
{
    // Cancelled while the stills object is still attached, so that cancelling the head can reach
    // it.
    cancelAll();
    m_stills.setObject(nullptr);
}

void StillQueue::setSwitcher(IQMXSwitcher* switcher)
{
    Locker lock(this);
    // The old switcher's transfers end before its objects are replaced; afterwards the cancel
    // would go to the new stills.
    cancelAll();
    BaseQueue::setSwitcher(switcher);
    COMPtr<IQMXSwitcherMediaPool> pool = m_mediaPool.object();
    // Stays null without a pool, which detaches m_stills from the previous switcher.
    COMPtr<IQMXSwitcherStills> stills;
    if (pool)
        pool->GetStills(stills.releaseAndGetAddressOf());
    m_stills.setObject(stills.get());
}

void StillQueue::enqueue(const QSharedPointer<StillTransfer>& transfer)
{
    if (!transfer)
        return;
    Locker lock(this);
    if (transfer->isDownload()) {
        m_pending.append(transfer);
    } else {
        // A download at the head gives the stills lock up for the upload. One
        // that holds nothing (held back while clip frames upload) stays
        // queued behind it.
        if (!m_pending.isEmpty() && m_pending.first()->isDownload() && m_lock)
            endTransfer(m_pending.first(), TransferResultCancelled, {}, kNoHash, false);
        // The new upload replaces whatever is queued for its slot, an upload in progress included.
        // The loop runs backwards and checks the size again because endTransfer shortens the list.
        for (int i = m_pending.size() - 1; i >= 0; --i) {
            if (i < m_pending.size() && m_pending.at(i)->index() == transfer->index())
                endTransfer(m_pending.at(i), TransferResultCancelled, {}, kNoHash, false);
        }
        // Finds the end of the waiting uploads, which keep their order. With uploads for slots 1
        // and 2 before downloads for 5 and 6, an upload for 3 goes in at position 2.
        int at = 0;
        while (at < m_pending.size() && !m_pending.at(at)->isDownload())
            ++at;
        m_pending.insert(at, transfer);
    }
    startNext();
}

void StillQueue::startNext()
{
    Locker lock(this);
    // A lock already asked for belongs to the head in progress, so extra calls change nothing.
    if (m_lock || m_pending.isEmpty())
        return;
    const QSharedPointer<StillTransfer> head = m_pending.first();
    // Looking at the head is enough: if it is a download, no upload waits behind it.
    if (m_throttled && head->isDownload())
        return;
    // A refused request fails this transfer alone; endTransfer is told to go on with the next one.
    if (!requestLock(head)) {
        head->setFailure(TransferFailure::Switcher);
        endTransfer(head, TransferResultFailed, {}, kNoHash, true);
        return;
    }
    // Cleared before the load and the cache request, whose arrival leads to onLoadEnded for this
    // head.
    m_itemStarted = false;
    // The file loads while the lock is still awaited, and onLoadEnded waits for both.
    if (!head->isDownload())
        startFileLoad(head->url());
    renewCacheAccess();
}

// An upload names its slot when asking for the priority lock; a download asks for the ordinary
// one.
bool StillQueue::requestLock(const QSharedPointer<StillTransfer>& head)
{
    return askLock([&](IQMXSwitcherLockCallback* callback) {
        return head->isDownload() ? m_stills.lock(callback) : m_stills.priorityLock(callback, head->index());
    });
}

void StillQueue::announceLock(bool locked) { Q_EMIT lockStatus(locked); }

// Checks everything the head needs on each call and returns while something is missing, so lock,
// cache access and file may arrive in any order.
void StillQueue::onLoadEnded()
{
    Locker lock(this);
    if (m_pending.isEmpty())
        return;
    const QSharedPointer<StillTransfer> head = m_pending.first();
    // One switcher transfer per head: later arrivals (a second cache grant,
    // an earlier transfer's load finishing late) start nothing more.
    if (m_itemStarted)
        return;
    if (head->isDownload()) {
        if (!m_lock || !m_locked || !m_cacheAccess)
            return;
        // Starts as false, so a query that leaves it untouched counts as an empty slot. That ends
        // the download as cancelled, not failed.
        bool valid = false;
        m_stills.isValid(std::uint32_t(head->index()), valid);
        if (!valid) {
            endTransfer(head, TransferResultCancelled, {}, kNoHash, true);
            return;
        }
        if (m_stills.download(std::uint32_t(head->index()))) {
            m_itemStarted = true;
        } else {
            head->setFailure(TransferFailure::Switcher);
            endTransfer(head, TransferResultFailed, {}, kNoHash, true);
        }
        return;
    }
    const bool loaded = frameLoadFinished();
    // Tested before the lock and the cache, so an unreadable file ends the upload without waiting
    // for either.
    if (loaded && !frameLoadResult()) {
        noteLoadFailure(m_frameLoad, *head);
        endTransfer(head, TransferResultFailed, {}, kNoHash, true);
        return;
    }
    if (!loaded || !m_lock || !m_locked || !m_cacheAccess)
        return;
    const COMPtr<IQMXSwitcherFrame> frame = frameLoadResult();
    // Kept on the transfer because notify recognises the upload's completion by this frame.
    head->setFrame(frame);
    if (m_stills.upload(std::uint32_t(head->index()), head->name(), frame)) {
        m_itemStarted = true;
    } else {
        head->setFailure(TransferFailure::Switcher);
        endTransfer(head, TransferResultFailed, {}, kNoHash, true);
    }
}

void StillQueue::notify(QMXSwitcherMediaPoolEventType eventType, COMPtr<IQMXSwitcherFrame> frame, int32_t index)
{
    Locker lock(this);
    // An event that comes before the head's own transfer was started cannot be about it.
    if (m_pending.isEmpty() || !m_itemStarted)
        return;
    const QSharedPointer<StillTransfer> head = m_pending.first();
    if (head->index() != index)
        return;
    TransferResult result;
    // Events that resultOf maps to no result leave the head running.
    if (!resultOf(eventType, result))
        return;
    // A download that failed or was cancelled has no frame to deliver, so such an event with a
    // frame is not taken as the head's.
    if (head->isDownload()) {
        if (result != TransferResultComplete && frame)
            return;
    } else {
        // An upload's completion carries back the frame that was sent; a
        // failure or cancellation may carry none.
        const COMPtr<IQMXSwitcherFrame> sent = head->frame();
        // With a frame, it must be the one sent; without one, a completion is ignored, while a
        // failure or cancellation is accepted.
        if (frame ? frame != sent : result == TransferResultComplete)
            return;
    }
    // A hash that cannot be read still ends the head and frees the lock;
    // the still is then not cached (a zero hash stands for none).
    QMXSwitcherHash hash{};
    if (!m_stills.getHash(std::uint32_t(index), hash))
        hash = kNoHash;
    if (result == TransferResultFailed)
        head->setFailure(TransferFailure::Switcher);
    endTransfer(head, result, frame, hash, true);
}

// The one place where a transfer leaves the list. A transfer no longer listed is ignored, so its
// outcome is reported once even if two paths end it.
void StillQueue::endTransfer(const QSharedPointer<StillTransfer>& transfer, TransferResult result,
                             COMPtr<IQMXSwitcherFrame> frame, QMXSwitcherHash hash, bool startNextAfter)
{
    Locker lock(this);
    if (m_pending.isEmpty() || !transfer)
        return;
    const int at = m_pending.indexOf(transfer);
    if (at < 0)
        return;
    const bool wasHead = at == 0;
    // Callers pass references to list entries, which removeAt destroys, so a pointer of its own is
    // used from here on.
    const QSharedPointer<StillTransfer> keep = transfer;
    m_pending.removeAt(at);
    // Only the head can have a transfer running on the switcher; a waiting one is simply dropped.
    // A completed still is stored before headEnded moves the queue on.
    if (wasHead && result == TransferResultCancelled)
        m_stills.cancelTransfer();
    else if (result == TransferResultComplete && m_cacheAccess && frame && switcherHashDiffers(hash, kNoHash))
        m_cacheAccess->storeStill(keep->index(), frame, hash);
    // The lambda holds copies of the transfer, frame and hash, so the signals do not depend on the
    // list entry that is gone.
    defer([this, keep, result, frame, hash] {
        Q_EMIT keep->complete(keep, result, frame, hash);
        Q_EMIT transferEnded(keep, result);
    });
    // Removing a waiting transfer leaves the head and its lock as they are.
    if (wasHead)
        headEnded(startNextAfter);
}

void StillQueue::unlock()
{
    releaseLock([this](IQMXSwitcherLockCallback* callback) { m_stills.unlock(callback); });
}

void StillQueue::cancelTransfer(const QSharedPointer<StillTransfer>& transfer)
{
    endTransfer(transfer, TransferResultCancelled, {}, kNoHash, true);
}

// The flag passed in as last becomes startNextAfter, so transfers about to be cancelled are not
// started in between.
void StillQueue::cancelAll()
{
    Locker lock(this);
    endEachPending(m_pending, [this](const QSharedPointer<StillTransfer>& t, bool last) {
        endTransfer(t, TransferResultCancelled, {}, kNoHash, last);
    });
}

bool StillQueue::cancelUploads(int stillIndex)
{
    Locker lock(this);
    // Goes through cancelTransfer, so ending an upload at the head lets the next transfer start.
    return cancelUploadsWhere(
        m_pending, [stillIndex](const StillTransfer& t) { return t.index() == stillIndex; },
        [this](const QSharedPointer<StillTransfer>& t) { cancelTransfer(t); });
}

bool StillQueue::hasUpload(int stillIndex)
{
    Locker lock(this);
    return hasUploadWhere(m_pending, [stillIndex](const StillTransfer& t) { return t.index() == stillIndex; });
}

// Holds back downloads not yet started; one that already has the lock runs on. Only the change
// from held to released starts the queue.
void StillQueue::setThrottled(bool throttled)
{
    Locker lock(this);
    const bool released = m_throttled && !throttled;
    m_throttled = throttled;
    if (released)
        startNext();
}

bool StillQueue::isThrottled()
{
    Locker lock(this);
    return m_throttled;
}

// Counts the head in progress as well as the waiting transfers.
int StillQueue::pendingCount()
{
    Locker lock(this);
    return m_pending.size();
}

void StillQueue::onUpdateProgress()
{
    Locker lock(this);
    if (!m_lock || m_pending.isEmpty())
        return;
    double value = 0;
    if (!m_stills.getProgress(value))
        return;
    const QSharedPointer<StillTransfer> head = m_pending.first();
    // Captures the head itself, so the value goes to the transfer it was read for even if the
    // queue has moved on.
    defer([head, value] { Q_EMIT head->progress(value); });
}
