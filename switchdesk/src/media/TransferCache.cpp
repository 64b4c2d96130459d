// The transfer cache: items that remove their file when the last holder lets
// go, the worker thread that does every file job in order, and the index
// callers look up. Lock order is written where locks nest.
#include "TransferCache.h"

#include "ClipAudioFile.h"
#include "SwitcherFrameIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- items

ItemCache::ItemCache(TransferCache* owner, const QString& name, const QMXSwitcherHash& hash)
    : m_owner(owner), m_name(name), m_hash(hash)
{}

ItemCache::~ItemCache()
{
    auto job = QSharedPointer<CacheJob>::create();
    job->type = CacheJob::RemoveEntry;
    job->name = m_name;
    m_owner->post(job);
}

QString ItemCache::path() const
{
    const QString folder = TransferCacheWorker::cacheFolder();
    if (folder.isEmpty() || m_name.isEmpty())
        return {};
    return folder + '/' + m_name;
}

FrameCache::FrameCache(TransferCache* owner, const QString& name, const QMXSwitcherHash& hash,
                       COMPtr<IQMXSwitcherFrame> frame)
    : ItemCache(owner, name, hash), m_frame(std::move(frame))
{}

bool FrameCache::write()
{
    return writeHeld(m_frame, [this](const COMPtr<IQMXSwitcherFrame>& frame, const QString& file) {
        return SwitcherFrameFileWriter(m_owner->heldSwitcher(), frame, m_hash).saveFile(file);
    });
}

COMPtr<IQMXSwitcherFrame> FrameCache::frame()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_frame)
            return m_frame;
    }
    const QString file = path();
    if (file.isEmpty())
        return {};
    SwitcherFrameFileReader reader(m_owner->heldSwitcher());
    if (!reader.loadFile(file))
        return {};
    return reader.frame();
}

AudioCache::AudioCache(TransferCache* owner, const QString& name, const QMXSwitcherHash& hash,
                       COMPtr<IQMXSwitcherAudio> audio)
    : ItemCache(owner, name, hash), m_audio(std::move(audio))
{}

bool AudioCache::write()
{
    return writeHeld(m_audio, [this](const COMPtr<IQMXSwitcherAudio>& audio, const QString& file) {
        return ClipAudioFile::writeWav(file, audio.get(), m_hash);
    });
}

// ---------------------------------------------------------------- worker

TransferCacheWorker::TransferCacheWorker() { start(); }

TransferCacheWorker::~TransferCacheWorker() { stopWorker(); }

void TransferCacheWorker::stopWorker()
{
    QList<QSharedPointer<CacheJob>> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_wake.notify_all();
    }
    wait();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        left.swap(m_jobs);
    }
    for (const auto& job : left)
        reportDropped(job);
}

namespace {

const QLatin1String kLockSuffix(".lock");
constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The folder below which every running program has a folder of its own.
QString cacheRoot()
{
    // The user's own cache location: nobody else can plant links in it.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        return {};
    return QStringLiteral("%1/Vantrel Design/Daduzovad/%2").arg(base, QStringLiteral("Cache"));
}

// Opens a lock file without following a link; -1 when it cannot.
int openLockFile(const QString& path, int extraFlags)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | extraFlags, 0600);
}

// Removes what programs that are no longer running left behind: a folder
// whose lock file nobody holds, and anything without a lock file at all
// (entries of an older layout, or a folder whose owner was interrupted
// before it locked). A program makes and locks its lock file before its
// folder, so a folder in use always has a held lock beside it.
void removeStaleFolders(const QString& root)
{
    const QFileInfoList entries =
        QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!name.endsWith(kLockSuffix)) {
            if (!QFileInfo(entry.absoluteFilePath() + kLockSuffix).exists())
                TransferCacheWorker::removePath(entry.absoluteFilePath());
            continue;
        }
        const QString folder = root + '/' + name.left(name.size() - kLockSuffix.size());
        const int fd = openLockFile(entry.absoluteFilePath(), 0);
        if (fd < 0) {
            // A link where a lock file belongs: removed, never followed.
            if (entry.isSymLink())
                QFile::remove(entry.absoluteFilePath());
            continue;
        }
        // Taken at once only when no running program holds it. The lock file
        // goes last and while still locked, so the folder never stands
        // without it while it is being removed.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            TransferCacheWorker::removePath(folder);
            QFile::remove(entry.absoluteFilePath());
        }
        ::close(fd);
    }
}

