// The transfer cache against the simulated switcher: entries written on the
// worker and served only while the switcher's hash matches, copies for
// profiles (clip audio hash-checked too), back-pressure on waiting queues,
// disconnects that drop jobs and tell their sinks, a wipe that never follows
// links, a folder of its own for every running program (the others' left
// alone, those of programs no longer running removed at start), a
// destructor that joins its worker, and a program that quits while the
// process-wide cache still writes.
#include "ClipAudioFile.h"
#include "MediaTestSupport.h"
#include "SwitcherFrameIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <iostream>

#include <memory>

using namespace testsupport;
using namespace mediatest;

namespace {

class CacheTest : public SimTest {
public:
    void SetUp() override
    {
        SimTest::SetUp();
        cache = std::make_unique<TestCache>();
        cache->setSwitcher(switcher.get());
        ASSERT_TRUE(cacheBarrier(*cache));
    }
    void TearDown() override
    {
        cache.reset();
        SimTest::TearDown();
    }
    std::unique_ptr<TestCache> cache;
    QTemporaryDir profile;
};

class CountingWaiter : public TransferCacheRequest {
public:
    void cacheAccessGranted(TransferCacheAccess* access) override
    {
        granted = access;
        ++grants;
    }
    std::atomic<int> grants{0};
    std::atomic<TransferCacheAccess*> granted{nullptr};
};

// Another run of this test program, on the same account, as a second
// instance of the program: "hold" claims its cache folder, leaves an entry in
// it and keeps running until its input closes; "start" only claims its folder
// (which cleans up after programs no longer running) and ends.
class PeerInstance {
public:
    explicit PeerInstance(const QString& role)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SD_CACHE_PEER"), role);
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments(
            {QStringLiteral("--gtest_filter=CachePeer.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~PeerInstance()
    {
        m_process.kill();
        m_process.waitForFinished(-1);
    }
    // The folder the peer reported; empty when it never did.
    QString folder()
    {
        const QByteArray marker = "peer cache folder: ";
        while (m_process.state() != QProcess::NotRunning || m_process.canReadLine()) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(-1))
                break;
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith(marker))
                    return QString::fromUtf8(line.mid(marker.size()));
            }
        }
        return {};
    }
    // Ends the peer the way a crash would: nothing of it cleans up.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(-1);
    }
    bool finish() { return m_process.waitForFinished(-1) && m_process.exitCode() == 0; }

private:
    QProcess m_process;
};

} // namespace

// The body of a peer instance; skipped unless a test started it as one.
TEST(CachePeer, DISABLED_Instance)
{
    const QString role = qEnvironmentVariable("SD_CACHE_PEER");
    if (role.isEmpty())
        GTEST_SKIP();
    ASSERT_TRUE(TransferCacheWorker::ensureCacheFolder());
    const QString folder = TransferCacheWorker::cacheFolder();
    if (role == QLatin1String("hold")) {
        QFile entry(folder + "/peer.cache");
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("in use");
        entry.close();
    }
    std::printf("peer cache folder: %s\n", qPrintable(folder));
    std::fflush(stdout);
    if (role == QLatin1String("hold")) {
        std::string line;
        while (std::getline(std::cin, line)) {}
    }
}

