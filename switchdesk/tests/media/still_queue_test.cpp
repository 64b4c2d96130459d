// The still queue against the simulated switcher in manual time: an upload
// starts exactly once whatever order its lock, cache access and file arrive
// in; the replacement and ordering rules; outcomes, failures, throttling and
// progress; a hash that cannot be read still ends the transfer; and a
// stress run of 200 transfers queued from two threads while another client
// changes the stills.
#include "MediaTestSupport.h"
#include "StillQueue.h"
#include "SwitcherFrameIO.h"
#include "TransferQueue.h"
#include "ImageScaling.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace testsupport;
using namespace mediatest;

namespace {

// The top bit marks an HRESULT as a failure. The cast is needed because the unsigned literal does
// not fit a signed 32-bit value.
const HRESULT kFail = static_cast<HRESULT>(0x80004005u);

class StillQueueTest : public SimTest {
public:
    void SetUp() override
    {
        // The base class goes first, since the lines below already use its simulator and switcher.
        SimTest::SetUp();
        // The rescaler the main window starts for the whole program.
        startGdiplus();
        // calls() counts entries of this log, so it has to be on before any transfer is queued.
        sim().setCallLogEnabled(true);
        TransferCache::instance()->setSwitcher(switcher.get());
        // Lets the cache worker finish what the new switcher gave it before the queue exists, so
        // that each test starts with an idle cache.
        ASSERT_TRUE(cacheBarrier(*TransferCache::instance()));
        queue = std::make_unique<StillQueue>();
        queue->setSwitcher(switcher.get());
        QObject::connect(queue.get(), &StillQueue::lockStatus, [this](bool locked) { lockLog.append(locked); });
        png = dir.filePath("Logo.final.png");
        QImage image(640, 480, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        // The painter is a temporary and ends with this statement, so the drawing is finished
        // before the image is saved.
        QPainter(&image).fillRect(100, 100, 200, 100, Qt::yellow);
        ASSERT_TRUE(image.save(png));
    }
    void TearDown() override
    {
        // The queue goes first, while the switcher and the cache it uses are still there. The
        // cache then lets go of the switcher and its worker is waited for before the base class
        // tears the simulator down.
        queue.reset();
        TransferCache::instance()->setSwitcher(nullptr);
        cacheBarrier(*TransferCache::instance());
        sim().setCallLogEnabled(false);
        SimTest::TearDown();
    }

    QSharedPointer<StillTransfer> upload(int index, const QString& file = {})
    {
        // An empty file name stands for the fixture's own picture, so a test names a file only
        // when the content matters.
        auto t = StillTransfer::createUpload(index, QUrl::fromLocalFile(file.isEmpty() ? png : file), {});
        watch(t, QString("up%1").arg(index));
        return t;
    }
    QSharedPointer<StillTransfer> download(int index)
    {
        auto t = StillTransfer::createDownload(index);
        watch(t, QString("down%1").arg(index));
        return t;
    }
    // Records how a transfer ended as label:result, for example up5:0. In these tests 0 is
    // completed, 1 failed and 2 cancelled. Connect before queueing, because a transfer can end
    // inside enqueue().
    void watch(const QSharedPointer<StillTransfer>& t, const QString& label)
    {
        QObject::connect(t.data(), &StillTransfer::complete,
                         [this, label](QSharedPointer<StillTransfer>, TransferResult r, COMPtr<IQMXSwitcherFrame> f,
                                       QMXSwitcherHash h) {
                             ended.append(QString("%1:%2").arg(label).arg(int(r)));
                             lastFrame = f;
                             lastHash = h;
                         });
    }
    // Runs the switcher's clock (and real time, for the file loads and the
    // cache worker) until the condition holds.
    bool runUntil(const std::function<bool()>& condition)
    {
        // Each poll moves the switcher by one frame and lets the results settle before it looks at
        // the condition. A test that must hold the switcher still uses waitFor() directly.
        return waitFor([&] {
            sim().advanceFrames(1);
            settle();
            return condition();
        });
    }
    // Counts logged calls on the stills pool whose argument starts with the prefix. The method
    // name must match exactly, so Lock does not count PriorityLock. An empty prefix matches every
    // argument, and the prefix 1 also matches slot 12.
    int calls(const char* method, const std::string& argumentPrefix = {})
    {
        int n = 0;
        for (const auto& c : sim().callLog())
            if (c.path == "mediapool/stills" && c.method == method && c.argument.rfind(argumentPrefix, 0) == 0)
                ++n;
        return n;
    }

    QTemporaryDir dir;
    QString png;
    std::unique_ptr<StillQueue> queue;
    QStringList ended;
    QList<bool> lockLog;
    // Frame and hash of the transfer that ended last; each end overwrites them.
    COMPtr<IQMXSwitcherFrame> lastFrame;
    QMXSwitcherHash lastHash{};
};

// Holds Qt's global pool busy so that a file load waits for release().
class PoolBlocker {
public:
    PoolBlocker()
    {
        m_max = QThreadPool::globalInstance()->maxThreadCount();
        // With a single thread allowed, one waiting job is enough to hold up all later work in the
        // pool.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] {
            m_started.release();
            m_gate.acquire();
        });
        // Returns only once the job occupies the thread, so a load queued after the constructor is
        // sure to wait.
        m_started.acquire();
    }
    ~PoolBlocker()
    {
        release();
        // The job uses this object's gates, so it must be over before they are destroyed. Only
        // then is the old thread limit put back.
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(m_max);
    }
    void release()
    {
        // A test may release early and the destructor releases again; the flag keeps the gate from
        // being opened twice.
        if (!m_released) {
            m_released = true;
            m_gate.release();
        }
    }

private:
    int m_max = 1;
    bool m_released = false;
    Gate m_started, m_gate;
};

