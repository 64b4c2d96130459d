#pragma once
// The capture node: the one graph element that receives what the selected
// capture card or streaming encoder delivers and turns it into timed packets
// (card frames and PCM sound; encoder H.264 access units and AAC), and that
// arms, starts and stops recordings for the device handler and hub messages.
//
// How a capture controller drives it (everything goes through the node's hub):
//   auto node = PVCaptureImp::createForDevice(handler); // or create() + setDeviceHandlers(handler, nullptr)
//   node->setDownstream(levelMeter);            // then the recorder (card) or a streaming sink (encoder)
//   node->setCaptureTimeLine(timeLine);         // the capture format (image codec 108 for an encoder)
//   node->startCapture();                       // enables the input and starts its streams
//   node->isReadyToRecord();                    // true once a recording may be armed
//   handler->startRecord(clip, false);          // arms and starts (card: next frame; encoder: next key unit)
//   handler->stopRecord(Errors::Success);       // stops; the recorder then reports 0x20
//   node->stopCapture(); node->shutdownHub();   // no frame reaches the node after this returns
// Reports: the handler's recordStarted / recordStopped / recordFinished and
// framesDropped signals; the hub messages 0x2d, 0x20, 0x23 and 0x24 for nodes;
// droppedFrames() and lastTimecode() for a display. Sound levels come from a
// level meter (VUMeterNode) downstream of the node.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "medialib/Device.h"
#include "medialib/DeviceHandler.h"
#include "medialib/FileWriter.h"
#include "medialib/MediaNode.h"
#include "medialib/Recorder.h"
#include "util/TimeCode.h"

struct IPortavioVideoFrame;

namespace MediaLib {

class Clip;
class TimeLine;

class PVCaptureImp : public ProcessNode, public DeviceInputDelegate {
public:
    // Groups the encoder's NAL units into access units (one picture each),
    // builds the H.264 decoder configuration from the first key unit and
    // keeps the running unit times.
    class StreamHandler {
    public:
        StreamHandler() = default;
        ~StreamHandler();
        StreamHandler(const StreamHandler&) = delete;
        StreamHandler& operator=(const StreamHandler&) = delete;

        // Forgets everything; the format gives frame duration, scale and field order.
        void reset(const MediaFormat& format);
        // Takes one NAL unit (its own reference is taken when kept).
        void addNal(IQMXStreamingH264NALPacket* nal);

        // A NAL unit is usable when it has bytes and its forbidden bit is clear.
        static bool isUsable(IQMXStreamingH264NALPacket* nal);
        static int typeOf(IQMXStreamingH264NALPacket* nal); // -1 when unusable

        struct Entry {
            uint8_t type = 0;
            IQMXStreamingH264NALPacket* nal = nullptr;
        };

        bool ready = false;
        uint32_t nalCounts[32] = {};
        std::vector<Entry> block;
        StreamConfiguration h264Config;
        uint32_t unitState = 0; // 0 none; 2 key unit; 18 other unit
        int64_t frameOffset = 0;
        std::shared_ptr<IBuffer> unitBuffer;
        int64_t unitTime = -1;
        int64_t unitOwnTime = -1;
        std::shared_ptr<MediaNode> previewNode;
        MediaFormat videoFormat;
        std::shared_ptr<MediaNode> recorderNode;
        bool waitForKeyUnit = false;
        int64_t recordStartTime = 0;
        std::shared_ptr<BufferPool> pool;
        uint64_t droppedBlocks = 0; // blocks dropped for their structure, size or bytes

    private:
        void closeBlock();
        void processNalBlock();
        bool buildConfiguration();
        void clearBlock();
        bool isInterlaced() const { return videoFormat.image.isInterlaced(); }
    };

    // Our clock against a device's, learnt from the pictures it hands over:
    // no picture arrives before it has ended, so our time at the device's
    // time 0 is at most the earliest any picture arrived after its end. A
    // device behind time hands over late pictures, which do not move it.
    class DeviceClockRelation {
    public:
        void reset() { m_known = false; }
        bool isKnown() const { return m_known; }
        // A picture of the device's time [start, end) (in units of 1/scale s)
        // arrived at `now`.
        void noteArrival(int64_t start, int64_t end, int64_t scale, std::chrono::steady_clock::time_point now);
        // Our time `at` on the device's clock in units of 1/scale s; -1 while
        // no picture has told where that clock stands.
        int64_t timeAt(std::chrono::steady_clock::time_point at, int64_t scale) const;

    private:
        bool m_known = false;
        std::chrono::steady_clock::time_point m_origin; // our time at the device's time 0
        double m_newestStart = 0;                       // seconds, of the newest picture
    };

