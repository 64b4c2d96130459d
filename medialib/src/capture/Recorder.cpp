// The recorder: a running recording's packets converted to each clip
// stream's file format and handed to its writer in submission order.
#include "medialib/Recorder.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "medialib/Clip.h"
#include "medialib/FileWriter.h"
#include "medialib/MetaData.h"
#include "medialib/TimeLine.h"

namespace MediaLib {

using namespace Messaging;

namespace {
// What tells of a write that failed while recording: a full disk, a file
// that can grow no further (`systemError` EFBIG: every later write would
// fail the same way), a writer given more than its format can say and a
// sequence out of numbers name the stream's file (the capture node ends the
// take on them); anything else is one dropped frame. None for a success.
MessagePtr writeFailureMessage(int result, const std::u16string& failingName, bool lastSoundOnly = false,
                               int systemError = 0)
{
    if (result != 0 && systemError == EFBIG)
        return std::make_shared<FileFullMessage>(failingName);
    if (result == Errors::TooLargeForFile)
        return std::make_shared<TooLargeForFileMessage>(failingName);
    if (result == Errors::DiskFull)
        return std::make_shared<DiskFullMessage>(failingName, lastSoundOnly);
    if (result == Errors::OutOfFileNumbers)
        return std::make_shared<OutOfFileNumbersMessage>(failingName);
    if (result != 0)
        return std::make_shared<FramesDroppedMessage>(1, -1.0);
    return nullptr;
}

// Sound goes to every writer of the clip, and the ones without sound take it
// without fault: their success must not hide the main writer's failure.
void keepFirstFailure(int& result, int written)
{
    if (result == 0)
        result = written;
}
} // namespace

template <class Call>
int Recorder::keepReason(Take& take, Call call)
{
    // Cleared first: a failure that is not the system's leaves no reason.
    errno = 0;
    const int result = call();
    const int reason = errno;
    if (result != 0 && take.systemError == 0)
        take.systemError = reason;
    if (result != 0)
        take.lastSystemError = reason;
    return result;
}

// ---- Encoder -------------------------------------------------------------------

Encoder::EncodingRequest::EncodingRequest(const MediaPacket& source)
    : MediaPacket(source.ownerId, source.sequenceNumber, source.flags, source.timing)
{
    for (const auto& s : source.streams())
        streams()[s.first] = s.second;
}

Encoder::~Encoder() { dropChain(); }

std::shared_ptr<Encoder> Encoder::create() { return createElement<Encoder>(); }

void Encoder::setCallbacks(RequestDone requestDone, Drained drained)
{
    std::lock_guard<std::mutex> lock(m_callbackLock);
    m_requestDone = std::move(requestDone);
    m_drained = std::move(drained);
}

void Encoder::dropChain()
{
    std::shared_ptr<MediaNode> head;
    {
        std::lock_guard<std::mutex> lock(m_encoderLock);
        head = std::move(m_chainHead);
    }
    // The chain's nodes joined the encoder's hub; they go with it.
    (void)head;
}

void Encoder::reset(const MediaFormat&, const std::shared_ptr<FileWriter>&, uint16_t channelMask)
{
    std::lock_guard<std::mutex> lock(m_encoderLock);
    m_channelMask = channelMask;
    // An end an earlier take waited for is not this take's.
    m_finishPending = false;
    m_chainHead.reset();
    m_sourceFormat = MediaFormat();
    m_hasSource = false;
}

bool Encoder::submit(const MediaPacketPtr& packet, const std::shared_ptr<FileWriter>& writer)
{
    if (!packet || !writer || packet->streams().empty())
        return false;
    std::shared_ptr<EncodingRequest> request;
    std::shared_ptr<MediaNode> head;
    {
        std::unique_lock<std::mutex> lock(m_encoderLock);
        MediaFormat candidate = m_sourceFormat;
        bool changed = !m_hasSource;
        const MediaData& first = packet->streams().begin()->second;
        if (packet->flags & flagVideo) {
            const ImageFormat& a = first.format.image;
            const ImageFormat& b = candidate.image;
            if (a.codec != b.codec || (a.flags & 0xF) != (b.flags & 0xF) || a.width != b.width ||
                a.height != b.height) {
                candidate.image = a;
                changed = true;
            }
        } else if (packet->flags & flagAudio) {
            const AudioFormat& a = first.format.audio;
            AudioFormat& b = candidate.audio;
            if (a.codec != b.codec || a.channelCount != b.channelCount || a.sampleRate != b.sampleRate ||
                a.bigEndian != b.bigEndian) {
                b.codec = a.codec;
                b.channelCount = a.channelCount;
                b.sampleRate = a.sampleRate;
                b.bigEndian = a.bigEndian;
                b.encodingParameters = a.encodingParameters;
                changed = true;
            }
        }
        if (changed) {
            std::shared_ptr<MediaNode> chainFirst, chainLast;
            if (createAudioConversionChain(writer, candidate, writer->targetFormat(), chainFirst, chainLast) != 0 ||
                !chainFirst) {
                // No conversion for this format: the packet is dropped; the next one tries again.
                return false;
            }
            chainFirst->sendMessage(std::make_shared<ChannelMaskMessage>(m_channelMask));
            chainLast->setDownstream(std::static_pointer_cast<MediaNode>(self()));
            m_chainHead = chainFirst;
            m_chainTail = chainLast;
            m_sourceFormat = candidate;
            m_hasSource = true;
        }
        request = std::make_shared<EncodingRequest>(*packet);
        request->writer = writer;
        request->chainHead = m_chainHead;
        request->chainTail = m_chainTail;
        m_requestQueue.push_back(request);
        head = m_chainHead;
    }
    if (head)
        head->deliver(request);
    else
        deliver(request);
    return true;
}

void Encoder::deliver(const MediaPacketPtr& packet)
{
    auto request = std::dynamic_pointer_cast<EncodingRequest>(packet);
    if (!request)
        return;
    {
        std::lock_guard<std::mutex> lock(request->requestLock);
        request->converted = true;
    }
    RequestDone requestDone;
    Drained drained;
    {
        std::lock_guard<std::mutex> lock(m_callbackLock);
        requestDone = m_requestDone;
        drained = m_drained;
    }
    bool emptied = false;
    {
        std::unique_lock<std::mutex> lock(m_encoderLock);
        if (m_draining)
            return; // the thread that drains picks it up
        m_draining = true;
        while (!m_requestQueue.empty()) {
            auto front = m_requestQueue.front();
            {
                std::lock_guard<std::mutex> requestLock(front->requestLock);
                if (!front->converted)
                    break;
            }
            m_requestQueue.pop_front();
            lock.unlock();
            // The chain is no longer needed by this request.
            front->chainHead.reset();
            front->chainTail.reset();
            if (requestDone)
                requestDone(front);
            lock.lock();
        }
        m_draining = false;
        emptied = m_requestQueue.empty() && m_finishPending;
        if (emptied)
            m_finishPending = false;
    }
    if (emptied && drained)
        drained();
}

bool Encoder::finishWhenDrained()
{
    std::lock_guard<std::mutex> lock(m_encoderLock);
    // A request taken off the queue may still be on its way to the writer:
    // the thread handing it over reports the end once it is done.
    if (m_requestQueue.empty() && !m_draining)
        return true;
    m_finishPending = true;
    return false;
}

// ---- Recorder ------------------------------------------------------------------

namespace {
std::atomic<int> g_writerStallMs{Recorder::kWriterStallMs};
} // namespace

void Recorder::setWriterStallMs(int ms) { g_writerStallMs = ms < 0 ? 0 : ms; }
int Recorder::writerStallMs() { return g_writerStallMs; }

Recorder::Deadline Recorder::stallDeadline()
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(writerStallMs());
}

