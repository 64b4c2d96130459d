// What the QuickTime and MP4 writers share: aspect, field and colour
// settings of the picture, the linear PCM description, the clip's metadata
// items, the timecode track and the XMP of the finished file.
#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "MovieWriters.h"
#include "StoredPictures.h"
#include "XmpFiles.h"
#include "medialib/FourCC.h"
#include "medialib/OutsideCodecs.h"
#include "medialib/MetaData.h"
#include "util/TimeCode.h"

namespace MediaLib {
namespace Movie {

namespace qt = QMX::QT;

namespace {

constexpr uint32_t kVendor = fourCC("QVNT");

struct ImageForm {
    uint32_t codec;
    uint32_t type; // 0: by height and rate
    const char* name;
};

const ImageForm kImageForms[] = {
    {image2vuy, fourCC("2vuy"), "Uncompressed 8-Bit YUV"},
    {imageV210, fourCC("v210"), "Uncompressed 10-Bit YUV"},
    {imageBgra, fourCC("BGRA"), "Uncompressed 32-Bit RGB"},
    {imageR210, fourCC("r210"), "Uncompressed 10-Bit RGB"},
    {imageJpeg, fourCC("jpeg"), "Motion JPEG"},
    {imageDv, 0, "DVCPRO"},
    {imageProRes422, fourCC("apcn"), "ProRes 422"},
    {imageProRes422HQ, fourCC("apch"), "ProRes 422 HQ"},
    {imageProRes422LT, fourCC("apcs"), "ProRes 422 LT"},
    {imageProRes4444, fourCC("ap4h"), "ProRes 4444"},
    {imageProRes422Proxy, fourCC("apco"), "ProRes 422 Proxy"},
};

uint32_t pcmBits(uint32_t codec)
{
    switch (codec) {
    case audioPcm16: return 16;
    case audioPcm32: return 32;
    case audioPcm24: return 24;
    default: return 0;
    }
}

} // namespace

void aspectPair(const MediaFormat& f, uint32_t& a, uint32_t& b)
{
    if (f.image.width == 720 && (f.image.height == 486 || f.image.height == 480)) {
        a = 9, b = 10;
    } else if (f.image.width == 720 && f.image.height == 576) {
        a = 16, b = 15;
    } else if (f.image.codec != imageDv) {
        a = 1, b = 1;
    } else if (f.image.height == 1080 && !f.hasFrameRate(25.0f) && !f.hasFrameRate(50.0f)) {
        a = 32, b = 27;
    } else {
        a = 4, b = 3;
    }
}

uint16_t storedHeight(const MediaFormat& f)
{
    if (f.image.codec == imageDv && f.image.width == 720 && f.image.height == 486) return 480;
    return uint16_t(f.image.height);
}

void fieldInformation(const MediaFormat& f, uint8_t out[2])
{
    out[0] = 2;
    if (f.image.fieldOrder == 2) {
        out[1] = 9;
    } else if (f.image.fieldOrder == 3) {
        out[1] = 14;
    } else {
        out[0] = 1;
        out[1] = 0;
    }
}

void setEncodedSize(qt::VideoSampleEntry& e, uint32_t encodedWidth, uint32_t cleanWidth, uint16_t height, uint32_t a,
                    uint32_t b)
{
    if (encodedWidth > 0xFFFF) return;
    e.width = uint16_t(encodedWidth);
    e.height = height;
    e.hasCleanAperture = true;
    e.cleanAperture = {cleanWidth, 1, height, 1, 0, 1, 0, 1};
    e.hasPixelAspect = true;
    e.pixelAspect = {a, b};
}

namespace {

// The tracks, descriptions and metadata of a movie whose storage was just
// made: Success, or the first step's failure.
int openTracks(Recording& r, int created, const MediaFormat& f, const std::shared_ptr<MediaStream>& stream,
               const OpenSteps& steps, const qt::SoundSampleEntry* soundEntry)
{
    if (created != qt::noErr) return Errors::FileFormatError;
    r.videoTrack = r.storage.newTrack(steps.trackWidth << 16, uint32_t(storedHeight(f)) << 16, 0);
    if (stream) addClipMetadata(r.storage, *stream->metadata());
    r.videoMedia = r.storage.newMedia(r.videoTrack, qt::Handler::vide, r.timeScale);
    if (!r.videoMedia) return Errors::FileFormatError;
    const int described = steps.describeImage();
    if (described != Errors::Success) return described;
    if (r.storage.beginMediaEdits(r.videoMedia) != qt::noErr) return Errors::FileFormatError;

    r.audioPosition = MediaTime(0, f.audio.sampleRate ? f.audio.sampleRate : 48000);
    if (soundEntry) {
        r.audioTrack = r.storage.newTrack(0, 0, 0x100);
        r.audioMedia = r.storage.newMedia(r.audioTrack, qt::Handler::soun, f.audio.sampleRate);
        if (!r.audioMedia) return Errors::FileFormatError;
        r.soundDescription = qt::sampleEntryBytes(*soundEntry);
        if (r.storage.beginMediaEdits(r.audioMedia) != qt::noErr) return Errors::FileFormatError;
    }
    if (!openTimecodeTrack(r)) return Errors::FileFormatError;
    return Errors::Success;
}

} // namespace

int openRecording(std::unique_ptr<Recording>& movie, const std::string& path, const Flavour& flavour,
                  const MediaFormat& f, const std::shared_ptr<MediaStream>& stream, const OpenSteps& steps)
{
    // The sample entry's 16-bit width and height, the track's 16.16 size and
    // the sound entry's channel count hold what is recorded, or the take is
    // refused before the file is made: cut, they would say another picture.
    // So do the movie's 32-bit time scale and the timecode's frame duration.
    const bool sound = f.audio.codec && f.audio.channelCount;
    if (f.image.width > 0xFFFF || f.image.height > 0xFFFF || steps.trackWidth > 0xFFFF ||
        (sound && f.audio.channelCount > 0xFFFF) || f.frameDurationScale > 0xFFFFFFFFll ||
        f.frameDuration > 0xFFFFFFFFll)
        return Errors::TooLargeForFile;
    if (!wholePixelPairs(f.image)) return Errors::Unsupported;
    // Sound the movie cannot describe is refused before the file is made:
    // afterwards the take would leave a file no tool opens.
    qt::SoundSampleEntry soundEntry;
    if (sound) {
        const int sounded = steps.describeSound(soundEntry);
        if (sounded != Errors::Success) return sounded;
    }
    movie = std::make_unique<Recording>();
    Recording& r = *movie;
    const int created = r.create(path, flavour.kind, f);
    if (!r.storage.isOpen()) {
        movie.reset();
        return flavour.noStorage;
    }
    // A file made but not opened as a movie is taken away again: closed as
    // it stands it would keep a header no tool opens.
    const int opened = openTracks(r, created, f, stream, steps, sound ? &soundEntry : nullptr);
    if (opened != Errors::Success) {
        r.storage.closeStorage();
        std::remove(path.c_str());
        movie.reset();
    }
    return opened;
}

bool imageDescription(const MediaFormat& f, qt::VideoSampleEntry& out)
{
    if (f.image.width == 0 || f.image.width > 0xFFFF || f.image.height == 0 || f.image.height > 0xFFFF) return false;
    for (const ImageForm& form : kImageForms) {
        if (form.codec != f.image.codec) continue;
        const uint32_t type = form.type ? form.type : imageCodecToFourCC(f);
        if (!type) return false;
        out = qt::VideoSampleEntry();
        out.format = type;
        out.vendor = kVendor;
        out.width = uint16_t(f.image.width);
        out.height = storedHeight(f);
        out.compressorName = form.name;
        return true;
    }
    return false;
}

uint32_t dvFrameType(const uint8_t* data, size_t size)
{
    // A 25 Mb/s frame is 120,000 (525 lines) or 144,000 bytes (625 lines);
    // 50 Mb/s frames carry two such channels. The first DIF block is the
    // header section: its fourth byte says 625 lines (top bit), its fifth
    // the application (1: the professional 25 Mb/s variant).
    constexpr size_t kDv25Frame525 = 120000, kDv50Frame525 = 240000;
    if (!data || size < kDv25Frame525 || (data[0] & 0xE0) != 0) return 0;
    const bool lines625 = (data[3] & 0x80) != 0;
    const size_t dv25 = lines625 ? 144000 : kDv25Frame525;
    if (size >= (lines625 ? 288000 : kDv50Frame525)) return lines625 ? fourCC("dv5p") : fourCC("dv5n");
    if (size < dv25) return 0;
    if (!lines625) return fourCC("dvc ");
    return (data[4] & 0x07) == 1 ? fourCC("dvpp") : fourCC("dvcp");
}

uint32_t pcmFrameBytes(const AudioFormat& audio) { return pcmBits(audio.codec) / 8 * audio.channelCount; }

bool linearPcmDescription(const AudioFormat& audio, qt::SoundSampleEntry& out)
{
    const uint32_t bits = pcmBits(audio.codec);
    if (!bits || audio.channelCount == 0 || audio.sampleRate == 0) return false;
    out = qt::SoundSampleEntry();
    out.format = qt::Format::lpcm;
    out.version = 2;
    out.vendor = kVendor;
    out.channels = uint16_t(audio.channelCount);
    out.sampleRate = double(audio.sampleRate);
    out.constBitsPerChannel = bits;
    out.formatSpecificFlags = audio.bigEndian ? 6 : 4; // signed integer, in the samples' byte order
    out.constBytesPerAudioPacket = audio.channelCount * bits / 8;
    out.constLPCMFramesPerAudioPacket = 1;
    // Without a layout readers guess one for the channel count.
    out.hasChannelLayout = true;
    out.channelLayoutTag = qt::ChannelLayout::forChannels(audio.channelCount);
    return true;
}

void addClipMetadata(qt::MovieStorage& storage, const MetaDataStore& store)
{
    storage.addMetadataItem(qt::kKeyLogNote, u8(store.description()));
    storage.addMetadataItem(qt::kKeyReel, u8(store.tapeName()));
    storage.addMetadataItem(qt::kKeyScene, u8(store.scene()));
    storage.addMetadataItem(qt::kKeyShot, u8(store.shotName()));
    storage.addMetadataItem(qt::kKeyAngle, u8(store.shotNumber()));
}

bool openTimecodeTrack(Recording& r)
{
    r.timecodeTrack = r.storage.newTrack(0, 0, 0);
    r.timecodeMedia = r.storage.newMedia(r.timecodeTrack, qt::Handler::tmcd, r.storage.timeScale());
    if (!r.timecodeMedia) return false;
    r.storage.setTrackEnabled(r.timecodeTrack, true);
    return r.storage.beginMediaEdits(r.timecodeMedia) == qt::noErr;
}

int finishTimecodeTrack(Recording& r, const MetaDataStore& store, const MediaFormat& format)
{
    if (!r.timecodeMedia) return qt::invalidMediaErr;
    const QMX::Util::CTimeCode start = store.startTimeCode();
    const bool drop = QMX::Util::timecodeRateIsDropFrame(start.rate);
    const int fps = QMX::Util::timecodeRateCeilFps(start.rate);
    qt::TimecodeSampleEntry entry;
    entry.dataReferenceIndex = 0; // every field but the definition stays 0
    entry.flags = drop ? qt::TimecodeFlag::dropFrame : 0;
    entry.timeScale = uint32_t(format.frameDurationScale);
    entry.frameDuration = uint32_t(format.frameDuration);
    entry.numberOfFrames = uint8_t(fps);
    entry.sourceName = "time";
    const std::vector<uint8_t> description = qt::sampleEntryBytes(entry);
    const int frames = start.rate ? start.toFrames(start.rate, false) : 0;
    uint8_t sample[4];
    qt::writeBE32(sample, uint32_t(frames));
    const uint64_t duration = r.storage.movieDuration();
    int result = duration > 0 && duration <= 0xFFFFFFFFull
                     ? r.storage.addMediaSample(r.timecodeMedia, sample, 4, 0, uint32_t(duration), description, 1, 0, 0)
                     : qt::paramErr;
    const int ended = r.storage.endMediaEdits(r.timecodeMedia);
    if (result == qt::noErr) result = ended;
    if (result == qt::noErr) result = r.storage.insertMediaIntoTrack(r.timecodeTrack);
    // Only pictures that are in the movie refer to it.
    if (result == qt::noErr && r.videoTrack && r.storage.mediaDuration(r.videoMedia) > 0)
        result = r.storage.addTrackReference(r.videoTrack, r.timecodeTrack, fourCC("tmcd"));
    return result;
}

int Recording::create(const std::string& path, qt::MovieStorage::Kind kind, const MediaFormat& format)
{
    const int made = storage.create(path, kind);
    if (made != qt::noErr) return made;
    if (format.frameDurationScale <= 0 || format.frameDurationScale > 0xFFFFFFFFll) return qt::paramErr;
    timeScale = uint32_t(format.frameDurationScale);
    storage.setTimeScale(timeScale);
    return qt::noErr;
}

int64_t Recording::lastFrameDuration(const MediaFormat& format) const
{
    if (!audioMedia) return format.frameDuration;
    const int64_t untilSoundEnds = audioPosition.inScale(timeScale) - int64_t(storage.mediaDuration(videoMedia));
    // Sound that stopped at or before the picture's start (a recording
    // stopped between a frame's picture and its sound) must not cost the
    // picture: it keeps one frame.
    return untilSoundEnds > 0 ? untilSoundEnds : format.frameDuration;
}

int Recording::addPcm(const MediaData& d, const AudioFormat& audio, int64_t samples)
{
    std::shared_ptr<IBuffer> b = d.buffer(0);
    const uint32_t frameBytes = audio.codec == audioPcm8 ? audio.channelCount : pcmFrameBytes(audio);
    if (!b || !b->data || !frameBytes || samples <= 0) return qt::noErr;
    const uint64_t count = std::min<uint64_t>(uint64_t(samples), b->size / frameBytes);
    if (count == 0) return qt::noErr;
    return storage.addMediaSample(audioMedia, b->data, uint32_t(count * frameBytes), 0, 1, soundDescription,
                                  uint32_t(count), 0, 0);
}

int Recording::finish(const std::shared_ptr<MediaStream>& stream, const MediaFormat& format, int error)
{
    auto keep = [&error](int result) {
        if (error == qt::noErr) error = result;
    };
    held = HeldFrame();
    bool holdsSamples = false;
    for (auto media : {std::make_pair(videoMedia, videoTrack), std::make_pair(audioMedia, audioTrack)}) {
        if (!media.first) continue;
        keep(storage.endMediaEdits(media.first));
        // A track that never got a sample (the take ended before its first
        // sound, or its first picture) stays out of the movie, which then
        // plays with what the other tracks hold.
        if (storage.mediaDuration(media.first) > 0) {
            holdsSamples = true;
            keep(storage.insertMediaIntoTrack(media.second));
        }
    }
    // The movie is written whatever failed before (the last picture not
    // taken, a track not put in): what reached the file stays playable.
    if (timecodeMedia && stream)
        keep(finishTimecodeTrack(*this, *stream->metadata(), format));
    else if (timecodeMedia)
        keep(storage.endMediaEdits(timecodeMedia));
    keep(storage.addMovieToStorage());
    keep(storage.closeStorage());
    // A movie that none of the take reached is no take: it goes, and the
    // close says the movie was not written.
    if (!holdsSamples) {
        std::remove(storage.path().c_str());
        return 32;
    }
    if (error != qt::noErr) return 32;
    if (stream) putClipXmp(storage.path(), *stream->metadata());
    return Errors::Success;
}

namespace {

// True when the movie atom is the file's last top-level atom: the XMP toolkit
// then grows it where it stands and moves no sample (measured on a 1.1 GB
// movie: about 4 KB written); anywhere else it could rewrite the whole file.
bool movieAtomIsLast(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    uint32_t lastType = 0;
    uint64_t at = 0;
    for (;;) {
        uint8_t header[16];
        if (fseeko(file, off_t(at), SEEK_SET) != 0 || std::fread(header, 1, 8, file) != 8) break;
        uint64_t size = qt::readBE32(header);
        if (size == 1) {
            if (std::fread(header + 8, 1, 8, file) != 8) break;
            size = (uint64_t(qt::readBE32(header + 8)) << 32) | qt::readBE32(header + 12);
        }
        if (size < 8) break;
        lastType = qt::readBE32(header + 4);
        at += size;
    }
    std::fclose(file);
    return lastType == qt::Atom::moov;
}

} // namespace

void putClipXmp(const std::string& path, const MetaDataStore& store)
{
    if (!movieAtomIsLast(path) || !xmp_init()) return;
    XmpFilePtr file =
        xmp_files_open_new(Xmp::toolkitPath(path).c_str(), XmpOpenFileOptions(XMP_OPEN_FORUPDATE | XMP_OPEN_USESMARTHANDLER));
    if (!file) return;
    XmpPtr meta = xmp_files_get_new_xmp(file);
    if (!meta) meta = xmp_new_empty();
    bool put = false;
    if (meta && store.writeDynamicMediaXmp(meta) && xmp_files_can_put_xmp(file, meta))
        put = xmp_files_put_xmp(file, meta);
    if (meta) xmp_free(meta);
    xmp_files_close(file, XMP_CLOSE_NOOPTION);
    (void)put;
    xmp_files_free(file);
}

} // namespace Movie
} // namespace MediaLib
