// The capture node on the simulated card (manual clock): packets with the
// frame's format and timecode, sound held for the next frame, dropped-frame
// reports while armed, 3D frames, readiness, recordings started and stopped
// under fresh owner ids, and the files the real writers make of it.
#include "capture_test_support.h"

#include "medialib/FileParser.h"
#include "medialib/FourCC.h"

#include <cstdio>
#include <dirent.h>
#include <thread>

using namespace capturetest;
using namespace MediaLib;
using namespace MediaLib::Messaging;
namespace sim = portavio::sim;

namespace {

MediaFormat cardFormat(uint32_t codec, uint32_t width, uint32_t height, int64_t duration, int64_t scale,
                       uint32_t fieldOrder, uint32_t stereo = 0)
{
    MediaFormat f = devtest::videoFormat(width, height, duration, scale, fieldOrder, codec, stereo);
    f.container = containerAvi;
    return f;
}

MediaFormat pal(uint32_t codec = imageV210) { return cardFormat(codec, 720, 576, 1000, 25000, 2); }

// A capture node whose sound or picture worker can be held at a gate: one of
// its paths then lags behind the other, as on a loaded machine.
class GatedCapture : public PVCaptureImp {
public:
    static std::shared_ptr<GatedCapture> make()
    {
        auto node = createElement<GatedCapture>();
        node->startWorkers();
        return node;
    }
    ~GatedCapture() override { release(); }
    void hold(uint32_t flag)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = flag;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = 0;
        }
        m_open.notify_all();
    }
    Errors::Error processAudio(const MediaPacketPtr& p) override
    {
        pass(flagAudio);
        return PVCaptureImp::processAudio(p);
    }
    Errors::Error processVideo(const MediaPacketPtr& p) override
    {
        pass(flagVideo);
        return PVCaptureImp::processVideo(p);
    }
    void detach() override
    {
        release(); // the workers stop here: none may be left waiting
        PVCaptureImp::detach();
    }

private:
    void pass(uint32_t flag)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_open.wait_for(lock, kWaitBound, [&] { return (m_held & flag) == 0; }))
            ADD_FAILURE() << "a worker was held at the gate for " << kWaitBound.count() << " s";
    }
    std::mutex m_mutex;
    std::condition_variable m_open;
    uint32_t m_held = 0;
};

class CardCapture : public CaptureTest {
protected:
    // A node bound to a simulated card, its packets ending in a collector
    // (or in a recorder, with the collector beside it on the hub).
    void plugAndBind(bool withRecorder, sim::CardConfig config = devtest::card("Lumivane"),
                     std::shared_ptr<PVCaptureImp> custom = nullptr)
    {
        id = sim::plugCard(config);
        cardFramePool = config.framePoolLimit;
        startManager();
        handler = handlerNamed(config.modelName);
        ASSERT_TRUE(handler);
        node = custom ? custom : PVCaptureImp::create();
        node->sendMessage(std::make_shared<DeviceHandlersMessage>(handler, nullptr));
        collector = createElement<Collector>();
        if (withRecorder) {
            recorder = Recorder::create();
            node->setDownstream(recorder);
            recorder->joinHub(collector);
        } else {
            node->setDownstream(collector);
        }
    }
    // Starts recording into 'name': 'picture' in 'container', with 16-bit
    // sound of 'channels' at 48 kHz.
    void startRecordingAs(const std::u16string& name, uint32_t container, MediaFormat picture, uint32_t channels)
    {
        picture.container = container;
        picture.audio.codec = audioPcm16;
        picture.audio.channelCount = channels;
        picture.audio.sampleRate = 48000;
        auto clip = recordingClip(dir.wpath(), name, picture);
        ASSERT_EQ(handler->startRecord(clip, false), Errors::Success);
        ASSERT_TRUE(collector->waitMessage(msgRecordStarted));
    }
    // The frames and the sample frames the writer was given.
    std::pair<int, uint64_t> written()
    {
        std::pair<int, uint64_t> counts{0, 0};
        for (const MediaData& d : log.take()) {
            if (d.isVideo())
                ++counts.first;
            else
                counts.second += d.unitCount;
        }
        return counts;
    }
};

const MediaData& firstStream(const MediaPacketPtr& p) { return p->streams().begin()->second; }

} // namespace