    PVCaptureImp();
    ~PVCaptureImp() override;

    // A node with a hub of its own, idle, without a device.
    static std::shared_ptr<PVCaptureImp> create();
    // The same, bound at once to the handler's device (message 0x2f).
    static std::shared_ptr<PVCaptureImp> createForDevice(const std::shared_ptr<DeviceHandler>& handler);

    // Graph element.
    bool isSource() const override { return true; }
    bool handleMessage(const Messaging::MessagePtr& message) override;
    void detach() override;
    void hubChanged() override;
    // Packets pass through the node's own workers unchanged.
    Errors::Error processVideo(const MediaPacketPtr&) override { return Errors::Success; }
    Errors::Error processAudio(const MediaPacketPtr&) override { return Errors::Success; }
    int videoWorkerCount() const override { return 1; }
    int audioWorkerCount() const override { return 1; }

    // What the device input calls, on the SDK's threads.
    int32_t frameArrived(IPortavioVideoInputFrame* video, IPortavioAudioInputPacket* audio) override;
    int32_t inputFormatChanged(PortavioVideoInputFormatChangedInfo info) override;
    int32_t nalPacketArrived(IQMXStreamingH264NALPacket* packet) override;
    int32_t audioPacketArrived(IQMXStreamingAudioPacket* packet) override;
    int32_t inputModeChanged() override;

    // What a controller shows.
    // Frames reported lost (gaps in the card's stream, failed writes) since the last recording start.
    uint64_t droppedFrames() const { return m_droppedFrames.load(); }
    // Timecode of the newest video frame (rate 0 when it carried none).
    QMX::Util::CTimeCode lastTimecode() const;
    std::shared_ptr<MediaPacket> lastVideoPacket() const;
    std::shared_ptr<DeviceHandler> deviceHandler() const;
    MediaFormat captureFormat() const;
    bool isArmed() const;
    bool isRecording() const;
    // How far the writers of the encoder's takes have got with their
    // pictures, over every recorder the node made for them (a card's take
    // is written by the graph's own recorder, which counts for itself).
    Recorder::PictureProgress takeWriterProgress() const { return m_takeWriterTally->read(); }
    // The writers of the encoder's take were given up on (Recorder::giveUpOnWriters).
    void giveUpOnTakeWriters() { m_takeWriterTally->writersGivenUp.store(true, std::memory_order_release); }
    unsigned ownerId() const { return m_ownerId.load(); }
    // Encoder path state, for diagnostics.
    bool isSynchronised() const;
    int64_t streamClock() const;
    bool hasParameterSets() const;

protected:
    // The end marker of a recording leaves the node only after everything
    // queued before it on both worker paths.
    void packetDone(const MediaPacketPtr& packet, Errors::Error error, bool last) override;

private:
    bool hasInput() const;
    DeviceInput* input() const;
    bool isEncoderMode() const;
    int64_t frameDuration720() const;
    void setInputDelegate(bool on);
    void setDeviceHandler(const std::shared_ptr<DeviceHandler>& handler);
    void disconnectHandler();
    unsigned drawOwnerId(bool recordingChange);

    // Card path.
    void processVideoFrame(IPortavioVideoInputFrame* frame);
    void processAudioPacket(IPortavioAudioInputPacket* packet);
    void checkTimecode(const QMX::Util::CTimeCode& timecode);
    void releaseHeldAudio();

    // Recording control.
    void armClip(std::shared_ptr<Clip> clip, CaptureParameters parameters, bool immediate);
    void startNow();
    void prepareSlot();
    void abortRecording(Errors::Error error);
    // Our time `at` on the device's clock, in the capture format's scale
    // (-1 while unknown).
    int64_t deviceTimeAt(std::chrono::steady_clock::time_point at) const;
    // The device still streams pictures to the take, so a stop may wait for
    // those it owes.
    bool deviceStillDelivering() const;
    // A picture (or sound) of this time came before the take's Record
    // moment; the first that did not begins the take, and the moment is kept.
    bool beforeTake(int64_t time);
    // The device's time starts again: what was learnt of its clock is void.
    void forgetDeviceClock();
    // A picture (or sound) of this time came at or after the moment a waiting
    // stop was asked for: the take ends before it.
    void endTakeBefore(int64_t time);
    void startRecording(std::shared_ptr<Clip> clip);
    // takeOwed: an encoder's units still queued in the node go to the take
    // first (not when the stop is made while units are being delivered).
    void stopRecording(Errors::Error error, bool takeOwed = true);
    void deliverEndMarker(bool toRecorderNode);
    QMX::Util::CTimeCode firstRecordedTimecode() const;

