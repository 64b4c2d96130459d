// Lets a profile task wait until the media transfer queue has dropped its
// transfers after an action that makes it do so (cancelling everything
// before the pool is cleared, a video-mode or clip-length change). A
// disconnection of the switcher ends the waits too. Made on the task thread
// before the action, so the queue's notice cannot come before it listens.
#pragma once

#include "COMPtr.h"

#include <QObject>

#include <memory>

// The transfer queue as the waiter knows it: any object with the signals
// allTransfersCancelled() and clipTransfersCancelled(). The process-wide
// queue registers itself here when it is created.
void setProfileTransferQueue(QObject* queue);
QObject* profileTransferQueue();

class TransferQueueWaiter : public QObject {
    Q_OBJECT
public:
    // queue: the transfer queue; null takes profileTransferQueue().
    explicit TransferQueueWaiter(IQMXSwitcher* switcher, QObject* queue = nullptr);
    ~TransferQueueWaiter() override;

    void waitAllCancelled(int milliseconds);
    void waitClipsCancelled(int milliseconds);

public Q_SLOTS:
    void allTransfersCancelled();
    void clipTransfersCancelled();

private:
    // The flags, their conditions and their mutex live in a block shared with
    // the switcher's callback sink, so a notice that arrives while or after
    // the waiter goes away never reaches freed memory.
    struct State;
    class CallbackHandler;
    std::shared_ptr<State> m_state;
    COMPtr<IQMXSwitcher> m_switcher;
    CallbackHandler* m_handler;
};
