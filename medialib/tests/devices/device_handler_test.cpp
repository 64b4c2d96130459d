// The device handler's signals, deck mapping and forwarding, against a
// device of the test's own and against the simulated card's deck.
#include "device_test_support.h"

#include "PortavioDevices.h"

#include "medialib/FourCC.h"

#include <mutex>
#include <thread>

using namespace devtest;
using MediaLib::DeviceHandler;
using MediaLib::fourCC;
namespace sim = portavio::sim;
using Error = MediaLib::Errors::Error;

namespace {

// Drives DeviceHandler from both sides and compares the exact list of signals it emits. FakeDevice
// hands the handler a FakeDeck, whose mode the tests set and whose abort count and delegate they
// read back, while Recorder turns the connected signals into lines of text. A signal test attaches
// the recorder once the handler exists, makes its calls, then empties the list with take(), so
// that the next check sees only newer signals. The last test sends deck events through a simulated
// card instead, where waitIdle() has to come between sending an event and reading the list.
class FakeDeck : public MediaLib::DeckControl {
public:
    uint32_t mode = fourCC("potn");
    int aborts = 0;
    MediaLib::DeckControlDelegate* delegate = nullptr;
    int32_t abort() override
    {
        ++aborts;
        return 0;
    }
    int32_t currentState(uint32_t* m, uint32_t* vtr, uint32_t* flags) override
    {
        *m = mode;
        *vtr = 0;
        *flags = 0;
        return 0;
    }
    int32_t setDelegate(MediaLib::DeckControlDelegate* d) override
    {
        delegate = d;
        return 0;
    }
};

class FakeDevice : public MediaLib::Device {
public:
    explicit FakeDevice(bool withDeck)
    {
        m_info.id = nextDeviceId();
        m_info.type = 1;
        // 0x5 is 0x1 plus the deck bit 0x4, which the card test below checks too. deckControl()
        // returns the deck in both cases, so this bit is all that tells a handler whether the
        // device has one.
        m_info.capabilities = withDeck ? 0x5 : 0x1;
    }
    MediaLib::DeviceInput* input() override { return nullptr; }
    MediaLib::DeviceOutput* output() override { return nullptr; }
    MediaLib::DeckControl* deckControl() override { return &deck; }
    int32_t state() override { return 0; }
    bool isFormatSupported(const MediaLib::MediaFormat&, bool) override { return true; }
    int32_t enable(const MediaLib::MediaFormat&, bool) override { return 0; }
    bool isInUse() override { return false; }
    bool disableAll() override
    {
        ++disables;
        return false;
    }
    bool isSame(IUnknown*) override { return false; }
    FakeDeck deck;
    int disables = 0;
};

// Records every emission as "name(args)".
struct Recorder {
    // Held by add() and take(), so a signal emitted on another thread cannot change the list while
    // a test empties it.
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(e));
    }
    // The lambdas keep a plain pointer to this recorder, so it has to exist for as long as the
    // handler may still emit.
    void attach(DeviceHandler& h)
    {
        h.recordAborted.connect([this](Error e) { add("recordAborted(" + std::to_string(e) + ")"); });
        h.recordStart.connect([this] { add("recordStart"); });
        h.recordPrepare.connect([this] { add("recordPrepare"); });
        h.recordStop.connect([this] { add("recordStop"); });
        h.clipArmed.connect([this](DeviceHandler::ClipPtr, MediaLib::CaptureParameters p, bool immediate) {
            // The first number is 1 only when the in point, out point, preroll and capture offset
            // are all zero. "clipArmed(1,1)" therefore means untouched capture parameters and an
            // immediate start.
            add("clipArmed(" + std::to_string(p.inPoint.isZero() && p.outPoint.isZero() && p.preroll == 0 &&
                                              p.captureOffset == 0) +
                "," + std::to_string(immediate) + ")");
        });
        h.clipStarted.connect([this](DeviceHandler::ClipPtr, int index, int count, int64_t remaining) {
            add("clipStarted(" + std::to_string(index) + "," + std::to_string(count) + "," +
                std::to_string(remaining) + ")");
        });
        h.deckStatusChanged.connect([this](bool connected, bool remote) {
            add("deckStatusChanged(" + std::to_string(connected) + "," + std::to_string(remote) + ")");
        });
        h.framesDropped.connect([this](uint64_t n) { add("framesDropped(" + std::to_string(n) + ")"); });
        h.vtrStateChanged.connect([this](uint32_t s) { add("vtrStateChanged(" + std::to_string(s) + ")"); });
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto out = std::move(events);
        // A moved-from vector has no guaranteed content, so it is cleared explicitly before the
        // next signals are added.
        events.clear();
        return out;
    }
};

