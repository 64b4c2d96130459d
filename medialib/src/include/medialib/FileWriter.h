#pragma once
// What the core needs of the file formats: media streams, the file writer
// base with its factory and free-space test, and conversion chains. The file
// formats register their writers and codecs here.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "medialib/Errors.h"
#include "medialib/FileParser.h"
#include "medialib/MediaFormat.h"
#include "medialib/MediaPacket.h"
#include "medialib/MetaData.h"

namespace MediaLib {

class FileWriter;
class MediaNode;
class ProcessNode;

// H.264 configuration of a stream: the configuration record and the first key unit (shared, not copied).
struct StreamConfiguration {
    bool present = false;
    std::shared_ptr<IBuffer> configurationRecord;
    std::shared_ptr<IBuffer> firstKeyUnit;
};

// One media stream of a clip: its metadata, the reader that locates its
// samples and the unbuffered file they are read through (or the writer that
// records it).
class MediaStream {
public:
    explicit MediaStream(uint32_t status = 0);
    static std::shared_ptr<MediaStream> create(uint32_t status = 0) { return std::make_shared<MediaStream>(status); }
    virtual ~MediaStream();

    // The stream's own status when set, else that of its parser; 0 when all is well.
    uint32_t status() const;
    void setStatus(uint32_t status);

    void setClipPath(const std::u16string& path);
    std::u16string clipPath() const;
    void setClipName(const std::u16string& name);
    std::u16string clipName() const;
    void setSequencePrefix(const std::u16string& prefix);
    std::u16string sequencePrefix() const;
    void setDropFrame(bool dropFrame);
    bool isDropFrame() const;
    void setFormat(const MediaFormat& format);
    MediaFormat format() const;

    // Opens the source through the reader of its extension; true when open.
    bool open();
    bool isOpen() const;
    // Closes the attached writer and the source file and, when asked, drops the parser.
    void close(bool dropParser);
    // Re-reads format and size of the source; unless forced only when the
    // file changed after the stored modification date.
    void refresh(bool force);
    void refreshFormat();
    void setSequenceStart(int64_t start);

    std::shared_ptr<MetaDataStore> metadata() const { return m_metadata; }
    std::shared_ptr<FileParser> parser() const;
    std::shared_ptr<File> file() const;
    bool audioCodecConfig(std::shared_ptr<IBuffer>& out);
    bool videoCodecConfig(std::shared_ptr<IBuffer>& out);
    bool videoDecoderSetup(VideoDecoderSetup& out);
    void setVideoCodecConfig(const std::shared_ptr<IBuffer>& config);
    void setWriter(const std::shared_ptr<FileWriter>& writer);
    std::shared_ptr<FileWriter> writer() const;

    bool sourceExists() const;
    bool isSameClip(const MediaStream& other) const { return clipName() == other.clipName(); }
    uint32_t readVideo(const MediaTime& time, ReadResult& result, int option);
    uint32_t readAudio(const MediaTime& start, ReadResult& result);

    void setConfiguration(const StreamConfiguration& configuration);
    StreamConfiguration configuration() const;

private:
    bool makeParser();
    void updateClipSize();

    mutable std::recursive_mutex m_mutex;
    uint32_t m_status = 0;
    std::shared_ptr<MetaDataStore> m_metadata;
    MediaFormat m_format;
    std::shared_ptr<FileParser> m_parser;
    std::shared_ptr<File> m_file;
    bool m_sequenceOpen = false;
    std::weak_ptr<FileWriter> m_writer;
    StreamConfiguration m_configuration;
    std::shared_ptr<IBuffer> m_audioConfig;
    std::shared_ptr<IBuffer> m_videoConfig;
};

class FileWriter {
public:
    using Factory = Errors::Error (*)(const MediaFormat& format, std::shared_ptr<FileWriter>& writer);
    // Reports the bytes available to the caller on the volume of a folder.
    using FreeSpaceFunction = bool (*)(const std::string& folder, uint64_t& available);
    static constexpr uint64_t minimumFreeBytes = 90000000;

    explicit FileWriter(const MediaFormat& target) : m_target(target) {}
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    virtual ~FileWriter() = default;

    // One data record; records that carry a status are skipped with 0.
    virtual int write(MediaData& data) = 0;
    // Zero-terminated list of the image codes the writer takes, preferred first.
    virtual const uint32_t* acceptedImageCodecs() const;
    virtual int capabilities() const { return 0; }
    // Layout of the writer's frame buffers (the first value is a header block size).
    virtual void bufferLayout(int& first, int& second) const
    {
        first = 0;
        second = 0;
    }
    virtual int open() = 0;
    virtual int close() = 0;
    virtual bool isOpen() const = 0;

