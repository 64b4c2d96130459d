// The worker's queue and hand-over, and the switcher transfer against the
// simulated switcher in manual time. The test's thread plays the dialog.
#include "export_worker.h"
#include "kelvare_test_support.h"

#include "editor_host/host.h"
#include "qmxsdk/QMXSimTestSink.h"

#include "TestWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

using namespace kelvare;
using kelvaretest::sim;

namespace {

std::string narrow(const std::u16string& s) { return com::toUtf8(s.data(), s.size()); }

std::string code(std::uint32_t c)
{
    if (c == 0)
        return "0";
    return std::string{char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
}

// The dialog's side: records every notification as a line of text.
struct FakeDialog : UICommandHandler, ExportControlListener {
    std::mutex mu;
    std::condition_variable cv;
    bool pending = false;
    std::vector<std::string> log;

    void notifyPending() override
    {
        std::lock_guard<std::mutex> lock(mu);
        pending = true;
        cv.notify_all();
    }
    void connectionChanged(bool connected, std::uint32_t reason, int stills, int players) override
    {
        log.push_back("connection " + std::to_string(connected) + " " + code(reason) + " " + std::to_string(stills) +
                      " " + std::to_string(players));
    }
    void transferFinished(bool success) override { log.push_back("finished " + std::to_string(success)); }
    void stillChanged(int index, bool valid, const std::u16string& name) override
    {
        log.push_back("still " + std::to_string(index) + " " + std::to_string(valid) + " " + narrow(name));
    }
    void disconnected() override { log.push_back("disconnected"); }
    void showError(const std::u16string& caption, const std::u16string& text) override
    {
        log.push_back("error " + narrow(caption) + ": " + narrow(text));
    }

    // Delivers notifications until pred holds (running step between waits);
    // false, with a failure, once the limit of every test's wait has passed.
    bool deliverUntil(ExportWorker& worker, const std::function<bool()>& pred, const std::function<void()>& step = {})
    {
        const auto limit = std::chrono::milliseconds(sdtest::waitLimitMs());
        const auto start = std::chrono::steady_clock::now();
        while (!pred()) {
            if (limit.count() > 0 && std::chrono::steady_clock::now() - start > limit) {
                ADD_FAILURE() << "gave up waiting after " << limit.count() / 1000
                              << " s: the notifications delivered never met the condition";
                return false;
            }
            bool have = false;
            {
                std::unique_lock<std::mutex> lock(mu);
                cv.wait_for(lock, std::chrono::milliseconds(1), [this] { return pending; });
                have = pending;
                pending = false;
            }
            if (have)
                worker.deliverPending(this);
            else if (step)
                step();
        }
        return true;
    }
    bool has(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    int count(const std::string& prefix) const
    {
        return int(
            std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

// Takes the simulator's call observer away when the test ends, however it ends.
struct ClearObserver {
    ~ClearObserver() { sim().setCallObserver({}); }
};

struct WorkerDeleter {
    void operator()(ExportWorker* w) const
    {
        if (w) {
            w->detach();
            w->release();
        }
    }
};
using WorkerPtr = std::unique_ptr<ExportWorker, WorkerDeleter>;

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kelvaretest::resetSimulator();
        std::vector<std::uint8_t> rgba(16 * 16 * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = 255;
            rgba[i + 3] = 255;
        }
        host.setDocumentRgba8(16, 16, rgba.data(), true);
    }
    WorkerPtr start()
    {
        WorkerPtr w(ExportWorker::create());
        if (w) {
            w->setListener(&ui);
            w->setExportRecord(&host.exportRecord());
        }
        return w;
    }
    // A fresh simulated switcher and a worker connected to it, with the log
    // of the connection cleared.
    WorkerPtr startConnected()
    {
        kelvaretest::resetSimulator();
        ui.log.clear();
        WorkerPtr w = start();
        if (!w || !connect(*w))
            return nullptr;
        ui.log.clear();
        return w;
    }
    bool connect(ExportWorker& w, const char* address = "127.0.0.1")
    {
        w.queueConnect(com::fromUtf8(address));
        return ui.deliverUntil(w, [&] { return ui.count("connection") == 1 && ui.count("still") >= 20; });
    }
    bool finish(ExportWorker& w)
    {
        return ui.deliverUntil(
            w, [&] { return ui.count("finished") == 1; }, [] { sim().advanceFrames(1); });
    }
    editorhost::ExportHost host;
    FakeDialog ui;
};

TEST_F(TransferTest, ConnectionReportsSlotsThenEverySlot)
{
    struct Case {
        std::uint32_t product;
        int stills, players;
    };
    const Case cases[] = {{qmxProductWendra2, 20, 2}, {qmxProductLorvic2, 32, 4}, {qmxProductCorrin, 20, 2}};
    for (const Case& c : cases) {
        sim().loadPresetScenario(c.product);
        ui.log.clear();
        WorkerPtr w = start();
        ASSERT_TRUE(w);
        w->queueConnect(u"127.0.0.1");
        ASSERT_TRUE(ui.deliverUntil(*w, [&] { return ui.count("still") == c.stills; }));
        ASSERT_EQ(ui.log.size(), std::size_t(c.stills + 1));
        EXPECT_EQ(ui.log[0], "connection 1 0 " + std::to_string(c.stills) + " " + std::to_string(c.players));
        for (int i = 0; i < c.stills; ++i)
            EXPECT_EQ(ui.log[std::size_t(i + 1)], "still " + std::to_string(i) + " 0 ");
    }
}

TEST_F(TransferTest, FailedConnectionsCarryTheirReason)
{
    sim().setAddressOutcomes("10.1.1.1", {{qmxFourCC("cfif"), 0}});
    struct Case {
        const char* address;
        const char* line;
    };
    const Case cases[] = {{"10.1.1.1", "connection 0 cfif 0 0"}, {"10.2.2.2", "connection 0 cfnr 0 0"}};
    WorkerPtr w = start();
    for (const Case& c : cases) {
        ui.log.clear();
        w->queueConnect(com::fromUtf8(c.address));
        ASSERT_TRUE(ui.deliverUntil(*w, [&] { return ui.count("connection") == 1; }));
        EXPECT_EQ(ui.log, std::vector<std::string>{c.line});
    }
}

TEST_F(TransferTest, EveryExportEndsInExactlyOneOutcome)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int stillIndex, player;
        std::vector<std::string> expected; // error lines and the outcome, in order
        bool stored;
    };
    const std::string exportError = "error Error: An error occured during export.";
    const Case cases[] = {
        {"complete", [] {}, 5, -1, {"finished 1"}, true},
        {"complete onto player 2", [] {}, 7, 1, {"finished 1"}, true},
        {"cancelled",
         [] { sim().device().forceTransferOutcome("mediapool/stills", qmxFourCC("cncl"), 1); },
         5,
         -1,
         {"finished 0"},
         false},
        {"failed",
         [] { sim().device().forceTransferOutcome("mediapool/stills", qmxFourCC("fail"), 1); },
         5,
         -1,
         {"finished 0"},
         false},
        {"upload refused",
         [] { sim().injectFault("mediapool/stills", "Upload", E_FAIL, 1); },
         5,
         -1,
         {exportError, "finished 0"},
         false},
        {"no frame",
         [] { sim().injectFault("mediapool", "CreateFrame", E_OUTOFMEMORY, 1); },
         5,
         -1,
         {exportError, "finished 0"},
         false},
        {"no slot chosen", [] {}, -1, -1, {"finished 0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerPtr w = startConnected();
        ASSERT_TRUE(w);
        c.arrange();
        host.exportRecord().theRect = {0, 0, 16, 16};
        ASSERT_TRUE(w->queueExport(u"Logo", c.stillIndex, true, c.player));
        ASSERT_TRUE(finish(*w));
        sim().drain();
        std::vector<std::string> outcome;
        for (const auto& l : ui.log)
            if (l.rfind("still", 0) != 0)
                outcome.push_back(l);
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(host.exportRecord().theRect.bottom, 0) << "the export asks for no more areas";
        std::vector<std::uint8_t> bytes;
        std::u16string name;
        EXPECT_EQ(sim().device().stillContent(std::uint32_t(c.stillIndex < 0 ? 5 : c.stillIndex), bytes, name),
                  c.stored);
        if (c.stored) {
            EXPECT_EQ(bytes.size(), 1920u * 1080u * 4u);
            EXPECT_EQ(name, u"Logo");
            // The slot's new name and validity follow the outcome.
            const std::string line = "still " + std::to_string(c.stillIndex) + " 1 Logo";
            EXPECT_TRUE(ui.deliverUntil(*w, [&] { return ui.has(line); }));
        }
        // Players: only the chosen one changes.
        com::Ref<IQMXSwitcherDiscovery> d;
        ASSERT_GE(CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                   reinterpret_cast<void**>(d.put())),
                  0);
        com::Ref<IQMXSwitcher> sw;
        QMXSwitcherConnectToFailure reason{};
        BSTR a = com::allocBstrUtf8("127.0.0.1");
        d->ConnectTo(a, sw.put(), &reason);
        SysFreeString(a);
        ASSERT_TRUE(sw);
        com::Ref<IQMXSwitcherMediaPlayerIterator> it;
        ASSERT_GE(sw->CreateIterator(IID_IQMXSwitcherMediaPlayerIterator, reinterpret_cast<void**>(it.put())), 0);
        for (std::uint32_t k = 0; k < 2; ++k) {
            com::Ref<IQMXSwitcherMediaPlayer> p;
            ASSERT_EQ(it->Next(p.put()), S_OK);
            QMXSwitcherMediaPlayerSourceType type{};
            std::uint32_t index = 0;
            ASSERT_GE(p->GetSource(&type, &index), 0);
            const bool chosen = int(k) == c.player && c.stored;
            EXPECT_EQ(type, qmxMediaPlayerSourceTypeStill);
            EXPECT_EQ(index, chosen ? std::uint32_t(c.stillIndex) : k) << "player " << k;
        }
    }
}

TEST_F(TransferTest, FrameSizedDocumentArrivesUnscaled)
{
    // Black and white columns: any resampling would blur them.
    const int w = 1920, h = 1080;
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * w + std::size_t(x)) * 4];
            p[0] = p[1] = p[2] = (x + y) % 2 ? 255 : 0;
            p[3] = 255;
        }
    host.setDocumentRgba8(w, h, rgba.data(), false);
    WorkerPtr wk = start();
    ASSERT_TRUE(connect(*wk));
    ASSERT_TRUE(wk->queueExport(u"Columns", 0, false, -1));
    ASSERT_TRUE(finish(*wk));
    ASSERT_TRUE(ui.has("finished 1"));
    std::vector<std::uint8_t> bytes;
    std::u16string name;
    ASSERT_TRUE(sim().device().stillContent(0, bytes, name));
    ASSERT_EQ(bytes.size(), std::size_t(w) * h * 4);
    int wrong = 0;
    for (int y = 0; y < h; y += 97)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t word = kelvaretest::wordAt(bytes.data(), std::size_t(y) * w + std::size_t(x));
            const std::uint32_t luma = word & 0x3FF, alpha = word >> 20;
            wrong += luma != ((x + y) % 2 ? 939u : 64u) || alpha != 940u;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(TransferTest, RefusedUploadReleasesTheLockForTheNextExport)
{
    WorkerPtr w = start();
    ASSERT_TRUE(connect(*w));
    sim().injectFault("mediapool/stills", "Upload", E_FAIL, 1);
    ASSERT_TRUE(w->queueExport(u"One", 3, true, -1));
    ASSERT_TRUE(finish(*w));
    EXPECT_TRUE(ui.has("finished 0"));
    ui.log.clear();
    ASSERT_TRUE(w->queueExport(u"Two", 3, true, -1));
    ASSERT_TRUE(finish(*w));
    EXPECT_TRUE(ui.has("finished 1"));
}

TEST_F(TransferTest, LostSwitcherIsReported)
{
    WorkerPtr w = start();
    ASSERT_TRUE(connect(*w));
    ui.log.clear();
    sim().device().disconnect();
    ASSERT_TRUE(ui.deliverUntil(*w, [&] { return ui.has("disconnected"); }));
    // Connecting again works.
    ui.log.clear();
    ASSERT_TRUE(connect(*w));
    EXPECT_EQ(ui.log[0], "connection 1 0 20 2");
}

// The switcher lost while a still is on its way, before any outcome event:
// the export still ends, once, as a failure that says why, and before the
// loss is told, so the dialog does not offer an export again without a
// switcher.
TEST_F(TransferTest, SwitcherLostMidTransferEndsTheExportAsFailed)
{
    std::atomic<bool> uploading{false};
    sim().setCallObserver([&](const qmxsim::CallRecord& r) {
        if (r.method == "Upload" && r.result >= 0)
            uploading = true;
    });
    ClearObserver clear;
    WorkerPtr w = start();
    ASSERT_TRUE(connect(*w));
    ui.log.clear();
    host.exportRecord().theRect = {0, 0, 16, 16};
    ASSERT_TRUE(w->queueExport(u"Logo", 5, true, -1));
    // No frame runs on the switcher's clock yet, so the upload cannot end.
    ASSERT_TRUE(ui.deliverUntil(*w, [&] { return uploading.load(); }));
    ASSERT_EQ(ui.count("finished"), 0);
    sim().device().disconnect();
    ASSERT_TRUE(ui.deliverUntil(*w, [&] { return ui.has("disconnected"); }));
    sim().advanceFrames(200);
    sim().drain();
    int polls = 0; // whatever is still on its way is delivered meanwhile
    ui.deliverUntil(*w, [&] { return ++polls > 50; });
    std::vector<std::string> outcome;
    for (const auto& l : ui.log)
        if (l.rfind("still", 0) != 0)
            outcome.push_back(l);
    EXPECT_EQ(outcome, (std::vector<std::string>{"error Error: Unable to connect to the switcher device.", "finished 0",
                                                 "disconnected"}));
    std::vector<std::uint8_t> bytes;
    std::u16string name;
    EXPECT_FALSE(sim().device().stillContent(5, bytes, name));
}

// The dialog closed while an export waits for the stills lock or uploads:
// the transfer is cancelled before its lock goes, the slot keeps the picture
// it had (never part of the new one), and the next export, from a new
// dialog, lands.
TEST_F(TransferTest, ClosingMidExportCancelsTheUploadBeforeTheLockGoes)
{
    struct Case {
        const char* what;
        bool otherClientHoldsTheLock; // the request waits; nothing is uploading
    };
    const Case cases[] = {{"uploading", false}, {"waiting for the lock", true}};
    ClearObserver clear;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerPtr w = startConnected();
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->queueExport(u"Old", 5, true, -1));
        ASSERT_TRUE(finish(*w));
        ASSERT_TRUE(ui.has("finished 1"));
        ui.log.clear();

