// Reader of QuickTime movies and MP4 files through the movie reader: the
// clip's format and metadata from the first video and audio tracks, and the
// byte ranges of frames, groups of pictures, AAC packets and PCM runs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "Esds.h"
#include "QtMovie.h"
#include "codeckit/quicktime.h"
#include "medialib/CoreUtil.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"
#include "medialib/OutsideCodecs.h"
#include "util/ByteOrder.h"
#include "util/TimeCode.h"

namespace MediaLib {

namespace {

using QMX::QT::AudioTrack;
using QMX::QT::Movie;
using QMX::QT::TimeCodeTrack;
using QMX::QT::VideoTrack;

std::string codeText(uint32_t code) { return com::fourccText(code); }

// The spellings each coding is accepted in, as the four bytes lie in the file.
struct VideoCoding {
    const char* spellings;
    uint32_t codec;
    int condition; // 0 none, 1 a foreign decompressor, 2 the DNxHD library
};
const VideoCoding kVideoCodings[] = {
    {"2vuy uyvy UYVY", image2vuy, 0},
    {"v210 V210 012v 012V", imageV210, 0},
    {"r210 R210 012r 012R", imageR210, 0},
    {"jpeg gepj mjpg MJPG", imageJpeg, 0},
    {"dvc_ dvcp dvpp dv5n dv5p dv1n dv1p dvh2 dvh3 dvh5 dvh6 dvhp dvhq "
     "_cvd pcvd ppvd n5vd p5vd n1vd p1vd 2hvd 3hvd 5hvd 6hvd phvd qhvd",
     imageDv, 1},
    {"apcn ncpa", imageProRes422, 1},
    {"apch hcpa", imageProRes422HQ, 1},
    {"apcs scpa", imageProRes422LT, 1},
    {"ap4h h4pa", imageProRes4444, 1},
    {"AVdn ndVA", imageDnxhd, 2},
    {"avc1 1cva", imageH264, 0},
    {"apco ocpa", imageProRes422Proxy, 1},
    {"BGRA", imageBgra, 0},
};

const VideoCoding* videoCodingOf(uint32_t type)
{
    std::string text = codeText(type);
    std::replace(text.begin(), text.end(), ' ', '_');
    for (const auto& c : kVideoCodings) {
        const std::string list = c.spellings;
        for (size_t at = 0; at + 4 <= list.size(); at += 5)
            if (list.compare(at, 4, text) == 0)
                return &c;
    }
    return nullptr;
}

enum class Pcm { None, BigEndian, LittleEndian, ByFlags, Aac };

Pcm audioCodingOf(uint32_t type)
{
    const std::string t = codeText(type);
    if (type == 0 || t == "twos" || t == "NONE")
        return Pcm::BigEndian;
    if (t == "sowt" || t == "ENON")
        return Pcm::LittleEndian;
    if (t == "raw ")
        return Pcm::ByFlags; // unsigned bytes: its flags say so
    if (t == "in24" || t == "in32" || t == "lpcm" || t == "42ni" || t == "23ni" || t == "mcpl")
        return Pcm::ByFlags;
    if (t == "mp4a" || t == "a4pm")
        return Pcm::Aac;
    return Pcm::None;
}

uint32_t pcmCodecForBits(uint32_t bits)
{
    switch (bits) {
    case 8:
        return audioPcm8;
    case 16:
        return audioPcm16;
    case 24:
        return audioPcm24;
    case 32:
        return audioPcm32;
    default:
        return audioNone;
    }
}

// Linear PCM format flags of a sound sample description.
constexpr uint32_t kPcmFloat = 0x1, kPcmBigEndian = 0x2, kPcmSigned = 0x4, kPcmNonInterleaved = 0x20;

// The media library's audio codec for the first sound track, or 0 with the
// reason: sound we cannot give as it is stored is left out, never played
// as something else (float or unsigned words as integers are full-scale noise).
uint32_t soundCodecOf(const AudioTrack& a, bool& bigEndian, std::string& why)
{
    const Pcm coding = audioCodingOf(a.sampleEntryType);
    if (coding == Pcm::Aac)
        return audioAac;
    if (coding == Pcm::None) {
        why = "sound coded as '" + codeText(a.sampleEntryType) + "' is not supported";
        return audioNone;
    }
    const uint32_t flags = a.formatFlags;
    if (flags & kPcmFloat) {
        why = "floating-point linear PCM is not supported";
        return audioNone;
    }
    if (flags & kPcmNonInterleaved) {
        why = "linear PCM with its channels one after the other is not supported";
        return audioNone;
    }
    // Samples sit in whole bytes, one frame after the other: no high- or
    // low-aligned samples in wider words.
    const uint32_t bytes = a.bitsPerSample / 8;
    if (a.bitsPerSample % 8 != 0 ||
        (a.framesPerPacket == 1 && a.bytesPerPacket != 0 && a.bytesPerPacket != bytes * a.channels)) {
        why = std::to_string(a.bitsPerSample) + "-bit linear PCM in " + std::to_string(a.bytesPerPacket) +
              "-byte frames is not supported";
        return audioNone;
    }
    const uint32_t codec = pcmCodecForBits(a.bitsPerSample);
    if (!codec) {
        why = std::to_string(a.bitsPerSample) + "-bit linear PCM is not supported";
        return audioNone;
    }
    // 8-bit samples are offset binary in the library (as in WAV); wider ones
    // are two's complement.
    const bool isSigned = flags & kPcmSigned;
    if (codec == audioPcm8 && isSigned) {
        why = "signed 8-bit linear PCM is not supported";
        return audioNone;
    }
    if (codec != audioPcm8 && !isSigned) {
        why = "unsigned " + std::to_string(a.bitsPerSample) + "-bit linear PCM is not supported";
        return audioNone;
    }
    // A single byte has no order, whatever the flags say.
    bigEndian = codec != audioPcm8 && (coding == Pcm::BigEndian || (coding == Pcm::ByFlags && (flags & kPcmBigEndian)));
    return codec;
}

bool endsWithMp4(const std::u16string& path)
{
    if (path.size() < 4)
        return false;
    std::u16string ext = path.substr(path.size() - 4);
    for (auto& c : ext)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return ext == u".mp4";
}

std::shared_ptr<IBuffer> bufferOf(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 0xFFFFFFFFu)
        return nullptr;
    auto b = MallocBuffer::createBuffer(uint32_t(size));
    if (!b || !b->data)
        return nullptr;
    std::memcpy(b->data, data, size);
    return b;
}

// 'size' bytes of the file at 'offset', or nothing.
std::shared_ptr<IBuffer> readBytes(const std::u16string& path, int64_t offset, uint32_t size)
{
    if (offset < 0 || size == 0)
        return nullptr;
    SimpleFile file(path, u"rb");
    if (!file.isOpen())
        return nullptr;
    // The size comes from the file's own tables: bytes it does not hold are
    // not allocated (up to 4 GB) only for the read to fail.
    struct stat st {};
    if (fstat(fileno(file.handle()), &st) != 0 || offset > st.st_size || size > st.st_size - offset ||
        fseeko(file.handle(), offset, SEEK_SET) != 0)
        return nullptr;
    auto b = MallocBuffer::createBuffer(size);
    if (!b || !b->data || std::fread(b->data, 1, size, file.handle()) != size)
        return nullptr;
    return b;
}

int64_t ceilDiv(int64_t a, int64_t b) { return b > 0 ? (a + b - 1) / b : 0; }

} // namespace

