// Reader of single-track MXF files (one essence track per file, as editing
// systems write them): Motion JPEG or DNxHD video, or PCM sound, and the
// other files of the same clip beside them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "MxfReader.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"
#include "medialib/OutsideCodecs.h"
#include "util/TimeCode.h"

namespace MediaLib {

namespace {

// The essence container of VC-3 in clip wrapping (the registry version byte is not compared).
const Mxf::UL kVc3ClipWrapped = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                                 0x0D, 0x01, 0x03, 0x01, 0x02, 0x11, 0x02, 0x00};

struct DnxhdLabel {
    uint8_t byte13; // 06.0E.2B.34.04.01.01.0A.04.01.02.02.71.xx.00.00
    int compressionId;
    uint32_t fieldOrder;
};
const DnxhdLabel kDnxhdLabels[] = {{0x01, 1235, 1}, {0x07, 1241, 2}, {0x10, 1250, 1}};

bool sameLabel(const Mxf::UL& a, const Mxf::UL& b)
{
    for (int i = 0; i < 16; ++i)
        if (i != 7 && a[i] != b[i])
            return false;
    return true;
}

// round(a * b / c) for non-negative a and positive b, c, without overflow.
int64_t scaleRounded(int64_t a, int64_t b, int64_t c)
{
    const __int128 num = __int128(a) * b;
    return int64_t((num * 2 + c) / (__int128(c) * 2));
}

std::string stem(const std::filesystem::path& p) { return p.stem().string(); }

// The clip's base name from a file name without extension: "InterviewV" ->
// "Interview", "InterviewA2" -> "Interview", "ClipA12" -> "Clip"; none otherwise.
bool baseName(const std::string& name, std::string& out)
{
    const size_t n = name.size();
    if (n >= 1 && name[n - 1] == 'V') {
        out = name.substr(0, n - 1);
        return true;
    }
    if (n >= 3 && name[n - 3] == 'A' && name[n - 2] == '1' && name[n - 1] >= '0' && name[n - 1] <= '9') {
        out = name.substr(0, n - 3);
        return true;
    }
    if (n >= 2 && name[n - 2] == 'A' && name[n - 1] >= '1' && name[n - 1] <= '9') {
        out = name.substr(0, n - 2);
        return true;
    }
    return false;
}

} // namespace

// ---- MXFParser ------------------------------------------------------------------

MXFParser::MXFParser(const std::u16string& path) : m_reader(new Mxf::Reader(u8(path))) {}

MXFParser::~MXFParser() = default;

bool MXFParser::ok() const { return m_reader->ok(); }
const Mxf::FileInfo& MXFParser::info() const { return m_reader->info(); }

int MXFParser::dnxhdCompressionId() const
{
    const Mxf::UL& coding = info().pictureCoding;
    for (const auto& l : kDnxhdLabels) {
        const Mxf::UL label = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01,     0x01, 0x0A,
                               0x04, 0x01, 0x02, 0x02, 0x71, l.byte13, 0x00, 0x00};
        if (Mxf::equalUL(coding, label))
            return l.compressionId;
    }
    return 0;
}

uint32_t MXFParser::vc3FieldOrder() const
{
    const int id = dnxhdCompressionId();
    for (const auto& l : kDnxhdLabels)
        if (l.compressionId == id)
            return l.fieldOrder;
    return 0;
}

bool MXFParser::isVc3ClipWrapped() const { return sameLabel(info().essenceContainer, kVc3ClipWrapped); }

std::string MXFParser::trackName() const { return info().trackName; }

int64_t MXFParser::essenceUnit(int64_t n) const
{
    const Mxf::FileInfo& i = info();
    const Mxf::Rational& clip = i.editRate;
    const Mxf::Rational& ess = i.essenceRate.valid() ? i.essenceRate : clip;
    return scaleRounded(n, int64_t(ess.numerator) * clip.denominator, int64_t(clip.numerator) * ess.denominator);
}