Recorder::Deadline Recorder::endDeadline() const
{
    if (m_pictures->writersGivenUp.load(std::memory_order_acquire))
        return std::chrono::steady_clock::now();
    return stallDeadline();
}

namespace {
// Every recorder's takes whose files are not finished yet, each with the
// tally that says whether its writers were given up on. Never destroyed: a
// closing thread may end while the program's statics go.
struct UnfinishedTakes {
    std::mutex mutex;
    std::condition_variable changed;
    std::list<std::shared_ptr<Recorder::PictureTally>> takes;
    bool waitedFor(const std::shared_ptr<Recorder::PictureTally>& tally) const
    {
        return !tally->writersGivenUp.load(std::memory_order_acquire);
    }
};
UnfinishedTakes& unfinishedTakeList()
{
    static auto* list = new UnfinishedTakes;
    return *list;
}
} // namespace

class Recorder::Unfinished {
public:
    explicit Unfinished(std::shared_ptr<PictureTally> tally)
    {
        UnfinishedTakes& list = unfinishedTakeList();
        std::lock_guard<std::mutex> lock(list.mutex);
        m_entry = list.takes.insert(list.takes.end(), std::move(tally));
    }
    ~Unfinished()
    {
        UnfinishedTakes& list = unfinishedTakeList();
        {
            std::lock_guard<std::mutex> lock(list.mutex);
            list.takes.erase(m_entry);
        }
        list.changed.notify_all();
    }
    Unfinished(const Unfinished&) = delete;
    Unfinished& operator=(const Unfinished&) = delete;

private:
    std::list<std::shared_ptr<PictureTally>>::iterator m_entry;
};

