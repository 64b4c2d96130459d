#pragma once
// The file formats of the media library: the registration table that maps
// containers to their writers and file extensions to their readers, and the
// writers and readers themselves.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "medialib/FileParser.h"
#include "medialib/FileWriter.h"
// registerFileFormats was declared here before it moved to Library.h; code
// that includes this header for it keeps building.
#include "medialib/Library.h"

namespace MediaLib {

class AVIFile;
class AVIParser;
namespace Mxf {
class Reader;
struct FileInfo;
} // namespace Mxf
class WAVFile;
} // namespace MediaLib
namespace QMX {
namespace QT {
class Movie;
class Track;
} // namespace QT
} // namespace QMX
namespace MediaLib {
class PcmScanner;

// Registers every built writer with FileWriter::create. Safe to call again.
// (registerFileFormats in Library.h adds the codec factory as well.)
void registerFileWriters();

// ---- Writers -------------------------------------------------------------------

// Recording to an OpenDML AVI file.
class FileWriterAvi final : public FileWriter {
public:
    explicit FileWriterAvi(const MediaFormat& format);
    ~FileWriterAvi() override;
    static Errors::Error create(const MediaFormat& format, std::shared_ptr<FileWriter>& out);

    // WriteFailed when the data cannot be written; DiskFull when the disk has
    // no room for it, and for everything after that (the room left is the
    // indexes').
    int write(MediaData& data) override;
    const uint32_t* acceptedImageCodecs() const override;
    int open() override;
    int close() override;
    bool isOpen() const override;

    // Bytes after which the file continues in a new RIFF (about a gigabyte).
    void setRiffLimit(int64_t bytes) { m_riffLimit = bytes; }
    // Most units (frames, or sample frames of sound) a stream's length
    // counts: the 32-bit header field's by default. A chunk past it is
    // refused with TooLargeForFile, the file kept whole up to it.
    void setLengthLimit(uint32_t units) { m_lengthLimit = units; }
    bool wroteDirect() const { return m_wroteDirect; }

private:
    // The result of a write the file did not take (hr: what the file said).
    int failure(int32_t hr) const;
    // Finishes the file: close() tells its result with the pictures left out.
    int finishFile();
    int writeRecord(MediaData& data);

    std::unique_ptr<AVIFile> m_file;
    MediaTime m_nextVideoTime;
    MediaTime m_audioTime;
    MediaTime m_videoTime;
    int64_t m_riffLimit;
    uint32_t m_lengthLimit = 0xFFFFFFFFu;
    bool m_wroteDirect = false;
    bool m_keptChunk = false; // a picture or sound of the take is in the file
};

// One file per video frame in the clip's folder, numbered by time so that
// lost frames leave holes; sound goes to a side-car writer.
class FileWriterSeq : public FileWriter {
public:
    // Makes the side-car sound writer for a sequence's format; null restores
    // the WAV writer. A recording with sound that gets no side-car does not open.
    using SidecarFactory = Errors::Error (*)(const MediaFormat& format, std::shared_ptr<FileWriter>& out);
    static void setSidecarFactory(SidecarFactory factory);

    explicit FileWriterSeq(const MediaFormat& format) : FileWriter(format) {}
    int write(MediaData& data) override;
    int open() override;
    int close() override;
    bool isOpen() const override { return true; }
    // Writes the per-file header into the first bytes of the frame's buffer.
    virtual int writeHeader(MediaData& frame, const std::u16string& fileName, int64_t frameNumber) = 0;
    // Whether the frame file's header can hold a picture of this size; open
    // refuses a take of pictures it cannot with TooLargeForFile.
    virtual bool pictureFits(const ImageFormat&) const { return true; }

    // The first `bytes` of a buffer's data, as a piece of a frame file.
    struct FilePiece {
        std::shared_ptr<IBuffer> buffer;
        uint32_t bytes = 0;
    };
    // Writes the pieces' bytes one after the other into a new file.
    int writeFrameFile(const std::u16string& path, const std::vector<FilePiece>& pieces);

