// The connection thread against scripted connection outcomes: the signals
// it emits, the pauses between attempts (taken through a recording sleeper,
// so nothing really sleeps), reconnection after a disconnect and a stop
// while the connect call blocks.
#include "SwitcherConnectThread.h"
#include "TestSupport.h"

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

using namespace testsupport;
using qmxsim::ConnectOutcome;

namespace {

constexpr std::uint32_t C(const char (&c)[5]) { return qmxFourCC(c); }

// Runs the GUI thread's event loop until the condition holds, however long
// that takes: only the test watchdog ends a wait that hangs.
template <class F> bool spinUntil(F&& condition)
{
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        sim().drain();
        QThread::yieldCurrentThread();
    }
    return true;
}

// Connect calls the program made to an address, from the simulator's log.
int attempts(const std::string& address)
{
    int n = 0;
    for (const auto& r : sim().callLog())
        n += r.method == "ConnectTo" && r.argument == address;
    return n;
}

// What the window would see: the thread's signals, queued to this thread.
struct ThreadLog : QObject {
    QStringList events;
    bool offThread = false;
    explicit ThreadLog(SwitcherConnectThread* t)
    {
        auto add = [this](const char* name) {
            return [this, name] {
                offThread |= QThread::currentThread() != thread();
                events.append(name);
            };
        };
        connect(t, &SwitcherConnectThread::connected, this, add("connected"), Qt::QueuedConnection);
        connect(t, &SwitcherConnectThread::disconnected, this, add("disconnected"), Qt::QueuedConnection);
        connect(t, &SwitcherConnectThread::displayPreferences, this, add("displayPreferences"), Qt::QueuedConnection);
        connect(t, &SwitcherConnectThread::displayOldFirmware, this, add("displayOldFirmware"), Qt::QueuedConnection);
    }
};

// Records the pauses the thread asks for; after `stopAfter` of them it
// stops the thread as the window would.
struct RecordingSleeper {
    std::mutex mutex;
    std::vector<int> pauses;
    int stopAfter = 0;
    void install(SwitcherConnectThread& t)
    {
        t.setSleeper([this, &t](int ms) {
            std::lock_guard<std::mutex> lock(mutex);
            pauses.push_back(ms);
            if (stopAfter > 0 && int(pauses.size()) >= stopAfter)
                t.killConnect();
        });
    }
    std::vector<int> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pauses;
    }
};

class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        api::registerAllMetaTypes();
        sim().setClockMode(qmxsim::ClockMode::Manual);
        sim().loadDefaultScenario();
        sim().clearFaults();
        sim().resetConnectAttempts();
        sim().setCallLogEnabled(true);
        sim().clearCallLog();
    }
    void TearDown() override { settle(); }
};

struct Scenario {
    const char* name;
    std::string address;
    std::vector<ConnectOutcome> outcomes; // empty: the scenario's own answer
    int runs;                             // times the window starts the thread
    int stopAfter;                        // pauses after which the window stops it (0: never)
    QStringList events;
    std::vector<int> pauses;
    int attempts;
};

const std::string kDefault = qmxsim::Simulator::defaultAddress();
const std::string kNobody = "10.20.30.40";

const Scenario kScenarios[] = {
    {"success", kDefault, {}, 1, 0, {"connected"}, {}, 1},
    // No answer: the preferences once, then a retry every 250 ms.
    {"cfnr", kNobody, {}, 2, 3, {"displayPreferences"}, {250, 250, 250}, 5},
    // Old firmware: the pop-up once, then a retry every second until it answers.
    {"cfif", kDefault, {{C("cfif"), 0}, {C("cfif"), 0}, {C("cfif"), 0}, {0, 0}}, 2, 0,
     {"displayOldFirmware", "connected"}, {1000, 1000}, 4},
    // Corrupt data or a failed state sync: the preferences every time.
    {"cfcd", kDefault, {{C("cfcd"), 0}}, 2, 0, {"displayPreferences", "displayPreferences"}, {}, 2},
    {"cfss", kDefault, {{C("cfss"), 0}}, 2, 0, {"displayPreferences", "displayPreferences"}, {}, 2},
    // Any other reason: retried every 250 ms without asking anyone.
    {"other", kDefault, {{C("cfxx"), 0}, {C("cfxx"), 0}, {0, 0}}, 1, 0, {"connected"}, {250, 250}, 3},
};

} // namespace

