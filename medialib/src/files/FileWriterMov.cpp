// Recording to a QuickTime movie: the recording's image codec, linear PCM
// sound and a timecode track. Each frame's duration is known when the next
// one arrives, so one frame is always held back.
#include <algorithm>

#include "MovieWriters.h"
#include "medialib/FourCC.h"
#include "medialib/MetaData.h"

namespace MediaLib {

namespace qt = QMX::QT;

Errors::Error FileWriterMov::create(const MediaFormat& format, std::shared_ptr<FileWriter>& out)
{
    out = std::make_shared<FileWriterMovImp>(format);
    return out ? Errors::Success : Errors::CannotMake;
}

FileWriterMovImp::~FileWriterMovImp()
{
    if (isOpen()) close();
}

const uint32_t* FileWriterMovImp::acceptedImageCodecs() const
{
    static const uint32_t kCodes[] = {image2vuy,        imageV210,           imageR210,       imageJpeg,
                                      imageDv,          imageProRes422,      imageProRes422HQ, imageProRes422LT,
                                      imageProRes422Proxy, imageProRes4444, imageBgra,       0};
    return kCodes;
}

bool FileWriterMovImp::isOpen() const { return m_movie && m_movie->storage.isOpen(); }

int FileWriterMovImp::open()
{
    if (isOpen()) close();
    const MediaFormat& f = m_target;
    const std::string path = u8(clipFileName());
    if (path.empty()) return Errors::CannotOpenFile;
    m_movie = std::make_unique<Movie::Recording>();
    Movie::Recording& r = *m_movie;
    const int created = r.create(path, qt::MovieStorage::quickTimeMovie, f);
    if (!r.storage.isOpen()) {
        m_movie.reset();
        return Errors::InvalidPath;
    }
    if (created != qt::noErr) return Errors::FileFormatError;

    uint32_t a = 1, b = 1;
    Movie::aspectPair(f, a, b);
    const uint16_t height = Movie::storedHeight(f);
    uint32_t trackWidth = f.image.width;
    if (f.image.codec == imageDv && f.image.height >= 720) trackWidth = uint32_t(uint64_t(f.image.height) * a / b);
    r.videoTrack = r.storage.newTrack(trackWidth << 16, uint32_t(height) << 16, 0);

    if (auto s = stream()) Movie::addClipMetadata(r.storage, *s->metadata());

    r.videoMedia = r.storage.newMedia(r.videoTrack, qt::Handler::vide, r.timeScale);
    if (!r.videoMedia) return Errors::FileFormatError;
    if (!Movie::imageDescription(f, m_image)) return Errors::FileFormatError;
    {
        // Colour: SD 525 and 625 lines, else HD.
        struct Nclc {
            uint32_t type;
            uint16_t primaries, transfer, matrix;
        } __attribute__((packed)) colour{qt::Format::nclc, 1, 1, 1};
        if (height == 480 || height == 486) colour = {qt::Format::nclc, 6, 1, 6};
        if (height == 576) colour = {qt::Format::nclc, 5, 1, 6};
        qt::setImageDescriptionProperty(m_image, qt::Format::nclc, &colour, sizeof colour);
    }
    {
        // A failing property skips the rest of its group.
        const uint32_t encodedWidth =
            f.image.codec == imageDv && f.image.height >= 720 ? uint32_t(uint64_t(f.image.height) * a / b) : f.image.width;
        const uint32_t encodedHeight = height;
        const uint32_t clap[8] = {f.image.width, 1, height, 1, 0, 1, 0, 1};
        const uint32_t pasp[2] = {a, b};
        (void)(qt::setImageDescriptionProperty(m_image, fourCC("encw"), &encodedWidth, 4) == qt::noErr &&
               qt::setImageDescriptionProperty(m_image, fourCC("ench"), &encodedHeight, 4) == qt::noErr &&
               qt::setImageDescriptionProperty(m_image, qt::Atom::clap, clap, sizeof clap) == qt::noErr &&
               qt::setImageDescriptionProperty(m_image, qt::Atom::pasp, pasp, sizeof pasp) == qt::noErr);
    }
    uint8_t field[2];
    Movie::fieldInformation(f, field);
    qt::setImageDescriptionProperty(m_image, qt::Atom::fiel, field, 2);
    m_imageDescription = qt::sampleEntryBytes(m_image);
    m_firstFrame = true;
    if (r.storage.beginMediaEdits(r.videoMedia) != qt::noErr) return Errors::FileFormatError;

    r.audioPosition = MediaTime(0, 480000);
    if (f.audio.codec && f.audio.channelCount) {
        r.audioTrack = r.storage.newTrack(0, 0, 0x100);
        r.audioMedia = r.storage.newMedia(r.audioTrack, qt::Handler::soun, f.audio.sampleRate);
        if (!r.audioMedia) return Errors::FileFormatError;
        qt::SoundSampleEntry sound;
        if (!Movie::linearPcmDescription(f.audio, sound)) return Errors::FileFormatError;
        r.soundDescription = qt::sampleEntryBytes(sound);
        r.audioPosition = MediaTime(0, f.audio.sampleRate);
        if (r.storage.beginMediaEdits(r.audioMedia) != qt::noErr) return Errors::FileFormatError;
    }
    if (!Movie::openTimecodeTrack(r)) return Errors::FileFormatError;
    return Errors::Success;
}

int FileWriterMovImp::addHeldFrame(int64_t duration, bool padded)
{
    std::shared_ptr<IBuffer> b = std::move(m_movie->held.buffer);
    m_movie->held.buffer.reset();
    if (duration <= 0 || duration > 0xFFFFFFFFll) return qt::paramErr;
    uint32_t padding = 0;
    if (padded) {
        // Room to a multiple of 16 is taken when the buffer's memory reaches
        // that far; the file gets zeros there, never what the memory holds.
        const uint64_t rounded = (uint64_t(b->size) + 15) & ~uint64_t(15);
        if (b->storage && b->data + rounded <= b->storage + b->capacity) padding = uint32_t(rounded - b->size);
    }
    return m_movie->storage.addMediaSample(m_movie->videoMedia, b->data, b->size, padding, uint32_t(duration),
                                           m_imageDescription, 1, 0, 0);
}

int FileWriterMovImp::write(MediaData& d)
{
    auto lock = d.lock();
    if (d.hasStatus()) return Errors::Success;
    if (!isOpen() || !m_movie->videoMedia) return Errors::WriteFailed;
    const MediaFormat& f = m_target;
    Movie::Recording& r = *m_movie;
    if (d.isVideo() && f.image.codec) {
        int result = qt::noErr;
        if (r.held.buffer) result = addHeldFrame((d.startTime - r.held.start).inScale(r.timeScale), true);
        std::shared_ptr<IBuffer> b = d.buffer(0);
        if (b && b->data && b->size) {
            // Standard-definition DV comes at 25 or 50 Mb/s: the first frame's own header tells.
            if (m_firstFrame && f.image.codec == imageDv && f.image.height < 720)
                if (const uint32_t type = Movie::dvFrameType(b->data, b->size)) {
                    m_image.format = type;
                    m_imageDescription = qt::sampleEntryBytes(m_image);
                }
            m_firstFrame = false;
            r.held.buffer = b;
            r.held.start = d.startTime;
        }
        return Movie::sampleResult(result);
    }
    if (d.isAudio()) {
        r.audioPosition += MediaTime(d.duration, d.startTime.scale);
        if (!f.audio.codec || !r.audioMedia) return Errors::Success;
        return Movie::sampleResult(r.addPcm(d, f.audio, d.durationInScale(f.audio.sampleRate)));
    }
    return Errors::Success;
}

int FileWriterMovImp::close()
{
    if (!m_movie) return Errors::Success;
    Movie::Recording& r = *m_movie;
    int error = qt::noErr;
    if (r.videoMedia && r.held.buffer) {
        const int64_t duration = r.lastFrameDuration(m_target);
        if (duration > 0) error = addHeldFrame(duration, false);
    }
    // A movie is written whatever failed before: what reached the file stays playable.
    const int result = r.finish(stream(), m_target, error, false);
    m_movie.reset();
    return result;
}

} // namespace MediaLib
