#pragma once
// RIFF writer of OpenDML AVI files for sustained capture: headers and
// indexes reserved at fixed sizes and patched at close, frame payloads at
// 4096-byte aligned positions written around the system cache, a new RIFF
// every gigabyte.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DirectIo.h"
#include "RiffChunks.h"
#include "com/com.h"

namespace MediaLib {

struct AviStreamHeader {
    Riff::Id fccType{{0, 0, 0, 0}};
    Riff::Id fccHandler{{0, 0, 0, 0}};
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t quality = 0;
    uint32_t sampleSize = 0;
    int16_t frame[4] = {0, 0, 0, 0};

    // The 64-byte "strh" chunk: id, size 56, the header fields.
    void write(std::vector<uint8_t>& out) const;
};

// Header of one stream: its "strh" values and its "strf" payload.
class StreamInfo {
public:
    virtual ~StreamInfo() = default;
    virtual const uint8_t* format() const = 0;
    virtual uint32_t formatSize() const = 0;
    virtual std::unique_ptr<StreamInfo> clone() const = 0;
    bool isVideo() const { return header.fccType == Riff::id("vids"); }
    bool isAudio() const { return header.fccType == Riff::id("auds"); }

    AviStreamHeader header;
};

struct BitmapInfo {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    Riff::Id compression{{0, 0, 0, 0}};
    uint32_t sizeImage = 0;
};

class VideoStreamInfo final : public StreamInfo {
public:
    // Header values from the picture and its frame time in 100 ns units.
    VideoStreamInfo(const BitmapInfo& bitmap, int64_t avgTimePerFrame);
    const uint8_t* format() const override { return m_bitmapImage.data(); }
    uint32_t formatSize() const override { return uint32_t(m_bitmapImage.size()); }
    std::unique_ptr<StreamInfo> clone() const override { return std::make_unique<VideoStreamInfo>(*this); }

    int64_t avgTimePerFrame() const { return m_avgTimePerFrame; }
    uint32_t bitRate() const { return 0; }
    const BitmapInfo& bitmap() const { return m_bitmap; }
    // dwScale and dwRate of a frame time: the table's pair for a known rate,
    // else the frame time itself over 10,000,000, reduced; both 0 for none.
    static void rateOf(int64_t avgTimePerFrame, uint32_t& scale, uint32_t& rate);

private:
    BitmapInfo m_bitmap;
    int64_t m_avgTimePerFrame;
    std::vector<uint8_t> m_bitmapImage; // the 40-byte BITMAPINFOHEADER
};

class AudioStreamInfo final : public StreamInfo {
public:
    AudioStreamInfo(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample);
    const uint8_t* format() const override { return m_image.data(); }
    uint32_t formatSize() const override { return uint32_t(m_image.size()); }
    std::unique_ptr<StreamInfo> clone() const override { return std::make_unique<AudioStreamInfo>(*this); }
    uint16_t blockAlign() const { return m_blockAlign; }

private:
    uint16_t m_blockAlign;
    std::vector<uint8_t> m_image; // 18 bytes (PCM) or 40 (extensible)
};

class AVIFile {
public:
    static constexpr uint32_t kIndexChunkSize = 65536;
    static constexpr uint32_t kMaxStandardEntries = 8188;
    static constexpr uint32_t kMaxSuperEntries = 4093;
    static constexpr int64_t kDefaultRiffLimit = 1000000000;
    // A chunk the file can no longer count: a stream's 32-bit length (frames,
    // or sample frames of sound) or its index of indexes is full.
    static constexpr HRESULT kFileCannotCount = static_cast<HRESULT>(0x8000000Bu);

    AVIFile();
    ~AVIFile();
    AVIFile(const AVIFile&) = delete;
    AVIFile& operator=(const AVIFile&) = delete;

    HRESULT open(const std::string& path, const std::vector<const StreamInfo*>& streams);
    // Null data repeats the stream's last chunk in the indexes.
    HRESULT writeChunk(int stream, const void* data, uint32_t size, bool keyFrame);
    HRESULT writeRepeat(int stream);
    HRESULT close();
    bool isOpen() const { return m_fd >= 0; }
    // True when frame data goes around the system cache.
    bool wroteDirect() const { return m_direct; }
    // True once a chunk found no room on the disk, or would have passed the
    // file-size limit: the file ends on its last whole chunk, takes no more
    // (repeats aside) and keeps the room for its indexes at close.
    bool isFull() const { return m_fullReason != 0; }
    // Why: ENOSPC, EDQUOT or EFBIG; every later refusal tells the same.
    int fullReason() const { return m_fullReason; }