// One video packet per frame with the frame's codec, size and row bytes and
// the RP188 timecode; one sound packet per frame in the card's layout.
TEST_F(CardCapture, EveryFrameBecomesOneTimedPacket)
{
    plugAndBind(false);
    startCapture(pal());
    frames(3);
    ASSERT_TRUE(collector->waitPackets(flagVideo, 3));
    ASSERT_TRUE(collector->waitPackets(flagAudio, 3));
    {
    auto video = collector->packetsWith(flagVideo);
    ASSERT_EQ(video.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const MediaPacketPtr& p = video[size_t(i)];
        ASSERT_EQ(p->streams().size(), 1u);
        const MediaData& d = firstStream(p);
        EXPECT_EQ(d.streamId, 0);
        EXPECT_EQ(d.format.image.codec, uint32_t(imageV210));
        EXPECT_EQ(d.format.image.width, 720u);
        EXPECT_EQ(d.format.image.height, 576u);
        EXPECT_EQ(d.format.image.rowBytes, 1920u);
        EXPECT_EQ(d.format.image.fieldOrder, 2u);
        EXPECT_EQ(d.startTime.value, i * 1000);
        EXPECT_EQ(d.startTime.scale, 25000);
        EXPECT_EQ(d.duration, 1000);
        EXPECT_EQ(d.unitCount, 1u);
        ASSERT_TRUE(d.buffer(0));
        EXPECT_EQ(d.buffer(0)->size, 1920u * 576u);
        EXPECT_EQ(p->ownerId, node->ownerId());
        EXPECT_EQ(p->timing.timeCode.rate, QMX::Util::kRate25);
        EXPECT_EQ(p->timing.timeCode.toString(), "10:00:00:0" + std::to_string(i));
    }
    }
    EXPECT_EQ(node->lastTimecode().toString(), "10:00:00:02");
    for (const auto& p : collector->packetsWith(flagAudio)) {
        const MediaData& d = firstStream(p);
        EXPECT_EQ(d.format.audio.codec, uint32_t(audioPcm32));
        EXPECT_EQ(d.format.audio.channelCount, 16u);
        EXPECT_EQ(d.format.audio.sampleRate, 48000u);
        EXPECT_EQ(d.unitCount, 1920u);
        ASSERT_TRUE(d.buffer(0));
        EXPECT_EQ(d.buffer(0)->size, 1920u * 64u);
    }
    // Every frame is given back to the card once the packets are gone.
    collector->clear();
    node->sendMessage(msgStopCapture);
    EXPECT_TRUE(node->isInState(0));
    EXPECT_EQ(sim::cardStats(id).framesAlive, 1) << "only the last frame, kept for a still grab";
    node->shutdownHub();
    EXPECT_EQ(sim::cardStats(id).framesAlive, 0);
}

// Sound without a picture waits for the next frame: A1, A2, then F1 with A3
// are numbered A1, A2, F1, A3. An unknown pixel format gives codec 0.
TEST_F(CardCapture, SoundWithoutAPictureWaitsForTheNextFrame)
{
    plugAndBind(false);
    startCapture(pal());
    handOver(new HandAudio(0, 1920), [&](auto* a) { node->frameArrived(nullptr, a); });
    handOver(new HandAudio(1920, 1920), [&](auto* a) { node->frameArrived(nullptr, a); });
    // A1 went on alone when A2 came; A2 is held.
    ASSERT_TRUE(collector->waitPackets(flagAudio, 1));
    auto* frame = new HandFrame(0, 1000, 25000);
    handOver(new HandAudio(3840, 1920), [&](auto* a) { node->frameArrived(frame, a); });
    frame->Release();
    ASSERT_TRUE(collector->waitPackets(flagAudio, 3));
    ASSERT_TRUE(collector->waitPackets(flagVideo, 1));
    std::vector<std::pair<uint32_t, int64_t>> order; // sequence number, audio time (-1: the frame)
    {
        std::lock_guard<std::mutex> lock(collector->mutex);
        for (auto& p : collector->packets)
            order.emplace_back(p->sequenceNumber, p->isAudio() ? firstStream(p).startTime.value : -1);
    }
    std::sort(order.begin(), order.end());
    const std::vector<int64_t> expected = {0, 1920, -1, 3840};
    ASSERT_EQ(order.size(), expected.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i].second, expected[i]) << i;
    EXPECT_EQ(firstStream(collector->packetsWith(flagVideo).front()).format.image.codec, uint32_t(image2vuy));
}

