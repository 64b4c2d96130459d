// Movie building: tracks, media, sample descriptions and samples written
// as a QuickTime movie or an MP4 file, one writer per box.
#include "QtMovieStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "DirectIo.h"
#include "medialib/FourCC.h"

namespace QMX {
namespace QT {

using MediaLib::fourCC;

namespace {

constexpr uint32_t kFixedOne = 0x00010000;
constexpr int64_t kDataStart = 4096; // sample bytes start on a page
const uint8_t kZeros[4096] = {};

// Seconds since 1904 (the movie format's clock), cut to 32 bits.
uint32_t movieClock()
{
    const uint64_t since1904 = uint64_t(std::time(nullptr)) + 2082844800ull;
    return uint32_t(since1904);
}

// a × b / c without overflow for the values a movie holds, rounded up.
uint64_t rescaleUp(uint64_t a, uint64_t b, uint64_t c)
{
    if (c == 0)
        return 0;
    const unsigned __int128 p = (unsigned __int128)a * b;
    return uint64_t((p + c - 1) / c);
}

} // namespace

// ---- AtomBuffer -----------------------------------------------------------------

AtomBuffer& AtomBuffer::u8(uint8_t v)
{
    bytes.push_back(v);
    return *this;
}

AtomBuffer& AtomBuffer::u16(uint16_t v)
{
    bytes.push_back(uint8_t(v >> 8));
    bytes.push_back(uint8_t(v));
    return *this;
}

AtomBuffer& AtomBuffer::u32(uint32_t v)
{
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    writeBE32(&bytes[at], v);
    return *this;
}

AtomBuffer& AtomBuffer::u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }

AtomBuffer& AtomBuffer::data(const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
}

AtomBuffer& AtomBuffer::zeros(size_t n)
{
    bytes.insert(bytes.end(), n, 0);
    return *this;
}

AtomBuffer& AtomBuffer::pascal(const std::string& text, size_t field)
{
    const size_t n = std::min(text.size(), field - 1);
    u8(uint8_t(n));
    data(text.data(), n);
    return zeros(field - 1 - n);
}

size_t AtomBuffer::begin(uint32_t t)
{
    const size_t start = bytes.size();
    u32(0).type(t);
    return start;
}

size_t AtomBuffer::beginFull(uint32_t t, uint8_t version, uint32_t flags)
{
    const size_t start = begin(t);
    u32((uint32_t(version) << 24) | (flags & 0xFFFFFF));
    return start;
}

void AtomBuffer::end(size_t start) { writeBE32(&bytes[start], uint32_t(bytes.size() - start)); }

// ---- Sample descriptions -------------------------------------------------------------

namespace {

void extension(AtomBuffer& a, uint32_t type, const void* payload, size_t size)
{
    const size_t at = a.begin(type);
    a.data(payload, size);
    a.end(at);
}

} // namespace

std::vector<uint8_t> sampleEntryBytes(const VideoSampleEntry& e)
{
    AtomBuffer a;
    const size_t entry = a.begin(e.format);
    a.zeros(6).u16(e.dataReferenceIndex).u16(e.version).u16(e.revisionLevel).u32(e.vendor);
    a.u32(e.temporalQuality).u32(e.spatialQuality).u16(e.width).u16(e.height);
    a.u32(e.horizontalResolution).u32(e.verticalResolution).u32(e.dataSize).u16(e.frameCount);
    a.pascal(e.compressorName, 32).u16(e.depth).u16(uint16_t(e.colourTableId));
    if (!e.avcC.empty())
        extension(a, Atom::avcC, e.avcC.data(), e.avcC.size());
    for (const auto& other : e.otherExtensions)
        a.data(other.data(), other.size());
    if (e.hasColour) {
        const size_t at = a.begin(Atom::colr);
        a.type(e.colour.colourType).u16(e.colour.primaries).u16(e.colour.transferFunction).u16(e.colour.matrix);
        if (e.colour.colourType == Format::nclx)
            a.u8(e.colour.fullRange ? 0x80 : 0);
        a.end(at);
    }
    if (e.hasCleanAperture) {
        const CleanAperture& c = e.cleanAperture;
        const size_t at = a.begin(Atom::clap);
        a.u32(c.widthN).u32(c.widthD).u32(c.heightN).u32(c.heightD);
        a.u32(uint32_t(c.horizOffN)).u32(c.horizOffD).u32(uint32_t(c.vertOffN)).u32(c.vertOffD);
        a.end(at);
    }
    if (e.hasPixelAspect) {
        const size_t at = a.begin(Atom::pasp);
        a.u32(e.pixelAspect.hSpacing).u32(e.pixelAspect.vSpacing);
        a.end(at);
    }
    if (e.hasFieldInfo) {
        const size_t at = a.begin(Atom::fiel);
        a.u8(e.fieldInfo.fieldCount).u8(e.fieldInfo.fieldDetail);
        a.end(at);
    }
    a.end(entry);
    return a.bytes;
}

std::vector<uint8_t> sampleEntryBytes(const SoundSampleEntry& e)
{
    AtomBuffer a;
    const size_t entry = a.begin(e.format);
    a.zeros(6).u16(e.dataReferenceIndex).u16(e.version).u16(e.revisionLevel).u32(e.vendor);
    if (e.version == 2) {
        uint64_t rateBits;
        static_assert(sizeof rateBits == sizeof e.sampleRate, "64-bit float");
        std::memcpy(&rateBits, &e.sampleRate, sizeof rateBits);
        a.u16(3).u16(16).u16(0xFFFE).u16(0).u32(0x10000).u32(e.sizeOfStructOnly);
        a.u64(rateBits).u32(e.channels).u32(0x7F000000).u32(e.constBitsPerChannel).u32(e.formatSpecificFlags);
        a.u32(e.constBytesPerAudioPacket).u32(e.constLPCMFramesPerAudioPacket);
    } else {
        a.u16(e.channels).u16(e.sampleSize).u16(uint16_t(e.compressionId)).u16(e.packetSize);
        // A rate the 16.16 field cannot hold (88.2 kHz and up) is written as
        // 0: readers then take the media's time scale, which is the rate.
        // Cut to 16 bits it would say another rate (96000 as 30464).
        const bool fits = e.sampleRate >= 0.0 && e.sampleRate < 65536.0;
        a.u32(fits ? uint32_t(e.sampleRate * 65536.0) : 0u);
        if (e.version == 1)
            a.u32(e.samplesPerPacket).u32(e.bytesPerPacket).u32(e.bytesPerFrame).u32(e.bytesPerSample);
    }
    if (e.hasWave) {
        const size_t wave = a.begin(Atom::wave);
        size_t at = a.begin(Atom::frma);
        a.type(e.format);
        a.end(at);
        at = a.begin(e.format);
        a.u32(0);
        a.end(at);
        if (!e.esds.empty())
            extension(a, Atom::esds, e.esds.data(), e.esds.size());
        a.end(wave);
    } else if (!e.esds.empty()) {
        extension(a, Atom::esds, e.esds.data(), e.esds.size());
    }
    if (e.hasChannelLayout) {
        // Version and flags, the layout tag, its bitmap, no channel descriptions.
        const size_t chan = a.begin(Atom::chan);
        a.u32(0).u32(e.channelLayoutTag).u32(e.channelBitmap).u32(0);
        a.end(chan);
    }
    a.end(entry);
    return a.bytes;
}

std::vector<uint8_t> sampleEntryBytes(const TimecodeSampleEntry& e)
{
    AtomBuffer a;
    const size_t entry = a.begin(Format::tmcd);
    a.zeros(6).u16(e.dataReferenceIndex);
    a.u32(0).u32(e.flags).u32(e.timeScale).u32(e.frameDuration).u8(e.numberOfFrames).u8(0);
    const size_t name = a.begin(Atom::name);
    a.u16(uint16_t(e.sourceName.size())).u16(0).data(e.sourceName.data(), e.sourceName.size());
    a.end(name);
    a.end(entry);
    return a.bytes;
}

int setImageDescriptionProperty(VideoSampleEntry& e, uint32_t property, const void* value, size_t size)
{
    if (!value)
        return paramErr;
    const uint8_t* v = static_cast<const uint8_t*>(value);
    auto word = [v](size_t i) {
        uint32_t w;
        std::memcpy(&w, v + 4 * i, 4);
        return w;
    };
    auto half = [v](size_t at) {
        uint16_t h;
        std::memcpy(&h, v + at, 2);
        return h;
    };
    switch (property) {
    case fourCC("encw"):
    case fourCC("ench"):
        if (size != 4 || word(0) > 0xFFFF)
            return paramErr;
        (property == fourCC("encw") ? e.width : e.height) = uint16_t(word(0));
        return noErr;
    case Format::nclc:
        if (size != 10)
            return paramErr;
        e.hasColour = true;
        e.colour.colourType = word(0);
        e.colour.primaries = half(4);
        e.colour.transferFunction = half(6);
        e.colour.matrix = half(8);
        return noErr;
    case Atom::fiel:
        if (size != 2)
            return paramErr;
        e.hasFieldInfo = true;
        e.fieldInfo.fieldCount = v[0];
        e.fieldInfo.fieldDetail = v[1];
        return noErr;
    case Atom::pasp:
        if (size != 8)
            return paramErr;
        e.hasPixelAspect = true;
        e.pixelAspect.hSpacing = word(0);
        e.pixelAspect.vSpacing = word(1);
        return noErr;
    case Atom::clap:
        if (size != 32)
            return paramErr;
        e.hasCleanAperture = true;
        e.cleanAperture = {word(0), word(1), word(2), word(3), int32_t(word(4)), word(5), int32_t(word(6)), word(7)};
        return noErr;
    default:
        return paramErr;
    }
}

// ---- Tracks and media ------------------------------------------------------------------

struct MovieStorage::Media {
    struct Chunk {
        uint64_t offset;
        uint32_t samples;
        uint32_t description; // 1-based
    };
    Track* track = nullptr;
    uint32_t type = 0;
    uint32_t timeScale = 0;
    bool editing = false;
    std::vector<std::vector<uint8_t>> descriptions;
    std::vector<std::pair<uint32_t, uint32_t>> times;  // sample count, duration
    std::vector<std::pair<uint32_t, int32_t>> offsets; // sample count, display offset
    bool anyOffset = false;
    uint64_t duration = 0;
    uint64_t samples = 0;
    bool uniformSize = true;
    uint32_t sampleSize = 0;
    std::vector<uint32_t> sizes; // kept once the sizes differ
    std::vector<Chunk> chunks;
    uint64_t chunkEnd = 0;
    bool allSync = true;
    std::vector<uint32_t> syncSamples; // 1-based, kept once a sample is not a sync sample
};

namespace {

// A picture cannot be shown before it is decoded: display offsets below zero
// (a producer whose decode clock runs ahead of its display times) are all
// raised by the most negative one. The shift, in the media's time scale.
int64_t offsetShift(const MovieStorage::Media& m)
{
    int64_t lowest = 0;
    for (const auto& o : m.offsets)
        lowest = std::min<int64_t>(lowest, o.second);
    return -lowest;
}

// The earliest composition time of the media's samples (after the shift):
// where its one edit starts, so that the movie opens on its first picture.
int64_t firstShownTime(const MovieStorage::Media& m)
{
    if (!m.anyOffset)
        return 0;
    const int64_t shift = offsetShift(m);
    int64_t earliest = INT64_MAX, decodeTime = 0;
    size_t t = 0, o = 0;
    uint64_t leftT = m.times.empty() ? 0 : m.times[0].first, leftO = m.offsets.empty() ? 0 : m.offsets[0].first;
    while (t < m.times.size() && o < m.offsets.size()) {
        // Within a run of equal durations and offsets the first sample is the earliest.
        earliest = std::min(earliest, decodeTime + m.offsets[o].second + shift);
        const uint64_t step = std::min(leftT, leftO);
        decodeTime += int64_t(step) * m.times[t].second;
        leftT -= step;
        leftO -= step;
        if (leftT == 0 && ++t < m.times.size())
            leftT = m.times[t].first;
        if (leftO == 0 && ++o < m.offsets.size())
            leftO = m.offsets[o].first;
    }
    return earliest == INT64_MAX ? 0 : std::max<int64_t>(earliest, 0);
}

} // namespace

struct MovieStorage::Track {
    uint32_t id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t volume = 0;
    bool enabled = true;
    std::unique_ptr<Media> media;
    bool inserted = false;
    uint64_t editDuration = 0;                             // in the movie's time scale
    std::vector<std::pair<uint32_t, uint32_t>> references; // type, track id
    bool hasApertures = false;
    uint32_t apertures[6] = {};
};

MovieStorage::MovieStorage() = default;

MovieStorage::~MovieStorage()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_directFd >= 0)
        ::close(m_directFd);
}