        auto started = std::make_shared<std::atomic<bool>>(false);
        const std::string awaited = c.otherClientHoldsTheLock ? "PriorityLock" : "Upload";
        sim().setCallObserver([started, awaited](const qmxsim::CallRecord& r) {
            if (r.method == awaited && r.result >= 0)
                *started = true;
        });
        if (c.otherClientHoldsTheLock) {
            ASSERT_EQ(sim().device().lockAsOtherClient("mediapool/stills", true), S_OK);
        }
        sim().clearCallLog();
        ASSERT_TRUE(w->queueExport(u"New", 5, true, -1));
        // No frame runs on the switcher's clock, so nothing can end meanwhile.
        ASSERT_TRUE(ui.deliverUntil(*w, [&] { return started->load(); }));
        sim().setCallObserver({});
        w.reset(); // the dialog closes
        if (c.otherClientHoldsTheLock) {
            ASSERT_EQ(sim().device().lockAsOtherClient("mediapool/stills", false), S_OK);
        }
        sim().advanceFrames(200);
        sim().drain();

        std::vector<std::string> stillsCalls;
        for (const qmxsim::CallRecord& r : sim().callLog())
            if (r.path == "mediapool/stills" &&
                (r.method == "Upload" || r.method == "CancelTransfer" || r.method == "Unlock"))
                stillsCalls.push_back(r.method);
        const std::vector<std::string> expected = c.otherClientHoldsTheLock
                                                      ? std::vector<std::string>{"Unlock"}
                                                      : std::vector<std::string>{"Upload", "CancelTransfer", "Unlock"};
        EXPECT_EQ(stillsCalls, expected);
        std::vector<std::uint8_t> bytes;
        std::u16string name;
        ASSERT_TRUE(sim().device().stillContent(5, bytes, name));
        EXPECT_EQ(name, u"Old");

