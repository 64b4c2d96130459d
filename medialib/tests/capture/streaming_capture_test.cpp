// The capture node's encoder path: access units from NAL units, the decoder
// configuration record, synchronisation, what reaches the node's recorder,
// malformed device input, and a recording from the simulated encoder.
#include "capture_test_support.h"

#include "medialib/FourCC.h"

#include <atomic>

using namespace capturetest;
using namespace MediaLib;
using namespace MediaLib::Messaging;
namespace sim = portavio::sim;

namespace {

constexpr int64_t kFrame25 = 28800; // one frame at 25 fps in 1/720000 s

std::vector<uint8_t> sps() { return {0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40, 0x78}; }
std::vector<uint8_t> pps() { return {0x68, 0xEB, 0xE3, 0xCB}; }
std::vector<uint8_t> sei() { return {0x06, 0x05, 0x01, 0x00, 0x80}; }
std::vector<uint8_t> idr() { return {0x65, 0x88, 0x84, 0x00, 0x33}; }
std::vector<uint8_t> slice() { return {0x41, 0x9A, 0x02, 0x04}; }
std::vector<uint8_t> aud() { return {0x09, 0xF0}; }

MediaFormat format25(uint32_t fieldOrder)
{
    MediaFormat f;
    f.container = containerMp4;
    f.frameDuration = 1000;
    f.frameDurationScale = 25000;
    f.image.codec = imageH264;
    f.image.width = 1920;
    f.image.height = 1080;
    f.image.fieldOrder = fieldOrder;
    return f;
}

// Lines written through the device log hook.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void keepLine(const char* line)
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.push_back(line);
}
std::vector<std::string> takeLines()
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    auto out = std::move(g_lines);
    g_lines.clear();
    return out;
}

struct Assembler : ::testing::Test {
    void SetUp() override
    {
        setDeviceLogHook(&keepLine);
        takeLines();
    }
    void TearDown() override { setDeviceLogHook(nullptr); }
    void add(std::vector<uint8_t> bytes, int64_t time)
    {
        handOver(new HandNal(std::move(bytes), time), [&](auto* n) { handler.addNal(n); });
    }
    PVCaptureImp::StreamHandler handler;
};

} // namespace

// Progressive: the first delimiter closes an empty unit; a key unit holds
// SPS, PPS, SEI and IDR, the next SEI and SLICE; a finished unit lasts only
// until the next NAL unit. Interlaced: 7 and 5 units with the delimiter
// between the fields. Neither raises a diagnostic.
TEST_F(Assembler, NalUnitsGroupIntoAccessUnits)
{
    handler.reset(format25(1));
    add(aud(), 0);
    EXPECT_EQ(handler.unitState, 0u);
    for (auto& u : {sps(), pps(), sei(), idr()}) add(u, 0);
    add(aud(), kFrame25);
    ASSERT_EQ(handler.unitState, 2u);
    ASSERT_TRUE(handler.ready);
    EXPECT_EQ(handler.unitBuffer->size, uint32_t(8 + 4 + 5 + 5 + 4 * 4));
    EXPECT_EQ(handler.unitTime, 0);
    for (auto& u : {sei(), slice()}) add(u, kFrame25);
    EXPECT_EQ(handler.unitState, 0u) << "gone with the next unit";
    add(aud(), 2 * kFrame25);
    ASSERT_EQ(handler.unitState, 18u);
    EXPECT_EQ(handler.unitBuffer->size, uint32_t(5 + 4 + 2 * 4));
    EXPECT_EQ(handler.unitTime, 1000);
    EXPECT_EQ(handler.droppedBlocks, 0u);
    EXPECT_TRUE(takeLines().empty());

    handler.reset(format25(2));
    for (auto& u : {sps(), pps(), sei(), idr(), aud(), sei(), slice()}) add(u, 0);
    add(aud(), kFrame25);
    ASSERT_EQ(handler.unitState, 2u);
    EXPECT_EQ(handler.unitBuffer->size, uint32_t(8 + 4 + 5 + 5 + 2 + 5 + 4 + 7 * 4));
    for (auto& u : {sei(), slice(), aud(), sei(), slice()}) add(u, kFrame25);
    add(aud(), 2 * kFrame25);
    ASSERT_EQ(handler.unitState, 18u);
    EXPECT_EQ(handler.unitBuffer->size, uint32_t(5 + 4 + 2 + 5 + 4 + 5 * 4));
    EXPECT_EQ(handler.droppedBlocks, 0u);
    EXPECT_TRUE(takeLines().empty());

    // A progressive key unit without its SEI names what is missing.
    handler.reset(format25(1));
    for (auto& u : {sps(), pps(), idr()}) add(u, 0);
    add(aud(), kFrame25);
    EXPECT_EQ(handler.unitState, 2u);
    auto lines = takeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("MediaLib::PVCaptureImp::StreamHandler::processNalBlock"), std::string::npos);
    EXPECT_NE(lines[0].find("ERROR: streaming: missing SEI packet. (I)"), std::string::npos) << lines[0];
}

