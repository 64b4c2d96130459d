/*
 * Exercises the hub that connects media elements: the order of posted and sent messages, sequence
 * numbers, the merging of hubs, the clock, and the end of elements and hubs. Recorder notes what
 * reaches it and on which thread, and lets a test run its own code inside the handler. Posted
 * messages are handled later on another thread, so tests wait for them with waitIds, while a sent
 * message has been dispatched by the time the call returns. Tests shut their hubs down explicitly,
 * except the one that checks how an abandoned hub goes away by itself.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <string>

#include "graph_test_support.h"
#include "medialib/Library.h"

using namespace MediaLib;
using namespace MediaLib::Messaging;
using namespace testsupport;

namespace {

// Records the messages it sees and the threads of its life's last steps.
class Recorder : public MediaHubElement {
public:
    explicit Recorder(std::function<void(Recorder&, const MessagePtr&)> onMessage = {}) : m_onMessage(onMessage) {}
    ~Recorder() override
    {
        // The thread is noted before onDestroy runs, because onDestroy wakes the test that then
        // reads it.
        if (destroyedOn) *destroyedOn = std::this_thread::get_id();
        if (onDestroy) onDestroy();
    }
    bool isInState(int) const override { return true; }
    bool handleMessage(const MessagePtr& message) override
    {
        // Ticks stay out of ids, so the lists and counts hold only the messages a test sends.
        if (message->id == msgTick) return false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ids.push_back(message->id);
            handledOn = std::this_thread::get_id();
        }
        // Called with the mutex released, because the callback may send a message that comes
        // straight back to this element; locking the mutex again on the same thread would hang.
        if (m_onMessage) m_onMessage(*this, message);
        cv.notify_all();
        return true;
    }
    // This and disconnect() note whether the hub is still set at the time of the call, which shows
    // the order of the teardown steps.
    void detach() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        steps += "detach(" + std::string(hub() ? "hub" : "none") + ") ";
    }
    void hubChanged() override { ++hubChanges; }
    void disconnect() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        steps += "disconnect(" + std::string(hub() ? "hub" : "none") + ")";
    }
    bool waitIds(size_t n)
    {
        return waitFor(mutex, cv, [&] { return ids.size() >= n; });
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<uint32_t> ids;
    std::thread::id handledOn;
    std::string steps;
    // Atomic because tests read it without taking the mutex.
    std::atomic<int> hubChanges{0};
    std::thread::id* destroyedOn = nullptr;
    std::function<void()> onDestroy;

private:
    std::function<void(Recorder&, const MessagePtr&)> m_onMessage;
};

// Being a source is the only difference from Recorder, and it decides whose hub survives a join.
class SourceElement : public Recorder {
public:
    bool isSource() const override { return true; }
};

// Linux lists one entry per thread in this directory; names starting with a dot are not threads.
// If the directory cannot be opened the result is 0.
int threadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

} // namespace

TEST(MediaHub, PostedMessagesKeepTheirOrder)
{
    // Message 99 holds the worker until every other message is queued.
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool open = false;
    auto element = createElement<Recorder>([&](Recorder& self, const MessagePtr& m) {
        if (m->id == 99) {
            std::unique_lock<std::mutex> lock(gateMutex);
            gateCv.wait(lock, [&] { return open; });
        }
        // Posted from a handler: handled after the current batch, in order.
        if (m->id == 100) {
            self.postMessage(200);
            self.postMessage(201);
        }
    });
    element->postMessage(99);
    for (uint32_t id = 100; id < 110; ++id) element->postMessage(id);
    {
        // The flag changes under the same mutex the handler waits with; otherwise the wake-up
        // could fall between its check and its wait and be lost.
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateCv.notify_all();
    // Message 99, the ten from 100 to 109, and the two posted by the handler make 13.
    ASSERT_TRUE(element->waitIds(13));
    std::vector<uint32_t> expected{99};
    for (uint32_t id = 100; id < 110; ++id) expected.push_back(id);
    expected.push_back(200);
    expected.push_back(201);
    {
        std::lock_guard<std::mutex> lock(element->mutex);
        EXPECT_EQ(element->ids, expected);
        EXPECT_NE(element->handledOn, std::this_thread::get_id());
    }
    element->shutdownHub();
}

TEST(MediaHub, NestedSendIsDispatchedAtOnce)
{
    std::vector<std::string> trace;
    std::mutex traceMutex;
    auto log = [&](std::string s) {
        std::lock_guard<std::mutex> lock(traceMutex);
        trace.push_back(s);
    };
    auto a = createElement<Recorder>([&](Recorder& self, const MessagePtr& m) {
        log("a" + std::to_string(m->id));
        if (m->id == 1) self.sendMessage(2);
        if (m->id == 1) log("a-end");
    });
    auto b = createElement<Recorder>([&](Recorder&, const MessagePtr& m) { log("b" + std::to_string(m->id)); });
    // The expected trace relies on a coming before b in the shared hub.
    a->joinHub(b);
    ASSERT_EQ(a->hub(), b->hub());
    a->sendMessage(1);
    // Message 2 reaches both elements while a is still handling message 1, so b sees 2 before 1.
    std::vector<std::string> expected = {"a1", "a2", "b2", "a-end", "b1"};
    EXPECT_EQ(trace, expected);
    a->shutdownHub();
}

TEST(MediaHub, SequenceNumbersNeverZero)
{
    auto element = createElement<Recorder>();
    auto ask = [&] {
        // The request goes out with 0, and the hub writes its answer into the same message, which
        // can be read as soon as sendMessage returns.
        auto m = std::make_shared<SequenceNumberMessage>(0u, false);
        element->sendMessage(m);
        return m->first;
    };
    unsigned first = ask(), second = ask();
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    // The value set here is the very next one handed out. It lies two short of the wrap, so the
    // third request crosses it.
    element->hub()->resetSequence(0xFFFFFFFEu);
    EXPECT_EQ(ask(), 0xFFFFFFFEu);
    EXPECT_EQ(ask(), 0xFFFFFFFFu);
    EXPECT_EQ(ask(), 1u) << "the counter skips 0 when it wraps";
    element->shutdownHub();
}

TEST(MediaHub, QueriesWithoutAnswerersKeepTheirValues)
{
    auto element = createElement<Recorder>();
    EXPECT_FALSE(element->isReadyToRecord());
    // Recorder accepts the message but writes nothing into it, so the 5 it was built with has to
    // survive.
    auto start = std::make_shared<StartRecordMessage>(7u, nullptr, Errors::Error(5));
    element->sendMessage(start);
    EXPECT_EQ(start->third, 5);
    element->shutdownHub();
}

TEST(MediaHub, AbsorbAddsOnlyNewElements)
{
    auto a = createElement<Recorder>();
    auto b = createElement<Recorder>();
    auto hubA = a->hub();
    auto hubB = b->hub();
    // Getting its first hub counts as one change. Absorbing then notifies only the elements that
    // move: b goes to 2 and a stays at 1.
    EXPECT_EQ(a->hubChanges, 1);
    hubA->absorb(hubB);
    EXPECT_EQ(hubA->elementCount(), 2u);
    EXPECT_EQ(hubB->elementCount(), 0u);
    EXPECT_EQ(b->hub(), hubA);
    EXPECT_EQ(b->hubChanges, 2);
    EXPECT_EQ(a->hubChanges, 1);
    // Absorbing a hub that lists an element already here adds nothing twice.
    auto c = createElement<Recorder>();
    auto hubC = c->hub();
    hubA->absorb(hubC);
    // Absorbing empties the other hub, so the elements move over to hubC here and back again on
    // the next line. The count of 3 is a, b and c, once each.
    hubC->absorb(hubA);
    hubA->absorb(hubC);
    EXPECT_EQ(hubA->elementCount(), 3u);
    // The emptied hubs are no longer reachable through an element, so they need a shutdown of
    // their own.
    hubB->shutdown(true);
    hubC->shutdown(true);
    a->shutdownHub();
}

TEST(MediaHub, SourceHubSurvivesJoins)
{
    auto plain1 = createElement<Recorder>();
    auto plain2 = createElement<Recorder>();
    plain1->joinHub(plain2);
    auto chainHub = plain1->hub();
    auto source = createElement<SourceElement>();
    auto sourceHub = source->hub();
    // plain1 makes the call, yet it is the source's hub that stays, and plain2 moves along with
    // plain1.
    plain1->joinHub(source);
    EXPECT_EQ(plain1->hub(), sourceHub);
    EXPECT_EQ(plain2->hub(), sourceHub);
    EXPECT_EQ(sourceHub->elementCount(), 3u);
    EXPECT_FALSE(chainHub->isRunning()) << "the earlier hub was shut down";
    source->shutdownHub();
    EXPECT_EQ(source->hub(), nullptr);
    // detach runs while the hub is still set, disconnect after it is cleared. Each appears once,
    // so the earlier moves between hubs called neither.
    EXPECT_EQ(plain1->steps, "detach(hub) disconnect(none)");
}

TEST(MediaHub, UnownedElementsRetireOnTheDeleterAndTheHubGoes)
{
    // Taken before any hub exists, so that the hub's own threads show up as an excess later.
    int baseline = threadCount();
    // These are declared outside the block because the destructor uses them from another thread
    // after the block may have ended.
    std::thread::id destroyedOn;
    std::mutex m;
    std::condition_variable cv;
    bool destroyed = false;
    std::weak_ptr<MediaHub> weakHub;
    std::thread::id workerThread;
    {
        auto element = createElement<Recorder>();
        element->destroyedOn = &destroyedOn;
        element->onDestroy = [&] {
            std::lock_guard<std::mutex> lock(m);
            destroyed = true;
            cv.notify_all();
        };
        element->postMessage(1);
        // handledOn is only meaningful once a message has been handled.
        ASSERT_TRUE(element->waitIds(1));
        workerThread = element->handledOn;
        // Keeps the hub reachable for the post after the element pointer is gone. It has to go out
        // of scope with the block, or weakHub would never expire.
        std::shared_ptr<MediaHub> hub = element->hub();
        weakHub = hub;
        element.reset();
        // The next broadcast finds the element held only by its hub.
        hub->post(2u);
    }
    ASSERT_TRUE(waitFor(m, cv, [&] { return destroyed; }));
    EXPECT_NE(destroyedOn, std::this_thread::get_id());
    EXPECT_NE(destroyedOn, workerThread) << "never on the broadcasting thread";
    // The hub itself is shut down and released by its deleter; its threads end.
    while (!weakHub.expired() || threadCount() > baseline)
        std::this_thread::yield();
    EXPECT_TRUE(weakHub.expired());
    EXPECT_LE(threadCount(), baseline);
}

// Every hub has the system clock until a device gives it another.
TEST(MediaHub, KeepsTheSystemClockByDefault)
{
    auto element = createElement<Recorder>();
    auto hub = element->hub();
    ASSERT_NE(hub, nullptr);
    auto clock = hub->clock();
    ASSERT_NE(std::dynamic_pointer_cast<SystemClock>(clock), nullptr);
    // Starting at -1 shows that getTime really stored a time.
    int64_t t = -1;
    bool flag = false;
    EXPECT_EQ(clock->getTime(1000, &t, &flag), Errors::Success);
    EXPECT_GE(t, 0);
    auto other = makeSystemClock();
    hub->setClock(other);
    EXPECT_EQ(hub->clock(), other);
    // Passing null does not leave the hub without a clock, so users of clock() still get one.
    hub->setClock(nullptr);
    EXPECT_NE(hub->clock(), nullptr);
    element->shutdownHub();
}
