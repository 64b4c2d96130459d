// Packets and the per-stream media data they deliver through the graph.
#include "medialib/MediaPacket.h"

namespace MediaLib {

// Media data is kept per stream inside a packet, and its buffers are shared: copying the data or
// cloning a packet copies the fields and the buffer pointers, not the buffer contents. Buffers and
// status are reached through accessors that take the data's own lock. A nonzero status empties a
// stream of its buffers, so status and content have to be read together.
MediaData::MediaData(const MediaData& other) { *this = other; }

MediaData& MediaData::operator=(const MediaData& other)
{
    if (this == &other) return *this;
    auto guard = other.lock();
    streamId = other.streamId;
    format = other.format;
    flags = other.flags;
    reserved = other.reserved;
    unitCount = other.unitCount;
    position = other.position;
    firstPosition = other.firstPosition;
    expectedCount = other.expectedCount;
    startTime = other.startTime;
    duration = other.duration;
    unitTimes = other.unitTimes;
    statusCode = other.statusCode;
    allocator = other.allocator;
    buffers = other.buffers;
    return *this;
}

std::shared_ptr<IBuffer> MediaData::buffer(int index) const
{
    auto guard = lock();
    if (index < 0 || size_t(index) >= buffers.size()) return nullptr;
    return buffers[size_t(index)];
}

int MediaData::bufferCount() const
{
    auto guard = lock();
    return int(buffers.size());
}

void MediaData::clearBuffers()
{
    auto guard = lock();
    buffers.clear();
}

// Replaces all buffers with this one. create(0) on it yields the object that allocate() later asks
// for further buffers; a null buffer clears both.
void MediaData::setBuffer(std::shared_ptr<IBuffer> buffer)
{
    auto guard = lock();
    buffers.clear();
    if (!buffer) {
        allocator.reset();
        return;
    }
    allocator = buffer->create(0);
    buffers.push_back(std::move(buffer));
}

// The allocator is copied under the lock but used after it, so creating a buffer does not hold up
// other threads.
std::shared_ptr<IBuffer> MediaData::allocate(uint32_t size)
{
    std::shared_ptr<IBuffer> source;
    {
        auto guard = lock();
        source = allocator;
    }
    if (!source) return MallocBuffer::createBuffer(size);
    return source->create(size);
}

std::shared_ptr<IBuffer> allocate(MediaData& data, uint32_t size) { return data.allocate(size); }

uint32_t MediaData::status() const
{
    auto guard = lock();
    return statusCode;
}

// The first nonzero status sticks: after 5, a call with 7 leaves 5 unless force is set. The
// buffers go with any nonzero status, even when the code is not replaced, and a forced 0 does not
// bring them back.
void MediaData::setStatus(uint32_t status, bool force)
{
    auto guard = lock();
    if (status != 0) buffers.clear();
    if (statusCode == 0 || force) statusCode = status;
}

// The duration is counted in units of startTime.scale.
int64_t MediaData::durationInScale(int64_t scale) const
{
    if (duration == 0) return 0;
    return MediaTime(duration, startTime.scale).inScale(scale);
}

// With expectedCount 2 this needs two buffers, two unit times and a firstPosition other than the
// unset mark -1.
bool MediaData::isComplete() const
{
    auto guard = lock();
    return firstPosition != -1 && buffers.size() == expectedCount && unitTimes.size() == expectedCount;
}

MediaPacket::MediaPacket(uint32_t ownerId_, uint32_t sequenceNumber_, uint32_t flags_, const FrameTiming& timing_)
    : flags(flags_), sequenceNumber(sequenceNumber_), ownerId(ownerId_), timing(timing_)
{
}

std::shared_ptr<MediaPacket> MediaPacket::create(uint32_t ownerId, uint32_t sequenceNumber, uint32_t flags,
                                                 const FrameTiming& timing)
{
    return std::make_shared<MediaPacket>(ownerId, sequenceNumber, flags, timing);
}

std::shared_ptr<MediaPacket> MediaPacket::clone(const MediaPacket& packet)
{
    auto copy = create(packet.ownerId, packet.sequenceNumber, packet.flags, packet.timing);
    copy->m_streams = packet.m_streams;
    return copy;
}

// Forced, so it also replaces a code that a stream already has.
void MediaPacket::setStatus(uint32_t status)
{
    for (auto& entry : m_streams) entry.second.setStatus(status, true);
}

// An id already present is reused: flags and start time are overwritten, its buffers stay.
MediaData& MediaPacket::addStream(int32_t id, const MediaTime& startTime)
{
    MediaData& data = m_streams[id];
    data.streamId = id;
    data.flags = flags;
    data.startTime = startTime;
    return data;
}

// -1 asks for the map's first stream. An id not found, including -1 in an empty packet, adds a
// default entry, so a lookup can change the packet.
MediaData& MediaPacket::stream(int32_t id)
{
    if (id == -1 && !m_streams.empty()) return m_streams.begin()->second;
    return m_streams[id];
}

bool MediaPacket::anyStreamHasStatus() const
{
    for (const auto& entry : m_streams)
        if (entry.second.hasStatus()) return true;
    return false;
}

} // namespace MediaLib