        ui.log.clear();
        WorkerPtr again = start();
        ASSERT_TRUE(again);
        ASSERT_TRUE(connect(*again));
        ui.log.clear();
        ASSERT_TRUE(again->queueExport(u"Again", 5, true, -1));
        ASSERT_TRUE(finish(*again));
        EXPECT_TRUE(ui.has("finished 1"));
        ASSERT_TRUE(sim().device().stillContent(5, bytes, name));
        EXPECT_EQ(name, u"Again");
    }
}

// The switcher lost before the export, or after each of its steps (the first
// and the second video-mode read, the frame's creation, the lock request, the
// upload): the export ends, once, as failed, and says the switcher cannot be
// reached, not that the image has the wrong format or that the export went
// wrong, and never says nothing.
TEST_F(TransferTest, SwitcherLostAtEachStepEndsTheExportTruly)
{
    struct Case {
        const char* what;
        const char* method; // the call after which the switcher goes; null: before the export
        int nth;            // 0: the call itself answers that the connection has ended
    };
    const Case cases[] = {
        {"before the export", nullptr, 0},
        {"after the first video-mode read", "GetVideoMode", 1},
        {"after the second video-mode read", "GetVideoMode", 2},
        {"after the frame is made", "CreateFrame", 1},
        {"after the lock is asked for", "PriorityLock", 1},
        {"as the upload begins", "Upload", 0},
        {"once the upload has begun", "Upload", 1},
    };
    ClearObserver clear;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkerPtr w = startConnected();
        ASSERT_TRUE(w);
        if (!c.method) {
            sim().device().disconnect();
            ASSERT_TRUE(ui.deliverUntil(*w, [&] { return ui.has("disconnected"); }));
        } else if (c.nth == 0) {
            // The upload, under the lock, answers that the connection has ended.
            sim().injectFault("mediapool/stills", c.method, QMXSWITCHER_E_DISCONNECTED, 1);
        } else {
            auto seen = std::make_shared<std::atomic<int>>(0);
            const std::string method = c.method;
            const int nth = c.nth;
            sim().setCallObserver([seen, method, nth](const qmxsim::CallRecord& r) {
                if (r.method == method && ++*seen == nth)
                    sim().device().disconnect();
            });
        }
        ui.log.clear();
        host.exportRecord().theRect = {0, 0, 16, 16};
        ASSERT_TRUE(w->queueExport(u"Logo", 5, true, -1));
        ASSERT_TRUE(finish(*w));
        sim().setCallObserver({});
        std::vector<std::string> outcome;
        for (const auto& l : ui.log)
            if (l.rfind("error", 0) == 0 || l.rfind("finished", 0) == 0)
                outcome.push_back(l);
        EXPECT_EQ(outcome,
                  (std::vector<std::string>{"error Error: Unable to connect to the switcher device.", "finished 0"}));
        std::vector<std::uint8_t> bytes;
        std::u16string name;
        EXPECT_FALSE(sim().device().stillContent(5, bytes, name));
    }
}

