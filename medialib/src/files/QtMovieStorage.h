#pragma once
// Movie building in place of the movie platform: a storage file with tracks,
// media, sample descriptions and samples, written as a QuickTime movie or an
// MP4 file. Sample bytes go into one 'mdat' as they arrive; the sample tables
// are kept run-length coded in memory and written in the 'moov' at the end,
// with version-0 header atoms (what our own reader reads).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DirectIo.h"
#include "QtAtoms.h"
#include "util/ByteOrder.h"

namespace QMX {
namespace QT {

// Results of the movie calls; 0 is success.
// clang-format off
enum MovieResult : int {
    noErr = 0,
    writErr = -20,          // the file could not be written
    dskFulErr = -34,        // no room on the disk: nothing of the sample stays, the file is whole
    paramErr = -50,         // a call with an argument it cannot take
    memFullErr = -108,
    invalidMediaErr = -2008, // no such media, or not being edited
    emptyMediaErr = -2010,  // a media without duration cannot go into its track
    mediaFullErr = -2011,   // a sample past what the 32-bit counts, durations and offsets of the tables hold
};
// clang-format on

// Big-endian atom bytes with nested sizes patched when an atom ends.
class AtomBuffer {
public:
    std::vector<uint8_t> bytes;

    AtomBuffer& u8(uint8_t v);
    AtomBuffer& u16(uint16_t v);
    AtomBuffer& u32(uint32_t v);
    AtomBuffer& u64(uint64_t v);
    AtomBuffer& type(uint32_t fourCC) { return u32(fourCC); }
    AtomBuffer& data(const void* p, size_t n);
    AtomBuffer& zeros(size_t n);
    // A counted string in a field of 'field' bytes (Str31 is 32); longer text is cut.
    AtomBuffer& pascal(const std::string& text, size_t field);
    // Starts an atom (or a full atom with version and flags); returns its start for end().
    size_t begin(uint32_t type);
    size_t beginFull(uint32_t type, uint8_t version, uint32_t flags);
    void end(size_t start);
    size_t size() const { return bytes.size(); }
};

// Box fields are big-endian.
using Util::readBE16;
using Util::readBE32;
using Util::readBE64;
using Util::writeBE16;
using Util::writeBE32;
using Util::writeBE64;

// ---- Sample descriptions -------------------------------------------------------

// A video sample entry as stored: the 86-byte image description, then 'avcC',
// the other extensions, 'colr', 'clap', 'pasp' and 'fiel' where present.
std::vector<uint8_t> sampleEntryBytes(const VideoSampleEntry& entry);
// A sound sample entry of its version (0: 36 bytes, 1: 52, 2: 72), then a
// 'wave' atom ('frma', the format, 'esds') when it has one.
std::vector<uint8_t> sampleEntryBytes(const SoundSampleEntry& entry);
// The 34 bytes of the timecode description, then its source reference: a
// 'name' user-data item.
std::vector<uint8_t> sampleEntryBytes(const TimecodeSampleEntry& entry);
// Image description properties of class 'idsc': 'nclc' colour (type, then
// three 16-bit values), 'fiel' (2 bytes), 'pasp' (two 32-bit values), 'clap'
// (eight 32-bit values, four fractions), 'encw' and 'ench' (32-bit: the
// description's own width and height). Values in host order; paramErr for
// anything else.
int setImageDescriptionProperty(VideoSampleEntry& entry, uint32_t property, const void* value, size_t size);

// ---- The storage ----------------------------------------------------------------

class MovieStorage {
public:
    enum Kind { quickTimeMovie, mp4File };
    struct Track;
    struct Media;

    MovieStorage();
    ~MovieStorage();
    MovieStorage(const MovieStorage&) = delete;
    MovieStorage& operator=(const MovieStorage&) = delete;

