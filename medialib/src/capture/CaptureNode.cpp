// The capture node: control shared by both inputs, and the card path
// (uncompressed frames and PCM sound lent to the graph without copies).
#include "medialib/CaptureNode.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "medialib/Clip.h"
#include "medialib/DeviceTiming.h"
#include "medialib/FrameTiming.h"
#include "medialib/Recorder.h"
#include "medialib/TimeLine.h"

#include "portavio/streaming.h"

namespace MediaLib {

using namespace Messaging;
using QMX::Util::CTimeCode;

namespace {

constexpr int32_t kRightEyeWithoutClip = 1001;

// The empty packet that ends a recording; it passes the video workers, then the sound workers.
struct EndMarker : MediaPacket {
    using MediaPacket::MediaPacket;
    bool crossed = false;
};

void releaseUnknown(void* owner) { static_cast<IUnknown*>(owner)->Release(); }

// The card audio every capture asks for: 32-bit integers, 16 channels, 48 kHz.
void setCardAudio(AudioFormat& audio)
{
    audio.clear();
    audio.codec = audioPcm32;
    audio.channelCount = 16;
    audio.sampleRate = 48000;
}

// The SDK frame's timecode, serial first, then RP188; rate 0 when it has none.
CTimeCode frameTimecode(IPortavioVideoFrame* frame, int64_t duration, int64_t scale)
{
    CTimeCode result;
    IPortavioTimecode* tc = nullptr;
    if (frame->GetTimecode(qmxTimecodeSerial, &tc) != 0 || !tc) {
        tc = nullptr;
        if (frame->GetTimecode(qmxTimecodeRP188Any, &tc) != 0)
            tc = nullptr;
    }
    if (!tc)
        return result;
    const bool dropFrame = (tc->GetFlags() & qmxTimecodeIsDropFrame) != 0;
    if (duration > 0 && scale > 0) {
        const int code = QMX::Util::timecodeRateFromFps(double(scale) / double(duration), dropFrame);
        if (code != 0) {
            result = CTimeCode(QMX::Util::timecodeBaseRate(code));
            result.setFromBCD(tc->GetBCD());
        }
    }
    tc->Release();
    return result;
}

// A frame offset at a timecode's rate, added to it (negative offsets subtract).
CTimeCode withOffset(const CTimeCode& point, int32_t offset)
{
    CTimeCode result = point;
    if (offset == 0 || point.rate == 0)
        return result;
    const CTimeCode amount(point.rate, int64_t(offset < 0 ? -int64_t(offset) : offset), 0);
    if (offset > 0)
        result.addAssign(amount, false);
    else
        result.subtractAssign(amount, false);
    return result;
}

} // namespace

// ---- the device's clock -------------------------------------------------------

void PVCaptureImp::DeviceClockRelation::noteArrival(int64_t start, int64_t end, int64_t scale,
                                                    std::chrono::steady_clock::time_point now)
{
    if (scale <= 0)
        return;
    const double startSeconds = double(start) / double(scale);
    const auto origin = now - std::chrono::nanoseconds(int64_t(double(end) * 1e9 / double(scale)));
    // A clock that went back (the device started over) says nothing about
    // the new one; a time a frame or two back is only reordering.
    if (!m_known || startSeconds + 1.0 < m_newestStart || origin < m_origin)
        m_origin = origin;
    m_known = true;
    m_newestStart = startSeconds;
}

int64_t PVCaptureImp::DeviceClockRelation::timeAt(std::chrono::steady_clock::time_point at, int64_t scale) const
{
    if (!m_known || scale <= 0)
        return -1;
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(at - m_origin).count();
    return since <= 0 ? 0 : int64_t(double(since) * double(scale) / 1e9);
}

int64_t PVCaptureImp::deviceTimeAt(std::chrono::steady_clock::time_point at) const
{
    return m_deviceClock.timeAt(at, m_captureFormat.frameDurationScale);
}

bool PVCaptureImp::beforeTake(int64_t time)
{
    if (m_recordMomentPending) {
        // Nothing tells yet where the device's clock stands: not before.
        if (!m_deviceClock.isKnown())
            return false;
        m_recordFromPictureTime = deviceTimeAt(m_recordAt);
        if (time < m_recordFromPictureTime)
            return true;
        m_recordMomentPending = false;
    }
    return m_recordFromPictureTime >= 0 && time < m_recordFromPictureTime;
}

void PVCaptureImp::forgetDeviceClock()
{
    m_deviceClock.reset();
    m_lastPictureTime = -1;
}

void PVCaptureImp::endTakeBefore(int64_t time)
{
    if (m_armed && m_recording && m_stopAtPictureTime >= 0 && time >= m_stopAtPictureTime)
        stopRecording(Errors::Success, false);
}

bool PVCaptureImp::deviceStillDelivering() const
{
    if (!isInState(1) || !hasInput() || !input()->isStreaming() || m_handler->deviceState() == stateRemoved)
        return false;
    // An encoder's take waits once its units can reach a recorder: a take
    // still waiting for its first key unit has pictures of its own queued
    // in the node, which become units only as later pictures come.
    if (isEncoderMode())
        return m_assembler.recorderNode != nullptr;
    return m_handler->deviceInfo().type != deviceTypeStreaming;
}

// ---- creation and lifetime ---------------------------------------------------

PVCaptureImp::PVCaptureImp()
{
    setState(0);
    for (uint32_t codec : {image2vuy, imageV210, imageR210, imageBgra, imageArgb8}) {
        ImageFormat f;
        f.codec = codec;
        m_acceptedImageFormats.push_back(f);
    }
    setCardAudio(m_captureFormat.audio);
}

PVCaptureImp::~PVCaptureImp()
{
    // Normally detach did all of this; a node dropped without its hub still
    // leaves no receiver behind in the input.
    setInputDelegate(false);
    disconnectHandler();
    stopWorkers();
    releaseHeldAudio();
    drainQueues(false);
    m_assembler.reset(MediaFormat());
}

std::shared_ptr<PVCaptureImp> PVCaptureImp::create()
{
    auto node = createElement<PVCaptureImp>();
    node->startWorkers();
    return node;
}

std::shared_ptr<PVCaptureImp> PVCaptureImp::createForDevice(const std::shared_ptr<DeviceHandler>& handler)
{
    auto node = create();
    node->sendMessage(std::make_shared<DeviceHandlersMessage>(handler, nullptr));
    return node;
}

void PVCaptureImp::hubChanged()
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    m_assembler.pool = bufferPool();
}