// A gap in the card's stream times is reported as the number of frame
// periods it spans, only while a recording is armed.
TEST_F(CardCapture, AGapIsReportedWithItsCountOnlyWhileArmed)
{
    plugAndBind(true);
    startCapture(pal());
    frames(2);
    sim::skipFrames(id, 1);
    frames(2);
    collector->settle();
    EXPECT_EQ(collector->countMessages(msgFramesDropped), 0u) << "not armed";

    auto clip = recordingClip(dir.wpath(), u"Gap", [] {
        MediaFormat f = pal();
        f.container = containerMov;
        f.audio.codec = audioPcm16;
        f.audio.channelCount = 2;
        f.audio.sampleRate = 48000;
        return f;
    }());
    uint64_t reported = 0;
    handler->framesDropped.connect([&](uint64_t n) { reported += n; });
    ASSERT_EQ(handler->startRecord(clip, false), Errors::Success);
    EXPECT_TRUE(node->isArmed());
    frames(2); // t, t + d
    sim::skipFrames(id, 1);
    frames(2); // the lost period, then t + 3d
    ASSERT_TRUE(collector->waitMessage(msgFramesDropped));
    collector->settle();
    auto reports = collector->messagesOf<FramesDroppedMessage>();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->first, 2u);
    EXPECT_EQ(reports[0]->second, -1.0);
    EXPECT_EQ(node->droppedFrames(), 2u);
    EXPECT_EQ(reported, 2u) << "the handler hears of it";
    handler->stopRecord(Errors::Success);
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
}

// A 3D frame gives a left stream (flag 0x10) and a right-eye stream: under
// 1001 without a clip, under the clip's right-eye stream when recording.
TEST_F(CardCapture, ThreeDFramesGiveLeftAndRightStreams)
{
    plugAndBind(false);
    startCapture(cardFormat(image2vuy, 1280, 720, 1000, 50000, 1, 1));
    frames(1);
    ASSERT_TRUE(collector->waitPackets(flagVideo, 1));
    auto p = collector->packetsWith(flagVideo).front();
    ASSERT_EQ(p->streams().size(), 2u);
    ASSERT_TRUE(p->hasStream(0));
    ASSERT_TRUE(p->hasStream(1001));
    EXPECT_EQ(p->stream(0).format.image.flags & 0x30, 0x10u);
    EXPECT_EQ(p->stream(1001).format.image.flags & 0x30, 0x20u);
    EXPECT_EQ(p->stream(1001).buffer(0)->size, 2560u * 720u);
    EXPECT_NE(p->stream(0).buffer(0)->data, p->stream(1001).buffer(0)->data);

    // Armed with a stereo clip: the right eye goes to the clip's second stream.
    MediaFormat f = cardFormat(image2vuy, 1280, 720, 1000, 50000, 1, 1);
    f.container = containerMov;
    auto clip = recordingClip(dir.wpath(), u"Stereo", f);
    ASSERT_EQ(clip->pictureSlot(1), 1);
    collector->clear();
    handler->startRecord(clip, false);
    frames(1);
    ASSERT_TRUE(collector->waitPackets(flagVideo, 1));
    p = collector->packetsWith(flagVideo).back();
    EXPECT_TRUE(p->hasStream(0));
    EXPECT_TRUE(p->hasStream(1));
    EXPECT_FALSE(p->hasStream(1001));
    handler->stopRecord(Errors::Success);
}