bool Recorder::waitForUnfinishedTakes(int ms)
{
    UnfinishedTakes& list = unfinishedTakeList();
    std::unique_lock<std::mutex> lock(list.mutex);
    return list.changed.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [&] {
        return std::none_of(list.takes.begin(), list.takes.end(),
                            [&](const std::shared_ptr<PictureTally>& t) { return list.waitedFor(t); });
    });
}

int Recorder::unfinishedTakes()
{
    UnfinishedTakes& list = unfinishedTakeList();
    std::lock_guard<std::mutex> lock(list.mutex);
    return int(std::count_if(list.takes.begin(), list.takes.end(),
                             [&](const std::shared_ptr<PictureTally>& t) { return list.waitedFor(t); }));
}

void Recorder::giveUpOnWriters()
{
    m_pictures->writersGivenUp.store(true, std::memory_order_release);
    // A wait for unfinished takes no longer waits for this one.
    UnfinishedTakes& list = unfinishedTakeList();
    {
        std::lock_guard<std::mutex> lock(list.mutex);
    }
    list.changed.notify_all();
}

Recorder::Recorder()
{
    setState(0);
    m_encoder = Encoder::create();
    startWorkers();
}

Recorder::~Recorder()
{
    // No packet work runs here: it holds the recorder while it writes.
    stopWorkers();
    // A graph torn down in the middle of a take (the program closes) still
    // leaves complete files behind, unless the disk no longer answers.
    stopRecording();
    if (m_encoder) {
        m_encoder->setCallbacks({}, {});
        m_encoder->shutdownHub();
    }
}

std::shared_ptr<Recorder> Recorder::create()
{
    auto recorder = createElement<Recorder>();
    std::weak_ptr<Recorder> weak = recorder;
    recorder->m_encoder->setCallbacks(
        [weak](const MediaPacketPtr& p) {
            if (auto r = weak.lock())
                r->writeRequest(p);
        },
        [weak] {
            if (auto r = weak.lock())
                r->finish(Errors::Success);
        });
    return recorder;
}

void Recorder::detach()
{
    stopRecording();
    {
        // A take left to writers that hang keeps its encoder: their thread
        // may be one of its conversion chain's, which going would wait for.
        // It goes with the recorder, once they have returned.
        std::lock_guard<std::mutex> lock(m_leftLock);
        if (m_leftToWriters)
            return;
    }
    std::shared_ptr<Encoder> encoder;
    {
        // The packet work reads the encoder under the state lock.
        std::unique_lock<std::recursive_timed_mutex> lock(m_stateLock, std::defer_lock);
        if (lock.try_lock_until(endDeadline()))
            encoder = std::atomic_exchange(&m_encoder, std::shared_ptr<Encoder>());
    }
    if (encoder) {
        encoder->setCallbacks({}, {});
        encoder->shutdownHub();
    }
}

