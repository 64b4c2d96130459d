// The movie reader. Atoms are read big-endian from the in-memory 'moov'
// copy; every child must lie inside its parent and every table count must
// fit the bytes of its atom, so damaged files are refused instead of read
// past. Version-1 headers (64-bit times) are read as well as version 0.
#include "QtMovie.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "medialib/CoreUtil.h"
#include "util/ByteOrder.h"

namespace QMX {
namespace QT {

// Atom fields are big-endian.
using Util::readBE16;
using Util::readBE32;
using Util::readBE64;

namespace {

// Values from files can reach any 64-bit number: sums and products are
// taken in 128 bits and clamped back.
int64_t clamp64(__int128 r)
{
    if (r > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (r < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return int64_t(r);
}

// a * b / c, clamped; 0 for c = 0.
int64_t mulDiv(int64_t a, int64_t b, int64_t c) { return c == 0 ? 0 : clamp64(__int128(a) * b / c); }

// A full box's payload: version, flags, then 'need' more bytes at least.
bool fullBox(const AtomRef& a, uint64_t need, uint8_t& version)
{
    if (!a || a.payloadSize() < 4 + need)
        return false;
    version = a.payload()[0];
    return true;
}

// False, with the table and the reason in the log: the movie is not opened.
bool refuseTable(const AtomRef& a, const char* why)
{
    std::fprintf(stderr, "movie table %s refused: %s\n", a ? Core::fourCCText(a.type) : "?", why);
    return false;
}

// The entry count of a table whose entries are 'entryBytes' long after
// 'headerBytes' (version, flags, count ...). A count with its top bit set is
// 0; a count the atom cannot hold is refused.
bool tableCount(const AtomRef& a, uint32_t headerBytes, uint32_t entryBytes, uint32_t& count)
{
    if (!a || a.payloadSize() < headerBytes)
        return refuseTable(a, "shorter than its header");
    uint32_t n = readBE32(a.payload() + headerBytes - 4);
    if (n & 0x80000000u)
        n = 0;
    if (uint64_t(n) * entryBytes > a.payloadSize() - headerBytes) {
        std::fprintf(stderr, "movie table %s refused: %u entries of %u bytes do not fit its %llu bytes\n",
                     Core::fourCCText(a.type), n, entryBytes,
                     static_cast<unsigned long long>(a.payloadSize() - headerBytes));
        return false;
    }
    count = n;
    return true;
}

template <typename Map>
typename Map::const_iterator lastNotAfter(const Map& m, int64_t key)
{
    auto it = m.upper_bound(key);
    if (it == m.begin())
        return m.end();
    return --it;
}

} // namespace

// ---- Atoms --------------------------------------------------------------------

AtomRef atomAt(const uint8_t* p, const uint8_t* end)
{
    AtomRef a;
    if (!p || end < p || end - p < 8)
        return a;
    const uint64_t avail = uint64_t(end - p);
    uint64_t size = readBE32(p);
    uint32_t header = 8;
    if (size == 1) {
        if (avail < 16)
            return a;
        size = readBE64(p + 8);
        header = 16;
    }
    if (size < header || size > avail)
        return a;
    a.start = p;
    a.size = size;
    a.type = readBE32(p + 4);
    a.headerSize = header;
    return a;
}

AtomRef findAtomIn(const uint8_t* begin, const uint8_t* end, uint32_t type, bool* malformed)
{
    const uint8_t* p = begin;
    while (p && end - p >= 8) {
        AtomRef a = atomAt(p, end);
        if (!a) {
            // Four zero bytes may close a list of atoms (QuickTime terminator).
            if (end - p >= 4 && readBE32(p) == 0)
                break;
            if (malformed)
                *malformed = true;
            break;
        }
        if (a.type == type)
            return a;
        p += a.size;
    }
    return AtomRef();
}

AtomRef findChildAtom(const AtomRef& parent, uint32_t type, const AtomRef* after, uint64_t skip)
{
    AtomRef none;
    if (!parent || parent.payloadSize() < skip)
        return none;
    const uint8_t* end = parent.start + parent.size;
    const uint8_t* p = parent.payload() + skip;
    if (after && *after) {
        if (after->start < p || after->start + after->size > end)
            return none;
        p = after->start + after->size;
    }
    bool bad = false;
    AtomRef found = findAtomIn(p, end, type, &bad);
    found.malformed = bad;
    return found;
}

namespace {

// Creation, modification, time scale and duration of 'mvhd' and 'mdhd':
// 32-bit in version 0, times and duration 64-bit in version 1. The bytes
// after them (from the payload's start) in 'used'; false when they do not fit.
template <typename Header>
bool readTimes(const AtomRef& a, Header& out, size_t& used)
{
    uint8_t v = 0;
    if (!fullBox(a, 16, v))
        return false;
    const uint8_t* p = a.payload();
    out.version = v;
    out.flags = readBE32(p) & 0xFFFFFF;
    if (v == 1) {
        if (a.payloadSize() < 32)
            return false;
        out.creationTime = readBE64(p + 4);
        out.modificationTime = readBE64(p + 12);
        out.timeScale = readBE32(p + 20);
        out.duration = readBE64(p + 24);
        used = 32;
    } else {
        out.creationTime = readBE32(p + 4);
        out.modificationTime = readBE32(p + 8);
        out.timeScale = readBE32(p + 12);
        out.duration = readBE32(p + 16);
        used = 20;
    }
    return true;
}

} // namespace

bool readMovieHeader(const AtomRef& a, MovieHeader& out)
{
    size_t used = 0;
    if (!readTimes(a, out, used))
        return false;
    // rate 4, volume 2, reserved 10, matrix 36
    if (a.payloadSize() >= used + 52) {
        const uint8_t* q = a.payload() + used;
        out.preferredRate = int32_t(readBE32(q));
        out.preferredVolume = int16_t(readBE16(q + 4));
        for (int i = 0; i < 9; ++i)
            out.matrix[i] = int32_t(readBE32(q + 16 + 4 * i));
    }
    return true;
}

bool readMediaHeader(const AtomRef& a, MediaHeader& out)
{
    size_t used = 0;
    if (!readTimes(a, out, used))
        return false;
    if (a.payloadSize() >= used + 4) {
        out.language = readBE16(a.payload() + used);
        out.quality = readBE16(a.payload() + used + 2);
    }
    return true;
}

bool readTrackHeader(const AtomRef& a, TrackHeader& out)
{
    uint8_t v = 0;
    if (!fullBox(a, 20, v))
        return false;
    const uint8_t* p = a.payload();
    const uint64_t n = a.payloadSize();
    out.version = v;
    out.flags = readBE32(p) & 0xFFFFFF;
    size_t at = 4;
    if (v == 1) {
        if (n < 36)
            return false;
        out.creationTime = readBE64(p + 4);
        out.modificationTime = readBE64(p + 12);
        out.trackId = readBE32(p + 20);
        out.duration = readBE64(p + 28);
        at = 36;
    } else {
        out.creationTime = readBE32(p + 4);
        out.modificationTime = readBE32(p + 8);
        out.trackId = readBE32(p + 12);
        out.duration = readBE32(p + 20);
        at = 24;
    }
    // reserved 8, layer 2, group 2, volume 2, reserved 2, matrix 36, width 4, height 4
    if (n >= at + 60) {
        const uint8_t* q = p + at + 8;
        out.layer = int16_t(readBE16(q));
        out.alternateGroup = int16_t(readBE16(q + 2));
        out.volume = int16_t(readBE16(q + 4));
        for (int i = 0; i < 9; ++i)
            out.matrix[i] = int32_t(readBE32(q + 8 + 4 * i));
        out.width = readBE32(q + 44);
        out.height = readBE32(q + 48);
    }
    return true;
}

bool readEditList(const AtomRef& a, EditList& out)
{
    uint8_t v = 0;
    if (!fullBox(a, 4, v))
        return false;
    out.version = v;
    out.flags = readBE32(a.payload()) & 0xFFFFFF;
    const uint32_t entryBytes = v == 1 ? 20 : 12;
    uint32_t count = 0;
    if (!tableCount(a, 8, entryBytes, count))
        return false;
    out.entries.clear();
    out.entries.reserve(count);
    const uint8_t* p = a.payload() + 8;
    for (uint32_t i = 0; i < count; ++i, p += entryBytes) {
        EditListEntry e;
        if (v == 1) {
            e.segmentDuration = readBE64(p);
            e.mediaTime = int64_t(readBE64(p + 8));
            e.mediaRate = int32_t(readBE32(p + 16));
        } else {
            e.segmentDuration = readBE32(p);
            e.mediaTime = int32_t(readBE32(p + 4));
            e.mediaRate = int32_t(readBE32(p + 8));
        }
        out.entries.push_back(e);
    }
    return true;
}

// ---- Track ----------------------------------------------------------------------

Track::~Track() { closeFile(); }

void Track::closeFile()
{
    if (fd >= 0)
        ::close(fd);
    fd = -2;
}

AtomRef Track::firstSampleEntry(const AtomRef& trak, int& error)
{
    error = kErrInvalid;
    AtomRef mdia = findChildAtom(trak, Atom::mdia);
    AtomRef minf = findChildAtom(mdia, Atom::minf);
    AtomRef stbl = findChildAtom(minf, Atom::stbl);
    AtomRef stsd = findChildAtom(stbl, Atom::stsd);
    uint32_t count = 0;
    if (!stsd || stsd.payloadSize() < 8)
        return AtomRef();
    count = readBE32(stsd.payload() + 4);
    if (count == 0 || (count & 0x80000000u))
        return AtomRef();
    AtomRef entry = atomAt(stsd.payload() + 8, stsd.start + stsd.size);
    if (!entry || entry.headerSize != 8)
        return AtomRef();
    error = kErrNone;
    return entry;
}

int Track::init(const std::string& filePath, const AtomRef& moov, const AtomRef& trak)
{
    MovieHeader mvhd;
    if (!readMovieHeader(findChildAtom(moov, Atom::mvhd), mvhd))
        return kErrInvalid;
    AtomRef mdia = findChildAtom(trak, Atom::mdia);
    MediaHeader mdhd;
    if (!readMediaHeader(findChildAtom(mdia, Atom::mdhd), mdhd))
        return kErrInvalid;
    // Both scales divide later: a scale of 0 is no movie.
    if (mvhd.timeScale == 0 || mdhd.timeScale == 0)
        return kErrInvalid;
    movieTimeScale = mvhd.timeScale;
    movieDuration = mvhd.duration;
    mediaTimeScale = mdhd.timeScale;
    mediaDuration = mdhd.duration;

    int e = readEdits(trak);
    if (e)
        return e;
    path = filePath;
    AtomRef minf = findChildAtom(mdia, Atom::minf);
    if (!minf)
        return minf.malformed ? kErrInvalid : kErrMissing;
    AtomRef stbl = findChildAtom(minf, Atom::stbl);
    if (!stbl)
        return stbl.malformed ? kErrInvalid : kErrMissing;
    e = readSampleTables(stbl);
    if (e)
        return e;
    if (filePath.empty())
        return kErrNone; // a movie read from memory
    fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno ? errno : kErrInvalid;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0)
        return errno ? errno : kErrInvalid;
    fileSize = end;
    return kErrNone;
}

int Track::readEdits(const AtomRef& trak)
{
    edits.clear();
    AtomRef edts = findChildAtom(trak, Atom::edts);
    AtomRef elst = findChildAtom(edts, Atom::elst);
    if (edts.malformed || elst.malformed)
        return kErrInvalid;
    EditList list;
    if (elst && !readEditList(elst, list))
        return kErrInvalid;
    if (!elst || list.entries.empty()) {
        TrackHeader tkhd;
        if (!readTrackHeader(findChildAtom(trak, Atom::tkhd), tkhd))
            return kErrInvalid;
        edits[0] = Edit{0, false, 1.0};
        // Version 0 stores a signed 32-bit duration.
        const int64_t d = tkhd.version == 1 ? int64_t(tkhd.duration & 0x7FFFFFFFFFFFFFFFull) : int32_t(tkhd.duration);
        trackDuration = mulDiv(d, mediaTimeScale, movieTimeScale);
        return kErrNone;
    }
    // Empty edits in front delay the track's start; the track's time begins
    // with the first media shown, as the pictures' own indexes do, and the
    // delay is kept to set the tracks against each other.
    size_t first = 0;
    uint64_t delay = 0;
    while (first + 1 < list.entries.size() && list.entries[first].mediaTime < 0)
        delay = std::min<uint64_t>(delay + std::min<uint64_t>(list.entries[first++].segmentDuration, INT64_MAX / 4),
                                   INT64_MAX);
    leadingEmpty = int64_t(delay);
    list.entries.erase(list.entries.begin(), list.entries.begin() + std::ptrdiff_t(first));
    uint64_t total = 0;
    for (const auto& entry : list.entries) {
        const int64_t key = mulDiv(int64_t(std::min<uint64_t>(total, INT64_MAX)), mediaTimeScale, movieTimeScale);
        Edit edit;
        edit.mediaTime = entry.mediaTime;
        edit.empty = entry.mediaTime < 0;
        edit.rate = entry.mediaRate / 65536.0;
        edits[key] = edit;
        total += std::min<uint64_t>(entry.segmentDuration, INT64_MAX / 4);
    }
    trackDuration = mulDiv(int64_t(std::min<uint64_t>(total, INT64_MAX)), mediaTimeScale, movieTimeScale);
    return kErrNone;
}

// The tables of a sample table atom ('stbl'): read one atom at a time, in
// the order each needs the one before (sizes, decode times, chunks, size
// runs, composition offsets, sync samples). Each function checks its own
// entry count against its atom and refuses, with the reason logged, a table
// the atom cannot hold.
int Track::readSampleTables(const AtomRef& stbl)
{
    SampleTableAtoms t;
    if (!findSampleTableAtoms(stbl, t))
        return kErrInvalid;
    const bool read = readSampleSizes(t.stsz) && readDecodeTimes(t.stts) && sizeEverySample() &&
                      readChunks(t.stsc, t.stco ? t.stco : t.co64) && buildSizeRuns() &&
                      readCompositionOffsets(t.ctts) && readSyncSamples(t.stss);
    return read ? kErrNone : kErrInvalid;
}

bool Track::findSampleTableAtoms(const AtomRef& stbl, SampleTableAtoms& t)
{
    t.stts = findChildAtom(stbl, Atom::stts);
    t.stsc = findChildAtom(stbl, Atom::stsc);
    t.stsz = findChildAtom(stbl, Atom::stsz);
    t.stco = findChildAtom(stbl, Atom::stco);
    t.co64 = findChildAtom(stbl, Atom::co64);
    t.ctts = findChildAtom(stbl, Atom::ctts);
    t.stss = findChildAtom(stbl, Atom::stss);
    for (const AtomRef* a : {&t.stts, &t.stsc, &t.stsz, &t.stco, &t.co64, &t.ctts, &t.stss})
        if (a->malformed)
            return refuseTable(stbl, "a table does not fit it");
    if (!t.stts)
        return refuseTable(stbl, "no decode times ('stts')");
    if (!t.stsc)
        return refuseTable(stbl, "no sample-to-chunk table ('stsc')");
    if (!t.stsz)
        return refuseTable(stbl, "no sample sizes ('stsz')");
    if (!t.stco && !t.co64)
        return refuseTable(stbl, "no chunk offsets ('stco' or 'co64')");
    return true;
}

// 'stsz': one size for every sample, or a table of sizes. A table of one
// size serves as the size of every sample too.
bool Track::readSampleSizes(const AtomRef& stsz)
{
    if (stsz.payloadSize() < 12)
        return refuseTable(stsz, "shorter than its header");
    const uint32_t uniform = readBE32(stsz.payload() + 4);
    uint32_t count = 0;
    sampleSizes.clear();
    if (uniform == 0) {
        if (!tableCount(stsz, 12, 4, count))
            return false;
        sampleSizes.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            sampleSizes[i] = readBE32(stsz.payload() + 12 + 4 * i);
    }
    if (fixedSampleSize == 0) {
        if (uniform != 0)
            fixedSampleSize = uniform;
        else if (count == 1)
            fixedSampleSize = sampleSizes[0];
    }
    if (fixedSampleSize != 0)
        sampleSizes.clear();
    return true;
}

// 'stts': runs of samples of one duration, which place each sample in the
// media's time and count the samples.
bool Track::readDecodeTimes(const AtomRef& stts)
{
    uint32_t n = 0;
    if (!tableCount(stts, 8, 8, n))
        return false;
    decodeTimes.clear();
    totalSamples = 0;
    minimumSampleDelta = 0;
    int64_t start = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = stts.payload() + 8 + 8 * i;
        const uint32_t count = readBE32(p), delta = readBE32(p + 4);
        if (count == 0)
            continue;
        // A zero delta would divide later; writers only leave one on a last, single sample.
        if (delta == 0 && !(i + 1 == n && count == 1))
            return refuseTable(stts, "a run of samples lasts no time");
        if (delta == 0) {
            decodeTimes[start] = DecodeEntry{totalSamples, 1};
            totalSamples += 1;
            break;
        }
        decodeTimes[start] = DecodeEntry{totalSamples, delta};
        const bool startsAtLast = (count == 1 && i + 1 == n && totalSamples > 0);
        if (!startsAtLast && (minimumSampleDelta == 0 || delta < minimumSampleDelta))
            minimumSampleDelta = delta;
        if (startsAtLast && minimumSampleDelta == 0)
            minimumSampleDelta = delta;
        if (__int128(start) + __int128(count) * delta > (int64_t(1) << 62))
            return refuseTable(stts, "the samples last longer than any movie");
        start += int64_t(count) * delta;
        totalSamples += count;
    }
    if (minimumSampleDelta == 0 && totalSamples > 0)
        minimumSampleDelta = 1;
    return true;
}

// Without one size for all, every sample counted by the decode times needs
// its own size.
bool Track::sizeEverySample()
{
    if (totalSamples == 0 || fixedSampleSize != 0)
        return true;
    if (int64_t(sampleSizes.size()) < totalSamples) {
        std::fprintf(stderr, "movie table 'stsz' refused: %zu sizes for %lld samples\n", sampleSizes.size(),
                     static_cast<long long>(totalSamples));
        return false;
    }
    sampleSizes.resize(size_t(totalSamples));
    return true;
}

// 'stco' or 'co64': where each chunk starts in the file.
bool Track::readChunkOffsets(const AtomRef& offsets, ChunkOffsets& out)
{
    out.wide = offsets.type == Atom::co64;
    if (!tableCount(offsets, 8, out.wide ? 8 : 4, out.count))
        return false;
    out.table = offsets.payload() + 8;
    return true;
}

uint64_t Track::ChunkOffsets::operator[](uint32_t index) const
{
    const uint8_t* p = table + (wide ? 8 : 4) * uint64_t(index);
    return wide ? readBE64(p) : readBE32(p);
}

// 'stsc' over the chunk offsets: runs of chunks holding the same number of
// samples, from which each sample's place in the file follows. Only where
// one sample does not follow the one before does a new run start.
bool Track::readChunks(const AtomRef& stsc, const AtomRef& offsets)
{
    ChunkOffsets chunks;
    if (!readChunkOffsets(offsets, chunks))
        return false;
    uint32_t runs = 0;
    if (!tableCount(stsc, 8, 12, runs))
        return false;
    chunkRuns.clear();
    int64_t sample = 0;
    uint64_t position = 0;
    bool first = true;
    uint32_t previousFirst = 0;
    for (uint32_t i = 0; i < runs && sample < totalSamples; ++i) {
        const uint8_t* p = stsc.payload() + 8 + 12 * i;
        const uint32_t firstChunk = readBE32(p), perChunk = readBE32(p + 4);
        // Chunk numbers count from 1, rise from run to run and name existing chunks.
        if (firstChunk == 0 || firstChunk > chunks.count || firstChunk <= previousFirst)
            return refuseTable(stsc, "a run names a chunk out of order or that does not exist");
        previousFirst = firstChunk;
        uint32_t lastChunk = chunks.count;
        if (i + 1 < runs) {
            const uint32_t next = readBE32(stsc.payload() + 8 + 12 * (i + 1));
            if (next <= firstChunk || next > chunks.count + 1)
                return refuseTable(stsc, "a run names a chunk out of order or that does not exist");
            lastChunk = next - 1;
        }
        if (perChunk == 0)
            continue;
        for (uint32_t c = firstChunk; c <= lastChunk && sample < totalSamples; ++c) {
            const uint64_t off = chunks[c - 1];
            if (off == 0 || off > uint64_t(INT64_MAX / 2))
                return refuseTable(offsets, "a chunk lies nowhere in a file");
            if (first || off != position)
                chunkRuns[sample] = int64_t(off);
            first = false;
            position = off;
            const int64_t inChunk = std::min<int64_t>(perChunk, totalSamples - sample);
            if (fixedSampleSize) {
                position += uint64_t(inChunk) * fixedSampleSize;
            } else {
                for (int64_t k = 0; k < inChunk; ++k)
                    position += sampleSizes[size_t(sample + k)];
            }
            sample += inChunk;
        }
    }
    if (totalSamples > 0 && chunkRuns.empty())
        return refuseTable(stsc, "no sample lies in a chunk");
    // Samples beyond the last chunk have no place in the file.
    if (sample < totalSamples)
        totalSamples = sample;
    return true;
}

// Runs of samples of one size, each with the offset of its first sample;
// with the chunk runs they locate every sample.
bool Track::buildSizeRuns()
{
    sizeRuns.clear();
    largestSampleSize = 0;
    if (totalSamples == 0)
        return true;
    if (fixedSampleSize) {
        sizeRuns[0] = SizeRun{fixedSampleSize, chunkRuns.begin()->second};
        largestSampleSize = fixedSampleSize;
        return true;
    }
    uint64_t off = 0;
    uint32_t current = 0;
    auto nextRun = chunkRuns.begin();
    for (int64_t s = 0; s < totalSamples; ++s) {
        const uint32_t size = sampleSizes[size_t(s)];
        if (size == 0) {
            std::fprintf(stderr, "movie table 'stsz' refused: sample %lld is empty\n", static_cast<long long>(s));
            return false;
        }
        if (nextRun != chunkRuns.end() && nextRun->first == s) {
            off = uint64_t(nextRun->second);
            ++nextRun;
        }
        if (s == 0 || size != current)
            sizeRuns[s] = SizeRun{size, int64_t(off)};
        current = size;
        off += size;
        largestSampleSize = std::max(largestSampleSize, size);
    }
    return true;
}

// 'ctts' (optional): how far each sample is shown after it is decoded.
bool Track::readCompositionOffsets(const AtomRef& ctts)
{
    compositionOffsets.clear();
    smallestCompositionOffset = largestCompositionOffset = 0;
    if (!ctts)
        return true;
    uint32_t count = 0;
    if (!tableCount(ctts, 8, 8, count))
        return false;
    int64_t s = 0;
    for (uint32_t i = 0; i < count && s < totalSamples; ++i) {
        const uint8_t* p = ctts.payload() + 8 + 8 * i;
        const uint32_t c = readBE32(p);
        const int64_t offset = int32_t(readBE32(p + 4));
        if (c == 0)
            continue;
        compositionOffsets[s] = offset;
        smallestCompositionOffset = std::min(smallestCompositionOffset, offset);
        largestCompositionOffset = std::max(largestCompositionOffset, offset);
        s += c;
    }
    return true;
}

// 'stss' (optional): the samples decoding starts from, numbered from 1.
bool Track::readSyncSamples(const AtomRef& stss)
{
    syncSamples.clear();
    if (!stss)
        return true;
    uint32_t count = 0;
    if (!tableCount(stss, 8, 4, count))
        return false;
    syncSamples.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t number = readBE32(stss.payload() + 8 + 4 * i);
        if (number == 0)
            continue;
        syncSamples.push_back(int64_t(number) - 1);
    }
    std::sort(syncSamples.begin(), syncSamples.end());
    return true;
}

int64_t Track::mediaTimeForTrackTime(int64_t t, int64_t* remaining) const
{
    if (remaining)
        *remaining = 0;
    if (edits.empty() || t < 0)
        return -1;
    auto it = lastNotAfter(edits, t);
    if (it == edits.end())
        it = edits.begin();
    auto next = std::next(it);
    if (remaining)
        *remaining = clamp64(__int128(next != edits.end() ? next->first : trackDuration) - t);
    if (it->second.empty)
        return -1;
    const double m = double(it->second.mediaTime) + double(t - it->first) * it->second.rate;
    if (!(m > -9.0e18 && m < 9.0e18))
        return -1;
    return int64_t(m);
}

int64_t Track::sampleForTime(int64_t m, bool clamp, int64_t* into) const
{
    if (into)
        *into = 0;
    if (m < 0 || decodeTimes.empty() || totalSamples <= 0)
        return -1;
    auto it = lastNotAfter(decodeTimes, m);
    if (it == decodeTimes.end())
        return -1;
    const DecodeEntry& e = it->second;
    int64_t s = e.firstSample + (e.delta ? (m - it->first) / e.delta : 0);
    if (clamp && s >= totalSamples)
        s = totalSamples - 1;
    if (into)
        *into = clamp64(__int128(m) - it->first - __int128(s - e.firstSample) * e.delta);
    return s;
}

int64_t Track::sampleOffset(int64_t s, int64_t* remaining) const
{
    if (s < 0 || s >= totalSamples)
        return -1;
    auto cr = lastNotAfter(chunkRuns, s);
    auto sr = lastNotAfter(sizeRuns, s);
    if (cr == chunkRuns.end() || sr == sizeRuns.end())
        return -1;
    if (remaining) {
        auto next = std::next(cr);
        *remaining = (next != chunkRuns.end() ? next->first : totalSamples) - s;
    }
    const bool chunkLater = cr->first > sr->first;
    const __int128 offset = chunkLater ? __int128(cr->second) + __int128(s - cr->first) * sr->second.size
                                       : __int128(sr->second.offset) + __int128(s - sr->first) * sr->second.size;
    return offset > std::numeric_limits<int64_t>::max() ? -1 : int64_t(offset);
}

uint32_t Track::sampleSize(int64_t s) const
{
    if (s < 0 || s >= totalSamples)
        return 0;
    auto sr = lastNotAfter(sizeRuns, s);
    return sr == sizeRuns.end() ? 0 : sr->second.size;
}

int64_t Track::sampleAtTime(int64_t n) const
{
    if (n < 0)
        return -1;
    const int64_t t = mulDiv(n, minimumSampleDelta, 1);
    return sampleForTime(mediaTimeForTrackTime(t), true);
}

int64_t Track::offsetAtTime(int64_t n) const { return sampleOffset(sampleAtTime(n)); }

uint32_t Track::sizeAtTime(int64_t n) const { return sampleSize(sampleAtTime(n)); }

int64_t Track::contiguousSamples(int64_t n) const
{
    if (n < 0 || minimumSampleDelta == 0)
        return 0;
    int64_t editLeft = 0;
    const int64_t m = mediaTimeForTrackTime(mulDiv(n, minimumSampleDelta, 1), &editLeft);
    // An edit that reaches past the media's last sample (its length rounded
    // up in the movie's coarser time scale) holds no more samples there.
    if (m < 0 || sampleForTime(m, false) >= totalSamples)
        return 0;
    const int64_t s = sampleForTime(m, true);
    int64_t chunkLeft = 0;
    if (sampleOffset(s, &chunkLeft) < 0)
        return 0;
    const int64_t inEdit = std::max<int64_t>(editLeft / minimumSampleDelta, 0);
    return std::min(inEdit, chunkLeft);
}

int64_t Track::displayIndex(int64_t s) const
{
    if (compositionOffsets.empty() || minimumSampleDelta == 0)
        return s;
    auto it = lastNotAfter(compositionOffsets, s);
    int64_t offset = it == compositionOffsets.end() ? 0 : it->second;
    // Writers that shift composition times by the first picture's offset
    // take it back with the first edit; count display positions from there.
    const auto first = edits.begin();
    if (first != edits.end() && !first->second.empty && first->second.mediaTime > 0)
        offset = clamp64(__int128(offset) - first->second.mediaTime);
    return clamp64(__int128(s) + offset / int64_t(minimumSampleDelta));
}

int64_t Track::nextSyncSample(int64_t s) const
{
    if (syncSamples.empty())
        return s + 1 < totalSamples ? s + 1 : -1; // every sample is a sync sample
    auto it = std::upper_bound(syncSamples.begin(), syncSamples.end(), s);
    return it == syncSamples.end() ? -1 : *it;
}

int64_t Track::previousSyncSample(int64_t s) const
{
    if (syncSamples.empty())
        return s;
    auto it = std::upper_bound(syncSamples.begin(), syncSamples.end(), s);
    if (it == syncSamples.begin())
        return 0; // before the first sync sample: decode from the start
    return *std::prev(it);
}

// ---- Video -------------------------------------------------------------------------

namespace {

// Whether a display matrix shows the pictures as stored, at most scaled and
// moved: no turn, mirror, skew or perspective. A matrix of zeros is one a
// writer left unset (other players show such pictures as stored).
bool upright(const int32_t m[9])
{
    const bool unset = m[0] == 0 && m[1] == 0 && m[3] == 0 && m[4] == 0;
    return (unset || (m[0] > 0 && m[1] == 0 && m[3] == 0 && m[4] > 0)) && m[2] == 0 && m[5] == 0;
}

} // namespace

// The fixed fields of a video sample entry, its extension atoms, then the
// track's tables; a field order the entry leaves open is taken from the
// picture size for the uncompressed codings.
int VideoTrack::init(const std::string& filePath, const AtomRef& moov, const AtomRef& trak)
{
    int error = 0;
    AtomRef e = firstSampleEntry(trak, error);
    if (!e)
        return error;
    if (e.size < kVideoSampleEntrySize)
        return kErrInvalid;
    readDescription(e);
    const uint8_t* ext = e.start + kVideoSampleEntrySize;
    const uint8_t* end = e.start + e.size;
    if (e.type == com::fourcc("r10k"))
        readRangeFlags(ext, end);
    readFieldInfo(findAtomIn(ext, end, Atom::fiel));
    readPixelAspect(findAtomIn(ext, end, Atom::pasp));
    readColour(findAtomIn(ext, end, Atom::colr));
    if (e.type == Format::avc1) {
        AtomRef avc = findAtomIn(ext, end, Atom::avcC);
        if (avc)
            avcC.assign(avc.payload(), avc.payload() + avc.payloadSize());
        entry.avcC = avcC;
    }
    // The copy keeps the stored byte order (the decompressor reads it so) with the coded width.
    description[32] = uint8_t(width >> 8);
    description[33] = uint8_t(width);

    int r = Track::init(filePath, moov, trak);
    if (r)
        return r;
    MovieHeader mvhd;
    TrackHeader tkhd;
    if (readMovieHeader(findChildAtom(moov, Atom::mvhd), mvhd) &&
        readTrackHeader(findChildAtom(trak, Atom::tkhd), tkhd))
        turnedOrMirrored = !upright(mvhd.matrix) || !upright(tkhd.matrix);
    if (temporalOrder == 3)
        guessTemporalOrder();
    if (spatialOrder == 3)
        spatialOrder = temporalOrder;
    return kErrNone;
}

// The 86 bytes of the video sample description, and the coded width.
void VideoTrack::readDescription(const AtomRef& e)
{
    const uint8_t* p = e.start;
    description.assign(p, p + e.size);
    sampleEntryType = e.type;
    entry.format = e.type;
    entry.dataReferenceIndex = readBE16(p + 14);
    entry.version = readBE16(p + 16);
    entry.revisionLevel = readBE16(p + 18);
    entry.vendor = readBE32(p + 20);
    entry.temporalQuality = readBE32(p + 24);
    entry.spatialQuality = readBE32(p + 28);
    width = readBE16(p + 32);
    height = readBE16(p + 34);
    entry.horizontalResolution = readBE32(p + 36);
    entry.verticalResolution = readBE32(p + 40);
    entry.dataSize = readBE32(p + 44);
    entry.frameCount = readBE16(p + 48);
    const uint8_t nameLength = std::min<uint8_t>(p[50], 31);
    entry.compressorName.assign(reinterpret_cast<const char*>(p + 51), nameLength);
    depth = readBE16(p + 82);
    entry.depth = depth;
    entry.colourTableId = int16_t(readBE16(p + 84));

    // DVCPRO HD stores the display size; the coded width is narrower.
    const uint32_t t = e.type;
    if (width == 1920 && height == 1080 && t == com::fourcc("dvh5"))
        width = 1440;
    else if (width == 1920 && height == 1080 && t == com::fourcc("dvh6"))
        width = 1280;
    else if (width == 1280 && height == 720 && (t == com::fourcc("dvhp") || t == com::fourcc("dvhq")))
        width = 960;
    entry.width = width;
    entry.height = height;
}

// 'DpxE' and 'Rnge' of 10-bit RGB ('r10k'): its byte layout and range.
void VideoTrack::readRangeFlags(const uint8_t* ext, const uint8_t* end)
{
    AtomRef a = findAtomIn(ext, end, Atom::DpxE);
    if (a && a.payloadSize() >= 4)
        dpxE = readBE32(a.payload()) != 0;
    a = findAtomIn(ext, end, Atom::Rnge);
    if (a && a.payloadSize() >= 4)
        rnge = readBE32(a.payload()) != 0;
}

// 'fiel': one field (progressive) or two, and which comes first in time
// and in space.
void VideoTrack::readFieldInfo(const AtomRef& fiel)
{
    if (!fiel || fiel.payloadSize() < 2)
        return;
    const uint8_t count = fiel.payload()[0], detail = fiel.payload()[1];
    entry.hasFieldInfo = true;
    entry.fieldInfo = FieldInfo{count, detail};
    if (count == 1) {
        temporalOrder = spatialOrder = 0;
        return;
    }
    // The order in time and in space of each detail (1 top first, 2 bottom first).
    // clang-format off
    static const struct {
        uint8_t detail;
        int temporal, spatial;
    } kOrders[] = {
        {1,  1, 1},
        {6,  2, 2},
        {9,  2, 1},
        {14, 1, 2},
    };
    // clang-format on
    if (count != 2)
        return;
    for (const auto& o : kOrders)
        if (o.detail == detail) {
            temporalOrder = o.temporal;
            spatialOrder = o.spatial;
        }
}

// 'pasp': the pixel aspect ratio.
void VideoTrack::readPixelAspect(const AtomRef& pasp)
{
    if (!pasp || pasp.payloadSize() < 8)
        return;
    hSpacing = readBE32(pasp.payload());
    vSpacing = readBE32(pasp.payload() + 4);
    entry.hasPixelAspect = true;
    entry.pixelAspect = PixelAspect{hSpacing, vSpacing};
}

// 'colr': the colour code points, and the full-range flag of 'nclx'.
void VideoTrack::readColour(const AtomRef& colr)
{
    if (!colr || colr.payloadSize() < 10)
        return;
    const uint8_t* c = colr.payload();
    entry.hasColour = true;
    entry.colour.colourType = readBE32(c);
    entry.colour.primaries = readBE16(c + 4);
    entry.colour.transferFunction = readBE16(c + 6);
    entry.colour.matrix = readBE16(c + 8);
    entry.colour.fullRange = colr.payloadSize() >= 11 && (c[10] & 0x80);
}

// Uncompressed pictures without 'fiel': interlaced in the field order of
// their television system (bottom first at 486 lines, top first at 576 and
// at 1080 lines of 25 to 49 frames a second), else progressive.
void VideoTrack::guessTemporalOrder()
{
    const uint32_t t = sampleEntryType;
    if (t != com::fourcc("2vuy") && t != com::fourcc("2Vuy") && t != com::fourcc("r210") && t != com::fourcc("v210"))
        return;
    const double fps = minimumSampleDelta ? double(mediaTimeScale) / minimumSampleDelta : 0;
    temporalOrder = 0;
    if (height == 486 && fps >= 25)
        temporalOrder = 2;
    else if (height == 576)
        temporalOrder = 1;
    else if (height == 1080 && fps >= 25 && fps <= 49)
        temporalOrder = 1;
}

namespace {
bool storedPayload(const std::vector<uint8_t>& payload, const uint8_t*& data, size_t& size)
{
    if (payload.empty())
        return false;
    data = payload.data();
    size = payload.size();
    return true;
}
} // namespace

bool VideoTrack::avcConfig(const uint8_t*& data, size_t& size) const { return storedPayload(avcC, data, size); }

// ---- Audio -------------------------------------------------------------------------

namespace {

// The MPEG 5.1 layout (2-5 for A-D) of a six-channel 'chan', by tag or by
// bitmap; a bitmap lists its channels in bit order, so left, right,
// centre, LFE and a surround pair (rear or side) is layout A. Anything
// else is a layout the track cannot name (the sound is left out, not the track).
int fiveOneLayout(const SoundSampleEntry& entry)
{
    constexpr uint32_t kRearSurround = 0x3F, kSideSurround = 0x60F;
    if (!entry.hasChannelLayout)
        return AudioTrack::kUnknownLayout;
    switch (entry.channelLayoutTag) {
    case 0x790006:
        return 2;
    case 0x7A0006:
        return 3;
    case 0x7B0006:
        return 4;
    case 0x7C0006:
        return 5;
    case ChannelLayout::useBitmap:
        return entry.channelBitmap == kRearSurround || entry.channelBitmap == kSideSurround
                   ? 2
                   : AudioTrack::kUnknownLayout;
    // Six channels without speaker roles, as recordings store them: the
    // channels in their order.
    case ChannelLayout::discreteInOrder | 6:
        return 6;
    default:
        return AudioTrack::kUnknownLayout;
    }
}

} // namespace

// The sound sample entry's fields by its version, its byte order, its
// extension atoms, its channel layout, then the track's tables.
int AudioTrack::init(const std::string& filePath, const AtomRef& moov, const AtomRef& trak)
{
    int error = 0;
    AtomRef e = firstSampleEntry(trak, error);
    if (!e)
        return error;
    if (e.size < kSoundEntryV0Size)
        return kErrInvalid;
    const uint8_t* ext = nullptr;
    error = readDescription(e, ext);
    if (error)
        return error;
    const uint8_t* end = e.start + e.size;
    const bool hasExtensions = ext && end - ext >= 8;
    if (!(entry.version == 2 && formatFlags != 0))
        formatFlags = pcmFlagsOf(hasExtensions ? ext : nullptr, end);
    if (hasExtensions && !readExtensions(ext, end))
        return kErrInvalid;
    channelLayout = channels == 1 ? 0 : channels == 2 ? 1 : channels == 6 ? fiveOneLayout(entry) : 6;
    error = Track::init(filePath, moov, trak);
    // A description without a rate (0, or below one a second) leaves the
    // samples' own clock: the media's time scale, in which they are timed.
    if (!error && sampleRate < 1.0)
        sampleRate = mediaTimeScale;
    return error;
}

// The fixed fields of the entry's version (0, 1 or 2) and where its
// extension atoms start; an error for a version or a size it cannot have.
int AudioTrack::readDescription(const AtomRef& e, const uint8_t*& ext)
{
    const uint8_t* p = e.start;
    const uint32_t t = e.type;
    sampleEntryType = t;
    entry.format = t;
    entry.dataReferenceIndex = readBE16(p + 14);
    entry.version = readBE16(p + 16);
    entry.revisionLevel = readBE16(p + 18);
    entry.vendor = readBE32(p + 20);
    // Compressed sound has one packet per sample and no fixed frame size.
    const bool compressed = t == Format::mp4a || t == com::fourcc("a4pm");
    bool read = false;
    switch (entry.version) {
    case 0:
        read = readVersion0(e, compressed);
        // Extensions follow a version-0 entry too: 'esds', 'chan', 'enda'.
        ext = p + kSoundEntryV0Size;
        break;
    case 1:
        read = readVersion1(e, compressed);
        ext = p + kSoundEntryV1Size;
        break;
    case 2:
        read = readVersion2(e, compressed);
        ext = p + kSoundEntryV2Size;
        break;
    default:
        break;
    }
    if (!read || channels == 0)
        return kErrInvalid;
    entry.channels = uint16_t(channels);
    entry.sampleSize = uint16_t(bitsPerSample);
    entry.sampleRate = sampleRate;
    return kErrNone;
}

bool AudioTrack::readVersion0(const AtomRef& e, bool compressed)
{
    const uint8_t* p = e.start;
    sampleRate = readBE32(p + 32) / 65536.0;
    channels = readBE16(p + 24);
    bitsPerSample = readBE16(p + 26);
    bytesPerFrame = bitsPerSample / 8 * channels;
    fixedSampleSize = compressed ? 0 : bytesPerFrame;
    return true;
}

// Version 1 adds the packet and frame sizes.
bool AudioTrack::readVersion1(const AtomRef& e, bool compressed)
{
    if (e.size < kSoundEntryV1Size)
        return false;
    const uint8_t* p = e.start;
    sampleRate = readBE32(p + 32) / 65536.0;
    channels = readBE16(p + 24);
    bitsPerSample = readBE16(p + 26);
    bytesPerFrame = readBE32(p + 44);
    if (bytesPerFrame == 0)
        bytesPerFrame = bitsPerSample / 8 * channels;
    if (bytesPerFrame == 0 || channels == 0)
        return false;
    entry.samplesPerPacket = readBE32(p + 36);
    entry.bytesPerPacket = bytesPerPacket = readBE32(p + 40);
    entry.bytesPerFrame = bytesPerFrame;
    entry.bytesPerSample = readBE32(p + 48);
    framesPerPacket = bytesPerPacket / bytesPerFrame;
    bitsPerSample = bytesPerFrame * 8 / channels;
    fixedSampleSize = (!compressed && entry.samplesPerPacket == 1) ? bytesPerFrame : 0;
    return true;
}

// Version 2 stores the rate as a 64-bit float, and 32-bit counts and flags.
bool AudioTrack::readVersion2(const AtomRef& e, bool compressed)
{
    if (e.size < kSoundEntryV2Size)
        return false;
    const uint8_t* p = e.start;
    uint64_t bits = readBE64(p + 40);
    double rate = 0;
    std::memcpy(&rate, &bits, sizeof rate);
    sampleRate = std::isfinite(rate) && rate > 0 && rate < 1e7 ? rate : 0;
    channels = readBE32(p + 48);
    bitsPerSample = readBE32(p + 56);
    formatFlags = readBE32(p + 60);
    entry.formatSpecificFlags = formatFlags;
    entry.constBitsPerChannel = bitsPerSample;
    bytesPerPacket = readBE32(p + 64);
    framesPerPacket = readBE32(p + 68);
    entry.constBytesPerAudioPacket = bytesPerPacket;
    entry.constLPCMFramesPerAudioPacket = framesPerPacket;
    if (channels > 0xFFFF || bitsPerSample > 0xFFFF)
        return false;
    bytesPerFrame = bitsPerSample / 8 * channels;
    fixedSampleSize = compressed ? 0 : bytesPerFrame;
    return true;
}

// The linear PCM flags the coding implies when the entry gives none: float
// or integer by its type, big-endian unless an 'enda' (in 'wave', or on its
// own, null 'ext' for none) says little, whatever the entry's version.
uint32_t AudioTrack::pcmFlagsOf(const uint8_t* ext, const uint8_t* end)
{
    const uint32_t t = sampleEntryType;
    uint32_t flags = (t == Format::fl32 || t == Format::fl64) ? 1 : t == Format::raw_ ? 0 : 4;
    if (t == Format::twos)
        return flags | 2;
    if (t == Format::sowt || t == Format::raw_)
        return flags;
    AtomRef enda;
    if (ext) {
        AtomRef wave = findAtomIn(ext, end, Atom::wave);
        enda = wave ? findChildAtom(wave, Atom::enda) : findAtomIn(ext, end, Atom::enda);
    }
    entry.hasEnda = bool(enda);
    if (enda && enda.payloadSize() >= 2 && readBE16(enda.payload()) != 0)
        entry.littleEndian = true;
    else
        flags |= 2;
    return flags;
}

// 'esds' (in 'wave' in QuickTime files, a direct child in ISO ones) and
// 'chan'; false for an 'esds' with a 64-bit size.
bool AudioTrack::readExtensions(const uint8_t* ext, const uint8_t* end)
{
    AtomRef wave = findAtomIn(ext, end, Atom::wave);
    entry.hasWave = bool(wave);
    AtomRef es = wave ? findChildAtom(wave, Atom::esds) : AtomRef();
    if (!es)
        es = findAtomIn(ext, end, Atom::esds);
    if (es) {
        if (es.headerSize != 8)
            return false;
        esds.assign(es.payload(), es.payload() + es.payloadSize());
        entry.esds = esds;
    }
    AtomRef chan = findAtomIn(ext, end, Atom::chan);
    if (chan && chan.payloadSize() >= 12) {
        entry.hasChannelLayout = true;
        entry.channelLayoutTag = readBE32(chan.payload() + 4);
        entry.channelBitmap = readBE32(chan.payload() + 8);
    }
    return true;
}

bool AudioTrack::esdsConfig(const uint8_t*& data, size_t& size) const { return storedPayload(esds, data, size); }

// ---- Timecode ------------------------------------------------------------------------

int TimeCodeTrack::init(const std::string& filePath, const AtomRef& moov, const AtomRef& trak)
{
    int error = 0;
    AtomRef e = firstSampleEntry(trak, error);
    if (!e)
        return error;
    if (e.size < 33)
        return kErrInvalid;
    sampleEntryType = e.type;
    flags = readBE32(e.start + 20);
    timeScale = readBE32(e.start + 24);
    frameDuration = readBE32(e.start + 28);
    numberOfFrames = e.start[32];
    return Track::init(filePath, moov, trak);
}

// ---- Movie ----------------------------------------------------------------------------

Movie::~Movie() { closeTrackFiles(); }

void Movie::closeTrackFiles()
{
    for (auto& t : audioTracks)
        t->closeFile();
    for (auto& t : videoTracks)
        t->closeFile();
    for (auto& t : timeCodeTracks)
        t->closeFile();
}

int Movie::parseMoov(const AtomRef& moov, bool openFiles)
{
    const std::string filePath = openFiles ? path : std::string();
    // Metadata: 'mdta' keys and their 'ilst' values.
    // QuickTime keeps 'meta' in 'moov'; some writers put it in 'udta'.
    AtomRef meta = findChildAtom(moov, Atom::meta);
    if (meta.malformed)
        return kErrInvalid;
    if (!meta) {
        AtomRef udta = findChildAtom(moov, Atom::udta);
        if (udta.malformed)
            return kErrInvalid;
        meta = findChildAtom(udta, Atom::meta);
        if (meta.malformed)
            return kErrInvalid;
    }
    if (meta) {
        // An ISO 'meta' is a full box: its children start after version and flags.
        uint64_t skip = 0;
        if (meta.payloadSize() >= 12 && readBE32(meta.payload()) == 0)
            skip = 4;
        AtomRef keys = findChildAtom(meta, Atom::keys, nullptr, skip);
        AtomRef ilst = findChildAtom(meta, Atom::ilst, nullptr, skip);
        if (keys.malformed || ilst.malformed)
            return kErrInvalid;
        if (keys && ilst && keys.payloadSize() >= 8) {
            uint32_t count = readBE32(keys.payload() + 4);
            if (count & 0x80000000u)
                count = 0;
            const uint8_t* p = keys.payload() + 8;
            const uint8_t* end = keys.start + keys.size;
            static const char* const kWanted[] = {kKeyReel, kKeyScene, kKeyAngle, kKeyShot, kKeyLogNote};
            for (uint32_t i = 1; i <= count && end - p >= 8; ++i) {
                const uint32_t size = readBE32(p);
                if (size < 8 || size > uint64_t(end - p))
                    return kErrInvalid;
                const std::string name(reinterpret_cast<const char*>(p + 8), size - 8);
                const uint32_t ns = readBE32(p + 4);
                p += size;
                if (ns != kKeyNamespaceMdta)
                    continue;
                if (std::none_of(std::begin(kWanted), std::end(kWanted), [&](const char* w) { return name == w; }))
                    continue;
                AtomRef item = findChildAtom(ilst, i);
                if (item.malformed)
                    return kErrInvalid;
                AtomRef data = findChildAtom(item, Atom::data);
                if (data.malformed)
                    return kErrInvalid;
                if (!data || data.payloadSize() < 8)
                    continue;
                const char* text = reinterpret_cast<const char*>(data.payload() + 8);
                metadata[name] = Core::utf8ToWString(std::string(text, size_t(data.payloadSize() - 8)).c_str());
            }
        }
    }
    AtomRef mvex = findChildAtom(moov, Atom::mvex);
    if (mvex.malformed)
        return kErrInvalid;
    fragmented = bool(mvex);
    // Tracks.
    AtomRef trak;
    for (;;) {
        trak = findChildAtom(moov, Atom::trak, trak ? &trak : nullptr);
        if (trak.malformed)
            return kErrInvalid;
        if (!trak)
            break;
        AtomRef mdia = findChildAtom(trak, Atom::mdia);
        AtomRef hdlr = findChildAtom(mdia, Atom::hdlr);
        if (!mdia || !hdlr || hdlr.payloadSize() < 12)
            return kErrInvalid;
        const uint32_t handler = readBE32(hdlr.payload() + 8);
        int r = 0;
        if (handler == Handler::soun) {
            auto track = std::make_unique<AudioTrack>();
            r = track->init(filePath, moov, trak);
            if (!r)
                audioTracks.push_back(std::move(track));
        } else if (handler == Handler::vide) {
            auto track = std::make_unique<VideoTrack>();
            r = track->init(filePath, moov, trak);
            if (!r)
                videoTracks.push_back(std::move(track));
        } else if (handler == Handler::tmcd) {
            auto track = std::make_unique<TimeCodeTrack>();
            r = track->init(filePath, moov, trak);
            if (!r)
                timeCodeTracks.push_back(std::move(track));
        } else {
            std::fprintf(stderr, "skipping track type %s\n", Core::fourCCText(handler));
        }
        if (r)
            return kErrInvalid;
    }
    return kErrNone;
}

std::unique_ptr<Movie> Movie::open(const std::string& filePath, int* error)
{
    int dummy = 0;
    int& err = error ? *error : dummy;
    err = kErrNone;
    const int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno ? errno : kErrMissing;
        return nullptr;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        err = kErrInvalid;
        return nullptr;
    }
    // Top-level walk: skip every atom but 'moov' by its size.
    int64_t at = 0;
    uint64_t moovSize = 0;
    uint32_t moovHeader = 0;
    for (;;) {
        if (size - at < 8) {
            err = kErrMissing;
            return nullptr;
        }
        uint8_t h[16] = {};
        const ssize_t got = ::pread(fd, h, size - at >= 16 ? 16 : 8, at);
        if (got < 8) {
            err = got < 0 ? errno : kErrInvalid;
            return nullptr;
        }
        uint64_t atomSize = readBE32(h);
        uint32_t header = 8;
        if (atomSize == 1) {
            if (got < 16) {
                err = kErrBadTopLevel;
                return nullptr;
            }
            atomSize = readBE64(h + 8);
            header = 16;
        } else if (atomSize == 0) {
            atomSize = uint64_t(size - at); // to the end of the file
        }
        if (atomSize < header || atomSize > uint64_t(size - at)) {
            err = kErrBadTopLevel;
            return nullptr;
        }
        if (readBE32(h + 4) == Atom::moov) {
            moovSize = atomSize;
            moovHeader = header;
            break;
        }
        at += int64_t(atomSize);
    }
    if (moovSize < 8 || moovSize > kMaxMoovSize) {
        err = kErrInvalid;
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(moovSize));
    } catch (const std::bad_alloc&) {
        err = kErrNoMemory;
        return nullptr;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, at + int64_t(done));
        if (got < 0) {
            err = errno;
            return nullptr;
        }
        if (got == 0)
            break;
        done += size_t(got);
    }
    if (done != bytes.size()) {
        err = kErrInvalid;
        return nullptr;
    }
    AtomRef moov;
    moov.start = bytes.data();
    moov.size = moovSize;
    moov.type = Atom::moov;
    moov.headerSize = moovHeader;
    std::unique_ptr<Movie> movie(new Movie);
    movie->path = filePath;
    err = movie->parseMoov(moov, true);
    if (err)
        return nullptr;
    return movie;
}