// Ready only while capturing with video on and nothing armed; a start sends
// 0x17 under a fresh owner id, a stop sends 0x18 under another and the end
// marker; only the packets in between reach the writer.
TEST_F(CardCapture, StartAndStopBracketWhatIsRecorded)
{
    plugAndBind(true);
    EXPECT_FALSE(node->isReadyToRecord()) << "not capturing";
    startCapture(pal());
    EXPECT_TRUE(node->isReadyToRecord());
    frames(2); // before the start: not recorded
    MediaFormat target = pal();
    target.container = containerMov;
    target.audio.codec = audioPcm16;
    target.audio.channelCount = 2;
    target.audio.sampleRate = 48000;
    auto clip = recordingClip(dir.wpath(), u"Take", target);
    const unsigned before = node->ownerId();
    int started = 0, stopped = 0, finished = 0;
    handler->recordStarted.connect([&] { ++started; });
    handler->recordStopped.connect([&](Errors::Error) { ++stopped; });
    handler->recordFinished.connect([&](Errors::Error e) { finished += e == Errors::Success ? 1 : 100; });
    ASSERT_EQ(handler->startRecord(clip, false), Errors::Success);
    EXPECT_FALSE(node->isReadyToRecord()) << "armed";
    auto starts = collector->messagesOf<StartRecordMessage>();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_NE(starts[0]->first, before);
    EXPECT_EQ(starts[0]->first, node->ownerId());
    EXPECT_EQ(starts[0]->third, Errors::Success);
    ASSERT_TRUE(collector->waitMessage(msgRecordStarted));
    frames(5);
    handler->stopRecord(Errors::Success);
    auto stops = collector->messagesOf<StopRecordMessage>();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NE(stops[0]->first, starts[0]->first);
    EXPECT_EQ(stops[0]->second, Errors::Success);
    frames(2); // after the stop: not recorded
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
    collector->settle();
    EXPECT_EQ(collector->messagesOf<RecordFinishedMessage>().back()->second, Errors::Success);
    EXPECT_FALSE(node->isRecording());
    EXPECT_TRUE(node->isReadyToRecord()) << "ready again once the recorder finished";
    EXPECT_EQ(started, 1);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(finished, 1);

    int videoRecords = 0;
    uint64_t sampleFrames = 0;
    std::vector<int64_t> times;
    for (const MediaData& d : log.take()) {
        if (d.isVideo()) {
            ++videoRecords;
            times.push_back(d.startTime.value);
        } else {
            sampleFrames += d.unitCount;
            EXPECT_EQ(d.format.audio.channelCount, 2u);
            EXPECT_EQ(d.format.audio.codec, uint32_t(audioPcm16));
        }
    }
    EXPECT_EQ(videoRecords, 5);
    EXPECT_EQ(sampleFrames, 5u * 1920u);
    EXPECT_EQ(times, (std::vector<int64_t>{2000, 3000, 4000, 5000, 6000}));
    EXPECT_EQ(clip->startTimeCode().toString(), "10:00:00:02");
}

// One of the capture node's two paths lags (its worker held back) while five
// frames are recorded and the recording stops; two frames made after the stop
// then go all the way through the other path into the recorder. The recording
// still ends on the frame boundary of the stop: it waits for the lagging path
// and holds exactly the five frames and their sound.
class LaggingPath : public CardCapture, public ::testing::WithParamInterface<uint32_t> {
protected:
    // Sends a packet the recorder passes over down the node's 'flag' path and
    // waits until it is gone: what was queued before it on that path has then
    // been through the recorder.
    bool passThrough(uint32_t flag)
    {
        auto probe = MediaPacket::create(0, 0, flag | flagNotForRecording, FrameTiming());
        std::weak_ptr<MediaPacket> gone = probe;
        node->deliver(probe);
        probe.reset();
        return pollUntil([&] { return gone.expired(); }, "a packet to pass the recorder");
    }
};

TEST_P(LaggingPath, TheRecordingEndsOnTheStopFrameWithItsSound)
{
    const uint32_t lagging = GetParam();
    const uint32_t other = lagging == flagAudio ? flagVideo : flagAudio;
    auto gated = GatedCapture::make();
    plugAndBind(true, devtest::card("Lumivane"), gated);
    startCapture(pal());
    startRecordingAs(u"Take", containerMov, pal(), 2);
    gated->hold(lagging);
    frames(5);
    handler->stopRecord(Errors::Success);
    frames(2); // after the stop: not recorded
    ASSERT_TRUE(passThrough(other));
    EXPECT_EQ(collector->countMessages(msgRecordFinished), 0u) << "the lagging path still holds recorded frames";
    gated->release();
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
    collector->settle();
    EXPECT_EQ(collector->messagesOf<RecordFinishedMessage>().back()->second, Errors::Success);
    EXPECT_EQ(written(), (std::pair<int, uint64_t>(5, 5 * 1920)));
}

INSTANTIATE_TEST_SUITE_P(CardCapture, LaggingPath, ::testing::Values(flagAudio, flagVideo),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param == flagAudio ? "Sound" : "Pictures");
                         });

// A take holds the frames the card captured between Record and Stop, on the
// card's own clock, with their sound: none captured before Record, none
// after Stop, none left out. In some rows a busy machine has left the card
// behind when Record or Stop comes; it then hands over the frames it kept
// back to back, after the click; in some it has been behind since capture
// began, so that no frame yet told where its clock stands.
struct CardSpanRow {
    int behindAtRecord; // frames the card owes when Record comes
    int behindAtStop;   // frames the card owes when Stop comes
    int late = 0;       // of those owed at Record, owed since capture began
};

void PrintTo(const CardSpanRow& row, std::ostream* out)
{
    *out << "behind " << row.behindAtRecord << " at Record (" << row.late << " since capture began), "
         << row.behindAtStop << " at Stop";
}