void PVCaptureImp::detach()
{
    // The receiver goes first, outside the control mutex: taking it away waits
    // for a frame callback in progress, and that callback holds the mutex.
    setInputDelegate(false);
    disconnectHandler();
    std::shared_ptr<MediaNode> preview, recorder;
    std::vector<std::shared_ptr<MediaNode>> retired;
    {
        std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
        setState(0);
        preview = m_assembler.previewNode;
        recorder = m_assembler.recorderNode;
        resetEncoderState();
        retired.swap(m_retiringRecorders);
        if (m_handler)
            m_handler->disableAll();
        m_videoEnabled = m_audioEnabled = false;
    }
    stopWorkers();
    {
        std::lock_guard<std::mutex> lock(m_lastPacketMutex);
        m_lastVideoPacket.reset();
    }
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    releaseHeldAudio();
}

// ---- small helpers -------------------------------------------------------------

bool PVCaptureImp::hasInput() const
{
    return m_handler && (m_handler->deviceInfo().capabilities & capabilityInput) && m_handler->input();
}

DeviceInput* PVCaptureImp::input() const { return hasInput() ? m_handler->input() : nullptr; }

bool PVCaptureImp::isEncoderMode() const
{
    return m_handler && m_handler->deviceInfo().type == deviceTypeStreaming && m_captureFormat.image.codec == imageH264;
}

void PVCaptureImp::setInputDelegate(bool on)
{
    std::shared_ptr<DeviceHandler> handler;
    {
        std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
        handler = m_handler;
    }
    if (!handler || !(handler->deviceInfo().capabilities & capabilityInput))
        return;
    if (DeviceInput* in = handler->input())
        in->setDelegate(on ? this : nullptr);
}

unsigned PVCaptureImp::drawOwnerId(bool recordingChange)
{
    const unsigned current = m_ownerId.load();
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto m = std::make_shared<SequenceNumberMessage>(0u, recordingChange);
        sendMessage(m);
        // The hub's first number may equal the node's starting id: a fresh one differs.
        if (m->first != 0 && m->first != current)
            return m->first;
        if (m->first == 0)
            break;
    }
    // Without a hub no number comes back: keep the current one rather than 0,
    // which the recorder reads as "no owner".
    return current;
}

std::shared_ptr<DeviceHandler> PVCaptureImp::deviceHandler() const
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    return m_handler;
}

MediaFormat PVCaptureImp::captureFormat() const
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    return m_captureFormat;
}

bool PVCaptureImp::isArmed() const
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    return m_armed;
}

bool PVCaptureImp::isRecording() const
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    return m_recording;
}

std::shared_ptr<MediaPacket> PVCaptureImp::lastVideoPacket() const
{
    std::lock_guard<std::mutex> lock(m_lastPacketMutex);
    return m_lastVideoPacket;
}

CTimeCode PVCaptureImp::lastTimecode() const
{
    auto packet = lastVideoPacket();
    return packet ? packet->timing.timeCode : CTimeCode();
}

