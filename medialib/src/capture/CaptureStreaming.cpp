// The capture node's encoder path: NAL units and ADTS audio queued until a
// clean start, interleaved in time order, grouped into access units, and
// handed to the preview chain and the node's own recorder.
#include "medialib/CaptureNode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "medialib/Clip.h"
#include "medialib/Codecs.h"
#include "medialib/DeviceManager.h"
#include "medialib/DeviceTiming.h"
#include "medialib/MetaData.h"
#include "medialib/Recorder.h"
#include "medialib/TimeLine.h"

#include "portavio/streaming.h"

#include "../devices/DevLogger.h"

namespace MediaLib {

using namespace Messaging;

namespace {

// Ticks per second used to compare queued audio and video. One 48 kHz sample is 15 ticks and a
// 1001/30000 s frame exactly 24024, so both add up without rounding.
constexpr int64_t kEncoderScale = 720000;
constexpr int64_t kAudioPacketDuration = 15360; // 1024 sample frames at 48 kHz in 1/720000 s
// Limit for one NAL unit with its 4-byte length counted in: both places that test it add 4 to the
// payload size first.
constexpr int64_t kLargestNal = 1048576;
constexpr int kRestartPauseMs = 100;

// The low five bits of an H.264 NAL header. The values also index nalCounts.
enum NalType : int {
    nalSlice = 1,
    nalIdr = 5,
    nalSei = 6,
    nalSps = 7,
    nalPps = 8,
    nalDelimiter = 9,
    nalEndOfSequence = 10,
    nalEndOfStream = 11,
};

// Display time in units of 1/scale s. A failed read or a scale that is not positive gives 0, which
// looks the same as a real time of 0; values beyond int64_t are clamped.
int64_t displayTime(IQMXStreamingH264NALPacket* nal, int64_t scale)
{
    uint64_t t = 0;
    if (scale <= 0 || nal->GetDisplayTime(uint64_t(scale), &t) != 0)
        return 0;
    return t > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(t);
}

int64_t playTime(IQMXStreamingAudioPacket* packet, int64_t scale)
{
    uint64_t t = 0;
    if (scale <= 0 || packet->GetPlayTime(uint64_t(scale), &t) != 0)
        return 0;
    return t > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(t);
}

// A packet playing at 720000 ends at 735360. The queue decisions go by this end, not by the start,
// so a packet counts as belonging to the frame in which it finishes.
int64_t audioEnd(IQMXStreamingAudioPacket* packet) { return playTime(packet, kEncoderScale) + kAudioPacketDuration; }

// The NAL unit with its 4-byte length in front, or null when it cannot be read.
const uint8_t* prefixedBytes(IQMXStreamingH264NALPacket* nal)
{
    void* bytes = nullptr;
    if (nal->GetBytesWithSizePrefix(&bytes) != 0)
        return nullptr;
    return static_cast<const uint8_t*>(bytes);
}

// Takes from the pool when there is one, else from the heap. Null means failure; a request for 0
// bytes may come back with null data.
std::shared_ptr<IBuffer> newBuffer(const std::shared_ptr<BufferPool>& pool, uint32_t size)
{
    std::shared_ptr<IBuffer> buffer = pool ? pool->createBuffer(size) : MallocBuffer::createBuffer(size);
    if (!buffer || (size && !buffer->data) || buffer->size < size)
        return nullptr;
    // The buffer may be larger than asked for, so its size is cut to the bytes that will be
    // filled.
    buffer->size = size;
    return buffer;
}

bool isEnd(int type) { return type == nalEndOfSequence || type == nalEndOfStream; }

} // namespace

// ---- access-unit assembler ---------------------------------------------------------

PVCaptureImp::StreamHandler::~StreamHandler() { clearBlock(); }

bool PVCaptureImp::StreamHandler::isUsable(IQMXStreamingH264NALPacket* nal) { return typeOf(nal) >= 0; }

// NAL type 0 to 31, or -1 for a packet that is null, empty or unreadable. A first byte of 0x67
// gives 7 (SPS), 0x65 gives 5 (IDR).
int PVCaptureImp::StreamHandler::typeOf(IQMXStreamingH264NALPacket* nal)
{
    if (!nal || nal->GetPayloadSize() <= 0)
        return -1;
    void* bytes = nullptr;
    if (nal->GetBytes(&bytes) != 0 || !bytes)
        return -1;
    const uint8_t first = *static_cast<const uint8_t*>(bytes);
    if (first & 0x80)
        return -1; // forbidden bit
    return first & 0x1F;
}

// Gives back the references addNal took. The counts are zeroed with the list because
// processNalBlock judges the block by them.
void PVCaptureImp::StreamHandler::clearBlock()
{
    for (Entry& e : block)
        if (e.nal)
            e.nal->Release();
    block.clear();
    std::fill(std::begin(nalCounts), std::end(nalCounts), 0u);
}

// Back to waiting for a key unit. A unitTime of -1 means the unit clock has not started. The
// buffer pool, the drop count and the take's start fields keep their values.
void PVCaptureImp::StreamHandler::reset(const MediaFormat& format)
{
    ready = false;
    clearBlock();
    h264Config = StreamConfiguration();
    previewNode.reset();
    recorderNode.reset();
    unitState = 0;
    unitBuffer.reset();
    unitTime = -1;
    unitOwnTime = -1;
    frameOffset = 0;
    videoFormat = format;
}

// Collects units until a delimiter or an end unit closes the block, so a picture is finished only
// when the first unit after it arrives. The closing unit is not stored. In progressive video this
// applies to each delimiter; in interlaced video the first one inside a non-empty block is kept
// and the second closes it.
void PVCaptureImp::StreamHandler::addNal(IQMXStreamingH264NALPacket* nal)
{
    // A finished unit lasts only until the next NAL unit.
    if (unitState != 0) {
        unitBuffer.reset();
        unitState = 0;
        unitOwnTime = -1;
    }
    const int type = typeOf(nal);
    if (type < 0)
        return;
    if (isEnd(type)) {
        closeBlock();
        return;
    }
    if (type == nalDelimiter) {
        // Interlaced: the delimiter between the two fields belongs to the unit.
        if (!isInterlaced() || block.empty() || nalCounts[nalDelimiter] != 0) {
            closeBlock();
            return;
        }
    }
    // The block outlives this call, while the caller releases its own reference right after
    // delivery; clearBlock releases this one.
    nal->AddRef();
    block.push_back({uint8_t(type), nal});
    ++nalCounts[type];
}

// The block is emptied whether it became a unit or was dropped, so a bad picture cannot leak units
// into the next.
void PVCaptureImp::StreamHandler::closeBlock()
{
    processNalBlock();
    clearBlock();
}

// Builds the AVC configuration record and a copy of the first key unit from the current block. If
// a type occurs more than once, the last one is used. On failure ready stays false and a later key
// block can try again.
bool PVCaptureImp::StreamHandler::buildConfiguration()
{
    IQMXStreamingH264NALPacket *sps = nullptr, *pps = nullptr, *idr = nullptr;
    for (const Entry& e : block) {
        if (e.type == nalSps)
            sps = e.nal;
        if (e.type == nalPps)
            pps = e.nal;
        if (e.type == nalIdr)
            idr = e.nal;
    }
    if (!sps || !pps || !idr)
        return false;
    const int32_t spsSize = sps->GetPayloadSize(), ppsSize = pps->GetPayloadSize(), idrSize = idr->GetPayloadSize();
    // The record copies profile, constraints and level from the SPS's bytes 1-3,
    // and holds both lengths in 16 bits.
    if (spsSize < 4 || spsSize > 0xFFFF || ppsSize <= 0 || ppsSize > 0xFFFF || idrSize <= 0 ||
        int64_t(idrSize) + 4 > kLargestNal)
        return false;
    const uint8_t* spsBytes = prefixedBytes(sps);
    const uint8_t* ppsBytes = prefixedBytes(pps);
    const uint8_t* idrBytes = prefixedBytes(idr);
    if (!spsBytes || !ppsBytes || !idrBytes)
        return false;
    // The record has its own 16-bit lengths, so the 4-byte prefixes are skipped here. The key unit
    // keeps its prefix.
    spsBytes += 4;
    ppsBytes += 4;

    auto keyUnit = MallocBuffer::createBuffer(uint32_t(idrSize) + 4);
    // 11 is the 8 bytes ahead of the SPS plus the 3 ahead of the PPS. An SPS of 25 bytes and a PPS
    // of 4 give 40 bytes, with the PPS part starting at offset 33.
    auto record = MallocBuffer::createBuffer(uint32_t(spsSize + ppsSize + 11));
    if (!keyUnit || !keyUnit->data || !record || !record->data)
        return false;
    std::memcpy(keyUnit->data, idrBytes, size_t(idrSize) + 4);
    uint8_t* r = record->data;
    r[0] = 1;
    r[1] = spsBytes[1];
    r[2] = spsBytes[2];
    r[3] = spsBytes[3];
    // Six reserved bits set, then 3, meaning NAL lengths take 4 bytes, as the prefixed units do.
    r[4] = 0xFF;
    // Three reserved bits set, then the number of SPS entries, 1.
    r[5] = 0xE1;
    r[6] = uint8_t(spsSize >> 8);
    r[7] = uint8_t(spsSize);
    std::memcpy(r + 8, spsBytes, size_t(spsSize));
    r += 8 + spsSize;
    r[0] = 1;
    r[1] = uint8_t(ppsSize >> 8);
    r[2] = uint8_t(ppsSize);
    std::memcpy(r + 3, ppsBytes, size_t(ppsSize));
    h264Config.present = true;
    h264Config.configurationRecord = record;
    h264Config.firstKeyUnit = keyUnit;
    ready = true;
    return true;
}

// Turns the collected block into one length-prefixed access unit. unitState stays 0 on each early
// return, which is how deliverVideo knows there is nothing to send.
void PVCaptureImp::StreamHandler::processNalBlock()
{
    if (block.empty())
        return;
    const int64_t duration = videoFormat.frameDuration;
    const int64_t scale = videoFormat.frameDurationScale;
    if (duration <= 0 || scale <= 0)
        return; // no unit clock without a frame duration
    // The clock advances for a block that is dropped further down too, so a lost picture leaves a
    // gap of one frame instead of pulling later pictures forward.
    if (unitTime != -1)
        unitTime += duration;
    const uint32_t slices = nalCounts[nalSlice] + nalCounts[nalIdr];
    // One slice per picture is expected, or one per field when interlaced. A picture cut into more
    // slices is dropped and counted.
    if (slices != (isInterlaced() ? 2u : 1u)) {
        ++droppedBlocks;
        return;
    }
    const bool key = nalCounts[nalSps] >= 1 && nalCounts[nalPps] >= 1 && nalCounts[nalIdr] >= 1;
    const int64_t firstTime = displayTime(block.front().nal, scale);
    if (!ready) {
        if (!key)
            return;
        // Rounds down to a whole frame, then adds the offset found by synchronise. With duration
        // 1001, a first time of 5010 becomes 5005, and an offset of 1 makes it 6006.
        if (unitTime == -1)
            unitTime = (firstTime / duration) * duration + frameOffset * duration;
        if (!buildConfiguration()) {
            // Stops the clock again, so that the next key block starts it from its own display
            // time.
            unitTime = -1;
            return;
        }
    }

    // Diagnostics only: a mismatch is logged but the unit is still built.
    if (deviceLogHook()) {
        const char* function = "MediaLib::PVCaptureImp::StreamHandler::processNalBlock";
        if (displayTime(block.front().nal, kEncoderScale) != displayTime(block.back().nal, kEncoderScale)) {
            DevLogger line;
            line.header(this, function) << "ERROR: streaming: mismatching timestamps in a block.";
        }
        // Which count is checked (32: the number of units), the count expected, the line.
        struct Check {
            int what;
            uint32_t expected;
            const char* text;
        };
        // In each table the total comes last, so a missing type is named before a mere wrong
        // count. Interlaced key pictures expect 7: SPS, PPS, two SEI, one IDR, one slice and the
        // delimiter between the fields.
        static const Check interlacedKey[] = {{nalSps, 1, "ERROR: streaming: missing SPS packet. (Ii)"},
                                              {nalPps, 1, "ERROR: streaming: missing PPS packet. (Ii)"},
                                              {nalSei, 2, "ERROR: streaming: missing SEI packet. (Ii)"},
                                              {nalSlice, 1, "ERROR: streaming: missing SLICE packet. (Ii)"},
                                              {nalIdr, 1, "ERROR: streaming: missing IDR_SLICE packet. (Ii)"},
                                              {nalDelimiter, 1, "ERROR: streaming: missing PD packet. (Ii)"},
                                              {32, 7, "ERROR: streaming: wrong packet count. (Ii)"}};
        static const Check interlacedOther[] = {{nalSei, 2, "ERROR: streaming: missing SEI packet. (i)"},
                                                {nalSlice, 2, "ERROR: streaming: missing SLICE packet. (i)"},
                                                {nalDelimiter, 1, "ERROR: streaming: missing PD packet. (i)"},
                                                {32, 5, "ERROR: streaming: wrong packet count. (i)"}};
        static const Check progressiveKey[] = {{nalSps, 1, "ERROR: streaming: missing SPS packet. (I)"},
                                               {nalPps, 1, "ERROR: streaming: missing PPS packet. (I)"},
                                               {nalSei, 1, "ERROR: streaming: missing SEI packet. (I)"},
                                               {nalIdr, 1, "ERROR: streaming: missing IDR_SLICE packet. (I)"},
                                               {32, 4, "ERROR: streaming: wrong packet count. (I)"}};
        static const Check progressiveOther[] = {{nalSei, 1, "ERROR: streaming: missing SEI packet."},
                                                 {nalSlice, 1, "ERROR: streaming: missing SLICE packet."},
                                                 {32, 2, "ERROR: streaming: wrong packet count."}};
        const Check* checks = progressiveOther;
        size_t count = std::size(progressiveOther);
        if (isInterlaced() && key) {
            checks = interlacedKey;
            count = std::size(interlacedKey);
        } else if (isInterlaced()) {
            checks = interlacedOther;
            count = std::size(interlacedOther);
        } else if (key) {
            checks = progressiveKey;
            count = std::size(progressiveKey);
        }
        for (size_t i = 0; i < count; ++i) {
            const uint32_t actual = checks[i].what == 32 ? uint32_t(block.size()) : nalCounts[checks[i].what];
            if (actual != checks[i].expected) {
                DevLogger line;
                line.header(this, function) << checks[i].text;
                // One message per block is enough; the first mismatch ends the checks.
                break;
            }
        }
    }

    // Sizes are added up before allocating, so one buffer holds the whole unit and an oversized
    // block costs no allocation.
    int64_t total = 0;
    for (const Entry& e : block) {
        const int64_t size = int64_t(e.nal->GetPayloadSize()) + 4;
        if (size > kLargestNal) {
            ++droppedBlocks;
            return;
        }
        total += size;
    }
    if (total > int64_t(UINT32_MAX)) {
        ++droppedBlocks;
        return;
    }
    auto buffer = newBuffer(pool, uint32_t(total));
    if (!buffer) {
        ++droppedBlocks;
        return;
    }
    uint8_t* at = buffer->data;
    for (const Entry& e : block) {
        const uint8_t* bytes = prefixedBytes(e.nal);
        if (!bytes) {
            ++droppedBlocks;
            return;
        }
        const size_t size = size_t(e.nal->GetPayloadSize()) + 4;
        std::memcpy(at, bytes, size);
        at += size;
    }
    // Published only after each NAL unit has been copied, so a failed read leaves no partial unit
    // behind.
    unitBuffer = buffer;
    // The picture's own display time rounded down to a frame, unlike unitTime, which counts units
    // in the order they arrive.
    unitOwnTime = (firstTime / duration) * duration;
    // The conditional covers the whole right side: a key unit is 2, another is 2 with
    // flagNotKeyPicture. Both are non-zero, which marks the unit as finished.
    unitState = key ? 2u : 2u | flagNotKeyPicture;
}

// ---- the node's encoder queues ---------------------------------------------------------

int64_t PVCaptureImp::frameDuration720() const
{
    const int64_t duration = m_captureFormat.frameDuration;
    const int64_t scale = m_captureFormat.frameDurationScale;
    if (duration <= 0 || scale <= 0)
        return 0;
    if (scale == kEncoderScale)
        return duration;
    return int64_t(double(duration) * double(kEncoderScale) / double(scale));
}

// The state read here and in the next two getters changes as packets arrive, so each takes the
// control mutex; it is recursive, so a thread already holding it may call them.
bool PVCaptureImp::isSynchronised() const
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    return m_synchronised;
}

