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
// The XMP box of ISO files.
const uint8_t kXmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                              0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
const uint8_t kZeros[4096] = {};

// Seconds since 1904 (the movie format's clock), cut to 32 bits.
uint32_t movieClock()
{
    const uint64_t since1904 = uint64_t(std::time(nullptr)) + 2082844800ull;
    return uint32_t(since1904);
}

void matrix(AtomBuffer& a)
{
    a.u32(kFixedOne).u32(0).u32(0).u32(0).u32(kFixedOne).u32(0).u32(0).u32(0).u32(0x40000000);
}

// a × b / c without overflow for the values a movie holds, rounded up.
uint64_t rescaleUp(uint64_t a, uint64_t b, uint64_t c)
{
    if (c == 0) return 0;
    const unsigned __int128 p = (unsigned __int128)a * b;
    return uint64_t((p + c - 1) / c);
}

// Finds an extension atom of the description (after its 86 bytes); npos when absent.
size_t findExtension(const std::vector<uint8_t>& d, uint32_t type)
{
    size_t at = 86;
    while (at + 8 <= d.size()) {
        const uint32_t size = get32(&d[at]);
        if (size < 8 || at + size > d.size()) break;
        if (get32(&d[at + 4]) == type) return at;
        at += size;
    }
    return std::string::npos;
}

} // namespace

// ---- AtomBuffer -----------------------------------------------------------------

void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint16_t get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t get32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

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
    put32(&bytes[at], v);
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

void AtomBuffer::end(size_t start) { put32(&bytes[start], uint32_t(bytes.size() - start)); }

// ---- Sample descriptions -------------------------------------------------------------

std::vector<uint8_t> imageDescription(uint32_t codecType, uint32_t vendor, uint16_t width, uint16_t height,
                                      const std::string& name, int16_t depth, int16_t colorTable)
{
    AtomBuffer a;
    a.u32(86).type(codecType).zeros(6).u16(1); // data reference index 1
    a.u16(0).u16(0).u32(vendor).u32(0).u32(0); // version, revision, vendor, temporal and spatial quality
    a.u16(width).u16(height).u32(0x480000).u32(0x480000).u32(0).u16(1);
    a.pascal(name, 32).u16(uint16_t(depth)).u16(uint16_t(colorTable));
    return a.bytes;
}

void appendExtension(std::vector<uint8_t>& d, uint32_t type, const void* payload, size_t size)
{
    AtomBuffer a;
    a.bytes.swap(d);
    const size_t start = a.begin(type);
    a.data(payload, size);
    a.end(start);
    a.bytes.swap(d);
    put32(d.data(), uint32_t(d.size()));
}

int setImageDescriptionProperty(std::vector<uint8_t>& d, uint32_t property, const void* value, size_t size)
{
    if (d.size() < 86 || !value) return paramErr;
    const uint8_t* v = static_cast<const uint8_t*>(value);
    auto word = [v](size_t i) {
        uint32_t w;
        std::memcpy(&w, v + 4 * i, 4);
        return w;
    };
    uint32_t type = 0;
    std::vector<uint8_t> payload;
    switch (property) {
    case fourCC("encw"):
    case fourCC("ench"):
        if (size != 4 || word(0) > 0xFFFF) return paramErr;
        put16(&d[property == fourCC("encw") ? 32 : 34], uint16_t(word(0)));
        return noErr;
    case fourCC("nclc"): { // type, then primaries, transfer function and matrix
        if (size != 10) return paramErr;
        type = fourCC("colr");
        uint32_t kind;
        std::memcpy(&kind, v, 4);
        payload.resize(10);
        put32(&payload[0], kind);
        for (int i = 0; i < 3; ++i) {
            uint16_t x;
            std::memcpy(&x, v + 4 + 2 * i, 2);
            put16(&payload[size_t(4 + 2 * i)], x);
        }
        break;
    }
    case fourCC("fiel"):
        if (size != 2) return paramErr;
        type = fourCC("fiel");
        payload.assign(v, v + 2);
        break;
    case fourCC("pasp"):
    case fourCC("clap"): {
        const size_t words = property == fourCC("pasp") ? 2 : 8;
        if (size != words * 4) return paramErr;
        type = property;
        payload.resize(words * 4);
        for (size_t i = 0; i < words; ++i) put32(&payload[i * 4], word(i));
        break;
    }
    default:
        return paramErr;
    }
    // A second setting replaces the first.
    const size_t at = findExtension(d, type);
    if (at != std::string::npos) d.erase(d.begin() + long(at), d.begin() + long(at + get32(&d[at])));
    appendExtension(d, type, payload.data(), payload.size());
    return noErr;
}