// Makes and locks this program's lock file under a fresh name and answers
// the folder it names; empty when none could be made. The lock is held
// until the process ends (the descriptor is never closed), which releases
// it even when the program is killed.
QString claimFolder(const QString& root)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1-%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const QString lockPath = root + '/' + name + kLockSuffix;
        const int fd = openLockFile(lockPath, O_CREAT | O_EXCL);
        if (fd < 0)
            continue;
        struct stat held {
        }, named{};
        // Another program cleaning up may have taken the file between its
        // making and its locking: then it is no longer the one at the path.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            ::lstat(QFile::encodeName(lockPath).constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return root + '/' + name;
        ::close(fd);
    }
    return {};
}

QString claimCacheFolder()
{
    const QString root = cacheRoot();
    if (root.isEmpty() || !QDir().mkpath(root) || !QFile::setPermissions(root, kOwnerOnly))
        return {};
    removeStaleFolders(root);
    return claimFolder(root);
}

} // namespace

QString TransferCacheWorker::cacheFolder()
{
    // One folder per running program: two programs on the same account
    // never empty each other's cache.
    static const QString folder = claimCacheFolder();
    return folder;
}

bool TransferCacheWorker::ensureCacheFolder()
{
    const QString folder = cacheFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    return QFile::setPermissions(folder, kOwnerOnly);
}

bool TransferCacheWorker::removePath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return QFile::remove(info.absoluteFilePath());
    if (!info.exists())
        return true;
    bool ok = true;
    QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            ok = QFile::remove(entry.absoluteFilePath()) && ok;
        else
            ok = removePath(entry.absoluteFilePath()) && ok;
    }
    return QDir().rmdir(info.absoluteFilePath()) && ok;
}

bool TransferCacheWorker::entryIsCurrent(const CacheJob& job, const QString& path)
{
    // An entry whose write failed (a full disk) is empty or not there: it is
    // never copied into a profile as if it were the media.
    switch (job.type) {
    case CacheJob::CopyIfCurrent:
        return frameFileMatchesHash(path, job.hash);
    case CacheJob::Copy:
        return ClipAudioFile::wavFileMatchesHash(path, job.hash);
    default:
        return false;
    }
}

bool TransferCacheWorker::copyFile(const QString& source, const QString& destination)
{
    QDir().mkpath(QFileInfo(source).absolutePath());
    QDir().mkpath(QFileInfo(destination).absolutePath());
    return QFile::copy(source, destination);
}

void TransferCacheWorker::reportDropped(const QSharedPointer<CacheJob>& job)
{
    if (!job->sink)
        return;
    std::lock_guard<std::mutex> lock(job->mutex);
    if (!job->ended && job->sink)
        job->sink->requestFinished(false);
}

void TransferCacheWorker::setSwitcher(IQMXSwitcher* switcher)
{
    QList<QSharedPointer<CacheJob>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_switcher = COMPtr<IQMXSwitcher>(switcher);
        dropped.swap(m_jobs);
        auto wipe = QSharedPointer<CacheJob>::create();
        wipe->type = CacheJob::RemoveAll;
        m_jobs.append(wipe);
        m_wake.notify_all();
    }
    for (const auto& job : dropped)
        reportDropped(job);
}

bool TransferCacheWorker::post(const QSharedPointer<CacheJob>& job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_switcher && !m_stop) {
            m_jobs.append(job);
            m_wake.notify_all();
            return true;
        }
    }
    reportDropped(job);
    return false;
}

void TransferCacheWorker::unqueue(const QSharedPointer<CacheJob>& job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.removeAll(job);
}

void TransferCacheWorker::setCompletion(Completion completion)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_completion = std::move(completion);
}

int TransferCacheWorker::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.size();
}

COMPtr<IQMXSwitcher> TransferCacheWorker::heldSwitcher() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_switcher;
}

