// A clip's media stream: metadata, reader and source file under one lock.
#include <sys/stat.h>

#include <cstdio>

#include "medialib/FileWriter.h"
#include "medialib/MetaData.h"

namespace MediaLib {

namespace {

// An empty path and a failed stat both count as no directory. Symbolic links are followed, so a
// link to a folder passes.
bool isDirectory(const std::u16string& path)
{
    struct stat st;
    return !path.empty() && ::stat(u8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Leaves size untouched when it returns false, so callers must test the result before they store
// it.
bool fileSize(const std::u16string& path, int64_t& size)
{
    struct stat st;
    if (path.empty() || ::stat(u8(path).c_str(), &st) != 0) return false;
    size = int64_t(st.st_size);
    return true;
}

} // namespace

// The metadata store is created with the stream, and the other methods use it without a null test.
MediaStream::MediaStream(uint32_t status) : m_status(status), m_metadata(MetaDataStore::create()) {}

MediaStream::~MediaStream() { close(true); }

// The stream's own status wins over the reader's. A reader that reports InvalidPath is passed over
// and the answer is 0.
uint32_t MediaStream::status() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_status) return m_status;
    if (m_parser && m_parser->status() != Errors::InvalidPath) return uint32_t(m_parser->status());
    return 0;
}

void MediaStream::setStatus(uint32_t status)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_status = status;
}

// The forced refresh looks for a source under the new name at once. It takes m_mutex again while
// this method holds it, which works because the mutex is recursive.
void MediaStream::setClipPath(const std::u16string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_metadata->setClipPath(path);
    refresh(true);
}

std::u16string MediaStream::clipPath() const { return m_metadata->clipPath(); }

void MediaStream::setClipName(const std::u16string& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_metadata->setClipName(name);
    refresh(true);
}

std::u16string MediaStream::clipName() const { return m_metadata->clipName(); }
// Plain forwards like these skip m_mutex, since the store guards its values with a lock of its
// own.
void MediaStream::setSequencePrefix(const std::u16string& prefix) { m_metadata->setSequencePrefix(prefix); }
std::u16string MediaStream::sequencePrefix() const { return m_metadata->sequencePrefix(); }
void MediaStream::setSequenceStart(int64_t start) { m_metadata->setSequenceStart(start); }
void MediaStream::setDropFrame(bool dropFrame) { m_metadata->setDropFrame(dropFrame); }
bool MediaStream::isDropFrame() const { return m_metadata->isDropFrame(); }

// Keeps the store and m_format in step; both change under one hold of the lock.
void MediaStream::setFormat(const MediaFormat& format)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_metadata->writeMediaFormat(format);
    m_format = format;
}

MediaFormat MediaStream::format() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_format;
}

// Pulls the format back out of the store after its properties were changed there. With no codec
// key stored, m_format stays as it is.
void MediaStream::refreshFormat()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_metadata->hasCodec()) m_metadata->readMediaFormat(m_format);
}

// Hands out a shared owner, so the reader outlives a later close(true) for as long as the caller
// keeps it.
std::shared_ptr<FileParser> MediaStream::parser() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_parser;
}

std::shared_ptr<File> MediaStream::file() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_file;
}

// Runs with m_mutex held by open() or refresh(). A sequence is represented by its first file,
// index 0. The present reader is kept only if it succeeded, has the same path and its file's
// modification time equals the one it stored; otherwise a new one is made.
bool MediaStream::makeParser()
{
    const bool sequence = m_metadata->isImageSequence();
    const std::u16string name = sequence ? m_metadata->sequenceFileName(0) : m_metadata->clipFileName();
    if (m_parser && m_parser->status() == Errors::Success && m_parser->path() == name) {
        int64_t modified = 0;
        if (m_parser->modificationTime(modified) && modified == m_parser->storedModificationTime()) return true;
    }
    // The file and the sequence flag belong to the old reader and go with it, or isOpen() would go
    // on answering for the previous source.
    m_parser.reset();
    m_file.reset();
    m_sequenceOpen = false;
    FileParser::create(name, m_parser);
    return m_parser != nullptr;
}

// A sequence's size is taken as first file times frame count, not summed: 1000 bytes and 24 frames
// store 24000. If the file cannot be examined, the stored size stays.
void MediaStream::updateClipSize()
{
    if (!sourceExists()) return;
    int64_t size = 0;
    if (m_metadata->isImageSequence()) {
        if (fileSize(m_metadata->sequenceFileName(0), size)) m_metadata->setClipSize(size * m_metadata->clipFrameCount());
    } else if (fileSize(m_metadata->clipFileName(), size)) {
        m_metadata->setClipSize(size);
    }
}