TEST_F(CacheTest, EveryInstanceWipesOnlyItsOwnFolderAndStaleFoldersGoAtStart)
{
    const QString own = TransferCacheWorker::cacheFolder();
    ASSERT_FALSE(own.isEmpty());
    const QString ownEntry = cache->newEntryName();
    ASSERT_FALSE(ownEntry.isEmpty());

    PeerInstance first(QStringLiteral("hold"));
    const QString firstFolder = first.folder();
    ASSERT_FALSE(firstFolder.isEmpty());
    EXPECT_NE(own, firstFolder);
    EXPECT_EQ(QFileInfo(own).absolutePath(), QFileInfo(firstFolder).absolutePath());
    EXPECT_EQ(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner,
              QFileInfo(firstFolder).permissions() &
                  (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                   QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));

    // A switcher change here empties this instance's cache, not the other's.
    cache->setSwitcher(nullptr);
    cache->setSwitcher(switcher.get());
    ASSERT_TRUE(cacheBarrier(*cache));
    EXPECT_FALSE(QFileInfo::exists(own + '/' + ownEntry));
    EXPECT_TRUE(QFileInfo::exists(firstFolder + "/peer.cache"));

    // An instance that started meanwhile leaves a running one's folder alone.
    {
        PeerInstance second(QStringLiteral("start"));
        const QString secondFolder = second.folder();
        EXPECT_FALSE(secondFolder.isEmpty());
        EXPECT_NE(firstFolder, secondFolder);
        EXPECT_TRUE(second.finish());
    }
    EXPECT_TRUE(QFileInfo::exists(firstFolder + "/peer.cache"));

    // Killed, the first leaves its folder behind, with a link to something
    // precious in it; the next start removes the folder but not what the
    // link points at, and never this running instance's folder.
    first.kill();
    QTemporaryDir outside;
    const QString keep = outside.filePath(QStringLiteral("keep.txt"));
    QFile precious(keep);
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("precious");
    precious.close();
    ASSERT_TRUE(QFile::link(outside.path(), firstFolder + "/dirlink"));
    ASSERT_TRUE(QFile::link(keep, firstFolder + "/filelink.cache"));
    ASSERT_TRUE(TransferCacheWorker::ensureCacheFolder());
    ASSERT_TRUE(QFile(own + "/mine.cache").open(QIODevice::WriteOnly));
    {
        PeerInstance third(QStringLiteral("start"));
        EXPECT_FALSE(third.folder().isEmpty());
        EXPECT_TRUE(third.finish());
    }
    EXPECT_FALSE(QFileInfo::exists(firstFolder));
    EXPECT_FALSE(QFileInfo(firstFolder).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(firstFolder + ".lock"));
    EXPECT_TRUE(QFile::exists(keep));
    EXPECT_TRUE(QFileInfo::exists(own + "/mine.cache"));
}

TEST_F(CacheTest, StillEntryIsServedWhileTheSwitcherKeepsItsHash)
{
    const COMPtr<IQMXSwitcherFrame> frame = makeFrame(switcher, 1);
    ASSERT_TRUE(putStill(switcher, 3, frame));
    const QMXSwitcherHash hash = stillHash(switcher, 3);

    cache->storeStill(3, frame, hash);
    // Usable at once: the frame itself until it is on disk.
    EXPECT_TRUE(cache->cachedStill(3));
    ASSERT_TRUE(cacheBarrier(*cache));
    const QStringList entries = cacheEntries();
    ASSERT_EQ(1, entries.size());
    const QString entry = TransferCacheWorker::cacheFolder() + '/' + entries.first();
    EXPECT_TRUE(frameFileMatchesHash(entry, hash));
    const COMPtr<IQMXSwitcherFrame> fromDisk = cache->cachedStill(3);
    ASSERT_TRUE(fromDisk);
    EXPECT_NE(frame.get(), fromDisk.get());
    EXPECT_FALSE(cache->cachedStill(4));

    // A copy for a profile while it is current.
    ResultSink copied;
    const QString dest = profile.filePath("media/still3.png");
    ASSERT_TRUE(cache->requestStillCopy(3, dest, &copied));
    ASSERT_TRUE(copied.wait());
    EXPECT_EQ(1, copied.result.load());
    EXPECT_TRUE(frameFileMatchesHash(dest, hash));
    // An existing destination is never overwritten.
    ResultSink again;
    ASSERT_TRUE(cache->requestStillCopy(3, dest, &again));
    ASSERT_TRUE(again.wait());
    EXPECT_EQ(0, again.result.load());

    // The switcher's slot changes: the entry no longer counts, and a copy
    // request (posted with the new hash) fails its check.
    ASSERT_TRUE(putStill(switcher, 3, makeFrame(switcher, 2)));
    EXPECT_FALSE(cache->cachedStill(3));
    ResultSink stale;
    ASSERT_TRUE(cache->requestStillCopy(3, profile.filePath("stale.png"), &stale));
    ASSERT_TRUE(stale.wait());
    EXPECT_EQ(0, stale.result.load());
    EXPECT_FALSE(QFile::exists(profile.filePath("stale.png")));
}

