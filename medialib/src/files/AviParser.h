#pragma once
// RIFF scanner of AVI files: stream headers, formats and the index (OpenDML
// standard indexes, else the legacy "idx1"). Every size read from the file
// is checked against the chunk that holds it and against the file's length.
#include <cstdint>
#include <string>
#include <vector>

namespace MediaLib {

class AVIParser {
public:
    struct Entry {
        int64_t offset;    // payload position
        uint32_t sizeWord; // bit 31: not a key frame (OpenDML entries)
    };
    struct StreamRecord {
        uint8_t header[64] = {}; // the "strh" chunk: id, size, 56 header bytes
        std::vector<uint8_t> format;
        std::vector<Entry> entries;
        std::vector<uint64_t> unitsBefore; // audio: sample frames before each entry

        uint32_t u32(int offset) const;
        bool isVideo() const;
        bool isAudio() const;
        uint32_t scale() const { return u32(28); }
        uint32_t rate() const { return u32(32); }
        uint32_t start() const { return u32(36); } // dwStart, in the stream's own units
        uint32_t length() const { return u32(40); }
        uint32_t suggestedBufferSize() const { return u32(44); }
        // The header's dwSuggestedBufferSize is only a suggestion (0 when
        // the writer did not know it): never less than the largest chunk.
        uint32_t bufferSize() const
        {
            return suggestedBufferSize() > largestEntry ? suggestedBufferSize() : largestEntry;
        }
        // Frames (video) or sample frames (sound) the index holds; dwLength
        // when there is no index. Writers that stream leave dwLength 0, and
        // some count sound in bytes.
        uint64_t unitCount() const;

        uint32_t largestEntry = 0;
    };

    explicit AVIParser(const std::u16string& path);
    bool parse();
    bool locateFrame(int64_t index, int64_t& offset, uint32_t& size, bool& notKey) const;
    bool locateAudio(uint64_t sample, int64_t& offset, uint32_t& bytes) const;

    int videoStream() const { return m_video; }
    int audioStream() const { return m_audio; }
    const StreamRecord* stream(int index) const;
    size_t streamCount() const { return m_streams.size(); }
    // The video FourCC as its stored bytes: the bitmap's compression, whatever the strh handler says.
    bool videoFourCC(uint8_t out[4]) const;
    const uint8_t* bitmapInfo() const; // 40 bytes, null without video
    const uint8_t* waveFormat() const; // at least 16 bytes, null without sound
    uint32_t waveFormatSize() const;
    int64_t fileSize() const { return m_fileSize; }
    bool usedLegacyIndex() const { return m_legacy; }

    // Where the scanner's diagnostic lines go (default: the standard error stream).
    using LogSink = void (*)(const char* line);
    static void setLogSink(LogSink sink);

private:
    bool readAt(int64_t offset, void* data, size_t size) const;
    void readSuperIndex(int stream, const uint8_t* chunk, uint32_t size);
    void readLegacyIndex();
    void finishAudio();

    std::u16string m_path;
    int m_fd = -1;
    int64_t m_fileSize = 0;
    uint8_t m_mainHeader[64] = {};
    std::vector<StreamRecord> m_streams;
    int m_video = -1;
    int m_audio = -1;
    bool m_legacy = false;
    uint64_t m_indexBytesRead = 0;
};

} // namespace MediaLib