    // Capture control.
    void startCapture(bool restart, const std::shared_ptr<TimeLine>& timeline);
    enum class Configured { Unchanged, Failed, Enabled };
    Configured configureInput();
    void stopInput();
    // The input would not start: stopped, and the graph told.
    void refuseInput();
    void inputStateReport(int deviceId, unsigned state);
    bool readyToRecord();
    void recordFinished(Errors::Error error);

    // Encoder path.
    void drainQueues(bool deliver);
    void resetEncoderState();
    void restartEncoder();
    void restartStreamingInput();
    // Starts the input's streams; refuses the input when they will not start.
    void startInputStreams();
    void synchronise();
    void endOfStreamStep();
    void deliverVideo(IQMXStreamingH264NALPacket* nal);
    void deliverAudio(IQMXStreamingAudioPacket* packet);
    void onParameterSetsReady();
    MediaPacketPtr makeVideoPacket();
    MediaPacketPtr makeAudioPacket(IQMXStreamingAudioPacket* packet, int64_t time);
    int streamIndex() const;
    MediaFormat soundFormat() const;

    QMX::Util::CTimeCode m_inPoint;
    QMX::Util::CTimeCode m_outPoint;
    int32_t m_preroll = 0;
    int32_t m_captureOffset = 0;
    std::shared_ptr<DeviceHandler> m_handler;
    bool m_videoEnabled = false;
    bool m_audioEnabled = false;
    void* m_previewCallback = nullptr;
    InputOptions m_inputOptions;
    std::vector<boost::signals2::scoped_connection> m_connections;
    MediaFormat m_captureFormat;
    std::shared_ptr<TimeLine> m_timeline;
    std::atomic<unsigned> m_ownerId{1};
    mutable std::recursive_mutex m_controlMutex;
    std::atomic<uint32_t> m_sequence{0};
    bool m_armed = false;
    bool m_recording = false;
    bool m_waitForInPoint = false;
    std::shared_ptr<Clip> m_clip;
    mutable std::mutex m_lastPacketMutex;
    std::shared_ptr<MediaPacket> m_lastVideoPacket;
    bool m_havePreviousTime = false;
    int64_t m_previousStreamTime = 0;
    IPortavioAudioInputPacket* m_heldAudio = nullptr;
    QMX::Util::CTimeCode m_frameTimecode; // of the frame being checked against the in point
    std::atomic<uint64_t> m_droppedFrames{0};
    bool m_lastReportUnusable = false;
    bool m_emittingState = false;

    // Encoder mode.
    std::deque<IQMXStreamingH264NALPacket*> m_nalQueue;
    std::deque<IQMXStreamingAudioPacket*> m_audioQueue;
    int64_t m_streamClock = 0;
    bool m_synchronised = false;
    bool m_startPending = false;
    // A take is measured on the device's clock (times in the capture
    // format's scale, the pictures' own stream or display times): it begins
    // with the first picture (for an encoder the first key unit) whose time
    // is at or after the Record moment and holds every picture that began
    // before the Stop moment. A busy machine can leave the device behind,
    // and it then hands over late pictures back to back: when they arrive
    // does not decide where they belong.
    // Stop moment a stop waits for (-1: no stop waits).
    int64_t m_stopAtPictureTime = -1;
    // Record moment (-1: the take begins with the next picture). Until the
    // take has begun it is mapped again for every picture judged: a relation
    // learnt from late pictures only (a busy machine since capture began, or
    // no picture yet) improves as the device catches up, and pictures that
    // then come back to back were made before Record. Mapped once, early,
    // the take would begin that much early and run longer than the time
    // between the clicks.
    int64_t m_recordFromPictureTime = -1;
    bool m_recordMomentPending = false;
    std::chrono::steady_clock::time_point m_recordAt;
    DeviceClockRelation m_deviceClock;
    // The time of the newest picture on its way to the take (for an encoder
    // the newest unit finished: the block after it has begun).
    int64_t m_lastPictureTime = -1;
    StreamHandler m_assembler;
    // No decoding chain could be made for the preview: compressed packets go
    // to the node's downstream as they are, so timing and recording still work.
    bool m_previewPassThrough = false;
    std::vector<std::shared_ptr<MediaNode>> m_retiringRecorders; // takes still closing their files
    // Read without the control mutex, which a stop may hold while it waits.
    const std::shared_ptr<Recorder::PictureTally> m_takeWriterTally = std::make_shared<Recorder::PictureTally>();
};

} // namespace MediaLib