// The switcher lost after each call the connection makes (reading its media
// pool, stills and players, adding the callbacks, reading the slot names):
// the dialog is never left connected to a switcher that is gone. Either the
// connection fails, or its loss is told after it; and connecting again works.
TEST_F(TransferTest, SwitcherLostAtEachStepOfTheConnection)
{
    struct ClearObserver {
        ~ClearObserver() { sim().setCallObserver({}); }
    } clear;
    // The calls a whole connection makes, in order.
    auto calls = std::make_shared<std::vector<std::string>>();
    {
        kelvaretest::resetSimulator();
        sim().setCallObserver([calls](const qmxsim::CallRecord& r) { calls->push_back(r.method); });
        WorkerPtr w = start();
        ASSERT_TRUE(w && connect(*w));
        sim().setCallObserver({});
    }
    ASSERT_GE(calls->size(), 3u);
    for (std::size_t k = 0; k < calls->size(); ++k) {
        SCOPED_TRACE("lost after call " + std::to_string(k + 1) + ", " + (*calls)[k]);
        kelvaretest::resetSimulator();
        ui.log.clear();
        auto seen = std::make_shared<std::atomic<std::size_t>>(0);
        sim().setCallObserver([seen, k](const qmxsim::CallRecord&) {
            if ((*seen)++ == k)
                sim().device().disconnect();
        });
        WorkerPtr w = start();
        ASSERT_TRUE(w);
        w->queueConnect(u"127.0.0.1");
        ASSERT_TRUE(ui.deliverUntil(*w, [&] {
            return ui.has("connection 0 0 0 0") || (ui.count("connection 1") == 1 && ui.has("disconnected"));
        }));
        sim().setCallObserver({});
        EXPECT_EQ(ui.count("connection"), 1);
        ui.log.clear();
        ASSERT_TRUE(connect(*w));
        EXPECT_EQ(ui.log[0], "connection 1 0 20 2");
    }
}

