#pragma once
// Participants of a media graph: hub elements, nodes with one downstream
// link, and process nodes with ordered worker pools.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "medialib/Errors.h"
#include "medialib/MediaFormat.h"
#include "medialib/MediaHub.h"
#include "medialib/MediaPacket.h"
#include "medialib/Messages.h"

namespace MediaLib {

class TimeLine;
class DeviceHandler;

class MediaHubElement {
public:
    MediaHubElement() = default;
    MediaHubElement(const MediaHubElement&) = delete;
    MediaHubElement& operator=(const MediaHubElement&) = delete;
    virtual ~MediaHubElement() = default;

    virtual bool isSource() const { return false; }
    virtual bool isInState(int state) const = 0;
    // Every message broadcast on the hub; false when the message is not handled.
    virtual bool handleMessage(const Messaging::MessagePtr& message) { return false; }
    // The hub retires the element (shutdown, or its last outside owner gone).
    virtual void detach() {}
    // After createHub, and after a merge moved the element into another hub.
    virtual void hubChanged() {}
    // Called on retirement, after detach and after the hub was reset.
    virtual void disconnect() {}

    // Gives the element a hub of its own; 'self' must own the element.
    void createHub(const std::shared_ptr<MediaHubElement>& self);
    std::shared_ptr<MediaHub> hub() const;
    void setHub(std::shared_ptr<MediaHub> hub);

    void sendMessage(const Messaging::MessagePtr& message);
    void sendMessage(uint32_t id);
    void postMessage(const Messaging::MessagePtr& message);
    void postMessage(uint32_t id);
    std::shared_ptr<BufferPool> bufferPool() const;
    // Makes both elements share one hub; a source hub always survives.
    void joinHub(const std::shared_ptr<MediaHubElement>& other);

    // Message helpers of the capture controller.
    void setCaptureTimeLine(const std::shared_ptr<TimeLine>& timeLine);
    void startCapture();
    void stopCapture();
    void setDeviceHandlers(const std::shared_ptr<DeviceHandler>& first, const std::shared_ptr<DeviceHandler>& second);
    void setPreviewCallback(void* callback);
    bool isReadyToRecord();
    void shutdownHub();

private:
    mutable std::mutex m_hubMutex;
    std::shared_ptr<MediaHub> m_hub;
};

class MediaNode : public MediaHubElement {
public:
    explicit MediaNode(int kind = 3) : m_kind(kind) {}

    int kind() const { return m_kind; }
    // Passes a packet into the node; by default on to the downstream node.
    virtual void deliver(const MediaPacketPtr& packet);
    void disconnect() override;

    Errors::Error setDownstream(const std::shared_ptr<MediaNode>& node);
    std::shared_ptr<MediaNode> downstream() const;

    void setSelf(const std::shared_ptr<MediaNode>& self) { m_self = self; }
    std::shared_ptr<MediaNode> self() const { return m_self.lock(); }

    // The node's own lists when not empty, else those further down the chain.
    std::vector<ImageFormat> acceptedImageFormats() const;
    std::vector<AudioFormat> acceptedAudioFormats() const;
    const std::vector<ImageFormat>& producedImageFormats() const { return m_producedImageFormats; }
    const std::vector<AudioFormat>& producedAudioFormats() const { return m_producedAudioFormats; }

protected:
    std::vector<ImageFormat> m_acceptedImageFormats;
    std::vector<ImageFormat> m_producedImageFormats;
    std::vector<AudioFormat> m_acceptedAudioFormats;
    std::vector<AudioFormat> m_producedAudioFormats;

private:
    const int m_kind;
    mutable std::mutex m_downstreamMutex;
    std::shared_ptr<MediaNode> m_downstream;
    std::weak_ptr<MediaNode> m_self;
};

// A pool of worker threads that process items concurrently and complete them
// strictly in arrival order, one completion at a time.
class MultiProcess : public std::enable_shared_from_this<MultiProcess> {
public:
    using Work = std::function<Errors::Error(const MediaPacketPtr&)>;
    using Done = std::function<void(const MediaPacketPtr&, Errors::Error, bool last)>;
    using Hook = std::function<void()>;

    static std::shared_ptr<MultiProcess> create(const char* name, Work work, Done done, Hook threadStarted = {},
                                                Hook threadStopped = {});
    ~MultiProcess();

    bool start(int threadCount);
    // Ends the workers; with 'clear' the queued items are released uncompleted.
    bool stop(bool clear);
    bool isRunning() const;
    // False (item not taken) when the pool is not running.
    bool push(MediaPacketPtr item);
    // Items queued and not yet taken by a worker.
    size_t waiting() const;
    const char* name() const { return m_name; }

private:
    MultiProcess(const char* name, Work work, Done done, Hook threadStarted, Hook threadStopped);
    struct Task {
        MediaPacketPtr item;
        Errors::Error result = Errors::Success;
        bool done = false;
    };
    void run();

    const char* m_name;
    Work m_work;
    Done m_done;
    Hook m_threadStarted;
    Hook m_threadStopped;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_running = false;
    bool m_completing = false;
    std::deque<std::shared_ptr<Task>> m_pending;
    std::deque<std::shared_ptr<Task>> m_active;
    std::mutex m_threadsMutex;
    std::vector<std::thread> m_threads;
};

extern const char* const ProcessNodeAudioThreadName;
extern const char* const ProcessNodeVideoThreadName;

class ProcessNode : public MediaNode {
public:
    ProcessNode();
    // Stops the workers; subclasses must call stopWorkers in their own
    // destructors, before their part of the object goes.
    ~ProcessNode() override;

    bool isInState(int state) const override;
    bool handleMessage(const Messaging::MessagePtr& message) override { return false; }
    void deliver(const MediaPacketPtr& packet) override;

    virtual Errors::Error processVideo(const MediaPacketPtr& packet) = 0;
    virtual Errors::Error processAudio(const MediaPacketPtr& packet) = 0;
    virtual int videoWorkerCount() const = 0;
    virtual int audioWorkerCount() const = 0;
    virtual void videoWorkerStarted() {}
    virtual void videoWorkerStopped() {}

    void startWorkers();
    // Ends processing for good; queued packets are discarded, later ones pass through.
    void stopWorkers();
    void setState(int state);
    int state() const;
    // Packets waiting in the video queue (the serial codecs' backlog).
    unsigned videoBacklog() const;

protected:
    // Completion of a packet, in arrival order; 'last' when nothing else is
    // queued or in progress. Passes the packet on unless the step took charge.
    virtual void packetDone(const MediaPacketPtr& packet, Errors::Error error, bool last);

private:
    Errors::Error audioStep(const MediaPacketPtr& packet);
    Errors::Error videoStep(const MediaPacketPtr& packet);

    mutable std::mutex m_nodeMutex;
    int m_state = 1;
    bool m_stopping = false;
    bool m_started = false;
    std::shared_ptr<MultiProcess> m_audioWorkers;
    std::shared_ptr<MultiProcess> m_videoWorkers;
};

// Creates a graph element in a shared pointer with a hub of its own.
template <class T, class... Args>
std::shared_ptr<T> createElement(Args&&... args)
{
    auto element = std::make_shared<T>(std::forward<Args>(args)...);
    element->createHub(element);
    if constexpr (std::is_base_of<MediaNode, T>::value) element->setSelf(element);
    return element;
}

} // namespace MediaLib
