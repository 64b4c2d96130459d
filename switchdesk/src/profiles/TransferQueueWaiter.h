// Lets a profile task wait until the media transfer queue has dropped its
// transfers after an action that makes it do so (cancelling everything
// before the pool is cleared, a video-mode or clip-length change). A
// disconnection of the switcher ends the waits too. Made on the task thread
// before the action, so the queue's notice cannot come before it listens.
#pragma once

#include "COMPtr.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <memory>

// The transfer queue as the waiter knows it: any object with the signals
// allTransfersCancelled() and clipTransfersCancelled(). The connection is
// made from the queue's own type where the handle is made, so a queue whose
// signals are renamed or missing does not build.
class TransferQueueNotices {
public:
    using Notice = std::function<void()>;

    TransferQueueNotices() = default;
    TransferQueueNotices(std::nullptr_t) {}
    template <class Queue>
    TransferQueueNotices(Queue* queue) : m_queue(queue), m_listen(queue ? &listenTo<Queue> : nullptr)
    {}

    explicit operator bool() const { return m_queue != nullptr; }
    // Calls the notices on the emitting thread until `receiver` goes.
    void listen(QObject* receiver, Notice all, Notice clips) const
    {
        if (m_listen)
            m_listen(m_queue, receiver, std::move(all), std::move(clips));
    }

private:
    using Listen = void (*)(QObject* queue, QObject* receiver, Notice all, Notice clips);
    template <class Queue>
    static void listenTo(QObject* queue, QObject* receiver, Notice all, Notice clips)
    {
        auto* typed = static_cast<Queue*>(queue);
        QObject::connect(typed, &Queue::allTransfersCancelled, receiver, std::move(all), Qt::DirectConnection);
        QObject::connect(typed, &Queue::clipTransfersCancelled, receiver, std::move(clips), Qt::DirectConnection);
    }

    QObject* m_queue = nullptr;
    Listen m_listen = nullptr;
};

// The process-wide queue registers itself here when it is created.
void setProfileTransferQueue(TransferQueueNotices queue);
TransferQueueNotices profileTransferQueue();

class TransferQueueWaiter : public QObject {
    Q_OBJECT
public:
    // queue: the transfer queue; null takes profileTransferQueue().
    explicit TransferQueueWaiter(IQMXSwitcher* switcher, TransferQueueNotices queue = {});
    ~TransferQueueWaiter() override;

    void waitAllCancelled(int milliseconds);
    void waitClipsCancelled(int milliseconds);

private:
    // The flags, their conditions and their mutex live in a block shared with
    // the switcher's callback sink and the queue's notices, so a notice that
    // arrives while or after the waiter goes away never reaches freed memory.
    struct State;
    class CallbackHandler;
    std::shared_ptr<State> m_state;
    COMPtr<IQMXSwitcher> m_switcher;
    CallbackHandler* m_handler;
};