namespace {
// Another client of the switcher, connected before the transfer, whose
// callback holds back the loss told to the transfer until released.
class HoldingClient {
public:
    HoldingClient()
    {
        IQMXSwitcherDiscovery* discovery = nullptr;
        if (CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                             reinterpret_cast<void**>(&discovery)) < 0 ||
            !discovery)
            return;
        BSTR address = com::allocBstr(u"127.0.0.1");
        QMXSwitcherConnectToFailure reason = qmxConnectToFailureNone;
        discovery->ConnectTo(address, m_switcher.put(), &reason);
        SysFreeString(address);
        discovery->Release();
        if (m_switcher)
            m_switcher->AddCallback(m_sink.get());
    }
    ~HoldingClient() { release(); }
    bool connected() const { return bool(m_switcher); }
    void release() { m_sink->release(); }

private:
    com::Ref<IQMXSwitcher> m_switcher;
    com::Ref<HoldingLossSink> m_sink = makeSink<HoldingLossSink>();
};
} // namespace

// The loss of a switcher told only after the transfer has connected again
// (the one callback object serves every connection, so the notice does not
// say which switcher sent it): the connection made since stays, and no loss
// is told for it.
TEST_F(TransferTest, ALateLossOfTheSwitcherLeftDoesNotEndTheNextConnection)
{
    HoldingClient other;
    ASSERT_TRUE(other.connected());
    WorkerPtr w = start();
    ASSERT_TRUE(connect(*w));
    sim().device().disconnect(); // its notice to the transfer waits behind the other client's
    ui.log.clear();
    ASSERT_TRUE(connect(*w));
    EXPECT_EQ(ui.log[0], "connection 1 0 20 2");
    other.release();
    sim().drain();
    ui.log.clear();
    ASSERT_TRUE(w->queueExport(u"After", 3, true, -1));
    ASSERT_TRUE(finish(*w));
    EXPECT_EQ(ui.log, std::vector<std::string>{"finished 1"});
}

