#pragma once
// Media file readers: the reader contract, the read result, and the
// unbuffered file through which a clip reads the bytes a reader located.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "medialib/Buffer.h"
#include "medialib/Errors.h"
#include "medialib/MediaFormat.h"

namespace MediaLib {

class MetaDataStore;

// Where the data of one request lies.
struct ReadResult {
    uint32_t status = 0;
    std::vector<int64_t> offsets;        // file offsets, one per piece
    std::vector<uint32_t> sizes;         // bytes per piece
    std::vector<int64_t> displayIndexes; // display order of each piece (movie readers only)
    uint32_t count = 0;                  // frames or sample frames located
    int64_t duration = 0;                // in the request's scale
    uint32_t bufferSizeHint = 0;         // the reader's suggested read buffer size
    uint8_t isFileName = 0;              // 1: read the whole file 'filePath'
    std::u16string filePath;
    int64_t frameNumber = 0;
    int64_t groupStart = 0;
    uint32_t groupLength = 0;
    uint32_t heldBackFrames = 0;         // frames a long-GOP decoder holds back (picture reads)
    // Audio reads of coded packets: the samples a packet decodes to before
    // the requested time; they are dropped after decoding. An audio read
    // with a count and no pieces is silence (the sound starts later).
    uint32_t leadingSamples = 0;

    void clear() { *this = ReadResult(); }
};

// Parameter sets and the first coded sample of a long-GOP video track.
struct VideoDecoderSetup {
    int32_t status = 0;
    std::shared_ptr<IBuffer> parameterSets;
    std::shared_ptr<IBuffer> firstSample;
    bool usable() const { return parameterSets && firstSample; }
};

class FileParser {
public:
    enum Flags : uint32_t {
        flagImageSequence = 0x1, // one file per frame
        flagSingleFile = 0x2,    // samples lie in one file read through a File
    };

    explicit FileParser(const std::u16string& path);
    FileParser(const FileParser&) = delete;
    FileParser& operator=(const FileParser&) = delete;
    virtual ~FileParser() = default;

    virtual MediaFormat mediaFormat() const { return m_format; }
    virtual bool audioCodecConfig(std::shared_ptr<IBuffer>& out) { return false; }
    virtual bool videoCodecConfig(std::shared_ptr<IBuffer>& out) { return false; }
    virtual bool videoDecoderSetup(VideoDecoderSetup& out) { return false; }

    // Reads the modification time, parses, keeps the caller's frame rate and
    // field order where the file has none, and stores the format.
    Errors::Error open(const std::shared_ptr<MetaDataStore>& store);

    virtual void readVideo(const MediaTime& at, ReadResult& out, int groupFlag);
    virtual void readAudio(const MediaTime& at, ReadResult& out);
    virtual Errors::Error imageDataRange(const void* header, int& offset, int& size) { return Errors::Refused; }
    virtual Errors::Error duration(MediaTime& out) { return Errors::Refused; }
    virtual bool modificationTime(int64_t& out) const;
    virtual bool exists() const;
    virtual void companionFiles(std::vector<std::u16string>& out) {}
    virtual uint16_t audioChannelMask() const;
    virtual Errors::Error parse(const std::shared_ptr<MetaDataStore>& store);

    std::u16string path() const { return m_path; }
    Errors::Error status() const { return m_status; }
    uint32_t flags() const { return m_flags; }
    int64_t storedModificationTime() const { return m_modificationTime; }
    // The stream hands its format in as hints before open.
    void setFormat(const MediaFormat& format) { m_format = format; }
    std::shared_ptr<FileParser> self() const { return m_self.lock(); }

    // The reader for the path's extension; an unknown extension gives a plain
    // parser with status 6 (4 for an empty path). Nothing is opened.
    static Errors::Error create(const std::u16string& path, std::shared_ptr<FileParser>& out);

    using Creator = Errors::Error (*)(const std::u16string& path, std::shared_ptr<FileParser>& out);

protected:
    Errors::Error m_status;
    uint32_t m_flags = 0;
    std::u16string m_path;
    int64_t m_modificationTime = 0;
    MediaFormat m_format;

private:
    std::weak_ptr<FileParser> m_self;
};

// A source file read around the system cache where the file system allows it.
class File {
public:
    virtual ~File() = default;
    // 0, or 2 when the read fails or the file is closed. A read that runs
    // past the end of the file delivers the bytes up to the end.
    virtual Errors::Error read(void* buffer, uint32_t byteCount, int64_t offset) = 0;
    virtual Errors::Error open() = 0; // 0, 4 (cannot open) or 5 (size unknown)
    virtual void close() = 0;
    virtual int64_t alignDown(int64_t offset) const = 0;

    std::u16string path() const { return m_path; }
    int64_t size() const { return m_size; }
    Errors::Error status() const { return m_status; }
    uint32_t sectorSize() const { return m_sectorSize; }

    // Opens at once; check status().
    static std::shared_ptr<File> create(const std::u16string& path, int mode = 0);
    static int64_t alignDown(int64_t offset, uint32_t sectorSize) { return offset & -int64_t(sectorSize); }

protected:
    std::u16string m_path;
    int64_t m_size = 0;
    Errors::Error m_status = Errors::Success;
    uint32_t m_sectorSize = 4096;
};

} // namespace MediaLib
