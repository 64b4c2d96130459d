// The H.264 decoder node. Each stream has its own decoder with three queues
// (incoming, pending a picture, finished) and a mode that says how fed
// access units and produced pictures are matched to packets: play on,
// restart at a group, seek within a group, pass a broken stream through,
// or time a live stream by a running clock.
#include <algorithm>
#include <cstring>
#include <deque>
#include <thread>

#include "AvKit.h"
#include "CodecModules.h"
#include "medialib/FileParser.h"
#include "medialib/FileWriter.h"
#include "medialib/StreamCodecs.h"
#include "util/ByteOrder.h"

namespace MediaLib {

namespace {
constexpr uint32_t kFailed = Errors::StillConversionFailed; // 13: no picture for this packet

bool decodable(const MediaData& d) { return !d.hasStatus() && d.format.image.codec == imageH264; }

// Whether an access unit (length-prefixed NAL units, as stored in 'avc1'
// samples) is an instantaneous decoder refresh: nothing after it leans on
// what came before.
bool isInstantRefresh(const IBuffer* unit, int lengthSize)
{
    if (!unit || !unit->data) return false;
    const uint8_t* p = unit->data;
    size_t left = unit->size;
    while (left > size_t(lengthSize)) {
        const size_t n = size_t(QMX::Util::readBE(p, lengthSize));
        p += lengthSize;
        left -= size_t(lengthSize);
        if (n == 0 || n > left) return false;
        const int type = p[0] & 0x1F;
        if (type == 5) return true;
        if (type == 1) return false; // the picture's first slice decides
        p += n;
        left -= n;
    }
    return false;
}
} // namespace

int imageCodecToUmcColor(int code)
{
    switch (code) {
    case imageRgb24Alt: return kit::colorRGB24;
    case image2vuy: return kit::colorUYVY;
    case imageBgra: return kit::colorRGB32;
    case imageYuv8: return kit::colorYV12;
    case imageYuv8Alt: return kit::colorYUV420;
    default: return -1;
    }
}

int umcColorToImageCodec(int color)
{
    switch (color) {
    case kit::colorYV12: return imageYuv8;
    case kit::colorUYVY: return image2vuy;
    case kit::colorYUV420: return imageYuv8Alt;
    case kit::colorRGB32: return imageBgra;
    case kit::colorRGB24: return imageRgb24Alt;
    default: return 0;
    }
}

class IPPH264Decoder {
public:
    ~IPPH264Decoder()
    {
        failAll();
        reset();
        m_kit.close();
    }

    bool init(int streamId, const std::shared_ptr<MediaStream>& stream, int threads);
    void queuePacket(const MediaPacketPtr& packet);
    void decodeStep(const BufferAllocator& allocator);
    bool takeOutput(MediaPacketPtr* slot, bool take);
    void checkBacklog(unsigned waiting);
    int outputCodec() const { return m_format >= 0 ? umcColorToImageCodec(m_format) : 0; }

    int mode = 0;
    int64_t backlogLimit = 0;

private:
    void chooseMode(const MediaPacketPtr& packet);
    void runDecoder(bool flush, const BufferAllocator& allocator);
    void onPicture(const BufferAllocator& allocator);
    void emitPicture(const BufferAllocator& allocator, uint32_t status);
    bool feedAccessUnit(MediaData& d, int64_t index, int buffer, const BufferAllocator& allocator);
    bool feedEarlierGroups(int64_t groupStart, int64_t keyDisplay, int64_t wanted, const BufferAllocator& allocator);
    void setInput(const std::shared_ptr<IBuffer>& buffer, int64_t time = kit::noTime);
    void clearInput();
    bool inputNearlyEmpty() const { return m_inputLeft < 4; }
    void reset();
    void failAll();
    void dropNonSync();
    bool continuesFrom(const MediaData& d) const;
    bool leansOnEarlierGroup(const MediaData& d) const;
    int64_t firstWaitingPosition();
    MediaData& dataOf(const MediaPacketPtr& p) { return p->stream(m_streamId); }

