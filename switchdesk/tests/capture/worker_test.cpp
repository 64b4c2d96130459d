// The capture worker's state machine, driven through the controller with a
// capture element that answers like the capture node.
#include "CaptureNodes.h"
#include "CaptureTestSupport.h"
#include "MediaLibWorker.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace capturetest;

namespace {

class WorkerTest : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        controller = makeController();
        worker = controller->worker();
        ASSERT_NE(worker, nullptr);
        ASSERT_TRUE(controller->activeDeviceCanBeUsed());
        connect();
    }
    void connect()
    {
        QObject::connect(worker, &MediaLibWorker::stateChanged, [this](MediaLibState s) { seen.append(int(s)); });
    }
    // Capture runs: state 2.
    void capture() { ASSERT_TRUE(startCapturing(controller)); }
    void waitState(MediaLibState s)
    {
        EXPECT_TRUE(waitFor([&] { return worker->state() == s; })) << "state " << int(worker->state());
    }

    MediaLibController* controller = nullptr;
    MediaLibWorker* worker = nullptr;
    QList<int> seen;
};

} // namespace

TEST_F(WorkerTest, CaptureStartsOnTheFirstTickAndRunsWhenTheElementDoes)
{
    element->holdStart = true;
    controller->setCaptureEnabled(true);
    EXPECT_EQ(worker->requestedState(), 2);
    EXPECT_TRUE(worker->timer()->isActive());
    EXPECT_EQ(worker->timer()->interval(), 100);
    tick(worker);
    EXPECT_EQ(worker->state(), MediaLibStateCaptureStarting);
    EXPECT_TRUE(waitFor([&] { return element->starts == 1 && element->timeLines == 1; }));
    tick(worker);
    EXPECT_EQ(worker->state(), MediaLibStateCaptureStarting); // still waiting for the element
    element->running = true;
    tick(worker);
    EXPECT_EQ(worker->state(), MediaLibStateCapturing);

    // A second start while not idle is ignored.
    worker->start(MediaLib::MediaFormat());
    EXPECT_EQ(worker->requestedState(), 2);

    element->holdStop = true;
    controller->setCaptureEnabled(false);
    tick(worker);
    EXPECT_EQ(worker->state(), MediaLibStateCaptureStopping);
    EXPECT_TRUE(waitFor([&] { return element->stops == 1; }));
    tick(worker);
    EXPECT_EQ(worker->state(), MediaLibStateCaptureStopping);
    element->running = false;
    tick(worker);
    EXPECT_EQ(worker->state(), MediaLibStateOff);
    tick(worker); // nothing requested: the timer stops
    EXPECT_FALSE(worker->timer()->isActive());
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 0}));
}

const QString kCaptureLost = QStringLiteral(
    "Capture Stopped|The capture device lost its input signal, so capture was switched off and nothing is captured "
    "or recorded. Check the video going into the device, then switch capture on again.");

// Capture switched off while it starts stops once the start is through,
// instead of waiting for a capture that was no longer wanted.
TEST_F(WorkerTest, ASwitchOffWhileCaptureStartsStopsIt)
{
    element->holdStart = true;
    controller->setCaptureEnabled(true);
    tick(worker);
    ASSERT_EQ(worker->state(), MediaLibStateCaptureStarting);
    EXPECT_TRUE(waitFor([&] { return element->starts == 1; }));
    controller->setCaptureEnabled(false);
    EXPECT_TRUE(tickUntil(controller, MediaLibStateOff));
    EXPECT_TRUE(waitFor([&] { return element->stops == 1; }));
    EXPECT_EQ(seen, (QList<int>{1, 3, 0}));
    EXPECT_TRUE(warnings.isEmpty());
}

// The element takes the start but stops again at once (an encoder whose
// input had just gone), before any tick saw it run. Capture goes off with
// the message of a lost input instead of showing a start that never ends;
// switched on again, it runs.
TEST_F(WorkerTest, ACaptureThatStopsAgainAsItStartsGoesOffAndSaysSo)
{
    element->stopAtStart = true;
    controller->setCaptureEnabled(true);
    EXPECT_TRUE(tickUntil(controller, MediaLibStateOff));
    EXPECT_EQ(seen, (QList<int>{1, 0}));
    EXPECT_FALSE(worker->timer()->isActive());
    EXPECT_TRUE(waitFor([&] { return !warnings.isEmpty(); }));
    EXPECT_EQ(warnings, QStringList{kCaptureLost});

    element->stopAtStart = false;
    EXPECT_TRUE(startCapturing(controller));
    EXPECT_EQ(element->starts.load(), 2);
}

