// Graph participants: hub elements, nodes with one downstream link and
// process nodes with their ordered worker pools.
#include "medialib/MediaNode.h"

#include <system_error>

namespace MediaLib {

using namespace Messaging;

// Packets travel along a chain of nodes, each handing on to its one downstream link, while
// messages go through a hub that linked nodes are joined on. A process node puts audio and video
// on separate worker pools: the workers process in parallel, yet each pool completes its packets
// in the order they arrived. A packet refused by a pool that is not running goes straight on
// downstream. Links and hubs are copied out under their mutex and used after it is released, and
// no lock is held while a packet is processed or handed on.
const char* const ProcessNodeAudioThreadName = "ProcessNode Audio Worker";
const char* const ProcessNodeVideoThreadName = "ProcessNode Video Worker";

// ---- MediaHubElement -------------------------------------------------------

void MediaHubElement::createHub(const std::shared_ptr<MediaHubElement>& self)
{
    setHub(MediaHub::create(self, isSource()));
    // Called after the hub is stored, so code reached from here already finds the new hub through
    // hub().
    hubChanged();
}

// Hands out a counted reference taken under the mutex, so a caller can go on using the hub even if
// setHub replaces it meanwhile. The senders below rely on this and call the hub with m_hubMutex
// released.
std::shared_ptr<MediaHub> MediaHubElement::hub() const
{
    std::lock_guard<std::mutex> lock(m_hubMutex);
    return m_hub;
}

void MediaHubElement::setHub(std::shared_ptr<MediaHub> hub)
{
    // Declared ahead of the inner block so that it outlives the lock guard. A hub destructor that
    // came back to hub() would otherwise block on m_hubMutex.
    std::shared_ptr<MediaHub> old;
    {
        std::lock_guard<std::mutex> lock(m_hubMutex);
        old = std::move(m_hub);
        m_hub = std::move(hub);
    }
    // 'old' may be the hub's last reference: released outside the lock.
}

// Without a hub the message is silently dropped, here and in postMessage.
void MediaHubElement::sendMessage(const MessagePtr& message)
{
    if (auto h = hub()) h->send(message);
}

void MediaHubElement::sendMessage(uint32_t id) { sendMessage(std::make_shared<Message>(id)); }

void MediaHubElement::postMessage(const MessagePtr& message)
{
    if (auto h = hub()) h->post(message);
}

void MediaHubElement::postMessage(uint32_t id) { postMessage(std::make_shared<Message>(id)); }

std::shared_ptr<BufferPool> MediaHubElement::bufferPool() const
{
    auto h = hub();
    return h ? h->bufferPool() : nullptr;
}

// Decides which hub survives: the other element's if that is a source hub, otherwise this
// element's. With two source hubs theirs therefore wins, with two plain ones ours does. When both
// already share a hub nothing may happen, or the shared hub would be shut down.
void MediaHubElement::joinHub(const std::shared_ptr<MediaHubElement>& other)
{
    if (!other) return;
    std::shared_ptr<MediaHub> mine = hub();
    std::shared_ptr<MediaHub> theirs = other->hub();
    if (!mine || !theirs || mine == theirs) return;
    if (theirs->isSourceHub()) {
        // The surviving hub absorbs the other one before that one is shut down, in both branches.
        theirs->absorb(mine);
        mine->shutdown(true);
    } else {
        mine->absorb(theirs);
        theirs->shutdown(true);
    }
}

void MediaHubElement::setCaptureTimeLine(const std::shared_ptr<TimeLine>& timeLine)
{
    // The end message goes out before the new time line is announced; the other way round it could
    // end the one just set.
    postMessage(msgEndRecordingForTimeLine);
    postMessage(std::make_shared<CaptureTimeLineMessage>(timeLine));
}

void MediaHubElement::startCapture() { postMessage(msgStartCapture); }

void MediaHubElement::stopCapture() { postMessage(msgStopCapture); }

void MediaHubElement::setDeviceHandlers(const std::shared_ptr<DeviceHandler>& first,
                                        const std::shared_ptr<DeviceHandler>& second)
{
    postMessage(std::make_shared<DeviceHandlersMessage>(first, second));
}

void MediaHubElement::setPreviewCallback(void* callback)
{
    postMessage(std::make_shared<PreviewCallbackMessage>(callback));
}

// Asks by message: the query starts as false and a handler may change its value. It has to be sent
// rather than posted, because the answer is read as soon as sendMessage returns. Without a hub the
// answer is false.
bool MediaHubElement::isReadyToRecord()
{
    auto query = std::make_shared<ReadyToRecordMessage>(false);
    sendMessage(query);
    return query->value;
}

void MediaHubElement::shutdownHub()
{
    if (auto h = hub()) h->shutdown(true);
}

// ---- MediaNode -------------------------------------------------------------

void MediaNode::deliver(const MediaPacketPtr& packet)
{
    if (auto next = downstream()) next->deliver(packet);
}

void MediaNode::disconnect()
{
    // Moving the link into a local lets the node, and perhaps the chain behind it, be destroyed
    // after m_downstreamMutex is released.
    std::shared_ptr<MediaNode> old;
    {
        std::lock_guard<std::mutex> lock(m_downstreamMutex);
        old = std::move(m_downstream);
    }
}

Errors::Error MediaNode::setDownstream(const std::shared_ptr<MediaNode>& node)
{
    {
        std::lock_guard<std::mutex> lock(m_downstreamMutex);
        // Linking the same node again skips the hub join. A null node gets past this test and
        // clears the link.
        if (node == m_downstream && node) return Errors::Success;
        m_downstream = node;
    }
    // Joined with the mutex released, since this runs code of both hubs.
    if (node) joinHub(node);
    return Errors::Success;
}

std::shared_ptr<MediaNode> MediaNode::downstream() const
{
    std::lock_guard<std::mutex> lock(m_downstreamMutex);
    return m_downstream;
}

// A node's own list wins; an empty one passes the question down the chain. An empty answer
// therefore means that no node from here to the end named a format. The audio variant works the
// same way.
std::vector<ImageFormat> MediaNode::acceptedImageFormats() const
{
    if (!m_acceptedImageFormats.empty()) return m_acceptedImageFormats;
    auto next = downstream();
    return next ? next->acceptedImageFormats() : m_acceptedImageFormats;
}

std::vector<AudioFormat> MediaNode::acceptedAudioFormats() const
{
    if (!m_acceptedAudioFormats.empty()) return m_acceptedAudioFormats;
    auto next = downstream();
    return next ? next->acceptedAudioFormats() : m_acceptedAudioFormats;
}

// ---- MultiProcess ------------------------------------------------------------

namespace {
// Set on a worker that stopped its own pool: its owner may be gone by the
// time the worker leaves its loop, so it calls no further hook.
thread_local bool stoppedFromWithin = false;
} // namespace

MultiProcess::MultiProcess(const char* name, Work work, Done done, Hook threadStarted, Hook threadStopped)
    : m_name(name), m_work(std::move(work)), m_done(std::move(done)), m_threadStarted(std::move(threadStarted)),
      m_threadStopped(std::move(threadStopped))
{
}

// start() calls shared_from_this, which needs an owning shared_ptr, so pools are made here.
std::shared_ptr<MultiProcess> MultiProcess::create(const char* name, Work work, Done done, Hook threadStarted,
                                                   Hook threadStopped)
{
    return std::shared_ptr<MultiProcess>(new MultiProcess(name, std::move(work), std::move(done),
                                                          std::move(threadStarted), std::move(threadStopped)));
}

MultiProcess::~MultiProcess()
{
    // Workers hold the pool while they run, so only a worker that stopped its
    // own pool can still be listed here: it is finishing and must not wait for itself.
    std::lock_guard<std::mutex> threadLock(m_threadsMutex);
    for (auto& t : m_threads) {
        if (!t.joinable()) continue;
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

// Returns false if the pool already runs or if not a single thread could be created. When the
// system refuses a later thread, the pool carries on with those it has: asking for 4 and getting 2
// still returns true.
bool MultiProcess::start(int threadCount)
{
    std::lock_guard<std::mutex> threadLock(m_threadsMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running) return false;
        m_running = true;
    }
    // Each worker's copy keeps the pool alive until that worker has left run(), even if the owner
    // lets go first.
    auto self = shared_from_this();
    try {
        for (int i = 0; i < threadCount; ++i) m_threads.emplace_back([self] { self->run(); });
    } catch (const std::system_error&) {
        if (m_threads.empty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = false;
            return false;
        }
    }
    return true;
}

// Returns false when the pool was not running, so of several callers only one does the joining.
// Work in progress is finished, but its completion is no longer reported, because run() stops
// completing once m_running is false. Unless clear is set, queued items stay for a later start.
bool MultiProcess::stop(bool clear)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) return false;
        m_running = false;
    }
    // m_running changed under m_mutex, so a worker either sees it before going to sleep or is
    // woken here.
    m_wake.notify_all();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> threadLock(m_threadsMutex);
        // Taken out of the member so that m_threadsMutex is not held during the joins.
        threads.swap(m_threads);
    }
    for (auto& t : threads) {
        if (t.get_id() == std::this_thread::get_id()) {
            stoppedFromWithin = true;
            t.detach(); // stopped from one of its own workers
        } else
            t.join();
    }
    if (clear) {
        // These locals release the packets after the inner lock is gone, so no packet destructor
        // runs under m_mutex.
        std::deque<std::shared_ptr<Task>> pending, active;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pending.swap(m_pending);
            active.swap(m_active);
        }
    }
    return true;
}