int64_t PVCaptureImp::streamClock() const
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    return m_streamClock;
}

bool PVCaptureImp::hasParameterSets() const
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    return m_assembler.ready;
}

// Empties both queues, sound first, and delivers the packets or just drops them. Takes no lock, so
// the caller must hold m_controlMutex.
void PVCaptureImp::drainQueues(bool deliver)
{
    while (!m_audioQueue.empty()) {
        IQMXStreamingAudioPacket* packet = m_audioQueue.front();
        // Taken off the queue before delivery, since delivering video can end in
        // resetEncoderState, which drains these same queues. The reference is then released once,
        // here.
        m_audioQueue.pop_front();
        if (deliver)
            deliverAudio(packet);
        packet->Release();
    }
    while (!m_nalQueue.empty()) {
        IQMXStreamingH264NALPacket* nal = m_nalQueue.front();
        m_nalQueue.pop_front();
        if (deliver)
            deliverVideo(nal);
        nal->Release();
    }
}

// Drops what is queued and goes back to looking for a starting IDR. Call with m_controlMutex held.
void PVCaptureImp::resetEncoderState()
{
    drainQueues(false);
    m_synchronised = false;
    m_previewPassThrough = false;
    forgetDeviceClock();
    // A recorder still writing its take is kept until it has closed its
    // files: the last reference going now would throw away the pictures
    // still queued in it.
    if (m_assembler.recorderNode && !m_assembler.recorderNode->isInState(0))
        m_retiringRecorders.push_back(m_assembler.recorderNode);
    // Comes last because it clears recorderNode, which the check above still needs.
    m_assembler.reset(m_captureFormat);
}