    // Creates the file, deleting one that exists; 0, or paramErr for an empty
    // path and writErr when the file cannot be made.
    int create(const std::string& path, Kind kind);
    bool isOpen() const { return m_fd >= 0; }
    // True once a sample found no room on the disk, or would have passed the
    // file-size limit.
    bool isFull() const { return m_fullReason != 0; }
    // Why: ENOSPC, EDQUOT or EFBIG; every later refusal tells the same.
    int fullReason() const { return m_fullReason; }
    const std::string& path() const { return m_path; }
    void setTimeScale(uint32_t scale) { m_timeScale = scale; }
    uint32_t timeScale() const { return m_timeScale; }

    // Width and height are 16.16 fixed; volume 8.8 (0x100 full).
    Track* newTrack(uint32_t width, uint32_t height, uint16_t volume);
    // A media of type 'vide', 'soun' or 'tmcd'; null for a time scale of 0 or a track that has one.
    Media* newMedia(Track* track, uint32_t type, uint32_t timeScale);
    void setTrackEnabled(Track* track, bool enabled);
    // The clean, production and encoded apertures of a video track (16.16 fixed).
    void setTrackApertures(Track* track, uint32_t cleanWidth, uint32_t cleanHeight, uint32_t productionWidth,
                           uint32_t productionHeight, uint32_t encodedWidth, uint32_t encodedHeight);
    // 'from' refers to 'to' with the reference type ('tmcd').
    int addTrackReference(Track* from, Track* to, uint32_t referenceType);

    int beginMediaEdits(Media* media);
    int endMediaEdits(Media* media);
    // Appends 'size' bytes (then 'padding' zero bytes that belong to the
    // last sample) as 'count' samples of 'duration' each, in the media's
    // time scale. Flag bit 1 marks samples that are not sync samples.
    // Results: paramErr for a bad argument, invalidMediaErr when the media is
    // not being edited, writErr when the bytes cannot be written, dskFulErr
    // when the disk has no room for them and what finishes the movie (the
    // file then still ends on its last whole sample and can be finished).
    int addMediaSample(Media* media, const uint8_t* data, uint32_t size, uint32_t padding, uint32_t duration,
                       const std::vector<uint8_t>& description, uint32_t count, int32_t displayOffset, uint32_t flags);
    uint64_t mediaDuration(const Media* media) const;
    // The whole media at track time 0, rate 1.0; emptyMediaErr without duration.
    int insertMediaIntoTrack(Track* track);
    // The longest track in the movie's time scale.
    uint64_t movieDuration() const;

    // A metadata item with an 'mdta' key and a UTF-8 value.
    void addMetadataItem(const std::string& key, const std::string& value);

    // Writes the movie ('moov') after the samples and fixes the 'mdat' size.
    int addMovieToStorage();
    // Makes the file durable and closes it; the first failure of the storage's life is returned.
    int closeStorage();

private:
    int writeAt(const void* data, size_t size, int64_t offset);
    // Writes a sample's bytes from the end of the samples (whole pages of a
    // page-aligned sample from the next page on); its offset, or -1.
    int64_t writeSampleBytes(const uint8_t* data, uint32_t size, uint32_t padding);
    int fail(int result);
    // Bytes the movie atom would take, written now, with room for the next samples' entries.
    int64_t movieBytesBound() const;
    void writeTrack(AtomBuffer& a, const Track& t) const;
    void writeSampleTable(AtomBuffer& a, const Media& m) const;
    void writeMetadata(AtomBuffer& a) const;

    Kind m_kind = quickTimeMovie;
    std::string m_path;
    int m_fd = -1;
    int m_directFd = -1; // the same file around the system cache; -1 where that is refused
    int m_error = noErr;
    uint32_t m_timeScale = 600;
    int64_t m_mdatStart = 0; // the 16-byte header of the 'mdat'
    int64_t m_end = 0;       // where the next sample bytes go
    std::vector<std::unique_ptr<Track>> m_tracks;
    std::vector<std::pair<std::string, std::string>> m_items;
    bool m_movieWritten = false;
    int m_fullReason = 0; // errno of what ended the samples
    MediaLib::DirectIo::EndReserve m_reserve; // room for the movie atom past the samples
};

} // namespace QT
} // namespace QMX