// A progressive block with two slices is dropped without a word, and the
// unit clock still moves on by a frame.
TEST_F(Assembler, ATwoSliceProgressiveBlockIsDroppedAndTheClockAdvances)
{
    handler.reset(format25(1));
    for (auto& u : {sps(), pps(), sei(), idr()}) add(u, 0);
    add(aud(), kFrame25);
    EXPECT_EQ(handler.unitTime, 0);
    for (auto& u : {sei(), slice(), slice()}) add(u, kFrame25);
    add(aud(), 2 * kFrame25);
    EXPECT_EQ(handler.unitState, 0u);
    EXPECT_EQ(handler.droppedBlocks, 1u);
    for (auto& u : {sei(), slice()}) add(u, 2 * kFrame25);
    add(aud(), 3 * kFrame25);
    EXPECT_EQ(handler.unitState, 18u);
    EXPECT_EQ(handler.unitTime, 2000);
    EXPECT_TRUE(takeLines().empty());
}

// The configuration record: 01, the SPS's profile, constraints and level,
// FF E1, the SPS and the PPS with 16-bit lengths; the first key unit is the
// IDR slice with its length prefix.
TEST_F(Assembler, TheConfigurationRecordComesFromTheFirstKeyUnit)
{
    handler.reset(format25(1));
    for (auto& u : {sps(), pps(), sei(), idr()}) add(u, 0);
    add(aud(), kFrame25);
    ASSERT_TRUE(handler.h264Config.present);
    const auto& record = handler.h264Config.configurationRecord;
    ASSERT_EQ(record->size, uint32_t(8 + 4 + 11));
    const std::vector<uint8_t> head(record->data, record->data + 8);
    EXPECT_EQ(head, (std::vector<uint8_t>{0x01, 0x64, 0x00, 0x28, 0xFF, 0xE1, 0x00, 0x08}));
    EXPECT_EQ(std::vector<uint8_t>(record->data + 8, record->data + 16), sps());
    EXPECT_EQ(std::vector<uint8_t>(record->data + 16, record->data + 19), (std::vector<uint8_t>{0x01, 0x00, 0x04}));
    EXPECT_EQ(std::vector<uint8_t>(record->data + 19, record->data + 23), pps());
    const auto& key = handler.h264Config.firstKeyUnit;
    ASSERT_EQ(key->size, 9u);
    EXPECT_EQ(std::vector<uint8_t>(key->data, key->data + 9),
              (std::vector<uint8_t>{0, 0, 0, 5, 0x65, 0x88, 0x84, 0x00, 0x33}));
}

// Device input that would be read out of bounds or is no H.264 at all is
// refused: an SPS shorter than its profile bytes, an SPS too long for the
// record, a unit with the forbidden bit, a unit without bytes.
TEST_F(Assembler, MalformedUnitsLeaveTheAssemblerUnconfigured)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> sps;
    };
    std::vector<uint8_t> huge(70000, 0x11);
    huge[0] = 0x67;
    const Case cases[] = {{"one byte", {0x67}}, {"three bytes", {0x67, 0x64, 0x00}}, {"over 65535 bytes", huge}};
    for (const Case& c : cases) {
        handler.reset(format25(1));
        for (auto& u : {c.sps, pps(), sei(), idr()}) add(u, 0);
        add(aud(), kFrame25);
        EXPECT_FALSE(handler.ready) << c.what;
        EXPECT_EQ(handler.unitState, 0u) << c.what;
        EXPECT_EQ(handler.unitTime, -1) << c.what;
    }
    handler.reset(format25(1));
    auto* forbidden = new HandNal({0xE7, 0x64, 0x00, 0x28}, 0);
    EXPECT_FALSE(PVCaptureImp::StreamHandler::isUsable(forbidden));
    auto* empty = new HandNal({}, 0);
    EXPECT_FALSE(PVCaptureImp::StreamHandler::isUsable(empty));
    handler.addNal(forbidden);
    handler.addNal(empty);
    EXPECT_TRUE(handler.block.empty());
    forbidden->Release();
    empty->Release();
    // With a frame duration of 0 there is no unit clock: nothing is assembled.
    MediaFormat zero = format25(1);
    zero.frameDuration = 0;
    handler.reset(zero);
    for (auto& u : {sps(), pps(), sei(), idr()}) add(u, 0);
    add(aud(), kFrame25);
    EXPECT_FALSE(handler.ready);
}

