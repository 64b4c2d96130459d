// The state machine through which the capture controller starts and stops
// capture and recording. Requests only say what is wanted; a 100 ms timer
// moves the machine on by what it tells the capture element and the device
// handler, and polls their answers on later ticks. It never blocks.
#pragma once

#include "MediaLibState.h"

#include "medialib/MediaFormat.h"
#include "medialib/Recorder.h"

#include <boost/signals2/connection.hpp>

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;

namespace MediaLib {
namespace Messaging {
class Message;
}
class Clip;
class DeviceHandler;
class MediaNode;
class MetaDataStore;
} // namespace MediaLib

// What the controller asks of its worker.
class CaptureWorker {
public:
    virtual ~CaptureWorker();
    virtual MediaLibState state() const = 0;
    // Capture with this format; ignored unless idle.
    virtual void start(const MediaLib::MediaFormat& format) = 0;
    // Record into a clip made from the metadata; only while capturing.
    virtual void startRecord(std::shared_ptr<MediaLib::DeviceHandler> handler,
                             std::shared_ptr<MediaLib::MetaDataStore> metadata) = 0;
    // No capture at all (a running recording is stopped first).
    virtual void stop() = 0;
    // Ends a recording, also one still waiting for its first picture or
    // asked for and not yet begun; capture goes on.
    virtual void stopRecord() = 0;
    // A take was asked for that the state does not show yet (the machine
    // has not moved on since): it is as good as recording.
    virtual bool takeRequested() const { return false; }
    // The take being stopped was ended without the pictures its device
    // still owed: the device stopped delivering.
    virtual bool stopWasForced() const { return false; }
    // A stop was given up on writers that got no further: the take is left
    // to them, and no other take starts before they have finished it.
    virtual bool writerStuck() const { return false; }
    // A take runs that a stop already ends (still finishing its file, or
    // not yet begun with the stop waiting): nothing else ends it.
    virtual bool takeEnding() const { return state() == MediaLibStateRecordStopping; }
};

class MediaLibWorker : public QObject, public CaptureWorker {
    Q_OBJECT
public:
    static constexpr int kTickMs = 100;
    // How long a stopping take may wait for what its device still owes it
    // without a picture coming before it is ended with what it has: the
    // device stopped delivering. Every picture that comes starts the wait
    // again, for a device behind time hands over what it owes, however
    // slowly a busy machine lets it. Once the capture element has handed the
    // stop on, the device owes nothing: what is left is the writing of what
    // came, which is waited for. So is a writer that holds pictures before
    // the hand-over: a card whose frames it holds has none left to deliver.
    static constexpr int kStopWaitMs = 10000;
    // How long a stopping take waits for writers that get no further: with
    // pictures they hold, or with closing its files once the device owes
    // nothing. Writing on a disk that hangs (a frozen file system, a network
    // share gone) never returns, and the stop would wait for ever. It is
    // given up then; every picture they finish starts the wait again. The
    // recorder's other ends of a take wait as long.
    static constexpr int kWriterStallMs = MediaLib::Recorder::kWriterStallMs;
    // How far the writers of the take have got with its pictures.
    using WriterProgress = std::function<MediaLib::Recorder::PictureProgress()>;

    MediaLibWorker(std::shared_ptr<MediaLib::MediaNode> captureElement, QObject* parent = nullptr);
    ~MediaLibWorker() override;

    MediaLibState state() const override { return m_state; }
    bool stopWasForced() const override { return m_stopForced && m_state == MediaLibStateRecordStopping; }
    bool writerStuck() const override { return m_writerStuck; }
    bool takeRequested() const override { return m_state == MediaLibStateCapturing && m_requestedState == 6; }
    bool takeEnding() const override
    {
        return m_state == MediaLibStateRecordStopping || (isRecordingState(m_state) && m_requestedState != 6);
    }
    void start(const MediaLib::MediaFormat& format) override;
    void startRecord(std::shared_ptr<MediaLib::DeviceHandler> handler,
                     std::shared_ptr<MediaLib::MetaDataStore> metadata) override;
    void stop() override;
    void stopRecord() override;