bool hasForeignQuickTimeCodec(uint32_t fourCC, bool compressor)
{
    namespace qt = codeckit::qt;
    if (!isQuickTimeStarted())
        return false;
    qt::ComponentDescription looking;
    looking.type = compressor ? com::fourcc("imco") : com::fourcc("imdc");
    looking.subType = fourCC;
    looking.flagsMask = 0x20000000;
    qt::Component c = 0;
    for (;;) {
        const qt::Component next = qt::findNextComponent(c, looking);
        if (next == 0 || next == c)
            return false;
        c = next;
        qt::ComponentDescription d;
        if (!qt::getComponentInfo(c, d))
            continue;
        const uint32_t m = d.manufacturer;
        const bool own = m == com::fourcc("QVNT") || (m & 0xFFFFFF) == (com::fourcc("\0QXR") & 0xFFFFFF) ||
                         m == 0x4B657947 || m == 0x44564844;
        if (!own)
            return true;
    }
}

FileParserQT::FileParserQT(const std::u16string& path) : FileParser(path) { m_flags |= flagSingleFile; }

FileParserQT::~FileParserQT() = default;

Errors::Error FileParserQT::create(const std::u16string& path, std::shared_ptr<FileParser>& out)
{
    out = std::make_shared<FileParserQT>(path);
    return out ? Errors::Success : Errors::CannotMake;
}