// Stops the streams, waits, and clears the queues and the assembler. It does not start the streams
// again.
void PVCaptureImp::restartEncoder()
{
    if (!hasInput())
        return;
    bool wasCapturing;
    {
        std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
        wasCapturing = isInState(1);
        // In state 0 the arrival callbacks ignore packets, so nothing new is queued during the
        // pause.
        setState(0);
        input()->stopStreams();
    }
    // Slept without the mutex, so a callback that arrives meanwhile can take it and return at
    // once.
    deviceTiming().sleepMs(kRestartPauseMs);
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    if (wasCapturing)
        setState(1);
    resetEncoderState();
}

void PVCaptureImp::restartStreamingInput()
{
    if (!hasInput())
        return;
    // The new id is drawn before the streams start, so packets made from the new stream carry it.
    m_ownerId = drawOwnerId(false);
    sendMessage(msgEncoderInputStarted);
    m_havePreviousTime = false;
    startInputStreams();
}

void PVCaptureImp::startInputStreams()
{
    if (input()->startStreams() != Errors::Success) {
        refuseInput();
        return;
    }
    // An encoder whose input went while it was not encoding has no stop of
    // its own to report, and once started sends pictures of nothing for as
    // long as it runs: its loss is reported as the encoder's own would be.
    if (isEncoderMode() && m_handler && !input()->hasInputSignal())
        postMessage(std::make_shared<InputStatusMessage>(m_handler->deviceInfo().id, 0u));
}

