// The capture worker's state machine: each timer tick steps from off through
// capture starting, capturing and recording and back, as far as the capture
// element and device handler allow, without waiting on either.
#include "MediaLibWorker.h"

#include "medialib/Clip.h"
#include "medialib/DeviceHandler.h"
#include "medialib/MediaNode.h"
#include "medialib/Messages.h"
#include "medialib/MetaData.h"
#include "medialib/TimeLine.h"

#include <QTimer>

CaptureWorker::~CaptureWorker() = default;

MediaLibWorker::MediaLibWorker(std::shared_ptr<MediaLib::MediaNode> captureElement, QObject* parent)
    : QObject(parent), m_timer(new QTimer(this)), m_element(std::move(captureElement))
{
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &MediaLibWorker::tick);
}

MediaLibWorker::~MediaLibWorker() = default;

void MediaLibWorker::start(const MediaLib::MediaFormat& format)
{
    if (m_state != MediaLibStateOff)
        return;
    m_format = format;
    m_requestedState = 2;
    m_timer->start();
}

void MediaLibWorker::startRecord(std::shared_ptr<MediaLib::DeviceHandler> handler,
                                 std::shared_ptr<MediaLib::MetaDataStore> metadata)
{
    if (m_state != MediaLibStateCapturing || m_requestedState != 2 || !handler || !m_element || m_writerStuck)
        return;
    m_handler = std::move(handler);
    m_metadata = std::move(metadata);
    m_requestedState = 6;
    m_timer->start();
}

void MediaLibWorker::stop()
{
    m_requestedState = 0;
    m_timer->start();
}

void MediaLibWorker::stopRecord()
{
    // A take asked for that no tick has begun yet (a busy machine hands the
    // Record and Stop clicks over together) ends here: left, it would begin
    // at the next tick and run on, the user's Stop lost.
    if (takeRequested()) {
        dropRecordRequest();
        Q_EMIT recordStoppedBeforeStart();
        return;
    }
    // A take still waiting for its first picture is stopped too: ignoring the
    // stop would leave it to begin later, unseen.
    if (!isRecordingState(m_state) || m_state == MediaLibStateRecordStopping || m_requestedState != 6)
        return;
    m_requestedState = 2;
    m_timer->start();
}

void MediaLibWorker::onMediaLibRecordStarted()
{
    m_recordActive = true;
    tick();
}

void MediaLibWorker::onMediaLibRecordFinished()
{
    m_recordActive = false;
    // The writers a stop was given up on have finished their take.
    m_writerStuck = false;
    if (m_state == MediaLibStateRecordStarting) {
        // The graph finished a recording that never began: its files could
        // not be opened. Waiting for a start would wait for ever.
        dropRecordRequest();
        Q_EMIT recordStartFailed();
    } else if (m_state == MediaLibStateRecording && m_requestedState == 6) {
        // The recording ended by itself (out of file numbers, the encoder
        // lost its format, ...): leave the recording state so that the
        // palette stops showing a take that is no longer written.
        m_requestedState = 2;
    }
    tick();
}

void MediaLibWorker::releaseTake()
{
    m_takeStopConnection.disconnect();
    m_clip.reset();
    m_handler.reset();
    m_metadata.reset();
}

void MediaLibWorker::dropRecordRequest()
{
    releaseTake();
    if (m_requestedState == 6)
        m_requestedState = 2;
    setState(MediaLibStateCapturing);
}

bool MediaLibWorker::followElementStop()
{
    // An encoder whose input lost its format stops its input itself; the
    // palette would go on showing capture, and a Record would wait for a
    // picture that never comes.
    if (!m_element || !m_element->isInState(0))
        return false;
    releaseTake();
    m_requestedState = 0;
    setState(MediaLibStateOff);
    m_timer->stop();
    Q_EMIT captureLost();
    return true;
}

