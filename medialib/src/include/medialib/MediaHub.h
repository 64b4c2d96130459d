#pragma once
// The message bus of one media graph.
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "medialib/Buffer.h"
#include "medialib/MessageQueue.h"
#include "medialib/Messages.h"

namespace MediaLib {

class MediaHubElement;
class IDeviceClock;

class MediaHub : public MessageQueue<Messaging::MessagePtr> {
public:
    class Deleter;

    // A hub holding its first element; its worker and deleter threads run.
    static std::shared_ptr<MediaHub> create(std::shared_ptr<MediaHubElement> first, bool isSource);
    ~MediaHub() override;

    // Broadcasts on the calling thread; returns when every element handled it.
    void send(const Messaging::MessagePtr& message);
    // Broadcasts later on the hub's worker thread.
    void post(const Messaging::MessagePtr& message);
    void post(uint32_t id);

    std::shared_ptr<BufferPool> bufferPool() const { return m_bufferPool; }
    // The graph's clock: the system clock from the hub's creation on, unless a device gives its own.
    std::shared_ptr<IDeviceClock> clock() const;
    void setClock(std::shared_ptr<IDeviceClock> clock);
    bool isSourceHub() const { return m_isSourceHub; }
    size_t elementCount() const;

    // Moves every element of the other hub into this one.
    void absorb(const std::shared_ptr<MediaHub>& other);
    // Stops the worker (and the deleter when asked) and retires every element
    // on the calling thread.
    void shutdown(bool stopDeleter);

    // Sequence numbers continue from 'next' (0 is never handed out).
    void resetSequence(unsigned next) { m_sequence.store(next); }

private:
    explicit MediaHub(bool isSource);
    void dispatch(const Messaging::MessagePtr& message);
    unsigned nextSequence();
    // Takes every live element out of the list (tombstones while a broadcast walks it).
    std::vector<std::shared_ptr<MediaHubElement>> takeElements();
    void compactElements();

    const bool m_isSourceHub;
    std::list<std::shared_ptr<MediaHubElement>> m_elements;
    int m_walks = 0; // broadcasts walking m_elements; entries are only unlinked when 0
    mutable std::mutex m_elementsMutex;
    std::weak_ptr<MediaHub> m_self;
    std::atomic<unsigned> m_sequence{1};
    std::shared_ptr<BufferPool> m_bufferPool;
    mutable std::mutex m_clockMutex;
    std::shared_ptr<IDeviceClock> m_clock;
    std::shared_ptr<Deleter> m_deleter;
};

// Releases elements that only their hub still holds, and finally the hub,
// on a thread of its own.
class MediaHub::Deleter {
public:
    Deleter();
    ~Deleter();
    Deleter(const Deleter&) = delete;
    Deleter& operator=(const Deleter&) = delete;

    void retireElement(std::shared_ptr<MediaHubElement> element);
    // Drops a reference on the deleter thread without retiring it.
    void releaseLater(std::shared_ptr<MediaHubElement> element);
    void retireHub(std::shared_ptr<MediaHub> hub);
    void stop();

    // Detach, loss of the hub, disconnect; then the reference is dropped.
    static void retire(std::shared_ptr<MediaHubElement>& element);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::shared_ptr<MediaHub> finalHub;
        std::vector<std::shared_ptr<MediaHubElement>> retired;
        std::vector<std::shared_ptr<MediaHubElement>> released;
        bool running = true;
    };
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::mutex m_threadMutex;
    std::thread m_thread;
};

} // namespace MediaLib
