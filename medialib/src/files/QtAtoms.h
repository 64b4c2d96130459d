#pragma once
// QuickTime / ISO base media atoms shared by the movie reader and the movie
// writer: the four-character atom types, the atom header and plain value
// structures for the atoms both sides handle. Values are in host order; times
// and durations are 64-bit because version-1 atoms store them so. Nothing
// here reads or writes bytes: the reader and the writer each own their side.
#include <cstdint>
#include <string>
#include <vector>

#include "com/fourcc.h"

namespace QMX {
namespace QT {

// ---- atom types (first character in the most significant byte) ----
namespace Atom {
constexpr uint32_t ftyp = com::fourcc("ftyp");
constexpr uint32_t moov = com::fourcc("moov");
constexpr uint32_t mdat = com::fourcc("mdat");
constexpr uint32_t free_ = com::fourcc("free");
constexpr uint32_t skip = com::fourcc("skip");
constexpr uint32_t wide = com::fourcc("wide");
constexpr uint32_t uuid = com::fourcc("uuid");
constexpr uint32_t mvhd = com::fourcc("mvhd");
constexpr uint32_t trak = com::fourcc("trak");
constexpr uint32_t tkhd = com::fourcc("tkhd");
constexpr uint32_t tref = com::fourcc("tref");
constexpr uint32_t edts = com::fourcc("edts");
constexpr uint32_t elst = com::fourcc("elst");
constexpr uint32_t mdia = com::fourcc("mdia");
constexpr uint32_t mdhd = com::fourcc("mdhd");
constexpr uint32_t hdlr = com::fourcc("hdlr");
constexpr uint32_t minf = com::fourcc("minf");
constexpr uint32_t vmhd = com::fourcc("vmhd");
constexpr uint32_t smhd = com::fourcc("smhd");
constexpr uint32_t gmhd = com::fourcc("gmhd");
constexpr uint32_t gmin = com::fourcc("gmin");
constexpr uint32_t dinf = com::fourcc("dinf");
constexpr uint32_t dref = com::fourcc("dref");
constexpr uint32_t alis = com::fourcc("alis");
constexpr uint32_t url_ = com::fourcc("url ");
constexpr uint32_t stbl = com::fourcc("stbl");
constexpr uint32_t stsd = com::fourcc("stsd");
constexpr uint32_t stts = com::fourcc("stts");
constexpr uint32_t ctts = com::fourcc("ctts");
constexpr uint32_t stsc = com::fourcc("stsc");
constexpr uint32_t stsz = com::fourcc("stsz");
constexpr uint32_t stco = com::fourcc("stco");
constexpr uint32_t co64 = com::fourcc("co64");
constexpr uint32_t stss = com::fourcc("stss");
constexpr uint32_t sdtp = com::fourcc("sdtp");
constexpr uint32_t udta = com::fourcc("udta");
constexpr uint32_t meta = com::fourcc("meta");
constexpr uint32_t keys = com::fourcc("keys");
constexpr uint32_t ilst = com::fourcc("ilst");
constexpr uint32_t data = com::fourcc("data");
constexpr uint32_t mvex = com::fourcc("mvex"); // the movie continues in fragments
constexpr uint32_t mdta = com::fourcc("mdta");
constexpr uint32_t name = com::fourcc("name");
constexpr uint32_t XMP_ = com::fourcc("XMP_");
// sample-entry extensions
constexpr uint32_t fiel = com::fourcc("fiel");
constexpr uint32_t colr = com::fourcc("colr");
constexpr uint32_t pasp = com::fourcc("pasp");
constexpr uint32_t clap = com::fourcc("clap");
constexpr uint32_t avcC = com::fourcc("avcC");
constexpr uint32_t esds = com::fourcc("esds");
constexpr uint32_t wave = com::fourcc("wave");
constexpr uint32_t frma = com::fourcc("frma");
constexpr uint32_t enda = com::fourcc("enda");
constexpr uint32_t chan = com::fourcc("chan");
constexpr uint32_t DpxE = com::fourcc("DpxE");
constexpr uint32_t Rnge = com::fourcc("Rnge");
} // namespace Atom

// Handler (component subtype) and component types of 'hdlr'.
namespace Handler {
constexpr uint32_t vide = com::fourcc("vide");
constexpr uint32_t soun = com::fourcc("soun");
constexpr uint32_t tmcd = com::fourcc("tmcd");
constexpr uint32_t text = com::fourcc("text");
constexpr uint32_t mdta = com::fourcc("mdta");
constexpr uint32_t mhlr = com::fourcc("mhlr"); // media handler (QuickTime component type)
constexpr uint32_t dhlr = com::fourcc("dhlr"); // data handler
} // namespace Handler

// Sample-entry formats both sides name.
namespace Format {
constexpr uint32_t avc1 = com::fourcc("avc1");
constexpr uint32_t mp4a = com::fourcc("mp4a");
constexpr uint32_t lpcm = com::fourcc("lpcm");
constexpr uint32_t twos = com::fourcc("twos");
constexpr uint32_t sowt = com::fourcc("sowt");
constexpr uint32_t raw_ = com::fourcc("raw ");
constexpr uint32_t in24 = com::fourcc("in24");
constexpr uint32_t in32 = com::fourcc("in32");
constexpr uint32_t fl32 = com::fourcc("fl32");
constexpr uint32_t fl64 = com::fourcc("fl64");
constexpr uint32_t tmcd = com::fourcc("tmcd");
constexpr uint32_t nclc = com::fourcc("nclc"); // 'colr' type, QuickTime
constexpr uint32_t nclx = com::fourcc("nclx"); // 'colr' type, ISO (adds the full-range flag)
} // namespace Format

// Fixed sizes of the stored layouts.
// clang-format off
constexpr uint32_t kVideoSampleEntrySize = 86;   // before its extension atoms
constexpr uint32_t kSoundEntryV0Size = 36;       // extensions follow from here
constexpr uint32_t kSoundEntryV1Size = 52;
constexpr uint32_t kSoundEntryV2Size = 72;
constexpr uint32_t kTimecodeSampleEntrySize = 38;
constexpr uint32_t kMaxMoovSize = 0x8000000;     // 128 MiB: larger 'moov' atoms are refused
// clang-format on

// An atom's header as stored: 32-bit size and type, the size 1 meaning a
// 64-bit size follows (header 16 bytes), the size 0 meaning "to the end of
// the file" (top level only).
struct AtomHeader {
    uint64_t size = 0; // whole atom, header included
    uint32_t type = 0;
    uint32_t headerSize = 8; // 8, or 16 with the 64-bit size
};

// 'mvhd'. Version 1 stores the times and the duration in 64 bits.
struct MovieHeader {
    uint8_t version = 0;
    uint32_t flags = 0;
    uint64_t creationTime = 0; // seconds since 1904-01-01
    uint64_t modificationTime = 0;
    uint32_t timeScale = 0;
    uint64_t duration = 0;
    int32_t preferredRate = 0x10000; // 16.16
    int16_t preferredVolume = 0x100; // 8.8
    int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    uint32_t previewTime = 0, previewDuration = 0, posterTime = 0;
    uint32_t selectionTime = 0, selectionDuration = 0, currentTime = 0;
    uint32_t nextTrackId = 1;
};

// 'tkhd'.
struct TrackHeader {
    uint8_t version = 0;
    uint32_t flags = 0xF; // enabled, in movie, in preview, in poster
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t trackId = 0;
    uint64_t duration = 0; // movie time scale
    int16_t layer = 0;
    int16_t alternateGroup = 0;
    int16_t volume = 0; // 8.8; 0x100 for sound
    int32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    uint32_t width = 0;  // 16.16
    uint32_t height = 0; // 16.16
};

// 'mdhd'.
struct MediaHeader {
    uint8_t version = 0;
    uint32_t flags = 0;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    uint32_t timeScale = 0;
    uint64_t duration = 0; // media time scale
    uint16_t language = 0;
    uint16_t quality = 0;
};

// 'hdlr'. QuickTime fills the component type ('mhlr', 'dhlr'); ISO files leave it 0.
struct HandlerReference {
    uint8_t version = 0;
    uint32_t flags = 0;
    uint32_t componentType = 0;
    uint32_t componentSubtype = 0; // the handler: 'vide', 'soun', 'tmcd', 'mdta' ...
    uint32_t manufacturer = 0;
    uint32_t componentFlags = 0;
    uint32_t componentFlagsMask = 0;
    std::string name; // QuickTime: Pascal string; ISO: zero-terminated
};

// One 'elst' entry (version 1: 64-bit duration and media time).
struct EditListEntry {
    uint64_t segmentDuration = 0; // movie time scale
    int64_t mediaTime = 0;        // media time scale; -1 is an empty edit
    int32_t mediaRate = 0x10000;  // 16.16
};

struct EditList {
    uint8_t version = 0;
    uint32_t flags = 0;
    std::vector<EditListEntry> entries;
};

// 'fiel': count 1 progressive; count 2 with detail 1/6 (spatial), 9/14 (temporal).
struct FieldInfo {
    uint8_t fieldCount = 1;
    uint8_t fieldDetail = 0;
};

// The colour code points 'colr' stores ('nclc' and 'nclx' number them alike,
// as ITU-T H.273 does); only the ones written here are named.
// clang-format off
namespace Primaries {
constexpr uint16_t bt709 = 1;     // ITU-R BT.709: HD
constexpr uint16_t ebu3213 = 5;   // EBU Tech 3213 (BT.470 B/G): 625-line SD
constexpr uint16_t smpte170m = 6; // SMPTE 170M (SMPTE C): 525-line SD
} // namespace Primaries
namespace Transfer {
constexpr uint16_t bt709 = 1;     // ITU-R BT.709, which the SD systems share
} // namespace Transfer
namespace Matrix {
constexpr uint16_t bt709 = 1;     // ITU-R BT.709: HD
constexpr uint16_t bt601 = 6;     // ITU-R BT.601 (SMPTE 170M): SD of either line count
} // namespace Matrix
// clang-format on

// 'colr' of type 'nclc' (or 'nclx', which adds the full-range flag).
struct ColourInfo {
    uint32_t colourType = Format::nclc;
    uint16_t primaries = Primaries::bt709;
    uint16_t transferFunction = Transfer::bt709;
    uint16_t matrix = Matrix::bt709;
    bool fullRange = false; // 'nclx' only
};

struct PixelAspect {
    uint32_t hSpacing = 1;
    uint32_t vSpacing = 1;
};

// 'clap': four fractions.
struct CleanAperture {
    uint32_t widthN = 0, widthD = 1;
    uint32_t heightN = 0, heightD = 1;
    int32_t horizOffN = 0;
    uint32_t horizOffD = 1;
    int32_t vertOffN = 0;
    uint32_t vertOffD = 1;
};

// 'avcC' (ISO/IEC 14496-15 decoder configuration record).
struct AvcDecoderConfig {
    uint8_t configurationVersion = 1;
    uint8_t profileIndication = 0;
    uint8_t profileCompatibility = 0;
    uint8_t levelIndication = 0;
    uint8_t nalLengthSize = 4; // lengthSizeMinusOne + 1
    std::vector<std::vector<uint8_t>> sequenceParameterSets;
    std::vector<std::vector<uint8_t>> pictureParameterSets;
};

// A video sample entry ('stsd' entry of a 'vide' track): the 86-byte
// QuickTime image description and the extensions that follow it.
struct VideoSampleEntry {
    uint32_t format = 0;
    uint16_t dataReferenceIndex = 1;
    uint16_t version = 0;
    uint16_t revisionLevel = 0;
    uint32_t vendor = 0;
    uint32_t temporalQuality = 0;
    uint32_t spatialQuality = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t horizontalResolution = 0x480000; // 72 dpi, 16.16
    uint32_t verticalResolution = 0x480000;
    uint32_t dataSize = 0;
    uint16_t frameCount = 1;
    std::string compressorName; // at most 31 characters (Pascal string of 32 bytes)
    uint16_t depth = 24;
    int16_t colourTableId = -1;
    // extensions (present when the flag says so)
    bool hasFieldInfo = false;
    FieldInfo fieldInfo;
    bool hasColour = false;
    ColourInfo colour;
    bool hasPixelAspect = false;
    PixelAspect pixelAspect;
    bool hasCleanAperture = false;
    CleanAperture cleanAperture;
    std::vector<uint8_t> avcC; // 'avcC' payload as stored (empty when absent)
    // Further extension atoms, whole (header included), that the writer puts
    // after 'avcC' (the H.264 entry's 'uuid'); the reader leaves it empty.
    std::vector<std::vector<uint8_t>> otherExtensions;
};

// A sound sample entry: version 0 (36 bytes), 1 (52: adds the four
// per-packet values) or 2 (72: the sample rate as a double and the LPCM
// description), then extensions.
struct SoundSampleEntry {
    uint32_t format = 0;
    uint16_t dataReferenceIndex = 1;
    uint16_t version = 0;
    uint16_t revisionLevel = 0;
    uint32_t vendor = 0;
    // version 0 and 1 (version 2 stores the constants 3, 16, -2, 0, 0x10000 here)
    uint16_t channels = 0;
    uint16_t sampleSize = 16;  // bits
    int16_t compressionId = 0; // -2 for compressed and version-1 formats
    uint16_t packetSize = 0;
    double sampleRate = 0; // stored 16.16 in v0/v1, 64-bit float in v2
    // version 1
    uint32_t samplesPerPacket = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t bytesPerSample = 0;
    // version 2
    uint32_t sizeOfStructOnly = kSoundEntryV2Size;
    uint32_t constBitsPerChannel = 0;
    uint32_t formatSpecificFlags = 0; // 1 float, 2 big-endian, 4 signed integer ...
    uint32_t constBytesPerAudioPacket = 0;
    uint32_t constLPCMFramesPerAudioPacket = 0;
    // extensions
    bool hasWave = false; // 'wave' holds the ones below (QuickTime); else direct children (ISO)
    bool hasEnda = false;
    bool littleEndian = false; // 'enda' value
    std::vector<uint8_t> esds; // 'esds' payload as stored (empty when absent)
    bool hasChannelLayout = false;
    uint32_t channelLayoutTag = 0; // 'chan'
    uint32_t channelBitmap = 0;
};

// Channel layout tags of 'chan': the layout's code in the high 16 bits and
// its channel count in the low ones.
namespace ChannelLayout {
constexpr uint32_t useBitmap = 0x10000;
constexpr uint32_t mono = (100u << 16) | 1;
constexpr uint32_t stereo = (101u << 16) | 2;
constexpr uint32_t discreteInOrder = 147u << 16; // | the channel count: channels with no speaker roles
// The layout a recording's channels are stored in: mono, stereo, or discrete.
constexpr uint32_t forChannels(uint32_t channels)
{
    return channels == 1 ? mono : channels == 2 ? stereo : discreteInOrder | (channels & 0xFFFF);
}
} // namespace ChannelLayout

// Timecode flags of 'tmcd'.
namespace TimecodeFlag {
constexpr uint32_t dropFrame = 0x1;
constexpr uint32_t max24Hour = 0x2;
constexpr uint32_t negativeTimesOK = 0x4;
constexpr uint32_t counter = 0x8;
} // namespace TimecodeFlag

// The 'tmcd' sample entry (the 38-byte timecode description) and its source name.
struct TimecodeSampleEntry {
    uint16_t dataReferenceIndex = 0;
    uint32_t flags = 0;
    uint32_t timeScale = 0;
    uint32_t frameDuration = 0;
    uint8_t numberOfFrames = 0;
    std::string sourceName; // the 'name' user-data item of its source reference
};

// 'esds' contents (ISO/IEC 14496-1 ES_Descriptor with its DecoderConfig and
// DecSpecificInfo). Descriptor lengths are stored in the expandable form.
struct EsDescriptor {
    uint8_t version = 0;
    uint32_t flags = 0; // 24 bits
    uint16_t esId = 0;
    bool streamDependenceFlag = false;
    bool urlFlag = false;
    bool ocrStreamFlag = false;
    uint8_t streamPriority = 0;       // 5 bits
    uint8_t objectTypeIndication = 0; // 0x40 MPEG-4 audio
    uint8_t streamType = 0;           // the whole byte: stream type << 2 | upstream << 1 | 1 (0x15 audio)
    uint32_t bufferSizeDB = 0;        // 24 bits
    uint32_t maxBitrate = 0;
    uint32_t avgBitrate = 0;
    uint64_t decoderSpecificInfoOffset = 0;   // in the payload
    std::vector<uint8_t> decoderSpecificInfo; // the AudioSpecificConfig for AAC
};

// The leading fields of an AudioSpecificConfig (ISO/IEC 14496-3).
struct AudioSpecificConfig {
    uint8_t audioObjectType = 0;        // 2 AAC-LC, 5 SBR, 29 PS
    uint8_t samplingFrequencyIndex = 0; // 15: explicit frequency
    uint32_t samplingFrequency = 0;
    uint8_t channelConfiguration = 0;
    bool sbrPresent = false; // explicit SBR signalling (object type 5/29 or extension)
    bool psPresent = false;
    uint8_t extensionObjectType = 0;
    uint32_t extensionSamplingFrequency = 0; // the SBR output rate
};

// Movie metadata ('meta' with 'mdta' keys).
constexpr uint32_t kKeyNamespaceMdta = Handler::mdta;
constexpr const char* kKeyReel = "com.apple.proapps.reel";
constexpr const char* kKeyScene = "com.apple.proapps.scene";
constexpr const char* kKeyAngle = "com.apple.proapps.angle";
constexpr const char* kKeyShot = "com.apple.proapps.shot";
constexpr const char* kKeyLogNote = "com.apple.proapps.logNote";
constexpr uint32_t kDataTypeUtf8 = 1; // 'data' well-known type

} // namespace QT
} // namespace QMX