TEST_F(ConnectTest, EachOutcomeEmitsExactlyItsSignalsAndWaitsItsInterval)
{
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        sim().loadDefaultScenario();
        sim().resetConnectAttempts();
        sim().clearCallLog();
        if (!s.outcomes.empty())
            sim().setAddressOutcomes(s.address, s.outcomes);
        SwitcherConnectThread thread;
        ASSERT_TRUE(thread.createDiscovery());
        ThreadLog log(&thread);
        RecordingSleeper sleeper;
        sleeper.stopAfter = s.stopAfter;
        sleeper.install(thread);
        for (int run = 0; run < s.runs; ++run) {
            thread.startConnect(QString::fromStdString(s.address));
            ASSERT_TRUE(thread.wait());
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(s.events, log.events);
        EXPECT_EQ(s.pauses, sleeper.taken());
        EXPECT_EQ(s.attempts, attempts(s.address));
        EXPECT_FALSE(log.offThread);
        IQMXSwitcher* sw = thread.takeSwitcher();
        EXPECT_EQ(s.events.endsWith("connected"), sw != nullptr);
        if (sw)
            sw->Release();
    }
}

TEST_F(ConnectTest, FirmwarePopupDisarmsTheNoResponsePreferences)
{
    sim().setAddressOutcomes(kDefault, {{C("cfif"), 0}});
    SwitcherConnectThread thread;
    ASSERT_TRUE(thread.createDiscovery());
    ThreadLog log(&thread);
    thread.startConnect(QString::fromStdString(kDefault));
    ASSERT_TRUE(thread.wait());
    EXPECT_FALSE(thread.firmwarePopupArmed());
    EXPECT_FALSE(thread.preferencesOnNoResponse());

    // The address now does not answer: no preferences pop up by themselves.
    RecordingSleeper sleeper;
    sleeper.stopAfter = 2;
    sleeper.install(thread);
    thread.startConnect(QString::fromStdString(kNobody));
    ASSERT_TRUE(thread.wait());
    QCoreApplication::processEvents();
    EXPECT_EQ(QStringList{"displayOldFirmware"}, log.events);
    EXPECT_EQ((std::vector<int>{250, 250}), sleeper.taken());
}

TEST_F(ConnectTest, ADisconnectIsReportedAndTheThreadReconnectsOnItsOwn)
{
    SwitcherConnectThread thread;
    ASSERT_TRUE(thread.createDiscovery());
    ThreadLog log(&thread);
    thread.startConnect(QString::fromStdString(kDefault));
    ASSERT_TRUE(spinUntil([&] { return log.events.size() == 1; }));
    ASSERT_EQ(QStringList{"connected"}, log.events);
    IQMXSwitcher* first = thread.takeSwitcher();
    ASSERT_TRUE(first);

    sim().device().scheduleDisconnect(1);
    ASSERT_TRUE(sim().advanceFrames(1));
    ASSERT_TRUE(spinUntil([&] { return log.events.size() == 3; }));
    EXPECT_EQ((QStringList{"connected", "disconnected", "connected"}), log.events);
    EXPECT_EQ(2, attempts(kDefault));
    EXPECT_FALSE(thread.preferencesOnNoResponse());

    QMXSwitcherVideoMode mode{};
    EXPECT_LT(first->GetVideoMode(&mode), 0); // the old connection is gone
    first->Release();
    IQMXSwitcher* second = thread.takeSwitcher();
    ASSERT_TRUE(second);
    EXPECT_EQ(S_OK, second->GetVideoMode(&mode));
    second->Release();
    thread.detachSwitcher();
    EXPECT_EQ(nullptr, thread.takeSwitcher());
}