int MovieStorage::fail(int result)
{
    if (m_error == noErr)
        m_error = result;
    return result;
}

int64_t MovieStorage::movieBytesBound() const
{
    // Generous: every table at its widest (a chunk in each sample, 64-bit
    // offsets), the fixed atoms of each track and the movie, and the
    // entries of a few samples more.
    int64_t bytes = 16384;
    for (const auto& item : m_items)
        bytes += 64 + int64_t(item.first.size() + item.second.size());
    for (const auto& t : m_tracks) {
        bytes += 4096 + 16 * int64_t(t->references.size());
        const Media* m = t->media.get();
        if (!m)
            continue;
        for (const auto& d : m->descriptions)
            bytes += 16 + int64_t(d.size());
        bytes += 8 * int64_t(m->times.size() + m->offsets.size()) + 4 * int64_t(m->sizes.size()) +
                 20 * int64_t(m->chunks.size()) + 4 * int64_t(m->syncSamples.size()) + 4 * 64;
    }
    return bytes;
}

int MovieStorage::writeAt(const void* data, size_t size, int64_t offset)
{
    if (m_fd < 0)
        return fail(writErr);
    return MediaLib::DirectIo::writeAll(m_fd, data, size, offset) ? noErr : fail(writErr);
}

int64_t MovieStorage::writeSampleBytes(const uint8_t* data, uint32_t size, uint32_t padding)
{
    using MediaLib::DirectIo::kBlock;
    int64_t at = m_end;
    uint32_t body = 0;
    if (m_directFd >= 0 && size >= kBlock && MediaLib::DirectIo::isAligned(data)) {
        // On the next page (the gap stays a hole inside the 'mdat'); whole pages directly.
        at = (m_end + kBlock - 1) / kBlock * kBlock;
        body = size / kBlock * kBlock;
        if (!MediaLib::DirectIo::writeAll(m_directFd, data, body, at)) {
            // A file system may still refuse a direct write; the cache takes it then.
            if (errno != EINVAL)
                return -1;
            body = 0;
        }
    }
    struct iovec v[2] = {{const_cast<uint8_t*>(data) + body, size - body}, {const_cast<uint8_t*>(kZeros), padding}};
    const int count = (size > body ? 1 : 0) + (padding ? 1 : 0);
    struct iovec* first = size > body ? v : v + 1;
    if (count && !MediaLib::DirectIo::writeAllv(m_fd, first, count, at + body))
        return -1;
    return at;
}

