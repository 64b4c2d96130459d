// Detaching or destroying a wrapper while the SDK's thread is inside one of
// its notifications: the detach waits for the notification, and nothing
// reaches the wrapper afterwards. Run under ThreadSanitizer as well.
#include "APIAudio.h"
#include "APIInput.h"
#include "APIMediaPool.h"
#include "APIMixEffectBlock.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace testsupport;
using qmxsim::Value;

namespace {

// The parameter is a reference to an array of five chars, so a literal that is not exactly four
// characters plus its terminator does not compile.
constexpr std::uint32_t C(const char (&c)[5]) { return qmxFourCC(c); }

// Holds the SDK thread inside a notification until released.
struct Gate {
    // Guards entered and released. Both sides wait on the one condition variable, so each wait has
    // its own predicate and each change wakes all waiters.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    // Atomic because the test thread reads it without taking the mutex. It turns true once the
    // wait for release is over, so reading true proves that the blocked call got past the gate.
    std::atomic<bool> finished{false};

    void enterAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        finished.store(true);
    }
    // The flag stays set, so a caller that arrives after the notification has entered returns at
    // once.
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// Searches the whole log, so the log must be enabled and must be cleared before each round. A
// record left from the round before would open the gate too early.
bool removeCallbackLogged(const std::string& path)
{
    for (const auto& r : sim().callLog())
        if (r.path == path && r.method == "RemoveCallback")
            return true;
    return false;
}

struct DetachCase {
    const char* name;
    // Used twice: as the device property's path for the change and as the path under which the log
    // shows RemoveCallback.
    std::string path;
    std::uint32_t code;
    std::function<Value(int)> value; // a different value each round
    // Builds the wrapper and connects `block` directly to the signal the change emits.
    std::function<QObject*(SimTest&, std::function<void()> block)> make;
    // Lets go of the wrapper: destroys it, or detaches a template wrapper.
    std::function<void(std::unique_ptr<QObject>&)> letGo;
};

void destroy(std::unique_ptr<QObject>& w) { w.reset(); }

// Each value function gives different results for the two numbers a round uses. For the inputs,
// round 0 sets 2 and then 1, and round 1 sets 2 again, so successive sets do not repeat a value.
const DetachCase kCases[] = {
    {"destroy downstream key", "dsk/0", C("clpC"), [](int r) { return Value::ofFloat(0.01 * (r % 90 + 1)); },
     [](SimTest& t, std::function<void()> block) -> QObject* {
         auto* w = new APIDownstreamKeyCallback(t.downstreamKey(0).get(), 0);
         // Connected without a context object, the lambda runs directly in the thread that emits
         // the signal. That is how block can hold the notification; a queued call would hold the
         // receiver's event loop instead.
         QObject::connect(w, &APIDownstreamKeyCallback::clipChanged, [block](double) { block(); });
         return w;
     },
     destroy},
    {"destroy fade to black (virtual dispatch)", "me/0", C("ftbr"), [](int r) { return Value::ofInt(r % 200 + 2); },
     [](SimTest& t, std::function<void()> block) -> QObject* {
         auto* w = new APIFadeToBlackCallback(t.block(0).get());
         QObject::connect(w, &APIFadeToBlackCallback::rateChanged, [block](int) { block(); });
         return w;
     },
     destroy},
    {"destroy input", "input/1", C("cept"), [](int r) { return Value::ofInt(r % 2 ? 1 : 2); },
     [](SimTest& t, std::function<void()> block) -> QObject* {
         auto* w = new APIInput(t.input(1).get(), nullptr);
         QObject::connect(w, &APIInput::currentInputPortTypeChanged, [block](int) { block(); });
         return w;
     },
     destroy},
    {"detach input", "input/1", C("cept"), [](int r) { return Value::ofInt(r % 2 ? 1 : 2); },
     [](SimTest& t, std::function<void()> block) -> QObject* {
         auto* w = new APIInput(t.input(1).get(), nullptr);
         QObject::connect(w, &APIInput::currentInputPortTypeChanged, [block](int) { block(); });
         return w;
     },
     [](std::unique_ptr<QObject>& w) { static_cast<APIInput*>(w.get())->setObject(nullptr); }},
    {"detach audio monitor", "audio/monitor/0", C("mgnC"), [](int r) { return Value::ofFloat(-(r % 50) - 1); },
     [](SimTest& t, std::function<void()> block) -> QObject* {
         auto* w = new APIAudioMonitorOutputCallback(t.monitor(0).get(), nullptr);
         QObject::connect(w, &APIAudioMonitorOutputCallback::gainChanged, [block](double) { block(); });
         return w;
     },
     [](std::unique_ptr<QObject>& w) { static_cast<APIAudioMonitorOutputCallback*>(w.get())->setObject(nullptr); }},
    {"destroy media player", "mediaplayer/0", C("lopC"), [](int r) { return Value::ofInt((r + 1) % 2); },
     [](SimTest& t, std::function<void()> block) -> QObject* {
         auto* w = new APIMediaPlayerCallback(t.player(0).get());
         QObject::connect(w, &APIMediaPlayerCallback::loopChanged, [block](bool) { block(); });
         return w;
     },
     destroy},
};

class ConcurrencyTest : public SimTest {};

} // namespace