// Checks the packet before taking the lock, then queues it with a reference of its own. Refused
// packets also return 0.
int32_t PVCaptureImp::audioPacketArrived(IQMXStreamingAudioPacket* packet)
{
    if (!packet)
        return 0;
    // Only ADTS-framed AAC is taken.
    void* bytes = nullptr;
    // An ADTS header has at least 7 bytes, so anything shorter cannot hold a frame.
    if (packet->GetPayloadSize() <= 6 || packet->GetBytes(&bytes) != 0 || !bytes)
        return 0;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    // The 12-bit ADTS sync word: 0xFF, then a high nibble of 0xF.
    if (b[0] != 0xFF || b[1] < 0xF0)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    if (isInState(0))
        return 0;
    packet->AddRef();
    m_audioQueue.push_back(packet);
    // After an end unit no later picture comes to move the queues on, so the sound it was waiting
    // for has to trigger the flush.
    if (!m_nalQueue.empty() && isEnd(StreamHandler::typeOf(m_nalQueue.back())))
        endOfStreamStep();
    return 0;
}

// Flushes both queues at the end of a stream, once the sound covers the frame now due. With the
// clock at 72000 and a duration of 24000, the newest packet must end at 96000 or later; until then
// everything stays queued.
void PVCaptureImp::endOfStreamStep()
{
    const int64_t duration = frameDuration720();
    if (!m_synchronised || m_audioQueue.empty() || duration <= 0)
        return;
    if (audioEnd(m_audioQueue.back()) >= m_streamClock + duration)
        drainQueues(true);
}

