// Recording a streaming encoder's H.264 and AAC as an MP4 file (the movie
// writer's intra and uncompressed codecs, and PCM, are taken too). Video
// samples carry display offsets and sync flags; AAC packets lose their
// transport headers.
#include <algorithm>
#include <cerrno>
#include <cctype>

#include "MovieWriters.h"
#include "medialib/FourCC.h"
#include "medialib/MetaData.h"

namespace MediaLib {

namespace qt = QMX::QT;

namespace {

constexpr uint32_t kVendor = fourCC("QVNT");
constexpr uint32_t kSyncFlags = 0x24000000;
constexpr uint32_t kNotSyncFlags = 0x10000001; // bit 1: not a sync sample
constexpr size_t kScratchBlock = 1 << 20;      // the largest description built

const uint32_t kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

const uint8_t kAvcUuid[20] = {0x6B, 0x68, 0x40, 0xF2, 0x5F, 0x24, 0x4F, 0xC5, 0xBA, 0x39,
                              0xA5, 0x1B, 0xCF, 0x03, 0x23, 0xF3, 0x00, 0x00, 0x00, 0x01};

// Bits of one PCM sample; 0 for other codecs.
uint16_t pcmSampleBits(uint32_t codec)
{
    return codec == audioPcm8 ? 8 : codec == audioPcm16 ? 16 : codec == audioPcm24 ? 24 : codec == audioPcm32 ? 32 : 0;
}

// The version-0 sound description of PCM: its sample size says the depth.
// (The QuickTime description of version 2, 'lpcm', is not read from MP4
// files by every reader: some take its constant fields for 3 channels of 16
// bits; nor is the byte order of version 1 'in24'/'in32' in 'enda'.)
qt::SoundSampleEntry pcmDescription(const AudioFormat& audio)
{
    qt::SoundSampleEntry e;
    // Big-endian samples are 'twos'; deeper samples in the other order are
    // 'sowt'; 8-bit samples are offset binary, which is 'raw ' ('twos' would
    // say two's complement).
    e.format = audio.codec == audioPcm8 ? qt::Format::raw_ : audio.bigEndian ? qt::Format::twos : qt::Format::sowt;
    e.vendor = kVendor;
    e.channels = uint16_t(audio.channelCount);
    e.sampleSize = pcmSampleBits(audio.codec);
    e.sampleRate = double(audio.sampleRate);
    e.hasChannelLayout = true;
    e.channelLayoutTag = qt::ChannelLayout::forChannels(audio.channelCount);
    return e;
}

} // namespace

Errors::Error FileWriterMp4::create(const MediaFormat& format, std::shared_ptr<FileWriter>& out)
{
    out = std::make_shared<FileWriterMp4Imp>(format);
    return out ? Errors::Success : Errors::CannotMake;
}

FileWriterMp4Imp::~FileWriterMp4Imp()
{
    if (isOpen())
        close();
}

const uint32_t* FileWriterMp4Imp::acceptedImageCodecs() const
{
    static const uint32_t kCodes[] = {image2vuy,
                                      imageV210,
                                      imageR210,
                                      imageJpeg,
                                      imageDv,
                                      imageProRes422,
                                      imageProRes422HQ,
                                      imageProRes422LT,
                                      imageProRes422Proxy,
                                      imageProRes4444,
                                      imageH264,
                                      imageBgra,
                                      0};
    return kCodes;
}

bool FileWriterMp4Imp::isOpen() const { return m_movie && m_movie->storage.isOpen(); }

uint32_t FileWriterMp4Imp::aacBitRate(const std::string& p)
{
    // "1;<kbps>": digits and semicolons only, nothing after a second semicolon.
    const size_t first = p.find(';');
    if (p.empty() || first == std::string::npos)
        return 128000;
    for (char c : p)
        if (c != ';' && !std::isdigit(static_cast<unsigned char>(c)))
            return 128000;
    const size_t second = p.find(';', first + 1);
    if (second != std::string::npos && second + 1 < p.size())
        return 128000;
    const std::string preset = p.substr(0, first);
    const std::string rate = p.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (preset != "1" || rate.empty() || rate.size() > 6)
        return 128000;
    const unsigned long kbps = std::stoul(rate);
    if (kbps == 0 || kbps > 500000)
        return 128000;
    return uint32_t(kbps * 1000);
}

int FileWriterMp4Imp::aacDescription(const AudioFormat& audio, qt::SoundSampleEntry& out)
{
    const uint32_t* rate = std::find(std::begin(kAacRates), std::end(kAacRates), audio.sampleRate);
    if (audio.channelCount != 2 || rate == std::end(kAacRates))
        return Errors::Refused;
    const uint8_t index = uint8_t(rate - std::begin(kAacRates));
    const uint32_t bitRate = aacBitRate(audio.encodingParameters);
    // The ISO form: 'esds' straight inside a version-0 entry whose reserved
    // fields stay zero (the QuickTime form, version 1 with a 'wave' atom,
    // is not recognised by every reader of MP4 files).
    qt::SoundSampleEntry e;
    e.format = qt::Format::mp4a;
    e.version = 0;
    e.vendor = 0;
    e.channels = 2;
    e.sampleSize = 16;
    e.compressionId = 0;
    e.sampleRate = double(audio.sampleRate);
    e.hasWave = false;
    // The 'esds' payload: ES_Descriptor (ES_ID 0) holding the DecoderConfigDescriptor
    // (MPEG-4 audio, buffer 6144, the bit rate), the AudioSpecificConfig (AAC LC,
    // stereo) and the SLConfigDescriptor; lengths in the four-byte form.
    qt::AtomBuffer es;
    es.u32(0).u8(3).u32(0x80808022).u16(0).u8(0);
    es.u8(4).u32(0x80808014).u8(0x40).u8(0x15).u8(0).u16(0x1800).u32(bitRate).u32(bitRate);
    es.u8(5).u32(0x80808002).u8(uint8_t(0x10 | (index >> 1))).u8(uint8_t((index << 7) | 0x10));
    es.u8(6).u32(0x80808001).u8(2);
    e.esds = es.bytes;
    out = e;
    return Errors::Success;
}

uint32_t FileWriterMp4Imp::adtsHeaderLength(const uint8_t* data, uint32_t size)
{
    if (!data || size < 2 || data[0] != 0xFF || data[1] < 0xF0)
        return 0;
    // Without the "protection absent" bit a 16-bit checksum follows the 7 bytes.
    const uint32_t length = (data[1] & 1) ? 7 : 9;
    return size > length ? length : 0;
}

int FileWriterMp4Imp::buildImageDescription()
{
    const MediaFormat& f = m_target;
    uint32_t a = 1, b = 1;
    Movie::aspectPair(f, a, b);
    if (f.image.codec == imageH264) {
        VideoDecoderSetup setup;
        std::shared_ptr<MediaStream> s = stream();
        if (!s || !s->videoDecoderSetup(setup) || !setup.parameterSets || !setup.parameterSets->data ||
            setup.parameterSets->size == 0)
            return Errors::Refused;
        const uint32_t length = setup.parameterSets->size;
        if (86 + 8 + uint64_t(length) + 28 + 16 + 10 > kScratchBlock)
            return Errors::FileFormatError;
        if (f.image.width == 0 || f.image.width > 0xFFFF || f.image.height == 0 || f.image.height > 0xFFFF)
            return Errors::FileFormatError;
        qt::VideoSampleEntry e;
        e.format = qt::Format::avc1;
        e.vendor = kVendor;
        // The pictures' own width, as the sample entry's width is read (a
        // width rounded down to whole macroblocks, 1366 as 1360, was shown
        // by mediainfo and read back by our reader as the picture's).
        e.width = uint16_t(f.image.width);
        e.height = uint16_t(f.image.height);
        e.compressorName = "H.264/AVC";
        e.avcC.assign(setup.parameterSets->data, setup.parameterSets->data + length);
        qt::AtomBuffer uuid;
        const size_t at = uuid.begin(qt::Atom::uuid);
        uuid.data(kAvcUuid, sizeof kAvcUuid);
        uuid.end(at);
        e.otherExtensions.push_back(uuid.bytes);
        e.hasPixelAspect = true;
        e.pixelAspect = {a, b};
        uint8_t field[2];
        Movie::fieldInformation(f, field);
        e.hasFieldInfo = true;
        e.fieldInfo = {field[0], field[1]};
        m_imageDescription = qt::sampleEntryBytes(e);
        return Errors::Success;
    }
    qt::VideoSampleEntry e;
    if (!Movie::imageDescription(f, e))
        return Errors::FileFormatError;
    if (a != b) {
        const uint32_t height = Movie::storedHeight(f);
        Movie::setEncodedSize(e, f.image.width, f.image.width, uint16_t(height), a, b);
        // Apertures from the description: clean and production in square pixels, encoded as stored.
        const uint32_t squareWidth = uint32_t(uint64_t(f.image.width) * a / b);
        m_movie->storage.setTrackApertures(m_movie->videoTrack, squareWidth << 16, height << 16, squareWidth << 16,
                                           height << 16, f.image.width << 16, height << 16);
    }
    m_imageDescription = qt::sampleEntryBytes(e);
    return Errors::Success;
}

int FileWriterMp4Imp::open()
{
    if (isOpen())
        close();
    const MediaFormat& f = m_target;
    const std::string path = u8(clipFileName());
    if (path.empty())
        return Errors::CannotOpenFile;
    m_firstFrame = true;
    Movie::OpenSteps steps;
    steps.trackWidth = f.image.width;
    steps.describeImage = [this]() { return buildImageDescription(); };
    steps.describeSound = [&f](qt::SoundSampleEntry& sound) -> int {
        if (f.audio.codec == audioAac)
            return aacDescription(f.audio, sound);
        if (!pcmSampleBits(f.audio.codec))
            return Errors::FileFormatError;
        sound = pcmDescription(f.audio);
        return Errors::Success;
    };
    return Movie::openRecording(m_movie, path, {qt::MovieStorage::mp4File, Errors::CannotOpenFile}, f, stream(), steps);
}

int FileWriterMp4Imp::addHeldFrame(int64_t duration)
{
    Movie::HeldFrame& held = m_movie->held;
    std::shared_ptr<IBuffer> b = std::move(held.buffer);
    held.buffer.reset();
    if (duration <= 0)
        return qt::paramErr;
    if (duration > 0xFFFFFFFFll)
        return qt::mediaFullErr; // a sample's duration is a 32-bit table field
    int64_t offset = 0;
    if (held.displayTime != -1)
        offset = MediaTime(held.displayTime - held.start.value, held.start.scale).inScale(m_movie->timeScale);
    if (offset < INT32_MIN || offset > INT32_MAX)
        return qt::mediaFullErr; // the display offset is a 32-bit table field
    return m_movie->storage.addMediaSample(m_movie->videoMedia, b->data, held.bytes, 0, uint32_t(duration),
                                           m_imageDescription, 1, int32_t(offset), held.flags);
}

int FileWriterMp4Imp::write(MediaData& d)
{
    auto lock = d.lock();
    if (d.hasStatus())
        return Errors::Success;
    if (!isOpen() || !m_movie->videoMedia)
        return Errors::WriteFailed;
    if (const int foreign = refuseForeignPicture(d))
        return foreign;
    const MediaFormat& f = m_target;
    Movie::Recording& r = *m_movie;
    // Each refusal of a full file says why, as the first did.
    if (r.storage.isFull()) {
        errno = r.storage.fullReason();
        return Errors::DiskFull;
    }
    if (d.isVideo() && f.image.codec) {
        int result = qt::noErr;
        if (r.held.buffer)
            result = addHeldFrame((d.startTime - r.held.start).inScale(r.timeScale));
        std::shared_ptr<IBuffer> b = d.buffer(0);
        if (b && b->data && b->size) {
            // Standard-definition DV comes at 25 or 50 Mb/s: the first frame's own header tells.
            if (m_firstFrame && f.image.codec == imageDv && f.image.height < 720 && m_imageDescription.size() >= 8)
                if (const uint32_t type = Movie::dvFrameType(b->data, b->size))
                    qt::writeBE32(&m_imageDescription[4], type);
            m_firstFrame = false;
            r.held.flags = d.isSyncSample() ? kSyncFlags : kNotSyncFlags;
            r.held.buffer = b;
            r.held.bytes = storedBytes(d);
            r.held.start = d.startTime;
            r.held.displayTime = d.unitTimes.empty() ? -1 : d.unitTimes[0];
        }
        return Movie::sampleResult(result);
    }
    if (d.isAudio()) {
        r.audioPosition += MediaTime(d.duration, d.startTime.scale);
        std::shared_ptr<IBuffer> b = d.buffer(0);
        if (!f.audio.codec || !r.audioMedia || !b || !b->data || !b->size)
            return Errors::Success;
        const int64_t samples = d.unitCount ? int64_t(d.unitCount) : d.durationInScale(f.audio.sampleRate);
        if (samples <= 0 || samples > 0xFFFFFFFFll)
            return Errors::WriteFailed;
        if (f.audio.codec != audioAac)
            return Movie::sampleResult(r.addPcm(d, f.audio, samples));
        const uint32_t header = adtsHeaderLength(b->data, b->size);
        return Movie::sampleResult(r.storage.addMediaSample(r.audioMedia, b->data + header, b->size - header, 0,
                                                            uint32_t(samples), r.soundDescription, 1, 0, 0));
    }
    return Errors::Success;
}

int FileWriterMp4Imp::close()
{
    if (!m_movie)
        return closeResult(Errors::Success);
    Movie::Recording& r = *m_movie;
    int error = qt::noErr;
    // After a full disk the held frame has no room: the movie ends before it.
    if (r.videoMedia && r.held.buffer && !r.storage.isFull()) {
        const int64_t duration = r.lastFrameDuration(m_target);
        if (duration > 0)
            error = addHeldFrame(duration);
    }
    // A movie is written whatever failed before: what reached the file stays playable.
    const int result = r.finish(stream(), m_target, error);
    m_movie.reset();
    return closeResult(result);
}

} // namespace MediaLib