int MovieStorage::create(const std::string& path, Kind kind)
{
    if (path.empty())
        return paramErr;
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_directFd >= 0)
        ::close(m_directFd);
    m_fd = m_directFd = -1;
    m_error = noErr;
    m_tracks.clear();
    m_items.clear();
    m_movieWritten = false;
    m_fullReason = 0;
    m_reserve.clear();
    ::unlink(path.c_str());
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return writErr;
    // Whole pages of page-aligned frames go around the system cache, as recordings are
    // long and never read back soon; everything else through the cache.
    bool direct = false;
    m_directFd = MediaLib::DirectIo::openMaybeDirect(path, O_WRONLY, 0666, direct);
    if (m_directFd >= 0 && !direct) {
        ::close(m_directFd);
        m_directFd = -1;
    }
    m_kind = kind;
    m_path = path;
    AtomBuffer a;
    const size_t ftyp = a.begin(Atom::ftyp);
    if (kind == quickTimeMovie)
        a.type(fourCC("qt  ")).u32(0x20050300).type(fourCC("qt  "));
    else
        a.type(fourCC("mp42")).u32(0).type(fourCC("mp42")).type(fourCC("isom"));
    a.end(ftyp);
    // Room up to the page where the samples begin (an XMP-free, editable gap).
    const size_t gap = a.begin(Atom::free_);
    a.zeros(size_t(kDataStart - 16) - a.size());
    a.end(gap);
    m_mdatStart = int64_t(a.size());
    a.u32(1).type(Atom::mdat).u64(16); // 64-bit size, fixed when the movie is added
    m_end = kDataStart;
    if (writeAt(a.bytes.data(), a.size(), 0) != noErr) {
        ::close(m_fd);
        if (m_directFd >= 0)
            ::close(m_directFd);
        m_fd = m_directFd = -1;
        ::unlink(path.c_str());
        return writErr;
    }
    return noErr;
}

