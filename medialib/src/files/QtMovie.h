#pragma once
// The movie reader: walks the atoms of a QuickTime or MP4 file, keeps the
// 'moov' atom in memory only while parsing it, and builds one object per
// usable track whose tables map a time to a sample and a sample to its bytes.
// Every atom and table read from the file is checked against the bytes that
// hold it; a movie that fails a check is not opened (error 22).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QtAtoms.h"

namespace QMX {
namespace QT {

// Error numbers of the reader (C-style).
// clang-format off
enum : int {
    kErrNone = 0,
    kErrBadTopLevel = 1, // a top-level atom smaller than its header or past the end of the file
    kErrMissing = 2,     // a required atom is missing
    kErrNoMemory = 12,
    kErrInvalid = 22, // invalid data
};

// A view of one atom inside a bounded byte range.
struct AtomRef {
    const uint8_t* start = nullptr; // first byte of the header
    uint64_t size = 0;              // whole atom
    uint32_t type = 0;
    uint32_t headerSize = 0;
    bool malformed = false; // the walk met a child that does not fit its parent

    explicit operator bool() const { return start != nullptr; }
    const uint8_t* payload() const { return start + headerSize; }
    uint64_t payloadSize() const { return size - headerSize; }
};

// The atom at 'p' within [p, end): null when it does not fit (size < 8, past the end).
AtomRef atomAt(const uint8_t* p, const uint8_t* end);
// The first child of 'parent' (children from 'skip' bytes into its payload)
// of the given type, optionally after a given child. A child that does not
// lie inside its parent ends the walk with 'malformed' set.
AtomRef findChildAtom(const AtomRef& parent, uint32_t type, const AtomRef* after = nullptr, uint64_t skip = 0);
// The same over a raw byte range (the extension atoms of a sample entry).
AtomRef findAtomIn(const uint8_t* begin, const uint8_t* end, uint32_t type, bool* malformed = nullptr);

// Header values, version 0 or 1; false when the payload is too short.
bool readMovieHeader(const AtomRef& mvhd, MovieHeader& out);
bool readMediaHeader(const AtomRef& mdhd, MediaHeader& out);
bool readTrackHeader(const AtomRef& tkhd, TrackHeader& out);
bool readEditList(const AtomRef& elst, EditList& out);

class Track {
public:
    struct Edit {
        int64_t mediaTime = 0;
        bool empty = false;
        double rate = 1.0;
    };
    struct DecodeEntry {
        int64_t firstSample = 0;
        uint32_t delta = 0;
    };
    struct SizeRun {
        uint32_t size = 0;
        int64_t offset = 0;
    };

    virtual ~Track();
    // 0 or an error number.
    virtual int init(const std::string& path, const AtomRef& moov, const AtomRef& trak);

    int64_t mediaTimeForTrackTime(int64_t t, int64_t* remaining = nullptr) const;
    // 'into': how far mediaTime lies past the sample's own start.
    int64_t sampleForTime(int64_t mediaTime, bool clamp, int64_t* into = nullptr) const;
    int64_t sampleOffset(int64_t sample, int64_t* remaining = nullptr) const;
    // The sample shown as frame n (through the edits).
    int64_t sampleAtTime(int64_t n) const;
    int64_t offsetAtTime(int64_t n) const;
    uint32_t sizeAtTime(int64_t n) const;
    uint32_t sampleSize(int64_t sample) const;
    int64_t contiguousSamples(int64_t n) const;
    int64_t displayIndex(int64_t sample) const;
    int64_t nextSyncSample(int64_t sample) const;
    int64_t previousSyncSample(int64_t sample) const;

    uint32_t sampleEntryType = 0;
    uint32_t mediaTimeScale = 0;
    uint64_t mediaDuration = 0;
    uint32_t movieTimeScale = 0;
    uint64_t movieDuration = 0;
    int64_t trackDuration = 0; // media time scale
    // The empty edits before the first media shown, in the movie time scale:
    // the track starts that much later in the movie than its time 0.
    int64_t leadingEmpty = 0;
    uint32_t fixedSampleSize = 0;
    uint32_t minimumSampleDelta = 0;
    int64_t totalSamples = 0;
    uint32_t largestSampleSize = 0;
    int64_t smallestCompositionOffset = 0;
    int64_t largestCompositionOffset = 0;
    std::string path;
    int fd = -1;
    int64_t fileSize = 0;

    std::map<int64_t, Edit> edits;
    std::map<int64_t, DecodeEntry> decodeTimes;
    std::map<int64_t, int64_t> chunkRuns;
    std::map<int64_t, SizeRun> sizeRuns;
    std::map<int64_t, int64_t> compositionOffsets;
    std::vector<int64_t> syncSamples;
    std::vector<uint32_t> sampleSizes; // from 'stsz' when sizes vary