// Queues a NAL unit and sends out at most one picture with its sound per call, except when an end
// unit flushes everything. A null packet is treated as a prompt to try that flush.
int32_t PVCaptureImp::nalPacketArrived(IQMXStreamingH264NALPacket* packet)
{
    std::lock_guard<std::recursive_mutex> lock(m_controlMutex);
    if (!packet) {
        endOfStreamStep();
        return 0;
    }
    const int type = StreamHandler::typeOf(packet);
    // Every step below divides by the frame duration: a format without one takes no units.
    const int64_t duration = frameDuration720();
    if (isInState(0) || type < 0 || duration <= 0)
        return 0;
    // End units carry no picture, so their times are kept out of the device clock.
    if (!isEnd(type)) {
        const int64_t t = displayTime(packet, kEncoderScale);
        m_deviceClock.noteArrival(t, t + duration, kEncoderScale, deviceTiming().now());
    }
    packet->AddRef();
    m_nalQueue.push_back(packet);
    if (m_synchronised && isEnd(type)) {
        endOfStreamStep();
        return 0;
    }
    // Tried again on each arrival until a start is found; it may also trim both queues, hence the
    // empty checks that follow.
    if (!m_synchronised)
        synchronise();
    if (!m_synchronised || m_nalQueue.empty() || m_audioQueue.empty())
        return 0;
    // NAL units of one picture share a display time. A different time at the back shows that the
    // front picture has arrived in full.
    const int64_t oldest = displayTime(m_nalQueue.front(), kEncoderScale);
    if (oldest == displayTime(m_nalQueue.back(), kEncoderScale))
        return 0;
    // The picture waits until the sound reaches the end of its frame, otherwise later sound would
    // fall behind the video in the output.
    if (audioEnd(m_audioQueue.back()) < m_streamClock + duration)
        return 0;
    while (!m_audioQueue.empty() && audioEnd(m_audioQueue.front()) <= m_streamClock) {
        m_audioQueue.front()->Release();
        m_audioQueue.pop_front();
    }
    while (!m_nalQueue.empty() && displayTime(m_nalQueue.front(), kEncoderScale) == oldest) {
        IQMXStreamingH264NALPacket* nal = m_nalQueue.front();
        // Removed first because deliverVideo may reset the encoder state, which releases whatever
        // is still queued.
        m_nalQueue.pop_front();
        deliverVideo(nal);
        nal->Release();
    }
    // Sound ending within this frame follows its picture. With the clock at 72000 and a duration
    // of 24000, packets ending at 76800 and 92160 go now, and one ending at 107520 waits for the
    // next frame.
    const int64_t frameEnd = m_streamClock + duration;
    while (!m_audioQueue.empty() && audioEnd(m_audioQueue.front()) <= frameEnd) {
        IQMXStreamingAudioPacket* audio = m_audioQueue.front();
        m_audioQueue.pop_front();
        deliverAudio(audio);
        audio->Release();
    }
    // One frame per picture sent, whatever its display time, because pictures can arrive out of
    // display order.
    m_streamClock += duration;
    return 0;
}