class CardTakeSpan : public CardCapture, public ::testing::WithParamInterface<CardSpanRow> {
protected:
    // One frame at a time, each on its own period or owed.
    void oneByOne(int n, bool owed)
    {
        for (int i = 0; i < n; ++i) {
            if (owed)
                owedFrames(1);
            else
                frames(1);
        }
    }
};

TEST_P(CardTakeSpan, RecordToStopOnTheCardsClock)
{
    constexpr int kTake = 25; // a second
    const CardSpanRow row = GetParam();
    plugAndBind(true);
    startCapture(pal());
    stall(row.late);
    frames(3);
    std::vector<Errors::Error> stopped;
    handler->recordStopped.connect([&](Errors::Error e) { stopped.push_back(e); });
    stall(row.behindAtRecord - row.late);
    startRecordingAs(u"Span", containerMov, pal(), 2);
    oneByOne(row.behindAtRecord, true); // captured before Record
    oneByOne(kTake, false);
    stall(row.behindAtStop);
    handler->stopRecord(Errors::Success);
    oneByOne(row.behindAtStop, true); // captured before Stop
    oneByOne(2, false);               // after Stop
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
    collector->settle();
    EXPECT_EQ(collector->messagesOf<RecordFinishedMessage>().back()->second, Errors::Success);
    const int expected = kTake + row.behindAtStop;
    EXPECT_EQ(written(), (std::pair<int, uint64_t>(expected, uint64_t(expected) * 1920)));
    std::vector<int64_t> times;
    for (const MediaData& d : log.take())
        if (d.isVideo())
            times.push_back(d.startTime.value);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.front(), (3 + row.behindAtRecord) * 1000) << "the first frame captured after Record";
    EXPECT_EQ(stopped, std::vector<Errors::Error>{Errors::Success});
}

INSTANTIATE_TEST_SUITE_P(CardCapture, CardTakeSpan,
                         ::testing::Values(CardSpanRow{0, 0}, CardSpanRow{7, 0}, CardSpanRow{0, 1}, CardSpanRow{0, 7},
                                           CardSpanRow{5, 18}, CardSpanRow{7, 0, 7}, CardSpanRow{9, 2, 4}));

// A card that falls behind at Stop and never catches up does not hold the
// take open: the capture worker's bounded wait ends it with what came, and
// the take is closed and kept as after any stop.
TEST_F(CardCapture, AStopWaitingForACardThatStopsDeliveringEndsWithWhatCame)
{
    plugAndBind(true);
    startCapture(pal());
    frames(3);
    std::vector<Errors::Error> stopped;
    handler->recordStopped.connect([&](Errors::Error e) { stopped.push_back(e); });
    startRecordingAs(u"Stuck", containerMov, pal(), 2);
    frames(10);
    stall(5);
    handler->stopRecord(Errors::Success);
    collector->settle();
    EXPECT_TRUE(node->isArmed()) << "the stop waits for the frames the card owes";
    EXPECT_TRUE(stopped.empty());
    handler->stopRecord(Errors::EncoderCallFailed); // what the worker does once its wait is over
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
    collector->settle();
    EXPECT_EQ(collector->messagesOf<RecordFinishedMessage>().back()->second, Errors::Success);
    EXPECT_EQ(written(), (std::pair<int, uint64_t>(10, 10 * 1920)));
    EXPECT_EQ(stopped, std::vector<Errors::Error>{Errors::EncoderCallFailed});
    frames(2);
    EXPECT_EQ(written().first, 10) << "frames after the end are not the take's";
}

// A card that hands over a frame's sound just ahead of the frame: the sound
// waits for its frame and lands on the frame's side of a start or a stop that
// comes between them, so the recording holds exactly its frames' sound.
TEST_F(CardCapture, SoundAheadOfItsFrameLandsOnTheFramesSideOfStartAndStop)
{
    plugAndBind(true);
    const MediaFormat small = cardFormat(image2vuy, 16, 2, 1000, 25000, 2); // the hand-made frames
    startCapture(small);
    int64_t n = 0;
    auto sound = [&] { handOver(new HandAudio(n * 1920, 1920), [&](auto* a) { node->frameArrived(nullptr, a); }); };
    auto picture = [&] {
        clock.us += 40000; // the frame arrives as it ends
        handOver(new HandFrame(n * 1000, 1000, 25000), [&](auto* f) { node->frameArrived(f, nullptr); });
        ++n;
    };
    sound(); // frame 0's sound, held
    startRecordingAs(u"Take", containerMov, small, 2);
    picture();
    for (int i = 0; i < 3; ++i) {
        sound();
        picture();
    }
    sound(); // frame 4's sound, held
    handler->stopRecord(Errors::Success);
    picture();
    sound();
    picture();
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
    collector->settle();
    EXPECT_EQ(collector->messagesOf<RecordFinishedMessage>().back()->second, Errors::Success);
    EXPECT_EQ(written(), (std::pair<int, uint64_t>(4, 4 * 1920)));
}

