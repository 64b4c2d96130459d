// The capture graph's small nodes: the pipeline state node turns recording
// messages into Qt signals, and the streaming sink paces delivered frames out
// on a timer; with their factory and cast helpers.
#include "CaptureNodes.h"

#include "medialib/Messages.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

using namespace MediaLib;

bool PipelineStateNode::handleMessage(const Messaging::MessagePtr& message)
{
    if (!message)
        return false;
    switch (message->id) {
    case Messaging::msgRecordFinished: {
        // The recorder says how the take ended; a bare message is a normal end.
        const auto* finished = Messaging::messageAs<Messaging::RecordFinishedMessage>(message);
        const int closeError = finished ? int(finished->third) : int(Errors::Success);
        {
            std::lock_guard<std::mutex> lock(m_finishMutex);
            ++m_finished;
        }
        m_finishChanged.notify_all();
        Q_EMIT recordFinished(finished ? int(finished->second) : int(Errors::Success), closeError,
                              finished ? finished->systemError : 0);
        break;
    }
    case Messaging::msgFramesDropped:
        Q_EMIT frameDropped();
        break;
    case Messaging::msgDiskFull: {
        const auto* full = Messaging::messageAs<Messaging::DiskFullMessage>(message);
        Q_EMIT diskFull(full && full->onlyTheLastSound);
        break;
    }
    case Messaging::msgRecordStarted:
        Q_EMIT recordStarted();
        break;
    case Messaging::msgInputRefused:
        Q_EMIT inputRefused();
        break;
    default:
        break;
    }
    return false;
}

int PipelineStateNode::finishedCount() const
{
    std::lock_guard<std::mutex> lock(m_finishMutex);
    return m_finished;
}

bool PipelineStateNode::waitForFinishAfter(int count, int ms)
{
    std::unique_lock<std::mutex> lock(m_finishMutex);
    return m_finishChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_finished != count; });
}

StreamingAVSinkNode::StreamingAVSinkNode() : MediaNode(2), m_ticker(new QTimer(this))
{
    for (uint32_t codec : {audioPcm8, audioPcm16, audioPcm24, audioPcm32}) {
        AudioFormat format;
        format.codec = codec;
        format.channelCount = 16;
        format.sampleRate = 48000;
        m_acceptedAudioFormats.push_back(format);
    }
    connect(m_ticker, &QTimer::timeout, this, &StreamingAVSinkNode::onTimerTick);
}

void StreamingAVSinkNode::deliver(const MediaPacketPtr& packet)
{
    if (!packet || !packet->isVideo() || packet->streams().empty())
        return;
    const MediaData& first = packet->streams().begin()->second;
    const MediaTime t = first.startTime;
    bool emptied = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (t.scale != m_lastFrameTime.scale || t.value < m_lastFrameTime.value) {
            m_queue.clear();
            emptied = true;
        }
        m_lastFrameTime = t;
        m_queue.append(t);
    }
    if (!m_tickerRunning.load() || emptied) {
        const int ms = int(MediaTime(first.duration, t.scale).inScale(1000));
        QMetaObject::invokeMethod(
            this, [this, ms] { startTicker(ms); }, Qt::QueuedConnection);
    }
}

int StreamingAVSinkNode::queuedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

void StreamingAVSinkNode::startTicker(int ms)
{
    m_tickerRunning = true;
    m_ticker->setInterval(ms);
    m_ticker->start();
}

void StreamingAVSinkNode::onTimerTick()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_queue.isEmpty())
        Q_EMIT frameFromStreaming(m_queue.takeFirst());
    while (m_queue.size() > kMaxQueued)
        Q_EMIT frameFromStreaming(m_queue.takeFirst());
}

void StreamingAVSinkNode::onStateChanged(MediaLibState state)
{
    if (state == MediaLibStateOff && m_tickerRunning) {
        m_tickerRunning = false;
        m_ticker->stop();
    }
}

namespace {

// The media hub drops an element's last reference on its own deleting thread.
// A QObject must die on the thread it lives in: its timers are registered
// there, and one destroyed elsewhere stays registered and fires on freed
// memory. So the last owner hands the object back to its thread.
template <class T>
std::shared_ptr<T> createQObjectElement()
{
    std::shared_ptr<T> element(new T, [](T* node) {
        if (node->thread() == QThread::currentThread())
            delete node;
        else
            node->deleteLater();
    });
    element->createHub(element);
    element->setSelf(element);
    return element;
}

} // namespace

std::shared_ptr<PipelineStateNode> makePipelineStateNode() { return createQObjectElement<PipelineStateNode>(); }

std::shared_ptr<StreamingAVSinkNode> makeStreamingAVSinkNode() { return createQObjectElement<StreamingAVSinkNode>(); }

std::shared_ptr<VUMeterNode> makeVUMeterNode(VUMeterNode::Callback callback, bool immediate, intptr_t context)
{
    return createElement<VUMeterNode>(std::move(callback), immediate, context);
}

std::shared_ptr<PipelineStateNode> asPipelineStateNode(const std::shared_ptr<MediaNode>& node)
{
    return std::dynamic_pointer_cast<PipelineStateNode>(node);
}

std::shared_ptr<StreamingAVSinkNode> asStreamingAVSinkNode(const std::shared_ptr<MediaNode>& node)
{
    return std::dynamic_pointer_cast<StreamingAVSinkNode>(node);
}

std::shared_ptr<VUMeterNode> asVUMeterNode(const std::shared_ptr<MediaNode>& node)
{
    return std::dynamic_pointer_cast<VUMeterNode>(node);
}
