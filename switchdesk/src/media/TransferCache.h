// The transfer cache: a copy on local disk of every still, clip frame and
// clip audio a transfer moved since the program started. Previews are read
// from it while the switcher still reports the content hash recorded with
// the item; profile saves have cached items copied into their folders. All
// file work runs in order on the cache's own worker thread; callers only
// look up the in-memory index and post jobs. The folder lives in the user's
// own cache location, one per running program (marked by a lock file the
// program holds beside it), and is emptied at start and on every switcher
// change; folders of programs no longer running are removed at start.
#pragma once

#include "APITypes.h"
#include "COMPtr.h"
#include "SwitcherHash.h"

#include <QAtomicInt>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

class TransferCache;

// What a queue may do with the cache once it was granted access.
class TransferCacheAccess {
public:
    virtual void storeStill(int stillIndex, COMPtr<IQMXSwitcherFrame> frame, QMXSwitcherHash hash) = 0;
    virtual void storeClipFrame(int clipIndex, int frameIndex, COMPtr<IQMXSwitcherFrame> frame,
                                QMXSwitcherHash hash) = 0;
    virtual void storeClipAudio(int clipIndex, COMPtr<IQMXSwitcherAudio> audio, QMXSwitcherHash hash) = 0;
    virtual ~TransferCacheAccess() = default;
};

// A queue waiting for access; called on the granting thread.
class TransferCacheRequest {
public:
    virtual void cacheAccessGranted(TransferCacheAccess* access) = 0;
    virtual ~TransferCacheRequest() = default;
};

// A copy requester; told once whether its copy was made (also false for a
// job that was dropped), unless it ended the request first.
class TransferCacheResult {
public:
    virtual void requestFinished(bool succeeded) = 0;
    virtual ~TransferCacheResult() = default;
};

// One cached item: the SDK object until it is on disk, then its entry file.
class ItemCache {
public:
    ItemCache(TransferCache* owner, const QString& name, const QMXSwitcherHash& hash);
    // Posts the removal of the entry file.
    virtual ~ItemCache();
    ItemCache(const ItemCache&) = delete;
    ItemCache& operator=(const ItemCache&) = delete;
    // Writes the held object to the entry file (worker thread); on success
    // the object is released and reads go to the file.
    virtual bool write() = 0;

    const QString& name() const { return m_name; }
    const QMXSwitcherHash& hash() const { return m_hash; }
    QString path() const;

protected:
    // Writes the held object with writeFile(object, entry path); on success
    // the object is released, otherwise it stays held.
    template <class T, class F>
    bool writeHeld(COMPtr<T>& held, F&& writeFile)
    {
        COMPtr<T> object;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            object = held;
        }
        const QString file = path();
        if (!object || file.isEmpty() || !writeFile(object, file))
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        held.release();
        return true;
    }

    TransferCache* m_owner;
    std::mutex m_mutex;
    QString m_name;
    QMXSwitcherHash m_hash;
};

class FrameCache : public ItemCache {
public:
    FrameCache(TransferCache* owner, const QString& name, const QMXSwitcherHash& hash, COMPtr<IQMXSwitcherFrame> frame);
    bool write() override;
    // The held frame, or the entry file loaded as a frame of the current
    // video mode (each call loads it again); null when neither works.
    COMPtr<IQMXSwitcherFrame> frame();

private:
    COMPtr<IQMXSwitcherFrame> m_frame;
};

class AudioCache : public ItemCache {
public:
    AudioCache(TransferCache* owner, const QString& name, const QMXSwitcherHash& hash, COMPtr<IQMXSwitcherAudio> audio);
    bool write() override;

private:
    COMPtr<IQMXSwitcherAudio> m_audio;
};

// One unit of worker work, shared by the job list and its requester.
struct CacheJob {
    enum Type {
        WriteStill = 0,
        WriteClipFrame = 1,
        WriteClipAudio = 2,
        CopyIfCurrent = 3,
        Copy = 4,
        RemoveEntry = 5,
        RemoveAll = 6
    };
    int type = RemoveAll;
    QString name;
    QString destination;
    QSharedPointer<ItemCache> item;
    QMXSwitcherHash hash{};
    int first = -1;
    int second = -1;
    TransferCacheResult* sink = nullptr;
    std::mutex mutex;
    bool ended = false;
};

// The worker thread and its job list.
class TransferCacheWorker : public QThread {
public:
    TransferCacheWorker();
    // Stops the thread and waits for it; jobs still pending are reported
    // false to their sinks.
    ~TransferCacheWorker() override;

    // Holds the switcher for entry writes and reads, drops every pending job
    // (reporting false to their sinks) and queues the removal of the folder.
    virtual void setSwitcher(IQMXSwitcher* switcher);
    // Appends the job while a switcher is held; otherwise the job is refused
    // and its sink told false. Answers whether it was queued.
    bool post(const QSharedPointer<CacheJob>& job);
    int pendingCount() const;
    COMPtr<IQMXSwitcher> heldSwitcher() const;