// A deck-controlled start: waiting for the in point 10:00:00:02, earlier
// frames wait and the frame at the in point starts the recording; an in
// point already passed when waiting begins stops with 25.
TEST_F(CardCapture, WaitingForTheInPoint)
{
    plugAndBind(true);
    startCapture(pal());
    MediaFormat target = pal();
    target.container = containerMov;
    Errors::Error stoppedWith = Errors::Success;
    int stops = 0;
    handler->recordStopped.connect([&](Errors::Error e) {
        stoppedWith = e;
        ++stops;
    });
    CaptureParameters p;
    p.inPoint = QMX::Util::CTimeCode(QMX::Util::kRate25, 0x10000002u);
    p.outPoint = QMX::Util::CTimeCode(QMX::Util::kRate25, 0x10000010u);
    handler->clipArmed(recordingClip(dir.wpath(), u"Deck", target), p, false);
    handler->recordPrepare();
    frames(2); // 10:00:00:00 and :01 wait
    EXPECT_FALSE(node->isRecording());
    EXPECT_TRUE(collector->messagesOf<StartRecordMessage>().empty());
    frames(1); // :02 starts
    EXPECT_TRUE(node->isRecording());
    ASSERT_EQ(collector->messagesOf<StartRecordMessage>().size(), 1u);
    handler->stopRecord(Errors::Success);
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
    collector->settle();
    EXPECT_EQ(stops, 1);

    // The next frame is 10:00:00:03: an in point of :01 has passed.
    p.inPoint = QMX::Util::CTimeCode(QMX::Util::kRate25, 0x10000001u);
    handler->clipArmed(recordingClip(dir.wpath(), u"Late", target), p, false);
    handler->recordPrepare();
    frames(1);
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(stoppedWith, Errors::DeckStartFailed);
    EXPECT_FALSE(node->isArmed());
    EXPECT_EQ(collector->messagesOf<StartRecordMessage>().size(), 1u);
}

// Message 0x2f with the handler already bound changes nothing; with another
// device's handler the recording requests follow to the new one.
TEST_F(CardCapture, AnotherHandlerTakesTheConnections)
{
    id = sim::plugCard(devtest::card("Lumivane"));
    sim::plugCard(devtest::card("Second"));
    startManager();
    auto first = handlerNamed("Lumivane");
    auto second = handlerNamed("Second");
    ASSERT_TRUE(first && second);
    node = PVCaptureImp::createForDevice(first);
    node->sendMessage(std::make_shared<DeviceHandlersMessage>(first, nullptr));
    EXPECT_EQ(node->deviceHandler(), first);
    MediaFormat target = pal();
    target.container = containerMov;
    node->sendMessage(std::make_shared<DeviceHandlersMessage>(second, nullptr));
    EXPECT_EQ(node->deviceHandler(), second);
    CaptureParameters p;
    first->clipArmed(recordingClip(dir.wpath(), u"Old", target), p, true);
    EXPECT_FALSE(node->isArmed()) << "the old handler no longer reaches the node";
    second->clipArmed(recordingClip(dir.wpath(), u"New", target), p, true);
    EXPECT_TRUE(node->isArmed());
    second->recordStop();
    EXPECT_FALSE(node->isArmed());
}