std::unique_ptr<Movie> Movie::openBytes(const uint8_t* data, size_t size, int* error)
{
    int dummy = 0;
    int& err = error ? *error : dummy;
    const uint8_t* end = data + size;
    const uint8_t* p = data;
    AtomRef moov;
    while (p && end - p >= 8) {
        AtomRef a = atomAt(p, end);
        if (!a && readBE32(p) == 0) { // to the end
            a.start = p;
            a.size = uint64_t(end - p);
            a.type = readBE32(p + 4);
            a.headerSize = 8;
        }
        if (!a) {
            err = kErrBadTopLevel;
            return nullptr;
        }
        if (a.type == Atom::moov) {
            moov = a;
            break;
        }
        p += a.size;
    }
    if (!moov) {
        err = kErrMissing;
        return nullptr;
    }
    if (moov.size > kMaxMoovSize) {
        err = kErrInvalid;
        return nullptr;
    }
    std::unique_ptr<Movie> movie(new Movie);
    err = movie->parseMoov(moov, false);
    if (err)
        return nullptr;
    return movie;
}

} // namespace QT

namespace Core {

const char* fourCCText(uint32_t code)
{
    char* buffer = static_cast<char*>(perThreadBuffer(32));
    if (!buffer)
        return "<memory error>";
    if (code >= 0x10000)
        std::snprintf(buffer, 32, "'%c%c%c%c'", char(code >> 24), char(code >> 16), char(code >> 8), char(code));
    else
        std::snprintf(buffer, 32, "0x%x (%d)", code, int(code));
    return buffer;
}

} // namespace Core
} // namespace QMX