std::vector<uint8_t> timecodeDescription(uint32_t flags, uint32_t timeScale, uint32_t frameDuration,
                                         uint8_t framesPerSecond, const std::string& sourceName)
{
    AtomBuffer a;
    a.u32(34).type(fourCC("tmcd")).zeros(6).u16(0); // the data reference index stays 0, as the handler sets it
    a.u32(0).u32(flags).u32(timeScale).u32(frameDuration).u8(framesPerSecond).u8(0);
    const size_t name = a.begin(fourCC("name"));
    a.u16(uint16_t(sourceName.size())).u16(0).data(sourceName.data(), sourceName.size());
    a.end(name);
    put32(a.bytes.data(), uint32_t(a.size()));
    return a.bytes;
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
    std::vector<std::pair<uint32_t, uint32_t>> times; // sample count, duration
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

struct MovieStorage::Track {
    uint32_t id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t volume = 0;
    bool enabled = true;
    std::unique_ptr<Media> media;
    bool inserted = false;
    uint64_t editDuration = 0; // in the movie's time scale
    std::vector<std::pair<uint32_t, uint32_t>> references; // type, track id
    bool hasApertures = false;
    uint32_t apertures[6] = {};
};

MovieStorage::MovieStorage() = default;

MovieStorage::~MovieStorage()
{
    if (m_fd >= 0) ::close(m_fd);
}

int MovieStorage::fail(int result)
{
    if (m_error == noErr) m_error = result;
    return result;
}

int MovieStorage::writeAt(const void* data, size_t size, int64_t offset)
{
    if (m_fd < 0) return fail(writErr);
    return MediaLib::DirectIo::writeAll(m_fd, data, size, offset) ? noErr : fail(writErr);
}

int MovieStorage::create(const std::string& path, Kind kind)
{
    if (path.empty()) return paramErr;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_error = noErr;
    m_tracks.clear();
    m_items.clear();
    m_xmp.clear();
    m_movieWritten = false;
    ::unlink(path.c_str());
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) return writErr;
    m_kind = kind;
    m_path = path;
    AtomBuffer a;
    const size_t ftyp = a.begin(fourCC("ftyp"));
    if (kind == quickTimeMovie)
        a.type(fourCC("qt  ")).u32(0x20050300).type(fourCC("qt  "));
    else
        a.type(fourCC("mp42")).u32(0).type(fourCC("mp42")).type(fourCC("isom"));
    a.end(ftyp);
    // Room up to the page where the samples begin (an XMP-free, editable gap).
    const size_t gap = a.begin(fourCC("free"));
    a.zeros(size_t(kDataStart - 16) - a.size());
    a.end(gap);
    m_mdatStart = int64_t(a.size());
    a.u32(1).type(fourCC("mdat")).u64(16); // 64-bit size, fixed when the movie is added
    m_end = kDataStart;
    if (writeAt(a.bytes.data(), a.size(), 0) != noErr) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(path.c_str());
        return writErr;
    }
    return noErr;
}

MovieStorage::Track* MovieStorage::newTrack(uint32_t width, uint32_t height, uint16_t volume)
{
    if (!isOpen() || m_movieWritten) return nullptr;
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
    if (!track || track->media || timeScale == 0) return nullptr;
    if (type != fourCC("vide") && type != fourCC("soun") && type != fourCC("tmcd")) return nullptr;
    track->media = std::make_unique<Media>();
    track->media->track = track;
    track->media->type = type;
    track->media->timeScale = timeScale;
    return track->media.get();
}

void MovieStorage::setTrackEnabled(Track* track, bool enabled)
{
    if (track) track->enabled = enabled;
}

void MovieStorage::setTrackApertures(Track* track, uint32_t cw, uint32_t ch, uint32_t pw, uint32_t ph, uint32_t ew,
                                     uint32_t eh)
{
    if (!track) return;
    const uint32_t values[6] = {cw, ch, pw, ph, ew, eh};
    std::copy(values, values + 6, track->apertures);
    track->hasApertures = true;
}

int MovieStorage::addTrackReference(Track* from, Track* to, uint32_t referenceType)
{
    if (!from || !to || from == to) return paramErr;
    from->references.emplace_back(referenceType, to->id);
    return noErr;
}

int MovieStorage::beginMediaEdits(Media* media)
{
    if (!media || !isOpen()) return invalidMediaErr;
    media->editing = true;
    return noErr;
}