// Looks for a clean start: an IDR followed by a second one, so that the display times of
// everything between them are known. Needs ten audio packets, about 213 ms at 48 kHz. The caller
// must have checked that the frame duration is not 0.
void PVCaptureImp::synchronise()
{
    if (m_audioQueue.size() < 10 || m_nalQueue.empty())
        return;
    int idrCount = 0;
    int64_t idrTime = 0;
    int64_t minAfterIdr = INT64_MAX;
    for (IQMXStreamingH264NALPacket* nal : m_nalQueue) {
        const int type = StreamHandler::typeOf(nal);
        const int64_t t = displayTime(nal, kEncoderScale);
        if (type == nalIdr) {
            if (++idrCount == 1) {
                idrTime = t;
                // The first IDR's own time is left out of the minimum, which covers only units
                // after it.
                continue;
            }
            break;
        }
        if (idrCount == 1)
            minAfterIdr = std::min(minAfterIdr, t);
    }
    auto dropAudioEndingBy = [this](int64_t t) {
        while (!m_audioQueue.empty() && audioEnd(m_audioQueue.front()) <= t) {
            m_audioQueue.front()->Release();
            m_audioQueue.pop_front();
        }
    };
    if (idrCount == 0) {
        // Nothing to start from yet: keep only the newest picture and the sound from it on.
        const int64_t t = displayTime(m_nalQueue.back(), kEncoderScale);
        dropAudioEndingBy(t);
        while (!m_nalQueue.empty() && displayTime(m_nalQueue.front(), kEncoderScale) != t) {
            m_nalQueue.front()->Release();
            m_nalQueue.pop_front();
        }
        return;
    }
    // The group after the first IDR is not complete yet, so both queues are kept as they are.
    if (idrCount == 1)
        return;
    // Nothing lies between the two IDR units, so the clock starts at the first one's time.
    if (minAfterIdr == INT64_MAX)
        minAfterIdr = idrTime;
    // Compares times, not types, so the SPS, PPS and SEI that share the IDR's display time stay in
    // front of it.
    while (!m_nalQueue.empty() && displayTime(m_nalQueue.front(), kEncoderScale) != idrTime) {
        m_nalQueue.front()->Release();
        m_nalQueue.pop_front();
    }
    // Sound from before a restart of the encoder's clock is dropped.
    for (size_t i = 1; i < m_audioQueue.size(); ++i) {
        if (playTime(m_audioQueue[i], kEncoderScale) < playTime(m_audioQueue[i - 1], kEncoderScale)) {
            for (size_t k = 0; k < i; ++k)
                m_audioQueue[k]->Release();
            m_audioQueue.erase(m_audioQueue.begin(), m_audioQueue.begin() + std::ptrdiff_t(i));
            // Only the first backward step is handled; the erase has shifted the indices, so the
            // loop must not go on.
            break;
        }
    }
    dropAudioEndingBy(minAfterIdr);
    m_streamClock = minAfterIdr;
    // With a duration of 24000, an IDR at 72000 followed by units at 144000, 96000 and 120000 has
    // its minimum at 96000: the clock starts there and the offset is 1 frame.
    m_assembler.frameOffset = (minAfterIdr - idrTime) / frameDuration720();
    m_synchronised = true;
}