namespace {

std::string probe(const std::string& path, const std::string& what)
{
    return filestest::run("ffprobe -v error " + what + " -of csv=p=0 '" + path + "'");
}

std::vector<std::string> filesIn(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(name);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Recorded by the real AVI writer: another reader counts the frames the
// card delivered while recording, the sound is exactly as long, and the
// file starts at the first recorded frame's timecode.
TEST_F(CardCapture, AnAviFileHoldsWhatTheCardDelivered)
{
    plugAndBind(true);
    startCapture(pal());
    frames(3);
    startRecordingAs(u"Card", containerAvi, pal(), 8);
    frames(12);
    handler->stopRecord(Errors::Success);
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
    EXPECT_EQ(collector->messagesOf<RecordFinishedMessage>().back()->second, Errors::Success);
    const std::string path = dir.file("Card.avi");
    std::shared_ptr<Clip> reread;
    ASSERT_EQ(Clip::create(dir.wpath() + u"/Card.avi", nullptr, reread), Errors::Success);
    EXPECT_EQ(reread->frameCount(), 12);
    EXPECT_EQ(reread->startTimeCode().toString(), "10:00:00:03");
    if (!filestest::haveTool("ffprobe")) {
        std::printf("ffprobe is not installed: the file is not checked by another reader\n");
        return;
    }
    EXPECT_EQ(probe(path, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames"), "12\n");
    EXPECT_EQ(probe(path, "-select_streams v:0 -show_entries stream=codec_name,width,height"), "v210,720,576\n");
    EXPECT_EQ(probe(path, "-select_streams a:0 -show_entries stream=channels,sample_rate"), "48000,8\n");
    // 12 frames of 1920 sample frames each (0.48 s): the stream's length in sample frames.
    EXPECT_EQ(probe(path, "-select_streams a:0 -show_entries stream=nb_frames"), "23040\n");
}

// A DPX sequence: one file per frame recorded, numbered, and a sound side-car.
TEST_F(CardCapture, ADpxSequenceHoldsOneFilePerRecordedFrame)
{
    plugAndBind(true);
    startCapture(pal());
    MediaFormat target = pal(imageR10b);
    target.container = containerDpx;
    target.audio.codec = audioPcm16;
    target.audio.channelCount = 2;
    target.audio.sampleRate = 48000;
    auto clip = recordingClip(dir.wpath(), u"Seq", target);
    frames(3); // capture runs before a recording is asked for
    ASSERT_EQ(handler->startRecord(clip, false), Errors::Success);
    ASSERT_TRUE(collector->waitMessage(msgRecordStarted));
    frames(6);
    handler->stopRecord(Errors::Success);
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
    EXPECT_EQ(collector->messagesOf<RecordFinishedMessage>().back()->second, Errors::Success);
    const std::string folder = dir.file("Seq");
    const auto dpx = filesIn(folder, ".dpx");
    ASSERT_EQ(dpx.size(), 6u);
    EXPECT_EQ(dpx.front(), "Seq.00000000.dpx");
    EXPECT_EQ(dpx.back(), "Seq.00000005.dpx");
    if (!filestest::haveTool("ffprobe")) return;
    EXPECT_EQ(probe(folder + "/" + dpx.front(), "-show_entries stream=codec_name,width,height"), "dpx,720,576\n");
    // Every file carries its frame's timecode: recording began after 10:00:00:02.
    EXPECT_EQ(probe(folder + "/" + dpx.front(), "-show_entries frame_tags=timecode").substr(0, 11), "10:00:00:03");
    EXPECT_EQ(probe(folder + "/" + dpx.back(), "-show_entries frame_tags=timecode").substr(0, 11), "10:00:00:08");
    const auto wav = filesIn(folder, ".wav");
    ASSERT_EQ(wav.size(), 1u);
    const std::string samples =
        probe(folder + "/" + wav.front(), "-select_streams a:0 -show_entries stream=duration_ts");
    EXPECT_EQ(samples, std::to_string(6 * 1920) + "\n");
}

// A take's start timecode is the timecode of the first frame in its file,
// also when a busy machine left the card behind at Record and the frames it
// captured before the click came after it and were left out: the clip says
// so, an AVI file says so, and every DPX file carries its own frame's. A
// card with few frame buffers, which the graph holds while it gets through
// them, still hands over every frame it was asked for.
struct StartTimecodeRow {
    uint32_t container;
    int behindAtRecord; // frames captured before Record that come after it
    int framePool = sim::CardConfig().framePoolLimit;
};

void PrintTo(const StartTimecodeRow& row, std::ostream* out)
{
    *out << (row.container == containerDpx ? "DPX" : "AVI") << ", behind " << row.behindAtRecord << " at Record, "
         << row.framePool << " frame buffers";
}

class TakeStartTimecode : public CardCapture, public ::testing::WithParamInterface<StartTimecodeRow> {};

TEST_P(TakeStartTimecode, IsTheFirstRecordedFramesTimecode)
{
    const StartTimecodeRow row = GetParam();
    sim::CardConfig card = devtest::card("Lumivane");
    card.framePoolLimit = row.framePool;
    plugAndBind(true, card);
    startCapture(pal());
    frames(3); // 10:00:00:00 to 10:00:00:02
    stall(row.behindAtRecord);
    MediaFormat target = pal(row.container == containerDpx ? imageR10b : imageV210);
    target.container = row.container;
    target.audio.codec = audioPcm16;
    target.audio.channelCount = 2;
    target.audio.sampleRate = 48000;
    auto clip = recordingClip(dir.wpath(), u"Tc", target);
    ASSERT_EQ(handler->startRecord(clip, false), Errors::Success);
    ASSERT_TRUE(collector->waitMessage(msgRecordStarted));
    owedFrames(row.behindAtRecord); // captured before Record: not the take's
    frames(6);
    EXPECT_EQ(sim::cardStats(id).framesDropped, 0u) << "every frame asked for came";
    handler->stopRecord(Errors::Success);
    ASSERT_TRUE(collector->waitMessage(msgRecordFinished));
    EXPECT_EQ(collector->messagesOf<RecordFinishedMessage>().back()->second, Errors::Success);
    char first[24], last[24]; // room for any int, so nothing is cut
    std::snprintf(first, sizeof first, "10:00:00:%02d", 3 + row.behindAtRecord);
    std::snprintf(last, sizeof last, "10:00:00:%02d", 3 + row.behindAtRecord + 5);
    EXPECT_EQ(clip->startTimeCode().toString(), first);
    if (row.container == containerAvi) {
        std::shared_ptr<Clip> reread;
        ASSERT_EQ(Clip::create(dir.wpath() + u"/Tc.avi", nullptr, reread), Errors::Success);
        EXPECT_EQ(reread->frameCount(), 6);
        EXPECT_EQ(reread->startTimeCode().toString(), first);
        return;
    }
    const std::string folder = dir.file("Tc");
    const auto dpx = filesIn(folder, ".dpx");
    ASSERT_EQ(dpx.size(), 6u);
    EXPECT_EQ(dpx.front(), "Tc.00000000.dpx");
    if (!filestest::haveTool("ffprobe")) return;
    EXPECT_EQ(probe(folder + "/" + dpx.front(), "-show_entries frame_tags=timecode").substr(0, 11), first);
    EXPECT_EQ(probe(folder + "/" + dpx.back(), "-show_entries frame_tags=timecode").substr(0, 11), last);
}

INSTANTIATE_TEST_SUITE_P(CardCapture, TakeStartTimecode,
                         ::testing::Values(StartTimecodeRow{containerAvi, 0}, StartTimecodeRow{containerAvi, 5},
                                           StartTimecodeRow{containerDpx, 0}, StartTimecodeRow{containerDpx, 5},
                                           StartTimecodeRow{containerAvi, 5, 3}, StartTimecodeRow{containerDpx, 5, 3}));

// Shutting the hub down while the card delivers 60 frames a second and a
// recording runs: the node leaves the input before it goes, so no frame in
// flight reaches a freed node (run under ASan), and every frame is given back.
TEST_F(CardCapture, ShutdownUnderLoadLeavesNoFrameInFlight)
{
    plugAndBind(true);
    sim::setClockMode(sim::ClockMode::FreeRunning);
    for (int round = 0; round < 3; ++round) {
        if (!node) {
            node = PVCaptureImp::createForDevice(handler);
            collector = createElement<Collector>();
            recorder = Recorder::create();
            node->setDownstream(recorder);
            recorder->joinHub(collector);
        }
        startCapture(cardFormat(image2vuy, 1280, 720, 1000, 60000, 1));
        MediaFormat target = cardFormat(image2vuy, 1280, 720, 1000, 60000, 1);
        target.container = containerMov;
        target.audio.codec = audioPcm16;
        target.audio.channelCount = 2;
        target.audio.sampleRate = 48000;
        ASSERT_EQ(handler->startRecord(recordingClip(dir.wpath(), u"Load" + std::u16string(1, u'0' + round), target),
                                       false),
                  Errors::Success);
        const uint64_t before = sim::cardStats(id).framesDelivered;
        ASSERT_TRUE(collector->waitUntil([&] { return sim::cardStats(id).framesDelivered >= before + 10; }));
        node->shutdownHub();
        const uint64_t afterShutdown = sim::cardStats(id).framesDelivered;
        node.reset();
        recorder.reset();
        collector.reset();
        // The card keeps its clock; nothing is delivered to anyone any more.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(sim::cardStats(id).framesDelivered, afterShutdown);
        // A frame the graph still held goes back when its last reference
        // drops, which may happen on another of the graph's threads just
        // after the shutdown returned: waited for.
        EXPECT_TRUE(pollUntil([&] { return sim::cardStats(id).framesAlive == 0; }, "every frame given back"));
    }
}
