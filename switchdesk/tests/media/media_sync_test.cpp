// Media sync against the simulated switcher in manual time: connecting
// downloads every valid item once; own uploads are not fetched back, changes
// made elsewhere are; cancelling everything re-queues the stills without
// going round in circles; and a profile-like thread that queues, waits on
// and cancels transfers never deadlocks with the GUI thread's reactions.
#include "ImageScaling.h"
#include "MediaSync.h"
#include "MediaTestSupport.h"
#include "TransferQueue.h"

#include "TestWatchdog.h"

#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <map>
#include <thread>

using namespace testsupport;
using namespace mediatest;

namespace {

class MediaSyncTest : public SimTest {
public:
    void SetUp() override
    {
        SimTest::SetUp();
        startGdiplus();
        TransferCache::instance()->setSwitcher(switcher.get());
        ASSERT_TRUE(cacheBarrier(*TransferCache::instance()));
        queue = TransferQueue::instance();
        queue->setSwitcher(switcher.get());
        context = std::make_unique<QObject>();
        QObject::connect(queue, qOverload<QSharedPointer<StillTransfer>>(&TransferQueue::queued), context.get(),
                         [this](QSharedPointer<StillTransfer> t) {
                             if (t->isDownload())
                                 ++stillDownloads[t->index()];
                         });
        QObject::connect(queue, qOverload<QSharedPointer<ClipTransfer>>(&TransferQueue::queued), context.get(),
                         [this](QSharedPointer<ClipTransfer> t) {
                             if (t->isDownload())
                                 ++(t->isAudio() ? audioDownloads : frameDownloads)[t->index()];
                         });
        png = dir.filePath("mine.png");
        QImage image(320, 180, QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        ASSERT_TRUE(image.save(png));
    }
    void TearDown() override
    {
        sync.reset();
        // The queue lives on; what the test connected to it goes.
        context.reset();
        queue->setSwitcher(nullptr);
        QThreadPool::globalInstance()->waitForDone();
        TransferCache::instance()->setSwitcher(nullptr);
        cacheBarrier(*TransferCache::instance());
        SimTest::TearDown();
    }
    int total(const std::map<int, int>& counts)
    {
        int n = 0;
        for (const auto& c : counts)
            n += c.second;
        return n;
    }

    QTemporaryDir dir;
    QString png;
    TransferQueue* queue = nullptr;
    std::unique_ptr<MediaSync> sync;
    std::unique_ptr<QObject> context;
    std::map<int, int> stillDownloads, frameDownloads, audioDownloads;
};

} // namespace

TEST_F(MediaSyncTest, ConnectingDownloadsEveryValidItemOnceAndFollowsOnlyForeignChanges)
{
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(putStill(switcher, i, makeFrame(switcher, std::uint8_t(i))));
    for (int c = 0; c < 2; ++c) {
        ASSERT_TRUE(putClipFrames(switcher, c, 3));
        ASSERT_TRUE(putClipAudio(switcher, c, makeAudio(switcher, 4800, std::uint8_t(c))));
    }
    settle();
    sync = std::make_unique<MediaSync>();
    sync->setSwitcher(switcher.get());
    ASSERT_TRUE(mediatest::runTransfersUntilIdle());
    EXPECT_EQ(20, total(stillDownloads));
    EXPECT_EQ(20u, stillDownloads.size());
    EXPECT_EQ((std::map<int, int>{{0, 1}, {1, 1}}), frameDownloads);
    EXPECT_EQ((std::map<int, int>{{0, 1}, {1, 1}}), audioDownloads);
    ASSERT_TRUE(cacheBarrier(*TransferCache::instance()));
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(TransferCache::instance()->cachedStill(i)) << i;
    for (int c = 0; c < 2; ++c) {
        EXPECT_TRUE(TransferCache::instance()->cachedClipFrame(c, 1)) << c;
        EXPECT_TRUE(TransferCache::instance()->hasCurrentClipAudio(c)) << c;
    }

    // An own upload of still 4 is not fetched back.
    bool uploaded = false;
    auto up = StillTransfer::createUpload(4, QUrl::fromLocalFile(png), {});
    QObject::connect(up.data(), &StillTransfer::complete,
                     [&](QSharedPointer<StillTransfer>, TransferResult r, COMPtr<IQMXSwitcherFrame>, QMXSwitcherHash) {
                         uploaded = r == TransferResultComplete;
                     });
    ASSERT_TRUE(queue->queueStillTransfer(up));
    ASSERT_TRUE(mediatest::runTransfersUntilIdle());
    EXPECT_TRUE(uploaded);
    EXPECT_EQ(20, total(stillDownloads));

    // A replacement made elsewhere is fetched exactly once.
    ASSERT_TRUE(putStill(switcher, 4, makeFrame(switcher, 99)));
    ASSERT_TRUE(mediatest::runTransfersUntilIdle());
    EXPECT_EQ(21, total(stillDownloads));
    EXPECT_EQ(2, stillDownloads[4]);
}

TEST_F(MediaSyncTest, AVideoModeChangeCancelsEverythingOnceAndTheStillsComeBack)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(putStill(switcher, i, makeFrame(switcher, std::uint8_t(i))));
    ASSERT_TRUE(putClipFrames(switcher, 0, 2));
    settle();
    QStringList ended;
    QObject::connect(queue, qOverload<QSharedPointer<StillTransfer>>(&TransferQueue::queued), context.get(),
                     [&](QSharedPointer<StillTransfer> t) {
                         QObject::connect(t.data(), &StillTransfer::complete,
                                          [&ended](QSharedPointer<StillTransfer> s, TransferResult r,
                                                   COMPtr<IQMXSwitcherFrame>, QMXSwitcherHash) {
                                              ended.append(QString("still%1:%2").arg(s->index()).arg(int(r)));
                                          });
                     });
    QObject::connect(queue, qOverload<QSharedPointer<ClipTransfer>>(&TransferQueue::queued), context.get(),
                     [&](QSharedPointer<ClipTransfer> t) {
                         QObject::connect(t.data(), &ClipTransfer::complete,
                                          [&ended](QSharedPointer<ClipTransfer> c, TransferResult r) {
                                              ended.append(QString("clip%1:%2").arg(c->index()).arg(int(r)));
                                          });
                     });
    int cancelledSignals = 0;
    QObject::connect(queue, &TransferQueue::allTransfersCancelled, context.get(), [&] {
        ++cancelledSignals;
        ended.append("all");
    });
    sync = std::make_unique<MediaSync>();
    sync->setSwitcher(switcher.get());
    settle();
    ASSERT_EQ(3, queue->stillQueue()->pendingCount());
    ASSERT_EQ(1, queue->clipQueue(0)->pendingCount());