// Holds the cache worker inside a result with three jobs waiting, so that
// no queue is granted access until release().
class CacheBlocker {
public:
    CacheBlocker()
    {
        holdWorker(*TransferCache::instance(), m_holder);
        // These jobs cannot run while the worker is held, so they keep the cache's waiting list
        // from being empty.
        for (int i = 0; i < 3; ++i) {
            auto job = QSharedPointer<CacheJob>::create();
            job->type = CacheJob::RemoveEntry;
            TransferCache::instance()->post(job);
        }
    }
    ~CacheBlocker() { release(); }
    void release()
    {
        // As in PoolBlocker, the flag makes a second release from the destructor harmless.
        if (!m_released) {
            m_released = true;
            m_holder.release();
        }
    }

private:
    HoldingSink m_holder;
    bool m_released = false;
};

} // namespace

TEST_F(StillQueueTest, UploadStartsOnceWhateverOrderLockAccessAndFileArrive)
{
    // All six orders of three events: 0 frees the lock, 1 lets the cache grant access, 2 lets the
    // file load.
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::PrintToString(order));
        sim().clearCallLog();
        ended.clear();
        auto* device = new qmxsim::DeviceControl(sim().device());
        // While another client holds the lock, the queue's own request stays open until step 0.
        ASSERT_EQ(S_OK, device->lockAsOtherClient("mediapool/stills", true));
        settle();
        {
            // Both blockers stand before the transfer is queued, so none of the three conditions
            // can be met early. Leaving the scope releases whatever is still held, ready for the
            // next order.
            PoolBlocker load;
            CacheBlocker access;
            const auto t = upload(5);
            queue->enqueue(t);
            // The lock is requested inside enqueue(), without waiting for the file or the cache.
            EXPECT_EQ(1, calls("PriorityLock", "5"));
            for (int step : order) {
                if (step == 0) {
                    device->lockAsOtherClient("mediapool/stills", false);
                    // Every round ends with false in the lock log, so a last entry of true can
                    // only be this round's grant.
                    ASSERT_TRUE(runUntil([&] { return !lockLog.isEmpty() && lockLog.last(); }));
                } else if (step == 1) {
                    access.release();
                    ASSERT_TRUE(waitFor([] { return TransferCache::instance()->pendingCount() == 0; }));
                } else {
                    load.release();
                    QThreadPool::globalInstance()->waitForDone();
                }
                settle();
                // After the last step the upload is free to start, so its absence is checked only
                // after the first two.
                if (step != order.back()) {
                    EXPECT_EQ(0, calls("Upload")) << "started before all three arrived";
                }
            }
            // Uses waitFor() and not runUntil(): the start must follow from the three events
            // without the switcher's clock moving.
            ASSERT_TRUE(waitFor([&] { return calls("Upload") > 0; }));
            EXPECT_EQ(1, calls("Upload", "5 Logo"));
            ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
            EXPECT_EQ(QStringList{"up5:0"}, ended);
            // Counted again after the end, to catch a second start that came late.
            EXPECT_EQ(1, calls("Upload"));
            EXPECT_FALSE(switcherHashDiffers(lastHash, stillHash(switcher, 5)));
            EXPECT_EQ(t->frame().get(), lastFrame.get());
        }
        delete device;
        // Lets the returned lock reach the log before the next order begins.
        settle();
    }
    // The last upload is cached, as a frame file carrying its hash, until
    // the switcher's slot changes.
    ASSERT_TRUE(cacheBarrier(*TransferCache::instance()));
    EXPECT_TRUE(TransferCache::instance()->cachedStill(5));
    bool matched = false;
    // Looks through the whole cache folder for a file with the right hash, so the test does not
    // depend on how entries are named.
    for (const QString& e : cacheEntries())
        matched = matched || frameFileMatchesHash(TransferCacheWorker::cacheFolder() + '/' + e, lastHash);
    EXPECT_TRUE(matched);
    ASSERT_TRUE(putStill(switcher, 5, makeFrame(switcher, 40)));
    EXPECT_FALSE(TransferCache::instance()->cachedStill(5));
    // One pair of true and false for each of the six orders: the lock was granted once and given
    // back once every time.
    EXPECT_EQ((QList<bool>{true, false, true, false, true, false, true, false, true, false, true, false}), lockLog);
}