// The switcher lost as soon as it has answered, before the thread's own
// callback is in place: its loss would never be heard, so the thread does
// not report it connected but tries again, as after any other failure.
TEST_F(ConnectTest, ASwitcherLostBeforeItsCallbackIsInPlaceIsConnectedAgain)
{
    auto connects = std::make_shared<std::atomic<int>>(0);
    sim().setCallObserver([connects](const qmxsim::CallRecord& r) {
        if (r.method == "ConnectTo" && ++*connects == 1)
            sim().device().disconnect();
    });
    struct ClearObserver {
        ~ClearObserver() { sim().setCallObserver({}); }
    } clear;
    SwitcherConnectThread thread;
    ASSERT_TRUE(thread.createDiscovery());
    ThreadLog log(&thread);
    RecordingSleeper sleeper;
    sleeper.install(thread);
    thread.startConnect(QString::fromStdString(kDefault));
    ASSERT_TRUE(thread.wait());
    settle();
    EXPECT_EQ(QStringList{"connected"}, log.events);
    EXPECT_EQ(std::vector<int>{250}, sleeper.taken());
    EXPECT_EQ(2, attempts(kDefault));
    IQMXSwitcher* sw = thread.takeSwitcher();
    ASSERT_TRUE(sw);
    QMXSwitcherVideoMode mode{};
    EXPECT_EQ(S_OK, sw->GetVideoMode(&mode)); // the connection it reported is alive
    sw->Release();
}

namespace {
// A discovery object whose connect call blocks until the test opens it.
class GatedDiscovery : public IQMXSwitcherDiscovery {
public:
    explicit GatedDiscovery(IQMXSwitcherDiscovery* real) : m_real(real) {}
    virtual ~GatedDiscovery() = default;
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid == IID_IUnknown || iid == IID_IQMXSwitcherDiscovery) {
            AddRef();
            *ppv = static_cast<IQMXSwitcherDiscovery*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override
    {
        const ULONG n = m_refs.release();
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT ConnectTo(BSTR address, IQMXSwitcher** sw, QMXSwitcherConnectToFailure* reason) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_blocked;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
            --m_blocked;
        }
        return m_real->ConnectTo(address, sw, reason);
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void waitBlocked()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_blocked > 0; });
    }

private:
    com::RefCount m_refs{1};
    COMPtr<IQMXSwitcherDiscovery> m_real;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_blocked = 0;
};
} // namespace

// Gives the thread a discovery object whose connect call waits for the test.
class GatedConnectTest : public ConnectTest {
protected:
    void SetUp() override
    {
        ConnectTest::SetUp();
        CoInitialize(nullptr);
        COMPtr<IQMXSwitcherDiscovery> real;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                         real.releaseAndGetVoidAddressOf()));
        gated = new GatedDiscovery(real.get());
        thread = std::make_unique<SwitcherConnectThread>();
        com::ScopedClassRemoval original(CLSID_QMXSwitcherDiscovery);
        GatedDiscovery* g = gated;
        com::registerClass(CLSID_QMXSwitcherDiscovery, [g](REFIID iid, void** ppv) { return g->QueryInterface(iid, ppv); });
        ASSERT_TRUE(thread->createDiscovery());
    }
    void TearDown() override
    {
        gated->open();
        thread.reset();
        gated->Release();
        CoUninitialize();
        ConnectTest::TearDown();
    }
    GatedDiscovery* gated = nullptr;
    std::unique_ptr<SwitcherConnectThread> thread;
};

TEST_F(GatedConnectTest, StopWhileTheConnectCallBlocksKeepsTheSwitcherAndEmitsNothing)
{
    ThreadLog log(thread.get());
    thread->startConnect(QString::fromStdString(kDefault));
    gated->waitBlocked();
    thread->killConnect();
    gated->open();
    ASSERT_TRUE(thread->wait());
    settle();
    EXPECT_TRUE(log.events.isEmpty());
    IQMXSwitcher* sw = thread->takeSwitcher();
    ASSERT_TRUE(sw); // it stays attached, so that its disconnect would still arrive
    sw->Release();
}