// ---- the node on a simulated encoder --------------------------------------------------

namespace {

class EncoderCapture : public CaptureTest {
protected:
    void plugAndStart(uint32_t inputMode, int keyInterval = 0)
    {
        sim::EncoderConfig config;
        config.inputMode = inputMode;
        config.keyInterval = keyInterval;
        id = sim::plugEncoder(config);
        startManager();
        handler = handlerNamed(config.name);
        ASSERT_TRUE(handler);
        std::string parameters;
        ASSERT_EQ(handler->input()->defaultEncodingParameters(parameters), 0);
        ASSERT_EQ(handler->input()->formatForEncodingParameters(parameters, format), 0);
        format.container = containerMp4;
        node = PVCaptureImp::createForDevice(handler);
        collector = createElement<Collector>();
        node->setDownstream(collector);
        startCapture(format);
        sim::waitIdle();
    }
    void nal(std::vector<uint8_t> bytes, int64_t time)
    {
        handOver(new HandNal(std::move(bytes), time), [&](auto* n) { node->nalPacketArrived(n); });
    }
    void aac(int64_t time, std::vector<uint8_t> bytes = HandAac::adts())
    {
        handOver(new HandAac(std::move(bytes), time), [&](auto* a) { node->audioPacketArrived(a); });
    }

    MediaFormat format;
};

} // namespace

// Synchronisation waits for ten queued sound packets and two IDR slices, and
// starts the clock at the earliest picture after the first IDR:
// idr 7,200,000 and 7,224,000 after it at 25 fps give clock 7,224,000, offset 0.
// Sound that is not ADTS-framed is never queued.
TEST_F(EncoderCapture, SynchronisationWaitsForSoundAndTwoKeyUnits)
{
    plugAndStart(qmxStreamingVideoInput1080p25);
    ASSERT_EQ(format.frameDuration * 720000 / format.frameDurationScale, kFrame25);
    const int64_t t0 = 7200000;
    for (auto& u : {aud(), sps(), pps(), sei(), idr()}) nal(u, t0);
    for (auto& u : {aud(), sei(), slice()}) nal(u, 7224000);
    for (auto& u : {aud(), sps(), pps(), sei()}) nal(u, t0 + 4 * kFrame25);
    for (int i = 0; i < 9; ++i) aac(t0 - 10 * 15360 + i * 15360); // ends before the second frame
    // Not ADTS: too short, wrong sync word, second byte below F0.
    aac(t0, {0xFF, 0xF1, 0, 0, 0, 0});
    aac(t0, {0xFE, 0xF1, 0, 0, 0, 0, 0, 0});
    aac(t0, {0xFF, 0xE1, 0, 0, 0, 0, 0, 0});
    nal(idr(), t0 + 4 * kFrame25);
    EXPECT_FALSE(node->isSynchronised()) << "nine sound packets are not enough, however many units";
    aac(t0 - 10 * 15360 + 9 * 15360);
    nal(sei(), t0 + 5 * kFrame25);
    EXPECT_TRUE(node->isSynchronised());
    EXPECT_EQ(node->streamClock(), 7224000);
}