bool MultiProcess::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

// Counts only items that no worker has picked up. Those in work or waiting for their turn to
// complete are in m_active.
size_t MultiProcess::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size();
}

// On false the packet was not queued and the caller must deal with it, as ProcessNode::deliver
// does by passing it on.
bool MultiProcess::push(MediaPacketPtr item)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) return false;
        auto task = std::make_shared<Task>();
        task->item = std::move(item);
        m_pending.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

// An item moves from m_pending to m_active in one locked step, so m_active keeps the arrival order
// whichever worker finishes first. Example: A and B are active and B finishes first; it is only
// marked done. When A finishes, its worker completes A and then B.
void MultiProcess::run()
{
    if (m_threadStarted) m_threadStarted();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return !m_running || !m_pending.empty(); });
        if (!m_running) break;
        std::shared_ptr<Task> task = m_pending.front();
        m_pending.pop_front();
        m_active.push_back(task);
        lock.unlock();
        // Runs unlocked, which is what lets several workers process at once.
        Errors::Error result = m_work(task->item);
        lock.lock();
        task->result = result;
        task->done = true;
        task.reset();
        // Only one worker completes at a time, so calls to m_done neither overlap nor change
        // order. Skipping loses nothing: the completing worker tests the head again under the lock
        // after each call and finds this task there.
        if (m_completing) continue;
        // Complete every finished task at the head, in arrival order.
        m_completing = true;
        while (m_running && !m_active.empty() && m_active.front()->done) {
            std::shared_ptr<Task> head = m_active.front();
            m_active.pop_front();
            // A snapshot: nothing else was queued or in work at this moment. A push made during
            // the callback can still follow a packet reported as last.
            bool last = m_pending.empty() && m_active.empty();
            lock.unlock();
            m_done(head->item, head->result, last);
            head.reset();
            lock.lock();
        }
        m_completing = false;
    }
    lock.unlock();
    if (m_threadStopped && !stoppedFromWithin) m_threadStopped();
    stoppedFromWithin = false;
}