// The element stops (an encoder whose input went: it ended the take
// itself) while the take waits for its first picture. The take is disarmed
// and capture goes off with the lost-input message, instead of the worker
// waiting for a picture that never comes, with no message.
TEST_F(WorkerTest, ACaptureLostWhileTheTakeWaitsForItsFirstPictureEndsBothAndSaysSo)
{
    capture();
    element->holdRecordStart = true;
    controller->startRecord();
    tick(worker);
    ASSERT_EQ(worker->state(), MediaLibStateRecordStarting);
    ASSERT_EQ(element->armed.load(), 1);
    seen.clear();
    element->running = false;
    tick(worker);
    EXPECT_EQ(worker->state(), MediaLibStateOff);
    EXPECT_EQ(seen, (QList<int>{0}));
    EXPECT_EQ(element->stopRequests.load(), 1);
    EXPECT_FALSE(controller->isRecording());
    EXPECT_FALSE(worker->timer()->isActive());
    EXPECT_TRUE(waitFor([&] { return !warnings.isEmpty(); }));
    EXPECT_EQ(warnings, QStringList{kCaptureLost});
    EXPECT_TRUE(waitFor([&] { return element->stops == 1; }));

    // Switched on again, a take starts as usual.
    warnings.clear();
    element->holdRecordStart = false;
    ASSERT_TRUE(startCapturing(controller));
    controller->startRecord();
    tick(worker);
    waitState(MediaLibStateRecording);
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(WorkerTest, RecordingPassesEveryStateAndReturnsToCapturing)
{
    capture();
    seen.clear();
    element->readyToRecord = false;
    controller->startRecord();
    EXPECT_EQ(worker->requestedState(), 6);
    tick(worker);
    EXPECT_EQ(worker->state(), MediaLibStateRecordPreparing);
    tick(worker); // the element is not ready: asks again on every tick
    EXPECT_EQ(worker->state(), MediaLibStateRecordPreparing);
    EXPECT_TRUE(controller->isRecording());

    element->readyToRecord = true;
    tick(worker);
    EXPECT_EQ(element->armed, 1);
    // The record-started notice moves on at once, without a timer tick.
    waitState(MediaLibStateRecording);
    EXPECT_TRUE(worker->isRecordActive());

    controller->stopRecord();
    EXPECT_EQ(worker->requestedState(), 2);
    tick(worker);
    EXPECT_EQ(element->stopRequests, 1);
    // The record-finished notice ends state 7 at once.
    waitState(MediaLibStateCapturing);
    EXPECT_EQ(seen, (QList<int>{4, 5, 6, 7, 2}));
    EXPECT_FALSE(controller->isRecording());
}

// From the stop on, until it has ended, a take is one that the stop ends
// (the window must not blame anything else for it), also one stopped
// before its first picture.
TEST_F(WorkerTest, ATakeIsEndingFromItsStopUntilItHasEnded)
{
    capture();
    element->readyToRecord = false;
    controller->startRecord();
    tick(worker);
    ASSERT_EQ(worker->state(), MediaLibStateRecordPreparing);
    EXPECT_FALSE(controller->isTakeEnding());
    element->readyToRecord = true;
    tick(worker);
    waitState(MediaLibStateRecording);
    EXPECT_FALSE(controller->isTakeEnding());
    controller->stopRecord();
    EXPECT_TRUE(controller->isTakeEnding()) << "stop asked, state 6";
    tick(worker);
    if (worker->state() == MediaLibStateRecordStopping) {
        EXPECT_TRUE(controller->isTakeEnding()) << "state 7";
    }
    waitState(MediaLibStateCapturing);
    EXPECT_FALSE(controller->isTakeEnding());

    element->readyToRecord = false;
    controller->startRecord();
    tick(worker);
    ASSERT_EQ(worker->state(), MediaLibStateRecordPreparing);
    controller->stopRecord();
    EXPECT_TRUE(controller->isRecording());
    EXPECT_TRUE(controller->isTakeEnding()) << "stopped before its first picture";
    tick(worker);
    waitState(MediaLibStateCapturing);
    EXPECT_FALSE(controller->isTakeEnding());
}

TEST_F(WorkerTest, AStopWhileRecordingEndsTheRecordingThenTheCapture)
{
    capture();
    controller->startRecord();
    tick(worker);
    waitState(MediaLibStateRecording);
    seen.clear();
    controller->setCaptureEnabled(false);
    EXPECT_TRUE(tickUntil(controller, MediaLibStateOff));
    EXPECT_EQ(seen, (QList<int>{7, 2, 3, 0}));
}

TEST_F(WorkerTest, StartRecordIsIgnoredWhileAStopIsPending)
{
    capture();
    controller->setCaptureEnabled(false); // requested 0, still in state 2
    controller->startRecord();
    EXPECT_EQ(worker->requestedState(), 0);
}

// A recording whose files cannot be opened never starts: the graph finishes
// it at once. The worker goes back to capturing instead of waiting for ever,
// and the user is told.
TEST_F(WorkerTest, AFailedWriterOpenReturnsTheWorkerToCapturing)
{
    capture();
    element->failOpen = true;
    controller->startRecord();
    tick(worker);
    waitState(MediaLibStateCapturing);
    EXPECT_EQ(seen.mid(seen.size() - 3), (QList<int>{4, 5, 2}));
    EXPECT_EQ(worker->requestedState(), 2);
    EXPECT_FALSE(controller->isRecording());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.front(), QStringLiteral("OVIK cannot write your capture file to disk|"
                                               "Please check that the filename and path are valid."));

    // A stop now works, and a new recording can start.
    element->failOpen = false;
    controller->startRecord();
    tick(worker);
    waitState(MediaLibStateRecording);
    controller->setCaptureEnabled(false);
    EXPECT_TRUE(tickUntil(controller, MediaLibStateOff));
}