using Events = std::vector<std::string>;

TEST(DeviceHandlerSignals, StartAndStopRecord)
{
    auto device = std::make_shared<FakeDevice>(false);
    DeviceHandler h(device);
    Recorder r;
    r.attach(h);
    // The second argument chooses whether dropped frames end the recording; here they do not. The
    // list comparison below also fixes the order: armed, started, then the clip.
    EXPECT_EQ(h.startRecord(nullptr, false), 0);
    EXPECT_EQ(r.take(), (Events{"clipArmed(1,1)", "recordStart", "clipStarted(0,0,0)"}));
    EXPECT_TRUE(h.isRecording());
    h.stopRecord(Error(0));
    EXPECT_EQ(r.take(), (Events{"recordStop"}));
    EXPECT_FALSE(h.isRecording());
    h.startRecord(nullptr, false);
    r.take();
    // A non-zero code replaces recordStop by recordAborted with that code; the two are not emitted
    // together.
    h.stopRecord(Error(20));
    EXPECT_EQ(r.take(), (Events{"recordAborted(20)"}));
    // Without a deck an error report changes nothing.
    h.startRecord(nullptr, false);
    r.take();
    h.reportError(Error(20), L"disk full");
    EXPECT_TRUE(r.take().empty());
    EXPECT_TRUE(h.isRecording());
    EXPECT_FALSE(h.isDeckInVtrMode(false));
    EXPECT_EQ(h.timecodeUpdate(0x01020304), 0);
    EXPECT_TRUE(r.take().empty());
}

TEST(DeviceHandlerSignals, DroppedFrames)
{
    auto device = std::make_shared<FakeDevice>(true);
    DeviceHandler h(device);
    Recorder r;
    r.attach(h);
    // A count of 0 is swallowed, while 3 is passed on because no recording is there to be ended.
    h.onFramesDropped(0);
    h.onFramesDropped(3);
    EXPECT_EQ(r.take(), (Events{"framesDropped(3)"}));
    // Stopping on dropped frames: the first report ends the recording with 22.
    h.startRecord(nullptr, true);
    r.take();
    h.onFramesDropped(0);
    h.onFramesDropped(5);
    // The abort takes the place of framesDropped(5), which does not appear in the list.
    EXPECT_EQ(r.take(), (Events{"recordAborted(22)"}));
    EXPECT_FALSE(h.isRecording());
    EXPECT_EQ(h.lastDeckError(), 22);
    // The fake's counter is not reset, so 2 is the total since the deck was built. It is also the
    // baseline for the VTR part below, where a total still at 2 proves that no further abort was
    // sent.
    EXPECT_EQ(device->deck.aborts, 2);
    // A deck in VTR mode is not aborted.
    device->deck.mode = fourCC("vtrc");
    h.startRecord(nullptr, true);
    r.take();
    h.onFramesDropped(1);
    EXPECT_EQ(device->deck.aborts, 2);
    EXPECT_EQ(r.take(), (Events{"recordAborted(22)"}));
}

struct DeckCase {
    const char* event;
    const char* error;
    int reported; // reportError code before the event; -1 none
    const char* mode;
    Events expected;
};

class DeckEvents : public ::testing::TestWithParam<DeckCase> {};