// The bytes of edit unit n. The unit is first taken to the essence's own
// rate (sound is indexed per sample) and the bytes are found at that
// position; a sound unit spans every sample up to the next edit unit.
bool MXFParser::frameLocation(int64_t n, int64_t& offset, int64_t& size) const
{
    const Mxf::FileInfo& i = info();
    const Mxf::EssenceLayout& L = m_reader->layout();
    if (n < 0 || !i.editRate.valid() || L.dataStart < 0)
        return false;
    const int64_t m = essenceUnit(n);
    if (m < 0 || (i.essenceDuration > 0 && m >= i.essenceDuration))
        return false;

    if (!L.elementOffsets.empty()) { // one element per edit unit
        if (n >= int64_t(L.elementOffsets.size()))
            return false;
        offset = L.elementOffsets[size_t(n)];
        size = L.elementSizes[size_t(n)];
        return true;
    }
    const int64_t end = L.dataStart + L.dataLength;
    // Positions past the essence end the read before any product can overflow.
    auto within = [&](int64_t units, int64_t bytes) { return __int128(units) * bytes < __int128(L.dataLength); };
    if (i.essence == Mxf::Essence::Pcm) {
        const int64_t bytes = i.blockAlign ? i.blockAlign : L.unitByteCount;
        if (bytes <= 0 || !within(m, bytes))
            return false;
        int64_t next = std::max(essenceUnit(n + 1), m + 1);
        if (i.essenceDuration > 0)
            next = std::min(next, i.essenceDuration);
        next = std::min(next, m + L.dataLength / bytes + 1);
        offset = L.dataStart + m * bytes;
        size = (next - m) * bytes;
    } else if (L.unitByteCount > 0) {
        if (!within(m, L.unitByteCount))
            return false;
        offset = L.dataStart + m * int64_t(L.unitByteCount);
        size = L.unitByteCount;
    } else if (!L.unitOffsets.empty()) {
        if (m >= int64_t(L.unitOffsets.size()) - 1) {
            Mxf::logFailure("frameNumber < numFrameOffsets - 1", "FileParserMXF", __LINE__);
            return false;
        }
        offset = L.dataStart + L.unitOffsets[size_t(m)];
        size = L.unitOffsets[size_t(m) + 1] - L.unitOffsets[size_t(m)];
    } else {
        return false;
    }
    if (offset >= end || size <= 0)
        return false;
    size = std::min(size, end - offset);
    return true;
}

// ---- FileParserMXF --------------------------------------------------------------

FileParserMXF::FileParserMXF(const std::u16string& path) : FileParser(path) { m_flags |= flagSingleFile; }

FileParserMXF::~FileParserMXF() = default;

Errors::Error FileParserMXF::create(const std::u16string& path, std::shared_ptr<FileParser>& out)
{
    out = std::make_shared<FileParserMXF>(path);
    return out ? Errors::Success : Errors::CannotMake;
}

bool FileParserMXF::hasVideo() const { return m_mxf && m_mxf->info().videoTracks > 0; }