MediaFormat PVCaptureImp::soundFormat() const
{
    // The timing part and the sound part of the capture format; no picture.
    MediaFormat f;
    f.container = m_captureFormat.container;
    f.frameDuration = m_captureFormat.frameDuration;
    f.frameDurationScale = m_captureFormat.frameDurationScale;
    f.videoFlags = m_captureFormat.videoFlags;
    f.stereoMode = m_captureFormat.stereoMode;
    f.audio = m_captureFormat.audio;
    return f;
}

int PVCaptureImp::streamIndex() const { return m_clip ? m_clip->mainStreamIndex() : 0; }

// ---- the device handler ----------------------------------------------------------

void PVCaptureImp::disconnectHandler()
{
    std::vector<boost::signals2::scoped_connection> old;
    {
        std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
        old.swap(m_connections);
    }
    // scoped connections disconnect as they go
}

void PVCaptureImp::setDeviceHandler(const std::shared_ptr<DeviceHandler>& handler)
{
    std::shared_ptr<DeviceHandler> old;
    {
        std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
        if (!handler || handler == m_handler)
            return;
        old = m_handler;
    }
    // The old input no longer reaches the node (waited for outside the control mutex).
    setInputDelegate(false);
    std::shared_ptr<ExternalLock> oldLock = old ? old->lock() : nullptr;
    std::shared_ptr<ExternalLock> newLock = handler->lock();
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    m_connections.clear();
    m_handler = handler;
    // Slots reach the node only while it lives: a signal emitted on another
    // thread while the node goes finds nothing to call.
    std::weak_ptr<PVCaptureImp> weak = std::static_pointer_cast<PVCaptureImp>(self());
    DeviceHandler* h = handler.get();
    m_connections.emplace_back(h->inputStateChanged.connect([weak](int id, unsigned state) {
        auto node = weak.lock();
        if (!node)
            return;
        {
            std::lock_guard<std::recursive_mutex> lock(node->m_controlMutex);
            // Reports the node emits itself are not sent round again.
            if (!node->isEncoderMode() || node->m_emittingState)
                return;
        }
        node->postMessage(std::make_shared<InputStatusMessage>(id, state));
    }));
    m_connections.emplace_back(h->clipArmed.connect([weak](DeviceHandler::ClipPtr clip, CaptureParameters p, bool now) {
        if (auto node = weak.lock())
            node->armClip(std::move(clip), p, now);
    }));
    m_connections.emplace_back(h->recordStart.connect([weak] {
        if (auto node = weak.lock())
            node->startNow();
    }));
    m_connections.emplace_back(h->recordPrepare.connect([weak] {
        if (auto node = weak.lock())
            node->prepareSlot();
    }));
    m_connections.emplace_back(h->recordAborted.connect([weak](Errors::Error e) {
        if (auto node = weak.lock())
            node->abortRecording(e);
    }));
    m_connections.emplace_back(h->recordStop.connect([weak] {
        if (auto node = weak.lock())
            node->abortRecording(Errors::Success);
    }));
    if (hasInput()) {
        DeviceInput* in = handler->input();
        in->setInputOptions(m_inputOptions);
        in->setScreenPreviewCallback(static_cast<IPortavioScreenPreviewCallback*>(m_previewCallback));
        in->setDelegate(this);
    }
}

// ---- hub messages ------------------------------------------------------------------