TEST_F(StillQueueTest, AnUploadReplacesTheDownloadAtTheHeadAndEveryTransferOfItsSlot)
{
    ASSERT_TRUE(putStill(switcher, 5, makeFrame(switcher, 1)));
    ASSERT_TRUE(putStill(switcher, 2, makeFrame(switcher, 2)));
    sim().clearCallLog();

    // Slot 5 downloading, then an upload for slot 5.
    queue->enqueue(download(5));
    // The download must really be running, otherwise the upload would replace a waiting transfer
    // and there would be nothing to cancel on the switcher.
    ASSERT_TRUE(runUntil([&] { return calls("Download", "5") == 1; }));
    queue->enqueue(upload(5));
    // Checked without running the clock: the cancelled download is reported inside enqueue(), and
    // the lock for the upload is requested there as well.
    EXPECT_EQ(QStringList{"down5:2"}, ended);
    EXPECT_EQ(1, calls("CancelTransfer"));
    EXPECT_EQ(1, calls("PriorityLock", "5"));
    ASSERT_TRUE(runUntil([&] { return ended.size() == 2; }));
    EXPECT_EQ((QStringList{"down5:2", "up5:0"}), ended);

    // Slot 2 downloading, slot 3 waiting: the upload of 5 cancels the running
    // download of 2 only; 3 follows the upload.
    ended.clear();
    queue->enqueue(download(2));
    queue->enqueue(download(3));
    ASSERT_TRUE(runUntil([&] { return calls("Download", "2") == 1; }));
    queue->enqueue(upload(5));
    ASSERT_TRUE(runUntil([&] { return ended.size() == 3; }));
    EXPECT_EQ((QStringList{"down2:2", "up5:0", "down3:2"}), ended); // slot 3 holds nothing: cancelled

    // Two uploads for one slot: the first is replaced before it starts.
    ended.clear();
    // Starts the count afresh, so that the single Upload call checked below belongs to this pair.
    sim().clearCallLog();
    queue->enqueue(upload(5));
    queue->enqueue(upload(5));
    ASSERT_TRUE(runUntil([&] { return ended.size() == 2; }));
    // Both transfers carry the label up5. The first entry is the replaced one, cancelled without
    // an Upload call, and the second is the one that ran.
    EXPECT_EQ((QStringList{"up5:2", "up5:0"}), ended);
    EXPECT_EQ(1, calls("Upload"));
}

TEST_F(StillQueueTest, UploadsGoBeforeWaitingDownloadsInTheirOrder)
{
    ASSERT_TRUE(putStill(switcher, 3, makeFrame(switcher, 30)));
    ASSERT_TRUE(putStill(switcher, 4, makeFrame(switcher, 31)));
    qmxsim::DeviceControl device = sim().device();
    // With the lock held elsewhere nothing can finish, so all five transfers are in the queue
    // before the first one runs.
    ASSERT_EQ(S_OK, device.lockAsOtherClient("mediapool/stills", true));
    queue->enqueue(upload(9));
    queue->enqueue(download(3));
    queue->enqueue(download(4));
    queue->enqueue(upload(1));
    queue->enqueue(upload(2));
    EXPECT_EQ(5, queue->pendingCount());
    device.lockAsOtherClient("mediapool/stills", false);
    ASSERT_TRUE(runUntil([&] { return ended.size() == 5; }));
    // Uploads 1 and 2 were queued last but pass the waiting downloads 3 and 4. Within each kind
    // the order of queueing is kept.
    EXPECT_EQ((QStringList{"up9:0", "up1:0", "up2:0", "down3:0", "down4:0"}), ended);
    // Each transfer takes a lock of its own; the lock is not kept from one to the next.
    EXPECT_EQ(5, lockLog.count(true));
}