// Feeds one NAL unit to the assembler and, when that finishes a unit, passes it to the recorder
// and then to the preview or the graph. Most calls only add to the block.
void PVCaptureImp::deliverVideo(IQMXStreamingH264NALPacket* nal)
{
    const int type = StreamHandler::typeOf(nal);
    // Read before addNal, which may set it; the change from false to true is what runs
    // onParameterSetsReady.
    const bool wasReady = m_assembler.ready;
    m_assembler.addNal(nal);
    if (!wasReady) {
        if (!m_assembler.ready)
            return;
        // Builds the preview and recorder before the first unit goes out, so they receive that
        // unit as well. If it fails it resets the assembler, unitState is 0 and the call ends
        // below.
        onParameterSetsReady();
    }
    if (m_assembler.unitState == 0)
        return;
    m_lastPictureTime = m_assembler.unitOwnTime;
    if (m_armed && !m_recording)
        startRecording(m_clip);
    if (m_assembler.recorderNode)
        endTakeBefore(m_assembler.unitOwnTime);
    if (m_recording && m_assembler.recorderNode) {
        // A recording has to open on a key unit, since the pictures after it cannot be decoded
        // without one. The start is kept as unitTime because packets are stamped with it and
        // deliverAudio compares against it.
        if (m_assembler.waitForKeyUnit && !(m_assembler.unitState & flagNotKeyPicture) &&
            !beforeTake(m_assembler.unitOwnTime)) {
            m_assembler.recordStartTime = m_assembler.unitTime;
            m_assembler.waitForKeyUnit = false;
        }
        if (!m_assembler.waitForKeyUnit) {
            if (auto packet = makeVideoPacket())
                m_assembler.recorderNode->deliver(packet);
        }
    }
    if (m_assembler.previewNode) {
        // Recorder and preview get separate packets with their own sequence numbers, both using
        // the same unit buffer.
        if (auto packet = makeVideoPacket())
            m_assembler.previewNode->deliver(packet);
    } else if (m_previewPassThrough) {
        if (auto packet = makeVideoPacket())
            ProcessNode::deliver(packet);
    }
    // Checked after delivery, so the last picture, which this end unit has just closed, still gets
    // into the take.
    if (isEnd(type) && m_armed && m_recording)
        stopRecording(Errors::Success, false);
}

// Sends one audio packet to the recorder, if the take has started, and to the preview or the
// graph. Sound is dropped until the parameter sets are ready.
void PVCaptureImp::deliverAudio(IQMXStreamingAudioPacket* packet)
{
    const int64_t rate = int64_t(m_captureFormat.audio.sampleRate);
    const int64_t scale = m_captureFormat.frameDurationScale;
    if (rate <= 0 || !m_assembler.ready)
        return;
    const int64_t time = playTime(packet, rate);
    if (m_recording && !m_assembler.waitForKeyUnit && m_assembler.recorderNode) {
        // A packet joins the take if its middle sample is not before the start. At 48 kHz with
        // video scale 30000 and a start of 30030, the packet at 47616 has its middle at 30080 and
        // is kept; the one before it, at 29440, is not.
        const int64_t middle = time + 512;
        const int64_t inVideoScale = middle == 0 ? 0 : int64_t(double(middle) * double(scale) / double(rate));
        if (inVideoScale >= m_assembler.recordStartTime) {
            if (auto audio = makeAudioPacket(packet, time))
                m_assembler.recorderNode->deliver(audio);
        }
    }
    if (m_assembler.previewNode) {
        if (auto audio = makeAudioPacket(packet, time))
            m_assembler.previewNode->deliver(audio);
    } else if (m_previewPassThrough) {
        if (auto audio = makeAudioPacket(packet, time))
            ProcessNode::deliver(audio);
    }
}

