#pragma once
// RIFF building blocks shared by the AVI and WAV readers and writers:
// little-endian fields and chunk ids as the four bytes stored in the file,
// the PCM format record and its audio codes. The big-endian forms serve the
// AIFF, DPX and Cineon files.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/ByteOrder.h"

namespace MediaLib {

// The file code's byte-order vocabulary (RIFF fields are little-endian; the
// big-endian forms serve AIFF, DPX and Cineon).
using QMX::Util::readBE16;
using QMX::Util::readBE32;
using QMX::Util::readBE64;
using QMX::Util::readLE16;
using QMX::Util::readLE32;
using QMX::Util::readLE64;
using QMX::Util::writeBE16;
using QMX::Util::writeBE32;
using QMX::Util::writeBE64;
using QMX::Util::writeLE16;
using QMX::Util::writeLE32;
using QMX::Util::writeLE64;
namespace Riff {

// A chunk id as its four stored bytes, e.g. id("00db").
struct Id {
    char b[4];
    bool operator==(const Id& o) const { return std::memcmp(b, o.b, 4) == 0; }
    bool operator!=(const Id& o) const { return !(*this == o); }
};
constexpr Id id(const char (&s)[5]) { return Id{{s[0], s[1], s[2], s[3]}}; }
inline Id idAt(const uint8_t* p) { return Id{{char(p[0]), char(p[1]), char(p[2]), char(p[3])}}; }
// "00db", "01wb", "ix00" style ids for a stream number 0..99.
Id streamId(int stream, const char (&suffix)[3]);
Id indexId(int stream);

inline void putId(uint8_t* p, const Id& i) { std::memcpy(p, i.b, 4); }

// The speaker mask of an extensible wave format for a channel count (0 past 18 channels).
uint32_t speakerMaskForChannels(uint16_t channels);
// The PCM format record (WAVEFORMATEX, or WAVEFORMATEXTENSIBLE above 16
// bits or when the speakers are asked for): 18 or 40 bytes, as the AVI
// "strf" and the WAV "fmt " chunks hold it.
std::vector<uint8_t> pcmWaveFormat(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample,
                                   bool withSpeakers = false);
// Whether such a record can say the sound: its 16-bit channel count and
// block (one sample of every channel) and its 32-bit byte rate hold them.
bool pcmFormatFits(uint32_t channels, uint32_t sampleRate, uint16_t bitsPerSample);
// Bits per sample of an audio codec in such a record (8 for any code not PCM).
uint16_t bitsForAudioCodec(uint32_t codec);
// The PCM audio codec of a format record: tag 1 at 8 or 16 bits, or the
// extensible PCM sub-format at 8 to 32 bits with no other valid bit count; 0
// for anything else (a record shorter than its kind needs included).
// With 'why', the reason a record gives no codec.
uint32_t pcmCodecOfWaveFormat(const uint8_t* record, size_t size, std::string* why = nullptr);

// Appends fields to a growing byte image.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : m_out(out) {}
    Writer& u8(uint8_t v) { m_out.push_back(v); return *this; }
    Writer& u16(uint16_t v) { grow(2); writeLE16(end(2), v); return *this; }
    Writer& u32(uint32_t v) { grow(4); writeLE32(end(4), v); return *this; }
    Writer& u64(uint64_t v) { grow(8); writeLE64(end(8), v); return *this; }
    Writer& tag(const Id& i) { grow(4); putId(end(4), i); return *this; }
    Writer& zeros(size_t n) { m_out.insert(m_out.end(), n, 0); return *this; }
    Writer& bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        m_out.insert(m_out.end(), b, b + n);
        return *this;
    }
    size_t size() const { return m_out.size(); }

private:
    void grow(size_t n) { m_out.resize(m_out.size() + n); }
    uint8_t* end(size_t n) { return m_out.data() + m_out.size() - n; }
    std::vector<uint8_t>& m_out;
};

} // namespace Riff
} // namespace MediaLib