namespace {

// The movie, or the status it is refused with (a fragmented one with the reason logged).
Errors::Error openMovie(const std::u16string& path, std::unique_ptr<Movie>& out)
{
    int error = 0;
    out = Movie::open(u8(path), &error);
    if (!out) {
        std::fprintf(stderr, "%s: not a QuickTime or MP4 movie, or its atoms are damaged or cut short\n",
                     u8(path).c_str());
        return Errors::FileFormatError;
    }
    out->closeTrackFiles();
    if (out->fragmented) {
        // The samples lie in movie fragments, which this reader does not
        // follow: refused, rather than opened as an empty clip.
        std::fprintf(stderr,
                     "%s: a fragmented MP4 (movie fragments) is not supported; rewrite it as a plain "
                     "movie first (for example: ffmpeg -i in.mp4 -c copy out.mp4)\n",
                     u8(path).c_str());
        out.reset();
        return Errors::Unsupported;
    }
    return Errors::Success;
}

// The movie's own text items, as the clip's properties.
void copyMovieMetadata(const Movie& movie, MetaDataStore& store)
{
    static const struct {
        const char* key;
        const char16_t* property;
    } kKeys[] = {
        {QMX::QT::kKeyLogNote, u"dc:description[1]"}, {QMX::QT::kKeyReel, u"xmpDM:tapeName"},
        {QMX::QT::kKeyScene, u"xmpDM:scene"},         {QMX::QT::kKeyShot, u"xmpDM:shotName"},
        {QMX::QT::kKeyAngle, u"xmpDM:shotNumber"},
    };
    for (const auto& k : kKeys) {
        auto it = movie.metadata.find(k.key);
        if (it != movie.metadata.end())
            store.set(k.property, it->second);
    }
}

// The pictures' codec and four-character code, or Unsupported (logged when
// the coding is unknown) when no decoder here can read them.
Errors::Error pictureCodecOf(const VideoTrack& v, const std::u16string& path, ImageFormat& image)
{
    const uint32_t type = v.sampleEntryType;
    image.fourCC = __builtin_bswap32(type);
    const VideoCoding* coding = videoCodingOf(type);
    if (!coding) {
        std::fprintf(stderr, "%s: pictures coded as '%s' are not supported\n", u8(path).c_str(),
                     codeText(type).c_str());
        return Errors::Unsupported;
    }
    if (coding->condition == 1) {
        if (!hasForeignQuickTimeCodec(image.fourCC, false)) {
            if (!hasForeignQuickTimeCodec(type, false))
                return Errors::Unsupported;
            image.fourCC = type;
        }
    } else if (coding->condition == 2 && !isDNxHDCodecLoaded()) {
        return Errors::Unsupported;
    }
    image.codec = coding->codec;
    return Errors::Success;
}

// The width the pictures are shown at: their stored width, or that width
// through the pixel aspect ratio (DV's HD sizes to their full widths).
uint32_t displayWidthOf(const VideoTrack& v, uint32_t codec)
{
    const bool keep = v.width == 720 || (v.width == 1920 && v.height == 1080) || (v.width == 1280 && v.height == 720);
    // Uncompressed pictures are read row by row as stored: their width is
    // the stored one whatever shape their pixels are shown in (a wider
    // width would read each row past its end).
    const bool stored = codec < 100 || codec > 110;
    if (keep || stored || !v.hSpacing || !v.vSpacing)
        return v.width;
    if (codec == imageDv && v.height == 1080)
        return 1920;
    if (codec == imageDv && v.height == 720)
        return 1280;
    return uint32_t(std::min(double(v.width) * v.hSpacing / v.vSpacing, 65535.0));
}

// The bytes of a stored row of uncompressed pictures (0 for compressed
// ones). Samples of one size give it: rows may be padded past their pixels.
// Samples that differ in size hold bytes past their pictures, and rows are
// the codec's own, as other decoders read them; the largest sample's share
// of a row read every picture sheared.
uint32_t storedRowBytes(const VideoTrack& v, uint32_t codec, uint32_t width)
{
    if ((codec >= 100 && codec <= 110) || v.height == 0)
        return 0;
    const uint32_t own = storedRowBytesForImageCodec(codec, width);
    if (v.sizeRuns.size() > 1 && own != 0)
        return own;
    return v.largestSampleSize / v.height;
}

// The picture format of the first video track and the clip's frame count,
// or Unsupported.
Errors::Error readPictureFormat(const VideoTrack& v, const std::u16string& path, MediaFormat& f, int64_t& frameCount)
{
    f.image.orientation = 0;
    const Errors::Error e = pictureCodecOf(v, path, f.image);
    if (e != Errors::Success)
        return e;
    // Shown turned or mirrored, they would play as stored: sideways or the wrong way round.
    if (v.turnedOrMirrored) {
        std::fprintf(stderr,
                     "%s: its pictures are shown turned or mirrored (by the movie's or the track's matrix), "
                     "which is not supported\n",
                     u8(path).c_str());
        return Errors::Unsupported;
    }
    f.image.width = displayWidthOf(v, f.image.codec);
    f.image.height = v.height;
    // Uncompressed pictures are read as rows of the stored size, and no
    // frame is read or decoded past 2 GiB: such sizes are a damaged description.
    const bool stored = f.image.codec < 100 || f.image.codec > 110;
    if (stored && (f.image.width == 0 || f.image.height == 0)) {
        std::fprintf(stderr, "%s: its pictures have no size\n", u8(path).c_str());
        return Errors::Unsupported;
    }
    if (!pictureFitsAFrame(f.image.width, f.image.height)) {
        std::fprintf(stderr, "%s: its pictures are larger than 2 GiB, more than a frame can be\n", u8(path).c_str());
        return Errors::Unsupported;
    }
    f.frameDuration = v.minimumSampleDelta;
    f.frameDurationScale = v.mediaTimeScale;
    // The edit's duration comes rounded to the movie's coarser scale;
    // a frame count past the samples would only repeat the last one.
    frameCount = std::min<int64_t>(ceilDiv(v.trackDuration, v.minimumSampleDelta), v.totalSamples);
    if (frameCount == 0)
        f.image.codec = 0;
    static const uint32_t kFieldOrder[] = {1, 2, 3, 0};
    f.image.fieldOrder = kFieldOrder[std::min(std::max(v.spatialOrder, 0), 3)];
    if (f.hasFrameRate(23.976f))
        f.image.fieldOrder = 1;
    f.image.rowBytes = storedRowBytes(v, f.image.codec, f.image.width);
    return Errors::Success;
}

// The sound format of the audio tracks, all read as the first one's; sound
// that cannot be given as it is stored is left out, with the reason logged.
void readSoundFormat(const Movie& movie, const std::u16string& path, MediaFormat& f, MetaDataStore* store)
{
    const AudioTrack& a = *movie.audioTracks.front();
    f.audio.clear();
    std::string why;
    f.audio.codec = soundCodecOf(a, f.audio.bigEndian, why);
    if (f.audio.codec && a.channelLayout == AudioTrack::kUnknownLayout)
        why = "the layout of its " + std::to_string(a.channels) + " sound channels is not known";
    if (!why.empty()) {
        // The pictures open; the sound is left out, and the log says why.
        std::fprintf(stderr, "%s: sound left out: %s\n", u8(path).c_str(), why.c_str());
        f.audio.codec = 0;
    }
    if (a.trackDuration == 0 || a.mediaTimeScale == 0)
        f.audio.codec = 0;
    if (!f.audio.codec) {
        f.audio.clear();
        return;
    }
    f.audio.sampleRate = uint32_t(a.sampleRate);
    f.audio.channelCount = a.channels;
    // ISO sample entries hold a template channel count; AAC's own configuration tells.
    if (f.audio.codec == audioAac && !a.esds.empty())
        if (const uint32_t n = aacChannelsOfEsds(a.esds.data(), a.esds.size()))
            f.audio.channelCount = n;
    if (store)
        store->setInt64Text(MetaKeys::audioSampleCount, a.totalSamples);
    if (f.audio.codec != audioAac) {
        for (size_t i = 1; i < movie.audioTracks.size(); ++i) {
            const AudioTrack& b = *movie.audioTracks[i];
            // Every track's samples are read as the first one's.
            if (b.sampleEntryType != a.sampleEntryType || uint32_t(b.sampleRate) != uint32_t(a.sampleRate) ||
                b.bitsPerSample != a.bitsPerSample || b.formatFlags != a.formatFlags) {
                f.audio.clear();
                break;
            }
            f.audio.channelCount += b.channels;
        }
    }
    if (f.audio.channelCount == 0)
        f.audio.clear();
}

// The sound track's media time units in a second of playing. PCM plays one
// sample a sample duration at its description's rate, whatever the media's
// time scale says (a description of 44100 Hz in a media of 48000 units a
// second plays every sample, as ffmpeg plays it); AAC is timed by the media.
int64_t soundUnitsPerSecond(const AudioTrack& a, uint32_t codec)
{
    if (codec != audioAac && a.minimumSampleDelta != 0 && a.sampleRate >= 1.0)
        return int64_t(uint32_t(a.sampleRate)) * a.minimumSampleDelta;
    return a.mediaTimeScale;
}

// Each track's empty edits in front place it in the movie; the clip
// starts with the first picture, so the sound is read from where it
// stands against that picture (in the sound's media time units).
int64_t soundOffsetOf(const VideoTrack& v, const AudioTrack& a, int64_t unitsPerSecond)
{
    const __int128 lead = __int128(v.leadingEmpty) - a.leadingEmpty;
    const __int128 half = a.movieTimeScale / 2;
    const __int128 scaled = lead * unitsPerSecond + (lead < 0 ? -half : half);
    const __int128 offset = a.movieTimeScale ? scaled / a.movieTimeScale : 0;
    const __int128 limit = INT64_MAX / 4; // keeps clip time + offset within 64 bits
    return int64_t(std::max(-limit, std::min(limit, offset)));
}

// The time code rate of a time code track: the rate of its frames per
// second, or that rate's base when the track counts frames at another.
int timeCodeRateOf(const TimeCodeTrack& t, bool drop)
{
    if (t.frameDuration == 0)
        return 0;
    using namespace QMX::Util;
    const int r = timecodeRateFromFps(double(t.timeScale) / t.frameDuration, drop);
    int n = t.numberOfFrames;
    if (n == 29)
        n = 30;
    if (n == 23)
        n = 24;
    if (n == 59)
        n = 60;
    return n == timecodeRateCeilFps(r) ? r : timecodeBaseRate(r);
}

// The clip's start time code: the first sample of the first time code
// track, or 00:00:00:00 at the clip's own rate.
void readStartTimeCode(const Movie& movie, const std::u16string& path, const MediaFormat& f, MetaDataStore& store)
{
    if (!movie.timeCodeTracks.empty()) {
        const TimeCodeTrack& t = *movie.timeCodeTracks.front();
        const bool drop = t.flags & 1;
        store.setDropFrame(drop);
        const int64_t offset = t.offsetAtTime(0);
        if (offset > 0) {
            if (auto b = readBytes(path, offset, 4)) {
                const uint32_t frames = QMX::Util::readBE32(b->data);
                const int rate = timeCodeRateOf(t, drop);
                if (rate == QMX::Util::kRateUnknown && t.numberOfFrames > 0)
                    store.setStartTimeCodeText(u16(QMX::Util::timecodeTextAtFps(frames, t.numberOfFrames)));
                else
                    store.setStartTimeCode(QMX::Util::CTimeCode(rate, int64_t(frames), rate));
            }
        }
    }
    if (store.startTimeCodeText().empty())
        store.setStartTimeCode(QMX::Util::CTimeCode(int(f.timeCodeRate(store.isDropFrame()))));
}

} // namespace