TEST_F(CacheTest, StoringASlotAgainRemovesTheFirstEntry)
{
    const COMPtr<IQMXSwitcherFrame> frame = makeFrame(switcher, 5);
    ASSERT_TRUE(putStill(switcher, 3, frame));
    const QMXSwitcherHash hash = stillHash(switcher, 3);
    cache->storeStill(3, frame, hash);
    ASSERT_TRUE(cacheBarrier(*cache));
    const QStringList first = cacheEntries();
    ASSERT_EQ(1, first.size());
    cache->storeStill(3, frame, hash);
    ASSERT_TRUE(cacheBarrier(*cache));
    const QStringList second = cacheEntries();
    ASSERT_EQ(1, second.size());
    EXPECT_NE(first, second);
    EXPECT_TRUE(cache->cachedStill(3));
}

TEST_F(CacheTest, AWaitingQueueIsGrantedOnlyOnceFewerThanThreeJobsWait)
{
    HoldingSink holder;
    ASSERT_TRUE(holdWorker(*cache, holder));
    for (int i = 0; i < 3; ++i) {
        auto job = QSharedPointer<CacheJob>::create();
        job->type = CacheJob::RemoveEntry;
        ASSERT_TRUE(cache->post(job));
    }
    CountingWaiter first, second;
    cache->requestAccess(&first);
    cache->requestAccess(&second);
    EXPECT_EQ(0, first.grants.load());
    holder.release();
    // The held job's own completion still sees 3 waiting; the next one
    // brings the count below 3 and serves the first waiter only; the next
    // serves the second.
    ASSERT_TRUE(waitFor([&] { return second.grants.load() == 1; }));
    EXPECT_EQ(1, first.grants.load());
    EXPECT_EQ(static_cast<TransferCacheAccess*>(cache.get()), first.granted.load());
    // With nothing waiting in the worker a request is granted at once.
    CountingWaiter third;
    ASSERT_TRUE(cacheBarrier(*cache));
    cache->requestAccess(&third);
    EXPECT_EQ(1, third.grants.load());
    cache->requestAccess(nullptr);
}

// A granted queue whose transfer is then cancelled stores nothing, so no
// completion follows its grant: every waiter must be let in once the worker
// has room, or the last ones wait for ever. A queue asking twice waits once.
TEST_F(CacheTest, EveryWaiterIsServedOnceTheWorkerHasRoomThoughNoneStores)
{
    HoldingSink holder;
    ASSERT_TRUE(holdWorker(*cache, holder));
    for (int i = 0; i < 3; ++i) {
        auto job = QSharedPointer<CacheJob>::create();
        job->type = CacheJob::RemoveEntry;
        ASSERT_TRUE(cache->post(job));
    }
    CountingWaiter waiters[5];
    for (auto& w : waiters)
        cache->requestAccess(&w);
    cache->requestAccess(&waiters[0]);
    holder.release();
    ASSERT_TRUE(cacheBarrier(*cache));
    ASSERT_TRUE(waitFor([&] {
        for (auto& w : waiters)
            if (w.grants.load() == 0)
                return false;
        return true;
    }));
    for (auto& w : waiters)
        EXPECT_EQ(1, w.grants.load());
}

TEST_F(CacheTest, EndedRequestIsNeverReported)
{
    const COMPtr<IQMXSwitcherFrame> frame = makeFrame(switcher, 7);
    ASSERT_TRUE(putStill(switcher, 1, frame));
    cache->storeStill(1, frame, stillHash(switcher, 1));
    HoldingSink holder;
    ASSERT_TRUE(holdWorker(*cache, holder));
    ResultSink abandoned;
    const QSharedPointer<CacheJob> job = cache->requestStillCopy(1, profile.filePath("x.png"), &abandoned);
    ASSERT_TRUE(job);
    cache->endRequest(job);
    holder.release();
    ASSERT_TRUE(cacheBarrier(*cache));
    EXPECT_EQ(0, abandoned.calls.load());
    EXPECT_FALSE(QFile::exists(profile.filePath("x.png")));
    // Ending a finished request only marks it.
    ResultSink done;
    const QSharedPointer<CacheJob> finished = cache->requestStillCopy(1, profile.filePath("y.png"), &done);
    ASSERT_TRUE(finished && done.wait());
    cache->endRequest(finished);
    EXPECT_TRUE(finished->ended);
    EXPECT_EQ(1, done.calls.load());
}