TEST_F(StillQueueTest, OutcomesOfOtherSlotsAreIgnoredAndCancelEndsTheHead)
{
    ASSERT_TRUE(putStill(switcher, 6, makeFrame(switcher, 3)));
    sim().clearCallLog();
    // The switcher will cancel the upload a few frames after it starts.
    ASSERT_EQ(S_OK, sim().device().forceTransferOutcome("mediapool/stills", qmxMediaPoolEventTransferCancelled, 4));
    const auto up = upload(6);
    queue->enqueue(up);
    queue->enqueue(download(6));
    // Settles without advancing frames. The forced cancel is counted in frames, so the upload
    // stays in progress while the test sends its own notifications.
    ASSERT_TRUE(waitFor([&] {
        settle();
        return calls("Upload") == 1;
    }));
    // An outcome naming another slot, and a code that is no outcome, change nothing.
    queue->notify(qmxMediaPoolEventTransferCompleted, up->frame(), 7);
    // Here the slot is the right one, so only the event code can make the queue ignore it.
    queue->notify(qmxMediaPoolEventHashChanged, up->frame(), 6);
    EXPECT_TRUE(ended.isEmpty());
    // The count includes the running transfer as well as the waiting one.
    EXPECT_EQ(2, queue->pendingCount());
    ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ("up6:2", ended.first());
    // The lock went back, and the download that followed ran.
    ASSERT_TRUE(runUntil([&] { return ended.size() == 2; }));
    EXPECT_EQ("down6:0", ended.at(1));
    EXPECT_EQ(0, queue->pendingCount());
    EXPECT_EQ((QList<bool>{true, false, true, false}), lockLog);
}

TEST_F(StillQueueTest, FailuresEndTheHeadAndTheNextOneRuns)
{
    ASSERT_TRUE(putStill(switcher, 1, makeFrame(switcher, 4)));
    sim().clearCallLog();
    // A refused lock fails at once, inside enqueue; the next is tried at once.
    sim().injectFault("mediapool/stills", "PriorityLock", kFail, 1);
    queue->enqueue(upload(8));
    EXPECT_EQ(QStringList{"up8:1"}, ended);
    // A file that is no image fails once its load ends.
    const QString junk = dir.filePath("junk.png");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("nope");
    f.close();
    // A refused upload call fails (the junk file never gets that far).
    sim().injectFault("mediapool/stills", "Upload", kFail, 1);
    queue->enqueue(upload(8, junk));
    queue->enqueue(upload(9));
    // An empty slot: cancelled without a download request.
    queue->enqueue(download(12));
    queue->enqueue(download(1));
    ASSERT_TRUE(runUntil([&] { return ended.size() == 5; }));
    // In order: the refused lock, the junk file, the refused Upload call, the empty slot, and a
    // download that works. No failure holds up the transfer behind it.
    EXPECT_EQ((QStringList{"up8:1", "up8:1", "up9:1", "down12:2", "down1:0"}), ended);
    EXPECT_EQ(0, calls("Download", "12"));
    // The prefix 1 would also count a request for slot 12, but the line above has ruled that out.
    EXPECT_EQ(1, calls("Download", "1"));
    EXPECT_TRUE(lastFrame);
    EXPECT_FALSE(switcherHashDiffers(lastHash, stillHash(switcher, 1)));
}