bool PVCaptureImp::handleMessage(const MessagePtr& message)
{
    if (!message)
        return false;
    switch (message->id) {
    case msgEndRecordingForTimeLine:
        if (isInState(1))
            stopRecording(Errors::Success);
        break;
    case msgStartCapture:
        if (isInState(0)) {
            setInputDelegate(true);
            std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
            startCapture(true, nullptr);
        }
        break;
    case msgCaptureTimeLine:
        if (auto* m = messageAs<CaptureTimeLineMessage>(message)) {
            std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
            m_timeline = m->value;
            if (hasInput())
                startCapture(isInState(1), m->value);
            else
                sendMessage(std::make_shared<TimeLineMessage>(m->value));
        }
        break;
    case msgGrabStill:
        if (auto* m = messageAs<GrabStillMessage>(message)) {
            if (auto last = lastVideoPacket())
                saveStill(MediaPacket::clone(*last), m->first, m->second);
        }
        break;
    case msgInputStatus:
        if (auto* m = messageAs<InputStatusMessage>(message))
            inputStateReport(m->first, m->second);
        break;
    case msgPreviewCallback:
        if (auto* m = messageAs<PreviewCallbackMessage>(message)) {
            std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
            m_previewCallback = m->value;
            if (hasInput())
                input()->setScreenPreviewCallback(static_cast<IPortavioScreenPreviewCallback*>(m->value));
        }
        break;
    case msgRecordFinished:
        if (auto* m = messageAs<RecordFinishedMessage>(message))
            recordFinished(m->second);
        break;
    case msgFramesDropped:
        if (auto* m = messageAs<FramesDroppedMessage>(message)) {
            m_droppedFrames += m->first;
            if (auto h = deviceHandler())
                h->onFramesDropped(m->first);
        }
        break;
    case msgDiskFull:
    case msgOutOfFileNumbers:
    case msgFileFull:
    case msgTooLargeForFile: {
        // A file that can grow no further is a failed write; the take's
        // system reason ("File too large") tells why.
        const Errors::Error code = message->id == msgDiskFull           ? Errors::DiskFull
                                   : message->id == msgOutOfFileNumbers ? Errors::OutOfFileNumbers
                                   : message->id == msgTooLargeForFile  ? Errors::TooLargeForFile
                                                                        : Errors::WriteFailed;
        std::u16string text;
        if (auto* m = messageAs<DiskFullMessage>(message))
            text = m->value;
        if (auto* m = messageAs<OutOfFileNumbersMessage>(message))
            text = m->value;
        if (auto* m = messageAs<FileFullMessage>(message))
            text = m->value;
        if (auto* m = messageAs<TooLargeForFileMessage>(message))
            text = m->value;
        if (isArmed()) {
            stopRecording(code);
            if (auto h = deviceHandler())
                h->reportError(code, std::wstring(text.begin(), text.end()));
        }
        break;
    }
    case msgRecordStarted:
        if (auto h = deviceHandler())
            h->recordStarted();
        break;
    case msgReadyToRecord:
        if (auto* m = messageAs<ReadyToRecordMessage>(message))
            m->value = readyToRecord();
        break;
    case msgDeviceHandlers:
        if (auto* m = messageAs<DeviceHandlersMessage>(message)) {
            if (isInState(1))
                stopRecording(Errors::Success);
            setDeviceHandler(m->first);
        }
        break;
    case msgTick: {
        // A stop waiting for the device's late pictures gets no more once the
        // device has gone or stopped streaming: the take ends with what came.
        // What the device owed from before the stop, beyond what is always
        // on its way, is lost, and the handler is told so: a card hands a
        // picture over as it ends, an encoder's come some frames later.
        std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
        if (m_stopAtPictureTime >= 0 && !deviceStillDelivering()) {
            const int64_t onItsWay = (isEncoderMode() ? 12 : 2) * m_captureFormat.frameDuration;
            const bool lostOwed = m_lastPictureTime + onItsWay < m_stopAtPictureTime;
            stopRecording(lostOwed ? Errors::EncoderCallFailed : Errors::Success);
        }
        break;
    }
    case msgStopCapture:
        if (isInState(1)) {
            {
                // A stop waiting for the device's late pictures gets no
                // more: the take ends with what came, under its own owner.
                std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
                if (m_stopAtPictureTime >= 0)
                    stopRecording(Errors::Success);
            }
            setInputDelegate(false);
            m_ownerId = drawOwnerId(false);
            std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
            stopInput();
        }
        break;
    default:
        break;
    }
    return false;
}

void PVCaptureImp::recordFinished(Errors::Error error)
{
    bool restarted = false;
    std::vector<std::shared_ptr<MediaNode>> retired; // let go outside the control mutex
    {
        std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
        const bool pending = m_startPending;
        m_recording = false;
        retired.swap(m_retiringRecorders);
        m_startPending = false;
        if (isEncoderMode() && pending) {
            restartEncoder();
            restarted = true;
        }
    }
    if (auto h = deviceHandler())
        h->recordFinished(error);
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    if (restarted && isInState(1))
        restartStreamingInput();
    // A format that became unusable while the recording drained ends the capture now.
    if (isEncoderMode() && isInState(1) && m_lastReportUnusable && !m_armed && !m_recording)
        stopInput();
}

void PVCaptureImp::inputStateReport(int deviceId, unsigned state)
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    if (!m_handler || deviceId != m_handler->deviceInfo().id)
        return;
    if (isInState(0) && state == 0)
        return;
    std::shared_ptr<DeviceHandler> handler = m_handler;
    unsigned reported = 2;
    if (isEncoderMode()) {
        const bool usable = state == 2 && handler->isFormatSupported(m_captureFormat, false);
        m_lastReportUnusable = !usable;
        if (!isInState(1) || usable)
            return;
        if (m_armed) {
            stopRecording(Errors::EncoderLostFormat);
            handler->reportError(Errors::EncoderLostFormat, std::wstring());
        } else if (!m_recording) {
            stopInput();
        }
        reported = 0;
    }
    m_emittingState = true;
    handler->inputStateChanged(deviceId, reported);
    m_emittingState = false;
}

bool PVCaptureImp::readyToRecord()
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    if (!hasInput())
        return false;
    if (isEncoderMode())
        return isInState(1) && m_videoEnabled && !m_armed && !m_recording && input()->isStreaming() &&
               m_assembler.ready;
    return isInState(1) && m_videoEnabled && !m_armed && !m_recording;
}