    // The writer for the format's container: 1 for container 0, 6 for one
    // without a writer, else the writer's own construction code.
    static Errors::Error create(const MediaFormat& format, std::shared_ptr<FileWriter>& writer);
    // Registers the writer of a container code that has one (11, 12, 13, 101, 102, 103).
    static bool registerWriter(int32_t container, Factory factory);
    // True while the container has a registered writer.
    static bool hasWriter(int32_t container);
    // The container's registered writer, to wrap or to put back; null for none.
    static Factory registeredWriter(int32_t container);

    // Takes the stream and its clip folder as the target; 20 when that folder
    // has fewer than 90,000,000 bytes free, else the result of open.
    int setStream(const std::shared_ptr<MediaStream>& stream);
    std::shared_ptr<MediaStream> stream() const;
    void setNumberingMode(int mode) { m_numberingMode = mode; }
    int numberingMode() const { return m_numberingMode; }
    // False when the target is an existing folder with fewer than 'bytes'
    // available (0 stands for 90,000,000); true otherwise. Room that files
    // being recorded hold allocated ahead on its disk counts as available.
    bool hasSpace(uint64_t bytes = 0) const;
    // Bytes that the files being recorded on the disk of 'folder' hold
    // allocated past what they have written (room kept for finishing them):
    // the disk counts them as used, yet the recording fills them first.
    static uint64_t heldAhead(const std::string& folder);

    const MediaFormat& targetFormat() const { return m_target; }
    std::u16string targetPath() const;
    void setTargetPath(const std::u16string& path);
    // The stream's clip file name: the sequence folder, or path/name.extension.
    std::u16string clipFileName() const;
    std::shared_ptr<FileWriter> self() const { return m_self.lock(); }

    static void setFreeSpaceFunction(FreeSpaceFunction function); // null: the file system's answer

protected:
    // Unsupported (6) for a picture whose image codec is not the file's,
    // whose size is not the take's,
    // whose buffer is shorter than its rows, or whose rows are narrower than
    // the file takes them (leastRowBytes) or wider than it holds them
    // (mostRowBytes): its bytes would be stored as if
    // they were a whole picture of the file's, and would not play. Such a
    // picture is left out and counted; 0 for anything the file holds.
    int refuseForeignPicture(const MediaData& data);
    // The bytes each row of an uncompressed picture must bring: a writer
    // that stores pictures as they come needs the codec's own rows, which
    // its file says it holds; one that repacks rows needs only their pixels.
    virtual uint32_t leastRowBytes(const ImageFormat& image) const;
    // The most bytes each row may bring: a writer that stores pictures as
    // they come takes the take's own rows; one that repacks rows drops any
    // padding, but not pixels beyond the take's width.
    virtual uint32_t mostRowBytes(const ImageFormat& image) const;
    // The bytes of a record that go into the file: an uncompressed
    // picture's rows, never what its buffer holds past the last one (an
    // earlier frame's bytes, or another file's); else all its buffer holds.
    uint32_t storedBytes(const MediaData& data) const;
    // What a close tells: its own result, or Unsupported when pictures were
    // left out of a file that was otherwise finished. The count starts again
    // for the next file.
    int closeResult(int result);
    // A write's result, passed on; a failure is remembered until the writer
    // is given its next stream: the close takes away a file that such a
    // take left without anything in it.
    int noteWrite(int result)
    {
        if (result != 0)
            m_refusedWrite = true;
        return result;
    }
    bool refusedWrite() const { return m_refusedWrite; }

    const MediaFormat m_target;

private:
    bool m_refusedWrite = false;
    uint64_t m_foreignPictures = 0;
    mutable std::mutex m_mutex;
    std::shared_ptr<MediaStream> m_stream;
    std::u16string m_targetPath;
    std::weak_ptr<FileWriter> m_self;
    int m_numberingMode = 0;
};

// Codec nodes come from the codec factory that the file formats register.
using CodecFactory = bool (*)(uint32_t sourceCodec, uint32_t targetCodec, std::shared_ptr<ProcessNode>& node);
void registerCodecFactory(CodecFactory factory);
bool createCodec(uint32_t sourceCodec, uint32_t targetCodec, std::shared_ptr<ProcessNode>& node);

// The recording chain (createEncodingChain): a channel mixer for the target's
// sound, then the writer's image conversion with its header room; non-zero
// and no chain when it cannot be built.
int createAudioConversionChain(const std::shared_ptr<FileWriter>& writer, const MediaFormat& source,
                               const MediaFormat& target, std::shared_ptr<MediaNode>& first,
                               std::shared_ptr<MediaNode>& last);
// The playback chain (createVideoConversionChain of a stream) for a format;
// non-zero and no chain when it cannot be built.
int createVideoConversionChain(const MediaFormat& source, const std::vector<ImageFormat>& targetImages,
                               const std::vector<AudioFormat>& targetAudio, std::shared_ptr<MediaNode>& first,
                               std::shared_ptr<MediaNode>& last);

bool fileExists(const std::u16string& path);

} // namespace MediaLib
