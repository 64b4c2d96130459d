// The recorder: a running recording's packets converted to each clip
// stream's file format and handed to its writer in submission order.
#include "medialib/Recorder.h"

#include <cstring>
#include <vector>

#include "medialib/Clip.h"
#include "medialib/FileWriter.h"
#include "medialib/MetaData.h"
#include "medialib/TimeLine.h"

namespace MediaLib {

using namespace Messaging;

namespace {
// What tells of a write that failed while recording: a full disk and a
// sequence out of numbers name the stream's file (the capture node ends the
// take on them); anything else is one dropped frame. None for a success.
MessagePtr writeFailureMessage(int result, const std::u16string& failingName, bool lastSoundOnly = false)
{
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

Recorder::Recorder()
{
    setState(0);
    m_encoder = Encoder::create();
    startWorkers();
}

Recorder::~Recorder()
{
    stopWorkers();
    // A graph torn down in the middle of a take (the program closes) still
    // leaves complete files behind.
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
    std::shared_ptr<Encoder> encoder;
    {
        std::lock_guard<std::recursive_mutex> lock(m_stateLock);
        encoder = std::move(m_encoder);
    }
    if (encoder) {
        encoder->setCallbacks({}, {});
        encoder->shutdownHub();
    }
    stopRecording();
}

bool Recorder::handleMessage(const MessagePtr& message)
{
    ProcessNode::handleMessage(message);
    if (auto m = messageAs<ChannelMaskMessage>(message)) {
        std::lock_guard<std::recursive_mutex> lock(m_stateLock);
        m_channelMask = m->value;
    } else if (auto m = messageAs<NumberingModeMessage>(message)) {
        std::lock_guard<std::recursive_mutex> lock(m_stateLock);
        m_numberingMode = m->value;
    } else if (auto m = messageAs<TimeLineMessage>(message)) {
        stopRecording();
        std::lock_guard<std::recursive_mutex> lock(m_stateLock);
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
    m_writers.clear();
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
            m_writers.clear();
            return created != Errors::Success ? created : Errors::CannotMake;
        }
        writer->setNumberingMode(m_numberingMode);
        m_writers[index] = writer;
    }
    return m_writers.empty() ? Errors::Refused : Errors::Success;
}

Errors::Error Recorder::openWriters(const std::shared_ptr<Clip>& clip)
{
    Errors::Error first = Errors::Success;
    for (auto& w : m_writers) {
        const int result = w.second->setStream(clip->stream(w.first));
        if (result != 0 && first == Errors::Success)
            first = Errors::Error(result);
    }
    return first;
}

Errors::Error Recorder::closeWriters()
{
    Errors::Error first = Errors::Success;
    for (auto& w : m_writers) {
        const int result = w.second->close();
        if (result != 0 && first == Errors::Success)
            first = Errors::Error(result);
    }
    m_writers.clear();
    return first;
}

Errors::Error Recorder::startRecording(unsigned ownerId, const std::shared_ptr<Clip>& clip)
{
    std::lock_guard<std::recursive_mutex> lock(m_stateLock);
    Errors::Error error;
    {
        // Late requests of an earlier recording read the clip and the writers under this lock.
        std::lock_guard<std::mutex> writeLock(m_writeLock);
        m_timecodeTaken = false;
        m_wroteMedia = false;
        m_recordOwnerId = ownerId;
        {
            std::lock_guard<std::mutex> stopLock(m_stopLock);
            m_stopOwnerId = 0;
        }
        m_clip = clip;
        error = createWriters(clip);
        if (error == Errors::Success) {
            auto main = m_writers.find(clip->mainStreamIndex());
            if (main == m_writers.end() || !m_encoder) // no main stream, or retired: nothing can record
                error = Errors::Refused;
            else
                m_encoder->reset(m_timelineFormat, main->second, m_channelMask);
        }
        if (error == Errors::Success)
            error = openWriters(clip);
    }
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
    std::lock_guard<std::recursive_mutex> lock(m_stateLock);
    setState(0);
    Errors::Error closeResult;
    bool wroteMedia;
    std::vector<std::shared_ptr<Clip>> clips;
    Errors::Error flushed;
    std::u16string mainName;
    {
        std::lock_guard<std::mutex> writeLock(m_writeLock);
        flushed = flushAudio(true);
        if (flushed != Errors::Success && m_clip)
            mainName = streamFileName(m_clip->mainStreamIndex());
        closeResult = closeWriters();
        wroteMedia = m_wroteMedia;
        m_wroteMedia = false;
        if (m_clip)
            clips.push_back(std::move(m_clip));
        m_clip.reset();
    }
    // The sound still queued at a stop goes in last: when the disk has no
    // room left for it, the take lost its end, and the user hears of it as
    // of any write of the take that failed (an end for another reason has
    // its own report). Posted, not sent: it reaches everyone before the
    // end's report, and nothing is called here under the state lock.
    if (error == Errors::Success)
        if (auto failed = writeFailureMessage(flushed, mainName, true))
            postMessage(failed);
    if (error == Errors::Success)
        error = closeResult;
    m_recordOwnerId = 0;
    {
        std::lock_guard<std::mutex> stopLock(m_stopLock);
        m_stopOwnerId = 0;
    }
    // Only a recording that never reached its files is removed (an empty
    // file is no take, and would not play); whatever was recorded stays on
    // disk, and the code tells what went wrong.
    if (!wroteMedia)
        for (auto& c : clips)
            c->deleteFiles();
    postMessage(std::make_shared<RecordFinishedMessage>(clips, error, closeResult));
}

Errors::Error Recorder::stopRecording()
{
    std::lock_guard<std::recursive_mutex> lock(m_stateLock);
    if (isInState(0))
        return Errors::Success;
    setState(0);
    bool wroteMedia;
    std::shared_ptr<Clip> clip;
    Errors::Error closeResult;
    {
        std::lock_guard<std::mutex> writeLock(m_writeLock);
        flushAudio(true);
        closeResult = closeWriters();
        wroteMedia = m_wroteMedia;
        m_wroteMedia = false;
        clip = std::move(m_clip);
    }
    m_recordOwnerId = 0;
    {
        std::lock_guard<std::mutex> stopLock(m_stopLock);
        m_stopOwnerId = 0;
    }
    // As at a take's normal end: files that never received anything go.
    if (!wroteMedia && clip)
        clip->deleteFiles();
    return closeResult;
}

Errors::Error Recorder::processPacket(const MediaPacketPtr& packet)
{
    std::lock_guard<std::recursive_mutex> lock(m_stateLock);
    if (!packet || isInState(0) || (packet->flags & flagNotForRecording))
        return Errors::TookCharge;
    if (m_recordOwnerId != 0 && packet->ownerId == m_recordOwnerId) {
        auto main = m_clip ? m_writers.find(m_clip->mainStreamIndex()) : m_writers.end();
        if (main != m_writers.end() && m_encoder) {
            // Counted in before it goes: without a conversion it is written
            // on this thread before submit returns.
            const bool picture = packet->isVideo();
            if (picture)
                m_pictures->takenIn.fetch_add(1, std::memory_order_acq_rel);
            if (!m_encoder->submit(packet, main->second) && picture)
                m_pictures->done.fetch_add(1, std::memory_order_acq_rel);
        }
        return Errors::TookCharge;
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
            return Errors::TookCharge;
        }
        m_stopOwnerId = 0;
        stopLock.unlock();
        m_recordOwnerId = 0;
        if (!m_encoder || m_encoder->finishWhenDrained())
            finish(Errors::Success);
    }
    return Errors::TookCharge;
}

std::u16string Recorder::streamFileName(int index) const
{
    auto w = m_writers.find(index);
    if (w == m_writers.end())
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
    {
        std::lock_guard<std::mutex> writeLock(m_writeLock);
        if (!m_timecodeTaken && packet->isVideo() && packet->timing.timeCode.rate != 0 && m_clip) {
            m_timecodeTaken = true;
            m_clip->setStartTimeCode(packet->timing.timeCode);
        }
        bool queuedAudio = false;
        for (auto& s : packet->streams()) {
            auto w = m_writers.find(s.first);
            if (w == m_writers.end())
                continue;
            if (!w->second->hasSpace(0)) {
                result = Errors::DiskFull;
            } else if (packet->isVideo()) {
                result = w->second->write(s.second);
                if (result == 0)
                    m_wroteMedia = true;
            } else if (!queuedAudio) {
                // One packet carries the sound of every stream: queue it once.
                queuedAudio = true;
                m_pendingAudio.push_back(packet);
                result = flushAudio(false);
            }
            if (result != 0) {
                failingName = streamFileName(s.first);
                break;
            }
        }
    }
    auto failed = writeFailureMessage(result, failingName);
    if (!failed)
        return;
    // A take that cannot go on ends at once; a dropped frame is only counted.
    if (failed->id == msgFramesDropped)
        postMessage(failed);
    else
        sendMessage(failed);
}

Errors::Error Recorder::flushAudio(bool force)
{
    if (m_pendingAudio.empty())
        return Errors::Success;
    const int mainIndex = m_clip ? m_clip->mainStreamIndex() : 0;
    MediaPacketPtr front = m_pendingAudio.front();
    if (!front->hasStream(mainIndex)) {
        m_pendingAudio.clear();
        return Errors::Success;
    }
    MediaData& frontRecord = front->stream(mainIndex);
    if (frontRecord.format.audio.codec == 0 || frontRecord.format.audio.channelCount == 0) {
        m_pendingAudio.clear();
        return Errors::Success;
    }
    if (!force) {
        const int64_t each = front->streams().begin()->second.durationInScale(10000);
        if (each * int64_t(m_pendingAudio.size()) < 10000)
            return Errors::Success;
    }
    int result = 0;
    if (frontRecord.format.audio.codec == audioAac) {
        for (auto& p : m_pendingAudio) {
            if (!p->hasStream(mainIndex))
                continue;
            for (auto& w : m_writers)
                keepFirstFailure(result, w.second->write(p->stream(mainIndex)));
        }
    } else {
        auto merged = MediaPacket::create(front->ownerId, front->sequenceNumber, flagAudio, front->timing);
        MediaData& record = merged->addStream(mainIndex, frontRecord.startTime);
        record.format = frontRecord.format;
        uint64_t bytes = 0;
        uint32_t units = 0;
        int64_t duration = 0;
        for (auto& p : m_pendingAudio) {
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
                for (auto& p : m_pendingAudio) {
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
                for (auto& w : m_writers)
                    keepFirstFailure(result, w.second->write(record));
            }
        }
    }
    if (result == 0)
        m_wroteMedia = true;
    m_pendingAudio.clear();
    return Errors::Error(result);
}

} // namespace MediaLib