bool Recorder::handleMessage(const MessagePtr& message)
{
    ProcessNode::handleMessage(message);
    if (auto m = messageAs<ChannelMaskMessage>(message)) {
        m_channelMask = m->value;
    } else if (auto m = messageAs<NumberingModeMessage>(message)) {
        m_numberingMode = m->value;
    } else if (auto m = messageAs<TimeLineMessage>(message)) {
        // A new time line (the capture starts again) ends a take still
        // running; the user hears of it as of any take that ended.
        endTake({EndReport::TimeLine, Errors::TimeLineChanged}, true);
        std::lock_guard<std::mutex> lock(m_formatLock);
        if (m->value)
            m_timelineFormat = m->value->format();
    } else if (auto m = messageAs<StartRecordMessage>(message)) {
        m->third = startRecording(m->first, m->second);
    } else if (auto m = messageAs<StopRecordMessage>(message)) {
        if (isInState(1))
            requestStop(m->first, m->second);
    }
    return false;
}

Errors::Error Recorder::createWriters(const std::shared_ptr<Clip>& clip)
{
    m_take.writers.clear();
    if (!clip)
        return Errors::Refused;
    const int mainIndex = clip->mainStreamIndex();
    int index = -1;
    while (clip->nextSelectedStream(index, index)) {
        auto stream = clip->stream(index);
        if (!stream)
            continue;
        stream->setSequencePrefix(stream->metadata()->clipName() + u".");
        MediaFormat format = stream->format();
        if (index != mainIndex)
            format.audio.clear(); // only the main stream records sound
        std::shared_ptr<FileWriter> writer;
        const Errors::Error created = FileWriter::create(format, writer);
        // A stream without a writer fails the start: recording it partly would lose it silently.
        if (created != Errors::Success || !writer) {
            m_take.writers.clear();
            return created != Errors::Success ? created : Errors::CannotMake;
        }
        writer->setNumberingMode(m_numberingMode);
        m_take.writers[index] = writer;
    }
    return m_take.writers.empty() ? Errors::Refused : Errors::Success;
}

Errors::Error Recorder::openWriters(const std::shared_ptr<Clip>& clip)
{
    Errors::Error first = Errors::Success;
    for (auto& w : m_take.writers) {
        const int result = keepReason(m_take, [&] { return w.second->setStream(clip->stream(w.first)); });
        if (result != 0 && first == Errors::Success)
            first = Errors::Error(result);
    }
    return first;
}

Errors::Error Recorder::startRecording(unsigned ownerId, const std::shared_ptr<Clip>& clip)
{
    const Deadline deadline = stallDeadline();
    std::unique_lock<std::recursive_timed_mutex> lock(m_stateLock, std::defer_lock);
    std::unique_lock<std::timed_mutex> writeLock(m_writeLock, std::defer_lock);
    if (!lock.try_lock_until(deadline) || !writeLock.try_lock_until(deadline)) {
        // The writers of the last take still hang on the disk: this take
        // cannot begin, and ends as a start that failed.
        postMessage(std::make_shared<RecordFinishedMessage>(std::vector<std::shared_ptr<Clip>>{}, Errors::Refused,
                                                            Errors::Success));
        return Errors::Refused;
    }
    // A take left to writers that have returned meanwhile ends first.
    std::optional<End> left;
    {
        std::lock_guard<std::mutex> leftLock(m_leftLock);
        left = std::exchange(m_leftToWriters, std::nullopt);
    }
    if (left && (m_take.clip || !m_take.writers.empty()))
        closeTake(takeOut(), *left, deadline);
    // Whatever an earlier take's writers were given up on, this one is waited for.
    m_pictures->writersGivenUp.store(false, std::memory_order_release);
    Errors::Error error;
    {
        // Late requests of an earlier recording read the clip and the writers under this lock.
        m_timecodeTaken = false;
        m_take.wroteMedia = false;
        m_take.pendingAudio.clear();
        m_recordOwnerId = ownerId;
        {
            std::lock_guard<std::mutex> stopLock(m_stopLock);
            m_stopOwnerId = 0;
        }
        m_take.clip = clip;
        m_take.unfinished = std::make_shared<Unfinished>(m_pictures);
        error = createWriters(clip);
        if (error == Errors::Success) {
            auto main = m_take.writers.find(clip->mainStreamIndex());
            if (main == m_take.writers.end() || !m_encoder) { // no main stream, or retired: nothing can record
                error = Errors::Refused;
            } else {
                std::lock_guard<std::mutex> formatLock(m_formatLock);
                m_encoder->reset(m_timelineFormat, main->second, m_channelMask);
            }
        }
        if (error == Errors::Success)
            error = openWriters(clip);
    }
    writeLock.unlock();
    if (error == Errors::Success) {
        setState(1);
        postMessage(msgRecordStarted);
    } else {
        requestStop(0, error);
    }
    return error;
}

