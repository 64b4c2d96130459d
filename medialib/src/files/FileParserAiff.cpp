// Reader of uncompressed AIFF files: "COMM" gives the format, "SSND" where
// the big-endian samples start; reads locate at most one second of samples.
#include <algorithm>
#include <cstring>

#include "PcmFiles.h"
#include "RiffChunks.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"

namespace MediaLib {

using Riff::id;
using Riff::idAt;

// ---- AiffParser ------------------------------------------------------------------

bool AiffParser::parse()
{
    m_frames = -1;
    m_firstSample = -1;
    m_channels = m_sampleSize = 0;
    ScanFile file(m_path);
    uint8_t head[18];
    if (!file.read(0, head, 12) || idAt(head) != id("FORM"))
        return refuse("not an AIFF file");
    if (idAt(head + 8) == id("AIFC"))
        return refuse("AIFF-C files are not supported");
    if (idAt(head + 8) != id("AIFF"))
        return refuse("not an AIFF file");
    // Chunks past the FORM chunk's end (a second "SSND" or "COMM") are not
    // the file's once its sound is found, as other readers leave them; a
    // FORM size too small to hold the sound is forgiven.
    const int64_t formEnd = 8 + int64_t(readBE32(head + 4));
    int64_t ssndEnd = -1;
    int64_t pos = 12;
    while (pos + 8 <= file.size && !(pos >= formEnd && m_frames >= 0 && m_firstSample >= 0)) {
        if (!file.read(pos, head, 8))
            return false;
        const uint32_t size = readBE32(head + 4);
        const int64_t payload = pos + 8;
        if (idAt(head) == id("COMM")) {
            if (size < 18 || !file.read(payload, head, 18))
                return false;
            m_channels = readBE16(head);
            m_sampleSize = readBE16(head + 6);
            std::memcpy(m_rate, head + 8, 10);
            if (m_sampleSize % 8 != 0)
                return refuse("samples of other than whole bytes are not supported");
            m_frames = readBE32(head + 2);
        } else if (idAt(head) == id("SSND")) {
            if (size < 8 || !file.read(payload, head, 8))
                return refuse("its sound data chunk is cut short");
            if (readBE32(head + 4) != 0)
                return refuse("sound data in aligned blocks is not supported");
            // Samples that would start past the chunk's own bytes are not
            // there: refused rather than opened as sound of no length.
            if (uint64_t(readBE32(head)) > uint64_t(size) - 8)
                return refuse("its sound data starts past the end of its chunk");
            m_firstSample = payload + 8 + int64_t(readBE32(head));
            ssndEnd = std::min<int64_t>(payload + int64_t(size), file.size);
        }
        pos = payload + int64_t(size) + (size & 1);
    }
    if (m_frames < 0 || m_firstSample < 0)
        return m_frames == 0 && m_channels != 0;
    // Never more frames than the sound chunk holds: a cut file reads to its end.
    const uint32_t b = bytesPerFrame();
    if (b == 0)
        return false;
    const int64_t held = m_firstSample <= ssndEnd ? (ssndEnd - m_firstSample) / b : 0;
    m_frames = std::min(m_frames, held);
    return true;
}

uint32_t AiffParser::sampleRateOf(const uint8_t x[10])
{
    // Sign 0 and exponents 0x4000..0x401E (2 Hz to below 2^31 Hz) only:
    // any other shift would be undefined or the rate meaningless.
    const uint16_t exponent = readBE16(x);
    if (exponent < 0x4000 || exponent > 0x401E)
        return 0;
    const uint32_t m = readBE32(x + 2);
    const unsigned shift = 30u - (exponent & 0xFFu);
    uint32_t rate = shift ? (m >> shift) + ((m >> (shift - 1)) & 1u) : m;
    return rate;
}

uint32_t AiffParser::sampleRate() const { return sampleRateOf(m_rate); }

bool AiffParser::locate(int64_t s, int64_t& offset, int64_t& remaining) const
{
    if (s < 0 || s >= m_frames || m_firstSample < 0)
        return false;
    offset = m_firstSample + s * int64_t(bytesPerFrame());
    remaining = m_frames - s;
    return true;
}

// ---- FileParserAiff --------------------------------------------------------------

FileParserAiff::FileParserAiff(const std::u16string& path) : FileParserPcm(path, std::make_unique<AiffParser>(u8(path)))
{}

Errors::Error FileParserAiff::create(const std::u16string& path, std::shared_ptr<FileParser>& out)
{
    out = std::make_shared<FileParserAiff>(path);
    return out ? Errors::Success : Errors::CannotMake;
}

bool FileParserAiff::soundFormat(AudioFormat& out, int32_t& container, std::string& why) const
{
    const AiffParser& aiff = static_cast<const AiffParser&>(*m_scanner);
    switch (aiff.sampleSize()) {
    case 32:
        out.codec = audioPcm32;
        break;
    case 24:
        out.codec = audioPcm24;
        break;
    case 16:
        out.codec = audioPcm16;
        break;
    case 8:
        // AIFF's bytes are two's complement; the library's 8-bit sound is
        // offset binary (as in WAV), so they would play as noise.
        why = "signed 8-bit AIFF samples are not supported";
        return false;
    default:
        why = std::to_string(aiff.sampleSize()) + "-bit AIFF samples are not supported";
        return false;
    }
    out.channelCount = aiff.channels();
    out.sampleRate = aiff.sampleRate();
    out.bigEndian = true;
    container = containerAiff;
    return true;
}

} // namespace MediaLib