int32_t PVCaptureImp::inputFormatChanged(MediaLib::PortavioVideoInputFormatChangedInfo info)
{
    auto handler = deviceHandler();
    if (!handler)
        return 0;
    const int id = handler->deviceInfo().id;
    Messaging::PortavioVideoInputFormatChangedInfo record;
    record.events = int(info.events);
    record.format = info.format;
    record.rgb = info.rgb444;
    postMessage(std::make_shared<InputFormatChangedMessage>(id, record));
    sendMessage(std::make_shared<InputStatusMessage>(id, 2u));
    return 0;
}

int32_t PVCaptureImp::inputModeChanged()
{
    auto handler = deviceHandler();
    if (handler)
        sendMessage(std::make_shared<InputStatusMessage>(handler->deviceInfo().id, 0u));
    return 0;
}

// ---- capture control ------------------------------------------------------------------

PVCaptureImp::Configured PVCaptureImp::configureInput()
{
    const bool video = m_captureFormat.image.codec != 0;
    const bool audio = m_captureFormat.audio.codec != 0;
    // An encoder stream is timed by its frame duration: a format without one cannot be captured.
    if (isEncoderMode() && frameDuration720() <= 0) {
        m_videoEnabled = m_audioEnabled = false;
        return Configured::Failed;
    }
    if (m_handler->isInUse() && m_videoEnabled == video && m_audioEnabled == audio &&
        m_handler->isFormatSupported(m_captureFormat, false))
        return Configured::Unchanged;
    if (m_handler->enableInput(m_captureFormat) != Errors::Success) {
        m_videoEnabled = m_audioEnabled = false;
        return Configured::Failed;
    }
    m_videoEnabled = video;
    m_audioEnabled = audio;
    return Configured::Enabled;
}

void PVCaptureImp::startCapture(bool restart, const std::shared_ptr<TimeLine>& timeline)
{
    if (!hasInput())
        return;
    {
        std::lock_guard<std::mutex> lock(m_lastPacketMutex);
        m_lastVideoPacket.reset();
    }
    releaseHeldAudio();
    if (timeline) {
        m_captureFormat = timeline->format();
        if (isEncoderMode()) {
            MediaFormat encoder;
            if (input()->currentEncodingFormat(encoder) == Errors::Success)
                m_captureFormat.audio = encoder.audio;
        } else {
            setCardAudio(m_captureFormat.audio);
        }
    }
    Configured configured = Configured::Unchanged;
    if (restart || isInState(1)) {
        configured = configureInput();
        if (configured == Configured::Failed) {
            refuseInput();
        } else if (configured == Configured::Enabled && restart && isEncoderMode()) {
            resetEncoderState();
            m_ownerId = drawOwnerId(false);
        }
    }
    if (timeline)
        sendMessage(std::make_shared<TimeLineMessage>(timeline));
    if (!restart)
        return;
    if (configured == Configured::Enabled) {
        if (isEncoderMode())
            sendMessage(msgEncoderInputStarted);
        m_havePreviousTime = false;
        // The streams start their times over.
        forgetDeviceClock();
        startInputStreams();
    }
    setState(1);
}

void PVCaptureImp::refuseInput()
{
    stopInput();
    // The node still counts as running (a stop stays a stop), so the graph
    // is told that nothing comes.
    postMessage(msgInputRefused);
}

void PVCaptureImp::stopInput()
{
    // A stop that waited for the device's late pictures gets no more of them.
    if (m_stopAtPictureTime >= 0)
        stopRecording(Errors::Success);
    forgetDeviceClock();
    setState(0);
    if (m_handler)
        m_handler->disableAll();
    m_videoEnabled = m_audioEnabled = false;
    if (isEncoderMode()) {
        resetEncoderState();
        m_ownerId = drawOwnerId(false);
    }
}

// ---- recording control ----------------------------------------------------------------

void PVCaptureImp::armClip(std::shared_ptr<Clip> clip, CaptureParameters parameters, bool immediate)
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    if (m_armed || m_recording)
        return;
    if (isEncoderMode() && !immediate) {
        const int32_t answer = hasInput() ? input()->prepareForRecording() : int32_t(Errors::Refused);
        resetEncoderState();
        m_ownerId = drawOwnerId(false);
        if (answer != Errors::Success)
            return;
        sendMessage(msgEncoderInputStarted);
        m_startPending = true;
    }
    m_inPoint = parameters.inPoint;
    m_outPoint = parameters.outPoint;
    m_preroll = parameters.preroll;
    m_captureOffset = parameters.captureOffset;
    m_clip = std::move(clip);
    m_armed = true;
    m_waitForInPoint = false;
    m_recordAt = deviceTiming().now();
    m_recordFromPictureTime = -1;
    m_recordMomentPending = true;
}