// The movie, then its metadata, the pictures' format, the sound's format,
// the sound's place against the pictures and the start time code.
Errors::Error FileParserQT::parse(const std::shared_ptr<MetaDataStore>& store)
{
    const Errors::Error opened = openMovie(m_path, m_movie);
    if (opened != Errors::Success)
        return m_status = opened;

    m_soundOffset = 0;
    MediaFormat f = m_format;
    if (store)
        store->readMediaFormat(f);
    f.image.codec = 0;
    f.audio.codec = 0;
    f.container = endsWithMp4(m_path) ? containerMp4 : containerMov;
    if (store)
        copyMovieMetadata(*m_movie, *store);

    m_frameCount = -1;
    if (!m_movie->videoTracks.empty()) {
        const Errors::Error e = readPictureFormat(*m_movie->videoTracks.front(), m_path, f, m_frameCount);
        if (e != Errors::Success)
            return m_status = e;
        if (store) {
            store->setClipFrameCount(m_frameCount);
            store->loadXmpFromFile();
        }
    }
    if (!m_movie->audioTracks.empty())
        readSoundFormat(*m_movie, m_path, f, store.get());
    if (f.image.codec && f.audio.codec)
        m_soundOffset = soundOffsetOf(*m_movie->videoTracks.front(), *m_movie->audioTracks.front(),
                                      soundUnitsPerSecond(*m_movie->audioTracks.front(), f.audio.codec));

    if (store)
        store->writeMediaFormat(f);
    m_format = f;
    if (store)
        readStartTimeCode(*m_movie, m_path, f, *store);
    return m_status = Errors::Success;
}