// A take stopped before its first picture (the device not ready yet, or an
// encoder still waiting for a picture to start from) is stopped, not left to
// begin later unseen, and the user learns that nothing was recorded.
TEST_F(WorkerTest, AStopBeforeTheFirstPictureEndsTheTakeAndSaysNothingWasRecorded)
{
    capture();
    element->readyToRecord = false;
    controller->startRecord();
    tick(worker);
    ASSERT_EQ(worker->state(), MediaLibStateRecordPreparing);
    controller->stopRecord();
    tick(worker);
    waitState(MediaLibStateCapturing);
    EXPECT_EQ(element->armed, 0);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().startsWith("Nothing Was Recorded|")) << warnings.front().toStdString();

    // A new take then starts as usual.
    warnings.clear();
    element->readyToRecord = true;
    controller->startRecord();
    tick(worker);
    waitState(MediaLibStateRecording);
    EXPECT_TRUE(warnings.isEmpty());
}

// A recording the graph ends by itself (out of file numbers, the encoder
// lost its format) leaves the recording state, and the timecode resets.
TEST_F(WorkerTest, ARecordingThatEndsByItselfLeavesTheRecordingState)
{
    capture();
    QSignalSpy timecodes(controller, &MediaLibController::timeCodeChanged);
    controller->startRecord();
    tick(worker);
    waitState(MediaLibStateRecording);
    seen.clear();
    element->finishByItself();
    waitState(MediaLibStateCapturing);
    EXPECT_EQ(seen, (QList<int>{7, 2}));
    EXPECT_FALSE(controller->isRecording());
    EXPECT_TRUE(waitFor([&] { return !timecodes.isEmpty(); }));
    EXPECT_EQ(timecodes.last().at(0).toString(), QStringLiteral("00:00:00;00")); // 29.97 drop frame
}

// ---------------------------------------------------------------- graph nodes

TEST(PipelineStateNode, TurnsTheFourRecordingMessagesIntoSignals)
{
    auto node = makePipelineStateNode();
    QSignalSpy finished(node.get(), &PipelineStateNode::recordFinished);
    QSignalSpy dropped(node.get(), &PipelineStateNode::frameDropped);
    QSignalSpy full(node.get(), &PipelineStateNode::diskFull);
    QSignalSpy started(node.get(), &PipelineStateNode::recordStarted);
    for (uint32_t id : {0x20u, 0x23u, 0x24u, 0x2du, 0x04u, 0x17u, 0x18u, 0x25u, 0x2eu})
        EXPECT_FALSE(node->handleMessage(std::make_shared<MediaLib::Messaging::Message>(id)));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(dropped.size(), 1);
    EXPECT_EQ(full.size(), 1);
    EXPECT_EQ(started.size(), 1);
    node->shutdownHub();
}

namespace {
MediaLib::MediaPacketPtr packet(uint32_t flags, int64_t start, int64_t scale = 120000, int64_t duration = 4800)
{
    auto p = MediaLib::MediaPacket::create(0, 0, flags, MediaLib::FrameTiming());
    MediaLib::MediaData& data = p->addStream(0, MediaLib::MediaTime(start, scale));
    data.duration = duration;
    return p;
}
} // namespace

