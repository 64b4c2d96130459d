// Reader of PCM WAVE files: the chunk scan finds the format and the sample
// chunks; reads locate at most one second of samples.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "PcmFiles.h"
#include "RiffChunks.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"

namespace MediaLib {

using Riff::id;
using Riff::idAt;

namespace {

// Most chunks a scan records; a file of millions of tiny chunks is not a recording.
constexpr size_t kMaxChunks = 65536;

} // namespace

// ---- WAVParser -------------------------------------------------------------------

bool WAVParser::parse()
{
    m_chunks.clear();
    m_formatSize = 0;
    std::memset(m_format, 0, sizeof m_format);
    ScanFile file(m_path);
    uint8_t head[12];
    if (!file.read(0, head, 12))
        return refuse("not a WAV file");
    if (idAt(head) == id("RF64"))
        return refuse("RF64 (64-bit WAV) files are not supported");
    if (idAt(head) != id("RIFF") || idAt(head + 8) != id("WAVE"))
        return refuse("not a WAV file");
    // Bytes past the RIFF chunk's end are not the file's: once the sound is
    // found, chunks there (a second "data", a "LIST") are left alone, as
    // other readers leave them. Before that, a writer that never finished
    // its RIFF size is forgiven.
    const int64_t riffEnd = 8 + int64_t(readLE32(head + 4));
    int64_t pos = 12;
    int64_t end = file.size; // the end of the list being walked
    int64_t outerEnd = -1;   // where the file's walk continues after a "wavl" list
    bool overrun = false;    // a chunk before the end claimed more than its list holds
    while (m_chunks.size() < kMaxChunks) {
        if (pos + 8 > end) {
            if (outerEnd < 0)
                break;
            pos = end + (end & 1);
            end = outerEnd;
            outerEnd = -1;
            continue;
        }
        if (outerEnd < 0 && pos >= riffEnd && m_formatSize != 0 && !m_chunks.empty())
            break;
        if (!file.read(pos, head, 8))
            break;
        const uint32_t size = readLE32(head + 4);
        const int64_t payload = pos + 8;
        // A chunk that claims more than the file holds is read as far as it goes.
        const int64_t bytes = std::min<int64_t>(size, end - payload);
        if (int64_t(size) > bytes)
            overrun = true;
        const Riff::Id kind = idAt(head);
        if (kind == id("fmt ")) {
            m_formatSize = uint32_t(std::min<int64_t>(bytes, 40));
            std::memset(m_format, 0, sizeof m_format);
            if (!file.read(payload, m_format, m_formatSize))
                m_formatSize = 0;
        } else if (kind == id("data")) {
            // A recording whose file was never finished keeps the sizes it
            // was opened with: an empty sample chunk where the RIFF chunk
            // ends, and its samples after it to the end of the file.
            if (size == 0 && outerEnd < 0 && payload >= riffEnd && end > payload) {
                m_chunks.push_back({false, payload, uint64_t(end - payload)});
                break;
            }
            m_chunks.push_back({false, payload, uint64_t(bytes)});
        } else if (kind == id("slnt")) {
            uint8_t count[4];
            if (bytes >= 4 && file.read(payload, count, 4))
                m_chunks.push_back({true, payload + 4, uint64_t(blockAlign()) * readLE32(count)});
        } else if (kind == id("wavl") && outerEnd < 0) {
            // A wave list holds "data" and "slnt" chunks: walk into it.
            outerEnd = end;
            end = payload + bytes;
            pos = payload;
            continue;
        }
        pos = payload + int64_t(size) + (size & 1);
    }
    // Without a sample chunk the file would open as silence of no length;
    // a chunk whose size runs past the file is the usual cause.
    if (m_chunks.empty())
        return refuse(overrun ? "a chunk claims more bytes than the file holds and no sound data chunk is found"
                              : "it holds no sound data chunk");
    return true;
}

uint16_t WAVParser::channels() const { return readLE16(m_format + 2); }
uint32_t WAVParser::sampleRate() const { return readLE32(m_format + 4); }
uint16_t WAVParser::blockAlign() const { return readLE16(m_format + 12); }
uint16_t WAVParser::bitsPerSample() const { return readLE16(m_format + 14); }

uint32_t WAVParser::bytesPerFrame() const
{
    const uint32_t align = blockAlign();
    return align != 0 && align == uint32_t(channels()) * (bitsPerSample() / 8u) ? align : 0;
}

int64_t WAVParser::sampleCount() const
{
    const uint32_t b = bytesPerFrame();
    if (b == 0)
        return 0;
    uint64_t bytes = 0;
    for (const Chunk& c : m_chunks)
        bytes += c.bytes / b;
    return int64_t(std::min<uint64_t>(bytes, INT64_MAX));
}

bool WAVParser::locate(int64_t s, int64_t& offset, int64_t& remaining) const
{
    const uint32_t b = bytesPerFrame();
    if (b == 0 || s < 0)
        return false;
    int64_t before = 0;
    for (const Chunk& c : m_chunks) {
        const int64_t frames = int64_t(c.bytes / b);
        if (s < before + frames) {
            if (c.silence)
                return false; // no bytes to read for silence
            offset = c.position + (s - before) * int64_t(b);
            remaining = before + frames - s;
            return true;
        }
        before += frames;
    }
    return false;
}

// ---- FileParserPcm ---------------------------------------------------------------

namespace {

// The sample index of a time at a sample rate; false before 0 or beyond reach.
bool sampleAt(const MediaTime& t, uint32_t rate, int64_t& s)
{
    if (t.scale <= 0 || t.value < 0)
        return false;
    if (t.scale == int64_t(rate)) {
        s = t.value;
        return true;
    }
    const double v = double(t.value) * double(rate) / double(t.scale);
    if (!(v < 9.0e18))
        return false;
    s = int64_t(v);
    return true;
}

} // namespace

FileParserPcm::FileParserPcm(const std::u16string& path, std::unique_ptr<PcmScanner> scanner)
    : FileParser(path), m_scanner(std::move(scanner))
{
    m_flags |= flagSingleFile;
}

FileParserPcm::~FileParserPcm() = default;

Errors::Error FileParserPcm::parse(const std::shared_ptr<MetaDataStore>& store)
{
    if (m_parsed) {
        if (store)
            store->writeMediaFormat(m_format);
        return m_status = Errors::Success;
    }
    MediaFormat f = m_format;
    if (store)
        store->readMediaFormat(f);
    // A file is refused, never read as other sound than it holds; the log says why.
    auto refuse = [this](const std::string& why) {
        std::fprintf(stderr, "%s: %s\n", u8(m_path).c_str(), why.c_str());
        return m_status = Errors::Unsupported;
    };
    if (!m_scanner->parse())
        return refuse(m_scanner->refusal().empty() ? "not a sound file this reader knows" : m_scanner->refusal());
    AudioFormat sound;
    int32_t container = 0;
    std::string why;
    if (!soundFormat(sound, container, why) || sound.codec == 0)
        return refuse(why.empty() ? "its sample format is not supported" : why);
    // Sample positions are counted in frames: a frame size that disagrees
    // with the channels and bits, or no rate, cannot be read.
    if (sound.channelCount == 0 || m_scanner->bytesPerFrame() == 0)
        return refuse("its frame size does not agree with its channels and sample size");
    if (sound.sampleRate == 0)
        return refuse("it gives no usable sample rate");
    if (uint64_t(sound.sampleRate) * m_scanner->bytesPerFrame() > kMaxSecondBytes)
        return refuse("a second of its sound is larger than a read can be");
    f.image.codec = 0;
    f.audio = sound;
    f.container = container;
    m_format = f;
    if (store) {
        store->writeMediaFormat(f);
        store->setInt64Text(MetaKeys::audioSampleCount, m_scanner->sampleCount());
    }
    m_parsed = true;
    return m_status = Errors::Success;
}

void FileParserPcm::readAudio(const MediaTime& t, ReadResult& r)
{
    const uint32_t rate = m_format.audio.sampleRate, frame = m_scanner->bytesPerFrame();
    if (!m_parsed || m_format.audio.codec == 0) {
        r.status = Errors::Refused;
        return;
    }
    int64_t s = 0, offset = 0, remaining = 0;
    if (!sampleAt(t, rate, s) || !m_scanner->locate(s, offset, remaining)) {
        r.status = Errors::ReadFailed;
        return;
    }
    const int64_t n = std::min<int64_t>(remaining, rate);
    r.offsets.assign(1, offset);
    r.sizes.assign(1, uint32_t(n * frame));
    r.displayIndexes.clear();
    r.count = uint32_t(n);
    r.duration = MediaTime(n, int64_t(rate)).inScale(t.scale);
    r.bufferSizeHint = rate * frame;
    r.isFileName = 0;
    r.frameNumber = s;
    r.status = Errors::Success;
}

Errors::Error FileParserPcm::duration(MediaTime& out)
{
    if (!m_parsed)
        return Errors::Refused;
    out = MediaTime(m_scanner->sampleCount(), m_format.audio.sampleRate);
    return Errors::Success;
}

// ---- FileParserWav ---------------------------------------------------------------

FileParserWav::FileParserWav(const std::u16string& path) : FileParserPcm(path, std::make_unique<WAVParser>(u8(path))) {}

Errors::Error FileParserWav::create(const std::u16string& path, std::shared_ptr<FileParser>& out)
{
    out = std::make_shared<FileParserWav>(path);
    return out ? Errors::Success : Errors::CannotMake;
}

bool FileParserWav::soundFormat(AudioFormat& out, int32_t& container, std::string& why) const
{
    const WAVParser& wave = static_cast<const WAVParser&>(*m_scanner);
    out.codec = Riff::pcmCodecOfWaveFormat(wave.format(), wave.formatSize(), &why);
    out.channelCount = wave.channels();
    out.sampleRate = wave.sampleRate();
    out.bigEndian = false;
    container = containerWav;
    return true;
}

} // namespace MediaLib