bool TransferCacheWorker::runJob(CacheJob& job, const QString& folder)
{
    const QString path = folder.isEmpty() || job.name.isEmpty() ? QString() : folder + '/' + job.name;
    switch (job.type) {
    case CacheJob::WriteStill:
    case CacheJob::WriteClipFrame:
    case CacheJob::WriteClipAudio:
        // A wipe since the entry was named took the folder with it.
        return job.item && ensureCacheFolder() && job.item->write();
    case CacheJob::CopyIfCurrent:
    case CacheJob::Copy:
        return !path.isEmpty() && entryIsCurrent(job, path) && copyFile(path, job.destination);
    case CacheJob::RemoveEntry:
        return !path.isEmpty() && removePath(path);
    case CacheJob::RemoveAll:
        if (folder.isEmpty())
            return false;
        return removePath(folder);
    }
    return false;
}

void TransferCacheWorker::run()
{
    const QString folder = cacheFolder();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_jobs.isEmpty()) {
            m_wake.wait(lock);
            continue;
        }
        QSharedPointer<CacheJob> job = m_jobs.takeFirst();
        lock.unlock();
        const bool result = runJob(*job, folder);
        {
            std::lock_guard<std::mutex> jobLock(job->mutex);
            // Also for an abandoned job: its end may let a waiting queue in.
            if (m_completion)
                m_completion(job, result);
        }
        // The last reference to an item may go here; its removal job takes
        // the worker mutex, so the job is dropped before it is taken again.
        job.reset();
        lock.lock();
    }
}

// ---------------------------------------------------------------- cache

TransferCache* TransferCache::instance()
{
    // Lives until the process ends, but its worker does not: it writes
    // through Qt and pixconv, whose objects go with the application and the
    // exit handlers, so it finishes its job and stops before them. Jobs
    // posted later are refused.
    static TransferCache* cache = [] {
        auto* made = new TransferCache;
        const auto stop = [] { TransferCache::instance()->stopWorker(); };
        qAddPostRoutine(stop);
        std::atexit(stop);
        return made;
    }();
    return cache;
}

TransferCache::TransferCache()
{
    m_nameCounter.storeRelaxed(int(QRandomGenerator::global()->bounded(1 << 30)));
    setCompletion([this](const QSharedPointer<CacheJob>& job, bool result) { completeRequest(job, result); });
    setSwitcher(nullptr);
}

TransferCache::~TransferCache()
{
    setSwitcher(nullptr);
    // The worker calls back into this object: it stops before anything of
    // it goes.
    stopWorker();
}

void TransferCache::setSwitcher(IQMXSwitcher* switcher)
{
    TransferCacheWorker::setSwitcher(switcher);
    QMap<int, QSharedPointer<ItemCache>> stills;
    QMap<QPair<int, int>, QSharedPointer<ItemCache>> frames;
    QMap<int, QSharedPointer<ItemCache>> audio;
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_switcher = COMPtr<IQMXSwitcher>(switcher);
    m_pool = m_switcher.query<IQMXSwitcherMediaPool>();
    m_stills.release();
    if (m_pool)
        m_pool->GetStills(m_stills.releaseAndGetAddressOf());
    m_stillIndex.swap(stills);
    m_clipFrameIndex.swap(frames);
    m_clipAudioIndex.swap(audio);
    // The entries go here, under the cache mutex (their removal jobs take the
    // worker mutex inside it, as the lock order allows).
    stills.clear();
    frames.clear();
    audio.clear();
}

IQMXSwitcher* TransferCache::switcher() const
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    return m_switcher.get();
}

QString TransferCache::newEntryName()
{
    if (!ensureCacheFolder())
        return {};
    const QString folder = cacheFolder();
    for (int i = 0; i < 999; ++i) {
        const QString name = QStringLiteral("%1.cache").arg(m_nameCounter.fetchAndAddOrdered(1));
        // Made exclusively: a name taken by anything, a link included, is skipped.
        QFile file(folder + '/' + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
    }
    return {};
}

void TransferCache::requestAccess(TransferCacheRequest* request)
{
    if (!request)
        return;
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        // One place in the line is enough: a second would take a grant the
        // requester cannot use, and another waiter would go without it.
        if (!m_waiters.contains(request))
            m_waiters.append(request);
    }
    grantAccess();
}

void TransferCache::withdrawAccess(TransferCacheRequest* request)
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_waiters.removeAll(request);
}