void PVCaptureImp::startNow()
{
    std::shared_ptr<Clip> clip;
    {
        std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
        if (!m_armed && !m_recording)
            return;
        if (isEncoderMode()) {
            // An armed encoder recording starts with its first key unit instead.
            if (!m_handler->isDeckInVtrMode(false))
                return;
        } else if (hasInput()) {
            input()->flushStreams();
            // The frames flushed away were never to be recorded: the jump in
            // stream time that follows is no loss.
            m_havePreviousTime = false;
        }
        clip = m_clip;
    }
    startRecording(clip);
}

void PVCaptureImp::prepareSlot()
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    if (m_armed || m_recording)
        m_waitForInPoint = true;
}

void PVCaptureImp::abortRecording(Errors::Error error)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
        if (!m_armed && !m_recording)
            return;
        // A busy machine can leave the device seconds behind the moment the
        // user stops: the take then waits for the pictures the device still
        // owes up to that moment on its own clock. Pictures that have
        // arrived all began before now, but an encoder's newest becomes a
        // unit only once the next one begins: a stop waits while a picture
        // that began before it has not come that far. A device that no
        // longer streams owes nothing more, and an error ends the take at
        // once; so does a device that stops delivering while the stop waits
        // (the capture worker's bounded wait).
        if (error == Errors::Success && m_armed && m_recording && deviceStillDelivering()) {
            const int64_t stopAt = deviceTimeAt(deviceTiming().now());
            if (stopAt >= 0 && m_lastPictureTime + m_captureFormat.frameDuration < stopAt) {
                m_stopAtPictureTime = stopAt;
                return;
            }
        }
    }
    stopRecording(error);
}

void PVCaptureImp::startRecording(std::shared_ptr<Clip> clip)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
        if (m_recording)
            return;
        if (isEncoderMode()) {
            const StreamConfiguration& config = m_assembler.h264Config;
            if (!config.present || !config.configurationRecord || !config.firstKeyUnit)
                return;
            if (clip) {
                if (auto stream = clip->mainStream())
                    stream->setConfiguration(config);
            }
        }
        if (!isEncoderMode() && clip) {
            // The timecode the first recorded frame should carry, for what the
            // writers read when they open; the recorder sets the first written
            // frame's own before it writes it (frames a device behind at Record
            // hands over late are left out, which this guess cannot know).
            const CTimeCode first = firstRecordedTimecode();
            if (first.rate != 0)
                clip->setStartTimeCode(first);
        }
        m_recording = true;
        m_havePreviousTime = false;
        m_stopAtPictureTime = -1;
        m_assembler.waitForKeyUnit = true;
        m_droppedFrames = 0;
    }
    // The recorder takes the new owner's packets once it has opened its files;
    // packets are made under that owner only from then on.
    const unsigned owner = drawOwnerId(true);
    auto start = std::make_shared<StartRecordMessage>(owner, clip, Errors::Success);
    sendMessage(start);
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    m_ownerId = owner;
    if (start->third != Errors::Success) {
        m_armed = m_recording = m_waitForInPoint = m_startPending = false;
    }
}

CTimeCode PVCaptureImp::firstRecordedTimecode() const
{
    // A frame waiting at the in point is the first one recorded.
    if (m_frameTimecode.rate != 0)
        return m_frameTimecode;
    auto last = lastVideoPacket();
    if (!last || last->timing.timeCode.rate == 0)
        return CTimeCode();
    const CTimeCode& tc = last->timing.timeCode;
    // Above 30 frames a second two frames share a timecode: the next one cannot be told.
    const double fps = last->timing.rate;
    if (fps <= 0 || fps > 31)
        return CTimeCode();
    return tc.plus(CTimeCode(tc.rate, int64_t(1), 0), false, false);
}

void PVCaptureImp::stopRecording(Errors::Error error, bool takeOwed)
{
    std::shared_ptr<DeviceHandler> handler;
    bool drained = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
        if (!m_armed && !m_recording)
            return;
        handler = m_handler;
        // A take ended at once (the encoder went, the graph closes, the
        // encoder stopped sending while the stop waited for it, its input
        // lost its format) still holds what the encoder delivered before:
        // the units and sound waiting in the node's queues.
        const bool drainable =
            error == Errors::Success || error == Errors::EncoderCallFailed || error == Errors::EncoderLostFormat;
        if (takeOwed && drainable && m_armed && m_recording && isEncoderMode() && m_assembler.recorderNode) {
            m_stopAtPictureTime = -1;
            m_armed = false; // nothing below may end the take a second time
            drainQueues(true);
            m_armed = true;
            drained = true;
        }
    }
    if (handler)
        handler->recordStopped(error);
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    m_ownerId = drawOwnerId(true);
    // What was drained, and a card's pictures, are still on their way to
    // the recorder: a take cut short because the device stopped delivering
    // closes at the end marker rather than at once, and the handler has the
    // error.
    const bool keepWhatCame = drained || (!isEncoderMode() && error == Errors::EncoderCallFailed);
    sendMessage(std::make_shared<StopRecordMessage>(m_ownerId.load(), keepWhatCame ? Errors::Success : error));
    m_armed = false;
    m_stopAtPictureTime = -1;
    m_waitForInPoint = false;
    if (!isEncoderMode()) {
        deliverEndMarker(false);
    } else if (m_assembler.recorderNode) {
        deliverEndMarker(true);
    } else {
        restartEncoder();
        if (isInState(1))
            restartStreamingInput();
    }
    m_clip.reset();
}