    void closeFile();

protected:
    int readEdits(const AtomRef& trak);
    int readSampleTables(const AtomRef& stbl);
    // One function per table of 'stbl' (or per step between them), in the
    // order they are read; false refuses the movie.
    struct SampleTableAtoms {
        AtomRef stts, stsc, stsz, stco, co64, ctts, stss;
    };
    struct ChunkOffsets {
        const uint8_t* table = nullptr;
        uint32_t count = 0;
        bool wide = false; // 'co64'
        uint64_t operator[](uint32_t index) const;
    };
    static bool findSampleTableAtoms(const AtomRef& stbl, SampleTableAtoms& out);
    bool readSampleSizes(const AtomRef& stsz);
    bool readDecodeTimes(const AtomRef& stts);
    bool sizeEverySample();
    static bool readChunkOffsets(const AtomRef& offsets, ChunkOffsets& out);
    bool readChunks(const AtomRef& stsc, const AtomRef& offsets);
    bool buildSizeRuns();
    bool readCompositionOffsets(const AtomRef& ctts);
    bool readSyncSamples(const AtomRef& stss);
    // The first 'stsd' entry (bounded by the 'stsd' atom); null without one.
    static AtomRef firstSampleEntry(const AtomRef& trak, int& error);
};

class VideoTrack final : public Track {
public:
    int init(const std::string& path, const AtomRef& moov, const AtomRef& trak) override;
    bool avcConfig(const uint8_t*& data, size_t& size) const;

    std::vector<uint8_t> description; // the first sample entry, host byte order in its fixed fields
    VideoSampleEntry entry;           // its values
    uint16_t width = 0, height = 0, depth = 0;
    bool dpxE = false, rnge = false;
    int temporalOrder = 3, spatialOrder = 3; // 0 progressive, 1 top first, 2 bottom first, 3 unknown
    uint32_t hSpacing = 0, vSpacing = 0;
    // The movie's or the track's matrix turns, mirrors or skews the
    // pictures when they are shown.
    bool turnedOrMirrored = false;
    std::vector<uint8_t> avcC;

private:
    // The sample entry, one function per part of it.
    void readDescription(const AtomRef& entryAtom);
    void readRangeFlags(const uint8_t* extensions, const uint8_t* end);
    void readFieldInfo(const AtomRef& fiel);
    void readPixelAspect(const AtomRef& pasp);
    void readColour(const AtomRef& colr);
    void guessTemporalOrder();
};

class AudioTrack final : public Track {
public:
    int init(const std::string& path, const AtomRef& moov, const AtomRef& trak) override;
    bool esdsConfig(const uint8_t*& data, size_t& size) const;

    SoundSampleEntry entry;
    double sampleRate = 0;
    uint32_t bytesPerPacket = 0, framesPerPacket = 0, bytesPerFrame = 0;
    uint32_t channels = 0, bitsPerSample = 0;
    uint32_t formatFlags = 0; // 1 float, 2 big-endian, 4 signed integer
    // 0 mono, 1 stereo, 2-5 the MPEG 5.1 layouts A-D, 6 other counts,
    // kUnknownLayout six channels in a layout we cannot name.
    static constexpr int kUnknownLayout = -1;
    int channelLayout = 6;
    std::vector<uint8_t> esds;

private:
    // The sample entry, one function per part of it.
    int readDescription(const AtomRef& entryAtom, const uint8_t*& extensions);
    bool readVersion0(const AtomRef& entryAtom, bool compressed);
    bool readVersion1(const AtomRef& entryAtom, bool compressed);
    bool readVersion2(const AtomRef& entryAtom, bool compressed);
    uint32_t pcmFlagsOf(const uint8_t* extensions, const uint8_t* end);
    bool readExtensions(const uint8_t* extensions, const uint8_t* end);
};

class TimeCodeTrack final : public Track {
public:
    int init(const std::string& path, const AtomRef& moov, const AtomRef& trak) override;
    uint32_t flags = 0;
    uint32_t timeScale = 0;
    uint32_t frameDuration = 0;
    uint8_t numberOfFrames = 0;
};

class Movie {
public:
    ~Movie();
    // The movie, or null with the error number in 'error'.
    static std::unique_ptr<Movie> open(const std::string& path, int* error = nullptr);
    // The same over a movie held in memory (no track files are opened).
    static std::unique_ptr<Movie> openBytes(const uint8_t* data, size_t size, int* error = nullptr);
    void closeTrackFiles();

    std::string path;
    std::vector<std::unique_ptr<AudioTrack>> audioTracks;
    std::vector<std::unique_ptr<VideoTrack>> videoTracks;
    std::vector<std::unique_ptr<TimeCodeTrack>> timeCodeTracks;
    std::map<std::string, std::u16string> metadata;
    // The movie extends into fragments after the movie atom: the tracks'
    // tables hold none (or only the first) of the samples.
    bool fragmented = false;

private:
    int parseMoov(const AtomRef& moov, bool openFiles);
};

} // namespace QT

namespace Core {
// "'abcd'" for a code of 0x10000 or more, else "0x%x (%d)".
const char* fourCCText(uint32_t code);
} // namespace Core
} // namespace QMX
