// Reader of AVI files: locates frames and sound from the index in memory.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AviParser.h"
#include "RiffChunks.h"
#include "XmpFiles.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"
#include "util/ByteOrder.h"
#include "util/TimeCode.h"

namespace MediaLib {

namespace {

struct FourCCCode {
    const char* text;
    uint32_t codec;
};

// Both byte orders of every code, compared with the bytes as stored, except
// where the reversed code names a layout of its own: "YVYU" (Y V Y U) and
// 'yuv2' (Y U Y V, chroma signed) read as UYVY would swap luma and chroma.
const FourCCCode kVideoCodes[] = {
    {"UYVY", image2vuy}, {"uyvy", image2vuy}, {"HDYC", image2vuy}, {"hdyc", image2vuy}, {"2vuy", image2vuy},
    {"CYDH", image2vuy}, {"cydh", image2vuy}, {"v210", imageV210}, {"V210", imageV210}, {"012v", imageV210},
    {"012V", imageV210}, {"r210", imageR210}, {"R210", imageR210}, {"012r", imageR210}, {"012R", imageR210},
    {"MJPG", imageJpeg}, {"mjpg", imageJpeg}, {"GPJM", imageJpeg}, {"gpjm", imageJpeg},
};

uint32_t videoCodecOf(const uint8_t code[4])
{
    for (const auto& c : kVideoCodes)
        if (std::memcmp(c.text, code, 4) == 0)
            return c.codec;
    return 0;
}

// Whether two streams start at the same time: dwStart counts each stream's
// units of dwScale/dwRate seconds. A stream without a usable rate times its
// start only when it is 0.
bool sameStart(const AVIParser::StreamRecord& a, const AVIParser::StreamRecord& b)
{
    if (a.start() == 0 || b.start() == 0)
        return a.start() == b.start();
    if (a.scale() == 0 || a.rate() == 0 || b.scale() == 0 || b.rate() == 0)
        return false;
    using Wide = unsigned __int128;
    return Wide(a.start()) * a.scale() * b.rate() == Wide(b.start()) * b.scale() * a.rate();
}

} // namespace

FileParserAvi::FileParserAvi(const std::u16string& path) : FileParser(path), m_parser(new AVIParser(path))
{
    m_flags |= flagSingleFile;
}

FileParserAvi::~FileParserAvi() = default;

Errors::Error FileParserAvi::create(const std::u16string& path, std::shared_ptr<FileParser>& out)
{
    out = std::make_shared<FileParserAvi>(path);
    return out ? Errors::Success : Errors::CannotMake;
}

Errors::Error FileParserAvi::parse(const std::shared_ptr<MetaDataStore>& store)
{
    if (m_parsed)
        return m_status = Errors::Success;
    // Refused, never opened as something it is not: say why.
    auto refuse = [this](const char* reason) {
        std::fprintf(stderr, "%s: %s\n", u8(m_path).c_str(), reason);
        return m_status = Errors::Unsupported;
    };
    if (!m_parser->parse())
        return refuse("not an AVI file, or its headers are damaged or cut short");
    MediaFormat f = m_format;
    if (store)
        store->readMediaFormat(f);
    f.image.codec = 0;
    f.audio.codec = 0;
    f.container = containerAvi;

    const AVIParser::StreamRecord* video = m_parser->stream(m_parser->videoStream());
    if (video) {
        const uint8_t* bitmap = m_parser->bitmapInfo();
        uint8_t code[4];
        if (!bitmap || !m_parser->videoFourCC(code))
            return refuse("its picture stream has no picture format");
        f.image.orientation = 0;
        f.image.fourCC = QMX::Util::readBE32(code);
        f.image.codec = videoCodecOf(code);
        const int32_t width = int32_t(readLE32(bitmap + 4));
        const int32_t height = int32_t(readLE32(bitmap + 8));
        // Uncompressed 32-bit RGB (compression 0) is BGRA; its rows run
        // bottom-up unless the height is negative.
        if (f.image.codec == 0 && readLE32(bitmap + 16) == 0 && readLE16(bitmap + 14) == 32) {
            f.image.codec = imageBgra;
            f.image.orientation = height > 0 ? 1 : 0;
        }
        // Frame time and size must be usable: a zero scale, rate, width or
        // height is a damaged header, not a clip.
        if (f.image.codec == 0)
            return refuse("its picture coding is not supported");
        if (width <= 0 || height == 0 || height == INT32_MIN || video->scale() == 0 || video->rate() == 0)
            return refuse("its picture has no size or no frame rate");
        f.image.width = uint32_t(width);
        f.image.height = uint32_t(height < 0 ? -height : height);
        if (!pictureFitsAFrame(f.image.width, f.image.height))
            return refuse("its picture is larger than 2 GiB, more than a frame can be");
        const uint32_t sizeImage = readLE32(bitmap + 20);
        // Rows may be padded beyond the codec's own size, never shorter:
        // some writers declare the unpadded image size (w*h*20/8 for 'v210'
        // whose rows are padded to 128 bytes).
        const uint32_t natural = storedRowBytesForImageCodec(f.image.codec, f.image.width);
        uint32_t row = (f.image.codec < 100 || f.image.codec > 110) ? sizeImage / f.image.height : 0;
        // Padded rows only when the frames hold them: an image size larger
        // than the frames (other readers ignore the field) would read each
        // row past its end.
        int64_t firstOffset = 0;
        uint32_t firstSize = 0;
        bool notKey = false;
        if (row > natural && m_parser->locateFrame(0, firstOffset, firstSize, notKey) &&
            uint64_t(firstSize) < uint64_t(row) * f.image.height)
            row = 0;
        row = std::max(row, natural);
        f.image.rowBytes = row == rowBytesForImageCodec(f.image.codec, f.image.width) ? 0 : row;
        f.frameDuration = video->scale();
        f.frameDurationScale = video->rate();
        if (store) {
            store->setClipFrameCount(int64_t(video->unitCount()));
            Xmp::load(u8(m_path), *store);
        }
    }

    const AVIParser::StreamRecord* audio = m_parser->stream(m_parser->audioStream());
    if (audio) {
        const uint8_t* wave = m_parser->waveFormat();
        if (!wave)
            return refuse("its sound stream has no sound format");
        const uint16_t channels = readLE16(wave + 2), align = readLE16(wave + 12);
        const uint32_t rate = readLE32(wave + 4);
        const uint32_t codec = Riff::pcmCodecOfWaveFormat(wave, m_parser->waveFormatSize());
        // Sample positions are counted in blocks: a zero block or rate cannot be read.
        if (codec == 0)
            return refuse("its sound is not linear PCM of a depth and block size that are read");
        if (channels == 0 || rate == 0 || align == 0)
            return refuse("its sound has no channels, no sample rate or no block size");
        f.audio.codec = codec;
        f.audio.channelCount = channels;
        f.audio.sampleRate = rate;
        if (store)
            store->setInt64Text(MetaKeys::audioSampleCount, int64_t(audio->unitCount()));
    }

    // Each stream starts dwStart of its own units into the movie; reads count
    // from each stream's first unit, so sound and pictures keep their timing
    // only when both start at the same time.
    if (video && audio && !sameStart(*video, *audio)) {
        std::fprintf(stderr, "%s: its sound and pictures start at different times (stream starts %u and %u)\n",
                     u8(m_path).c_str(), video->start(), audio->start());
        return m_status = Errors::Unsupported;
    }

    m_format = f;
    if (store) {
        store->writeMediaFormat(f);
        std::u16string start = store->value(MetaKeys::startTimecode);
        if (!start.empty()) {
            const bool drop = store->timeFormat().empty()
                                  ? start.find(u';') != std::u16string::npos
                                  : QMX::Util::timecodeRateIsDropFrame(store->timeCodeFormat().rate);
            store->setDropFrame(drop);
        } else {
            store->setStartTimeCode(QMX::Util::CTimeCode(int(f.timeCodeRate(store->isDropFrame()))));
        }
    }
    m_parsed = true;
    return m_status = Errors::Success;
}

void FileParserAvi::readVideo(const MediaTime& t, ReadResult& r, int)
{
    if (!m_parsed || m_format.image.codec == 0 || m_format.frameDuration <= 0 || t.scale <= 0) {
        r.status = Errors::Refused;
        return;
    }
    int64_t index;
    if (t.scale == m_format.frameDurationScale)
        index = t.value / m_format.frameDuration;
    else
        index = int64_t(__int128(t.value) * m_format.frameDurationScale / (__int128(m_format.frameDuration) * t.scale));
    int64_t offset = 0;
    uint32_t size = 0;
    bool notKey = false;
    r.offsets.clear();
    r.sizes.clear();
    r.displayIndexes.clear();
    if (t.value < 0 || !m_parser->locateFrame(index, offset, size, notKey)) {
        r.status = Errors::ReadFailed;
        return;
    }
    const AVIParser::StreamRecord* video = m_parser->stream(m_parser->videoStream());
    r.frameNumber = index;
    r.count = 1;
    r.duration = MediaTime(m_format.frameDuration, m_format.frameDurationScale).inScale(t.scale);
    r.bufferSizeHint = video->bufferSize();
    r.isFileName = 0;
    if (size == 0 || size > video->bufferSize()) {
        r.status = Errors::InvalidPath;
        return;
    }
    // An index entry that points past the end of the file (a cut file) locates nothing.
    if (offset < 0 || offset + int64_t(size) > m_parser->fileSize()) {
        r.status = Errors::ReadFailed;
        return;
    }
    r.offsets.push_back(offset);
    r.sizes.push_back(size);
    r.status = Errors::Success;
}

void FileParserAvi::readAudio(const MediaTime& t, ReadResult& r)
{
    if (!m_parsed || m_format.audio.codec == 0 || t.scale <= 0) {
        r.status = Errors::Refused;
        return;
    }
    const AVIParser::StreamRecord* audio = m_parser->stream(m_parser->audioStream());
    // Sample frames are blocks, nSamplesPerSec of them a second; the stream
    // header's dwRate/dwScale is the same rate unless a writer counted bytes.
    const double at = double(m_format.audio.sampleRate) * double(t.value) / double(t.scale);
    r.offsets.clear();
    r.sizes.clear();
    r.displayIndexes.clear();
    int64_t offset = 0;
    uint32_t bytes = 0;
    if (!(at >= 0 && at < 4294967296.0) || !m_parser->locateAudio(uint64_t(uint32_t(at)), offset, bytes) ||
        offset + int64_t(bytes) > m_parser->fileSize()) {
        r.status = Errors::ReadFailed;
        return;
    }
    const uint16_t align = readLE16(m_parser->waveFormat() + 12);
    r.offsets.push_back(offset);
    r.sizes.push_back(bytes);
    r.count = bytes / align;
    r.duration = int64_t(uint32_t(double(t.scale) * double(r.count) / double(m_format.audio.sampleRate)));
    r.bufferSizeHint = audio->bufferSize();
    r.isFileName = 0;
    r.frameNumber = int64_t(uint32_t(at));
    r.status = Errors::Success;
}

Errors::Error FileParserAvi::duration(MediaTime& out)
{
    if (!m_parsed)
        return Errors::Refused;
    const AVIParser::StreamRecord* video = m_parser->stream(m_parser->videoStream());
    if (!video || m_format.frameDuration <= 0) {
        out = MediaTime(0, m_format.frameDurationScale);
        return Errors::Success;
    }
    MediaTime value(int64_t(video->unitCount()) * int64_t(video->scale()), int64_t(video->rate()));
    int64_t v = value.inScale(m_format.frameDurationScale);
    const int64_t fd = m_format.frameDuration;
    v = (v + fd - 1) / fd * fd;
    out = MediaTime(v, m_format.frameDurationScale);
    return Errors::Success;
}

} // namespace MediaLib