    int m_streamId = -1;
    kit::H264Kit m_kit;
    int m_width = 0, m_height = 0, m_format = -1;
    std::shared_ptr<IBuffer> m_input;
    size_t m_inputLeft = 0;
    int64_t m_inputTime = kit::noTime; // display position of the unit in m_input
    std::weak_ptr<MediaStream> m_source; // where earlier groups are read from
    std::deque<MediaPacketPtr> m_incoming, m_pending, m_finished;
    int64_t m_lastFirst = -1;
    uint32_t m_lastCount = 0;
    int64_t m_fedIndex = 0;
    int64_t m_pictureCount = 0;
    int64_t m_target = -1;
    VideoDecoderSetup m_setup;
    int m_nalLengthSize = 4;
    // live streams
    bool m_liveStarted = false;
    FrameTiming m_liveTiming;
    MediaFormat m_streamFormat;
    std::shared_ptr<IBuffer> m_zeroBuffer;
    int64_t m_runningPosition = 0;
    uint32_t m_owner = 0;
    bool m_overloaded = false;
};

bool IPPH264Decoder::init(int streamId, const std::shared_ptr<MediaStream>& stream, int threads)
{
    if (!stream) return false;
    VideoDecoderSetup setup;
    if (!stream->videoDecoderSetup(setup) || !setup.usable()) return false;
    m_setup = setup;
    if (setup.parameterSets->data && setup.parameterSets->size > 4)
        m_nalLengthSize = (setup.parameterSets->data[4] & 3) + 1;
    m_source = stream;
    m_streamId = streamId;
    m_streamFormat = stream->format();
    if (setup.status != 0) mode = 6;
    const MediaFormat& f = m_streamFormat;
    backlogLimit = f.frameDuration > 0 ? 3 * (f.frameDurationScale / f.frameDuration) : 0;
    // A live picture should leave as soon as its unit is in: no frame-level threads for live streams.
    if (!m_kit.init(setup.parameterSets->data, setup.parameterSets->size, threads, mode == 6)) return false;
    // The stream information comes with the first picture: decode the first
    // coded sample once, then start afresh.
    int result = m_kit.decode(setup.firstSample->data, setup.firstSample->size, false);
    for (int i = 0; i < 64 && result != kit::H264Kit::gotPicture && result != kit::H264Kit::drained; ++i)
        result = m_kit.decode(nullptr, 0, true);
    m_kit.reset();
    int w = 0, h = 0, format = -1;
    if (!m_kit.streamInfo(w, h, format)) return false;
    m_width = w;
    m_height = h;
    m_format = format;
    return true;
}

void IPPH264Decoder::queuePacket(const MediaPacketPtr& packet)
{
    if (mode == 6 && !m_liveStarted) {
        m_liveStarted = true;
        m_liveTiming = packet->timing;
        m_owner = packet->ownerId;
        MediaData& d = dataOf(packet);
        auto lock = d.lock();
        if (auto b = d.buffer(0)) m_zeroBuffer = b->create(0);
        if (m_streamFormat.frameDurationScale > 0)
            m_runningPosition = d.startTime.inScale(m_streamFormat.frameDurationScale);
    }
    m_incoming.push_back(packet);
    chooseMode(packet);
}

bool IPPH264Decoder::leansOnEarlierGroup(const MediaData& d) const
{
    // A restart with the whole group at hand. The wanted picture may be shown
    // before the group's key picture (the leading pictures of an open group),
    // or the key picture may not be a refresh: then pictures after it can
    // still name pictures of the group before (references, or those they
    // release), and the decoder drops them when that group was not given.
    if (!d.isComplete() || d.unitTimes.empty() || d.buffers.empty()) return false;
    return d.position < d.unitTimes.front() || !isInstantRefresh(d.buffers.front().get(), m_nalLengthSize);
}

bool IPPH264Decoder::continuesFrom(const MediaData& d) const
{
    const int64_t first = d.firstPosition;
    const int64_t offset = int64_t(d.positionOffset());
    if (first == m_lastFirst && offset == m_fedIndex) return true;
    if (m_lastFirst >= 0 && first == m_lastFirst + m_lastCount && m_fedIndex == int64_t(m_lastCount) && offset == 0)
        return true;
    // A fresh decoder starts at any group's first unit (after a broken group,
    // play resumes there), unless that group leans on the one before.
    return m_lastFirst == -1 && m_fedIndex == 0 && offset == 0 && !leansOnEarlierGroup(d);
}

void IPPH264Decoder::chooseMode(const MediaPacketPtr& packet)
{
    if (mode == 6) return;
    MediaData& d = dataOf(packet);
    auto lock = d.lock();
    if (d.isComplete()) {
        if (!decodable(d)) {
            mode = 5;
            m_target = d.firstPosition;
        } else if (packet->timing.secondMarker) {
            mode = 3;
        } else if (packet->timing.firstMarker) {
            mode = 4;
        } else if (!continuesFrom(d)) {
            mode = 2;
            m_target = -1;
        }
        return;
    }
    if (mode == 5 && decodable(d) && d.positionOffset() == 0) {
        mode = 0;
        m_target = -1;
    }
    if (mode == 0 || mode == 2) {
        if (!decodable(d) || !continuesFrom(d)) {
            mode = 5;
            m_target = d.firstPosition;
        }
    }
}

void IPPH264Decoder::setInput(const std::shared_ptr<IBuffer>& buffer, int64_t time)
{
    m_input = buffer;
    m_inputLeft = buffer && buffer->data ? buffer->size : 0;
    m_inputTime = time;
}

void IPPH264Decoder::clearInput()
{
    m_input.reset();
    m_inputLeft = 0;
    m_inputTime = kit::noTime;
}

bool IPPH264Decoder::feedAccessUnit(MediaData& d, int64_t index, int buffer, const BufferAllocator& allocator)
{
    std::shared_ptr<IBuffer> b;
    int64_t time = kit::noTime;
    {
        auto lock = d.lock();
        if (!decodable(d)) return false;
        b = d.buffer(buffer);
        if (!b || !b->data) return false;
        if (buffer >= 0 && size_t(buffer) < d.unitTimes.size()) time = d.unitTimes[size_t(buffer)];
        m_lastFirst = d.firstPosition;
        m_lastCount = d.expectedCount;
    }
    setInput(b, time);
    m_fedIndex = index + 1;
    runDecoder(false, allocator);
    return true;
}

bool IPPH264Decoder::feedEarlierGroups(int64_t groupStart, int64_t keyDisplay, int64_t wanted,
                                       const BufferAllocator& allocator)
{
    // At least the group before is read back from the stream, and further
    // groups until one whose key picture is shown no later than the wanted
    // picture; without one the picture cannot be made right and is refused.
    constexpr int kMostGroups = 4;
    auto stream = m_source.lock();
    const MediaFormat& f = m_streamFormat;
    auto file = stream ? stream->file() : nullptr;
    if (!file || f.frameDuration <= 0 || f.frameDurationScale <= 0) return false;
    std::vector<std::pair<std::shared_ptr<IBuffer>, int64_t>> units; // bytes and display position, decode order
    for (int groups = 0; groups == 0 || wanted < keyDisplay; ++groups) {
        if (groupStart <= 0 || groups == kMostGroups) return false;
        ReadResult r;
        if (stream->readVideo(MediaTime((groupStart - 1) * f.frameDuration, f.frameDurationScale), r, 1) != 0)
            return false;
        const size_t n = r.offsets.size();
        if (n == 0 || r.sizes.size() != n || r.displayIndexes.size() != n || r.groupStart + int64_t(n) != groupStart)
            return false;
        std::vector<std::pair<std::shared_ptr<IBuffer>, int64_t>> group;
        for (size_t i = 0; i < n; ++i) {
            auto b = MallocBuffer::createBuffer(r.sizes[i]);
            if (!b || !b->data || file->read(b->data, r.sizes[i], r.offsets[i]) != Errors::Success) return false;
            group.emplace_back(b, r.displayIndexes[i]);
        }
        units.insert(units.begin(), group.begin(), group.end());
        groupStart = r.groupStart;
        keyDisplay = r.displayIndexes.front();
    }
    const int serving = mode;
    for (const auto& u : units) {
        if (mode != serving) break; // the wanted picture came already
        setInput(u.first, u.second);
        runDecoder(false, allocator);
    }
    return true;
}

int64_t IPPH264Decoder::firstWaitingPosition()
{
    for (const auto& p : m_pending) {
        MediaData& d = dataOf(p);
        auto lock = d.lock();
        if (decodable(d)) return d.position;
    }
    return -1;
}

void IPPH264Decoder::runDecoder(bool flush, const BufferAllocator& allocator)
{
    // Every call either consumes the input or drains: a flushing run ends
    // when the decoder reports it has given every picture.
    int errors = 0;
    for (int guard = 0; guard < 1 << 20; ++guard) {
        const bool haveInput = m_inputLeft >= 4;
        if (!haveInput && !flush) return;
        const int r = haveInput ? m_kit.decode(m_input->data, m_inputLeft, flush, m_inputTime)
                                : m_kit.decode(nullptr, 0, true);
        if (haveInput) clearInput(); // the kit takes a whole access unit
        if (r == kit::H264Kit::gotPicture) {
            int w = 0, h = 0, format = -1;
            if (m_kit.streamInfo(w, h, format)) m_width = w, m_height = h, m_format = format;
            onPicture(allocator);
            continue;
        }
        if (r == kit::H264Kit::drained) return;
        // Error or more input wanted: with a flush the input is gone now, so the next round drains.
        if (flush && haveInput) continue;
        // A picture the decoder could not make (one leaning on a group it was
        // not given) is reported while draining; the pictures held behind it
        // still come.
        if (flush && r == kit::H264Kit::error && ++errors < 64) continue;
        return;
    }
}

void IPPH264Decoder::onPicture(const BufferAllocator& allocator)
{
    ++m_pictureCount;
    switch (mode) {
    case 2: {
        // Pictures before the wanted one are dropped. They are told by their
        // display position: after a restart the decoder drops the pictures
        // that lean on the group before, so counting them would hand later
        // pictures to the wrong packets.
        const int64_t time = m_kit.picture().time;
        const int64_t wanted = firstWaitingPosition();
        if (time != kit::noTime && wanted >= 0) {
            if (time >= wanted) {
                mode = 0;
                m_target = -1;
                emitPicture(allocator, 0);
            }
        } else if (m_pictureCount == m_target) {
            mode = 0;
            m_target = -1;
        }
        break;
    }
    case 3:
        emitPicture(allocator, 0);
        if (m_pending.empty()) {
            mode = 0;
            m_target = -1;
            reset();
        }
        break;
    case 4:
        // The wanted picture is known by its display position, not by how
        // many pictures came before it: the decoder drops pictures that lean
        // on a group it was not given, and those fed from an earlier group
        // come out as well.
        if (m_kit.picture().time == m_target) {
            emitPicture(allocator, 0);
            mode = 0;
            m_target = -1;
            reset();
        }
        break;
    default: emitPicture(allocator, 0); break;
    }
}

void IPPH264Decoder::emitPicture(const BufferAllocator& allocator, uint32_t status)
{
    MediaPacketPtr packet;
    if (mode == 6) {
        packet = MediaPacket::create(m_owner, 1, flagVideo, m_liveTiming);
        MediaData& d = packet->stream(m_streamId);
        const MediaFormat& f = m_streamFormat;
        d.startTime = MediaTime(m_runningPosition, f.frameDurationScale);
        d.duration = f.frameDuration;
        d.position = f.frameDuration > 0 ? m_runningPosition / f.frameDuration : 0;
        d.unitCount = 1;
        d.format = f;
        if (m_zeroBuffer) d.setBuffer(m_zeroBuffer->create(0));
        d.flags |= flagVideo;
        m_runningPosition += f.frameDuration;
    } else {
        // Packets already failed take no picture.
        while (!m_pending.empty() && !decodable(dataOf(m_pending.front()))) {
            m_finished.push_back(m_pending.front());
            m_pending.pop_front();
        }
        const int64_t time = m_kit.picture().time;
        if ((mode == 0 || mode == 3) && status == 0 && time != kit::noTime) {
            // Playing on or draining, a packet shown before this picture will
            // not get its own (the decoder could not make it): it fails rather
            // than take another one. A picture shown before every waiting
            // packet is nobody's (a drain that ends a jump still being made).
            while (!m_pending.empty()) {
                MediaData& waiting = dataOf(m_pending.front());
                {
                    auto lock = waiting.lock();
                    if (decodable(waiting) && waiting.position >= time) break;
                    waiting.setStatus(kFailed, true);
                }
                m_finished.push_back(m_pending.front());
                m_pending.pop_front();
            }
            if (m_pending.empty() || firstWaitingPosition() > time) return; // a picture nobody waits for
        }
        if (m_pending.empty()) return; // a picture nobody waits for
        packet = m_pending.front();
        m_pending.pop_front();
    }
    MediaData& d = dataOf(packet);
    {
        auto lock = d.lock();
        if (!d.hasStatus()) {
            if (status) {
                d.setStatus(status, true);
            } else {
                const kit::Picture& p = m_kit.picture();
                kit::PictureLayout layout;
                const int code = umcColorToImageCodec(p.format);
                if (!code || !kit::pictureLayout(p.width, p.height, p.format, layout)) {
                    d.setStatus(kFailed, true);
                } else if (auto b = outputBuffer(d, allocator, layout.size)) {
                    kit::copyPicture(p, layout, b->data);
                    d.clearBuffers();
                    d.setBuffer(b);
                    d.format.image.codec = uint32_t(code);
                    d.format.image.width = uint32_t(p.width);
                    d.format.image.height = uint32_t(p.height);
                    d.format.image.rowBytes = uint32_t(layout.pitch[0]);
                }
            }
        }
    }
    m_finished.push_back(packet);
}

bool IPPH264Decoder::takeOutput(MediaPacketPtr* slot, bool take)
{
    while (!m_pending.empty() && !decodable(dataOf(m_pending.front()))) {
        m_finished.push_back(m_pending.front());
        m_pending.pop_front();
    }
    if (m_finished.empty()) return false;
    if (take) {
        if (slot) *slot = m_finished.front();
        m_finished.pop_front();
    }
    return true;
}

void IPPH264Decoder::reset()
{
    clearInput();
    m_kit.reset();
    m_lastFirst = -1;
    m_lastCount = 0;
    m_fedIndex = 0;
    m_pictureCount = 0;
    m_overloaded = false;
}

void IPPH264Decoder::failAll()
{
    while (!m_incoming.empty()) {
        m_pending.push_back(m_incoming.front());
        m_incoming.pop_front();
    }
    for (auto& p : m_pending) {
        MediaData& d = dataOf(p);
        auto lock = d.lock();
        d.setStatus(kFailed, true);
        m_finished.push_back(p);
    }
    m_pending.clear();
}

void IPPH264Decoder::dropNonSync()
{
    for (auto* queue : {&m_incoming, &m_pending})
        for (auto& p : *queue) {
            MediaData& d = dataOf(p);
            auto lock = d.lock();
            if (!d.isSyncSample()) d.setStatus(kFailed, true);
        }
}

void IPPH264Decoder::checkBacklog(unsigned waiting)
{
    if (backlogLimit == 0 || m_overloaded) return;
    if (mode == 6) {
        if (int64_t(waiting) > backlogLimit) {
            dropNonSync();
            m_overloaded = true;
        }
    } else if (int64_t(waiting) + int64_t(m_pending.size()) > backlogLimit) {
        reset();
        failAll();
    }
}

void IPPH264Decoder::decodeStep(const BufferAllocator& allocator)
{
    if (m_incoming.empty()) {
        if (!m_pending.empty()) runDecoder(false, allocator);
        return;
    }
    MediaPacketPtr packet = m_incoming.front();
    m_incoming.pop_front();
    MediaData& d = dataOf(packet);
    bool complete, isDecodable, continues, earlierNeeded;
    int64_t offset, position, first;
    uint32_t units;
    std::vector<int64_t> display;
    {
        auto lock = d.lock();
        if (mode == 6 && m_overloaded && !d.isSyncSample()) {
            d.setStatus(kFailed, true);
        } else if (!decodable(d) && mode != 5) {
            mode = 5;
            m_target = d.firstPosition;
        }
        complete = d.isComplete();
        isDecodable = decodable(d);
        offset = int64_t(d.positionOffset());
        position = d.position;
        first = d.firstPosition;
        units = d.expectedCount;
        display = d.unitTimes;
        continues = mode != 3 || continuesFrom(d);
        earlierNeeded = ((mode == 2 && m_target < 0) || !continues) && leansOnEarlierGroup(d);
    }
    const bool leading = !display.empty() && position < display.front();
    auto feedAsPlay = [&] { feedAccessUnit(d, offset, complete ? int(offset) : 0, allocator); };

    switch (mode) {
    case 0:
        m_pending.push_back(packet);
        feedAsPlay();
        break;
    case 2:
        if (m_target < 0) {
            failAll();
            reset();
            m_pending.push_back(packet);
            // A group that leans on the one before is played from an earlier
            // key picture; what comes before the wanted picture is dropped by
            // display position. Without the earlier group, pictures that
            // cannot be made fail.
            const bool earlier = earlierNeeded && feedEarlierGroups(first, display.front(), position, allocator);
            if (offset != 0 || earlier) {
                m_target = offset;
                for (int64_t u = 0; u <= offset; ++u)
                    if (!feedAccessUnit(d, u, int(u), allocator)) {
                        failAll();
                        reset();
                        break;
                    }
            } else {
                mode = 0;
                feedAsPlay();
            }
        } else {
            m_pending.push_back(packet);
            feedAsPlay();
        }
        break;
    case 3: {
        // A packet that does not go on from what was fed is a jump: its group
        // is fed from the start, or from an earlier key picture when it leans
        // on the group before; pictures before the wanted one are dropped by
        // display position.
        int64_t from = offset;
        if (!continues) {
            failAll();
            reset();
            from = 0;
        }
        m_pending.push_back(packet);
        if (earlierNeeded) feedEarlierGroups(first, display.front(), position, allocator);
        int64_t last = offset;
        for (int64_t u = offset; u < int64_t(units) && u < int64_t(display.size()); ++u)
            if (display[size_t(u)] <= position) last = u;
        bool ok = mode == 3;
        for (int64_t u = from; u <= last && ok; ++u) ok = feedAccessUnit(d, u, int(u), allocator);
        if (ok) runDecoder(true, allocator);
        if (!m_pending.empty() || !ok) {
            failAll();
            reset();
        }
        break;
    }
    case 4: {
        failAll();
        reset();
        m_target = position;
        // A picture shown before its group's key picture leans on the group
        // before it: decoding starts at an earlier key picture then. The
        // decoder may also hold back pictures that follow a key picture which
        // is not an instantaneous refresh when it is drained before showing
        // that key picture; such a group is tried again from the group before.
        for (int earlier = leading ? 1 : 0; earlier <= 1 && mode == 4; ++earlier) {
            m_pending.push_back(packet);
            bool ok = !display.empty();
            if (ok && earlier) ok = feedEarlierGroups(first, display.front(), position, allocator);
            for (int64_t u = 0; ok && mode == 4 && u < int64_t(units) && u < int64_t(display.size()); ++u) {
                if (!feedAccessUnit(d, u, int(u), allocator)) ok = false;
                if (display[size_t(u)] == position) break;
            }
            if (ok && mode == 4) runDecoder(true, allocator);
            if (m_pending.empty()) break; // the wanted picture came
            m_pending.clear();           // only this packet waits in this mode
            reset();
            if (!ok) break;
        }
        // A picture that cannot be made right is refused.
        if (mode == 4) {
            m_pending.push_back(packet);
            failAll();
            reset();
            mode = 0;
            m_target = -1;
        }
        break;
    }
    case 5:
        if (!m_pending.empty()) {
            m_pending.push_back(packet);
            for (auto& p : m_pending) {
                MediaData& pd = dataOf(p);
                auto lock = pd.lock();
                if (pd.firstPosition == m_target && pd.positionOffset() != 0) pd.setStatus(kFailed, true);
            }
            // Drain once for the decodable packets in front; those the
            // decoder has no picture for fail, so the drain always ends.
            if (!m_pending.empty() && decodable(dataOf(m_pending.front()))) runDecoder(true, allocator);
            for (auto& p : m_pending) {
                MediaData& pd = dataOf(p);
                auto lock = pd.lock();
                if (decodable(pd)) pd.setStatus(kFailed, true);
            }
            reset();
        } else {
            auto lock = d.lock();
            if (decodable(d) && d.firstPosition == m_target) d.setStatus(kFailed, true);
            m_finished.push_back(packet);
        }
        break;
    case 6: {
        std::shared_ptr<IBuffer> b;
        {
            auto lock = d.lock();
            b = d.buffer(0);
            isDecodable = decodable(d);
        }
        if (isDecodable && b && b->data) {
            m_owner = packet->ownerId;
            if (!m_overloaded) {
                if (inputNearlyEmpty()) {
                    setInput(b);
                    runDecoder(false, allocator);
                }
            } else {
                setInput(b);
                runDecoder(true, allocator);
            }
        } else {
            clearInput();
            emitPicture(allocator, kFailed);
        }
        break;
    }
    default: m_finished.push_back(packet); break;
    }
    (void)isDecodable;
}

// ---- H264Decoder --------------------------------------------------------------------

H264Decoder::H264Decoder() = default;
H264Decoder::~H264Decoder() = default;

bool H264Decoder::configure(int streamId, const std::shared_ptr<MediaStream>& stream, int threads)
{
    auto decoder = std::make_shared<IPPH264Decoder>();
    if (!decoder->init(streamId, stream, threads)) return false;
    m_decoders[streamId] = decoder;
    m_outputCodec = decoder->outputCodec();
    return true;
}

int H264Decoder::processPacket(const MediaPacketPtr& input, const BufferAllocator& allocator, MediaPacketPtr& output)
{
    if (m_decoders.empty()) return 1;
    if (input)
        for (auto& entry : m_decoders) entry.second->queuePacket(input);
    size_t ready = 0;
    for (auto& entry : m_decoders) {
        entry.second->decodeStep(allocator);
        if (entry.second->takeOutput(nullptr, false)) ++ready;
    }
    if (ready != m_decoders.size()) return 1;
    bool first = true;
    for (auto& entry : m_decoders) {
        MediaPacketPtr taken;
        entry.second->takeOutput(&taken, true);
        if (first) output = taken;
        first = false;
    }
    return 0;
}

void H264Decoder::process(MediaData& data, const BufferAllocator& allocator)
{
    FrameTiming timing;
    timing.firstMarker = true; // decode the group now and drain within this call
    auto packet = MediaPacket::create(uint32_t(data.streamId), 0, data.flags, timing);
    {
        auto lock = data.lock();
        packet->stream(data.streamId) = data;
    }
    MediaPacketPtr output;
    if (processPacket(packet, allocator, output) != 0 || !output || !output->hasStream(data.streamId)) {
        auto lock = data.lock();
        data.setStatus(kFailed, true);
        return;
    }
    MediaData& produced = output->stream(data.streamId);
    auto lock = data.lock();
    data = produced;
}

void H264Decoder::checkBacklog(unsigned waiting)
{
    for (auto& entry : m_decoders) entry.second->checkBacklog(waiting);
}

int H264Decoder::mode(int streamId) const
{
    auto it = m_decoders.find(streamId);
    return it == m_decoders.end() ? -1 : it->second->mode;
}

int64_t H264Decoder::backlogLimit(int streamId) const
{
    auto it = m_decoders.find(streamId);
    return it == m_decoders.end() ? 0 : it->second->backlogLimit;
}

} // namespace MediaLib