    // The padding chunk after the signature of the last file closed (room
    // for an XMP packet without moving anything); bytes 0 when there was none.
    void xmpRoom(int64_t& position, uint32_t& bytes) const
    {
        position = m_xmpRoomPosition;
        bytes = m_xmpRoomBytes;
    }

    // Bytes after which a RIFF is closed and an "AVIX" RIFF begins.
    void setRiffLimit(int64_t bytes) { m_riffLimit = bytes; }
    // Most units a stream's length counts (the 32-bit field's by default).
    void setLengthLimit(uint32_t units) { m_lengthLimit = units; }

private:
    struct SuperEntry {
        uint64_t offset;
        uint32_t size;
        uint32_t duration;
    };
    struct StdEntry {
        uint32_t offset;
        uint32_t size;
    };
    struct LegacyEntry {
        Riff::Id id;
        uint32_t flags;
        uint32_t offset;
        uint32_t size;
    };
    struct Stream {
        std::unique_ptr<StreamInfo> info;
        Riff::Id chunkId;
        std::vector<SuperEntry> superIndex;
        uint32_t pendingDuration = 0;
        std::vector<StdEntry> stdIndex;
        uint64_t baseOffset = 0;
        int64_t superIndexPosition = 0;
        int64_t lastHeader = -1;
        uint32_t lastSizeWord = 0;
        LegacyEntry lastLegacy{};
        bool hasLegacy = false;
        uint16_t blockAlign = 1;
    };
    struct RiffRecord {
        int64_t start;
        int64_t moviData;
    };

    HRESULT fail();
    HRESULT writeBuffered(const void* data, size_t size);
    HRESULT writeBufferedAt(const void* data, size_t size, int64_t position);
    HRESULT pad(int64_t a);
    HRESULT flushStandardIndex(Stream& s, int64_t newBase);
    HRESULT writeLegacyIndex();
    // The parts of writeChunk.
    HRESULT writeAlignedChunk(Riff::Id chunkId, const void* data, uint32_t size, int64_t& headerPosition);
    HRESULT writePlainChunk(Riff::Id chunkId, const void* data, uint32_t size, int64_t& headerPosition);
    void addLegacyEntry(Stream& s, const uint32_t* size, int64_t headerPosition, bool keyFrame);
    HRESULT flushDueIndexes(int64_t headerPosition);
    HRESULT startExtensionRiff();
    void superIndexImage(const Stream& s, std::vector<uint8_t>& out) const;
    // Bytes that closing the file would write now, with room for a few more chunks' entries.
    int64_t closingBytesBound() const;
    // Bytes a chunk of 's' ending by 'chunkEnd' has written after it before
    // the next chunk: the indexes and the next RIFF it brings due.
    int64_t bytesBroughtDue(const Stream& s, int64_t chunkEnd) const;
    // After a failed chunk: cuts the file back to its last whole chunk and,
    // for a full disk, takes no more chunks. Returns 'hr'.
    HRESULT chunkFailed(HRESULT hr);
    void reset();

    int m_fd = -1;
    int m_directFd = -1;
    bool m_direct = false;
    int64_t m_pos = 0;
    std::vector<Stream> m_streams;
    std::vector<LegacyEntry> m_legacy;
    int64_t m_legacyPosition = -1;
    bool m_firstRiff = true;
    bool m_alignedWrites = false;
    std::vector<RiffRecord> m_riffs;
    int64_t m_riffLimit = kDefaultRiffLimit;
    uint32_t m_lengthLimit = 0xFFFFFFFFu;
    uint8_t* m_scratch = nullptr; // 12288 bytes, 4096-aligned
    int64_t m_xmpRoomPosition = 0;
    uint32_t m_xmpRoomBytes = 0;
    int m_fullReason = 0; // errno of what ended the chunks
    DirectIo::EndReserve m_reserve; // room for the indexes past the chunks
};

} // namespace MediaLib
