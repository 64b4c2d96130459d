// Races that the ThreadSanitizer build must report, with the project's own
// runtime options and suppressions: a plain write racing a queued slot, and
// one racing a pool job. Each case runs as a test of its own that passes only
// when TSan reports the race (tools/tsan/CMakeLists.txt); if the hand-over
// annotations or a suppression ever made such races invisible, these fail.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Not atomic on purpose: the race under test. Outside the anonymous namespace
// so that the compiler keeps the stores nothing in this file reads.
int g_tsanCanaryShared = 0;

namespace {

void processEventsUntil(const std::atomic<bool>& flag)
{
    while (!flag.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

TEST(TsanCanary, WriteRacesASlotQueuedBySignal)
{
    QObject sender;
    QObject receiver;
    std::atomic<bool> ran{false};
    QObject::connect(
        &sender, &QObject::objectNameChanged, &receiver,
        [&ran] {
            g_tsanCanaryShared = 1;
            ran.store(true);
        },
        Qt::QueuedConnection);
    std::thread worker([&sender] {
        sender.setObjectName(QStringLiteral("posted"));
        g_tsanCanaryShared = 2; // after the post, unordered with the slot
    });
    processEventsUntil(ran);
    worker.join();
}

TEST(TsanCanary, WriteRacesAnInvokedSlot)
{
    QObject receiver;
    std::atomic<bool> ran{false};
    std::thread worker([&receiver, &ran] {
        QMetaObject::invokeMethod(
            &receiver,
            [&ran] {
                g_tsanCanaryShared = 1;
                ran.store(true);
            },
            Qt::QueuedConnection);
        g_tsanCanaryShared = 2;
    });
    processEventsUntil(ran);
    worker.join();
}

TEST(TsanCanary, WriteRacesAPoolJob)
{
    QFuture<void> job = QtConcurrent::run([] { g_tsanCanaryShared = 1; });
    g_tsanCanaryShared = 2; // after the job was handed to the pool
    job.waitForFinished();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