    int requestedState() const { return m_requestedState; }
    QTimer* timer() const { return m_timer; }
    bool isRecordActive() const { return m_recordActive; }
    const MediaLib::MediaFormat& captureFormat() const { return m_format; }
    // Tests shorten the wait for a device that stops delivering (0: a
    // single look without a picture).
    void setStopWaitMs(int ms) { m_stopWaitMs = ms; }
    // Tests shorten the wait for writers that get no further (0: a single
    // look after the one that saw them last get on).
    void setWriterStallMs(int ms) { m_writerStallMs = ms; }
    // Where the stop's wait learns how the writers get on; none: it sees
    // only the device.
    void setWriterProgress(WriterProgress progress) { m_writerProgress = std::move(progress); }
    MediaLib::Recorder::PictureProgress writerProgress() const;

Q_SIGNALS:
    void stateChanged(MediaLibState state);
    // The graph finished the recording before it began: its files could
    // not be opened.
    void recordStartFailed();
    // A recording stopped before its first picture: nothing was written.
    void recordStoppedBeforeStart();
    // The capture element stopped by itself (its input lost its format):
    // capture is off, and a take waiting for its first picture was dropped.
    void captureLost();
    // A stop was given up: the take's writers got no further for the
    // writer wait. Capture goes on; writerStuck holds until they finish.
    void writerStalled();

public Q_SLOTS:
    void onMediaLibRecordStarted();
    void onMediaLibRecordFinished();

private Q_SLOTS:
    void tick();

private:
    void step();
    void setState(MediaLibState state);
    // Lets go of the take's clip, handler and metadata and stops listening to it.
    void releaseTake();
    // Back to capturing without the recording that was asked for.
    void dropRecordRequest();
    // Capture was asked for, but the element no longer runs: off, as it is.
    bool followElementStop();
    // Pictures the take's device has handed over so far.
    uint64_t deviceDeliveries() const;
    // The stop's wait for the writers: true when it was given up.
    bool giveUpOnStalledWriter(const MediaLib::Recorder::PictureProgress& written, bool deviceOwesNothing);

    MediaLibState m_state = MediaLibStateOff;
    int m_requestedState = 0;
    QTimer* m_timer;
    std::shared_ptr<MediaLib::MediaNode> m_element;
    MediaLib::MediaFormat m_format;
    std::shared_ptr<MediaLib::DeviceHandler> m_handler;
    std::shared_ptr<MediaLib::MetaDataStore> m_metadata;
    std::shared_ptr<MediaLib::Clip> m_clip;
    // The start posted to the element: gone once the element has taken it.
    std::weak_ptr<MediaLib::Messaging::Message> m_startMessage;
    bool m_recordActive = false;
    // Since the stop, or the last picture that came after it.
    QElapsedTimer m_stopping;
    uint64_t m_stopDeliveries = 0;
    uint64_t m_stopPicturesWritten = 0;
    WriterProgress m_writerProgress;
    // The tick that last saw a picture come (or the stop go out): the wait
    // ends no sooner than a later one that sees none.
    uint64_t m_stopProgressTick = 0;
    uint64_t m_ticks = 0;
    int m_stopWaitMs = kStopWaitMs;
    bool m_stopForced = false;
    // Since the stop, or the last picture the writers finished after it;
    // and the tick that saw it.
    QElapsedTimer m_writerStill;
    uint64_t m_writerProgressTick = 0;
    int m_writerStallMs = kWriterStallMs;
    bool m_writerStuck = false;
    // Set (on whichever thread ends it) once the capture element has ended
    // the take towards the recorder: the device owes it nothing more.
    std::shared_ptr<std::atomic<bool>> m_takeHandedOver;
    boost::signals2::scoped_connection m_takeStopConnection;
};