Errors::Error FileParserMXF::parse(const std::shared_ptr<MetaDataStore>& store)
{
    m_mxf.reset(new MXFParser(m_path));
    if (!m_mxf->ok())
        return m_status = Errors::Unsupported;
    const Mxf::FileInfo& info = m_mxf->info();
    // Every later division uses the edit rate and every product the lengths:
    // a file without a usable rate, or with lengths no recording has, is not a clip.
    constexpr int64_t kMaxUnits = int64_t(1) << 40;
    constexpr int32_t kMaxRateTerm = 1 << 20;
    if (!info.editRate.valid() || info.editRate.numerator > kMaxRateTerm || info.editRate.denominator > kMaxRateTerm ||
        info.trackDuration < 0 || info.trackDuration > kMaxUnits || info.essenceDuration < 0 ||
        info.essenceDuration > kMaxUnits || info.startTimecode > kMaxUnits)
        return m_status = Errors::Unsupported;

    MediaFormat f = m_format;
    if (store)
        store->readMediaFormat(f);
    f.container = containerMxf;
    f.image.codec = 0;
    f.audio.codec = 0;
    f.frameDuration = info.editRate.denominator;
    f.frameDurationScale = info.editRate.numerator;

    int64_t frameCount = -1, sampleCount = -1;
    if (hasVideo()) {
        switch (info.essence) {
        case Mxf::Essence::MotionJpeg:
            f.image.codec = imageJpeg;
            f.image.fourCC = 0x4D4A5047; // 'MJPG'
            break;
        case Mxf::Essence::Dnxhd:
            if (!isDNxHDCodecLoaded())
                return m_status = Errors::Unsupported;
            f.image.codec = imageDnxhd;
            f.image.fourCC = 0x4156646E; // 'AVdn'
            break;
        default:
            return m_status = Errors::Unsupported;
        }
        f.image.width = info.storedWidth;
        // VC-3 codes 1080 lines in 1088 stored rows: the picture is the rows
        // the file says show, where it says so.
        f.image.height =
            info.displayHeight > 0 && info.displayHeight < info.storedHeight ? info.displayHeight : info.storedHeight;
        frameCount = info.trackDuration;
        if (m_mxf->isVc3ClipWrapped()) {
            f.image.fieldOrder = m_mxf->vc3FieldOrder();
        } else {
            f.image.fieldOrder = info.frameLayout == 0 ? 1u : info.frameLayout == 1 ? 2u : 0u;
            if (f.image.fieldOrder != 1)
                f.image.height *= 2; // the stored height is one field's
        }
    } else {
        if (info.essence != Mxf::Essence::Pcm)
            return m_status = Errors::Unsupported;
        switch (info.quantizationBits) {
        case 8:
            f.audio.codec = audioPcm8;
            break;
        case 16:
            f.audio.codec = audioPcm16;
            break;
        case 24:
            f.audio.codec = audioPcm24;
            break;
        case 32:
            f.audio.codec = audioPcm32;
            break;
        default:
            // Opened without a codec the clip would be silent with no reason given.
            std::fprintf(stderr, "%s: sound of %u bits a sample is not supported\n", u8(m_path).c_str(),
                         info.quantizationBits);
            return m_status = Errors::Unsupported;
        }
        // The descriptor's channels, as its block align counts them (a file
        // without a channel count holds one); numbers that disagree would
        // read the interleaved samples as other channels than they are.
        const uint32_t channels = info.channelCount ? info.channelCount : 1;
        if (f.audio.codec && info.blockAlign && info.blockAlign != channels * (info.quantizationBits / 8)) {
            std::fprintf(stderr, "%s: sound of %u channels of %u bits in blocks of %u bytes is not supported\n",
                         u8(m_path).c_str(), channels, info.quantizationBits, info.blockAlign);
            return m_status = Errors::Unsupported;
        }
        f.audio.channelCount = channels;
        const Mxf::Rational& sampling = info.audioSamplingRate;
        f.audio.sampleRate = sampling.valid() ? uint32_t(sampling.numerator / sampling.denominator) : 0;
        // Samples are located a second at a time: sound of less than one
        // sample a second has no rate to read it at.
        if (f.audio.sampleRate == 0) {
            std::fprintf(stderr, "%s: sound sampled %d/%d times a second is not supported\n", u8(m_path).c_str(),
                         sampling.numerator, sampling.denominator);
            return m_status = Errors::Unsupported;
        }
        // The track counts edit units; the clip counts samples.
        sampleCount = scaleRounded(info.trackDuration, int64_t(info.editRate.denominator) * f.audio.sampleRate,
                                   info.editRate.numerator);
    }

    if (store) {
        if (frameCount >= 0)
            store->setClipFrameCount(frameCount);
        if (sampleCount >= 0)
            store->setInt64Text(MetaKeys::audioSampleCount, sampleCount);
        if (info.startTimecode > 0) {
            uint32_t rate =
                rateCodeForFrameRate(uint32_t(f.frameDuration), uint32_t(f.frameDurationScale), info.dropFrame, -1);
            // Sound tracks may count in samples; the timecode then runs at its own base.
            if (rate == 0 && info.timecodeBase > 0)
                rate = rateCodeForFrameRate(1, info.timecodeBase, info.dropFrame, -1);
            if (rate == 0 && info.timecodeBase > 0)
                store->setStartTimeCodeText(u16(QMX::Util::timecodeTextAtFps(info.startTimecode, info.timecodeBase)));
            else
                store->setStartTimeCode(QMX::Util::CTimeCode(int(rate), info.startTimecode, int(rate)));
        }
        store->writeMediaFormat(f);
    }
    m_format = f;
    return m_status = Errors::Success;
}

Errors::Error FileParserMXF::duration(MediaTime& out)
{
    if (!m_mxf || !m_mxf->ok() || m_status != Errors::Success)
        return Errors::Refused;
    const Mxf::FileInfo& info = m_mxf->info();
    out = MediaTime(info.trackDuration * info.editRate.denominator, info.editRate.numerator);
    return Errors::Success;
}

