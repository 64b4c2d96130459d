// Races that the ThreadSanitizer build must report, with the project's own
// runtime options and suppressions: a plain write racing a queued slot, one
// racing a pool job, a read ordered after a write only by a signal and an
// event that carry nothing between them, and our own copy of a queued
// argument racing a write. Each case runs as a test of its own that passes
// only when TSan reports the race (tools/tsan/CMakeLists.txt); if the
// hand-over annotations or a suppression ever made such races invisible,
// these fail.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QObject>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Not atomic on purpose: the race under test. Outside the anonymous namespace
// so that the compiler keeps the stores nothing in this file reads.
int g_tsanCanaryShared = 0;
int g_tsanCanarySeen = 0;

// An argument whose copy reads the shared value, as a copy constructor of
// ours may read what another thread writes.
struct CanaryCopied {
    CanaryCopied() = default;
    CanaryCopied(const CanaryCopied&) : seen(g_tsanCanaryShared) {}
    CanaryCopied& operator=(const CanaryCopied&) = default;
    int seen = 0;
};
Q_DECLARE_METATYPE(CanaryCopied)

class CanarySender : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void sent(CanaryCopied value);
};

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

// The worker's write and the main thread's read are separated in time by a
// signal nothing listens to and an event posted on the main thread: neither
// carries anything from the one to the other.
TEST(TsanCanary, ReadAfterAnUnrelatedSignalAndEventRacesTheWrite)
{
    QObject lonely;
    std::atomic<bool> emitted{false};
    std::thread worker([&] {
        g_tsanCanaryShared = 1;
        lonely.setObjectName(QStringLiteral("nobody listens"));
        // Relaxed: an ordering TSan would see is not what is tested here.
        emitted.store(true, std::memory_order_relaxed);
    });
    while (!emitted.load(std::memory_order_relaxed))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::atomic<bool> read{false};
    QTimer::singleShot(0, [&read] {
        g_tsanCanarySeen = g_tsanCanaryShared;
        read.store(true);
    });
    processEventsUntil(read);
    worker.join();
}

// Qt copies a queued signal's argument on the emitting thread with the
// type's copy constructor, which is ours: its read races the main thread's
// write.
TEST(TsanCanary, AQueuedArgumentsCopyRacesAWrite)
{
    qRegisterMetaType<CanaryCopied>();
    CanarySender sender;
    QObject receiver;
    std::atomic<bool> ran{false};
    QObject::connect(
        &sender, &CanarySender::sent, &receiver, [&ran](CanaryCopied) { ran.store(true); }, Qt::QueuedConnection);
    std::thread worker([&sender] { Q_EMIT sender.sent(CanaryCopied()); });
    g_tsanCanaryShared = 2; // unordered with the copy
    processEventsUntil(ran);
    worker.join();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "CanaryTest.moc"