void PVCaptureImp::deliverEndMarker(bool toRecorderNode)
{
    FrameTiming timing;
    timing.thirdMarker = true;
    auto marker = std::make_shared<EndMarker>(m_ownerId.load(), ++m_sequence, flagVideo, timing);
    if (toRecorderNode)
        m_assembler.recorderNode->deliver(marker);
    else
        ProcessNode::deliver(marker);
}

void PVCaptureImp::packetDone(const MediaPacketPtr& packet, Errors::Error error, bool last)
{
    if (auto* marker = dynamic_cast<EndMarker*>(packet.get())) {
        if (!marker->crossed) {
            // Out of the video workers: now behind the sound queued before it.
            // A packet with both flags travels the sound path.
            marker->crossed = true;
            marker->flags = flagAudio | flagVideo;
            ProcessNode::deliver(packet);
            return;
        }
    }
    ProcessNode::packetDone(packet, error, last);
}

// ---- card path ---------------------------------------------------------------------------

void PVCaptureImp::releaseHeldAudio()
{
    if (m_heldAudio) {
        m_heldAudio->Release();
        m_heldAudio = nullptr;
    }
}

int32_t PVCaptureImp::frameArrived(IPortavioVideoInputFrame* video, IPortavioAudioInputPacket* audio)
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    if (video) {
        if (m_heldAudio) {
            IPortavioAudioInputPacket* held = m_heldAudio;
            m_heldAudio = nullptr;
            if (audio) {
                processAudioPacket(held);
                processVideoFrame(video);
                processAudioPacket(audio);
            } else {
                processVideoFrame(video);
                processAudioPacket(held);
            }
            held->Release();
        } else {
            processVideoFrame(video);
            if (audio)
                processAudioPacket(audio);
        }
    } else if (audio) {
        // One packet waits at a time: an earlier one goes on alone.
        if (IPortavioAudioInputPacket* held = m_heldAudio) {
            m_heldAudio = nullptr;
            processAudioPacket(held);
            held->Release();
        }
        audio->AddRef();
        m_heldAudio = audio;
    }
    return 0;
}

