// RIFF chunk ids, the PCM format record and its audio codes.
#include "RiffChunks.h"

#include <cstdio>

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
    if (channels < sizeof kMasks / sizeof kMasks[0])
        return kMasks[channels];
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
    if (extensible)
        w.u16(bits).u32(speakerMaskForChannels(channels)).bytes(kPcmSubFormat, 16);
    return image;
}

bool pcmFormatFits(uint32_t channels, uint32_t sampleRate, uint16_t bitsPerSample)
{
    const uint64_t block = uint64_t(channels) * bitsPerSample / 8;
    return channels >= 1 && channels <= 0xFFFF && block <= 0xFFFF && block * sampleRate <= 0xFFFFFFFFu;
}

uint16_t bitsForAudioCodec(uint32_t codec)
{
    switch (codec) {
    case audioPcm16:
        return 16;
    case audioPcm8:
        return 8;
    case audioPcm32:
        return 32;
    case audioPcm24:
        return 24;
    default:
        return 8;
    }
}

namespace {

// The codec the format tag and sample sizes give, before the block is checked.
uint32_t pcmCodecOfTag(const uint8_t* wave, size_t size, std::string* why)
{
    auto refuse = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return 0u;
    };
    if (!wave || size < 16)
        return refuse("it has no complete format chunk");
    const uint16_t tag = readLE16(wave), bits = readLE16(wave + 14);
    const std::string depth = std::to_string(bits) + "-bit";
    if (tag == 1) {
        if (bits == 16)
            return audioPcm16;
        if (bits == 8)
            return audioPcm8;
        return refuse(depth + " samples under the plain PCM tag are not supported");
    }
    auto refuseCoding = [&refuse](uint16_t coding) {
        if (coding == 3)
            return refuse("floating-point sound is not supported");
        char text[8];
        std::snprintf(text, sizeof text, "0x%04X", coding);
        return refuse(std::string("sound coded as format ") + text + " is not supported");
    };
    if (tag != 0xFFFE)
        return refuseCoding(tag);
    if (size < 40)
        return refuse("its extensible format record is cut short");
    // The sub-format is a format tag in the GUID's first two bytes.
    if (std::memcmp(wave + 24, kPcmSubFormat, 16) != 0) {
        if (std::memcmp(wave + 26, kPcmSubFormat + 2, 14) == 0)
            return refuseCoding(readLE16(wave + 24));
        return refuse("extensible sound other than integer PCM is not supported");
    }
    const uint16_t valid = readLE16(wave + 18);
    if (valid != 0 && valid != bits)
        return refuse(std::to_string(valid) + " valid bits in " + depth + " samples are not supported");
    switch (bits) {
    case 32:
        return audioPcm32;
    case 24:
        return audioPcm24;
    case 16:
        return audioPcm16;
    case 8:
        return audioPcm8;
    default:
        return refuse(depth + " samples are not supported");
    }
}

} // namespace

uint32_t pcmCodecOfWaveFormat(const uint8_t* wave, size_t size, std::string* why)
{
    const uint32_t codec = pcmCodecOfTag(wave, size, why);
    if (codec == 0)
        return 0;
    // Readers count samples in blocks: a block that is not one sample of
    // every channel would read as other sound than the file holds.
    const uint32_t channels = readLE16(wave + 2), blockAlign = readLE16(wave + 12), bits = readLE16(wave + 14);
    if (channels == 0 || blockAlign != channels * (bits / 8u)) {
        if (why)
            *why = "its block of " + std::to_string(blockAlign) + " bytes is not one " + std::to_string(bits) +
                   "-bit sample of each of its " + std::to_string(channels) + " channels";
        return 0;
    }
    return codec;
}

} // namespace Riff
} // namespace MediaLib
