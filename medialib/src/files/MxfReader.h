#pragma once
// A small read-only MXF reader: partition packs, header metadata local sets,
// index table segments and essence elements of one-track-per-file (OP-Atom)
// files, boiled down to the values the MXF clip reader needs.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace MediaLib {
namespace Mxf {

using UL = std::array<uint8_t, 16>;

struct Rational {
    int32_t numerator = 0;
    int32_t denominator = 0;
    bool valid() const { return numerator > 0 && denominator > 0; }
};

// What kind of essence the file carries, from its labels.
enum class Essence { None, MotionJpeg, Dnxhd, Pcm, Unsupported };

// The values of one file, as the clip reader uses them.
struct FileInfo {
    Rational editRate;    // of the material package's essence track
    Rational essenceRate; // of the essence (index or descriptor)
    Rational audioSamplingRate;
    int64_t trackDuration = 0;   // material track, in edit units
    int64_t essenceDuration = 0; // in essence units
    int64_t startTimecode = -1;  // frames; negative when the file has none
    uint16_t timecodeBase = 0;
    bool dropFrame = false;
    uint32_t storedWidth = 0;
    uint32_t storedHeight = 0;
    uint32_t displayHeight = 0; // rows that show (0: not given); a coded stream may store more
    int frameLayout = -1; // 0 full frame, 1 separated fields, ...
    uint32_t quantizationBits = 0;
    uint32_t channelCount = 0;
    uint32_t blockAlign = 0;
    int videoTracks = 0;
    int audioTracks = 0;
    uint8_t materialPackageUid[32] = {};
    UL essenceContainer{};
    UL pictureCoding{};
    std::string trackName; // UTF-8
    Essence essence = Essence::None;
    bool hasVideo() const { return videoTracks > 0 && (storedWidth > 0 || pictureCoding[0] != 0); }
};

// Where the essence lies: one clip-wrapped element with a constant unit size
// or an offset table, or one element per unit (frame wrapping).
struct EssenceLayout {
    int64_t dataStart = -1;              // value of the first essence element
    int64_t dataLength = 0;              // bytes of the clip-wrapped element
    uint32_t unitByteCount = 0;          // constant bytes per essence unit; 0: variable
    Rational indexRate;                  // the index table's edit rate, when there is one
    std::vector<int64_t> unitOffsets;    // variable units: start of each unit and the end
    std::vector<int64_t> elementOffsets; // frame wrapping: value offset of each element
    std::vector<int64_t> elementSizes;
};

// Diagnostic lines of the reader ("'%s' failed, in %s:%d\n"); stderr unless replaced.
using LogSink = void (*)(const char* line);
void setLogSink(LogSink sink);
void logFailure(const char* condition, const char* source, int line);

class Reader {
public:
    // Reads the file's structure; ok() tells whether it is a readable MXF file.
    explicit Reader(const std::string& path);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool ok() const { return m_ok; }
    const FileInfo& info() const { return m_info; }
    const EssenceLayout& layout() const { return m_layout; }
    int64_t fileSize() const { return m_size; }

private:
    struct Scan; // what the steps of read() pass on to each other

    bool read();
    bool readAt(int64_t offset, void* buffer, size_t size);

    // The steps of read(), in order; those returning false end it.
    bool findHeaderPartition(int64_t& pos);
    bool walkKlvs(Scan& scan, int64_t pos);
    bool findEssenceTrack(Scan& scan);
    bool findFilePackage(Scan& scan);
    void findFileTrack(Scan& scan);
    bool readDescriptor(Scan& scan);
    void classifyEssence(const Scan& scan);
    void readStartTimecode(const Scan& scan);
    void locateEssence(Scan& scan);

    std::FILE* m_file = nullptr;
    int64_t m_size = 0;
    bool m_ok = false;
    FileInfo m_info;
    EssenceLayout m_layout;
};

bool equalUL(const UL& a, const UL& b);

} // namespace Mxf
} // namespace MediaLib