TEST_F(CacheTest, DisconnectDropsJobsTellsTheirSinksAndEmptiesEverything)
{
    const COMPtr<IQMXSwitcherFrame> frame = makeFrame(switcher, 9);
    ASSERT_TRUE(putStill(switcher, 2, frame));
    cache->storeStill(2, frame, stillHash(switcher, 2));
    ASSERT_TRUE(cacheBarrier(*cache));
    ASSERT_FALSE(cacheEntries().isEmpty());

    HoldingSink holder;
    ASSERT_TRUE(holdWorker(*cache, holder));
    ResultSink dropped;
    ASSERT_TRUE(cache->requestStillCopy(2, profile.filePath("d.png"), &dropped));

    cache->setSwitcher(nullptr);
    // The dropped copy is told at once, not left waiting for ever.
    EXPECT_EQ(1, dropped.calls.load());
    EXPECT_EQ(0, dropped.result.load());
    holder.release();
    EXPECT_FALSE(cache->cachedStill(2));
    EXPECT_FALSE(cache->requestStillCopy(2, profile.filePath("e.png"), &dropped));
    ASSERT_TRUE(waitFor([] { return !QFileInfo::exists(TransferCacheWorker::cacheFolder()); }));

    // A job posted without a switcher is refused and its sink told false.
    ResultSink refused;
    auto job = QSharedPointer<CacheJob>::create();
    job->type = CacheJob::Copy;
    job->sink = &refused;
    EXPECT_FALSE(cache->post(job));
    EXPECT_EQ(0, refused.result.load());
}

TEST_F(CacheTest, FolderIsPrivateAndTheWipeNeverFollowsLinks)
{
    const QString folder = TransferCacheWorker::cacheFolder();
    EXPECT_TRUE(folder.startsWith(qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + "/.cache")));
    const QString name = cache->newEntryName();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner,
              QFileInfo(folder).permissions() &
                  (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                   QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_TRUE(name.endsWith(".cache"));
    EXPECT_NE(name, cache->newEntryName());

    QTemporaryDir outside;
    const QString keep = outside.filePath("keep.txt");
    QFile f(keep);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("precious");
    f.close();
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    ASSERT_TRUE(QFile::link(outside.path(), folder + "/sub/dirlink"));
    ASSERT_TRUE(QFile::link(keep, folder + "/filelink.cache"));

    cache->setSwitcher(nullptr);
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink(); }));
    EXPECT_TRUE(QFile::exists(keep));
    EXPECT_TRUE(QFileInfo::exists(outside.path()));
}

TEST_F(CacheTest, ClipAudioCopiesOnlyWhileTheSwitcherHoldsThatAudio)
{
    const COMPtr<IQMXSwitcherAudio> audio = makeAudio(switcher, 4800, 1);
    ASSERT_TRUE(putClipAudio(switcher, 0, audio));
    COMPtr<IQMXSwitcherClip> clip;
    ASSERT_EQ(S_OK, pool()->GetClip(0, clip.releaseAndGetAddressOf()));
    QMXSwitcherHash hash{};
    ASSERT_EQ(S_OK, clip->GetAudioHash(&hash));

    cache->storeClipAudio(0, audio, hash);
    EXPECT_TRUE(cache->hasCurrentClipAudio(0));
    EXPECT_FALSE(cache->hasCurrentClipAudio(1));
    ResultSink copied;
    const QString dest = profile.filePath("clip0.wav");
    ASSERT_TRUE(cache->requestClipAudioCopy(0, dest, &copied));
    ASSERT_TRUE(copied.wait());
    EXPECT_EQ(1, copied.result.load());
    EXPECT_TRUE(ClipAudioFile::loadIfHashMatches(dest, pool().get(), hash));

    // Another audio replaces it on the switcher: no preview, and no copy of
    // the stale file into a profile either.
    ASSERT_TRUE(putClipAudio(switcher, 0, makeAudio(switcher, 4800, 2)));
    EXPECT_FALSE(cache->hasCurrentClipAudio(0));
    ResultSink stale;
    EXPECT_FALSE(cache->requestClipAudioCopy(0, profile.filePath("stale.wav"), &stale));
    EXPECT_EQ(0, stale.calls.load());
}

