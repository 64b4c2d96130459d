// The wait for the transfer queue to drop its transfers: the queue's signals
// and the switcher's disconnect set flags under a mutex and wake the waiting
// task, which otherwise gives up after the time it was given.
#include "TransferQueueWaiter.h"

#include "APISwitcher.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <atomic>
#include <mutex>

namespace {
// Turns the queue's signals and the switcher's disconnect into two lasting flags that a task can
// wait on. The queue's handle is process-wide, under its own mutex, and is copied out when a
// waiter is made. The flags are never cleared, so a waiter serves one action and must exist before
// that action starts.
std::mutex g_queueMutex;
TransferQueueNotices g_queue;
} // namespace

void setProfileTransferQueue(TransferQueueNotices queue)
{
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue = queue;
}

TransferQueueNotices profileTransferQueue()
{
    std::lock_guard<std::mutex> lock(g_queueMutex);
    return g_queue;
}

struct TransferQueueWaiter::State {
    QMutex mutex;
    bool allCancelled = false;
    bool clipsCancelled = false;
    QWaitCondition allCondition;
    QWaitCondition clipsCondition;

    void setAll()
    {
        QMutexLocker lock(&mutex);
        allCancelled = true;
        allCondition.wakeAll();
    }
    void setClips()
    {
        QMutexLocker lock(&mutex);
        clipsCancelled = true;
        clipsCondition.wakeAll();
    }
    // The flag is tested before sleeping, so a notice that came earlier ends the wait at once, and
    // again after each waking, which may be spurious. One deadline spans all rounds: with 500 ms,
    // a false waking at 200 leaves 300. The caller is not told whether the flag or the time ended
    // it.
    void wait(bool& flag, QWaitCondition& condition, int milliseconds)
    {
        QDeadlineTimer deadline(milliseconds);
        QMutexLocker lock(&mutex);
        while (!flag && !deadline.hasExpired())
            condition.wait(&mutex, deadline);
    }
};

class TransferQueueWaiter::CallbackHandler : public IQMXSwitcherCallback {
public:
    explicit CallbackHandler(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override
    {
        // The count is kept in a local because the object may be gone by the return. It starts at
        // 1, the waiter's own reference, given back in the waiter's destructor.
        const ULONG n = --m_count;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT Notify(QMXSwitcherEventType eventType, QMXSwitcherVideoMode) override
    {
        if (eventType == qmxSwitcherEventDisconnected) {
            m_state->setAll();
            m_state->setClips();
        }
        return S_OK;
    }

private:
    virtual ~CallbackHandler() = default;
    std::atomic<ULONG> m_count{1};
    std::shared_ptr<State> m_state;
};

TransferQueueWaiter::TransferQueueWaiter(IQMXSwitcher* switcher, TransferQueueNotices queue)
    : m_state(std::make_shared<State>()), m_switcher(switcher), m_handler(new CallbackHandler(m_state))
{
    if (!queue)
        queue = profileTransferQueue();
    // The lambdas capture the shared state and not this. If no queue is registered either, nothing
    // is connected, and only a disconnect or the deadline ends a wait.
    queue.listen(
        this, [state = m_state] { state->setAll(); }, [state = m_state] { state->setClips(); });
    if (m_switcher) {
        // Added before the connection is checked, so a loss between the two steps is still seen.
        m_switcher->AddCallback(m_handler);
        // A switcher already gone tells no loss: nothing is left to cancel.
        if (APISwitcher::connectionEnded(m_switcher.get())) {
            m_state->setAll();
            m_state->setClips();
        }
    }
}

TransferQueueWaiter::~TransferQueueWaiter()
{
    if (m_switcher)
        m_switcher->RemoveCallback(m_handler);
    m_handler->Release();
    m_switcher.release();
}

void TransferQueueWaiter::waitAllCancelled(int milliseconds)
{
    m_state->wait(m_state->allCancelled, m_state->allCondition, milliseconds);
}

void TransferQueueWaiter::waitClipsCancelled(int milliseconds)
{
    m_state->wait(m_state->clipsCancelled, m_state->clipsCondition, milliseconds);
}