int MovieStorage::endMediaEdits(Media* media)
{
    if (!media || !media->editing) return invalidMediaErr;
    media->editing = false;
    return m_error;
}

int MovieStorage::addMediaSample(Media* m, const uint8_t* data, uint32_t size, uint32_t padding, uint32_t duration,
                                 const std::vector<uint8_t>& description, uint32_t count, int32_t displayOffset,
                                 uint32_t flags)
{
    if (!m) return invalidMediaErr;
    if (!m->editing || !isOpen() || m_movieWritten) return invalidMediaErr;
    if (!data || size == 0 || count == 0 || duration == 0 || size % count != 0 || description.size() < 16 ||
        padding > sizeof kZeros || (count > 1 && padding != 0))
        return paramErr;
    if (m->samples + count > 0xFFFFFFFFull || m->duration + uint64_t(count) * duration > 0xFFFFFFFFull)
        return paramErr; // beyond what the version-0 tables and headers hold

    // The bytes first: a sample the file did not take is not in the tables either.
    const int64_t at = m_end;
    struct iovec v[2] = {{const_cast<uint8_t*>(data), size}, {const_cast<uint8_t*>(kZeros), padding}};
    if (!MediaLib::DirectIo::writeAllv(m_fd, v, padding ? 2 : 1, at)) return fail(writErr);
    m_end = at + int64_t(size) + padding;

    uint32_t index = 0;
    for (size_t i = 0; i < m->descriptions.size(); ++i)
        if (m->descriptions[i] == description) index = uint32_t(i + 1);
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
    if (m->samples == 0) m->sampleSize = each;
    if (m->uniformSize && each != m->sampleSize) {
        m->uniformSize = false;
        m->sizes.assign(size_t(m->samples), m->sampleSize);
    }
    if (!m->uniformSize) m->sizes.insert(m->sizes.end(), count, each);

    const bool sync = !(flags & 1);
    if (!sync && m->allSync) {
        m->allSync = false;
        for (uint64_t s = 1; s <= m->samples; ++s) m->syncSamples.push_back(uint32_t(s));
    }
    if (!m->allSync && sync)
        for (uint32_t k = 1; k <= count; ++k) m->syncSamples.push_back(uint32_t(m->samples + k));
    m->samples += count;
    m->duration += uint64_t(count) * duration;
    return noErr;
}

uint64_t MovieStorage::mediaDuration(const Media* media) const { return media ? media->duration : 0; }
uint64_t MovieStorage::mediaSampleCount(const Media* media) const { return media ? media->samples : 0; }

int MovieStorage::insertMediaIntoTrack(Track* track)
{
    if (!track || !track->media) return invalidMediaErr;
    if (track->media->duration == 0) return emptyMediaErr;
    track->editDuration = rescaleUp(track->media->duration, m_timeScale, track->media->timeScale);
    if (track->editDuration > 0xFFFFFFFFull) return paramErr;
    track->inserted = true;
    return noErr;
}

uint64_t MovieStorage::movieDuration() const
{
    uint64_t longest = 0;
    for (const auto& t : m_tracks)
        if (t->inserted) longest = std::max(longest, t->editDuration);
    return longest;
}

void MovieStorage::addMetadataItem(const std::string& key, const std::string& value) { m_items.emplace_back(key, value); }

uint64_t MovieStorage::dataBytes() const { return m_end > kDataStart ? uint64_t(m_end - kDataStart) : 0; }

// ---- The movie -----------------------------------------------------------------------------