Errors::Error FileParserQT::duration(MediaTime& out)
{
    if (!m_movie)
        return Errors::Refused;
    if (m_format.image.codec && !m_movie->videoTracks.empty()) {
        const VideoTrack& v = *m_movie->videoTracks.front();
        const int64_t d = MediaTime(v.trackDuration, v.mediaTimeScale).inScale(m_format.frameDurationScale);
        const int64_t fd = m_format.frameDuration;
        out = MediaTime(fd > 0 ? std::min(ceilDiv(d, fd), std::max<int64_t>(m_frameCount, 0)) * fd : d,
                        m_format.frameDurationScale);
        return Errors::Success;
    }
    if (m_format.audio.codec && !m_movie->audioTracks.empty()) {
        const AudioTrack& a = *m_movie->audioTracks.front();
        const int64_t rate = int64_t(a.sampleRate);
        if (rate <= 0)
            return Errors::Refused;
        // AAC counts packets; their samples are the packets' durations.
        const int64_t samples = m_format.audio.codec == audioAac
                                    ? MediaTime(a.trackDuration, a.mediaTimeScale).inScale(rate)
                                    : a.totalSamples;
        out = MediaTime(samples, rate);
        return Errors::Success;
    }
    return Errors::Refused;
}

void FileParserQT::readVideo(const MediaTime& t, ReadResult& r, int groupFlag)
{
    r.clear();
    if (!m_format.image.codec || !m_movie || m_movie->videoTracks.empty()) {
        r.status = Errors::Refused;
        return;
    }
    const VideoTrack& v = *m_movie->videoTracks.front();
    const int64_t fd = m_format.frameDuration;
    if (fd <= 0 || t.scale <= 0) {
        r.status = Errors::ReadFailed;
        return;
    }
    const int64_t n = (t.scale == m_format.frameDurationScale ? t.value : t.inScale(m_format.frameDurationScale)) / fd;
    if (n < 0 || n >= v.totalSamples) {
        r.status = Errors::ReadFailed;
        return;
    }
    r.isFileName = 0;
    r.frameNumber = n;
    r.bufferSizeHint = v.largestSampleSize;
    auto add = [&](int64_t offset, uint32_t size, int64_t display) {
        r.offsets.push_back(offset);
        r.sizes.push_back(size);
        r.displayIndexes.push_back(display);
    };
    if (m_format.image.codec == imageH264) {
        // Pictures are located by their decode order: the group [p, q) of
        // samples from the sync sample at or before n to the next one.
        const int64_t next = v.nextSyncSample(n);
        const int64_t q = next < 0 ? std::min<int64_t>(v.totalSamples, std::max<int64_t>(m_frameCount, n + 1)) : next;
        const int64_t p = std::max<int64_t>(v.previousSyncSample(n), 0);
        r.groupStart = p;
        r.groupLength = uint32_t(q - p);
        if (v.minimumSampleDelta)
            r.heldBackFrames = uint32_t(std::min<int64_t>(
                (v.largestCompositionOffset - v.smallestCompositionOffset) / v.minimumSampleDelta, 30));
        if (groupFlag) {
            for (int64_t i = p; i < q; ++i) {
                const int64_t offset = v.sampleOffset(i);
                if (offset < 0) {
                    r.clear();
                    r.status = Errors::ReadFailed;
                    return;
                }
                add(offset, v.sampleSize(i), v.displayIndex(i));
            }
        } else {
            add(v.sampleOffset(n), v.sampleSize(n), v.displayIndex(n));
        }
    } else {
        add(v.offsetAtTime(n), v.sizeAtTime(n), n);
    }
    if (r.offsets.back() < 0) {
        r.clear();
        r.status = Errors::ReadFailed;
        return;
    }
    r.count = uint32_t(r.offsets.size());
    r.duration = MediaTime(int64_t(r.count) * fd, m_format.frameDurationScale).inScale(t.scale);
    r.status = Errors::Success;
}