    uint64_t firstNumber() const { return m_firstNumber; }
    uint64_t nextNumber() const { return m_nextNumber; }
    int64_t headerNumberBase() const { return m_headerNumberBase; }
    // The rate code header numbers count in: the frame rate, counted drop
    // frame when the clip's start timecode is (0 without a frame rate).
    int headerTimeCodeRate() const;

protected:
    // The memory alignment the disk wanted for the last frame file, which
    // went around the system cache; 0 before the first or when it went
    // through the cache.
    uint32_t lastDirectMemoryAlignment() const { return m_directMemory; }

private:
    int writeRecord(MediaData& data);
    // The numbering and header timecodes from the stream's start timecode.
    void takeStartTimecode();

    std::shared_ptr<FileWriter> m_sidecar;
    bool m_wroteFrame = false;
    bool m_keptFrame = false; // a frame file of the take is whole on disk
    uint64_t m_firstNumber = 0;
    uint64_t m_nextNumber = 0;
    int64_t m_headerNumberBase = 0;
    bool m_dropFrame = false;
    int m_digits = 8;
    SequencePattern m_pattern;
    MediaTime m_expectedTime;
    uint32_t m_directMemory = 0;
};

class FileWriterTGA final : public FileWriterSeq {
public:
    static constexpr int kHeaderReserve = 32;
    explicit FileWriterTGA(const MediaFormat& format) : FileWriterSeq(format) {}
    static Errors::Error create(const MediaFormat& format, std::shared_ptr<FileWriter>& out);
    // The 18 header bytes of a frame of the data's format; TooLargeForFile
    // for a picture wider or taller than the header's 65535.
    static Errors::Error makeHeader(const MediaData& data, uint8_t header[18]);
    // Whether the header's 16-bit width and height hold the picture's.
    static bool sizeFits(const ImageFormat& image);
    bool pictureFits(const ImageFormat& image) const override { return sizeFits(image); }

    const uint32_t* acceptedImageCodecs() const override;
    void bufferLayout(int& reserve, int& dataOffset) const override
    {
        reserve = kHeaderReserve;
        dataOffset = kHeaderReserve;
    }
    int writeHeader(MediaData& frame, const std::u16string& fileName, int64_t frameNumber) override;
};

// DPX (container 11) or Cineon (container 12) frame files of 10-bit RGB
// (image code 21) behind a 2048-byte header.
class FileWriterDpx final : public FileWriterSeq {
public:
    static constexpr int kHeaderReserve = 2048;
    explicit FileWriterDpx(const MediaFormat& format) : FileWriterSeq(format) {}
    static Errors::Error create(const MediaFormat& format, std::shared_ptr<FileWriter>& out);

    // Frames whose rows are padded are stored without the padding.
    int write(MediaData& data) override;
    const uint32_t* acceptedImageCodecs() const override;
    void bufferLayout(int& reserve, int& dataOffset) const override
    {
        reserve = kHeaderReserve;
        dataOffset = kHeaderReserve;
    }
    // 6 when the frame is not image code 21; TooLargeForFile when the frame
    // file would be longer than the header's 32-bit file size can say.
    int writeHeader(MediaData& frame, const std::u16string& fileName, int64_t frameNumber) override;
    bool pictureFits(const ImageFormat& image) const override;

protected:
    // Rows are repacked tight: any row that holds its pixels will do.
    uint32_t leastRowBytes(const ImageFormat& image) const override;
    uint32_t mostRowBytes(const ImageFormat& image) const override;

private:
    // Header and pixels of frames that come without the header's room (or
    // with padded rows), one frame file's worth, reused from frame to frame.
    std::shared_ptr<IBuffer> m_frameFile;
};

// "hh:mm:ss:ff" of a SMPTE time code word (BCD digits, its flag bits left
// out); false (no text) for a digit above 9 or minutes or seconds above 59.
bool bcdTimeCodeText(uint32_t bcd, std::u16string& text);

// Uncompressed PCM into a RIFF WAVE file: the side-car sound of frame
// sequences (inside a DPX or Cineon folder, beside other folders).
class FileWriterWav final : public FileWriter {
public:
    explicit FileWriterWav(const MediaFormat& format);
    ~FileWriterWav() override;
    static Errors::Error create(const MediaFormat& format, std::shared_ptr<FileWriter>& out);

    // 2 when the samples cannot be written, TooLargeForFile when they would
    // no longer fit the 32-bit sizes of the header; 20 when the disk is full.
    int write(MediaData& data) override;
    const uint32_t* acceptedImageCodecs() const override;
    // TooLargeForFile, before the file is made, for sound the format record
    // cannot say (channels, block or byte rate past its fields).
    int open() override;
    // 2 when the sizes cannot be written into the header or the file not closed cleanly.
    int close() override;
    bool isOpen() const override;