// Wraps the current unit, or returns null when there is none. The packet's time is the steady unit
// clock, while unitTimes carries the picture's own display time.
MediaPacketPtr PVCaptureImp::makeVideoPacket()
{
    if (!m_assembler.unitBuffer)
        return nullptr;
    const int64_t scale = m_captureFormat.frameDurationScale;
    FrameTiming timing;
    timing.thirdMarker = true;
    timing.time = MediaTime(m_assembler.unitTime, scale);
    if (m_captureFormat.frameDuration > 0)
        timing.rate = double(scale) / double(m_captureFormat.frameDuration);
    auto packet = MediaPacket::create(m_ownerId.load(), ++m_sequence, m_assembler.unitState, timing);
    MediaData& data = packet->addStream(streamIndex(), timing.time);
    data.unitCount = 1;
    data.duration = m_captureFormat.frameDuration;
    data.unitTimes.push_back(m_assembler.unitOwnTime);
    data.setBuffer(m_assembler.unitBuffer);
    data.format = m_captureFormat;
    // Set on the packet's own copy of the format; m_captureFormat keeps its codec.
    data.format.image.codec = imageH264;
    return packet;
}

// Copies the whole payload, ADTS header included, because the device's packet is released after
// delivery. The time is in samples, matching the rate used for the packet's MediaTime.
MediaPacketPtr PVCaptureImp::makeAudioPacket(IQMXStreamingAudioPacket* packet, int64_t time)
{
    const int32_t size = packet->GetPayloadSize();
    void* bytes = nullptr;
    if (size <= 0 || packet->GetBytes(&bytes) != 0 || !bytes)
        return nullptr;
    auto buffer = newBuffer(m_assembler.pool, uint32_t(size));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer->data, bytes, size_t(size));
    const int64_t rate = int64_t(m_captureFormat.audio.sampleRate);
    FrameTiming timing;
    timing.thirdMarker = true;
    timing.time = MediaTime(time, rate);
    auto out = MediaPacket::create(m_ownerId.load(), ++m_sequence, flagAudio, timing);
    MediaData& data = out->addStream(streamIndex(), timing.time);
    // Duration in sample frames, the length of one AAC frame and the same length
    // kAudioPacketDuration gives in ticks.
    data.unitCount = 1024;
    data.duration = 1024;
    data.format = soundFormat();
    data.setBuffer(buffer);
    return out;
}

// Runs when the assembler first becomes ready: makes a clip describing the stream, then the
// decoding chain for the preview, and a recorder if there is none.
void PVCaptureImp::onParameterSetsReady()
{
    if (!hasInput())
        return;
    MediaFormat format = m_captureFormat;
    MediaFormat encoder;
    // The encoder's audio format replaces the captured one if it can be read; otherwise the
    // capture format's stays.
    if (input()->currentEncodingFormat(encoder) == Errors::Success)
        format.audio = encoder.audio;
    auto metadata = MetaDataStore::create();
    metadata->writeMediaFormat(format);
    metadata->assignResourceId();
    std::shared_ptr<Clip> clip;
    if (Clip::createForRecording(metadata, clip) != Errors::Success || !clip) {
        // Without a clip nothing can be set up, so the search for a starting IDR begins again.
        resetEncoderState();
        return;
    }
    // The chain below is built from this clip, so the stream must have its parameter sets first.
    if (auto stream = clip->mainStream())
        stream->setConfiguration(m_assembler.h264Config);
    std::vector<ImageFormat> images;
    std::vector<AudioFormat> audio;
    if (auto next = downstream()) {
        images = next->acceptedImageFormats();
        audio = next->acceptedAudioFormats();
    }
    std::shared_ptr<MediaNode> first, last;
    const bool failed = createVideoConversionChain(clip, images, audio, first, last);
    auto self = std::static_pointer_cast<PVCaptureImp>(this->self());
    if (failed || !first || !last) {
        // A half-built chain has joined a hub of its own: shut it down.
        if (first)
            first->shutdownHub();
        // Without a decoder for the stream the preview cannot be made; the
        // compressed units still reach the graph (timing, levels where they can
        // be read) and the recording still works.
        m_previewPassThrough = true;
    } else {
        m_assembler.previewNode = first;
        // The chain's output comes back into this node, so decoded pictures leave by the same
        // route as others.
        if (self)
            last->setDownstream(self);
    }
    // Made even when the preview failed, since recording takes the compressed units and needs no
    // decoder.
    if (!m_assembler.recorderNode && self) {
        auto recorder = Recorder::create();
        recorder->shareTally(m_takeWriterTally);
        recorder->handleMessage(std::make_shared<TimeLineMessage>(m_timeline));
        recorder->setDownstream(self);
        m_assembler.recorderNode = recorder;
    }
}

} // namespace MediaLib