TEST_F(StillQueueTest, AHashThatCannotBeReadStillEndsTheHeadAndFreesTheLock)
{
    sim().clearCallLog();
    queue->enqueue(upload(4));
    queue->enqueue(upload(5));
    ASSERT_TRUE(runUntil([&] { return calls("Upload", "4") == 1; }));
    // No count is given, so every GetHash call fails until clearFaults(). The fault comes only
    // after the upload has started, so it hits the reading of the hash at the end.
    sim().injectFault("mediapool/stills", "GetHash", kFail);
    ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
    // Cleared before the second upload ends, so that its hash can be read and its still cached.
    sim().clearFaults();
    EXPECT_EQ("up4:0", ended.first());
    // The transfer counts as completed, and an all-zero hash is reported in place of the one that
    // could not be read.
    EXPECT_FALSE(switcherHashDiffers(lastHash, QMXSwitcherHash{}));
    // The lock went back and the next upload ran.
    ASSERT_TRUE(runUntil([&] { return ended.size() == 2; }));
    EXPECT_EQ("up5:0", ended.at(1));
    ASSERT_TRUE(cacheBarrier(*TransferCache::instance()));
    EXPECT_FALSE(TransferCache::instance()->cachedStill(4)); // nothing to check it against: not cached
    EXPECT_TRUE(TransferCache::instance()->cachedStill(5));
}

TEST_F(StillQueueTest, ALaterGrantOrLoadNeverStartsTheSameTransferAgain)
{
    ASSERT_TRUE(putStill(switcher, 2, makeFrame(switcher, 6)));
    sim().clearCallLog();
    queue->enqueue(upload(3));
    ASSERT_TRUE(runUntil([&] { return calls("Upload") == 1; }));
    // Delivers a second grant by hand while the upload is running; the next line asks the cache
    // for a real one as well. Neither may lead to another Upload call.
    queue->cacheAccessGranted(TransferCache::instance());
    TransferCache::instance()->requestAccess(queue.get());
    settle();
    ASSERT_TRUE(runUntil([&] { return ended.size() == 1; }));
    EXPECT_EQ(1, calls("Upload"));

    queue->enqueue(download(2));
    ASSERT_TRUE(runUntil([&] { return calls("Download") == 1; }));
    // The same for a download, which must not be requested twice either.
    queue->cacheAccessGranted(TransferCache::instance());
    ASSERT_TRUE(runUntil([&] { return ended.size() == 2; }));
    EXPECT_EQ(1, calls("Download"));
    EXPECT_EQ((QStringList{"up3:0", "down2:0"}), ended);
}

TEST_F(StillQueueTest, ThrottledDownloadsWaitWhileUploadsRun)
{
    ASSERT_TRUE(putStill(switcher, 1, makeFrame(switcher, 7)));
    ASSERT_TRUE(putStill(switcher, 2, makeFrame(switcher, 8)));
    sim().clearCallLog();
    queue->enqueue(download(1));
    ASSERT_TRUE(runUntil([&] { return calls("Download") == 1; }));
    // Throttling does not touch a download that is already running: the first one still completes.
    queue->setThrottled(true);
    queue->enqueue(download(2));
    ASSERT_TRUE(runUntil([&] { return ended.size() == 1; }));
    EXPECT_EQ("down1:0", ended.first());
    // Twenty frames give the waiting download ample time to ask for its lock if throttling failed
    // to hold it back.
    for (int i = 0; i < 20; ++i) {
        sim().advanceFrames(1);
        settle();
    }
    EXPECT_EQ(1, calls("Lock"));
    queue->enqueue(upload(7));
    ASSERT_TRUE(runUntil([&] { return ended.size() == 2; }));
    EXPECT_EQ("up7:0", ended.at(1));
    // Uploads use PriorityLock, so the one Lock call is still that of the first download. The
    // second has not slipped in behind the upload.
    EXPECT_EQ(1, calls("Lock"));
    // Lifting the throttle must start the waiting download by itself, with nothing new queued.
    queue->setThrottled(false);
    ASSERT_TRUE(runUntil([&] { return ended.size() == 3; }));
    EXPECT_EQ("down2:0", ended.at(2));
}

TEST_F(StillQueueTest, ProgressRisesWhileTheHeadTransfers)
{
    const auto t = upload(1);
    QList<double> values;
    QObject::connect(t.data(), &Transfer::progress, [&](double p) { values.append(p); });
    queue->enqueue(t);
    ASSERT_TRUE(runUntil([&] { return !ended.isEmpty(); }));
    // An empty list would pass the loop below without checking anything.
    ASSERT_FALSE(values.isEmpty());
    for (int i = 0; i < values.size(); ++i) {
        EXPECT_GE(values[i], 0.0);
        EXPECT_LE(values[i], 1.0);
        if (i) {
            // Equal neighbours are allowed: progress may stand still but never fall.
            EXPECT_GE(values[i], values[i - 1]);
        }
    }
}