TEST(StreamingAVSinkNode, QueuesVideoFrameTimesAndPacesThemOutPerTick)
{
    auto sink = makeStreamingAVSinkNode();
    QList<qint64> emitted;
    QObject::connect(sink.get(), &StreamingAVSinkNode::frameFromStreaming,
                     [&](MediaLib::MediaTime t) { emitted.append(t.value); });
    const auto accepted = sink->acceptedAudioFormats();
    ASSERT_EQ(accepted.size(), 4u);
    EXPECT_EQ(accepted[0].codec, 12u);
    EXPECT_EQ(accepted[3].codec, 13u);
    EXPECT_EQ(accepted[1].channelCount, 16u);
    EXPECT_EQ(accepted[2].sampleRate, 48000u);

    sink->deliver(packet(MediaLib::flagAudio, 0));
    EXPECT_EQ(sink->queuedCount(), 0);
    for (int i = 0; i < 15; ++i)
        sink->deliver(packet(MediaLib::flagVideo, i * 4800));
    EXPECT_EQ(sink->queuedCount(), 15);
    // The ticker starts on the sink's own thread, with the frame's duration.
    EXPECT_TRUE(waitFor([&] { return sink->isTickerRunning(); }));
    EXPECT_EQ(sink->ticker()->interval(), 40);
    sink->ticker()->stop();
    QMetaObject::invokeMethod(sink.get(), "onTimerTick", Qt::DirectConnection);
    EXPECT_EQ(emitted, (QList<qint64>{0, 4800, 9600, 14400, 19200}));
    EXPECT_EQ(sink->queuedCount(), 10);

    // The same start time again does not empty the queue; an earlier one does.
    sink->deliver(packet(MediaLib::flagVideo, 14 * 4800));
    EXPECT_EQ(sink->queuedCount(), 11);
    sink->deliver(packet(MediaLib::flagVideo, 0));
    EXPECT_EQ(sink->queuedCount(), 1);
    // So does another time scale.
    sink->deliver(packet(MediaLib::flagVideo, 100, 90000, 1800));
    EXPECT_EQ(sink->queuedCount(), 1);
    EXPECT_TRUE(waitFor([&] { return sink->ticker()->isActive() && sink->ticker()->interval() == 20; }));

    sink->onStateChanged(MediaLibStateCapturing);
    EXPECT_TRUE(sink->isTickerRunning());
    sink->onStateChanged(MediaLibStateOff);
    EXPECT_FALSE(sink->isTickerRunning());
    EXPECT_FALSE(sink->ticker()->isActive());
    // The next video packet starts it again.
    sink->deliver(packet(MediaLib::flagVideo, 200, 90000, 1800));
    EXPECT_TRUE(waitFor([&] { return sink->isTickerRunning(); }));
    sink->shutdownHub();
}

// Packets arrive on the hub's delivering thread, which reads the ticker flag
// that the GUI thread writes as it starts and stops the ticker: the flag must
// be safe to share (the ThreadSanitizer build reports a plain flag here). The
// ticker, stopped from the GUI thread while frames keep coming, starts again
// each time.
TEST(StreamingAVSinkNode, TheTickerFlagIsSharedWithTheDeliveringThread)
{
    auto sink = makeStreamingAVSinkNode();
    std::atomic<bool> done{false};
    std::thread delivering([&sink, &done] {
        for (int64_t i = 0; !done.load(); ++i)
            sink->deliver(packet(MediaLib::flagVideo, i * 4800));
    });
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(waitFor([&] { return sink->isTickerRunning(); })) << round;
        sink->onStateChanged(MediaLibStateOff);
        EXPECT_FALSE(sink->isTickerRunning());
    }
    EXPECT_TRUE(waitFor([&] { return sink->isTickerRunning(); }));
    done.store(true);
    delivering.join();
    sink->shutdownHub();
}

// The media hub may drop a node's last reference on a thread of its own. The
// sink's running ticker belongs to the GUI thread: destroyed on the other
// thread it stayed registered there and fired on freed memory. The sink now
// goes back to its own thread to die, and its timer with it.
TEST(StreamingAVSinkNode, ALastReferenceDroppedOnAnotherThreadDeletesItOnItsOwn)
{
    auto sink = makeStreamingAVSinkNode();
    sink->deliver(packet(MediaLib::flagVideo, 0));
    ASSERT_TRUE(waitFor([&] { return sink->ticker()->isActive(); }));
    QPointer<QTimer> ticker = sink->ticker();
    sink->shutdownHub();
    std::thread elsewhere([node = std::move(sink)]() mutable { node.reset(); });
    elsewhere.join();
    ASSERT_FALSE(ticker.isNull()) << "destroyed off its own thread";
    EXPECT_TRUE(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return ticker.isNull();
    }));
}
