// The message bus of one media graph: element registry, messages and the
// buffer pool the graph's nodes share.
#include "medialib/MediaHub.h"

#include <algorithm>
#include <system_error>

#include "medialib/Clock.h"
#include "medialib/MediaNode.h"

namespace MediaLib {

using namespace Messaging;

// ---- Deleter -------------------------------------------------------------

MediaHub::Deleter::Deleter() : m_state(std::make_shared<State>())
{
    // The thread shares the state: the deleter may be destroyed on its own
    // thread when the hub it shuts down goes with it.
    try {
        m_thread = std::thread(&Deleter::run, m_state);
    } catch (const std::system_error&) {
        // Without a thread, retired elements are released when the deleter goes.
    }
}

MediaHub::Deleter::~Deleter() { stop(); }

void MediaHub::Deleter::retire(std::shared_ptr<MediaHubElement>& element)
{
    if (!element) return;
    element->detach();
    element->setHub(nullptr);
    element->disconnect();
    element.reset();
}

void MediaHub::Deleter::retireElement(std::shared_ptr<MediaHubElement> element)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->retired.push_back(std::move(element));
    }
    m_state->wake.notify_all();
}

void MediaHub::Deleter::releaseLater(std::shared_ptr<MediaHubElement> element)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->released.push_back(std::move(element));
    }
    m_state->wake.notify_all();
}

void MediaHub::Deleter::retireHub(std::shared_ptr<MediaHub> hub)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->finalHub = std::move(hub);
    }
    m_state->wake.notify_all();
}