// ---- ProcessNode -------------------------------------------------------------

ProcessNode::ProcessNode() : MediaNode(3)
{
    // The callbacks hold a bare this and do not keep the node alive, so the pools must be stopped
    // before the node goes.
    auto done = [this](const MediaPacketPtr& p, Errors::Error e, bool last) { packetDone(p, e, last); };
    m_audioWorkers = MultiProcess::create(
        ProcessNodeAudioThreadName, [this](const MediaPacketPtr& p) { return audioStep(p); }, done);
    m_videoWorkers = MultiProcess::create(
        ProcessNodeVideoThreadName, [this](const MediaPacketPtr& p) { return videoStep(p); }, done,
        [this] { videoWorkerStarted(); }, [this] { videoWorkerStopped(); });
}

ProcessNode::~ProcessNode() { stopWorkers(); }

bool ProcessNode::isInState(int state) const
{
    std::lock_guard<std::mutex> lock(m_nodeMutex);
    return m_state == state;
}

void ProcessNode::setState(int state)
{
    std::lock_guard<std::mutex> lock(m_nodeMutex);
    m_state = state;
}

int ProcessNode::state() const
{
    std::lock_guard<std::mutex> lock(m_nodeMutex);
    return m_state;
}

unsigned ProcessNode::videoBacklog() const { return unsigned(m_videoWorkers->waiting()); }

// A count of zero or less leaves that pool stopped, and deliver() then passes packets of its kind
// straight on.
void ProcessNode::startWorkers()
{
    int audio = audioWorkerCount();
    if (audio > 0) m_audioWorkers->start(audio);
    int video = videoWorkerCount();
    if (video > 0) m_videoWorkers->start(video);
    std::lock_guard<std::mutex> lock(m_nodeMutex);
    m_started = true;
}

void ProcessNode::stopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_nodeMutex);
        // Raised before the pools stop, so a worker that has just taken a packet refuses it
        // instead of starting to process it.
        m_stopping = true;
    }
    // The pools are stopped without the node's lock: a worker about to
    // process takes that lock to read 'stopping', and stopping joins the workers.
    m_audioWorkers->stop(true);
    m_videoWorkers->stop(true);
}

void ProcessNode::deliver(const MediaPacketPtr& packet)
{
    if (!packet) return;
    if (packet->isAudio()) {
        if (!m_audioWorkers->push(packet)) MediaNode::deliver(packet);
    } else if (packet->isVideo()) {
        if (!m_videoWorkers->push(packet)) MediaNode::deliver(packet);
    } else {
        MediaNode::deliver(packet);
    }
}

// TookCharge keeps the packet from being forwarded. Any other result, errors included, sends it on
// downstream.
void ProcessNode::packetDone(const MediaPacketPtr& packet, Errors::Error error, bool last)
{
    if (error != Errors::TookCharge) MediaNode::deliver(packet);
}

Errors::Error ProcessNode::audioStep(const MediaPacketPtr& packet)
{
    {
        std::lock_guard<std::mutex> lock(m_nodeMutex);
        if (m_stopping) return Errors::Refused;
    }
    return processAudio(packet);
}

Errors::Error ProcessNode::videoStep(const MediaPacketPtr& packet)
{
    {
        std::lock_guard<std::mutex> lock(m_nodeMutex);
        if (m_stopping) return Errors::Refused;
    }
    return processVideo(packet);
}

} // namespace MediaLib