void TransferCache::grantAccess()
{
    // Every waiter is let in while fewer than 3 jobs wait, not just the
    // first: a granted queue whose transfer is then cancelled or fails
    // stores nothing, so no completion would follow to serve the next one,
    // and that one would wait for ever. Each queue waits at most once, so
    // the overshoot is bounded by the number of queues.
    for (;;) {
        TransferCacheRequest* granted = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_cacheMutex);
            if (!m_waiters.isEmpty() && pendingCount() < 3)
                granted = m_waiters.takeFirst();
        }
        if (!granted)
            return;
        granted->cacheAccessGranted(this);
    }
}

void TransferCache::completeRequest(const QSharedPointer<CacheJob>& job, bool result)
{
    if (job->sink && !job->ended)
        job->sink->requestFinished(result);
    grantAccess();
}

void TransferCache::storeStill(int stillIndex, COMPtr<IQMXSwitcherFrame> frame, QMXSwitcherHash hash)
{
    QSharedPointer<ItemCache> item(new FrameCache(this, newEntryName(), hash, std::move(frame)));
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        m_stillIndex.insert(stillIndex, item);
    }
    auto job = QSharedPointer<CacheJob>::create();
    job->type = CacheJob::WriteStill;
    job->name = item->name();
    job->item = item;
    job->hash = hash;
    job->first = stillIndex;
    post(job);
}

void TransferCache::storeClipFrame(int clipIndex, int frameIndex, COMPtr<IQMXSwitcherFrame> frame, QMXSwitcherHash hash)
{
    QSharedPointer<ItemCache> item(new FrameCache(this, newEntryName(), hash, std::move(frame)));
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        m_clipFrameIndex.insert(qMakePair(clipIndex, frameIndex), item);
    }
    auto job = QSharedPointer<CacheJob>::create();
    job->type = CacheJob::WriteClipFrame;
    job->name = item->name();
    job->item = item;
    job->hash = hash;
    job->first = clipIndex;
    job->second = frameIndex;
    post(job);
}

void TransferCache::storeClipAudio(int clipIndex, COMPtr<IQMXSwitcherAudio> audio, QMXSwitcherHash hash)
{
    QSharedPointer<ItemCache> item(new AudioCache(this, newEntryName(), hash, std::move(audio)));
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        m_clipAudioIndex.insert(clipIndex, item);
    }
    auto job = QSharedPointer<CacheJob>::create();
    job->type = CacheJob::WriteClipAudio;
    job->name = item->name();
    job->item = item;
    job->hash = hash;
    job->first = clipIndex;
    post(job);
}

COMPtr<IQMXSwitcherClip> TransferCache::clip(int clipIndex) const
{
    COMPtr<IQMXSwitcherClip> c;
    if (m_pool && clipIndex >= 0)
        m_pool->GetClip(std::uint32_t(clipIndex), c.releaseAndGetAddressOf());
    return c;
}

QSharedPointer<ItemCache> TransferCache::currentStill(int stillIndex)
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    BOOL valid = 0;
    if (!m_stills || stillIndex < 0 || m_stills->IsValid(std::uint32_t(stillIndex), &valid) < 0 || !valid)
        return {};
    QSharedPointer<ItemCache> item = m_stillIndex.value(stillIndex);
    QMXSwitcherHash now{};
    if (!item || m_stills->GetHash(std::uint32_t(stillIndex), &now) < 0 || switcherHashDiffers(now, item->hash()))
        return {};
    return item;
}

QSharedPointer<ItemCache> TransferCache::currentClipFrame(int clipIndex, int frameIndex)
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    COMPtr<IQMXSwitcherClip> c = clip(clipIndex);
    BOOL valid = 0;
    if (!c || frameIndex < 0 || c->IsFrameValid(std::uint32_t(frameIndex), &valid) < 0 || !valid)
        return {};
    QSharedPointer<ItemCache> item = m_clipFrameIndex.value(qMakePair(clipIndex, frameIndex));
    QMXSwitcherHash now{};
    if (!item || c->GetFrameHash(std::uint32_t(frameIndex), &now) < 0 || switcherHashDiffers(now, item->hash()))
        return {};
    return item;
}

// The frame is loaded outside the cache's lock: it may come from its file.
COMPtr<IQMXSwitcherFrame> TransferCache::cachedStill(int stillIndex)
{
    const QSharedPointer<ItemCache> item = currentStill(stillIndex);
    return item ? static_cast<FrameCache*>(item.data())->frame() : COMPtr<IQMXSwitcherFrame>();
}