MovieStorage::Track* MovieStorage::newTrack(uint32_t width, uint32_t height, uint16_t volume)
{
    if (!isOpen() || m_movieWritten)
        return nullptr;
    auto t = std::make_unique<Track>();
    t->id = uint32_t(m_tracks.size() + 1);
    t->width = width;
    t->height = height;
    t->volume = volume;
    m_tracks.push_back(std::move(t));
    return m_tracks.back().get();
}

MovieStorage::Media* MovieStorage::newMedia(Track* track, uint32_t type, uint32_t timeScale)
{
    if (!track || track->media || timeScale == 0)
        return nullptr;
    if (type != Handler::vide && type != Handler::soun && type != Handler::tmcd)
        return nullptr;
    track->media = std::make_unique<Media>();
    track->media->track = track;
    track->media->type = type;
    track->media->timeScale = timeScale;
    return track->media.get();
}

void MovieStorage::setTrackEnabled(Track* track, bool enabled)
{
    if (track)
        track->enabled = enabled;
}

void MovieStorage::setTrackApertures(Track* track, uint32_t cw, uint32_t ch, uint32_t pw, uint32_t ph, uint32_t ew,
                                     uint32_t eh)
{
    if (!track)
        return;
    const uint32_t values[6] = {cw, ch, pw, ph, ew, eh};
    std::copy(values, values + 6, track->apertures);
    track->hasApertures = true;
}

int MovieStorage::addTrackReference(Track* from, Track* to, uint32_t referenceType)
{
    if (!from || !to || from == to)
        return paramErr;
    from->references.emplace_back(referenceType, to->id);
    return noErr;
}

int MovieStorage::beginMediaEdits(Media* media)
{
    if (!media || !isOpen())
        return invalidMediaErr;
    media->editing = true;
    return noErr;
}

