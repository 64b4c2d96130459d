// Streaming encoders: presets, encoding parameters, formats, bit-rate
// ranges, and the encoder's modes when encoding starts and stops.
#include "device_test_support.h"

#include "StreamingDevices.h"

#include "medialib/FourCC.h"

#include <functional>
#include <map>

using namespace devtest;
using MediaLib::fourCC;
using MediaLib::MediaFormat;
using MediaLib::StreamingDeviceInput;
namespace sim = portavio::sim;

namespace {

// Drives a streaming encoder input against a simulated encoder, from plugging in through enabling,
// streaming and stopping to removal. The device tests plug the encoder, start the manager and
// reach the input through the device's handler. Mode reports and packets arrive apart from the
// calls that cause them, so the tests let the simulator go idle before they read counters. The
// translation of an encoding mode into a media format is tested without a device, on a fake mode
// with chosen answers.
class EncoderTest : public DeviceTest {
protected:
    // Plugs the encoder before the manager starts, then looks the handler up by the configured
    // name. Call it before using input, which is null until then and is a plain pointer obtained
    // from the handler.
    void plugAndStart(sim::EncoderConfig config = sim::EncoderConfig{})
    {
        id = sim::plugEncoder(config);
        startManager();
        handler = handlerNamed(config.name);
        ASSERT_TRUE(handler);
        input = dynamic_cast<StreamingDeviceInput*>(handler->input());
        ASSERT_NE(input, nullptr);
    }
    // Asks the encoder for its default parameter text and turns that text into a format, so tests
    // enable with something the encoder itself offers. The checks are EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    MediaFormat defaultFormat()
    {
        std::string parameters;
        EXPECT_EQ(input->defaultEncodingParameters(parameters), 0);
        MediaFormat f;
        EXPECT_EQ(input->formatForEncodingParameters(parameters, f), 0);
        return f;
    }
    sim::DeviceId id = 0;
    std::shared_ptr<MediaLib::DeviceHandler> handler;
    StreamingDeviceInput* input = nullptr;
};

// Counts the callbacks. The counters are atomic because reports can come from the SDK's thread. A
// watcher is local to its test while the input belongs to the fixture, so the tests clear the
// delegate at their end.
struct ModeWatcher : MediaLib::DeviceInputDelegate {
    std::atomic<int> modeWakes{0};
    std::atomic<int> nalPackets{0};
    int32_t nalPacketArrived(IQMXStreamingH264NALPacket*) override
    {
        ++nalPackets;
        return 0;
    }
    int32_t audioPacketArrived(IQMXStreamingAudioPacket*) override { return 0; }
    int32_t inputModeChanged() override
    {
        ++modeWakes;
        return 0;
    }
};

TEST_F(EncoderTest, PresetsAndDefaultsComeFromTheEncoder)
{
    plugAndStart();
    std::vector<MediaLib::EncodingPreset> presets;
    ASSERT_EQ(input->encodingPresets(presets), 0);
    ASSERT_EQ(presets.size(), 7u);
    EXPECT_EQ(presets[1].presetId, 1);
    EXPECT_EQ(presets[1].name, "Native (Progressive)");
    EXPECT_EQ(presets[2].videoBitRate, 4000);
    std::string parameters;
    ASSERT_EQ(input->defaultEncodingParameters(parameters), 0);
    unsigned preset = 0, rate = 0;
    ASSERT_TRUE(MediaLib::parseEncodingParameters(parameters, preset, rate));
    MediaFormat f;
    // The second field picks the preset and the third is the bit rate. The asked rate of 7777
    // stays in the format's text although preset 3 has a rate of its own.
    ASSERT_EQ(input->formatForEncodingParameters("1;3;7777", f), 0);
    EXPECT_EQ(f.image.encodingParameters, "1;3;7777");
    EXPECT_EQ(f.image.codec, uint32_t(MediaLib::imageH264));
    EXPECT_EQ(f.audio.codec, uint32_t(MediaLib::audioAac));
    // An unknown preset number and a text with 2 as its first field are both refused with 12.
    EXPECT_EQ(input->formatForEncodingParameters("1;9;100", f), 12);
    EXPECT_EQ(input->formatForEncodingParameters("2;1;100", f), 12);
}

struct RangeCase {
    const char* inputMode;
    const char* parameters;
    // The last three numbers are compared when result is 0; rows that expect 12 carry zeros there
    // as filler.
    int32_t result, value, minimum, maximum;
};

class BitRateRange : public EncoderTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(BitRateRange, FollowsPresetAndInputMode)
{
    const RangeCase& c = GetParam();
    sim::EncoderConfig config;
    // The input mode is set before the encoder is plugged in, so the range is asked for with that
    // mode already in place.
    config.inputMode = code(c.inputMode);
    plugAndStart(config);
    int32_t value = -1, minimum = -1, maximum = -1;
    EXPECT_EQ(input->encodingBitRateRange(c.parameters, value, minimum, maximum), c.result)
        << c.inputMode << " " << c.parameters;
    if (c.result == 0) {
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
    }
}

// The rate in the text does not simply come back. In the first row 9999 lies inside 2000 to 10000,
// yet preset 3 expects 5000, and preset 4 expects 1200 for a text rate of 1. The 'ntsc' row with
// preset 1 expects 3500, the number in its text. The same preset with 'iunk' expects 12, as do
// preset 7 and a text that cannot be parsed.
INSTANTIATE_TEST_SUITE_P(Vectors, BitRateRange,
                         ::testing::Values(RangeCase{"Hp50", "1;3;9999", 0, 5000, 2000, 10000},
                                           RangeCase{"Hp50", "1;4;1", 0, 1200, 1000, 1500},
                                           RangeCase{"Hp50", "1;7;5000", 12, 0, 0, 0},
                                           RangeCase{"ntsc", "1;1;3500", 0, 3500, 1000, 20000},
                                           RangeCase{"pal ", "1;6;1", 0, 6000, 1000, 20000},
                                           RangeCase{"hp50", "1;0;0", 0, 5500, 2000, 20000},
                                           RangeCase{"Hi59", "1;2;0", 0, 4000, 2000, 5000},
                                           RangeCase{"ntsp", "1;5;0", 0, 5000, 1000, 8000},
                                           RangeCase{"iunk", "1;1;5000", 12, 0, 0, 0},
                                           RangeCase{"Hp50", "no text", 12, 0, 0, 0}));

// An encoding mode with chosen answers.
class FakeMode final : public IQMXStreamingVideoEncodingMode {
public:
    // Width and height become the destination size, and the map holds the answers of GetInt by
    // property code.
    FakeMode(uint32_t width, uint32_t height, std::map<uint32_t, int64_t> ints)
        : m_width(width), m_height(height), m_ints(std::move(ints))
    {
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The reference count is a constant because the tests create this object on the stack; a
    // Release must not delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    uint32_t GetPresetID() override { return 2; }
    uint32_t GetSourcePositionX() override { return 0; }
    uint32_t GetSourcePositionY() override { return 0; }
    // The source size is zero while the destination size is real, so the width check in the test
    // shows which of the two the format takes.
    uint32_t GetSourceWidth() override { return 0; }
    uint32_t GetSourceHeight() override { return 0; }
    uint32_t GetDestWidth() override { return m_width; }
    uint32_t GetDestHeight() override { return m_height; }
    HRESULT GetFlag(uint32_t, BOOL*) override { return E_NOTIMPL; }
    // A code missing from the map answers E_INVALIDARG and leaves the output untouched, which lets
    // a test leave out a property.
    HRESULT GetInt(uint32_t id, int64_t* value) override
    {
        auto it = m_ints.find(id);
        if (it == m_ints.end()) return E_INVALIDARG;
        *value = it->second;
        return S_OK;
    }
    HRESULT GetFloat(uint32_t, double*) override { return E_NOTIMPL; }
    HRESULT GetString(uint32_t, BSTR*) override { return E_NOTIMPL; }
    HRESULT CreateMutableVideoEncodingMode(IQMXStreamingMutableVideoEncodingMode**) override { return E_NOTIMPL; }

private:
    uint32_t m_width, m_height;
    std::map<uint32_t, int64_t> m_ints;
};

TEST(EncodingFormat, RateCodesSizesAndFieldOrders)
{
    struct Case {
        // Kept at 64 bits, as GetInt delivers it. The last row has the low 32 bits of 'e50p' with
        // bit 32 set as well, and must be refused; cutting the value to 32 bits first would accept
        // it.
        int64_t rate;
        uint32_t width, height;
        bool ok;
        int64_t duration, scale;
        uint32_t fieldOrder;
    };
    // The code gives the frame duration over its scale, and code and size together give the field
    // order. 'e59i' is 1001/30000 throughout, but expects order 2 at 1920x1080, 3 at 720x486 and
    // 720x480, and 1 at 1280x720. 'e50i' at 720x576 keeps order 2, so a width of 720 alone does
    // not decide it.
    const Case cases[] = {
        {fourCC("e59i"), 1920, 1080, true, 1001, 30000, 2}, {fourCC("e50p"), 1280, 720, true, 1000, 50000, 1},
        {fourCC("e50i"), 1920, 1080, true, 1000, 25000, 2}, {fourCC("e60i"), 1920, 1080, true, 1000, 30000, 2},
        {fourCC("e50i"), 720, 576, true, 1000, 25000, 2},   {fourCC("e59i"), 720, 486, true, 1001, 30000, 3},
        {fourCC("e59i"), 720, 480, true, 1001, 30000, 3},   {fourCC("e60i"), 720, 486, true, 1000, 30000, 3},
        {fourCC("e59i"), 1280, 720, true, 1001, 30000, 1},  {fourCC("e23p"), 1920, 1080, true, 1001, 24000, 1},
        {fourCC("e24p"), 1920, 1080, true, 1000, 24000, 1}, {fourCC("e59p"), 1280, 720, true, 1001, 60000, 1},
        {fourCC("e60p"), 1280, 720, true, 1000, 60000, 1},  {fourCC("e29p"), 1920, 1080, true, 1001, 30000, 1},
        {fourCC("e99p"), 1920, 1080, false, 0, 0, 0},       {(int64_t(1) << 32) | fourCC("e50p"), 1920, 1080, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FakeMode mode(c.width, c.height,
                      {{fourCC("vfrt"), c.rate}, {fourCC("vbrt"), 4000}, {fourCC("acdc"), fourCC("AAC ")},
                       {fourCC("asrt"), 48000}, {fourCC("achc"), 2}, {fourCC("abrt"), 192}});
        MediaFormat f;
        ASSERT_EQ(StreamingDeviceInput::formatOfEncodingMode(&mode, f), c.ok) << std::hex << c.rate;
        // A refused mode has no format worth comparing.
        if (!c.ok) continue;
        EXPECT_EQ(f.frameDuration, c.duration) << std::hex << c.rate;
        EXPECT_EQ(f.frameDurationScale, c.scale) << std::hex << c.rate;
        EXPECT_EQ(f.image.fieldOrder, c.fieldOrder) << std::hex << c.rate << " " << c.width;
        EXPECT_EQ(f.image.width, c.width);
        EXPECT_EQ(f.image.codec, uint32_t(MediaLib::imageH264));
        // The middle field is the fake's preset number 2 and the last its 'vbrt' value 4000; the
        // audio text ends in the 'abrt' value 192 in the same way.
        EXPECT_EQ(f.image.encodingParameters, "1;2;4000");
        EXPECT_EQ(f.audio.encodingParameters, "1;192");
        EXPECT_EQ(f.audio.channelCount, 2u);
    }
    // Anything but AAC leaves the format without sound.
    FakeMode silent(1280, 720, {{fourCC("vfrt"), fourCC("e50p")}, {fourCC("acdc"), fourCC("mp3 ")}});
    MediaFormat f;
    // The silent mode answers only the rate and the audio codec. The translation must still
    // succeed without a bit rate, and the audio fields must stay empty.
    ASSERT_TRUE(StreamingDeviceInput::formatOfEncodingMode(&silent, f));
    EXPECT_EQ(f.audio.codec, 0u);
    EXPECT_EQ(f.audio.sampleRate, 0u);
    EXPECT_TRUE(f.audio.encodingParameters.empty());
}

TEST_F(EncoderTest, DisableWhileEncodingReturnsAfterIdle)
{
    plugAndStart();
    ModeWatcher watcher;
    input->setDelegate(&watcher);
    MediaFormat f = defaultFormat();
    ASSERT_EQ(input->enable(f), 0);
    EXPECT_EQ(handler->deviceState(), 1);
    EXPECT_TRUE(input->isFormatSupported(f));
    ASSERT_EQ(input->startStreams(), 0);
    EXPECT_EQ(input->startStreams(), 1); // already encoding
    // startStreams returns before the encoder's report is sure to have arrived, so the mode is
    // read after the simulator has gone idle.
    sim::waitIdle();
    EXPECT_EQ(input->mode(), fourCC("enco"));
    sim::advanceFrames(id, 3);
    sim::waitIdle();
    EXPECT_GT(watcher.nalPackets.load(), 0);

    // The mode is checked right after disable, with no wait in between: disable itself has to
    // request the stop and stay until 'idle' is reported.
    input->disable();
    EXPECT_EQ(input->mode(), fourCC("idle"));
    EXPECT_FALSE(input->isEnabled());
    EXPECT_FALSE(input->isStreaming());
    EXPECT_EQ(sim::encoderStats(id).stopRequests, 1u);
    // No waiting time was counted, because the encoder confirmed the stop; an unconfirmed one runs
    // this up to 5000.
    EXPECT_EQ(timing.elapsedMs.load(), 0);
    // Lets any late report arrive first, so that a wrong wake would be counted before the check.
    sim::waitIdle();
    EXPECT_EQ(watcher.modeWakes.load(), 0); // a stop we asked for wakes nobody
    input->setDelegate(nullptr);
}

// The encoder says that it encodes only later, from the SDK's thread. A stop
// made before that report stops it all the same, waits for its 'idle' and
// wakes nobody, instead of taking the stale 'idle' for a stopped encoder
// that then encodes on unseen.
TEST_F(EncoderTest, AStopBeforeTheStartIsReportedStopsTheEncoder)
{
    plugAndStart();
    ModeWatcher watcher;
    input->setDelegate(&watcher);
    struct Stop {
        const char* name;
        std::function<int32_t()> call;
    };
    // These are the calls that must stop an encoder whose start is still unreported. The disable
    // entry returns 0 itself so that one check fits them all.
    const Stop stops[] = {
        {"stopStreams", [&] { return input->stopStreams(); }},
        {"disable",
         [&] {
             input->disable();
             return int32_t(0);
         }},
        {"prepareForRecording", [&] { return input->prepareForRecording(); }},
    };
    // The rounds share one encoder and its counter keeps growing, so the expected number of stop
    // requests goes 1, 2, 3.
    uint32_t stopRequests = 0;
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        if (!input->isEnabled()) {
            ASSERT_EQ(input->enable(defaultFormat()), 0);
        }
        // Must come before startStreams: the 'enco' report is then still outstanding when the stop
        // is called.
        sim::delayEncoderModeReports(id);
        ASSERT_EQ(input->startStreams(), 0);
        EXPECT_EQ(stop.call(), 0);
        // Read before the simulator settles, since the request has to go out during the call and
        // not once the late report comes in.
        EXPECT_EQ(sim::encoderStats(id).stopRequests, ++stopRequests);
        sim::waitIdle();
        // Both sides are checked. The input's mode alone could read 'idle' while the encoder was
        // still running.
        EXPECT_EQ(sim::encoderStats(id).mode, uint32_t(qmxStreamingDeviceIdle));
        EXPECT_EQ(input->mode(), fourCC("idle"));
        EXPECT_EQ(timing.elapsedMs.load(), 0);
        EXPECT_EQ(watcher.modeWakes.load(), 0);
        input->disable();
    }
    // Started again, it encodes as before.
    ASSERT_EQ(input->enable(defaultFormat()), 0);
    ASSERT_EQ(input->startStreams(), 0);
    sim::waitIdle();
    EXPECT_EQ(sim::encoderStats(id).mode, uint32_t(qmxStreamingDeviceEncoding));
    EXPECT_EQ(input->mode(), fourCC("enco"));
    input->disable();
    input->setDelegate(nullptr);
}

TEST_F(EncoderTest, UnconfirmedStopGivesUpAfterFiveSeconds)
{
    plugAndStart();
    ASSERT_EQ(input->enable(defaultFormat()), 0);
    ASSERT_EQ(input->startStreams(), 0);
    sim::waitIdle();
    // From here the encoder takes a stop request but does not report 'idle'.
    sim::setStopConfirmation(id, false);
    // The wait ends with 12 after 5000 ms. The streaming and stop flags are cleared all the same,
    // while the mode stays at 'stop', the last one known.
    EXPECT_EQ(input->stopStreams(), 12);
    EXPECT_EQ(timing.elapsedMs.load(), 5000);
    EXPECT_FALSE(input->isStreaming());
    EXPECT_FALSE(input->isStopRequested());
    EXPECT_EQ(input->mode(), fourCC("stop"));
    // Enabling again waits for 'idle' first; it never comes.
    input->disable();
    // Set back to zero so that the wait inside enable is measured by itself.
    timing.elapsedMs = 0;
    // Gives 1 here, not the 12 that the failed stop returned.
    EXPECT_EQ(input->enable(defaultFormat()), 1);
    EXPECT_EQ(timing.elapsedMs.load(), 5000);
}

TEST_F(EncoderTest, StopsAndModeReportsFollowTheRules)
{
    plugAndStart();
    ModeWatcher watcher;
    input->setDelegate(&watcher);
    EXPECT_EQ(input->stopStreams(), 1); // never started: nothing to do
    EXPECT_EQ(sim::encoderStats(id).stopRequests, 0u);
    ASSERT_EQ(input->enable(defaultFormat()), 0);
    ASSERT_EQ(input->startStreams(), 0);
    sim::waitIdle();
    // The encoder going idle on its own wakes the delegate.
    sim::setEncoderMode(id, fourCC("idle"));
    sim::waitIdle();
    // Nobody asked for this stop, so it wakes the delegate, unlike the 'idle' that follows a
    // requested one.
    EXPECT_EQ(watcher.modeWakes.load(), 1);
    EXPECT_FALSE(input->isStreaming());
    // Preparing a recording leaves both flags set until the next 'idle'.
    EXPECT_EQ(input->prepareForRecording(), 0);
    EXPECT_TRUE(input->isStreaming());
    EXPECT_TRUE(input->isStopRequested());
    // The streaming flag left by the preparation makes a start answer 1, as if the encoder were
    // already encoding.
    EXPECT_EQ(input->startStreams(), 1);
    // Handed straight to the input, without a change in the simulated encoder. It completes the
    // requested stop, so the flag clears and the wake count stays at 1.
    input->deviceModeChanged(fourCC("idle"));
    EXPECT_FALSE(input->isStreaming());
    EXPECT_EQ(watcher.modeWakes.load(), 1);
    // A new input mode wakes the delegate while idle.
    sim::setEncoderInputMode(id, fourCC("Hi50"));
    sim::waitIdle();
    EXPECT_EQ(watcher.modeWakes.load(), 2);
    input->setDelegate(nullptr);
}

TEST_F(EncoderTest, EnableChecksFormatConfigurationAndFlag)
{
    plugAndStart();
    MediaFormat f = defaultFormat();
    MediaFormat wrongRate = f;
    // A frame rate that does not match the format's own encoding parameters is refused with 12,
    // whereas the unknown preset 42 below gives 1.
    wrongRate.frameDuration = 1000;
    wrongRate.frameDurationScale = 25000;
    EXPECT_EQ(input->enable(wrongRate), 12);
    MediaFormat unknownPreset = f;
    unknownPreset.image.encodingParameters = "1;42;5000";
    EXPECT_EQ(input->enable(unknownPreset), 1);
    // With the third option set, the encoder ends up with frame processing 0; default options give
    // 1. The options are changed while the input is disabled and show after the next enable.
    input->setInputOptions(MediaLib::InputOptions{0, false, true});
    ASSERT_EQ(input->enable(f), 0);
    EXPECT_EQ(sim::encoderStats(id).frameProcessing, 0);
    input->disable();
    input->setInputOptions(MediaLib::InputOptions{});
    ASSERT_EQ(input->enable(f), 0);
    EXPECT_EQ(sim::encoderStats(id).frameProcessing, 1);
    input->disable();
    // A changed bit rate is applied through a changed copy of the preset.
    MediaFormat custom;
    ASSERT_EQ(input->formatForEncodingParameters("1;3;7000", custom), 0);
    ASSERT_EQ(input->enable(custom), 0);
    // The encoder keeps preset 3 but runs at the asked 7000 instead of that preset's 5000.
    EXPECT_EQ(sim::encoderStats(id).presetId, 3u);
    EXPECT_EQ(sim::encoderStats(id).videoKbps, 7000);
}

TEST_F(EncoderTest, EncoderWithoutConfigurationCannotBeEnabled)
{
    sim::EncoderConfig config;
    config.hasConfiguration = false;
    plugAndStart(config);
    // Building the default format must still work without a configuration, as the checks in
    // defaultFormat demand; it is enable that answers 12.
    EXPECT_EQ(input->enable(defaultFormat()), 12);
}

TEST_F(EncoderTest, DeckOfEncoderWithoutDeckAnswersNoInterface)
{
    plugAndStart();
    EXPECT_EQ(handler->deviceInfo().capabilities, 1u);
    // The device hands out a deck object even though the encoder has none, so callers need no null
    // check here and learn of the lack from the result of each call.
    auto* deck = handler->device()->deckControl();
    ASSERT_NE(deck, nullptr);
    uint32_t mode = 0, vtr = 0, flags = 0, error = 0;
    EXPECT_EQ(deck->abort(), E_NOINTERFACE);
    EXPECT_EQ(deck->currentState(&mode, &vtr, &flags), E_NOINTERFACE);
    EXPECT_EQ(deck->play(&error), E_NOINTERFACE);
    // The same object also takes the SDK's status callbacks; the cast lets the test deliver a
    // timecode as the SDK would.
    auto* status = dynamic_cast<IPortavioDeckControlStatusCallback*>(deck);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->TimecodeUpdate(0x10000000), E_NOINTERFACE);
    EXPECT_FALSE(handler->isDeckInVtrMode(false));
}

TEST_F(EncoderTest, RemovedEncoderReportsStateThree)
{
    plugAndStart();
    EXPECT_EQ(handler->deviceState(), 0);
    sim::unplug(id);
    sim::waitIdle();
    EXPECT_EQ(handler->deviceState(), 3);
    // Back again: the same entry, idle and usable.
    sim::DeviceId again = sim::plugEncoder(sim::EncoderConfig{});
    sim::waitIdle();
    EXPECT_EQ(handler->deviceState(), 0);
    EXPECT_EQ(input->mode(), fourCC("idle"));
    (void)again;
}

} // namespace