COMPtr<IQMXSwitcherFrame> TransferCache::cachedClipFrame(int clipIndex, int frameIndex)
{
    const QSharedPointer<ItemCache> item = currentClipFrame(clipIndex, frameIndex);
    return item ? static_cast<FrameCache*>(item.data())->frame() : COMPtr<IQMXSwitcherFrame>();
}

bool TransferCache::hasCurrentStill(int stillIndex) { return !currentStill(stillIndex).isNull(); }

bool TransferCache::hasCurrentClipFrame(int clipIndex, int frameIndex)
{
    return !currentClipFrame(clipIndex, frameIndex).isNull();
}

bool TransferCache::hasCurrentClipAudio(int clipIndex)
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    COMPtr<IQMXSwitcherClip> c = clip(clipIndex);
    BOOL valid = 0;
    if (!c || c->IsAudioValid(&valid) < 0 || !valid)
        return false;
    const QSharedPointer<ItemCache> item = m_clipAudioIndex.value(clipIndex);
    QMXSwitcherHash now{};
    return item && c->GetAudioHash(&now) >= 0 && !switcherHashDiffers(now, item->hash());
}

QSharedPointer<CacheJob> TransferCache::copyJob(int type, const QSharedPointer<ItemCache>& item,
                                                const QString& destination, const QMXSwitcherHash& hash,
                                                TransferCacheResult* sink, int first, int second)
{
    auto job = QSharedPointer<CacheJob>::create();
    job->type = type;
    job->name = item->name();
    job->destination = destination;
    job->hash = hash;
    job->sink = sink;
    job->first = first;
    job->second = second;
    post(job);
    return job;
}

QSharedPointer<CacheJob> TransferCache::requestStillCopy(int stillIndex, const QString& destination,
                                                         TransferCacheResult* sink)
{
    QSharedPointer<ItemCache> item;
    QMXSwitcherHash now{};
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        BOOL valid = 0;
        if (!m_stills || stillIndex < 0 || m_stills->IsValid(std::uint32_t(stillIndex), &valid) < 0 || !valid ||
            m_stills->GetHash(std::uint32_t(stillIndex), &now) < 0)
            return {};
        item = m_stillIndex.value(stillIndex);
        if (!item)
            return {};
    }
    return copyJob(CacheJob::CopyIfCurrent, item, destination, now, sink, stillIndex, -1);
}

QSharedPointer<CacheJob> TransferCache::requestClipFrameCopy(int clipIndex, int frameIndex, const QString& destination,
                                                             TransferCacheResult* sink)
{
    QSharedPointer<ItemCache> item;
    QMXSwitcherHash now{};
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        COMPtr<IQMXSwitcherClip> c = clip(clipIndex);
        BOOL valid = 0;
        if (!c || frameIndex < 0 || c->IsValid(&valid) < 0 || !valid ||
            c->GetFrameHash(std::uint32_t(frameIndex), &now) < 0)
            return {};
        item = m_clipFrameIndex.value(qMakePair(clipIndex, frameIndex));
        if (!item)
            return {};
    }
    return copyJob(CacheJob::CopyIfCurrent, item, destination, now, sink, clipIndex, frameIndex);
}

QSharedPointer<CacheJob> TransferCache::requestClipAudioCopy(int clipIndex, const QString& destination,
                                                             TransferCacheResult* sink)
{
    QSharedPointer<ItemCache> item;
    QMXSwitcherHash now{};
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        COMPtr<IQMXSwitcherClip> c = clip(clipIndex);
        BOOL valid = 0;
        if (!c || c->IsAudioValid(&valid) < 0 || !valid)
            return {};
        item = m_clipAudioIndex.value(clipIndex);
        // Only audio the switcher still holds goes into a profile.
        if (!item || c->GetAudioHash(&now) < 0 || switcherHashDiffers(now, item->hash()))
            return {};
    }
    return copyJob(CacheJob::Copy, item, destination, now, sink, clipIndex, -1);
}

void TransferCache::endRequest(const QSharedPointer<CacheJob>& job)
{
    if (!job)
        return;
    unqueue(job);
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->ended = true;
    }
    // The job may have left the worker's list: a waiting queue may go on.
    grantAccess();
}