// Runs one table row: set the deck's mode, build the handler, optionally report an error, then
// deliver the event and compare everything it emitted.
TEST_P(DeckEvents, MapToRecordSignals)
{
    const DeckCase& c = GetParam();
    auto device = std::make_shared<FakeDevice>(true);
    // Set before the handler exists, so the mode is right even if it is read during construction.
    device->deck.mode = code(c.mode);
    DeviceHandler h(device);
    // The constructor has registered the handler with the deck, which is how a real deck's events
    // would find it.
    EXPECT_EQ(device->deck.delegate, &h);
    Recorder r;
    r.attach(h);
    if (c.reported >= 0) {
        h.reportError(Error(c.reported), L"why");
        EXPECT_EQ(device->deck.aborts, 1); // not recording: the deck is told to abort
    }
    // Throws away what reportError() may have emitted, so that the list below holds the event's
    // own signals only.
    r.take();
    // The return value is 0 for every row, including the unknown event "zzzz", which emits
    // nothing.
    EXPECT_EQ(h.deckControlEventReceived(code(c.event), code(c.error)), 0);
    EXPECT_EQ(r.take(), c.expected) << c.event << " " << c.error;
}

// The first two rows differ only in the earlier report: an "uaer" abort gives 19 by itself, but
// the code already reported, 20, wins over it. An abort with "noer" still counts as an abort, with
// code 0, and does not become recordStop.
INSTANTIATE_TEST_SUITE_P(
    Vectors, DeckEvents,
    ::testing::Values(DeckCase{"abte", "uaer", 20, "potn", {"recordAborted(20)"}},
                      DeckCase{"abte", "uaer", -1, "potn", {"recordAborted(19)"}},
                      DeckCase{"abte", "eter", -1, "potn", {"recordAborted(24)"}},
                      DeckCase{"abte", "mier", -1, "potn", {"recordAborted(25)"}},
                      DeckCase{"abte", "nter", -1, "potn", {"recordAborted(27)"}},
                      DeckCase{"abte", "nvfc", -1, "potn", {"recordAborted(28)"}},
                      DeckCase{"abte", "noer", -1, "potn", {"recordAborted(0)"}},
                      DeckCase{"abte", "dter", -1, "potn", {"recordAborted(23)"}},
                      DeckCase{"ccev", "noer", -1, "potn", {"recordStop"}},
                      DeckCase{"exce", "noer", -1, "potn", {"recordStop"}},
                      DeckCase{"pfce", "noer", -1, "capm", {"recordPrepare"}},
                      DeckCase{"pfee", "noer", -1, "capm", {"recordStart"}},
                      DeckCase{"zzzz", "noer", -1, "potn", {}}));

TEST(DeviceHandlerSignals, DeckStatusAndVtrState)
{
    auto device = std::make_shared<FakeDevice>(true);
    DeviceHandler h(device);
    Recorder r;
    r.attach(h);
    // The second argument selects which changes matter: 4 covers neither the connected bit 0x1 nor
    // the remote bit 0x2, so nothing is emitted.
    h.deckControlStatusChanged(2, 4);
    EXPECT_TRUE(r.take().empty());
    h.deckControlStatusChanged(2, 2);
    EXPECT_EQ(r.take(), (Events{"deckStatusChanged(0,1)"}));
    // Both states are sent even though the second argument names only bit 0x1. The first argument
    // supplies them: 3 has both bits set and gives (1,1), while the 2 above gave (0,1).
    h.deckControlStatusChanged(3, 1);
    EXPECT_EQ(r.take(), (Events{"deckStatusChanged(1,1)"}));
    // Only the first value is forwarded; the 99 does not reach the signal.
    h.vtrControlStateChanged(7, 99);
    EXPECT_EQ(r.take(), (Events{"vtrStateChanged(7)"}));
    // A running recording ends on a reported error.
    h.startRecord(nullptr, false);
    r.take();
    h.reportError(Error(29), L"out of numbers");
    EXPECT_EQ(r.take(), (Events{"recordAborted(29)"}));
    EXPECT_FALSE(h.isRecording());
}