// A recording armed on a running encoder starts on the first finished unit
// once the configuration exists, but its recorder receives nothing before
// the first key unit, and no sound whose middle is earlier. The MP4 stream
// gets the configuration record; stop ends it with 0x20.
TEST_F(EncoderCapture, TheRecorderStartsOnAKeyUnit)
{
    plugAndStart(qmxStreamingVideoInput720p50, 10);
    frames(25); // two key units and enough sound: synchronised, configured
    ASSERT_TRUE(node->isSynchronised());
    ASSERT_TRUE(node->hasParameterSets());
    EXPECT_TRUE(node->isReadyToRecord());
    frames(3); // between key units
    auto clip = recordingClip(dir.wpath(), u"Stream", format);
    ASSERT_EQ(handler->startRecord(clip, false), Errors::Success);
    frames(20);
    EXPECT_TRUE(node->isRecording());
    ASSERT_TRUE(collector->waitMessage(msgRecordStarted));
    handler->stopRecord(Errors::Success);
    // The stop keeps every unit the encoder had delivered by then: those
    // still queued in the node come out with the next frames.
    for (int i = 0; i < 300 && collector->messagesOf<RecordFinishedMessage>().empty(); ++i)
        frames(1);
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
    EXPECT_EQ(collector->messagesOf<RecordFinishedMessage>().back()->second, Errors::Success);

    const auto records = log.take();
    ASSERT_FALSE(records.empty());
    const MediaData* firstVideo = nullptr;
    int videoCount = 0;
    for (const auto& r : records)
        if (r.isVideo()) {
            if (!firstVideo) firstVideo = &r;
            ++videoCount;
        }
    ASSERT_NE(firstVideo, nullptr);
    EXPECT_TRUE(firstVideo->isSyncSample()) << "the first recorded picture is a key unit";
    EXPECT_EQ(firstVideo->format.image.codec, uint32_t(imageH264));
    const int64_t start = firstVideo->startTime.value; // in the format's scale
    EXPECT_EQ(start % format.frameDuration, 0);
    EXPECT_GE(videoCount, 10);
    for (const auto& r : records) {
        if (r.isVideo()) {
            EXPECT_GE(r.startTime.value, start);
            continue;
        }
        EXPECT_EQ(r.format.audio.codec, uint32_t(audioAac));
        const int64_t middle = (r.startTime.value + 512) * format.frameDurationScale / 48000;
        EXPECT_GE(middle, start) << "sound from before the first key unit";
    }
    auto config = clip->mainStream()->configuration();
    ASSERT_TRUE(config.present);
    ASSERT_GE(config.configurationRecord->size, 7u);
    EXPECT_EQ(config.configurationRecord->data[0], 1);
    EXPECT_EQ(config.configurationRecord->data[4], 0xFF);
    EXPECT_EQ(config.configurationRecord->data[5], 0xE1);
}

// A take holds the pictures the encoder made between Record and Stop, on
// the encoder's own clock, less only the wait for the first key unit after
// Record: never a picture from before Record, none from after Stop, and no
// more than one key interval short. Each row records at another phase of the
// key-unit group; in some the encoder has fallen behind when Record comes
// and then catches up, handing over its late pictures back to back. In some
// it has been behind since capture began, so that no picture yet told where
// its clock stands: the take may then sit that much early, but it is still
// no longer than the time between the clicks.
struct SpanRow {
    int phase;      // pictures past a key unit when Record comes
    int behind;     // pictures the encoder owes at Record, then sends at once
    int late = 0;   // of those, owed since capture began
};

void PrintTo(const SpanRow& row, std::ostream* out)
{
    *out << "phase " << row.phase << ", behind " << row.behind << ", since capture began " << row.late;
}

class TakeSpan : public EncoderCapture, public ::testing::WithParamInterface<SpanRow> {};

TEST_P(TakeSpan, RecordToStopLessUnderOneKeyInterval)
{
    constexpr int kInterval = 10;
    constexpr int kTake = 100; // two seconds
    const SpanRow row = GetParam();
    plugAndStart(qmxStreamingVideoInput720p50, kInterval);
    stall(row.late); // from the start: every picture comes that late
    frames(3 * kInterval + row.phase); // synchronised and configured, then the phase
    ASSERT_TRUE(node->isReadyToRecord());
    // The encoder stalls: time passes, no picture comes.
    stall(row.behind - row.late);
    auto clip = recordingClip(dir.wpath(), u"Span", format);
    ASSERT_EQ(handler->startRecord(clip, false), Errors::Success);
    owedFrames(row.behind); // what it owed, back to back
    frames(kTake);
    handler->stopRecord(Errors::Success);
    for (int i = 0; i < 300 && collector->messagesOf<RecordFinishedMessage>().empty(); ++i)
        frames(1);
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
    int pictures = 0;
    for (const auto& r : log.take())
        if (r.isVideo()) ++pictures;
    EXPECT_LE(pictures, kTake) << "pictures from before Record or after Stop";
    EXPECT_GT(pictures, kTake - kInterval) << "more lost than the wait for a key unit";
}