// A target that only records what it is asked.
struct RecordingTarget : TransferTarget {
    std::vector<std::string>* seen;
    void connect(const std::u16string& address) override { seen->push_back("connect " + narrow(address)); }
    void exportStill(const std::u16string& name, int index, PixelBuffer, bool, bool, int) override
    {
        seen->push_back("export " + narrow(name) + " " + std::to_string(index));
    }
};

TEST_F(TransferTest, CommandsRunInQueueOrderAndCloseNeverWaitsForTheDialog)
{
    std::vector<std::string> seen;
    WorkerPtr w(ExportWorker::create([&](ExportWorker&) {
        auto t = std::make_unique<RecordingTarget>();
        t->seen = &seen;
        return t;
    }));
    ASSERT_TRUE(w);
    w->setListener(&ui);
    w->setExportRecord(&host.exportRecord());
    for (const char* a : {"1.1.1.1", "2.2.2.2"})
        w->queueConnect(com::fromUtf8(a));
    ASSERT_TRUE(w->queueExport(u"x", 4, true, -1));
    w->queueConnect(u"3.3.3.3");
    w->postError(u"Error", u"first");
    w->postTransferFinished(true);
    ASSERT_TRUE(ui.deliverUntil(*w, [&] { return ui.log.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"connect 1.1.1.1", "connect 2.2.2.2", "export x 4", "connect 3.3.3.3"}));
    EXPECT_EQ(ui.log, (std::vector<std::string>{"error Error: first", "finished 1"}));

    // A notification the dialog never takes: closing abandons it.
    w->postDisconnected();
    {
        std::unique_lock<std::mutex> lock(ui.mu);
        const long long limitMs = sdtest::waitLimitMs();
        if (limitMs > 0)
            ASSERT_TRUE(ui.cv.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return ui.pending; }))
                << "the disconnection notice to be posted";
        else
            ui.cv.wait(lock, [&] { return ui.pending; });
    }
    w.reset(); // detach and release; must return
    SUCCEED();
}

TEST_F(TransferTest, ErrorTexts)
{
    EXPECT_EQ(errorText(1), u"There is not enough memory available to run OVIK Switcher Media Pool");
    EXPECT_EQ(errorText(2), u"An error occured during export.");
    EXPECT_EQ(errorText(3), u"Unable to export an image of this format. RGB 8/16 Bit Required. Resize the image to be "
                            u"less than or equal to the current switcher resolution");
    // A format refusal that knows what is wrong says it after the format text.
    const std::u16string format = errorText(3) + u". ";
    EXPECT_EQ(errorText(prepareBadDepth), format + u"The image's channels are neither 8 nor 16 bits deep.");
    EXPECT_EQ(errorText(prepareBadSize),
              format + u"The image's channels are not the size of the image, or it has no pixels.");
    EXPECT_EQ(errorText(prepareNoVideoMode),
              format + u"The switcher's video mode, and so the size it takes, could not be read.");
    EXPECT_EQ(errorText(4), u"Unable to connect to the switcher device.");
    EXPECT_EQ(errorText(5), u"An unknown error has occured.");
    EXPECT_EQ(errorText(-1), u"An unknown error has occured.");
}

} // namespace
