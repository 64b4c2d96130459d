// The clip queue: frame-by-frame clip transfers under the clip's lock
// (middle frame first when asked, next file loading while a frame uploads)
// and audio transfers cut to the clip's length at the video mode's rate.
#include "ClipQueue.h"

#include "ClipAudioFile.h"

#include <QtConcurrent/QtConcurrentRun>

#include <cstring>
#include <vector>

namespace {

// Frames per second of the video modes whose clips can carry audio.
bool frameRate(QMXSwitcherVideoMode mode, double& rate)
{
    struct Row {
        double rate;
        const char* modes[5];
    };
    static const Row rows[] = {
        {24000.0 / 1001.0, {"10p3", "4H23"}},
        {24.0, {"10p4", "4H24"}},
        {25.0, {"10i0", "10p5", "4H25", "pall", "palA"}},
        {30000.0 / 1001.0, {"10i9", "10p7", "4H29", "ntsc", "ntsA"}},
        {50.0, {"10p0", "4H50", "72p0"}},
        {60000.0 / 1001.0, {"10p9", "4H59", "72p9"}},
    };
    for (const Row& row : rows)
        for (const char* code : row.modes)
            if (code && std::strlen(code) == 4
                && std::uint32_t(mode) == ((std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
                                           | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint8_t(code[3]))) {
                rate = row.rate;
                return true;
            }
    return false;
}

} // namespace

ClipQueue::ClipQueue(int clipIndex, QObject* parent) : BaseQueue(parent), m_clipIndex(clipIndex)
{
    connect(&m_clip, &APIClip::notify, this,
            [this](QMXSwitcherMediaPoolEventType e, COMPtr<IQMXSwitcherFrame> f, int32_t i,
                   COMPtr<IQMXSwitcherAudio> a, int32_t) { notify(e, f, i, a); });
    connect(&m_audioWatcher, &QFutureWatcherBase::finished, this, &ClipQueue::onLoadEnded);
}

ClipQueue::~ClipQueue()
{
    cancelAll();
    m_audioWatcher.disconnect(this);
    m_clip.setObject(nullptr);
}

void ClipQueue::setSwitcher(IQMXSwitcher* switcher)
{
    Locker lock(this);
    cancelAll();
    BaseQueue::setSwitcher(switcher);
    COMPtr<IQMXSwitcherMediaPool> pool = m_mediaPool.object();
    COMPtr<IQMXSwitcherClip> clip;
    if (pool && pool->GetClip(std::uint32_t(m_clipIndex), clip.releaseAndGetAddressOf()) < 0)
        clip.release();
    m_clip.setObject(clip.get());
}

void ClipQueue::enqueue(const QSharedPointer<ClipTransfer>& transfer)
{
    if (!transfer)
        return;
    Locker lock(this);
    if (transfer->isDownload()) {
        m_pending.append(transfer);
    } else {
        const bool audio = transfer->isAudio();
        // A replaced head is ended without starting the next one: the upload
        // is inserted first and then started with a plan and load of its own.
        if (!m_pending.isEmpty() && m_pending.first()->isDownload() && !(audio && m_pending.first()->isAudio()))
            endTransfer(m_pending.first(), TransferResultCancelled, false);
        for (int i = m_pending.size() - 1; i >= 0; --i)
            if (i < m_pending.size() && m_pending.at(i)->isAudio() == audio)
                endTransfer(m_pending.at(i), TransferResultCancelled, false);
        int at = 0;
        while (at < m_pending.size() && !m_pending.at(at)->isDownload())
            ++at;
        const bool changes = at == 0 && !audio && !isUploading();
        m_pending.insert(at, transfer);
        if (changes)
            defer([this] { Q_EMIT uploadingStateChanged(); });
    }
    startNext();
}

void ClipQueue::startNext()
{
    Locker lock(this);
    if (m_lock || m_pending.isEmpty())
        return;
    const QSharedPointer<ClipTransfer> head = m_pending.first();
    if (!requestLock(head)) {
        head->setFailure(TransferFailure::Switcher);
        endTransfer(head, TransferResultFailed, true);
        return;
    }
    m_itemStarted = false;
    m_framesDone = 0;
    m_plan.clear();
    m_frameTotal = head->frameCount();
    m_loadOwner.clear();
    if (!head->isAudio()) {
        if (m_frameTotal < 0) {
            std::uint32_t count = 0;
            if (!m_clip.getFrameCount(count))
                count = 0;
            m_frameTotal = int(count);
        }
        head->setFrameCount(m_frameTotal);
        for (int i = 0; i < m_frameTotal; ++i)
            m_plan.append(i);
        if (head->middleFrameFirst() && m_plan.removeOne(m_frameTotal / 2))
            m_plan.prepend(m_frameTotal / 2);
    }
    if (!head->isDownload()) {
        if (head->isAudio()) {
            m_loadOwner = head;
            startAudioLoad(head->urls().value(0));
        } else if (m_plan.isEmpty() || !loadFrame(head, m_plan.first())) {
            endTransfer(head, TransferResultFailed, true);
            return;
        }
    }
    renewCacheAccess();
}

bool ClipQueue::loadFrame(const QSharedPointer<ClipTransfer>& head, int frameIndex)
{
    const QVector<QUrl> urls = head->urls();
    if (frameIndex < 0 || frameIndex >= urls.size())
        return false;
    m_loadOwner = head;
    startFileLoad(urls.at(frameIndex));
    return true;
}

bool ClipQueue::requestLock(const QSharedPointer<ClipTransfer>& head)
{
    return askLock([&](IQMXSwitcherLockCallback* callback) {
        return head->isDownload() ? m_clip.lock(callback) : m_clip.priorityLock(callback, head->isAudio());
    });
}

void ClipQueue::announceLock(bool locked) { Q_EMIT lockStatus(m_clipIndex, locked); }

void ClipQueue::onLoadEnded()
{
    Locker lock(this);
    if (m_pending.isEmpty())
        return;
    const QSharedPointer<ClipTransfer> head = m_pending.first();
    const bool own = m_loadOwner.toStrongRef() == head;
    COMPtr<IQMXSwitcherFrame> frame;
    COMPtr<IQMXSwitcherAudio> audio;
    if (!head->isDownload()) {
        // A load of an earlier transfer is never looked at.
        if (!own)
            return;
        const bool finished = head->isAudio() ? audioLoadFinished() : frameLoadFinished();
        if (finished) {
            if (head->isAudio())
                audio = audioLoadResult();
            else
                frame = frameLoadResult();
            if (!audio && !frame) {
                if (head->isAudio())
                    noteLoadFailure(m_audioLoad, *head);
                else
                    noteLoadFailure(m_frameLoad, *head);
                // The frame in flight is given up before the lock is let go.
                if (m_itemStarted)
                    m_clip.cancelTransfer();
                m_itemStarted = false;
                endTransfer(head, TransferResultFailed, true);
                return;
            }
        }
    }
    if (!m_locked || !m_cacheAccess || m_itemStarted)
        return;
    if (head->isDownload() && head->isAudio()) {
        bool valid = false;
        if (!m_clip.isAudioValid(valid))
            endTransfer(head, TransferResultFailed, true);
        else if (!valid)
            endTransfer(head, TransferResultCancelled, true);
        else if (m_clip.downloadAudio())
            m_itemStarted = true;
        else
            endTransfer(head, TransferResultFailed, true);
    } else if (head->isAudio()) {
        if (!audio)
            return;
        head->setAudio(audio);
        m_clip.setAudioInvalid();
        if (m_clip.uploadAudio(head->name(), audio.get())) {
            m_itemStarted = true;
        } else {
            head->setFailure(TransferFailure::Switcher);
            endTransfer(head, TransferResultFailed, true);
        }
    } else if (head->isDownload()) {
        bool valid = false;
        if (!m_clip.isValid(valid))
            endTransfer(head, TransferResultCancelled, true);
        else if (m_plan.isEmpty())
            endTransfer(head, TransferResultFailed, true);
        else if (m_clip.downloadFrame(std::uint32_t(m_plan.takeFirst())))
            m_itemStarted = true;
        else
            endTransfer(head, TransferResultFailed, true);
    } else {
        if (!frame)
            return;
        if (m_framesDone == 0)
            m_clip.setInvalid();
        head->setFrame(frame);
        if (m_plan.isEmpty()) {
            endTransfer(head, TransferResultFailed, true);
            return;
        }
        if (!m_clip.uploadFrame(std::uint32_t(m_plan.takeFirst()), frame)) {
            head->setFailure(TransferFailure::Switcher);
            endTransfer(head, TransferResultFailed, true);
            return;
        }
        m_itemStarted = true;
        if (!m_plan.isEmpty() && !loadFrame(head, m_plan.first())) {
            m_clip.cancelTransfer();
            m_itemStarted = false;
            endTransfer(head, TransferResultFailed, true);
        }
    }
}

void ClipQueue::notify(QMXSwitcherMediaPoolEventType eventType, COMPtr<IQMXSwitcherFrame> frame, int32_t frameIndex,
                       COMPtr<IQMXSwitcherAudio> audio)
{
    Locker lock(this);
    TransferResult result;
    if (!resultOf(eventType, result))
        return;
    if (m_pending.isEmpty() || !m_itemStarted)
        return;
    const QSharedPointer<ClipTransfer> head = m_pending.first();
    // An upload's completion carries back what was sent; a failure or
    // cancellation may carry nothing, and still ends it (else the clip
    // stayed locked with the transfer waiting for ever).
    if (head->isAudio()) {
        if (frameIndex >= 0)
            return;
        if (head->isDownload() ? !(result == TransferResultComplete || !audio)
                               : (audio ? audio != head->audio() : result == TransferResultComplete))
            return;
    } else {
        if (frameIndex < 0)
            return;
        if (head->isDownload() ? !(result == TransferResultComplete || !frame)
                               : (frame ? frame != head->frame() : result == TransferResultComplete))
            return;
    }
    m_itemStarted = false;
    if (result != TransferResultComplete) {
        if (result == TransferResultFailed)
            head->setFailure(TransferFailure::Switcher);
        endTransfer(head, result, true);
        return;
    }
    QMXSwitcherHash hash{};
    if (head->isAudio()) {
        if (m_clip.getAudioHash(hash)) {
            if (m_cacheAccess)
                m_cacheAccess->storeClipAudio(m_clipIndex, audio, hash);
            defer([head, audio, hash] { Q_EMIT head->audioComplete(head, audio, hash); });
        }
        endTransfer(head, TransferResultComplete, true);
        return;
    }
    if (!m_clip.getFrameHash(frameIndex, hash)) {
        endTransfer(head, TransferResultComplete, true);
        return;
    }
    if (m_cacheAccess)
        m_cacheAccess->storeClipFrame(m_clipIndex, frameIndex, frame, hash);
    defer([head, frame, frameIndex, hash] { Q_EMIT head->frameComplete(head, frame, frameIndex, hash); });
    ++m_framesDone;
    if (m_framesDone < std::uint32_t(m_frameTotal)) {
        // The lock stays held; the cache's grant paces the next frame.
        renewCacheAccess();
        onLoadEnded();
        return;
    }
    endTransfer(head, TransferResultComplete, true);
}

void ClipQueue::endTransfer(const QSharedPointer<ClipTransfer>& transfer, TransferResult result, bool startNextAfter)
{
    Locker lock(this);
    if (m_pending.isEmpty() || !transfer)
        return;
    const int at = m_pending.indexOf(transfer);
    if (at < 0)
        return;
    const bool wasHead = at == 0;
    const QSharedPointer<ClipTransfer> keep = transfer;
    m_pending.removeAt(at);
    if (wasHead && result == TransferResultCancelled) {
        if (m_itemStarted)
            m_clip.cancelTransfer();
    } else if (wasHead && result == TransferResultComplete && !keep->isAudio() && !keep->isDownload()) {
        if (!m_clip.setValid(keep->name(), std::uint32_t(m_frameTotal))) {
            keep->setFailure(TransferFailure::Switcher);
            result = TransferResultFailed;
        }
    }
    defer([this, keep, result] {
        Q_EMIT keep->complete(keep, result);
        Q_EMIT transferEnded(keep, result);
    });
    if (wasHead) {
        m_loadOwner.clear();
        if (!keep->isAudio() && !keep->isDownload() && !isUploading())
            defer([this] { Q_EMIT uploadingStateChanged(); });
        headEnded(startNextAfter);
    }
}

void ClipQueue::unlock()
{
    releaseLock([this](IQMXSwitcherLockCallback* callback) { m_clip.unlock(callback); });
}

void ClipQueue::cancelTransfer(const QSharedPointer<ClipTransfer>& transfer)
{
    endTransfer(transfer, TransferResultCancelled, true);
}

void ClipQueue::cancelAll()
{
    Locker lock(this);
    endEachPending(m_pending, [this](const QSharedPointer<ClipTransfer>& t, bool last) {
        endTransfer(t, TransferResultCancelled, last);
    });
}

bool ClipQueue::cancelUploads(bool audio)
{
    Locker lock(this);
    return cancelUploadsWhere(
        m_pending, [audio](const ClipTransfer& t) { return t.isAudio() == audio; },
        [this](const QSharedPointer<ClipTransfer>& t) { cancelTransfer(t); });
}

bool ClipQueue::cancelFramesUploads() { return cancelUploads(false); }
bool ClipQueue::cancelAudioUploads() { return cancelUploads(true); }

bool ClipQueue::isUploading()
{
    Locker lock(this);
    return !m_pending.isEmpty() && !m_pending.first()->isDownload() && !m_pending.first()->isAudio();
}

bool ClipQueue::hasFramesUpload()
{
    Locker lock(this);
    return hasUploadWhere(m_pending, [](const ClipTransfer& t) { return !t.isAudio(); });
}

bool ClipQueue::hasAudioUpload()
{
    Locker lock(this);
    return hasUploadWhere(m_pending, [](const ClipTransfer& t) { return t.isAudio(); });
}

int ClipQueue::pendingCount()
{
    Locker lock(this);
    return m_pending.size();
}

void ClipQueue::onUpdateProgress()
{
    Locker lock(this);
    if (!m_lock || !m_locked || m_pending.isEmpty())
        return;
    double p = 0;
    if (!m_clip.getProgress(p))
        return;
    const QSharedPointer<ClipTransfer> head = m_pending.first();
    double value = p;
    if (!head->isAudio()) {
        if (m_frameTotal <= 0)
            return;
        value = double(m_framesDone) / m_frameTotal + p / m_frameTotal;
    }
    defer([head, value] { Q_EMIT head->progress(value); });
}

bool ClipQueue::clipSeconds(int clipIndex, IQMXSwitcher* switcher, IQMXSwitcherMediaPool* pool, double& seconds)
{
    if (!switcher || !pool || std::uint32_t(clipIndex) > 1)
        return false;
    QMXSwitcherVideoMode mode{};
    // Switchers with more clips answer only for all of them at once.
    std::uint32_t clips = 2;
    if (pool->GetClipCount(&clips) < 0 || clips < 2)
        clips = 2;
    std::vector<std::uint32_t> maxFrames(clips, 0);
    if (switcher->GetVideoMode(&mode) < 0 || pool->GetClipMaxFrameCounts(clips, maxFrames.data()) < 0)
        return false;
    double rate = 0;
    if (!frameRate(mode, rate))
        return false;
    seconds = double(maxFrames[clipIndex]) / rate;
    return true;
}

COMPtr<IQMXSwitcherAudio> ClipQueue::loadAudioFile(int clipIndex, COMPtr<IQMXSwitcher> switcher,
                                                   COMPtr<IQMXSwitcherMediaPool> pool, QUrl fileUrl,
                                                   bool* fileUnreadable)
{
    if (fileUnreadable)
        *fileUnreadable = false;
    double seconds = 0;
    if (!clipSeconds(clipIndex, switcher.get(), pool.get(), seconds) || seconds <= 0)
        return {};
    COMPtr<IQMXSwitcherAudio> audio;
    ClipAudioFile::ReadStatus status = ClipAudioFile::ReadStatus::Ok;
    if (!ClipAudioFile::importAudio(fileUrl.toLocalFile(), pool.get(), seconds, audio, nullptr, &status)) {
        // No samples may also be the switcher's audio not made: unknown.
        using S = ClipAudioFile::ReadStatus;
        if (fileUnreadable)
            *fileUnreadable = status == S::CannotOpen || status == S::UnsupportedFormat ||
                              status == S::TooManyChannels || status == S::TooLong;
        return {};
    }
    return audio;
}

void ClipQueue::startAudioLoad(const QUrl& fileUrl)
{
    auto load = std::make_shared<AudioLoad>();
    load->url = fileUrl;
    m_audioLoad = load;
    const COMPtr<IQMXSwitcher> switcher = switcherObject();
    const COMPtr<IQMXSwitcherMediaPool> pool = m_mediaPool.object();
    const int clip = m_clipIndex;
    watchLoad(m_audioWatcher, QtConcurrent::run([clip, switcher, pool, fileUrl, load] {
        bool unreadable = false;
        COMPtr<IQMXSwitcherAudio> audio = loadAudioFile(clip, switcher, pool, fileUrl, &unreadable);
        std::lock_guard<std::mutex> lock(load->mutex);
        load->audio = audio;
        load->fileUnreadable = unreadable;
        load->done = true;
    }));
}

bool ClipQueue::audioLoadFinished() const
{
    if (!m_audioLoad)
        return false;
    std::lock_guard<std::mutex> lock(m_audioLoad->mutex);
    return m_audioLoad->done;
}

COMPtr<IQMXSwitcherAudio> ClipQueue::audioLoadResult() const
{
    if (!m_audioLoad)
        return {};
    std::lock_guard<std::mutex> lock(m_audioLoad->mutex);
    return m_audioLoad->audio;
}
