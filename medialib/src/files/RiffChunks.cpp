#include "RiffChunks.h"

#include "medialib/MediaFormat.h"

namespace MediaLib {
namespace Riff {

Id streamId(int stream, const char (&suffix)[3])
{
    return Id{{char('0' + (stream / 10) % 10), char('0' + stream % 10), suffix[0], suffix[1]}};
}

Id indexId(int stream) { return Id{{'i', 'x', char('0' + (stream / 10) % 10), char('0' + stream % 10)}}; }

namespace {

const uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

} // namespace

uint32_t speakerMaskForChannels(uint16_t channels)
{
    // Mono is the centre speaker; the usual layouts up to 7.1; beyond
    // them the speakers in their order, as far as the mask reaches.
    static const uint32_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
    if (channels < sizeof kMasks / sizeof kMasks[0]) return kMasks[channels];
    return channels <= 18 ? (1u << channels) - 1 : 0;
}

std::vector<uint8_t> pcmWaveFormat(uint16_t channels, uint32_t sampleRate, uint16_t bits, bool withSpeakers)
{
    const uint16_t blockAlign = uint16_t(channels * bits / 8);
    const uint32_t avgBytes = uint32_t(blockAlign) * sampleRate;
    std::vector<uint8_t> image;
    Writer w(image);
    const bool extensible = bits > 16 || withSpeakers;
    w.u16(extensible ? 0xFFFE : 1).u16(channels).u32(sampleRate).u32(avgBytes).u16(blockAlign).u16(bits);
    w.u16(extensible ? 22 : 0);
    // Valid bits, the speakers of the channels (without them other
    // tools guess a layout), and the PCM sub-format GUID.
    if (extensible) w.u16(bits).u32(speakerMaskForChannels(channels)).bytes(kPcmSubFormat, 16);
    return image;
}

uint16_t bitsForAudioCodec(uint32_t codec)
{
    switch (codec) {
    case audioPcm16: return 16;
    case audioPcm8: return 8;
    case audioPcm32: return 32;
    case audioPcm24: return 24;
    default: return 8;
    }
}

uint32_t pcmCodecOfWaveFormat(const uint8_t* wave, size_t size)
{
    if (!wave || size < 16) return 0;
    const uint16_t tag = readLE16(wave), bits = readLE16(wave + 14);
    if (tag == 1) return bits == 16 ? uint32_t(audioPcm16) : bits == 8 ? uint32_t(audioPcm8) : 0u;
    if (tag != 0xFFFE || size < 40 || std::memcmp(wave + 24, kPcmSubFormat, 16) != 0) return 0;
    const uint16_t valid = readLE16(wave + 18);
    if (valid != 0 && valid != bits) return 0;
    switch (bits) {
    case 32: return audioPcm32;
    case 24: return audioPcm24;
    case 16: return audioPcm16;
    case 8: return audioPcm8;
    default: return 0;
    }
}

} // namespace Riff
} // namespace MediaLib