int MovieStorage::endMediaEdits(Media* media)
{
    if (!media || !media->editing)
        return invalidMediaErr;
    media->editing = false;
    return m_error;
}

int MovieStorage::addMediaSample(Media* m, const uint8_t* data, uint32_t size, uint32_t padding, uint32_t duration,
                                 const std::vector<uint8_t>& description, uint32_t count, int32_t displayOffset,
                                 uint32_t flags)
{
    if (!m)
        return invalidMediaErr;
    if (!m->editing || !isOpen() || m_movieWritten)
        return invalidMediaErr;
    if (!data || size == 0 || count == 0 || duration == 0 || size % count != 0 || description.size() < 16 ||
        padding > sizeof kZeros || (count > 1 && padding != 0))
        return paramErr;
    if (m->samples + count > 0xFFFFFFFFull || m->duration + uint64_t(count) * duration > 0xFFFFFFFFull)
        return mediaFullErr; // beyond what the version-0 tables and headers hold

    // Room for the sample (from the next page on at most) and, past it, for
    // the movie atom: a disk without it ends the samples here, the file whole.
    if (!m_reserve.keep(m_fd, m_end + int64_t(MediaLib::DirectIo::kBlock) + size + padding, movieBytesBound())) {
        m_fullReason = errno ? errno : ENOSPC;
        return dskFulErr;
    }
    // The bytes first: a sample the file did not take is not in the tables either.
    const int64_t at = writeSampleBytes(data, size, padding);
    if (at < 0) {
        const int error = errno;
        // Nor in the file: what of it was written goes, so the movie atom
        // follows the last whole sample (and has the room it took).
        if (::ftruncate(m_fd, off_t(m_end)) != 0)
            return fail(writErr);
        if (!MediaLib::DirectIo::isNoSpace(error))
            return fail(writErr);
        m_fullReason = error;
        return dskFulErr;
    }
    m_end = at + int64_t(size) + padding;

    uint32_t index = 0;
    for (size_t i = 0; i < m->descriptions.size(); ++i)
        if (m->descriptions[i] == description)
            index = uint32_t(i + 1);
    if (!index) {
        m->descriptions.push_back(description);
        index = uint32_t(m->descriptions.size());
    }
    if (!m->chunks.empty() && m->chunkEnd == uint64_t(at) && m->chunks.back().description == index)
        m->chunks.back().samples += count;
    else
        m->chunks.push_back({uint64_t(at), count, index});
    m->chunkEnd = uint64_t(m_end);

    if (!m->times.empty() && m->times.back().second == duration && m->times.back().first <= 0xFFFFFFFFu - count)
        m->times.back().first += count;
    else
        m->times.emplace_back(count, duration);
    if (!m->offsets.empty() && m->offsets.back().second == displayOffset &&
        m->offsets.back().first <= 0xFFFFFFFFu - count)
        m->offsets.back().first += count;
    else
        m->offsets.emplace_back(count, displayOffset);
    m->anyOffset = m->anyOffset || displayOffset != 0;

    const uint32_t each = size / count + (count == 1 ? padding : 0);
    if (m->samples == 0)
        m->sampleSize = each;
    if (m->uniformSize && each != m->sampleSize) {
        m->uniformSize = false;
        m->sizes.assign(size_t(m->samples), m->sampleSize);
    }
    if (!m->uniformSize)
        m->sizes.insert(m->sizes.end(), count, each);

    const bool sync = !(flags & 1);
    if (!sync && m->allSync) {
        m->allSync = false;
        for (uint64_t s = 1; s <= m->samples; ++s)
            m->syncSamples.push_back(uint32_t(s));
    }
    if (!m->allSync && sync)
        for (uint32_t k = 1; k <= count; ++k)
            m->syncSamples.push_back(uint32_t(m->samples + k));
    m->samples += count;
    m->duration += uint64_t(count) * duration;
    return noErr;
}

uint64_t MovieStorage::mediaDuration(const Media* media) const { return media ? media->duration : 0; }

int MovieStorage::insertMediaIntoTrack(Track* track)
{
    if (!track || !track->media)
        return invalidMediaErr;
    if (track->media->duration == 0)
        return emptyMediaErr;
    track->editDuration = rescaleUp(track->media->duration, m_timeScale, track->media->timeScale);
    if (track->editDuration > 0xFFFFFFFFull)
        return paramErr;
    track->inserted = true;
    return noErr;
}

uint64_t MovieStorage::movieDuration() const
{
    uint64_t longest = 0;
    for (const auto& t : m_tracks)
        if (t->inserted)
            longest = std::max(longest, t->editDuration);
    return longest;
}

void MovieStorage::addMetadataItem(const std::string& key, const std::string& value)
{
    m_items.emplace_back(key, value);
}