void Recorder::requestStop(unsigned ownerId, Errors::Error error)
{
    if (error != Errors::Success) {
        finish(error);
        return;
    }
    // Not under m_stateLock: the packet work holds it while it writes, and
    // a disk that hangs would hold the stop (and whoever sent it) with it.
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_stopOwnerId = ownerId;
    m_stopSeenOnAudio = m_stopSeenOnVideo = m_stopCrossing = false;
}

void Recorder::finish(Errors::Error error)
{
    // A take left to its writers ends as the end that left it, once they
    // have written what they held (its encoder drained).
    std::optional<End> left;
    {
        std::lock_guard<std::mutex> lock(m_leftLock);
        left = std::exchange(m_leftToWriters, std::nullopt);
    }
    endTake(left ? *left : End{EndReport::Finished, error}, false);
}

Errors::Error Recorder::stopRecording() { return endTake({EndReport::None, Errors::Success}, true); }

Errors::Error Recorder::endTake(const End& end, bool onlyWhileRecording)
{
    const Deadline deadline = endDeadline();
    std::unique_lock<std::recursive_timed_mutex> lock(m_stateLock, std::defer_lock);
    if (!lock.try_lock_until(deadline))
        return leaveToWriters(end);
    if (onlyWhileRecording && isInState(0))
        return Errors::Success;
    std::unique_lock<std::timed_mutex> writeLock(m_writeLock, std::defer_lock);
    if (!writeLock.try_lock_until(deadline))
        return leaveToWriters(end);
    auto take = takeOut();
    writeLock.unlock();
    lock.unlock();
    return closeTake(std::move(take), end, deadline);
}

std::shared_ptr<Recorder::Take> Recorder::takeOut()
{
    // Under both locks: no writer hangs any more.
    m_pictures->writersGivenUp.store(false, std::memory_order_release);
    setState(0);
    auto take = std::make_shared<Take>(std::move(m_take));
    m_take = Take();
    m_recordOwnerId = 0;
    std::lock_guard<std::mutex> stopLock(m_stopLock);
    m_stopOwnerId = 0;
    return take;
}

Errors::Error Recorder::leaveToWriters(const End& end)
{
    {
        std::lock_guard<std::mutex> lock(m_leftLock);
        // The first end is the one told; a later one (the graph closing)
        // changes nothing of it.
        if (m_leftToWriters)
            return Errors::WriteFailed;
        m_leftToWriters = end;
        m_leftUntilDrained = true;
    }
    // Packets that come now are not the take's any more (processPacket);
    // what the writers hold they still write, and the encoder's drain ends
    // the take. Without an encoder, the first writer that returns ends it.
    const std::shared_ptr<Encoder> encoder = std::atomic_load(&m_encoder);
    if (!encoder || encoder->finishWhenDrained()) {
        std::lock_guard<std::mutex> lock(m_leftLock);
        m_leftUntilDrained = false;
    }
    // The writers may have returned while this end gave up on them.
    endTakeLeftToWriters();
    return Errors::WriteFailed;
}

void Recorder::endTakeLeftToWriters()
{
    {
        std::lock_guard<std::mutex> lock(m_leftLock);
        // Ended by the encoder's drain (finish) instead.
        if (!m_leftToWriters || m_leftUntilDrained)
            return;
    }
    // Whoever still holds a lock ends it when letting go.
    std::unique_lock<std::recursive_timed_mutex> lock(m_stateLock, std::try_to_lock);
    if (!lock)
        return;
    std::unique_lock<std::timed_mutex> writeLock(m_writeLock, std::try_to_lock);
    if (!writeLock)
        return;
    std::optional<End> end;
    {
        std::lock_guard<std::mutex> leftLock(m_leftLock);
        end = std::exchange(m_leftToWriters, std::nullopt);
    }
    // The take may have ended meanwhile by its own means (its stop came
    // through once the writers returned): nothing is left to end.
    if (!end || (!m_take.clip && m_take.writers.empty()))
        return;
    auto take = takeOut();
    writeLock.unlock();
    lock.unlock();
    closeTake(std::move(take), *end, endDeadline());
}

