// Frame-sequence recording: one file per video frame, named by its time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "DirectIo.h"
#include "RiffChunks.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"
#include "util/TimeCode.h"

namespace MediaLib {

namespace {

std::atomic<FileWriterSeq::SidecarFactory> sidecarFactory{&FileWriterWav::create};

bool makeFolder(const std::u16string& path)
{
    std::string p = u8(path);
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    return ::mkdir(p.c_str(), 0777) == 0;
}

// Time in another scale, truncated.
int64_t inScale(const MediaTime& t, int64_t scale) { return t.inScale(scale); }

uint64_t powerOfTen(int digits)
{
    uint64_t v = 1;
    for (int i = 0; i < digits; ++i) v *= 10;
    return v;
}

} // namespace

void FileWriterSeq::setSidecarFactory(SidecarFactory factory)
{
    sidecarFactory.store(factory ? factory : &FileWriterWav::create);
}

int FileWriterSeq::open()
{
    std::shared_ptr<MediaStream> s = stream();
    if (!s) return Errors::CannotOpenFile;
    std::shared_ptr<MetaDataStore> meta = s->metadata();
    // The folder's name comes from the writer's own container.
    meta->setInt64Text(MetaKeys::videoContainer, m_target.container);
    // Refused before the folder is made: no frame of such a take could be stored.
    if (!pictureFits(m_target.image))
        return Errors::TooLargeForFile;
    const std::u16string folder = clipFileName();
    if (folder.empty() || !makeFolder(folder)) return Errors::CannotOpenFile;

    m_expectedTime = MediaTime(0, defaultTimeScale);
    m_wroteFrame = false;
    m_keptFrame = false;
    const MediaFormat& f = m_target;
    m_pattern = meta->sequenceFileNamePattern();
    m_digits = m_pattern.digits;
    takeStartTimecode();

    m_sidecar.reset();
    if (f.audio.codec && f.audio.channelCount) {
        // Sound that has nowhere to go fails the recording rather than vanish.
        Errors::Error e = sidecarFactory.load()(f, m_sidecar);
        if (e != Errors::Success) return e;
        if (!m_sidecar) return Errors::CannotMake;
        int r = m_sidecar->setStream(s);
        if (r != Errors::Success) return r;
    }
    return Errors::Success;
}

void FileWriterSeq::takeStartTimecode()
{
    std::shared_ptr<MediaStream> s = stream();
    if (!s) return;
    const QMX::Util::CTimeCode start = s->metadata()->timeCodeFormat();
    m_dropFrame = QMX::Util::timecodeRateIsDropFrame(start.rate);
    const int rate = headerTimeCodeRate();
    m_firstNumber = 0;
    m_headerNumberBase = rate ? start.toFrames(rate, false) : 0;
    if (numberingMode() == 1) {
        m_firstNumber = uint64_t(m_headerNumberBase);
        m_headerNumberBase = 0;
    }
    m_nextNumber = m_firstNumber;
    s->setSequenceStart(int64_t(m_firstNumber));
}

int FileWriterSeq::headerTimeCodeRate() const
{
    const MediaFormat& f = m_target;
    return f.frameDuration
               ? QMX::Util::timecodeRateFromFps(double(f.frameDurationScale) / double(f.frameDuration), m_dropFrame)
               : 0;
}

int FileWriterSeq::close()
{
    const int closed = m_sidecar && m_sidecar->isOpen() ? m_sidecar->close() : int(Errors::Success);
    // A failed take none of whose pictures reached the disk leaves no folder
    // (only an empty one goes: sound the take kept stays with it).
    if (!m_keptFrame && refusedWrite() && stream())
        ::rmdir(u8(clipFileName()).c_str());
    return closeResult(closed);
}

int FileWriterSeq::write(MediaData& data) { return noteWrite(writeRecord(data)); }

int FileWriterSeq::writeRecord(MediaData& data)
{
    auto lock = data.lock();
    if (data.hasStatus()) return Errors::Success;
    if (const int foreign = refuseForeignPicture(data)) return foreign;
    if (data.isAudio()) {
        if (m_sidecar && m_sidecar->isOpen()) return m_sidecar->write(data);
        return Errors::Success;
    }
    if (!data.isVideo()) return Errors::Success;
    // The start may be known only once the first picture is: a device that
    // was behind at Record hands over frames from before it, which are left
    // out, so every file's timecode (and number) counts from the first one written.
    if (!m_wroteFrame) takeStartTimecode();
    m_wroteFrame = true;
    const MediaFormat& f = m_target;
    int64_t gap = 0;
    const int64_t scale = data.startTime.scale;
    if (m_expectedTime.value != 0 && f.frameDuration > 0 && scale > 0) {
        const int64_t d = data.startTime.value - inScale(m_expectedTime, scale);
        if (scale == f.frameDurationScale)
            gap = d / f.frameDuration;
        else
            gap = int64_t(__int128(d) * f.frameDurationScale / (__int128(scale) * f.frameDuration));
        // A frame earlier than expected must not overwrite a written file.
        if (gap < 0) gap = 0;
    }
    const uint64_t n = m_nextNumber + uint64_t(gap);
    m_nextNumber = n + 1;
    m_expectedTime = MediaTime(data.startTime.value + MediaTime(f.frameDuration, f.frameDurationScale).inScale(scale), scale);
    if (m_digits < 19 && m_nextNumber > m_firstNumber + powerOfTen(m_digits)) return Errors::OutOfFileNumbers;

    const std::u16string path = m_pattern.path(n);
    const std::u16string name = m_pattern.name(n);
    const int64_t frameNumber = m_headerNumberBase + int64_t(n);
    std::shared_ptr<IBuffer> buffer = data.buffer(0);
    if (!buffer || !buffer->data) return Errors::WriteFailed;

    int reserve = 0, offset = 0;
    bufferLayout(reserve, offset);
    // The header goes into the room in front of the pixels (one file, one
    // write) when the room is the header's; any other buffer gets a header piece.
    if (data.hasHeadRoomVideo() && buffer->storage && buffer->data >= buffer->storage &&
        buffer->data - buffer->storage == offset && offset >= reserve) {
        const uint32_t front = uint32_t(buffer->data - buffer->storage);
        const uint32_t stored = storedBytes(data);
        buffer->size += front;
        buffer->data = buffer->storage;
        int r = writeHeader(data, name, frameNumber);
        if (r == Errors::Success) r = writeFrameFile(path, {{buffer, front + stored}});
        buffer->data += front; // the data keeps its view for anyone after the writer
        buffer->size -= front;
        return r;
    }
    std::shared_ptr<IBuffer> head = buffer->create(uint32_t(reserve));
    if (!head || (reserve > 0 && !head->data)) return Errors::CannotMake;
    MediaData header;
    header.format = data.format;
    header.flags = flagVideo;
    header.setBuffer(head);
    int r = writeHeader(header, name, frameNumber);
    if (r == Errors::Success) r = writeFrameFile(path, {{head, head->size}, {buffer, storedBytes(data)}});
    return r;
}

int FileWriterSeq::writeFrameFile(const std::u16string& path, const std::vector<FilePiece>& pieces)
{
    int64_t length = 0;
    for (const FilePiece& piece : pieces) {
        const std::shared_ptr<IBuffer>& b = piece.buffer;
        if (!b || !b->data || piece.bytes > b->size) return Errors::WriteFailed;
        length += int64_t(piece.bytes);
    }
    // A frame file longer than the file-size limit lets one be is not
    // begun: it would only go again, cut short.
    if (uint64_t(length) > DirectIo::roomUnderSizeLimit(0)) {
        errno = EFBIG;
        return Errors::WriteFailed;
    }
    const std::string narrow = u8(path);
    int fd = ::open(narrow.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Errors::CannotOpenFile;
    // Around the cache when the pieces lie on the device's grid but for
    // their edges, which go through a small buffer; the last piece may write
    // on into its allocation's padding up to a whole block.
    const size_t block = DirectIo::directAlignment(fd), memory = DirectIo::directMemoryAlignment(fd);
    std::vector<DirectIo::GridWrite::Piece> grid;
    std::vector<struct iovec> exact;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::shared_ptr<IBuffer>& b = pieces[i].buffer;
        const size_t bytes = pieces[i].bytes;
        size_t readable = bytes;
        if (i + 1 == pieces.size() && b->storage)
            readable = std::max(readable, b->capacity - size_t(b->data - b->storage));
        grid.push_back({b->data, bytes, readable});
        exact.push_back({b->data, bytes}); // exactly the bytes, through the cache
    }
    DirectIo::GridWrite onGrid;
    const bool direct = onGrid.plan(grid, block, memory) && DirectIo::setDirect(fd);
    m_directMemory = direct ? uint32_t(memory) : 0;
    const std::vector<struct iovec>& vectors = direct ? onGrid.vectors() : exact;
    int failure = 0;
    bool ok = DirectIo::writeAllv(fd, vectors.data(), int(vectors.size()), 0);
    if (ok && ::ftruncate(fd, off_t(length)) != 0) ok = false;
    // Through the cache a failure may only show when the data reaches the disk.
    if (ok && !direct && ::fdatasync(fd) != 0) ok = false;
    if (!ok) failure = errno;
    if (!DirectIo::closeChecked(fd) && ok) {
        ok = false;
        failure = errno;
    }
    if (ok) {
        m_keptFrame = true;
        return Errors::Success;
    }
    // A frame file cut short is no frame: it goes, and the files before it
    // stay whole. A full disk ends the take at once, as a movie's does.
    ::unlink(narrow.c_str());
    errno = failure; // the recorder names the take's end by it (EFBIG: the file-size limit)
    return DirectIo::isNoSpace(failure) ? Errors::DiskFull : Errors::WriteFailed;
}

// ---- TGA -------------------------------------------------------------------------

Errors::Error FileWriterTGA::create(const MediaFormat& format, std::shared_ptr<FileWriter>& out)
{
    out = std::make_shared<FileWriterTGA>(format);
    return Errors::Success;
}

const uint32_t* FileWriterTGA::acceptedImageCodecs() const
{
    static const uint32_t kCodes[] = {imageBgra, 0};
    return kCodes;
}

bool FileWriterTGA::sizeFits(const ImageFormat& image) { return image.width <= 0xFFFF && image.height <= 0xFFFF; }

Errors::Error FileWriterTGA::makeHeader(const MediaData& data, uint8_t header[18])
{
    std::memset(header, 0, 18);
    const ImageFormat& image = data.format.image;
    // Width and height are 16-bit fields: a larger picture would be stored
    // under another size, its rows read sheared.
    if (!sizeFits(image))
        return Errors::TooLargeForFile;
    header[0] = 14; // image ID length: the ID fills the header room up to 32 bytes
    header[2] = 2;  // uncompressed true colour
    writeLE16(header + 12, uint16_t(image.width));
    writeLE16(header + 14, uint16_t(image.height));
    header[16] = 32;
    header[17] = (image.orientation & 1) ? 8 : 40;
    return Errors::Success;
}

int FileWriterTGA::writeHeader(MediaData& frame, const std::u16string&, int64_t)
{
    std::shared_ptr<IBuffer> b = frame.buffer(0);
    if (!b || !b->data || b->size < uint32_t(kHeaderReserve)) return Errors::WriteFailed;
    // The image ID bytes are zeroed too: the room may hold an earlier frame's bytes.
    std::memset(b->data, 0, kHeaderReserve);
    return makeHeader(frame, b->data);
}

} // namespace MediaLib