// Does nothing when already open, which includes having a live writer. A reader in good state is
// reused; otherwise makeParser() must supply one that succeeds.
bool MediaStream::open()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (isOpen()) return true;
    if (!m_parser || m_parser->status() != Errors::Success) {
        if (!makeParser() || m_parser->status() != Errors::Success) return false;
    }
    updateClipSize();
    m_audioConfig.reset();
    m_configuration = StreamConfiguration();
    // The reader is given the stream's format before it opens, and m_format is then replaced by
    // what the reader holds afterwards.
    m_parser->setFormat(m_format);
    m_parser->open(m_metadata);
    m_format = m_parser->mediaFormat();
    if (m_parser->status() == Errors::Success) {
        // A single-file reader needs a File as well, while a sequence is marked open by
        // m_sequenceOpen alone. A File that failed to open is dropped below, so that isOpen() does
        // not take its mere presence for success.
        if (m_parser->flags() & FileParser::flagSingleFile) m_file = File::create(m_parser->path());
        if (!m_file || m_file->status() == Errors::Success)
            m_sequenceOpen = (m_parser->flags() & FileParser::flagImageSequence) != 0;
        if (m_file && m_file->status() != Errors::Success) m_file.reset();
    }
    return isOpen();
}

// The writer is held weakly: while someone else keeps it alive the stream counts as open, even
// without a reader.
bool MediaStream::isOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_writer.expired()) return true;
    return m_parser && (m_file || (m_metadata->isImageSequence() && m_sequenceOpen));
}

void MediaStream::close(bool dropParser)
{
    // This strong reference keeps the writer alive past the inner block, so its close() runs after
    // this call has released m_mutex.
    std::shared_ptr<FileWriter> writer;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        writer = m_writer.lock();
        if (m_file) m_file->close();
        m_file.reset();
        m_sequenceOpen = false;
        if (dropParser) m_parser.reset();
    }
    if (writer && writer->isOpen()) writer->close();
}

// Rereads the source into the store and m_format. It quietly does nothing when the source is
// absent or its reader fails.
void MediaStream::refresh(bool force)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!sourceExists()) return;
    if (!makeParser() || m_parser->status() != Errors::Success) return;
    bool reopen = true;
    if (!force) {
        // Without force, the reread is skipped only when both times are known and the file's is
        // not later than the stored one: stored 1000 and file 900 skip, file 1100 rereads. A zero
        // on either side means unknown and rereads.
        int64_t stored = m_metadata->modifyDate(), modified = 0;
        if (stored != 0 && m_parser->modificationTime(modified) && modified != 0 && modified <= stored) reopen = false;
    }
    if (reopen) {
        m_parser->setFormat(m_format);
        m_parser->open(m_metadata);
        updateClipSize();
        if (m_parser->status() != Errors::Success) return;
    }
    if (m_metadata->hasCodec()) m_metadata->readMediaFormat(m_format);
}

void MediaStream::setWriter(const std::shared_ptr<FileWriter>& writer)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_writer = writer;
}

std::shared_ptr<FileWriter> MediaStream::writer() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_writer.lock();
}

// For a sequence clipFileName() names the folder that holds the frames, hence the directory test.
bool MediaStream::sourceExists() const
{
    if (m_metadata->isImageSequence()) return isDirectory(m_metadata->clipFileName());
    std::u16string name = m_metadata->clipFileName();
    return !name.empty() && fileExists(name);
}

// Without a reader the request is Refused. Otherwise the reader reports through result.status, and
// the return value repeats it.
uint32_t MediaStream::readVideo(const MediaTime& time, ReadResult& result, int option)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_parser) {
        result.status = Errors::Refused;
        return result.status;
    }
    m_parser->readVideo(time, result, option);
    return result.status;
}

uint32_t MediaStream::readAudio(const MediaTime& start, ReadResult& result)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_parser) {
        result.status = Errors::Refused;
        return result.status;
    }
    m_parser->readAudio(start, result);
    return result.status;
}

bool MediaStream::audioCodecConfig(std::shared_ptr<IBuffer>& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_audioConfig) {
        out = m_audioConfig;
        return true;
    }
    return m_parser && m_parser->audioCodecConfig(out);
}

// A configuration set on the stream wins over the one the reader would supply.
bool MediaStream::videoCodecConfig(std::shared_ptr<IBuffer>& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_videoConfig) {
        out = m_videoConfig;
        return true;
    }
    return m_parser && m_parser->videoCodecConfig(out);
}

void MediaStream::setVideoCodecConfig(const std::shared_ptr<IBuffer>& config)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_videoConfig = config;
}

// The stream's own setup is used only when both the record and the first key unit are present;
// with just one of them the reader is asked. open() clears m_configuration, so a setup for an
// opened stream must be set after it.
bool MediaStream::videoDecoderSetup(VideoDecoderSetup& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_configuration.configurationRecord && m_configuration.firstKeyUnit) {
        out.status = 1; // a live encoder's stream: its decoder times pictures by its own clock
        out.parameterSets = m_configuration.configurationRecord;
        out.firstSample = m_configuration.firstKeyUnit;
        return true;
    }
    return m_parser && m_parser->videoDecoderSetup(out);
}

void MediaStream::setConfiguration(const StreamConfiguration& configuration)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_configuration = configuration;
}

StreamConfiguration MediaStream::configuration() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_configuration;
}

// ---- FileWriter pieces that depend on the stream's metadata ------------------------

const uint32_t* FileWriter::acceptedImageCodecs() const
{
    // Static, so the returned pointer stays valid after the call.
    static const uint32_t kNone[] = {0};
    return kNone;
}

// Gives an empty name when the writer has no stream.
std::u16string FileWriter::clipFileName() const
{
    std::shared_ptr<MediaStream> s = stream();
    return s ? s->metadata()->clipFileName() : std::u16string();
}

} // namespace MediaLib
