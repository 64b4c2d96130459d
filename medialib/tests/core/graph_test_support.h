#pragma once
// Small nodes and waits shared by the hub and graph tests.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "medialib/MediaNode.h"

namespace testsupport {

using namespace MediaLib;

// Waits for another thread however long it takes: only the test watchdog
// ends a wait that hangs. Always true, so that callers can assert on it.
template <class Pred>
bool waitFor(std::mutex& m, std::condition_variable& cv, Pred pred)
{
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, pred);
    return true;
}

// Records what reaches it.
class Sink : public MediaNode {
public:
    bool isInState(int) const override { return true; }
    void deliver(const MediaPacketPtr& packet) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            sequence.push_back(packet->sequenceNumber);
            threads.push_back(std::this_thread::get_id());
            packets.push_back(packet);
        }
        cv.notify_all();
    }
    bool waitCount(size_t n)
    {
        return waitFor(mutex, cv, [&] { return sequence.size() >= n; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<uint32_t> sequence;
    std::vector<std::thread::id> threads;
    std::vector<MediaPacketPtr> packets;
};

// A process node whose steps are given by the test.
class StepNode : public ProcessNode {
public:
    using Step = std::function<Errors::Error(const MediaPacketPtr&)>;
    StepNode(int audioWorkers, int videoWorkers, Step step) : m_audio(audioWorkers), m_video(videoWorkers), m_step(step)
    {
        startWorkers();
    }
    ~StepNode() override { stopWorkers(); }
    Errors::Error processVideo(const MediaPacketPtr& p) override { return m_step(p); }
    Errors::Error processAudio(const MediaPacketPtr& p) override { return m_step(p); }
    int videoWorkerCount() const override { return m_video; }
    int audioWorkerCount() const override { return m_audio; }

    std::mutex lastMutex;
    std::vector<bool> lastFlags; // per completion, in completion order

protected:
    void packetDone(const MediaPacketPtr& p, Errors::Error e, bool last) override
    {
        {
            std::lock_guard<std::mutex> lock(lastMutex);
            lastFlags.push_back(last);
        }
        ProcessNode::packetDone(p, e, last);
    }

private:
    int m_audio, m_video;
    Step m_step;
};

inline MediaPacketPtr packet(uint32_t sequence, uint32_t flags)
{
    return MediaPacket::create(0, sequence, flags, FrameTiming());
}

} // namespace testsupport
