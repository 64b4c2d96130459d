// The OpenDML AVI file being recorded: RIFF lists, headers and indexes
// reserved and patched at close, frame payloads written around the cache.
#include "AviFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "DirectIo.h"

namespace MediaLib {

using namespace Riff;

namespace {

constexpr uint32_t kBlock = DirectIo::kBlock;
constexpr size_t kScratchSize = 12288;
const uint8_t kZeros[8192] = {};

HRESULT fromErrno(int e)
{
    if (e <= 0)
        return E_FAIL;
    return HRESULT(0x80070000u | (uint32_t(e) & 0xFFFFu));
}

int64_t mod4096(int64_t v) { return ((v % kBlock) + kBlock) % kBlock; }

// Payload size of the padding chunk that brings position p to a (mod 4096);
// -1 when p is already there.
int64_t padPayload(int64_t p, int64_t a)
{
    if (mod4096(p - a) == 0)
        return -1;
    int64_t c = mod4096(a - p - 8);
    if (c + 8 < 2048)
        c += kBlock;
    return c;
}

} // namespace

void AviStreamHeader::write(std::vector<uint8_t>& out) const
{
    Writer w(out);
    w.tag(id("strh")).u32(56).tag(fccType).tag(fccHandler).u32(flags).u16(priority).u16(language);
    w.u32(initialFrames).u32(scale).u32(rate).u32(start).u32(length).u32(suggestedBufferSize).u32(quality);
    w.u32(sampleSize);
    for (int16_t v : frame)
        w.u16(uint16_t(v));
}

void VideoStreamInfo::rateOf(int64_t t, uint32_t& scale, uint32_t& rate)
{
    struct Window {
        int64_t low, high;
        uint32_t scale, rate;
    };
    static const Window kWindows[] = {
        {417082, 417084, 1001, 24000}, {416666, 416668, 1, 24}, {399999, 400001, 1, 25},
        {333666, 333668, 1001, 30000}, {333332, 333334, 1, 30}, {199999, 200001, 1, 50},
        {166832, 166834, 1001, 60000}, {166666, 166668, 1, 60},
    };
    scale = rate = 0;
    for (const auto& w : kWindows)
        if (t >= w.low && t <= w.high) {
            scale = w.scale;
            rate = w.rate;
        }
    // Any other rate as the frame time itself, in 100 ns units: fields of 0
    // would give the file no rate at all, and readers no time for its frames.
    if (rate == 0 && t > 0 && t <= 0xFFFFFFFF) {
        const int64_t common = std::gcd(t, int64_t(10000000));
        scale = uint32_t(t / common);
        rate = uint32_t(10000000 / common);
    }
}

VideoStreamInfo::VideoStreamInfo(const BitmapInfo& bitmap, int64_t avgTimePerFrame)
    : m_bitmap(bitmap), m_avgTimePerFrame(avgTimePerFrame)
{
    header.fccType = id("vids");
    header.fccHandler = bitmap.compression;
    rateOf(avgTimePerFrame, header.scale, header.rate);
    header.suggestedBufferSize = uint32_t((uint64_t(bitmap.sizeImage) + kBlock - 1) / kBlock * kBlock);
    header.quality = bitmap.width <= 1000 ? 9000 : 9800;
    header.sampleSize = bitmap.sizeImage;
    Writer w(m_bitmapImage);
    w.u32(40).u32(uint32_t(bitmap.width)).u32(uint32_t(bitmap.height)).u16(bitmap.planes).u16(bitmap.bitCount);
    w.tag(bitmap.compression).u32(bitmap.sizeImage).u32(0).u32(0).u32(0).u32(0);
}

AudioStreamInfo::AudioStreamInfo(uint16_t channels, uint32_t sampleRate, uint16_t bits)
    : m_blockAlign(uint16_t(channels * bits / 8))
{
    const uint32_t avgBytes = uint32_t(m_blockAlign) * sampleRate;
    header.fccType = id("auds");
    header.scale = 1;
    header.rate = sampleRate;
    header.suggestedBufferSize = avgBytes;
    header.sampleSize = m_blockAlign;
    m_image = pcmWaveFormat(channels, sampleRate, bits);
}

AVIFile::AVIFile()
{
    void* block = nullptr;
    if (::posix_memalign(&block, kBlock, kScratchSize) == 0) {
        m_scratch = static_cast<uint8_t*>(block);
        std::memset(m_scratch, 0, kScratchSize);
    }
    m_streams.reserve(2);
}

AVIFile::~AVIFile()
{
    if (isOpen())
        close();
    std::free(m_scratch);
}

HRESULT AVIFile::fail() { return fromErrno(errno); }

HRESULT AVIFile::writeBufferedAt(const void* data, size_t size, int64_t position)
{
    if (m_fd < 0)
        return E_HANDLE;
    return DirectIo::writeAll(m_fd, data, size, position) ? S_OK : fail();
}

HRESULT AVIFile::writeBuffered(const void* data, size_t size)
{
    HRESULT hr = writeBufferedAt(data, size, m_pos);
    if (hr == S_OK)
        m_pos += int64_t(size);
    return hr;
}

HRESULT AVIFile::pad(int64_t a)
{
    int64_t c = padPayload(m_pos, a);
    if (c < 0)
        return S_OK;
    uint8_t header[8];
    putId(header, id("JUNK"));
    writeLE32(header + 4, uint32_t(c));
    struct iovec v[2] = {{header, 8}, {const_cast<uint8_t*>(kZeros), size_t(c)}};
    if (!DirectIo::writeAllv(m_fd, v, 2, m_pos))
        return fail();
    m_pos += 8 + c;
    return S_OK;
}

void AVIFile::superIndexImage(const Stream& s, std::vector<uint8_t>& out) const
{
    out.clear();
    out.reserve(kIndexChunkSize);
    Writer w(out);
    w.tag(id("indx")).u32(kIndexChunkSize - 8).u16(4).u8(0).u8(0).u32(uint32_t(s.superIndex.size()));
    w.tag(s.chunkId).zeros(12);
    for (const auto& e : s.superIndex)
        w.u64(e.offset).u32(e.size).u32(e.duration);
    out.resize(kIndexChunkSize, 0);
}

HRESULT AVIFile::open(const std::string& path, const std::vector<const StreamInfo*>& streams)
{
    if (isOpen())
        close();
    m_xmpRoomPosition = 0;
    m_xmpRoomBytes = 0;
    if (streams.empty() || streams.size() > 99 || !m_scratch)
        return E_INVALIDARG;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return fail();
    m_directFd = DirectIo::openMaybeDirect(path, O_WRONLY, 0666, m_direct);
    if (m_directFd < 0) {
        HRESULT hr = fail();
        reset();
        return hr;
    }

    const VideoStreamInfo* video = nullptr;
    uint32_t largestBuffer = 0;
    int64_t listBytes = 64; // L: avih and every strl
    for (size_t i = 0; i < streams.size(); ++i) {
        if (!video && streams[i]->isVideo())
            video = static_cast<const VideoStreamInfo*>(streams[i]);
        largestBuffer = std::max(largestBuffer, streams[i]->header.suggestedBufferSize);
        listBytes += 65620 + streams[i]->formatSize();
    }
    const int64_t afterStreams = 24 + listBytes;
    const int64_t junkPayload = padPayload(afterStreams, -12);
    const int64_t junkTotal = junkPayload < 0 ? 0 : 8 + junkPayload;

    std::vector<uint8_t> image;
    image.reserve(size_t(afterStreams));
    Writer w(image);
    w.tag(id("RIFF")).u32(4).tag(id("AVI "));
    w.tag(id("LIST")).u32(uint32_t(4 + listBytes + junkTotal)).tag(id("hdrl"));
    const int64_t avgTime = video ? video->avgTimePerFrame() : 0;
    w.tag(id("avih")).u32(56).u32(uint32_t(avgTime / 10)).u32(video ? video->bitRate() : 0).u32(kBlock).u32(0x10);
    w.u32(0).u32(0).u32(uint32_t(streams.size())).u32(largestBuffer);
    // The main header gives the picture's size; only the bitmap's height carries the row order.
    const int32_t height = video ? video->bitmap().height : 0;
    w.u32(video ? uint32_t(video->bitmap().width) : 0).u32(uint32_t(height < 0 ? -int64_t(height) : height)).zeros(16);

    for (size_t i = 0; i < streams.size(); ++i) {
        Stream s;
        s.info = streams[i]->clone();
        const bool isAudio = s.info->isAudio();
        s.chunkId = streamId(int(i), isAudio ? "wb" : "db");
        if (isAudio) {
            uint16_t align = readLE16(s.info->format() + 12);
            s.blockAlign = align ? align : 1;
        }
        const uint32_t formatSize = s.info->formatSize();
        w.tag(id("LIST")).u32(65612 + formatSize).tag(id("strl"));
        s.info->header.write(image);
        w.tag(id("strf")).u32(formatSize).bytes(s.info->format(), formatSize);
        s.superIndexPosition = int64_t(image.size());
        std::vector<uint8_t> index;
        superIndexImage(s, index);
        w.bytes(index.data(), index.size());
        m_streams.push_back(std::move(s));
    }
    // Variable-size compressed frames are packed; everything else aligned.
    m_alignedWrites = true;
    for (const auto& s : m_streams)
        if (s.info->isVideo()) {
            m_alignedWrites = s.info->header.fccHandler != id("MJPG");
            break;
        }

    m_pos = 0;
    HRESULT hr = writeBuffered(image.data(), image.size());
    if (hr == S_OK)
        hr = pad(-12);
    if (hr == S_OK) {
        m_riffs.push_back({0, m_pos + 12});
        uint8_t movi[12];
        putId(movi, id("LIST"));
        writeLE32(movi + 4, 4);
        putId(movi + 8, id("movi"));
        hr = writeBuffered(movi, sizeof movi);
    }
    if (hr != S_OK) {
        DirectIo::closeChecked(m_fd);
        DirectIo::closeChecked(m_directFd);
        reset();
    }
    return hr;
}

HRESULT AVIFile::flushStandardIndex(Stream& s, int64_t newBase)
{
    if (s.superIndex.size() >= (kIndexChunkSize - 32) / 16)
        return E_FAIL;
    std::vector<uint8_t> image;
    image.reserve(kIndexChunkSize);
    Writer w(image);
    w.tag(indexId(int(&s - m_streams.data()))).u32(kIndexChunkSize - 8).u16(2).u8(0).u8(1);
    w.u32(uint32_t(s.stdIndex.size())).tag(s.chunkId).u64(s.baseOffset).u32(0);
    for (const auto& e : s.stdIndex)
        w.u32(e.offset).u32(e.size);
    image.resize(kIndexChunkSize, 0);
    const int64_t position = m_pos;
    HRESULT hr = writeBuffered(image.data(), image.size());
    if (hr == S_OK)
        hr = pad(0);
    if (hr != S_OK)
        return hr;
    s.superIndex.push_back({uint64_t(position), kIndexChunkSize, s.pendingDuration});
    s.pendingDuration = 0;
    s.stdIndex.clear();
    s.baseOffset = uint64_t(newBase);
    return S_OK;
}

HRESULT AVIFile::writeLegacyIndex()
{
    m_firstRiff = false;
    m_legacyPosition = m_pos;
    std::vector<uint8_t> image;
    image.reserve(8 + 16 * m_legacy.size() + 28);
    Writer w(image);
    w.tag(id("idx1")).u32(uint32_t(16 * m_legacy.size()));
    for (const auto& e : m_legacy)
        w.tag(e.id).u32(e.flags).u32(e.offset).u32(e.size);
    static const char kSignature[20] = "QMX AVI Writer v1.0";
    w.tag(id("QMX ")).u32(20).bytes(kSignature, 20);
    m_legacy.clear();
    m_legacy.shrink_to_fit();
    HRESULT hr = writeBuffered(image.data(), image.size());
    if (hr != S_OK)
        return hr;
    const int64_t before = m_pos;
    hr = pad(0);
    m_xmpRoomPosition = before;
    m_xmpRoomBytes = uint32_t(m_pos - before);
    return hr;
}

// A chunk of a stream (or, with no data, a repeat of the stream's last
// chunk), its index entries, and the indexes and next RIFF it brings due.
HRESULT AVIFile::writeChunk(int index, const void* data, uint32_t size, bool keyFrame)
{
    if (!isOpen())
        return E_HANDLE;
    if (index < 0 || size_t(index) >= m_streams.size())
        return E_INVALIDARG;
    Stream& s = m_streams[size_t(index)];
    if (s.superIndex.size() >= kMaxSuperEntries)
        return kFileCannotCount;
    if (size > 0x7FFFFFFFu)
        return E_INVALIDARG; // bit 31 of an index size is the key-frame flag

    const uint32_t units = s.info->isAudio() ? size / s.blockAlign : 1;
    // The stream's length is a 32-bit header field (the video's is the main
    // header's frame count too): a chunk past it would leave a header that
    // says the stream is shorter than it is.
    if (uint64_t(s.info->header.length) + units > m_lengthLimit)
        return kFileCannotCount;
    int64_t headerPosition;
    uint32_t sizeWord;
    if (data) {
        if (m_fullReason)
            return fromErrno(m_fullReason);
        // Room for the chunk (with its padding blocks), for the indexes and
        // the next RIFF it brings due, and past them for everything closing
        // writes: a disk without it ends the chunks here.
        const int64_t end = m_pos + int64_t(size) + 3 * kBlock;
        if (!m_reserve.keep(m_fd, end, bytesBroughtDue(s, end) + closingBytesBound())) {
            m_fullReason = errno ? errno : ENOSPC;
            return fail();
        }
        const HRESULT hr = m_alignedWrites && DirectIo::isAligned(data)
                               ? writeAlignedChunk(s.chunkId, data, size, headerPosition)
                               : writePlainChunk(s.chunkId, data, size, headerPosition);
        if (hr != S_OK)
            return chunkFailed(hr);
        s.info->header.suggestedBufferSize = std::max(s.info->header.suggestedBufferSize, size);
        sizeWord = size | (keyFrame ? 0 : 0x80000000u);
        s.lastHeader = headerPosition;
        s.lastSizeWord = sizeWord;
    } else {
        if (s.lastHeader < 0)
            return E_FAIL;
        headerPosition = s.lastHeader;
        sizeWord = s.lastSizeWord;
    }
    s.info->header.length += units;
    s.pendingDuration += units;
    s.stdIndex.push_back({uint32_t(uint64_t(headerPosition + 8) - s.baseOffset), sizeWord});
    if (m_firstRiff)
        addLegacyEntry(s, data ? &size : nullptr, headerPosition, keyFrame);
    const HRESULT hr = flushDueIndexes(headerPosition);
    return hr == S_OK ? S_OK : chunkFailed(hr);
}

HRESULT AVIFile::chunkFailed(HRESULT hr)
{
    // Bytes of a chunk (or index) the file did not wholly take go: the
    // indexes written at close then follow the last whole chunk.
    if (::ftruncate(m_fd, off_t(m_pos)) != 0)
        return hr;
    if (hr == fromErrno(ENOSPC) || hr == fromErrno(EDQUOT))
        m_fullReason = int(hr & 0xFFFF);
    return hr;
}

int64_t AVIFile::bytesBroughtDue(const Stream& s, int64_t chunkEnd) const
{
    // A chunk past the RIFF's limit flushes every stream's index, the first
    // RIFF's 'idx1', and starts the next RIFF: as much as closing writes.
    if (chunkEnd - m_riffs.back().start > m_riffLimit)
        return closingBytesBound();
    // One that fills its stream's standard index flushes that index.
    return s.stdIndex.size() + 1 >= kMaxStandardEntries ? int64_t(kIndexChunkSize) + 2 * kBlock : 0;
}

int64_t AVIFile::closingBytesBound() const
{
    // Each stream's last standard index and the padding after it; the first
    // RIFF's 'idx1' with a few entries more, the signature and padding; the
    // start of a further RIFF that a last chunk may bring due.
    int64_t bytes = int64_t(m_streams.size()) * (kIndexChunkSize + 2 * kBlock) + 12 + 2 * kBlock;
    if (m_firstRiff)
        bytes += 8 + 16 * (int64_t(m_legacy.size()) + 64) + 28 + 2 * kBlock;
    return bytes;
}

// The chunk in whole blocks straight from the caller's aligned memory: a
// 'JUNK' chunk fills the first block up to the chunk's header, and the
// tail, copied into a block of its own, ends with another.
HRESULT AVIFile::writeAlignedChunk(Riff::Id chunkId, const void* data, uint32_t size, int64_t& headerPosition)
{
    HRESULT hr = pad(0);
    if (hr != S_OK)
        return hr;
    const int64_t q = m_pos;
    headerPosition = q + 4088;
    uint8_t* head = m_scratch;
    putId(head, id("JUNK"));
    writeLE32(head + 4, 4080);
    putId(head + 4088, chunkId);
    writeLE32(head + 4092, size);
    const uint32_t body = size / kBlock * kBlock;
    const uint32_t tail = size % kBlock;
    struct iovec v[3];
    int count = 0;
    v[count++] = {head, kBlock};
    if (body)
        v[count++] = {const_cast<void*>(data), body};
    size_t tailBlock = 0;
    if (tail) {
        uint8_t* t = m_scratch + kBlock;
        std::memcpy(t, static_cast<const uint8_t*>(data) + body, tail);
        const uint32_t used = tail + (size & 1);
        if (size & 1)
            t[tail] = 0;
        tailBlock = kBlock - used >= 8 ? kBlock : 2 * kBlock;
        putId(t + used, id("JUNK"));
        writeLE32(t + used + 4, uint32_t(tailBlock - used - 8));
        std::memset(t + used + 8, 0, tailBlock - used - 8);
        v[count++] = {t, tailBlock};
    }
    if (!DirectIo::writeAllv(m_directFd, v, count, q)) {
        // A file system may still refuse a direct write; the cache takes it then.
        if (errno != EINVAL || !DirectIo::writeAllv(m_fd, v, count, q))
            return fail();
    }
    m_pos = q + kBlock + body + int64_t(tailBlock);
    return S_OK;
}

// The chunk's header and data where the file stands, then padding to the
// next block when writes are kept aligned.
HRESULT AVIFile::writePlainChunk(Riff::Id chunkId, const void* data, uint32_t size, int64_t& headerPosition)
{
    headerPosition = m_pos;
    uint8_t head[8];
    putId(head, chunkId);
    writeLE32(head + 4, size);
    struct iovec v[2] = {{head, 8}, {const_cast<void*>(data), size}};
    if (!DirectIo::writeAllv(m_fd, v, 2, m_pos))
        return fail();
    m_pos += 8 + int64_t(size) + (size & 1);
    return m_alignedWrites ? pad(0) : S_OK;
}

// The entry of the first RIFF's 'idx1' index: a new chunk's ('size' set),
// or the stream's last entry again for a repeat.
void AVIFile::addLegacyEntry(Stream& s, const uint32_t* size, int64_t headerPosition, bool keyFrame)
{
    if (size) {
        LegacyEntry e{s.chunkId, keyFrame ? 0x10u : 0u, uint32_t(headerPosition), *size};
        m_legacy.push_back(e);
        s.lastLegacy = e;
        s.hasLegacy = true;
    } else if (s.hasLegacy) {
        m_legacy.push_back(s.lastLegacy);
    }
}

// The standard indexes that are full, or all of them (and the first RIFF's
// 'idx1') when the RIFF has reached its limit and the next one begins.
HRESULT AVIFile::flushDueIndexes(int64_t headerPosition)
{
    const bool newRiff = m_pos - m_riffs.back().start > m_riffLimit;
    for (auto& other : m_streams) {
        if (!newRiff && other.stdIndex.size() < kMaxStandardEntries)
            continue;
        // Each stream's next entries are rebased on its own last chunk, so a
        // repeat of that chunk never needs a negative offset.
        int64_t base = other.lastHeader >= 0 ? std::min(other.lastHeader, headerPosition) : headerPosition;
        HRESULT hr = flushStandardIndex(other, base);
        if (hr != S_OK)
            return hr;
    }
    if (!newRiff)
        return S_OK;
    if (m_firstRiff) {
        HRESULT hr = writeLegacyIndex();
        if (hr != S_OK)
            return hr;
    }
    return startExtensionRiff();
}

// An 'AVIX' RIFF and its 'movi' list, the RIFF aligned to a block.
HRESULT AVIFile::startExtensionRiff()
{
    const int64_t start = m_pos;
    uint8_t head[12];
    putId(head, id("RIFF"));
    writeLE32(head + 4, 4);
    putId(head + 8, id("AVIX"));
    HRESULT hr = writeBuffered(head, 12);
    if (hr == S_OK)
        hr = pad(-12);
    if (hr != S_OK)
        return hr;
    m_riffs.push_back({start, m_pos + 12});
    putId(head, id("LIST"));
    putId(head + 8, id("movi"));
    return writeBuffered(head, 12);
}

HRESULT AVIFile::writeRepeat(int index)
{
    if (index < 0 || size_t(index) >= m_streams.size())
        return E_INVALIDARG;
    const Stream& s = m_streams[size_t(index)];
    if (!s.info->isVideo() || s.lastHeader < 0)
        return E_FAIL;
    return writeChunk(index, nullptr, 0, true);
}

HRESULT AVIFile::close()
{
    if (!isOpen())
        return S_OK;
    HRESULT result = S_OK;
    auto keep = [&result](HRESULT hr) {
        if (result == S_OK && hr != S_OK)
            result = hr;
        return hr == S_OK;
    };
    bool ok = true;
    for (auto& s : m_streams) {
        ok = ok && keep(flushStandardIndex(s, int64_t(s.baseOffset)));
    }
    if (ok && m_firstRiff)
        ok = keep(writeLegacyIndex());
    if (ok) {
        const int64_t end = m_pos;
        uint8_t word[4];
        for (size_t i = 0; ok && i < m_riffs.size(); ++i) {
            const int64_t next = i + 1 < m_riffs.size() ? m_riffs[i + 1].start : end;
            writeLE32(word, uint32_t(next - m_riffs[i].start - 8));
            ok = keep(writeBufferedAt(word, 4, m_riffs[i].start + 4));
            const int64_t moviEnd =
                (m_legacyPosition >= m_riffs[i].moviData && m_legacyPosition < next) ? m_legacyPosition : next;
            writeLE32(word, uint32_t(moviEnd - m_riffs[i].moviData + 4));
            ok = ok && keep(writeBufferedAt(word, 4, m_riffs[i].moviData - 8));
        }
        std::vector<uint8_t> image;
        for (size_t i = 0; ok && i < m_streams.size(); ++i) {
            superIndexImage(m_streams[i], image);
            ok = keep(writeBufferedAt(image.data(), image.size(), m_streams[i].superIndexPosition));
        }
        for (const auto& s : m_streams)
            if (ok && s.info->isVideo()) {
                writeLE32(word, s.info->header.length);
                ok = keep(writeBufferedAt(word, 4, 48));
                break;
            }
        int64_t position = 100;
        for (size_t i = 0; ok && i < m_streams.size(); ++i) {
            image.clear();
            m_streams[i].info->header.write(image);
            ok = keep(writeBufferedAt(image.data(), image.size(), position));
            position += 64 + m_streams[i].info->formatSize() + 65556;
        }
    }
    m_reserve.release(m_fd, m_pos);
    // Write-back errors of the cached part surface here, not at close.
    if (::fdatasync(m_fd) != 0)
        keep(fail());
    if (!DirectIo::closeChecked(m_fd))
        keep(fail());
    if (!DirectIo::closeChecked(m_directFd))
        keep(fail());
    reset();
    return result;
}

void AVIFile::reset()
{
    if (m_fd >= 0)
        DirectIo::closeChecked(m_fd);
    if (m_directFd >= 0)
        DirectIo::closeChecked(m_directFd);
    m_direct = false;
    m_pos = 0;
    m_streams.clear();
    m_legacy.clear();
    m_legacyPosition = -1;
    m_firstRiff = true;
    m_alignedWrites = false;
    m_riffs.clear();
    m_fullReason = 0;
    m_reserve.clear();
}

} // namespace MediaLib
