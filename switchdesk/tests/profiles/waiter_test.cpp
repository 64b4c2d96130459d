#include "TestSupport.h"
#include "TransferQueue.h"
#include "TransferQueueWaiter.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>

// Longer than any test may run: only the notice ends these waits (a missed
// one hangs until the test watchdog ends the binary).
constexpr int kUntilNoticed = std::numeric_limits<int>::max();

namespace {

// The transfer queue's notices as the media queue emits them.
class FakeQueue : public QObject {
    Q_OBJECT
public:
    void cancelAll() { Q_EMIT allTransfersCancelled(); }
    void cancelClips() { Q_EMIT clipTransfersCancelled(); }
Q_SIGNALS:
    void allTransfersCancelled();
    void clipTransfersCancelled();
};

// A switcher that keeps a reference to its callback after RemoveCallback,
// as an SDK thread inside Notify would.
class StickySwitcher : public IQMXSwitcher {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetProductName(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetVideoMode(QMXSwitcherVideoMode*) override { return E_NOTIMPL; }
    HRESULT SetVideoMode(QMXSwitcherVideoMode) override { return E_NOTIMPL; }
    HRESULT DoesSupportVideoMode(QMXSwitcherVideoMode, BOOL*) override { return E_NOTIMPL; }
    HRESULT GetMethodForDownConvertedSD(QMXSwitcherDownConversionMethod*) override { return E_NOTIMPL; }
    HRESULT SetMethodForDownConvertedSD(QMXSwitcherDownConversionMethod) override { return E_NOTIMPL; }
    HRESULT GetDownConvertedHDVideoMode(QMXSwitcherVideoMode, QMXSwitcherVideoMode*) override { return E_NOTIMPL; }
    HRESULT SetDownConvertedHDVideoMode(QMXSwitcherVideoMode, QMXSwitcherVideoMode) override { return E_NOTIMPL; }
    HRESULT DoesSupportDownConvertedHDVideoMode(QMXSwitcherVideoMode, QMXSwitcherVideoMode, BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetMultiViewVideoMode(QMXSwitcherVideoMode, QMXSwitcherVideoMode*) override { return E_NOTIMPL; }
    HRESULT SetMultiViewVideoMode(QMXSwitcherVideoMode, QMXSwitcherVideoMode) override { return E_NOTIMPL; }
    HRESULT DoesSupportMultiViewVideoMode(QMXSwitcherVideoMode, QMXSwitcherVideoMode, BOOL*) override
    {
        return E_NOTIMPL;
    }
    HRESULT CreateIterator(REFIID, void**) override { return E_NOTIMPL; }
    HRESULT AddCallback(IQMXSwitcherCallback* callback) override
    {
        callback->AddRef();
        kept = callback;
        return S_OK;
    }
    HRESULT RemoveCallback(IQMXSwitcherCallback*) override { return S_OK; }
    IQMXSwitcherCallback* kept = nullptr;
};

} // namespace

TEST(TransferQueueWaiter, NoticeBeforeTheWaitIsNotLost)
{
    FakeQueue queue;
    TransferQueueWaiter waiter(nullptr, &queue);
    queue.cancelAll();
    waiter.waitAllCancelled(kUntilNoticed);
}

TEST(TransferQueueWaiter, NoticeFromAnotherThreadWakesTheWait)
{
    FakeQueue queue;
    TransferQueueWaiter waiter(nullptr, &queue);
    QThread* canceller = QThread::create([&queue] {
        QThread::msleep(50);
        queue.cancelClips();
    });
    canceller->start();
    waiter.waitClipsCancelled(kUntilNoticed);
    canceller->wait();
    delete canceller;
}

TEST(TransferQueueWaiter, WaitWithoutNoticeEndsAfterItsTime)
{
    FakeQueue queue;
    TransferQueueWaiter waiter(nullptr, &queue);
    QElapsedTimer timer;
    timer.start();
    waiter.waitAllCancelled(30);
    EXPECT_GE(timer.elapsed(), 29);
}

class TransferQueueWaiterSim : public testsupport::SimTest {};

TEST_F(TransferQueueWaiterSim, DisconnectionEndsBothWaits)
{
    FakeQueue queue;
    TransferQueueWaiter waiter(switcher.get(), &queue);
    testsupport::sim().device().disconnect();
    testsupport::sim().drain();
    waiter.waitAllCancelled(kUntilNoticed);
    waiter.waitClipsCancelled(kUntilNoticed);
}

// A switcher lost before the waiter was made brings no notice of its loss:
// the waits end at once all the same.
TEST_F(TransferQueueWaiterSim, ASwitcherAlreadyGoneEndsBothWaits)
{
    FakeQueue queue;
    testsupport::sim().device().disconnect();
    testsupport::sim().drain();
    TransferQueueWaiter waiter(switcher.get(), &queue);
    waiter.waitAllCancelled(kUntilNoticed);
    waiter.waitClipsCancelled(kUntilNoticed);
}

// A sink the SDK still holds after the waiter is gone gets a notice: it
// must not reach the destroyed waiter.
TEST(TransferQueueWaiter, SinkOutlivesItsWaiter)
{
    StickySwitcher sw;
    {
        FakeQueue queue;
        TransferQueueWaiter waiter(&sw, &queue);
    }
    ASSERT_TRUE(sw.kept);
    EXPECT_EQ(S_OK, sw.kept->Notify(qmxSwitcherEventDisconnected, QMXSwitcherVideoMode{}));
    sw.kept->Release();
}

TEST(TransferQueueWaiter, UsesTheRegisteredQueue)
{
    FakeQueue queue;
    setProfileTransferQueue(&queue);
    TransferQueueWaiter waiter(nullptr);
    queue.cancelAll();
    waiter.waitAllCancelled(kUntilNoticed);
    setProfileTransferQueue(nullptr);
}

// The program's own queue, registered as start-up registers it: its
// cancellations wake both waits.
TEST(TransferQueueWaiter, WakesOnTheMediaQueuesNotices)
{
    TransferQueue* queue = TransferQueue::instance();
    setProfileTransferQueue(queue);
    TransferQueueWaiter waiter(nullptr);
    queue->cancelAllClipTransfers();
    waiter.waitClipsCancelled(kUntilNoticed);
    queue->cancelAllTransfers();
    waiter.waitAllCancelled(kUntilNoticed);
    setProfileTransferQueue(nullptr);
}

#include "waiter_test.moc"