    // The folder the entries live in, this program's own; empty when there
    // is none. The first call removes the folders other programs left behind.
    static QString cacheFolder();
    // Makes the folder (owner-only access) when missing; false without one.
    static bool ensureCacheFolder();
    // Removes a file, or a folder with everything in it, never following a
    // symbolic link (a link is removed itself). True when all went.
    static bool removePath(const QString& path);
    static bool copyFile(const QString& source, const QString& destination);
    // Whether the entry file at path is whole and still holds what a copy
    // job was asked for: a frame file or a clip-audio WAV naming its hash.
    static bool entryIsCurrent(const CacheJob& job, const QString& path);

protected:
    void run() override;
    // What the worker calls after each job that was not ended, with the job's
    // mutex held. A plain function rather than a virtual call, so that the
    // worker never reads the object's vtable while a destructor runs.
    using Completion = std::function<void(const QSharedPointer<CacheJob>&, bool)>;
    void setCompletion(Completion completion);
    // Tells the sink false unless the job was ended; takes only the job's mutex.
    static void reportDropped(const QSharedPointer<CacheJob>& job);
    // Takes every occurrence of the job off the list.
    void unqueue(const QSharedPointer<CacheJob>& job);
    void stopWorker();

private:
    bool runJob(CacheJob& job, const QString& folder);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    COMPtr<IQMXSwitcher> m_switcher;
    bool m_stop = false;
    QList<QSharedPointer<CacheJob>> m_jobs;
    Completion m_completion;
};

class TransferCache : public TransferCacheWorker, public TransferCacheAccess {
public:
    // The process-wide cache, made on first use.
    static TransferCache* instance();
    ~TransferCache() override;

    void setSwitcher(IQMXSwitcher* switcher) override;
    IQMXSwitcher* switcher() const;

    // Appends the requester to the waiters and grants access if it may.
    void requestAccess(TransferCacheRequest* request);
    // Takes every wait of the requester off the list (a queue going away).
    void withdrawAccess(TransferCacheRequest* request);

    void storeStill(int stillIndex, COMPtr<IQMXSwitcherFrame> frame, QMXSwitcherHash hash) override;
    void storeClipFrame(int clipIndex, int frameIndex, COMPtr<IQMXSwitcherFrame> frame, QMXSwitcherHash hash) override;
    void storeClipAudio(int clipIndex, COMPtr<IQMXSwitcherAudio> audio, QMXSwitcherHash hash) override;

    // Cached items only while the switcher's hash for the slot is the one
    // recorded with them.
    COMPtr<IQMXSwitcherFrame> cachedStill(int stillIndex);
    COMPtr<IQMXSwitcherFrame> cachedClipFrame(int clipIndex, int frameIndex);
    // The same without loading the frame: whether a copy would be made now.
    bool hasCurrentStill(int stillIndex);
    bool hasCurrentClipFrame(int clipIndex, int frameIndex);
    bool hasCurrentClipAudio(int clipIndex);

    // Copies of current cached items into a profile folder; null when there
    // is nothing current to copy.
    QSharedPointer<CacheJob> requestStillCopy(int stillIndex, const QString& destination, TransferCacheResult* sink);
    QSharedPointer<CacheJob> requestClipFrameCopy(int clipIndex, int frameIndex, const QString& destination,
                                                  TransferCacheResult* sink);
    QSharedPointer<CacheJob> requestClipAudioCopy(int clipIndex, const QString& destination, TransferCacheResult* sink);
    // Ends a copy request: its sink is not called from now on.
    void endRequest(const QSharedPointer<CacheJob>& job);

    // A fresh entry name ("%1.cache"), reserved by creating the file; empty
    // when there is no folder or no free name was found.
    QString newEntryName();

protected:
    TransferCache();
    void completeRequest(const QSharedPointer<CacheJob>& job, bool result);

private:
    void grantAccess();
    COMPtr<IQMXSwitcherClip> clip(int clipIndex) const;
    // The entry of a valid slot whose hash is still the switcher's; null otherwise.
    QSharedPointer<ItemCache> currentStill(int stillIndex);
    QSharedPointer<ItemCache> currentClipFrame(int clipIndex, int frameIndex);
    QSharedPointer<CacheJob> copyJob(int type, const QSharedPointer<ItemCache>& item, const QString& destination,
                                     const QMXSwitcherHash& hash, TransferCacheResult* sink, int first, int second);

    mutable std::mutex m_cacheMutex;
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherMediaPool> m_pool;
    COMPtr<IQMXSwitcherStills> m_stills;
    QAtomicInt m_nameCounter;
    QMap<int, QSharedPointer<ItemCache>> m_stillIndex;
    QMap<QPair<int, int>, QSharedPointer<ItemCache>> m_clipFrameIndex;
    QMap<int, QSharedPointer<ItemCache>> m_clipAudioIndex;
    QList<TransferCacheRequest*> m_waiters;
};