Recorder::Closed Recorder::closeFiles(Take& take)
{
    Closed closed;
    // The sound still queued at a stop goes in last.
    closed.flushed = flushAudio(take, true);
    if (closed.flushed != Errors::Success && take.clip)
        closed.mainName = streamFileName(take, take.clip->mainStreamIndex());
    for (auto& w : take.writers) {
        const int result = keepReason(take, [&] { return w.second->close(); });
        if (result != 0 && closed.closeResult == Errors::Success)
            closed.closeResult = Errors::Error(result);
    }
    take.writers.clear();
    take.pendingAudio.clear();
    // Only a recording that never reached its files is removed (an empty
    // file is no take, and would not play); whatever was recorded stays on
    // disk, and the code tells what went wrong.
    if (!take.wroteMedia && take.clip)
        take.clip->deleteFiles();
    closed.clip = std::move(take.clip);
    closed.systemError = take.systemError;
    return closed;
}

Errors::Error Recorder::closeTake(std::shared_ptr<Take> take, const End& end, Deadline deadline)
{
    struct Closing {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Closed> closed;
        bool leftToCloser = false;
    };
    auto closing = std::make_shared<Closing>();
    // Null while the recorder goes: nothing is told then.
    const std::weak_ptr<Recorder> weak = std::static_pointer_cast<Recorder>(self());
    auto close = [take = std::move(take), closing, weak, end]() mutable {
        Closed closed = closeFiles(*take);
        take.reset();
        std::unique_lock<std::mutex> lock(closing->mutex);
        if (!closing->leftToCloser) {
            closing->closed = std::move(closed);
            closing->done.notify_all();
            return;
        }
        lock.unlock();
        if (auto recorder = weak.lock())
            recorder->report(closed, end);
    };
    // Closing writes (indexes, headers): on a disk that hangs it would hold
    // whoever ends the take, so it runs on a thread of its own.
    try {
        std::thread(std::move(close)).detach();
    } catch (const std::system_error&) {
        return Errors::CannotMake;
    }
    std::unique_lock<std::mutex> lock(closing->mutex);
    if (!closing->done.wait_until(lock, deadline, [&] { return closing->closed.has_value(); })) {
        closing->leftToCloser = true;
        return Errors::WriteFailed;
    }
    const Closed closed = std::move(*closing->closed);
    lock.unlock();
    report(closed, end);
    return closed.closeResult;
}

void Recorder::report(const Closed& closed, const End& end)
{
    if (end.report == EndReport::None)
        return;
    std::vector<std::shared_ptr<Clip>> clips;
    if (closed.clip)
        clips.push_back(closed.clip);
    Errors::Error error = end.error;
    // When the disk has no room left for the last sound, the take lost its
    // end, and the user hears of it as of any write of the take that
    // failed (an end for another reason has its own report). Posted, not
    // sent: it reaches everyone before the end's report, and nothing is
    // called here under the state lock.
    if (error == Errors::Success)
        if (auto failed = writeFailureMessage(closed.flushed, closed.mainName, true))
            postMessage(failed);
    if (error == Errors::Success)
        error = closed.closeResult;
    postMessage(std::make_shared<RecordFinishedMessage>(clips, error, closed.closeResult, closed.systemError));
}