TEST_F(ConcurrencyTest, LettingGoDuringANotificationWaitsForItAndNothingArrivesAfterwards)
{
    sim().setCallLogEnabled(true);
    for (const DetachCase& c : kCases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 25; ++round) {
            sim().clearCallLog();
            Gate gate;
            std::atomic<int> calls{0};
            // The first call blocks and later ones are just counted. The lambda refers to gate and
            // calls, which are declared before the wrapper and so are destroyed after it.
            std::unique_ptr<QObject> wrapper(c.make(*this, [&] {
                if (calls.fetch_add(1) == 0)
                    gate.enterAndWait();
            }));
            ASSERT_EQ(S_OK, sim().device().set(c.path, c.code, c.value(2 * round)));
            // Without this wait the wrapper could be let go before the notification had reached
            // it, and the round would not test the overlap.
            gate.waitEntered();

            // Let the notification go once the detach has told the SDK, so
            // that the detach meets it in progress.
            std::thread releaser([&] {
                while (!removeCallbackLogged(c.path))
                    std::this_thread::yield();
                gate.release();
            });
            c.letGo(wrapper);
            // Checked before the join. If letGo had returned early, joining first would give the
            // notification time to finish and hide it.
            EXPECT_TRUE(gate.finished.load()) << "round " << round;
            releaser.join();

            // A later change reaches no wrapper.
            ASSERT_EQ(S_OK, sim().device().set(c.path, c.code, c.value(2 * round + 1)));
            settle();
            // The one call is the blocked notification. A count of two would mean that the second
            // change still got through.
            EXPECT_EQ(1, calls.load());
            // In the detach cases the wrapper lives until here, so that a late notification would
            // still find it and be counted.
            wrapper.reset();
        }
    }
}

// Wrappers come and go on the GUI thread while another client changes the
// switcher as fast as it can.
TEST_F(ConcurrencyTest, WrappersComeAndGoWhileNotificationsPour)
{
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Each value differs from the one of the previous pass, for example 3 and 4 in turn for
        // the preview input.
        for (int i = 0; !done.load(); ++i) {
            sim().device().set("dsk/0", C("gneC"), Value::ofFloat(0.001 * (i % 1000)));
            sim().device().set("me/0", C("pvip"), Value::ofInt(i % 2 ? 3 : 4));
            sim().device().set("input/1", C("cept"), Value::ofInt(i % 2 ? 1 : 2));
        }
    });
    auto dsk = downstreamKey(0);
    auto me = block(0);
    auto in = input(1);
    APIInput reused;
    for (int i = 0; i < 150; ++i) {
        auto a = std::make_unique<APIDownstreamKeyCallback>(dsk.get(), 0);
        auto b = std::make_unique<APIMixEffectBlockProgramPreviewCallback>(me.get());
        // Every third pass, starting with the first, detaches the long-lived wrapper; the passes
        // between attach it to the input, twice in a row.
        reused.setObject(i % 3 ? in.get() : nullptr);
        a->flush();
        b->flush();
        reused.flush();
        QCoreApplication::processEvents();
    }
    // Must come before the join, since the writer loops until it sees the flag.
    done.store(true);
    writer.join();
    reused.setObject(nullptr);
    settle();
}