TEST(DeviceHandlerSignals, ExternalLockIsRecursiveAndReleasedWithItsHandle)
{
    auto device = std::make_shared<FakeDevice>(false);
    DeviceHandler h(device);
    {
        // Both handles end at the closing brace. If either kept its hold, the thread below would
        // wait for ever and join() would hang instead of reporting a failure.
        auto first = h.lock();
        auto second = h.lock(); // the same thread may take it again
        EXPECT_TRUE(first && second);
    }
    std::atomic<bool> taken{false};
    std::thread other([&] {
        auto l = h.lock();
        taken = true;
    });
    other.join();
    EXPECT_TRUE(taken);
}

TEST(DeviceBaseDefaults, AnswerNotSupported)
{
    // Leaves the calls tested below to the base class, so each 1 comes from there and not from an
    // override.
    struct MinimalInput : MediaLib::DeviceInput {
        int32_t setDelegate(MediaLib::DeviceInputDelegate*) override { return 0; }
        bool isEnabled() override { return false; }
        void disable() override {}
        int32_t enable(const MediaLib::MediaFormat&) override { return 0; }
        bool isFormatSupported(const MediaLib::MediaFormat&) override { return false; }
        int32_t startStreams() override { return 0; }
        int32_t stopStreams() override { return 0; }
        int32_t flushStreams() override { return 0; }
        int32_t prepareForRecording() override { return 0; }
        bool isStreaming() override { return false; }
    } input;
    std::vector<MediaLib::DisplayModeInfo> modes;
    std::vector<MediaLib::EncodingPreset> presets;
    MediaLib::MediaFormat f;
    bool changed = false;
    std::string text;
    int32_t a = 0, b = 0, c = 0;
    input.setInputOptions(MediaLib::InputOptions{});
    EXPECT_EQ(input.displayModes(modes), 1);
    EXPECT_EQ(input.setScreenPreviewCallback(nullptr), 1);
    EXPECT_EQ(input.detectedFormat(f, changed), 1);
    EXPECT_EQ(input.encodingPresets(presets), 1);
    EXPECT_EQ(input.defaultEncodingParameters(text), 1);
    EXPECT_EQ(input.currentEncodingFormat(f), 1);
    EXPECT_EQ(input.formatForEncodingParameters("1;1;1", f), 1);
    EXPECT_EQ(input.encodingBitRateRange("1;1;1", a, b, c), 1);

    FakeDeck deck;
    uint32_t e = 0;
    EXPECT_EQ(deck.play(&e), 1);
    // The qualified name bypasses FakeDeck's own abort(), which would answer 0, and reaches the
    // base version. The currentState() call below does the same.
    EXPECT_EQ(deck.MediaLib::DeckControl::abort(), 1);
    EXPECT_EQ(deck.MediaLib::DeckControl::currentState(&e, &e, &e), 1);
    EXPECT_EQ(deck.jog(1.0, &e), 1);
}

using CardDeckTest = DeviceTest;

TEST_F(CardDeckTest, CardDeckReportsReachTheHandler)
{
    auto config = card("Deck Card");
    config.hasDeck = true;
    sim::DeviceId id = sim::plugCard(config);
    // The card is plugged in first, so the manager finds it while starting.
    startManager();
    auto h = handlerNamed("Deck Card");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->deviceInfo().capabilities & 0x4u, 0x4u);
    Recorder r;
    r.attach(*h);
    // The card's end-of-tape error arrives as 24, the same code that the table above expects for
    // "eter".
    sim::sendDeckEvent(id, qmxDeckControlAbortedEvent, qmxDeckControlEndOfTapeError);
    sim::waitIdle();
    EXPECT_EQ(r.take(), (Events{"recordAborted(24)"}));
    sim::setDeckMode(id, qmxDeckControlVTRControlMode);
    EXPECT_TRUE(h->isDeckInVtrMode(false));

    // Without a delegate the card's deck answers status reports with -1.
    auto* forwarder = dynamic_cast<IPortavioDeckControlStatusCallback*>(h->device()->deckControl());
    ASSERT_NE(forwarder, nullptr);
    h->device()->deckControl()->setDelegate(nullptr);
    EXPECT_EQ(forwarder->DeckControlStatusChanged(1, 1), -1);
    h->device()->deckControl()->setDelegate(h.get());
}

} // namespace