Errors::Error Recorder::processPacket(const MediaPacketPtr& packet)
{
    // Held while the packet is worked on: a write that hangs keeps the
    // recorder, which goes once the disk answers, on this thread, instead
    // of holding whoever lets go of it last.
    const std::shared_ptr<MediaNode> keep = self();
    if (!keep)
        return Errors::TookCharge;
    {
        std::lock_guard<std::recursive_timed_mutex> lock(m_stateLock);
        processPacketLocked(packet);
    }
    endTakeLeftToWriters();
    return Errors::TookCharge;
}
void Recorder::processPacketLocked(const MediaPacketPtr& packet)
{
    if (!packet || isInState(0) || (packet->flags & flagNotForRecording))
        return;
    {
        // The take was left to its writers: it takes nothing more.
        std::lock_guard<std::mutex> lock(m_leftLock);
        if (m_leftToWriters)
            return;
    }
    if (m_recordOwnerId != 0 && packet->ownerId == m_recordOwnerId) {
        // The take's files change only under both locks: the state lock
        // is enough to read them, and the write lock may be held by a
        // write that hangs.
        std::shared_ptr<FileWriter> main;
        auto found = m_take.clip ? m_take.writers.find(m_take.clip->mainStreamIndex()) : m_take.writers.end();
        if (found != m_take.writers.end())
            main = found->second;
        if (main && m_encoder) {
            // Counted in before it goes: without a conversion it is written
            // on this thread before submit returns.
            const bool picture = packet->isVideo();
            if (picture)
                m_pictures->takenIn.fetch_add(1, std::memory_order_acq_rel);
            if (!m_encoder->submit(packet, main) && picture)
                m_pictures->done.fetch_add(1, std::memory_order_acq_rel);
        }
        return;
    }
    std::unique_lock<std::mutex> stopLock(m_stopLock);
    if (m_stopOwnerId != 0 && packet->ownerId == m_stopOwnerId) {
        // Sound and pictures reach this node on workers of their own, behind
        // the capture node's own two workers. A packet made after the stop
        // shows that its own path holds nothing more of the recording. Only
        // the capture's end marker (the packet without data) has also passed
        // everything queued upstream on the other path, so only it may cross
        // to this node's other worker to fence what waits there. A frame made
        // after the stop that crossed would overtake the recording's packets
        // still queued upstream, and the file would end a frame short on one
        // side.
        (packet->isAudio() ? m_stopSeenOnAudio : m_stopSeenOnVideo) = true;
        if (!(m_stopSeenOnAudio && m_stopSeenOnVideo)) {
            if (!m_stopCrossing && packet->streams().empty()) {
                m_stopCrossing = true;
                stopLock.unlock();
                ProcessNode::deliver(MediaPacket::create(packet->ownerId, packet->sequenceNumber,
                                                         packet->isAudio() ? flagVideo : flagAudio, packet->timing));
            }
            return;
        }
        m_stopOwnerId = 0;
        stopLock.unlock();
        m_recordOwnerId = 0;
        if (!m_encoder || m_encoder->finishWhenDrained())
            finish(Errors::Success);
    }
}

std::u16string Recorder::streamFileName(const Take& take, int index)
{
    auto w = take.writers.find(index);
    if (w == take.writers.end())
        return std::u16string();
    std::u16string name = w->second->clipFileName();
    while (!name.empty() && name.back() == u'/')
        name.pop_back();
    const size_t slash = name.find_last_of(u'/');
    return slash == std::u16string::npos ? name : name.substr(slash + 1);
}

Recorder::PictureProgress Recorder::PictureTally::read() const
{
    PictureProgress progress;
    // Done first: a picture done between the two reads is then also taken in.
    progress.done = done.load(std::memory_order_acquire);
    progress.takenIn = takenIn.load(std::memory_order_acquire);
    return progress;
}

Recorder::PictureProgress Recorder::pictureProgress() const { return m_pictures->read(); }

void Recorder::shareTally(std::shared_ptr<PictureTally> tally)
{
    if (tally)
        m_pictures = std::move(tally);
}