void MediaHub::Deleter::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->running = false;
    }
    m_state->wake.notify_all();
    std::lock_guard<std::mutex> threadLock(m_threadMutex);
    if (!m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void MediaHub::Deleter::run(std::shared_ptr<State> state)
{
    State& s = *state;
    std::unique_lock<std::mutex> lock(s.mutex);
    auto drain = [&] {
        while (!s.retired.empty() || !s.released.empty()) {
            auto retired = std::move(s.retired);
            auto released = std::move(s.released);
            s.retired.clear();
            s.released.clear();
            // Retiring may send messages that retire further elements: no lock held.
            lock.unlock();
            for (auto& element : retired) retire(element);
            retired.clear();
            released.clear();
            lock.lock();
        }
    };
    while (s.running) {
        s.wake.wait(lock, [&] { return !s.running || !s.retired.empty() || !s.released.empty() || s.finalHub; });
        drain();
        if (s.finalHub) s.running = false;
    }
    drain();
    std::shared_ptr<MediaHub> hub = std::move(s.finalHub);
    s.finalHub.reset();
    lock.unlock();
    if (hub) {
        hub->shutdown(false);
        // Dropping the last reference breaks the hub <-> deleter cycle; the
        // deleter object may go with it, so nothing of it is touched after this.
        hub.reset();
    }
}

// ---- MediaHub --------------------------------------------------------------

MediaHub::MediaHub(bool isSource)
    : m_isSourceHub(isSource), m_bufferPool(BufferPool::create()), m_clock(makeSystemClock()),
      m_deleter(std::make_shared<Deleter>())
{
}

std::shared_ptr<IDeviceClock> MediaHub::clock() const
{
    std::lock_guard<std::mutex> lock(m_clockMutex);
    return m_clock;
}

void MediaHub::setClock(std::shared_ptr<IDeviceClock> clock)
{
    std::lock_guard<std::mutex> lock(m_clockMutex);
    m_clock = clock ? std::move(clock) : makeSystemClock();
}

std::shared_ptr<MediaHub> MediaHub::create(std::shared_ptr<MediaHubElement> first, bool isSource)
{
    std::shared_ptr<MediaHub> hub(new MediaHub(isSource));
    hub->m_self = hub;
    if (first) hub->m_elements.push_back(std::move(first));
    // The worker starts only once the hub is complete, 'self' included.
    hub->start([raw = hub.get()](const MessagePtr& message) { raw->dispatch(message); });
    hub->postTimed(std::make_shared<Message>(msgTick), 1000);
    return hub;
}

MediaHub::~MediaHub()
{
    stop();
    if (m_deleter) m_deleter->stop();
}

void MediaHub::send(const MessagePtr& message)
{
    if (message) dispatch(message);
}

void MediaHub::post(const MessagePtr& message)
{
    if (message) MessageQueue<MessagePtr>::post(message);
}

void MediaHub::post(uint32_t id) { post(std::make_shared<Message>(id)); }

size_t MediaHub::elementCount() const
{
    std::lock_guard<std::mutex> lock(m_elementsMutex);
    return size_t(std::count_if(m_elements.begin(), m_elements.end(), [](const auto& e) { return bool(e); }));
}

unsigned MediaHub::nextSequence()
{
    // 0 is reserved for "no number": skip it when the counter wraps.
    unsigned value = m_sequence.fetch_add(1);
    while (value == 0) value = m_sequence.fetch_add(1);
    return value;
}

void MediaHub::compactElements()
{
    if (m_walks == 0) m_elements.remove_if([](const auto& e) { return !e; });
}

std::vector<std::shared_ptr<MediaHubElement>> MediaHub::takeElements()
{
    std::vector<std::shared_ptr<MediaHubElement>> taken;
    for (auto& e : m_elements)
        if (e) taken.push_back(std::move(e));
    compactElements();
    return taken;
}

void MediaHub::dispatch(const MessagePtr& message)
{
    // Keeps the hub alive for the broadcast, even when an element handling the
    // message drops the last outside reference to it.
    std::shared_ptr<MediaHub> keep = m_self.lock();
    std::unique_lock<std::mutex> lock(m_elementsMutex);
    if (message->id == msgSequenceNumber) {
        if (auto* m = messageAs<SequenceNumberMessage>(message)) m->first = nextSequence();
    } else if (message->id == msgTick) {
        if (m_bufferPool) m_bufferPool->trim();
        trimMediaMemory();
    }
    ++m_walks;
    bool retireSelf = false;
    for (auto it = m_elements.begin(); it != m_elements.end(); ++it) {
        if (!*it) continue;
        if (it->use_count() == 1) {
            // Only the hub holds it: retire it on the deleter thread.
            std::shared_ptr<MediaHubElement> element = std::move(*it);
            bool anyLeft = std::any_of(m_elements.begin(), m_elements.end(), [](const auto& e) { return bool(e); });
            if (!anyLeft && keep) retireSelf = true;
            m_deleter->retireElement(std::move(element));
            continue;
        }
        std::shared_ptr<MediaHubElement> element = *it;
        lock.unlock();
        element->handleMessage(message);
        lock.lock();
        // Never destroy an element on the broadcasting thread.
        if (element.use_count() == 1) m_deleter->releaseLater(std::move(element));
    }
    --m_walks;
    compactElements();
    lock.unlock();
    if (retireSelf) m_deleter->retireHub(keep);
}

void MediaHub::absorb(const std::shared_ptr<MediaHub>& other)
{
    if (!other || other.get() == this) return;
    std::vector<std::shared_ptr<MediaHubElement>> taken;
    {
        std::lock_guard<std::mutex> lock(other->m_elementsMutex);
        taken = other->takeElements();
    }
    std::vector<std::shared_ptr<MediaHubElement>> added;
    std::shared_ptr<MediaHub> self = m_self.lock();
    {
        std::lock_guard<std::mutex> lock(m_elementsMutex);
        for (auto& element : taken) {
            if (std::find(m_elements.begin(), m_elements.end(), element) != m_elements.end()) continue;
            m_elements.push_back(element);
            element->setHub(self);
            added.push_back(element);
        }
    }
    // Outside the list lock, so that an element may send from its hubChanged.
    for (auto& element : added) element->hubChanged();
}

void MediaHub::shutdown(bool stopDeleter)
{
    stop();
    if (stopDeleter && m_deleter) m_deleter->stop();
    std::shared_ptr<MediaHub> keep = m_self.lock();
    std::vector<std::shared_ptr<MediaHubElement>> taken;
    {
        std::lock_guard<std::mutex> lock(m_elementsMutex);
        taken = takeElements();
    }
    // Retired in order without the list lock: detach may send messages.
    for (auto& element : taken) Deleter::retire(element);
}

} // namespace MediaLib