// ---- Header atoms (version 0, the layouts our reader and every peer read) ------------------

namespace {

void writeMatrix(AtomBuffer& a, const int32_t (&m)[9])
{
    for (int32_t v : m)
        a.u32(uint32_t(v));
}

void writeMovieHeader(AtomBuffer& a, const MovieHeader& h)
{
    const size_t at = a.beginFull(Atom::mvhd, 0, h.flags);
    a.u32(uint32_t(h.creationTime)).u32(uint32_t(h.modificationTime)).u32(h.timeScale).u32(uint32_t(h.duration));
    a.u32(uint32_t(h.preferredRate)).u16(uint16_t(h.preferredVolume)).zeros(10);
    writeMatrix(a, h.matrix);
    a.u32(h.previewTime).u32(h.previewDuration).u32(h.posterTime).u32(h.selectionTime).u32(h.selectionDuration);
    a.u32(h.currentTime).u32(h.nextTrackId);
    a.end(at);
}

void writeTrackHeader(AtomBuffer& a, const TrackHeader& h)
{
    const size_t at = a.beginFull(Atom::tkhd, 0, h.flags);
    a.u32(uint32_t(h.creationTime)).u32(uint32_t(h.modificationTime)).u32(h.trackId).u32(0);
    a.u32(uint32_t(h.duration)).zeros(8).u16(uint16_t(h.layer)).u16(uint16_t(h.alternateGroup));
    a.u16(uint16_t(h.volume)).u16(0);
    writeMatrix(a, h.matrix);
    a.u32(h.width).u32(h.height);
    a.end(at);
}

void writeMediaHeader(AtomBuffer& a, const MediaHeader& h)
{
    const size_t at = a.beginFull(Atom::mdhd, 0, h.flags);
    a.u32(uint32_t(h.creationTime)).u32(uint32_t(h.modificationTime)).u32(h.timeScale).u32(uint32_t(h.duration));
    a.u16(h.language).u16(h.quality);
    a.end(at);
}

// QuickTime names are counted strings, ISO names end with a zero.
void writeHandler(AtomBuffer& a, const HandlerReference& h, bool countedName)
{
    const size_t at = a.beginFull(Atom::hdlr, 0, h.flags);
    a.u32(h.componentType).u32(h.componentSubtype).u32(h.manufacturer).u32(h.componentFlags).u32(h.componentFlagsMask);
    if (countedName)
        a.u8(uint8_t(std::min<size_t>(h.name.size(), 255))).data(h.name.data(), std::min<size_t>(h.name.size(), 255));
    else
        a.data(h.name.c_str(), h.name.size() + 1);
    a.end(at);
}

void writeEditList(AtomBuffer& a, const EditList& e)
{
    const size_t edts = a.begin(Atom::edts);
    const size_t at = a.beginFull(Atom::elst, 0, e.flags);
    a.u32(uint32_t(e.entries.size()));
    for (const auto& entry : e.entries)
        a.u32(uint32_t(entry.segmentDuration)).u32(uint32_t(entry.mediaTime)).u32(uint32_t(entry.mediaRate));
    a.end(at);
    a.end(edts);
}

// 'tkhd' of a track.
void writeTrackHeaderOf(AtomBuffer& a, const MovieStorage::Track& t, uint32_t now)
{
    TrackHeader header;
    header.flags = t.enabled ? 0xF : 0xE;
    header.creationTime = header.modificationTime = now;
    header.trackId = t.id;
    header.duration = t.editDuration;
    header.volume = int16_t(t.volume);
    header.width = t.width;
    header.height = t.height;
    writeTrackHeader(a, header);
}

// 'tapt': the clean, production and encoded apertures.
void writeApertures(AtomBuffer& a, const MovieStorage::Track& t)
{
    const size_t tapt = a.begin(fourCC("tapt"));
    const uint32_t kinds[3] = {fourCC("clef"), fourCC("prof"), fourCC("enof")};
    for (int i = 0; i < 3; ++i) {
        const size_t at = a.beginFull(kinds[i], 0, 0);
        a.u32(t.apertures[2 * i]).u32(t.apertures[2 * i + 1]);
        a.end(at);
    }
    a.end(tapt);
}

// The one edit of an inserted media. With display offsets the first picture
// is shown at its own offset: the edit starts there, so the movie starts
// with its first picture.
void writeTrackEdit(AtomBuffer& a, const MovieStorage::Track& t)
{
    EditList edits;
    edits.entries.push_back({t.editDuration, firstShownTime(*t.media), int32_t(kFixedOne)});
    writeEditList(a, edits);
}

// 'tref': one atom per reference kind, naming the referenced track.
void writeTrackReferences(AtomBuffer& a, const MovieStorage::Track& t)
{
    const size_t tref = a.begin(Atom::tref);
    for (const auto& r : t.references) {
        const size_t at = a.begin(r.first);
        a.u32(r.second);
        a.end(at);
    }
    a.end(tref);
}

// 'mdhd' and the media's 'hdlr'.
void writeMediaHeaderOf(AtomBuffer& a, const MovieStorage::Media& m, uint32_t now, bool qt)
{
    MediaHeader media;
    media.creationTime = media.modificationTime = now;
    media.timeScale = m.timeScale;
    media.duration = m.duration;
    media.language = qt ? 0 : 0x55C4; // ISO files: "und"
    writeMediaHeader(a, media);

    HandlerReference handler;
    handler.componentType = qt ? Handler::mhlr : 0;
    handler.componentSubtype = m.type;
    handler.name = m.type == Handler::vide   ? "VideoHandler"
                   : m.type == Handler::soun ? "SoundHandler"
                                             : "TimeCodeHandler";
    writeHandler(a, handler, qt);
}

// The media information header of the media's type: 'vmhd', 'smhd', or
// 'gmhd' with the time code's 'tcmi'.
void writeMediaInformationHeader(AtomBuffer& a, uint32_t type, bool qt)
{
    if (type == Handler::vide) {
        const size_t at = a.beginFull(Atom::vmhd, 0, 1);
        a.u16(qt ? 0x40 : 0).u16(qt ? 0x8000 : 0).u16(qt ? 0x8000 : 0).u16(qt ? 0x8000 : 0);
        a.end(at);
        return;
    }
    if (type == Handler::soun) {
        const size_t at = a.beginFull(Atom::smhd, 0, 0);
        a.u16(0).u16(0);
        a.end(at);
        return;
    }
    const size_t gmhd = a.begin(Atom::gmhd);
    size_t at = a.beginFull(Atom::gmin, 0, 0);
    a.u16(0x40).u16(0x8000).u16(0x8000).u16(0x8000).u16(0).u16(0);
    a.end(at);
    const size_t tmcd = a.begin(Handler::tmcd);
    at = a.beginFull(fourCC("tcmi"), 0, 0);
    a.u16(0).u16(0).u16(12).u16(0).zeros(6).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u8(0);
    a.end(at);
    a.end(tmcd);
    a.end(gmhd);
}

// The data handler (QuickTime only) and 'dinf': the data is in this file.
void writeDataInformation(AtomBuffer& a, bool qt)
{
    if (qt) {
        HandlerReference data;
        data.componentType = Handler::dhlr;
        data.componentSubtype = Atom::alis;
        data.name = "DataHandler";
        writeHandler(a, data, true);
    }
    const size_t dinf = a.begin(Atom::dinf);
    const size_t dref = a.beginFull(Atom::dref, 0, 0);
    a.u32(1);
    const size_t entry = a.beginFull(qt ? Atom::alis : Atom::url_, 0, 1); // the data is in this file
    a.end(entry);
    a.end(dref);
    a.end(dinf);
}

} // namespace

