#pragma once
// Packets: the unit of delivery through the processing graph.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "medialib/Buffer.h"
#include "medialib/FrameTiming.h"
#include "medialib/MediaFormat.h"

namespace MediaLib {

enum PacketFlags : uint32_t {
    flagAudio = 0x1,
    flagVideo = 0x2,
    flagHeadRoom = 0x4,        // the buffer holds free room before its data
    flagNotForRecording = 0x8, // passed over by the recorder; never a sync sample
    flagNotKeyPicture = 0x10,
};

struct MediaData {
    int32_t streamId = -1;
    MediaFormat format;
    uint32_t flags = 0;
    uint32_t reserved = 0;
    uint32_t unitCount = 0;     // 1 for a video frame, sample frames for sound
    int64_t position = -1;      // index of the first unit within its stream
    int64_t firstPosition = -1; // first unit of the run this data belongs to
    uint32_t expectedCount = 0; // buffers (and unit times) that make the data complete
    MediaTime startTime;
    int64_t duration = 0;       // in ticks of startTime's scale
    std::vector<int64_t> unitTimes;
    uint32_t statusCode = 0;    // read and written through status() / setStatus()
    std::shared_ptr<IBuffer> allocator; // empty sibling used to allocate more buffers
    std::vector<std::shared_ptr<IBuffer>> buffers;

    MediaData() = default;
    MediaData(const MediaData& other);
    MediaData& operator=(const MediaData& other);

    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock<std::recursive_mutex>(m_mutex); }

    std::shared_ptr<IBuffer> buffer(int index) const;
    int bufferCount() const;
    void clearBuffers();
    void setBuffer(std::shared_ptr<IBuffer> buffer);
    // A new buffer from the same source as the data's buffer; an empty
    // heap buffer when the data has no source.
    std::shared_ptr<IBuffer> allocate(uint32_t size);

    uint32_t status() const;
    bool hasStatus() const { return status() != 0; }
    // A non-zero status empties the buffers; without force the first error stays.
    void setStatus(uint32_t status, bool force);

    void addFlags(uint32_t bits) { flags |= bits; }
    bool isAudio() const { return flags & flagAudio; }
    bool isVideo() const { return flags & flagVideo; }
    bool isNotForRecording() const { return flags & flagNotForRecording; }
    bool isSyncSample() const { return (flags & flagVideo) && !(flags & (flagNotForRecording | flagNotKeyPicture)); }
    bool hasHeadRoomVideo() const { return (flags & flagVideo) && (flags & flagHeadRoom); }

    MediaTime endTime() const { return {startTime.value + duration, startTime.scale}; }
    int64_t durationInScale(int64_t scale) const;
    uint32_t positionOffset() const { return uint32_t(position - firstPosition); }
    bool isComplete() const;

private:
    mutable std::recursive_mutex m_mutex;
};

// Default buffer source of the codecs: a buffer from the data's own source.
std::shared_ptr<IBuffer> allocate(MediaData& data, uint32_t size);

class MediaPacket {
public:
    using StreamMap = std::map<int32_t, MediaData>;

    MediaPacket(uint32_t ownerId, uint32_t sequenceNumber, uint32_t flags, const FrameTiming& timing);
    virtual ~MediaPacket() = default;
    // Marks every stream, also those that already carry an error.
    virtual void setStatus(uint32_t status);

    static std::shared_ptr<MediaPacket> create(uint32_t ownerId, uint32_t sequenceNumber, uint32_t flags,
                                               const FrameTiming& timing);
    static std::shared_ptr<MediaPacket> clone(const MediaPacket& packet);

    MediaData& addStream(int32_t id, const MediaTime& startTime);
    // The stream with that id, created when missing; -1 is the first stream.
    MediaData& stream(int32_t id);
    bool hasStream(int32_t id) const { return m_streams.count(id) != 0; }
    StreamMap& streams() { return m_streams; }
    const StreamMap& streams() const { return m_streams; }
    bool anyStreamHasStatus() const;

    bool isAudio() const { return flags & flagAudio; }
    bool isVideo() const { return flags & flagVideo; }

    uint32_t flags;
    uint32_t sequenceNumber;
    uint32_t ownerId;
    FrameTiming timing;

private:
    StreamMap m_streams;
};

using MediaPacketPtr = std::shared_ptr<MediaPacket>;

} // namespace MediaLib
