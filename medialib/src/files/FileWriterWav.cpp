// Side-car sound of frame-sequence recordings: PCM into a RIFF WAVE file
// whose sizes are right at every moment between open and finish.
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DirectIo.h"
#include "PcmFiles.h"
#include "RiffChunks.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"

namespace MediaLib {

// ---- WAVFile ---------------------------------------------------------------------

WAVFile::~WAVFile()
{
    if (m_file) finish();
    if (m_file) std::fclose(m_file);
}

int WAVFile::open(const std::string& path, const std::vector<uint8_t>& record)
{
    if (m_file) return -1;
    m_formatBytes = uint32_t(record.size());
    m_dataBytes = 0;
    // The format record's block align: the bytes of one sample frame.
    m_blockAlign = record.size() >= 14 ? std::max<uint32_t>(readLE16(record.data() + 12), 1) : 1;
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) return -1;
    // An empty data chunk: the RIFF size counts the 20 bytes of ids and
    // sizes after the first 8 plus the format record.
    std::vector<uint8_t> header;
    Riff::Writer w(header);
    w.tag(Riff::id("RIFF")).u32(m_formatBytes + 20).tag(Riff::id("WAVE"));
    w.tag(Riff::id("fmt ")).u32(m_formatBytes).bytes(record.data(), record.size());
    w.tag(Riff::id("data")).u32(0);
    if (std::fwrite(header.data(), 1, header.size(), m_file) != header.size() || std::fflush(m_file) != 0) {
        std::fclose(m_file);
        m_file = nullptr;
        return -1;
    }
    return 0;
}

int WAVFile::write(const void* data, size_t bytes)
{
    if (!m_file) return -1;
    const size_t written = std::fwrite(data, 1, bytes, m_file);
    m_dataBytes += written;
    if (written == bytes) return 0;
    // What the stream still holds will not reach the file, and what did may
    // end inside a sample frame: the data chunk is cut back to the whole
    // frames on disk, so the file closes as a whole, shorter recording. The
    // write's errno is kept for the caller.
    const int failure = errno;
    __fpurge(m_file);
    struct stat st;
    const int fd = fileno(m_file);
    const uint64_t header = 28 + uint64_t(m_formatBytes);
    if (::fstat(fd, &st) == 0 && uint64_t(st.st_size) >= header) {
        uint64_t onDisk = std::min<uint64_t>(uint64_t(st.st_size) - header, m_dataBytes);
        onDisk -= onDisk % m_blockAlign;
        if (::ftruncate(fd, off_t(header + onDisk)) == 0 && std::fseek(m_file, 0, SEEK_END) == 0)
            m_dataBytes = onDisk;
    }
    errno = failure;
    return -1;
}

int WAVFile::finish()
{
    if (!m_file) return -1;
    const uint64_t riff = uint64_t(m_formatBytes) + m_dataBytes + 20;
    if (riff > 0xFFFFFFFFull) return -1;
    uint8_t field[4];
    writeLE32(field, uint32_t(riff));
    if (std::fseek(m_file, 4, SEEK_SET) != 0 || std::fwrite(field, 1, 4, m_file) != 4) return -1;
    writeLE32(field, uint32_t(m_dataBytes));
    if (std::fseek(m_file, long(24 + m_formatBytes), SEEK_SET) != 0 || std::fwrite(field, 1, 4, m_file) != 4)
        return -1;
    if (std::fflush(m_file) != 0) return -1;
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    return closed == 0 ? 0 : -1;
}

// ---- FileWriterWav ---------------------------------------------------------------

namespace {

std::u16string lowerExtensionOf(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u'/');
    const size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return std::u16string();
    std::u16string ext = path.substr(dot);
    for (auto& c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return ext;
}

} // namespace

FileWriterWav::FileWriterWav(const MediaFormat& format) : FileWriter(format), m_dataLimit(UINT64_MAX) {}

FileWriterWav::~FileWriterWav() = default;

Errors::Error FileWriterWav::create(const MediaFormat& format, std::shared_ptr<FileWriter>& out)
{
    out = std::make_shared<FileWriterWav>(format);
    return out ? Errors::Success : Errors::CannotMake;
}

const uint32_t* FileWriterWav::acceptedImageCodecs() const
{
    static const uint32_t kNone[] = {0};
    return kNone;
}

bool FileWriterWav::isOpen() const { return m_file && m_file->isOpen(); }

int FileWriterWav::open()
{
    if (m_file) close();
    std::u16string path = clipFileName();
    if (path.empty()) return Errors::CannotOpenFile;
    if (lowerExtensionOf(path) != u".wav") {
        // A sequence's clip file is its folder.
        std::shared_ptr<MediaStream> s = stream();
        const bool folder = s && s->metadata()->isImageSequence();
        path = MetaDataStore::soundFileBeside(path, m_target.image.codec, folder);
    }
    m_path = path;
    const AudioFormat& a = m_target.audio;
    // Sound the format record cannot say (its 16-bit channel count and
    // block, its 32-bit byte rate) is refused before the file is made.
    if (!Riff::pcmFormatFits(a.channelCount, a.sampleRate, Riff::bitsForAudioCodec(a.codec)))
        return Errors::TooLargeForFile;
    m_file = std::make_unique<WAVFile>();
    // Always the extensible record: its speaker mask spares other tools a
    // guessed channel layout (they warn about one).
    if (m_file->open(u8(path), Riff::pcmWaveFormat(uint16_t(a.channelCount), a.sampleRate,
                                                   Riff::bitsForAudioCodec(a.codec), true)) != 0)
        return Errors::CannotOpenFile;
    return Errors::Success;
}

int FileWriterWav::write(MediaData& d) { return noteWrite(writeRecord(d)); }

int FileWriterWav::writeRecord(MediaData& d)
{
    auto lock = d.lock();
    if (d.hasStatus() || !d.isAudio()) return Errors::Success;
    std::shared_ptr<IBuffer> b = d.buffer(0);
    if (!b || !b->data || b->size == 0) return Errors::Success;
    if (!isOpen()) return Errors::WriteFailed;
    // Sizes past the header's 32-bit fields would make a file that lies
    // about its length: refuse, so the recording stops with a true file.
    const uint64_t limit = std::min(m_dataLimit, m_file->headerLimit());
    if (m_file->dataBytes() + b->size > limit) return Errors::TooLargeForFile;
    if (m_file->write(b->data, b->size) == 0) return Errors::Success;
    // A full disk ends the take at once, as it does a movie's.
    return DirectIo::isNoSpace(errno) ? Errors::DiskFull : Errors::WriteFailed;
}

int FileWriterWav::close()
{
    if (!m_file) return Errors::Success;
    const bool wasOpen = m_file->isOpen();
    const bool heldSound = m_file->dataBytes() > 0;
    const int finished = wasOpen ? m_file->finish() : 0;
    m_file.reset();
    // A file that none of a failed take's sound reached is no recording: it
    // goes, and what refused the first sound has told why.
    if (wasOpen && !heldSound && refusedWrite())
        std::remove(u8(m_path).c_str());
    return finished == 0 ? Errors::Success : Errors::WriteFailed;
}

} // namespace MediaLib