TEST_F(StillQueueTest, ASwitcherChangeCancelsEverythingFromTheBack)
{
    qmxsim::DeviceControl device = sim().device();
    ASSERT_EQ(S_OK, device.lockAsOtherClient("mediapool/stills", true));
    queue->enqueue(upload(1));
    queue->enqueue(download(2));
    queue->enqueue(download(3));
    queue->setSwitcher(nullptr);
    // All three ends are reported before setSwitcher() returns. Working from the back means that
    // no waiting transfer moves up and starts while the others are being cancelled.
    EXPECT_EQ((QStringList{"down3:2", "down2:2", "up1:2"}), ended);
    EXPECT_EQ(0, queue->pendingCount());
    device.lockAsOtherClient("mediapool/stills", false);
    settle();
    // The lock coming free later must not bring a cancelled transfer back or end it a second time.
    EXPECT_EQ(3, ended.size());
}

// Two threads queue 200 transfers through the transfer queue while another
// thread invalidates stills (new hashes, cancelled transfers) and the GUI
// thread runs the switcher. Every transfer ends exactly once.
TEST_F(StillQueueTest, StressTwoThreadsQueueWhileTheSwitcherChangesHashes)
{
    // The test goes through the shared transfer queue; the fixture's own queue stays idle.
    TransferQueue* tq = TransferQueue::instance();
    tq->setSwitcher(switcher.get());
    std::mutex mutex;
    std::map<StillTransfer*, int> ends;
    std::vector<QSharedPointer<StillTransfer>> all;
    std::atomic<int> total{0};
    auto make = [&](int thread, int i) {
        // The threads walk the twelve slots seven apart, so they keep meeting on the same ones:
        // for i = 5 the first takes slot 5 and the second (7 + 5) % 12 = 0. Every fourth transfer
        // is an upload, 50 of the 200.
        const int slot = (thread * 7 + i) % 12;
        auto t = i % 4 == 0 ? StillTransfer::createUpload(slot, QUrl::fromLocalFile(png), {})
                            : StillTransfer::createDownload(slot);
        QObject::connect(t.data(), &StillTransfer::complete, t.data(),
                         [&](QSharedPointer<StillTransfer> done, TransferResult, COMPtr<IQMXSwitcherFrame>,
                             QMXSwitcherHash) {
                             // The connection is direct, so this runs in whichever thread ends the
                             // transfer and needs the mutex. A queued one would need an event loop
                             // in the receiver's thread, and the two queueing threads run none.
                             std::lock_guard<std::mutex> lock(mutex);
                             ++ends[done.data()];
                             ++total;
                         },
                         Qt::DirectConnection);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Held from before it is queued until the end of the test, so no later transfer can
            // reuse its address and be counted under the same key in ends.
            all.push_back(t);
        }
        EXPECT_TRUE(tq->queueStillTransfer(t));
    };
    std::atomic<bool> stop{false};
    std::thread a([&] {
        for (int i = 0; i < 100; ++i)
            make(0, i);
    });
    std::thread b([&] {
        for (int i = 0; i < 100; ++i)
            make(1, i);
    });
    std::thread other([&] {
        COMPtr<IQMXSwitcherStills> s = stills();
        // The fixed seed gives the same sequence of slots in each run; only the timing varies.
        std::mt19937 random(7);
        while (!stop) {
            s->SetInvalid(random() % 12);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    // The GUI thread waits here without running the switcher, so queueing from another thread must
    // not depend on the GUI thread answering.
    a.join();
    b.join();
    // The result is kept and not asserted at once: leaving the test with the third thread still
    // joinable would terminate the program.
    const bool finished = waitFor([&] {
        sim().advanceFrames(1);
        settle();
        return total.load() >= 200;
    });
    stop = true;
    other.join();
    EXPECT_TRUE(finished) << total.load() << " of 200 ended";
    settle();
    // The transfer queue is shared and outlives this test, so it must let go of the switcher
    // before the fixture destroys it.
    tq->setSwitcher(nullptr); // nothing is pending: no further ends
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(200u, all.size());
    // The total alone could hide one transfer that ended twice and another that never did, so each
    // is checked by itself.
    for (const auto& t : all)
        EXPECT_EQ(1, ends[t.data()]) << "slot " << t->index() << (t->isDownload() ? " download" : " upload");
}