INSTANTIATE_TEST_SUITE_P(Phases, TakeSpan,
                         ::testing::Values(SpanRow{0, 0}, SpanRow{1, 0}, SpanRow{5, 0}, SpanRow{9, 0},
                                           SpanRow{0, 35}, SpanRow{5, 35}, SpanRow{0, 25, 25},
                                           SpanRow{3, 40, 25}));

// The encoder's input goes after capture has set the encoder up and before
// it starts it: the encoder, not encoding then, has no stop of its own to
// report, and once started it sends pictures of nothing for as long as it
// is left running. Capture stops again, and stops the encoder, instead of
// running on (a take armed on it would never end). The encoder's report
// that it started comes only after that stop, as on a busy machine: the
// stop still reaches the encoder.
TEST_F(EncoderCapture, CaptureStartedOnAnEncoderWhoseInputJustWentStopsAgain)
{
    plugAndStart(qmxStreamingVideoInput720p50);
    node->sendMessage(msgStopCapture);
    sim::waitIdle();
    ASSERT_TRUE(node->isInState(0));
    std::atomic<bool> lose{true};
    collector->setOnMessage([&](const MessagePtr& m) {
        if (m->id == msgEncoderInputStarted && lose.exchange(false)) {
            sim::setEncoderInputMode(id, qmxStreamingVideoInputUnknown);
            sim::delayEncoderModeReports(id);
        }
    });
    clock.elapsedMs = 0;
    node->sendMessage(msgStartCapture);
    ASSERT_FALSE(lose) << "the encoder was not set up";
    collector->settle();
    sim::waitIdle();
    EXPECT_TRUE(node->isInState(0)) << "capture runs on an encoder that sends pictures of nothing";
    EXPECT_EQ(sim::encoderStats(id).mode, uint32_t(qmxStreamingDeviceIdle));
    EXPECT_EQ(sim::encoderStats(id).stopRequests, 2u) << "one stop for each start";
    EXPECT_EQ(clock.elapsedMs.load(), 0) << "the stop waited in vain for the encoder's 'idle'";
    // With its signal back, it starts as before.
    sim::setEncoderInputMode(id, qmxStreamingVideoInput720p50);
    sim::waitIdle();
    node->sendMessage(msgStartCapture);
    collector->settle();
    sim::waitIdle();
    EXPECT_TRUE(node->isInState(1));
    EXPECT_EQ(sim::encoderStats(id).mode, uint32_t(qmxStreamingDeviceEncoding));
}

// Encoder input at a frame duration of 0 is never divided by: the node
// takes no units and stays alive.
TEST_F(EncoderCapture, AFormatWithoutFrameDurationTakesNothing)
{
    plugAndStart(qmxStreamingVideoInput1080p25);
    MediaFormat zero = format;
    zero.frameDuration = 0;
    node->sendMessage(std::make_shared<CaptureTimeLineMessage>(TimeLine::create(zero)));
    for (int i = 0; i < 12; ++i) aac(i * 15360);
    for (int k = 0; k < 3; ++k)
        for (auto& u : {aud(), sps(), pps(), sei(), idr()}) nal(u, k * kFrame25);
    EXPECT_FALSE(node->isSynchronised());
    EXPECT_FALSE(node->hasParameterSets());
    EXPECT_FALSE(node->isReadyToRecord());
}

// Every picture the encoder made between Record and Stop is in the take:
// with every unit a key unit nothing waits for one, so the take holds
// exactly the pictures of the time between the two, one after another,
// however many units the node still held back when Stop came.
class WholeTake : public EncoderCapture, public ::testing::WithParamInterface<int> {};

TEST_P(WholeTake, EveryPictureMadeBeforeStopIsInIt)
{
    const int take = GetParam();
    plugAndStart(qmxStreamingVideoInput720p50, 1);
    frames(30); // synchronised and configured
    ASSERT_TRUE(node->isReadyToRecord());
    auto clip = recordingClip(dir.wpath(), u"Whole", format);
    ASSERT_EQ(handler->startRecord(clip, false), Errors::Success);
    frames(take);
    handler->stopRecord(Errors::Success);
    for (int i = 0; i < 300 && collector->messagesOf<RecordFinishedMessage>().empty(); ++i)
        frames(1);
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
    std::vector<int64_t> times;
    for (const auto& r : log.take())
        if (r.isVideo())
            times.push_back(r.startTime.value);
    EXPECT_EQ(int(times.size()), take) << "pictures lost or added at Stop";
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], format.frameDuration) << "a gap in the take at picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Lengths, WholeTake, ::testing::Values(1, 2, 7, 12, 50));