// A start while a run is under way changes the address of its next attempt.
TEST_F(GatedConnectTest, ANewAddressDuringARunIsUsedFromTheNextAttempt)
{
    ThreadLog log(thread.get());
    RecordingSleeper sleeper;
    sleeper.install(*thread);
    thread->setPreferencesOnNoResponse(false);
    thread->startConnect(QString::fromStdString(kNobody));
    gated->waitBlocked();
    thread->startConnect(QString::fromStdString(kDefault));
    gated->open();
    ASSERT_TRUE(thread->wait());
    settle();
    EXPECT_EQ(QStringList{"connected"}, log.events);
    EXPECT_EQ(std::vector<int>{250}, sleeper.taken());
    EXPECT_EQ(1, attempts(kNobody));
    EXPECT_EQ(1, attempts(kDefault));
}

TEST_F(ConnectTest, WithoutTheSdkNothingRunsAndNothingIsEmitted)
{
    SwitcherConnectThread thread;
    {
        com::ScopedClassRemoval missing(CLSID_QMXSwitcherDiscovery);
        EXPECT_FALSE(thread.createDiscovery());
    }
    ThreadLog log(&thread);
    thread.startConnect(QString::fromStdString(kDefault));
    ASSERT_TRUE(thread.wait());
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_EQ(0, attempts(kDefault));
}

// Leaving the program while the thread keeps retrying an address that does
// not answer must not hang.
TEST_F(ConnectTest, DestroyingTheThreadWhileItRetriesReturns)
{
    for (int round = 0; round < 3; ++round) {
        auto thread = std::make_unique<SwitcherConnectThread>();
        ASSERT_TRUE(thread->createDiscovery());
        thread->setPreferencesOnNoResponse(false);
        std::atomic<int> pauses{0};
        thread->setSleeper([&pauses](int) { ++pauses; });
        thread->startConnect(QString::fromStdString(kNobody));
        while (pauses.load() < 2)
            QThread::yieldCurrentThread();
        thread.reset();
        SUCCEED();
    }
}

// The window changes the thread's flags while the thread is between attempts,
// with no lock in common: each flag must be safe to share (the ThreadSanitizer
// build reports a plain flag here). Each case leaves the thread retrying, then
// flips one flag from this thread alone and waits for the thread to act on it.
TEST_F(ConnectTest, FlagsSetWhileTheThreadRetriesAreSeenByIt)
{
    struct Case {
        const char* name;
        std::string address;
        std::vector<ConnectOutcome> outcomes; // the last one repeats
        std::function<void(SwitcherConnectThread&)> flip;
        QStringList events;
    };
    const Case cases[] = {
        {"preferences on no response", kNobody, {},
         [](SwitcherConnectThread& t) { t.setPreferencesOnNoResponse(true); }, {"displayPreferences"}},
        {"firmware pop-up armed", kDefault, {{C("cfif"), 0}},
         [](SwitcherConnectThread& t) { t.setFirmwarePopupArmed(true); }, {"displayOldFirmware"}},
        {"stopped", kNobody, {}, [](SwitcherConnectThread& t) { t.killConnect(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim().loadDefaultScenario();
        if (!c.outcomes.empty())
            sim().setAddressOutcomes(c.address, c.outcomes);
        SwitcherConnectThread thread;
        ASSERT_TRUE(thread.createDiscovery());
        ThreadLog log(&thread);
        thread.setPreferencesOnNoResponse(false);
        thread.setFirmwarePopupArmed(false);
        std::atomic<int> pauses{0};
        thread.setSleeper([&pauses](int) { ++pauses; });
        thread.startConnect(QString::fromStdString(c.address));
        // Retrying by itself; from here on this thread touches nothing the
        // connection thread locks, so only the flag carries the change.
        while (pauses.load() < 2)
            QThread::yieldCurrentThread();
        c.flip(thread);
        ASSERT_TRUE(thread.wait());
        QCoreApplication::processEvents();
        EXPECT_EQ(c.events, log.events);
    }
}