// A clip-audio entry that is not whole (its write was cut off by a full
// disk) or not the audio its record names is never copied into a profile as
// if it were: the copy is told as failed, as a damaged frame entry's is.
TEST_F(CacheTest, AClipAudioEntryThatIsNotWholeIsNeverCopied)
{
    const COMPtr<IQMXSwitcherAudio> audio = makeAudio(switcher, 4800, 1);
    ASSERT_TRUE(putClipAudio(switcher, 0, audio));
    COMPtr<IQMXSwitcherClip> clip;
    ASSERT_EQ(S_OK, pool()->GetClip(0, clip.releaseAndGetAddressOf()));
    QMXSwitcherHash hash{};
    ASSERT_EQ(S_OK, clip->GetAudioHash(&hash));
    const COMPtr<IQMXSwitcherAudio> other = makeAudio(switcher, 4800, 2);
    QMXSwitcherHash otherHash = hash;
    otherHash.data[0] ^= 0xff;

    const struct {
        const char* what;
        std::function<void(const QString&)> damage;
    } cases[] = {
        {"left empty", [](const QString& entry) { QFile::resize(entry, 0); }},
        {"cut in half", [](const QString& entry) { QFile::resize(entry, QFileInfo(entry).size() / 2); }},
        {"another audio's file",
         [&](const QString& entry) { ASSERT_TRUE(ClipAudioFile::writeWav(entry, other.get(), otherHash)); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cache->storeClipAudio(0, audio, hash);
        ASSERT_TRUE(cacheBarrier(*cache));
        const QStringList entries = cacheEntries();
        ASSERT_EQ(1, entries.size());
        const QString entry = TransferCacheWorker::cacheFolder() + '/' + entries.first();
        ASSERT_TRUE(ClipAudioFile::wavFileMatchesHash(entry, hash));
        c.damage(entry);
        EXPECT_FALSE(ClipAudioFile::wavFileMatchesHash(entry, hash));

        ResultSink copied;
        const QString dest = profile.filePath(QStringLiteral("clip0-%1.wav").arg(n++));
        ASSERT_TRUE(cache->requestClipAudioCopy(0, dest, &copied));
        ASSERT_TRUE(copied.wait());
        EXPECT_EQ(0, copied.result.load());
        EXPECT_FALSE(QFile::exists(dest));
    }
}

TEST_F(CacheTest, DestroyingTheCacheJoinsItsWorkerAndReportsWhatWasLeft)
{
    const COMPtr<IQMXSwitcherFrame> frame = makeFrame(switcher, 11);
    ASSERT_TRUE(putStill(switcher, 6, frame));
    const QMXSwitcherHash hash = stillHash(switcher, 6);
    ResultSink last;
    for (int i = 0; i < 4; ++i)
        cache->storeStill(6, frame, hash);
    ASSERT_TRUE(cacheBarrier(*cache));
    cache->storeStill(6, frame, hash);
    ASSERT_TRUE(cache->requestStillCopy(6, profile.filePath("late.png"), &last));
    cache.reset(); // would abort if the thread were still running
    EXPECT_EQ(1, last.calls.load());
}

// The body of a program quitting while the process-wide cache writes; run
// only as the child of the test below. The worker is held inside a job until
// the quit begins (this post routine is added after the cache's own, so it
// runs first), then writes frames while the program goes down.
class QuittingProgram : public CacheTest {};

TEST_F(QuittingProgram, DISABLED_StoresStillsAndQuits)
{
    if (qEnvironmentVariable("SD_CACHE_PEER") != QLatin1String("quit"))
        GTEST_SKIP();
    TransferCache* shared = TransferCache::instance();
    shared->setSwitcher(switcher.get());
    static HoldingSink holder;
    ASSERT_TRUE(holdWorker(*shared, holder));
    for (int i = 0; i < 4; ++i)
        shared->storeStill(i, makeFrame(switcher, std::uint8_t(i)), QMXSwitcherHash{});
    qAddPostRoutine([] { holder.release(); });
}

TEST(CacheQuit, AProgramQuittingWhileTheCacheWritesEndsCleanly)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SD_CACHE_PEER"), QStringLiteral("quit"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QuittingProgram.*"),
                                                          QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(-1));
    EXPECT_EQ(QProcess::NormalExit, child.exitStatus());
    EXPECT_EQ(0, child.exitCode());
}