void MediaLibWorker::setState(MediaLibState state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

uint64_t MediaLibWorker::deviceDeliveries() const
{
    MediaLib::DeviceInput* input = m_handler ? m_handler->input() : nullptr;
    return input ? input->deliveries() : 0;
}

MediaLib::Recorder::PictureProgress MediaLibWorker::writerProgress() const
{
    return m_writerProgress ? m_writerProgress() : MediaLib::Recorder::PictureProgress();
}

void MediaLibWorker::tick()
{
    ++m_ticks;
    for (;;) {
        const MediaLibState before = m_state;
        step();
        if (m_state == before)
            break;
    }
}

void MediaLibWorker::step()
{
    switch (m_state) {
    case MediaLibStateOff:
        if (m_requestedState == 0) {
            m_timer->stop();
            return;
        }
        {
            std::shared_ptr<MediaLib::TimeLine> timeLine = MediaLib::TimeLine::create(m_format);
            if (!timeLine || !m_element) {
                m_requestedState = 0;
                return;
            }
            m_element->setCaptureTimeLine(timeLine);
            // Kept only weakly: the hub lets go of a posted message once
            // every element has handled it, so its going tells that the
            // start has been taken.
            auto start = std::make_shared<MediaLib::Messaging::Message>(MediaLib::Messaging::msgStartCapture);
            m_startMessage = start;
            m_element->postMessage(start);
        }
        setState(MediaLibStateCaptureStarting);
        return;
    case MediaLibStateCaptureStarting:
        if (m_element->isInState(1)) {
            setState(MediaLibStateCapturing);
        } else if (m_requestedState == 0) {
            // Switched off before capture ran: the stop goes after the start.
            m_element->stopCapture();
            setState(MediaLibStateCaptureStopping);
        } else if (m_startMessage.expired()) {
            // The element took the start but does not run: it stopped again
            // (its input went) before a tick saw it run. Waiting for it to
            // run would wait for ever, the palette showing capture starting.
            followElementStop();
        }
        return;
    case MediaLibStateCapturing:
        if (m_requestedState != 0 && followElementStop())
            return;
        if (m_requestedState == 6) {
            setState(MediaLibStateRecordPreparing);
        } else if (m_requestedState == 0) {
            m_element->stopCapture();
            setState(MediaLibStateCaptureStopping);
        }
        return;
    case MediaLibStateCaptureStopping:
        if (m_element->isInState(0))
            setState(MediaLibStateOff);
        return;
    case MediaLibStateRecordPreparing: {
        if (followElementStop())
            return;
        if (m_requestedState != 6) {
            dropRecordRequest();
            Q_EMIT recordStoppedBeforeStart();
            return;
        }
        if (!m_element->isReadyToRecord())
            return;
        std::shared_ptr<MediaLib::Clip> clip;
        if (MediaLib::Clip::createForRecording(m_metadata, clip) == 0 && clip) {
            m_clip = clip;
            // Listened to from before the start: the element may end the
            // take itself at any moment from then on.
            auto handedOver = std::make_shared<std::atomic<bool>>(false);
            m_takeHandedOver = handedOver;
            m_takeStopConnection =
                m_handler->recordStopped.connect([handedOver](MediaLib::Errors::Error) { *handedOver = true; });
            if (m_handler->startRecord(clip, false) == 0) {
                setState(MediaLibStateRecordStarting);
                return;
            }
        }
        dropRecordRequest();
        return;
    }
    case MediaLibStateRecordStarting:
        if (m_recordActive) {
            setState(MediaLibStateRecording);
        } else if (m_element->isInState(0)) {
            // The element stopped while the take waited for its first
            // picture (its input went, and it ended the take): no picture
            // will begin it, and no recorder will say that it ended. It is
            // disarmed, and capture goes off with the element; a restart the
            // element was making is stopped after it.
            m_handler->stopRecord(MediaLib::Errors::Success);
            m_element->stopCapture();
            followElementStop();
        } else if (m_requestedState != 6) {
            // Armed, but no picture began the take: disarm it. Should it have
            // begun meanwhile, its end is reported as any take's.
            m_handler->stopRecord(MediaLib::Errors::Success);
            dropRecordRequest();
            Q_EMIT recordStoppedBeforeStart();
        }
        return;
    case MediaLibStateRecording:
        if (m_requestedState == 2 || m_requestedState == 0) {
            m_handler->stopRecord(MediaLib::Errors::Success);
            m_clip.reset();
            m_stopping.start();
            m_stopDeliveries = deviceDeliveries();
            m_stopPicturesWritten = writerProgress().done;
            m_stopProgressTick = m_ticks;
            m_writerProgressTick = m_ticks;
            m_writerStill.start();
            m_stopForced = false;
            setState(MediaLibStateRecordStopping);
        }
        return;
    case MediaLibStateRecordStopping: {
        if (!m_recordActive) {
            m_takeStopConnection.disconnect();
            m_handler.reset();
            setState(MediaLibStateCapturing);
            return;
        }
        const bool handedOver = m_takeHandedOver && *m_takeHandedOver;
        const MediaLib::Recorder::PictureProgress written = writerProgress();
        const bool wrote = written.done != m_stopPicturesWritten;
        if (wrote) {
            m_stopPicturesWritten = written.done;
            m_writerProgressTick = m_ticks;
            m_writerStill.restart();
        }
        if (giveUpOnStalledWriter(written, handedOver || m_stopForced))
            return;
        if (!m_stopForced && !handedOver) {
            const uint64_t delivered = deviceDeliveries();
            if (delivered != m_stopDeliveries || wrote) {
                // Pictures still come: the device is behind (a busy
                // machine), not stopped, and owes what it is handing over.
                // Or the writer got on: a card whose frames it held gets
                // them back, and has its full wait to deliver again.
                m_stopDeliveries = delivered;
                m_stopProgressTick = m_ticks;
                m_stopping.restart();
            } else if (m_ticks != m_stopProgressTick && m_stopping.elapsed() >= m_stopWaitMs &&
                       !written.writerHolds()) {
                // The device stopped delivering: the take ends with what it
                // has. A recorder still writing what came (a busy machine,
                // a stuck disk) is no such device: a card's frames it holds
                // are frames the card cannot deliver, and forcing would
                // change nothing but blame the card.
                m_stopForced = true;
                m_handler->stopRecord(MediaLib::Errors::EncoderCallFailed);
            }
        }
        return;
    }
    }
}

bool MediaLibWorker::giveUpOnStalledWriter(const MediaLib::Recorder::PictureProgress& written, bool deviceOwesNothing)
{
    // Writers that hold pictures are waited for, as is the closing of the
    // files once the device owes nothing; a device still owed pictures has
    // its own wait.
    if (!written.writerHolds() && !deviceOwesNothing)
        return false;
    if (m_ticks == m_writerProgressTick || m_writerStill.elapsed() < m_writerStallMs)
        return false;
    // Nothing more is asked of the graph: whatever the stop sent now would
    // wait on the same disk. The take is the writers' to finish; capture
    // goes on, and the next take waits until they have.
    m_writerStuck = true;
    releaseTake();
    setState(MediaLibStateCapturing);
    Q_EMIT writerStalled();
    return true;
}