// ---- The movie -----------------------------------------------------------------------------

void MovieStorage::writeSampleTable(AtomBuffer& a, const Media& m) const
{
    const size_t stbl = a.begin(Atom::stbl);
    size_t at = a.beginFull(Atom::stsd, 0, 0);
    a.u32(uint32_t(m.descriptions.size()));
    for (const auto& d : m.descriptions)
        a.data(d.data(), d.size());
    a.end(at);

    at = a.beginFull(Atom::stts, 0, 0);
    a.u32(uint32_t(m.times.size()));
    for (const auto& t : m.times)
        a.u32(t.first).u32(t.second);
    a.end(at);

    if (m.anyOffset) {
        at = a.beginFull(Atom::ctts, 0, 0);
        a.u32(uint32_t(m.offsets.size()));
        const int64_t shift = offsetShift(m);
        for (const auto& o : m.offsets)
            a.u32(o.first).u32(uint32_t(o.second + shift));
        a.end(at);
    }
    if (!m.allSync) {
        at = a.beginFull(Atom::stss, 0, 0);
        a.u32(uint32_t(m.syncSamples.size()));
        for (uint32_t s : m.syncSamples)
            a.u32(s);
        a.end(at);
    }

    at = a.beginFull(Atom::stsc, 0, 0);
    const size_t countAt = a.size();
    a.u32(0);
    uint32_t entries = 0;
    for (size_t i = 0; i < m.chunks.size(); ++i) {
        const auto& c = m.chunks[i];
        if (i > 0 && c.samples == m.chunks[i - 1].samples && c.description == m.chunks[i - 1].description)
            continue;
        a.u32(uint32_t(i + 1)).u32(c.samples).u32(c.description);
        ++entries;
    }
    writeBE32(&a.bytes[countAt], entries);
    a.end(at);

    at = a.beginFull(Atom::stsz, 0, 0);
    if (m.uniformSize) {
        a.u32(m.samples ? m.sampleSize : 0).u32(uint32_t(m.samples));
    } else {
        a.u32(0).u32(uint32_t(m.sizes.size()));
        for (uint32_t s : m.sizes)
            a.u32(s);
    }
    a.end(at);

    bool wide = false;
    for (const auto& c : m.chunks)
        wide = wide || c.offset > 0xFFFFFFFFull;
    at = a.beginFull(wide ? Atom::co64 : Atom::stco, 0, 0);
    a.u32(uint32_t(m.chunks.size()));
    for (const auto& c : m.chunks) {
        if (wide)
            a.u64(c.offset);
        else
            a.u32(uint32_t(c.offset));
    }
    a.end(at);
    a.end(stbl);
}