void FileParserMXF::locate(const MediaTime& t, ReadResult& r, bool video)
{
    r.clear();
    if (!m_mxf || hasVideo() != video) {
        r.status = Errors::Refused;
        return;
    }
    const Mxf::Rational& rate = m_mxf->info().editRate;
    if (t.scale <= 0 || t.value < 0 || !rate.valid()) {
        r.status = Errors::ReadFailed;
        return;
    }
    const int64_t n = int64_t(__int128(t.value) * rate.numerator / t.scale / rate.denominator);
    int64_t offset = 0, size = 0;
    if (!m_mxf->frameLocation(n, offset, size) || size > int64_t(UINT32_MAX)) {
        r.status = Errors::ReadFailed;
        return;
    }
    int64_t units = 1;
    const Mxf::FileInfo& info = m_mxf->info();
    if (!video && info.essence == Mxf::Essence::Pcm && info.audioSamplingRate.valid() &&
        int64_t(rate.numerator) * info.audioSamplingRate.denominator ==
            int64_t(info.audioSamplingRate.numerator) * rate.denominator) {
        // Sound whose edit unit is one sample is read a tenth of a second at
        // a time (while the samples lie together), not a sample per read.
        const int64_t end = std::min(n + std::max<int64_t>(rate.numerator / rate.denominator / 10, 1),
                                     std::max(info.trackDuration, n + 1));
        for (int64_t last = end - 1; last > n; last = n + (last - n) / 2) {
            int64_t lastOffset = 0, lastSize = 0;
            if (m_mxf->frameLocation(last, lastOffset, lastSize) &&
                lastOffset + lastSize - offset <= int64_t(UINT32_MAX) && lastOffset == offset + size * (last - n)) {
                units = last - n + 1;
                size = lastOffset + lastSize - offset;
                break;
            }
        }
    }
    r.frameNumber = n;
    r.duration = int64_t(__int128(rate.denominator) * units * t.scale / rate.numerator);
    r.offsets.push_back(offset);
    r.sizes.push_back(uint32_t(size));
    if (video) {
        r.count = 1;
    } else {
        const uint32_t align = m_mxf->info().blockAlign;
        r.count = align ? uint32_t(size / align) : 0;
    }
    r.status = Errors::Success;
}

void FileParserMXF::readVideo(const MediaTime& t, ReadResult& r, int) { locate(t, r, true); }
void FileParserMXF::readAudio(const MediaTime& t, ReadResult& r) { locate(t, r, false); }

void FileParserMXF::companionFiles(std::vector<std::u16string>& out)
{
    namespace fs = std::filesystem;
    if (!m_mxf || !m_mxf->ok())
        return;
    const Mxf::FileInfo& info = m_mxf->info();
    const size_t total = size_t(std::max(0, info.videoTracks) + std::max(0, info.audioTracks));
    size_t count = 1; // this file
    const fs::path self(u8(m_path));
    std::string base;
    const bool byName = baseName(stem(self), base);
    std::error_code ec;
    fs::directory_iterator it(self.parent_path().empty() ? fs::path(".") : self.parent_path(), ec), end;
    for (; !ec && it != end && count < total; it.increment(ec)) {
        if (it->is_directory(ec))
            continue;
        const fs::path p = it->path();
        if (fs::equivalent(p, self, ec))
            continue;
        if (byName) {
            std::string other;
            if (!baseName(stem(p), other) || other != base)
                continue;
        } else {
            std::string ext = p.extension().string();
            for (auto& c : ext)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (ext != ".mxf")
                continue;
            MXFParser candidate(u16(p.string()));
            if (!candidate.ok() || std::memcmp(candidate.info().materialPackageUid, info.materialPackageUid, 32) != 0)
                continue;
        }
        out.push_back(u16(p.string()));
        ++count;
    }
}

uint16_t FileParserMXF::audioChannelMask() const
{
    if (!m_mxf)
        return 0;
    const std::string name = m_mxf->trackName();
    if (name.size() < 2 || name[0] != 'A' || name.size() > 3)
        return 0;
    int k = 0;
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        k = k * 10 + (name[i] - '0');
    }
    // Channels 1 to 16 only: anything else would shift out of the mask.
    return k >= 1 && k <= 16 ? uint16_t(1u << (k - 1)) : 0;
}

} // namespace MediaLib
