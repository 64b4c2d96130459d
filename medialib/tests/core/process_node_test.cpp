/*
 * Exercises the worker pool on its own and then the processing node that runs separate audio and
 * video pools. Packets enter on the delivering thread, wait for a worker that runs the step, and
 * leave towards the sink in the order they arrived, however long single steps take. Without a
 * matching pool, or after a stop, they go straight to the sink on the delivering thread. The tests
 * share vectors and flags with the workers, so they lock the matching mutex or use atomics, and
 * they shut each node down before its sink and step go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>

#include "graph_test_support.h"

using namespace MediaLib;
using namespace testsupport;

TEST(MultiProcess, CompletesInArrivalOrderWithTheLastFlag)
{
    // Workers hold back until every item is queued, so only the very last
    // completion may say 'last'.
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool open = false;
    std::mutex doneMutex;
    std::condition_variable doneCv;
    std::vector<std::pair<uint32_t, bool>> completed;
    std::vector<int> delays(10000);
    // The fixed seed gives the same delays on each run. They differ by up to 199 microseconds, so
    // four workers finish neighbouring items out of order and the pool has to put them back.
    std::mt19937 random(12345);
    for (int& d : delays) d = int(random() % 200);

    auto pool = MultiProcess::create(
        "test",
        [&](const MediaPacketPtr& p) {
            {
                std::unique_lock<std::mutex> lock(gateMutex);
                gateCv.wait(lock, [&] { return open; });
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delays[p->sequenceNumber]));
            return Errors::Success;
        },
        [&](const MediaPacketPtr& p, Errors::Error, bool last) {
            std::lock_guard<std::mutex> lock(doneMutex);
            completed.emplace_back(p->sequenceNumber, last);
            doneCv.notify_all();
        });
    ASSERT_TRUE(pool->start(4));
    // A second start of a running pool is refused, just as a second stop is further down.
    EXPECT_FALSE(pool->start(4));
    // No worker can finish while the gate is shut, so push has to accept all 10000 items without
    // waiting for room in the queue.
    for (uint32_t i = 0; i < 10000; ++i) ASSERT_TRUE(pool->push(packet(i, flagVideo)));
    {
        // The flag changes under the mutex the workers wait with; otherwise a worker could test
        // it, miss the notification and sleep on.
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateCv.notify_all();
    ASSERT_TRUE(waitFor(doneMutex, doneCv, [&] { return completed.size() == 10000; }));
    for (uint32_t i = 0; i < 10000; ++i) {
        ASSERT_EQ(completed[i].first, i);
        ASSERT_EQ(completed[i].second, i == 9999) << i;
    }
    // Everything has completed by now, so this stop has nothing left to discard. Once it has
    // returned, the pool refuses further items.
    EXPECT_TRUE(pool->stop(true));
    EXPECT_FALSE(pool->stop(true));
    EXPECT_FALSE(pool->push(packet(1, flagVideo)));
}

TEST(ProcessNode, FourWorkersKeepArrivalOrder)
{
    std::vector<int> delays(10000);
    std::mt19937 random(777);
    for (int& d : delays) d = int(random() % 300);
    // The steps wait until every packet is in, so only the final completion is 'last'.
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool open = false;
    auto sink = createElement<Sink>();
    // The first count is for audio workers and the second for video, so these video packets share
    // one pool of four.
    auto node = createElement<StepNode>(0, 4, [&](const MediaPacketPtr& p) {
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            gateCv.wait(lock, [&] { return open; });
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delays[p->sequenceNumber]));
        return Errors::Success;
    });
    node->setDownstream(sink);
    for (uint32_t i = 0; i < 10000; ++i) node->deliver(packet(i, flagVideo));
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateCv.notify_all();
    ASSERT_TRUE(sink->waitCount(10000));
    {
        std::lock_guard<std::mutex> lock(sink->mutex);
        for (uint32_t i = 0; i < 10000; ++i) ASSERT_EQ(sink->sequence[i], i);
    }
    {
        std::lock_guard<std::mutex> lock(node->lastMutex);
        // There is no separate wait for the flags, so this relies on the node noting a packet's
        // flag before it passes that packet to the sink.
        ASSERT_EQ(node->lastFlags.size(), 10000u);
        for (size_t i = 0; i < 10000; ++i) ASSERT_EQ(node->lastFlags[i], i == 9999) << i;
    }
    node->shutdownHub();
}

TEST(ProcessNode, StoppingUnderLoadReturnsAndLaterPacketsPassThrough)
{
    auto sink = createElement<Sink>();
    std::atomic<int> processed{0};
    // Each pool gets 5000 packets, which is at least 5000 / 4 * 200 microseconds = 250 ms of
    // sleeping. Stopping after about 50 steps therefore normally finds long queues to discard.
    auto node = createElement<StepNode>(4, 4, [&](const MediaPacketPtr& p) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++processed;
        return Errors::Success;
    });
    node->setDownstream(sink);
    for (uint32_t i = 0; i < 10000; ++i) node->deliver(packet(i, (i % 2) ? flagAudio : flagVideo));
    while (processed < 50) std::this_thread::yield();
    // Workers contend for the node's lock while it stops: this must not hang.
    auto stopping = std::async(std::launch::async, [&] { node->stopWorkers(); });
    stopping.wait();
    // Taken after the stop has returned. The comparison at the end shows both that no worker is
    // still counting and that the late packet skipped the step.
    int after = processed;
    size_t delivered;
    {
        std::lock_guard<std::mutex> lock(sink->mutex);
        delivered = sink->sequence.size();
    }
    EXPECT_LT(delivered, 10000u) << "queued packets are discarded";
    // Later packets pass straight through on the delivering thread.
    node->deliver(packet(50000, flagAudio));
    {
        std::lock_guard<std::mutex> lock(sink->mutex);
        ASSERT_EQ(sink->sequence.size(), delivered + 1);
        EXPECT_EQ(sink->sequence.back(), 50000u);
        EXPECT_EQ(sink->threads.back(), std::this_thread::get_id());
    }
    EXPECT_EQ(processed, after);
    node->shutdownHub();
}

TEST(ProcessNode, RoutingAndResults)
{
    // The thread column is compared only for packets that reach the sink; in the other rows it has
    // no effect.
    struct Case {
        int audioWorkers, videoWorkers;
        uint32_t flags;
        Errors::Error result;
        bool reachesSink, onDeliveringThread;
    } cases[] = {
        {1, 1, flagAudio, Errors::Success, true, false},
        {1, 1, flagVideo, Errors::Success, true, false},
        {1, 1, flagAudio, Errors::TookCharge, false, false},
        {1, 1, flagVideo, Errors::Error(14), true, false}, // errors still pass on
        {0, 1, flagAudio, Errors::Success, true, true},    // no audio pool: unprocessed
        {1, 0, flagVideo, Errors::Success, true, true},
        {1, 1, 0, Errors::Success, true, true},            // neither audio nor video
        {1, 0, flagAudio | flagVideo, Errors::TookCharge, false, false}, // audio wins
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        std::atomic<int> steps{0};
        auto sink = createElement<Sink>();
        auto node = createElement<StepNode>(c.audioWorkers, c.videoWorkers, [&](const MediaPacketPtr&) {
            ++steps;
            return c.result;
        });
        node->setDownstream(sink);
        // Connecting the same sink again is accepted and must not lead to trouble in the delivery
        // that follows.
        EXPECT_EQ(node->setDownstream(sink), Errors::Success);
        node->deliver(packet(1, c.flags));
        if (c.reachesSink) {
            ASSERT_TRUE(sink->waitCount(1)) << "case " << i;
        } else {
            while (steps < 1) std::this_thread::yield();
        }
        // The step counts before it returns its result, so a worker may still be busy with the
        // packet here. Stopping first keeps the check for an absent packet from coming too early.
        node->stopWorkers();
        std::lock_guard<std::mutex> lock(sink->mutex);
        bool reached = !sink->sequence.empty() && sink->sequence.front() == 1;
        EXPECT_EQ(reached, c.reachesSink) << "case " << i;
        if (reached) {
            EXPECT_EQ(sink->threads.front() == std::this_thread::get_id(), c.onDeliveringThread) << "case " << i;
        }
        node->shutdownHub();
    }
}

TEST(ProcessNode, StateAndChainFormats)
{
    auto node = createElement<StepNode>(0, 0, [](const MediaPacketPtr&) { return Errors::Success; });
    // A new node starts in state 1, and setting another state replaces it instead of adding to it.
    EXPECT_TRUE(node->isInState(1));
    node->setState(0);
    EXPECT_TRUE(node->isInState(0));
    EXPECT_FALSE(node->isInState(1));

    struct FormatSink : Sink {
        FormatSink()
        {
            AudioFormat a;
            a.codec = audioPcm16;
            m_acceptedAudioFormats.push_back(a);
        }
    };
    auto sink = createElement<FormatSink>();
    node->setDownstream(sink);
    // The node has set no formats of its own here; the single entry is the one its downstream sink
    // accepts.
    ASSERT_EQ(node->acceptedAudioFormats().size(), 1u);
    EXPECT_EQ(node->acceptedAudioFormats()[0].codec, uint32_t(audioPcm16));
    EXPECT_TRUE(node->acceptedImageFormats().empty());
    node->shutdownHub();
    EXPECT_EQ(node->downstream(), nullptr) << "retirement disconnects";
}

TEST(ProcessNode, AWorkerMayStopItsOwnNode)
{
    auto sink = createElement<Sink>();
    // Declared before it is created because the step captures it by reference and calls back into
    // it. No packet is delivered until the assignment is done.
    std::shared_ptr<StepNode> node;
    std::atomic<bool> stopped{false};
    node = createElement<StepNode>(0, 3, [&](const MediaPacketPtr& p) {
        if (p->sequenceNumber == 5) {
            node->stopWorkers(); // from inside the pool: must not wait for itself
            stopped = true;
        }
        return Errors::Success;
    });
    node->setDownstream(sink);
    // Feeding runs beside the workers and ends only after packet 5 has stopped the pool, so the
    // packet delivered afterwards is sure to meet a stopped node.
    auto feeding = std::async(std::launch::async, [&] {
        for (uint32_t i = 0; i < 200; ++i) node->deliver(packet(i, flagVideo));
        while (!stopped) std::this_thread::yield();
    });
    feeding.wait();
    node->deliver(packet(1000, flagVideo));
    {
        std::lock_guard<std::mutex> lock(sink->mutex);
        EXPECT_EQ(sink->sequence.back(), 1000u) << "passes through once stopped";
    }
    node->shutdownHub();
    // The step refers to the stopped flag, which is declared after the node and so destroyed
    // before it. Dropping the node by hand ends that use in time.
    node.reset();
}