// 'trak': its header, apertures, edit and references, then 'mdia' with the
// media's header, handler, information header, data reference and tables.
void MovieStorage::writeTrack(AtomBuffer& a, const Track& t) const
{
    const bool qt = m_kind == quickTimeMovie;
    const Media& m = *t.media;
    const uint32_t now = movieClock();
    const size_t trak = a.begin(Atom::trak);
    writeTrackHeaderOf(a, t, now);
    if (t.hasApertures)
        writeApertures(a, t);
    if (t.inserted)
        writeTrackEdit(a, t);
    if (!t.references.empty())
        writeTrackReferences(a, t);

    const size_t mdia = a.begin(Atom::mdia);
    writeMediaHeaderOf(a, m, now, qt);
    const size_t minf = a.begin(Atom::minf);
    writeMediaInformationHeader(a, m.type, qt);
    writeDataInformation(a, qt);
    writeSampleTable(a, m);
    a.end(minf);
    a.end(mdia);
    a.end(trak);
}

void MovieStorage::writeMetadata(AtomBuffer& a) const
{
    if (m_items.empty())
        return;
    const size_t meta = a.begin(Atom::meta);
    HandlerReference handler;
    handler.componentSubtype = Handler::mdta;
    writeHandler(a, handler, false);
    size_t at;
    at = a.beginFull(Atom::keys, 0, 0);
    a.u32(uint32_t(m_items.size()));
    for (const auto& item : m_items) {
        const size_t key = a.begin(Atom::mdta);
        a.data(item.first.data(), item.first.size());
        a.end(key);
    }
    a.end(at);
    const size_t ilst = a.begin(Atom::ilst);
    for (size_t i = 0; i < m_items.size(); ++i) {
        const size_t item = a.begin(uint32_t(i + 1));
        const size_t value = a.begin(Atom::data);
        a.u32(kDataTypeUtf8).u32(0).data(m_items[i].second.data(), m_items[i].second.size()); // UTF-8, default locale
        a.end(value);
        a.end(item);
    }
    a.end(ilst);
    a.end(meta);
}

int MovieStorage::addMovieToStorage()
{
    if (!isOpen() || m_movieWritten)
        return paramErr;
    for (const auto& t : m_tracks)
        if (t->media && t->media->editing)
            return invalidMediaErr;
    AtomBuffer a;
    const uint32_t now = movieClock();
    const size_t moov = a.begin(Atom::moov);
    MovieHeader header;
    header.creationTime = header.modificationTime = now;
    header.timeScale = m_timeScale;
    header.duration = std::min<uint64_t>(movieDuration(), 0xFFFFFFFFull);
    header.nextTrackId = uint32_t(m_tracks.size() + 1);
    writeMovieHeader(a, header);
    // A track whose media got no sample is left out: readers refuse a track
    // without samples.
    for (const auto& t : m_tracks)
        if (t->media && (t->inserted || t->media->samples > 0))
            writeTrack(a, *t);
    writeMetadata(a);
    a.end(moov);
    if (writeAt(a.bytes.data(), a.size(), m_end) != noErr)
        return writErr;
    uint8_t size[8];
    const uint64_t mdat = uint64_t(m_end - m_mdatStart);
    writeBE32(size, uint32_t(mdat >> 32));
    writeBE32(size + 4, uint32_t(mdat));
    if (writeAt(size, 8, m_mdatStart + 8) != noErr)
        return writErr;
    m_end += int64_t(a.size());
    m_movieWritten = true;
    return noErr;
}

int MovieStorage::closeStorage()
{
    if (m_fd < 0)
        return m_error;
    m_reserve.release(m_fd, m_end);
    if (::fdatasync(m_fd) != 0)
        fail(writErr);
    if (!MediaLib::DirectIo::closeChecked(m_fd))
        fail(writErr);
    if (m_directFd >= 0 && !MediaLib::DirectIo::closeChecked(m_directFd))
        fail(writErr);
    m_fd = m_directFd = -1;
    return m_error;
}

} // namespace QT
} // namespace QMX