    std::u16string filePath() const { return m_path; }
    // Most sample bytes one file takes (the 32-bit header limit by default).
    void setDataLimit(uint64_t bytes) { m_dataLimit = bytes; }

private:
    int writeRecord(MediaData& data);

    std::unique_ptr<WAVFile> m_file;
    std::u16string m_path;
    uint64_t m_dataLimit;
};

// ---- Readers -------------------------------------------------------------------

class FileParserAvi final : public FileParser {
public:
    explicit FileParserAvi(const std::u16string& path);
    ~FileParserAvi() override;
    static Errors::Error create(const std::u16string& path, std::shared_ptr<FileParser>& out);

    Errors::Error parse(const std::shared_ptr<MetaDataStore>& store) override;
    void readVideo(const MediaTime& at, ReadResult& out, int groupFlag) override;
    void readAudio(const MediaTime& at, ReadResult& out) override;
    Errors::Error duration(MediaTime& out) override;

    const AVIParser* scanner() const { return m_parser.get(); }

private:
    std::unique_ptr<AVIParser> m_parser;
    bool m_parsed = false;
};

// The structure of one MXF file, opened for as long as a reader uses it.
class MXFParser {
public:
    explicit MXFParser(const std::u16string& path);
    virtual ~MXFParser();
    bool ok() const;
    const Mxf::FileInfo& info() const;
    // File offset and size of edit unit n of the clip's edit rate.
    bool frameLocation(int64_t n, int64_t& offset, int64_t& size) const;
    // 1235, 1241, 1250 or 0, from the picture compression label.
    int dnxhdCompressionId() const;
    uint32_t vc3FieldOrder() const;
    bool isVc3ClipWrapped() const;
    std::string trackName() const;

private:
    int64_t essenceUnit(int64_t n) const;
    std::unique_ptr<Mxf::Reader> m_reader;
};

// Single-track MXF files: Motion JPEG or DNxHD video, or PCM sound.
class FileParserMXF final : public FileParser {
public:
    explicit FileParserMXF(const std::u16string& path);
    ~FileParserMXF() override;
    static Errors::Error create(const std::u16string& path, std::shared_ptr<FileParser>& out);

    Errors::Error parse(const std::shared_ptr<MetaDataStore>& store) override;
    void readVideo(const MediaTime& at, ReadResult& out, int groupFlag) override;
    void readAudio(const MediaTime& at, ReadResult& out) override;
    Errors::Error duration(MediaTime& out) override;
    void companionFiles(std::vector<std::u16string>& out) override;
    uint16_t audioChannelMask() const override;

    const MXFParser* mxf() const { return m_mxf.get(); }

private:
    bool hasVideo() const;
    void locate(const MediaTime& at, ReadResult& out, bool video);
    std::unique_ptr<MXFParser> m_mxf;
};

// Single-file PCM sound (WAV, AIFF): a scanner finds the format and where
// the samples lie; a read locates at most one second of them.
class FileParserPcm : public FileParser {
public:
    ~FileParserPcm() override;
    Errors::Error parse(const std::shared_ptr<MetaDataStore>& store) override;
    void readAudio(const MediaTime& at, ReadResult& out) override;
    Errors::Error duration(MediaTime& out) override;

protected:
    FileParserPcm(const std::u16string& path, std::unique_ptr<PcmScanner> scanner);
    // The sound of the scanned file and its container; false, with the
    // reason in 'why', when it is not PCM we read.
    virtual bool soundFormat(AudioFormat& out, int32_t& container, std::string& why) const = 0;

    std::unique_ptr<PcmScanner> m_scanner;

private:
    bool m_parsed = false;
};

// PCM WAVE files.
class FileParserWav final : public FileParserPcm {
public:
    explicit FileParserWav(const std::u16string& path);
    static Errors::Error create(const std::u16string& path, std::shared_ptr<FileParser>& out);

protected:
    bool soundFormat(AudioFormat& out, int32_t& container, std::string& why) const override;
};

// Uncompressed AIFF files (not AIFF-C); big-endian samples.
class FileParserAiff final : public FileParserPcm {
public:
    explicit FileParserAiff(const std::u16string& path);
    static Errors::Error create(const std::u16string& path, std::shared_ptr<FileParser>& out);

protected:
    bool soundFormat(AudioFormat& out, int32_t& container, std::string& why) const override;
};

// A numbered frame sequence in a folder: the folder is scanned for the
// first and last numbers, the first file's header gives the format, and a
// video read names the frame file to load.
class FileParserSeq : public FileParser {
public:
    explicit FileParserSeq(const std::u16string& path);

