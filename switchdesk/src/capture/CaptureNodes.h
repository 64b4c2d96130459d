// The two small graph nodes through which the capture controller hears the
// media library: the pipeline state node turns the recording messages of the
// hub into Qt signals, the streaming sink ends an encoder's graph and paces
// its frame times into one signal per frame.
#pragma once

#include "MediaLibState.h"

#include "medialib/AudioNodes.h"
#include "medialib/MediaNode.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QTimer;

class PipelineStateNode : public QObject, public MediaLib::MediaNode {
    Q_OBJECT
public:
    PipelineStateNode() : MediaLib::MediaNode(3) {}
    bool isSource() const override { return false; }
    bool isInState(int) const override { return true; }
    // Runs on the thread that dispatches the hub's messages.
    bool handleMessage(const MediaLib::Messaging::MessagePtr& message) override;
    // Takes finished so far; a thread that cannot wait for the signal (the
    // controller going away) waits here for the next one, at most ms.
    int finishedCount() const;
    bool waitForFinishAfter(int count, int ms);

Q_SIGNALS:
    // onlyTheLastSound: all the disk refused was the sound still queued when
    // the take ended; its pictures are whole.
    void diskFull(bool onlyTheLastSound);
    void recordStarted();
    // error: the media library's code for how the take ended (0 a normal
    // end); closeError: non-zero when its file could not be finished;
    // systemError: the system's reason (errno) of the take's first failed
    // file call, 0 when none.
    void recordFinished(int error, int closeError, int systemError);
    void frameDropped();
    // The capture device would not start: nothing is captured.
    void inputRefused();

private:
    mutable std::mutex m_finishMutex;
    std::condition_variable m_finishChanged;
    int m_finished = 0;
};

class StreamingAVSinkNode : public QObject, public MediaLib::MediaNode {
    Q_OBJECT
public:
    // At most this many frame times wait for the ticker.
    static constexpr int kMaxQueued = 10;

    StreamingAVSinkNode();
    bool isSource() const override { return false; }
    bool isInState(int) const override { return true; }
    // Runs on the thread that delivers packets; nothing is passed on.
    void deliver(const MediaLib::MediaPacketPtr& packet) override;

    int queuedCount() const;
    bool isTickerRunning() const { return m_tickerRunning.load(); }
    QTimer* ticker() const { return m_ticker; }

Q_SIGNALS:
    void frameFromStreaming(MediaLib::MediaTime mediaTime);

public Q_SLOTS:
    void onStateChanged(MediaLibState state);

protected Q_SLOTS:
    void startTicker(int ms);
    void onTimerTick();

private:
    mutable std::mutex m_mutex;
    QList<MediaLib::MediaTime> m_queue;
    MediaLib::MediaTime m_lastFrameTime{0, MediaLib::defaultTimeScale};
    // Written on the GUI thread, read by the delivering thread.
    std::atomic<bool> m_tickerRunning{false};
    QTimer* m_ticker;
};

std::shared_ptr<PipelineStateNode> makePipelineStateNode();
std::shared_ptr<StreamingAVSinkNode> makeStreamingAVSinkNode();
std::shared_ptr<MediaLib::VUMeterNode> makeVUMeterNode(MediaLib::VUMeterNode::Callback callback, bool immediate,
                                                       intptr_t context);

std::shared_ptr<PipelineStateNode> asPipelineStateNode(const std::shared_ptr<MediaLib::MediaNode>& node);
std::shared_ptr<StreamingAVSinkNode> asStreamingAVSinkNode(const std::shared_ptr<MediaLib::MediaNode>& node);
std::shared_ptr<MediaLib::VUMeterNode> asVUMeterNode(const std::shared_ptr<MediaLib::MediaNode>& node);