void PVCaptureImp::processVideoFrame(IPortavioVideoInputFrame* frame)
{
    frame->AddRef();
    FrameTiming timing;
    timing.thirdMarker = true;
    const int64_t scale = m_captureFormat.frameDurationScale;
    int64_t time = 0, duration = 0;
    if (scale <= 0 || frame->GetStreamTime(&time, &duration, scale) != 0)
        time = duration = 0;
    timing.time = MediaTime(time, scale > 0 ? scale : defaultTimeScale);
    if (duration > 0)
        timing.rate = double(scale) / double(duration);
    timing.timeCode = frameTimecode(frame, duration, scale);
    if (duration > 0) {
        m_deviceClock.noteArrival(time, time + duration, scale, deviceTiming().now());
        // A frame that began at or after the moment a waiting stop was asked
        // for is not the take's; one that began before Record is not either.
        endTakeBefore(time);
    }
    if (m_armed && m_waitForInPoint) {
        m_frameTimecode = timing.timeCode;
        checkTimecode(timing.timeCode);
        m_frameTimecode = CTimeCode();
    }
    const bool early = m_armed && m_recording && beforeTake(time);
    if (!early)
        m_lastPictureTime = time;

    const uint32_t flags = flagVideo | (early ? uint32_t(flagNotForRecording) : 0u);
    auto packet = MediaPacket::create(m_ownerId.load(), ++m_sequence, flags, timing);
    int32_t index = streamIndex();
    // The frame reference travels with the buffer; a right eye brings its own.
    IPortavioVideoFrame* current = frame;
    for (int eye = 0; current && eye < 2; ++eye) {
        MediaData& data = packet->addStream(index, timing.time);
        data.unitCount = 1;
        data.duration = duration;
        const int32_t height = current->GetHeight();
        const int32_t rowBytes = current->GetRowBytes();
        void* bytes = nullptr;
        const int64_t size = int64_t(rowBytes) * int64_t(height);
        if (current->GetBytes(&bytes) != 0 || !bytes || rowBytes <= 0 || height <= 0 || size > int64_t(UINT32_MAX))
            bytes = nullptr;
        data.setBuffer(std::make_shared<LentBuffer>(static_cast<uint8_t*>(bytes), bytes ? uint32_t(size) : 0,
                                                    static_cast<IUnknown*>(current), &releaseUnknown, bufferPool()));
        data.format = m_captureFormat;
        data.format.image.codec = imageCodecForPixelFormat(current->GetPixelFormat());
        data.format.image.width = uint32_t(current->GetWidth() > 0 ? current->GetWidth() : 0);
        data.format.image.height = uint32_t(height > 0 ? height : 0);
        data.format.image.rowBytes = uint32_t(rowBytes > 0 ? rowBytes : 0);
        data.format.image.orientation = 0;

        IPortavioVideoFrame3DExtensions* extensions = nullptr;
        if (current->QueryInterface(IID_IPortavioVideoFrame3DExtensions, reinterpret_cast<void**>(&extensions)) != 0 ||
            !extensions)
            break;
        const uint32_t packing = extensions->Get3DPackingFormat();
        if (packing == qmxVideo3DPackingLeftOnly)
            data.format.image.flags |= 0x10;
        if (packing == qmxVideo3DPackingRightOnly)
            data.format.image.flags |= 0x20;
        IPortavioVideoFrame* right = nullptr;
        if (extensions->GetFrameForRightEye(&right) != 0)
            right = nullptr;
        extensions->Release();
        if (!right || eye == 1) {
            if (right)
                right->Release();
            break;
        }
        const int rightIndex = m_clip ? m_clip->pictureSlot(1) : -1;
        index = rightIndex >= 0 ? rightIndex : kRightEyeWithoutClip;
        current = right;
    }
    {
        std::lock_guard<std::mutex> lock(m_lastPacketMutex);
        m_lastVideoPacket = packet;
    }
    if (m_havePreviousTime && m_armed && time >= m_previousStreamTime && duration > 0) {
        const int64_t n = (time - m_previousStreamTime) / duration;
        if (n != 1)
            postMessage(std::make_shared<FramesDroppedMessage>(uint64_t(n), -1.0));
    }
    m_previousStreamTime = time;
    m_havePreviousTime = true;
    ProcessNode::deliver(packet);
}

void PVCaptureImp::processAudioPacket(IPortavioAudioInputPacket* audio)
{
    audio->AddRef();
    FrameTiming timing;
    timing.thirdMarker = true;
    const int64_t rate = int64_t(m_captureFormat.audio.sampleRate);
    int64_t time = 0;
    if (rate <= 0 || audio->GetPacketTime(&time, rate) != 0)
        time = 0;
    timing.time = MediaTime(time, rate > 0 ? rate : 48000);
    // Sound goes with the pictures of its time: before Record it is not the
    // take's, and from a waiting stop's moment on neither.
    bool early = false;
    const int64_t scale = m_captureFormat.frameDurationScale;
    if (rate > 0 && scale > 0) {
        const int64_t inPictureScale = std::llround(double(time) * double(scale) / double(rate));
        endTakeBefore(inPictureScale);
        early = m_armed && m_recording && beforeTake(inPictureScale);
    }
    const uint32_t flags = flagAudio | (early ? uint32_t(flagNotForRecording) : 0u);
    auto packet = MediaPacket::create(m_ownerId.load(), ++m_sequence, flags, timing);
    const int32_t count = audio->GetSampleFrameCount();
    const uint64_t bytes = count > 0 ? uint64_t(count) * m_captureFormat.audio.bytesPerSampleFrame() : 0;
    MediaData& data = packet->addStream(streamIndex(), timing.time);
    data.unitCount = count > 0 ? uint32_t(count) : 0;
    data.duration = data.unitCount;
    void* memory = nullptr;
    if (audio->GetBytes(&memory) != 0 || bytes > UINT32_MAX)
        memory = nullptr;
    data.setBuffer(std::make_shared<LentBuffer>(static_cast<uint8_t*>(memory), memory ? uint32_t(bytes) : 0,
                                                static_cast<IUnknown*>(audio), &releaseUnknown, bufferPool()));
    data.format = soundFormat();
    ProcessNode::deliver(packet);
}

void PVCaptureImp::checkTimecode(const CTimeCode& timecode)
{
    if (timecode.rate == 0) {
        stopRecording(Errors::DeckStartFailed);
        m_waitForInPoint = false;
        return;
    }
    if (m_recording) {
        const CTimeCode end = withOffset(m_outPoint, m_captureOffset);
        if (end < timecode)
            stopRecording(Errors::Success);
        return;
    }
    const CTimeCode start = withOffset(m_inPoint, m_captureOffset);
    if (timecode < start)
        return;
    if (timecode > start) {
        stopRecording(Errors::DeckStartFailed);
        m_waitForInPoint = false;
        return;
    }
    startRecording(m_clip);
}

} // namespace MediaLib