void MovieStorage::writeSampleTable(AtomBuffer& a, const Media& m) const
{
    const size_t stbl = a.begin(fourCC("stbl"));
    size_t at = a.beginFull(fourCC("stsd"), 0, 0);
    a.u32(uint32_t(m.descriptions.size()));
    for (const auto& d : m.descriptions) a.data(d.data(), d.size());
    a.end(at);

    at = a.beginFull(fourCC("stts"), 0, 0);
    a.u32(uint32_t(m.times.size()));
    for (const auto& t : m.times) a.u32(t.first).u32(t.second);
    a.end(at);

    if (m.anyOffset) {
        at = a.beginFull(fourCC("ctts"), 0, 0);
        a.u32(uint32_t(m.offsets.size()));
        for (const auto& o : m.offsets) a.u32(o.first).u32(uint32_t(o.second));
        a.end(at);
    }
    if (!m.allSync) {
        at = a.beginFull(fourCC("stss"), 0, 0);
        a.u32(uint32_t(m.syncSamples.size()));
        for (uint32_t s : m.syncSamples) a.u32(s);
        a.end(at);
    }

    at = a.beginFull(fourCC("stsc"), 0, 0);
    const size_t countAt = a.size();
    a.u32(0);
    uint32_t entries = 0;
    for (size_t i = 0; i < m.chunks.size(); ++i) {
        const auto& c = m.chunks[i];
        if (i > 0 && c.samples == m.chunks[i - 1].samples && c.description == m.chunks[i - 1].description) continue;
        a.u32(uint32_t(i + 1)).u32(c.samples).u32(c.description);
        ++entries;
    }
    put32(&a.bytes[countAt], entries);
    a.end(at);

    at = a.beginFull(fourCC("stsz"), 0, 0);
    if (m.uniformSize) {
        a.u32(m.samples ? m.sampleSize : 0).u32(uint32_t(m.samples));
    } else {
        a.u32(0).u32(uint32_t(m.sizes.size()));
        for (uint32_t s : m.sizes) a.u32(s);
    }
    a.end(at);

    bool wide = false;
    for (const auto& c : m.chunks) wide = wide || c.offset > 0xFFFFFFFFull;
    at = a.beginFull(wide ? fourCC("co64") : fourCC("stco"), 0, 0);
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

void MovieStorage::writeTrack(AtomBuffer& a, const Track& t) const
{
    const bool qt = m_kind == quickTimeMovie;
    const Media& m = *t.media;
    const uint32_t now = movieClock();
    const size_t trak = a.begin(fourCC("trak"));

    size_t at = a.beginFull(fourCC("tkhd"), 0, t.enabled ? 0xF : 0xE);
    a.u32(now).u32(now).u32(t.id).u32(0).u32(uint32_t(t.editDuration)).zeros(8);
    a.u16(0).u16(0).u16(t.volume).u16(0);
    matrix(a);
    a.u32(t.width).u32(t.height);
    a.end(at);

    if (t.hasApertures) {
        const size_t tapt = a.begin(fourCC("tapt"));
        const uint32_t kinds[3] = {fourCC("clef"), fourCC("prof"), fourCC("enof")};
        for (int i = 0; i < 3; ++i) {
            at = a.beginFull(kinds[i], 0, 0);
            a.u32(t.apertures[2 * i]).u32(t.apertures[2 * i + 1]);
            a.end(at);
        }
        a.end(tapt);
    }
    if (t.inserted) {
        const size_t edts = a.begin(fourCC("edts"));
        at = a.beginFull(fourCC("elst"), 0, 0);
        a.u32(1).u32(uint32_t(t.editDuration)).u32(0).u32(kFixedOne);
        a.end(at);
        a.end(edts);
    }
    if (!t.references.empty()) {
        const size_t tref = a.begin(fourCC("tref"));
        for (const auto& r : t.references) {
            at = a.begin(r.first);
            a.u32(r.second);
            a.end(at);
        }
        a.end(tref);
    }

    const size_t mdia = a.begin(fourCC("mdia"));
    at = a.beginFull(fourCC("mdhd"), 0, 0);
    a.u32(now).u32(now).u32(m.timeScale).u32(uint32_t(m.duration)).u16(qt ? 0 : 0x55C4).u16(0);
    a.end(at);

    const char* handlerName = m.type == fourCC("vide")   ? "VideoHandler"
                              : m.type == fourCC("soun") ? "SoundHandler"
                                                         : "TimeCodeHandler";
    auto handler = [&](uint32_t componentType, uint32_t subType, const char* name) {
        const size_t h = a.beginFull(fourCC("hdlr"), 0, 0);
        a.u32(componentType).u32(subType).zeros(12);
        if (qt)
            a.u8(uint8_t(std::strlen(name))).data(name, std::strlen(name));
        else
            a.data(name, std::strlen(name) + 1);
        a.end(h);
    };
    handler(qt ? fourCC("mhlr") : 0, m.type, handlerName);

    const size_t minf = a.begin(fourCC("minf"));
    if (m.type == fourCC("vide")) {
        at = a.beginFull(fourCC("vmhd"), 0, 1);
        a.u16(qt ? 0x40 : 0).u16(qt ? 0x8000 : 0).u16(qt ? 0x8000 : 0).u16(qt ? 0x8000 : 0);
        a.end(at);
    } else if (m.type == fourCC("soun")) {
        at = a.beginFull(fourCC("smhd"), 0, 0);
        a.u16(0).u16(0);
        a.end(at);
    } else {
        const size_t gmhd = a.begin(fourCC("gmhd"));
        at = a.beginFull(fourCC("gmin"), 0, 0);
        a.u16(0x40).u16(0x8000).u16(0x8000).u16(0x8000).u16(0).u16(0);
        a.end(at);
        const size_t tmcd = a.begin(fourCC("tmcd"));
        at = a.beginFull(fourCC("tcmi"), 0, 0);
        a.u16(0).u16(0).u16(12).u16(0).zeros(6).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u8(0);
        a.end(at);
        a.end(tmcd);
        a.end(gmhd);
    }
    if (qt) handler(fourCC("dhlr"), fourCC("alis"), "DataHandler");
    const size_t dinf = a.begin(fourCC("dinf"));
    at = a.beginFull(fourCC("dref"), 0, 0);
    a.u32(1);
    const size_t entry = a.beginFull(qt ? fourCC("alis") : fourCC("url "), 0, 1); // the data is in this file
    a.end(entry);
    a.end(at);
    a.end(dinf);
    writeSampleTable(a, m);
    a.end(minf);
    a.end(mdia);
    a.end(trak);
}

void MovieStorage::writeMetadata(AtomBuffer& a) const
{
    if (m_items.empty()) return;
    const size_t meta = a.begin(fourCC("meta"));
    size_t at = a.beginFull(fourCC("hdlr"), 0, 0);
    a.u32(0).type(fourCC("mdta")).zeros(12).u8(0);
    a.end(at);
    at = a.beginFull(fourCC("keys"), 0, 0);
    a.u32(uint32_t(m_items.size()));
    for (const auto& item : m_items) {
        const size_t key = a.begin(fourCC("mdta"));
        a.data(item.first.data(), item.first.size());
        a.end(key);
    }
    a.end(at);
    const size_t ilst = a.begin(fourCC("ilst"));
    for (size_t i = 0; i < m_items.size(); ++i) {
        const size_t item = a.begin(uint32_t(i + 1));
        const size_t value = a.begin(fourCC("data"));
        a.u32(1).u32(0).data(m_items[i].second.data(), m_items[i].second.size()); // UTF-8, default locale
        a.end(value);
        a.end(item);
    }
    a.end(ilst);
    a.end(meta);
}

int MovieStorage::addMovieToStorage()
{
    if (!isOpen() || m_movieWritten) return paramErr;
    for (const auto& t : m_tracks)
        if (t->media && t->media->editing) return invalidMediaErr;
    AtomBuffer a;
    const uint32_t now = movieClock();
    const size_t moov = a.begin(fourCC("moov"));
    size_t at = a.beginFull(fourCC("mvhd"), 0, 0);
    a.u32(now).u32(now).u32(m_timeScale).u32(uint32_t(std::min<uint64_t>(movieDuration(), 0xFFFFFFFFull)));
    a.u32(kFixedOne).u16(0x100).zeros(10);
    matrix(a);
    a.zeros(24).u32(uint32_t(m_tracks.size() + 1));
    a.end(at);
    for (const auto& t : m_tracks)
        if (t->media) writeTrack(a, *t);
    writeMetadata(a);
    if (!m_xmp.empty() && m_kind == quickTimeMovie) {
        const size_t udta = a.begin(fourCC("udta"));
        at = a.begin(fourCC("XMP_"));
        a.data(m_xmp.data(), m_xmp.size());
        a.end(at);
        a.end(udta);
    }
    a.end(moov);
    if (!m_xmp.empty() && m_kind == mp4File) {
        at = a.begin(fourCC("uuid"));
        a.data(kXmpUuid, sizeof kXmpUuid).data(m_xmp.data(), m_xmp.size());
        a.end(at);
    }
    if (writeAt(a.bytes.data(), a.size(), m_end) != noErr) return writErr;
    uint8_t size[8];
    const uint64_t mdat = uint64_t(m_end - m_mdatStart);
    put32(size, uint32_t(mdat >> 32));
    put32(size + 4, uint32_t(mdat));
    if (writeAt(size, 8, m_mdatStart + 8) != noErr) return writErr;
    m_end += int64_t(a.size());
    m_movieWritten = true;
    return noErr;
}

int MovieStorage::closeStorage()
{
    if (m_fd < 0) return m_error;
    if (::fdatasync(m_fd) != 0) fail(writErr);
    if (!MediaLib::DirectIo::closeChecked(m_fd)) fail(writErr);
    m_fd = -1;
    return m_error;
}

} // namespace QT
} // namespace QMX