void Recorder::writeRequest(const MediaPacketPtr& packet)
{
    if (!packet)
        return;
    // However its writing ends, the writer is done with the picture.
    struct DoneWith {
        std::atomic<uint64_t>* count;
        ~DoneWith()
        {
            if (count)
                count->fetch_add(1, std::memory_order_acq_rel);
        }
    } doneWith{packet->isVideo() ? &m_pictures->done : nullptr};
    if (isInState(0))
        return;
    if (packet->anyStreamHasStatus()) {
        postMessage(std::make_shared<FramesDroppedMessage>(1, -1.0));
        return;
    }
    int result = 0;
    std::u16string failingName;
    int systemError = 0;
    {
        std::lock_guard<std::timed_mutex> writeLock(m_writeLock);
        m_take.lastSystemError = 0;
        if (!m_timecodeTaken && packet->isVideo() && packet->timing.timeCode.rate != 0 && m_take.clip) {
            m_timecodeTaken = true;
            m_take.clip->setStartTimeCode(packet->timing.timeCode);
        }
        bool queuedAudio = false;
        for (auto& s : packet->streams()) {
            auto w = m_take.writers.find(s.first);
            if (w == m_take.writers.end())
                continue;
            if (!w->second->hasSpace(0)) {
                result = Errors::DiskFull;
            } else if (packet->isVideo()) {
                result = keepReason(m_take, [&] { return w->second->write(s.second); });
                if (result == 0)
                    m_take.wroteMedia = true;
            } else if (!queuedAudio) {
                // One packet carries the sound of every stream: queue it once.
                queuedAudio = true;
                m_take.pendingAudio.push_back(packet);
                result = flushAudio(m_take, false);
            }
            if (result != 0) {
                failingName = streamFileName(m_take, s.first);
                systemError = m_take.lastSystemError;
                break;
            }
        }
    }
    endTakeLeftToWriters();
    auto failed = writeFailureMessage(result, failingName, false, systemError);
    if (!failed)
        return;
    // A take that cannot go on ends at once; a dropped frame is only counted.
    if (failed->id == msgFramesDropped)
        postMessage(failed);
    else
        sendMessage(failed);
}

Errors::Error Recorder::flushAudio(Take& take, bool force)
{
    auto& pendingAudio = take.pendingAudio;
    if (pendingAudio.empty())
        return Errors::Success;
    const int mainIndex = take.clip ? take.clip->mainStreamIndex() : 0;
    MediaPacketPtr front = pendingAudio.front();
    if (!front->hasStream(mainIndex)) {
        pendingAudio.clear();
        return Errors::Success;
    }
    MediaData& frontRecord = front->stream(mainIndex);
    if (frontRecord.format.audio.codec == 0 || frontRecord.format.audio.channelCount == 0) {
        pendingAudio.clear();
        return Errors::Success;
    }
    if (!force) {
        const int64_t each = front->streams().begin()->second.durationInScale(10000);
        if (each * int64_t(pendingAudio.size()) < 10000)
            return Errors::Success;
    }
    int result = 0;
    if (frontRecord.format.audio.codec == audioAac) {
        for (auto& p : pendingAudio) {
            if (!p->hasStream(mainIndex))
                continue;
            for (auto& w : take.writers)
                keepFirstFailure(result, keepReason(take, [&] { return w.second->write(p->stream(mainIndex)); }));
        }
    } else {
        auto merged = MediaPacket::create(front->ownerId, front->sequenceNumber, flagAudio, front->timing);
        MediaData& record = merged->addStream(mainIndex, frontRecord.startTime);
        record.format = frontRecord.format;
        uint64_t bytes = 0;
        uint32_t units = 0;
        int64_t duration = 0;
        for (auto& p : pendingAudio) {
            if (!p->hasStream(mainIndex))
                continue;
            const MediaData& r = p->stream(mainIndex);
            if (auto b = r.buffer(0))
                bytes += b->size;
            units += r.unitCount;
            duration += r.duration;
        }
        record.unitCount = units;
        record.duration = duration;
        if (bytes > UINT32_MAX) {
            result = Errors::WriteFailed;
        } else {
            std::shared_ptr<IBuffer> buffer = frontRecord.allocate(uint32_t(bytes));
            if (!buffer || (bytes && !buffer->data)) {
                result = Errors::CannotMake;
            } else {
                uint32_t at = 0;
                for (auto& p : pendingAudio) {
                    if (!p->hasStream(mainIndex))
                        continue;
                    auto b = p->stream(mainIndex).buffer(0);
                    if (!b || !b->data || !b->size)
                        continue;
                    std::memcpy(buffer->data + at, b->data, b->size);
                    at += b->size;
                }
                buffer->size = at;
                record.setBuffer(buffer);
                for (auto& w : take.writers)
                    keepFirstFailure(result, keepReason(take, [&] { return w.second->write(record); }));
            }
        }
    }
    if (result == 0)
        take.wroteMedia = true;
    pendingAudio.clear();
    return Errors::Error(result);
}

} // namespace MediaLib