void FileParserQT::readAudio(const MediaTime& t, ReadResult& r)
{
    r.clear();
    if (!m_format.audio.codec || !m_movie || m_movie->audioTracks.empty()) {
        r.status = Errors::Refused;
        return;
    }
    const AudioTrack& a = *m_movie->audioTracks.front();
    if (t.scale <= 0 || a.minimumSampleDelta == 0) {
        r.status = Errors::ReadFailed;
        return;
    }
    const int64_t units = soundUnitsPerSecond(a, m_format.audio.codec);
    const double scaled = double(t.value) * double(units) / double(t.scale);
    if (t.scale != units && !(scaled > -9.0e18 && scaled < 9.0e18)) {
        r.status = Errors::ReadFailed;
        return;
    }
    const int64_t clipTime = t.scale == units ? t.value : int64_t(scaled);
    if (clipTime < 0 || clipTime > INT64_MAX / 2) {
        r.status = Errors::ReadFailed;
        return;
    }
    // The clip's time is the pictures'; the sound track's own time runs
    // ahead of it (sound that started earlier) or behind it (later).
    const int64_t m = clipTime + m_soundOffset;
    if (m >= a.trackDuration) {
        r.status = Errors::ReadFailed;
        return;
    }
    const bool aac = m_format.audio.codec == audioAac;
    // Before the sound starts, or in an empty edit: silence up to the sound,
    // no more than a read of sound would give.
    int64_t editLeft = 0;
    const int64_t media = m < 0 ? -1 : a.mediaTimeForTrackTime(m, &editLeft);
    if (media < 0) {
        const int64_t span = m < 0 ? -m : editLeft; // media time; PCM counts samples
        const int64_t silent = aac ? std::min<int64_t>(span, a.minimumSampleDelta)
                                   : std::min<int64_t>(ceilDiv(span, a.minimumSampleDelta), int64_t(a.sampleRate));
        if (silent <= 0) {
            r.status = Errors::ReadFailed;
            return;
        }
        r.count = uint32_t(silent);
        r.duration = silent;
        r.status = Errors::Success;
        return;
    }
    if (aac) {
        // The packet whose span holds the time; what it decodes to before
        // that time is counted out (the encoder's priming, or a sound that
        // starts inside a packet against the pictures).
        int64_t into = 0;
        const int64_t sample = a.sampleForTime(media, true, &into);
        const int64_t offset = a.sampleOffset(sample);
        // Past the last packet (an edit longer than the media): the sound has ended.
        if (offset < 0 || a.sampleForTime(media, false) >= a.totalSamples) {
            r.status = Errors::ReadFailed;
            return;
        }
        r.offsets.push_back(offset);
        r.sizes.push_back(a.sampleSize(sample));
        r.count = a.minimumSampleDelta;
        r.duration = a.minimumSampleDelta;
        r.leadingSamples = uint32_t(std::min<int64_t>(std::max<int64_t>(into, 0), UINT32_MAX));
        r.status = Errors::Success;
        return;
    }
    const int64_t s = m / a.minimumSampleDelta;
    int64_t c = int64_t(a.sampleRate);
    for (const auto& track : m_movie->audioTracks) {
        const int64_t offset = track->offsetAtTime(s);
        if (offset < 0) {
            r.clear();
            r.status = Errors::ReadFailed;
            return;
        }
        r.offsets.push_back(offset);
        c = std::min(c, track->contiguousSamples(s));
    }
    AudioFormat one = m_format.audio;
    one.channelCount = 1;
    const uint32_t bytes = one.bytesPerSampleFrame();
    if (c <= 0 || bytes == 0) {
        r.clear();
        r.status = Errors::ReadFailed;
        return;
    }
    for (const auto& track : m_movie->audioTracks)
        r.sizes.push_back(uint32_t(bytes * track->channels * c));
    r.count = uint32_t(c);
    r.duration = c;
    r.status = Errors::Success;
}

bool FileParserQT::videoDecoderSetup(VideoDecoderSetup& out)
{
    if (m_format.image.codec != imageH264 || !m_movie || m_movie->videoTracks.empty())
        return false;
    const VideoTrack& v = *m_movie->videoTracks.front();
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!v.avcConfig(data, size))
        return false;
    out.parameterSets = bufferOf(data, size);
    out.firstSample = readBytes(m_path, v.sampleOffset(0), v.sampleSize(0));
    out.status = 0;
    return true;
}

bool FileParserQT::videoCodecConfig(std::shared_ptr<IBuffer>& out)
{
    if (!m_movie || m_movie->videoTracks.empty())
        return false;
    const auto& d = m_movie->videoTracks.front()->description;
    out = bufferOf(d.data(), d.size());
    return bool(out);
}

bool FileParserQT::audioCodecConfig(std::shared_ptr<IBuffer>& out)
{
    if (m_format.audio.codec != audioAac || !m_movie || m_movie->audioTracks.empty())
        return false;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!m_movie->audioTracks.front()->esdsConfig(data, size))
        return false;
    out = bufferOf(data, size);
    return bool(out);
}

} // namespace MediaLib