    QMXSwitcherVideoMode current{};
    ASSERT_EQ(S_OK, switcher->GetVideoMode(&current));
    bool changed = false;
    for (QMXSwitcherVideoMode mode : {qmxVideoMode1080i50, qmxVideoMode1080i5994, qmxVideoMode720p50})
        if (!changed && mode != current)
            changed = switcher->SetVideoMode(mode) == S_OK;
    ASSERT_TRUE(changed);
    ASSERT_TRUE(waitFor([&] {
        settle();
        return cancelledSignals > 0;
    }));
    EXPECT_EQ((QStringList{"still2:2", "still1:2", "still0:2", "clip0:2", "all"}), ended.mid(0, 5));
    // The stills were queued again once each; the clip was not.
    EXPECT_EQ(3, queue->stillQueue()->pendingCount());
    EXPECT_EQ(0, queue->clipQueue(0)->pendingCount());
    ASSERT_TRUE(mediatest::runTransfersUntilIdle());
    EXPECT_EQ(1, cancelledSignals);
    EXPECT_EQ((std::map<int, int>{{0, 2}, {1, 2}, {2, 2}}), stillDownloads);
    EXPECT_TRUE(ended.contains("still0:0") && ended.contains("still1:0") && ended.contains("still2:0"));
}

// A profile-like thread queues transfers with direct connections, waits on
// their ends and cancels, while the GUI thread's media sync reacts to every
// completion by queueing again.
TEST_F(MediaSyncTest, StressAProfileThreadAndTheGuiThreadNeverDeadlock)
{
    // The smallest frames the switcher takes: the locks are under test, and
    // every still that ends is written to the cache.
    for (QMXSwitcherVideoMode mode : {qmxVideoModePAL, qmxVideoModeNTSC, qmxVideoMode720p50}) {
        BOOL supported = 0;
        if (switcher->DoesSupportVideoMode(mode, &supported) == S_OK && supported &&
            switcher->SetVideoMode(mode) == S_OK)
            break;
    }
    settle();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(putStill(switcher, i, makeFrame(switcher, std::uint8_t(i))));
    settle();
    sync = std::make_unique<MediaSync>();
    sync->setSwitcher(switcher.get());
    settle();

    std::atomic<bool> done{false};
    std::atomic<int> finished{0};
    std::atomic<int> lost{0};
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) {
            auto gate = std::make_shared<Gate>();
            const int slot = i % 6;
            const bool clip = i % 5 == 4;
            if (clip) {
                auto t = ClipTransfer::createAudioDownload(i % 2);
                QObject::connect(t.data(), &ClipTransfer::complete, t.data(),
                                 [gate](QSharedPointer<ClipTransfer>, TransferResult) { gate->release(); },
                                 Qt::DirectConnection);
                if (!TransferQueue::instance()->queueClipTransfer(t)) {
                    ++lost;
                    continue;
                }
                if (i % 3 != 0)
                    TransferQueue::instance()->cancelAllClipTransfers();
            } else {
                auto t = i % 4 == 0 ? StillTransfer::createUpload(slot, QUrl::fromLocalFile(png), {})
                                    : StillTransfer::createDownload(slot);
                QObject::connect(t.data(), &StillTransfer::complete, t.data(),
                                 [gate](QSharedPointer<StillTransfer>, TransferResult, COMPtr<IQMXSwitcherFrame>,
                                        QMXSwitcherHash) { gate->release(); },
                                 Qt::DirectConnection);
                if (!TransferQueue::instance()->queueStillTransfer(t)) {
                    ++lost;
                    continue;
                }
                if (i % 10 == 9)
                    TransferQueue::instance()->cancelAllTransfers();
                else if (i % 3 != 0)
                    TransferQueue::instance()->cancelStillTransfer(t);
            }
            gate->acquire();
            ++finished;
            sdtest::beat();
        }
        done = true;
    });
    // A deadlock stops the transfers from ending, and with them the worker's
    // beats: the test watchdog then ends the binary with every thread's
    // stack. A loaded machine only slows them.
    waitFor([&] {
        sim().advanceFrames(1);
        settle();
        return done.load();
    });
    worker.join();
    EXPECT_EQ(0, lost.load());
    EXPECT_EQ(1000, finished.load());
    ASSERT_TRUE(mediatest::runTransfersUntilIdle());
}