    Errors::Error parse(const std::shared_ptr<MetaDataStore>& store) override;
    void readVideo(const MediaTime& at, ReadResult& out, int groupFlag) override;
    Errors::Error duration(MediaTime& out) override;
    bool modificationTime(int64_t& out) const override;
    bool exists() const override;
    void companionFiles(std::vector<std::u16string>& out) override;

    // Bytes of the first file to read (0: the whole file).
    virtual uint32_t headerSize() const = 0;
    virtual Errors::Error parseHeader(const uint8_t* header, uint32_t size,
                                      const std::shared_ptr<MetaDataStore>& store) = 0;

    int64_t firstNumber() const { return m_firstNumber; }
    int64_t frameCount() const { return m_frameCount; }
    uint32_t headerHint() const { return m_headerHint; }

protected:
    uint32_t m_headerHint = 0;
    uint64_t m_firstFileBytes = 0; // length of the frame file whose header is parsed
    std::u16string m_startTimeCodeText = u"00:00:00:00";

private:
    std::u16string framePath(int64_t number) const;

    int64_t m_firstNumber = 0;
    int64_t m_frameCount = 0;
    SequencePattern m_names;
    std::map<uint32_t, std::u16string> m_otherCase; // frame files named in other letter case
};

// DPX (either byte order) and Cineon frame files.
class FileParserDpx final : public FileParserSeq {
public:
    explicit FileParserDpx(const std::u16string& path) : FileParserSeq(path) {}
    static Errors::Error create(const std::u16string& path, std::shared_ptr<FileParser>& out);

    uint32_t headerSize() const override { return 8192; }
    Errors::Error parseHeader(const uint8_t* header, uint32_t size,
                              const std::shared_ptr<MetaDataStore>& store) override;
    // 7 for a header that is neither DPX nor Cineon (or too short to tell),
    // or whose pixels begin inside the header. The caller, which holds the
    // file, checks that the range lies inside it.
    Errors::Error imageDataRange(const void* header, int& offset, int& size) override;
};

// QuickTime movies (.mov) and MP4 files (.mp4): the first video track's
// frames (for H.264 the whole group of pictures around a frame), AAC
// packets, or PCM runs from every audio track; timecode and metadata.
class FileParserQT final : public FileParser {
public:
    explicit FileParserQT(const std::u16string& path);
    ~FileParserQT() override;
    static Errors::Error create(const std::u16string& path, std::shared_ptr<FileParser>& out);
    // 0, 6 (unsupported video coding) or 7 (the movie cannot be opened).
    Errors::Error parse(const std::shared_ptr<MetaDataStore>& store) override;
    void readVideo(const MediaTime& at, ReadResult& out, int groupFlag) override;
    void readAudio(const MediaTime& at, ReadResult& out) override;
    Errors::Error duration(MediaTime& out) override;
    bool videoDecoderSetup(VideoDecoderSetup& out) override;
    bool videoCodecConfig(std::shared_ptr<IBuffer>& out) override;
    bool audioCodecConfig(std::shared_ptr<IBuffer>& out) override;
    const QMX::QT::Movie* movie() const { return m_movie.get(); }
    int64_t frameCount() const { return m_frameCount; }
    // Where the clip's time 0 (its first picture) lies in the first sound
    // track's own time, in that track's time scale: negative when the sound
    // starts after the first picture. 0 without pictures.
    int64_t soundOffset() const { return m_soundOffset; }

private:
    std::unique_ptr<QMX::QT::Movie> m_movie;
    int64_t m_frameCount = -1;
    int64_t m_soundOffset = 0;
};

// Whether a compressor (or decompressor) for a codec type is installed from
// a maker other than this system's own.
bool hasForeignQuickTimeCodec(uint32_t fourCC, bool compressor);

} // namespace MediaLib
