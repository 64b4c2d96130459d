// Recording to a QuickTime movie: the recording's image codec, linear PCM
// sound and a timecode track. Each frame's duration is known when the next
// one arrives, so one frame is always held back.
#include <algorithm>
#include <cerrno>

#include "MovieWriters.h"
#include "medialib/MetaData.h"

namespace MediaLib {

namespace qt = QMX::QT;

namespace {

// The colour of the picture system a stored height belongs to: SD of 525
// lines (480 or 486 stored), SD of 625 lines, else HD.
qt::ColourInfo colourForHeight(uint16_t height)
{
    using namespace qt;
    // clang-format off
    static constexpr ColourInfo kHd    {Format::nclc, Primaries::bt709,     Transfer::bt709, Matrix::bt709};
    static constexpr ColourInfo kSd525 {Format::nclc, Primaries::smpte170m, Transfer::bt709, Matrix::bt601};
    static constexpr ColourInfo kSd625 {Format::nclc, Primaries::ebu3213,   Transfer::bt709, Matrix::bt601};
    // clang-format on
    if (height == 480 || height == 486)
        return kSd525;
    if (height == 576)
        return kSd625;
    return kHd;
}

} // namespace

Errors::Error FileWriterMov::create(const MediaFormat& format, std::shared_ptr<FileWriter>& out)
{
    out = std::make_shared<FileWriterMovImp>(format);
    return out ? Errors::Success : Errors::CannotMake;
}

FileWriterMovImp::~FileWriterMovImp()
{
    if (isOpen())
        close();
}

const uint32_t* FileWriterMovImp::acceptedImageCodecs() const
{
    static const uint32_t kCodes[] = {
        image2vuy,        imageV210,        imageR210,           imageJpeg,       imageDv,   imageProRes422,
        imageProRes422HQ, imageProRes422LT, imageProRes422Proxy, imageProRes4444, imageBgra, 0};
    return kCodes;
}

bool FileWriterMovImp::isOpen() const { return m_movie && m_movie->storage.isOpen(); }

int FileWriterMovImp::open()
{
    if (isOpen())
        close();
    const MediaFormat& f = m_target;
    const std::string path = u8(clipFileName());
    if (path.empty())
        return Errors::CannotOpenFile;
    uint32_t a = 1, b = 1;
    Movie::aspectPair(f, a, b);
    const uint16_t height = Movie::storedHeight(f);
    // High-definition DV is stored squeezed: the track and the entry carry its square-pixel width.
    const uint32_t encodedWidth =
        f.image.codec == imageDv && f.image.height >= 720 ? uint32_t(uint64_t(f.image.height) * a / b) : f.image.width;

    Movie::OpenSteps steps;
    steps.trackWidth = encodedWidth;
    steps.describeImage = [&]() -> int {
        if (!Movie::imageDescription(f, m_image))
            return Errors::FileFormatError;
        m_image.hasColour = true;
        m_image.colour = colourForHeight(height);
        Movie::setEncodedSize(m_image, encodedWidth, f.image.width, height, a, b);
        uint8_t field[2];
        Movie::fieldInformation(f, field);
        m_image.hasFieldInfo = true;
        m_image.fieldInfo = {field[0], field[1]};
        m_imageDescription = qt::sampleEntryBytes(m_image);
        m_firstFrame = true;
        return Errors::Success;
    };
    steps.describeSound = [&f](qt::SoundSampleEntry& sound) -> int {
        return Movie::linearPcmDescription(f.audio, sound) ? Errors::Success : Errors::FileFormatError;
    };
    return Movie::openRecording(m_movie, path, {qt::MovieStorage::quickTimeMovie, Errors::InvalidPath}, f, stream(),
                                steps);
}

int FileWriterMovImp::addHeldFrame(int64_t duration, bool padded)
{
    std::shared_ptr<IBuffer> b = std::move(m_movie->held.buffer);
    const uint32_t bytes = m_movie->held.bytes;
    m_movie->held.buffer.reset();
    if (duration <= 0)
        return qt::paramErr;
    if (duration > 0xFFFFFFFFll)
        return qt::mediaFullErr; // a sample's duration is a 32-bit table field
    uint32_t padding = 0;
    if (padded) {
        // Room to a multiple of 16 is taken when the buffer's memory reaches
        // that far; the file gets zeros there, never what the memory holds.
        const uint64_t rounded = (uint64_t(bytes) + 15) & ~uint64_t(15);
        if (b->storage && b->data + rounded <= b->storage + b->capacity)
            padding = uint32_t(rounded - bytes);
    }
    return m_movie->storage.addMediaSample(m_movie->videoMedia, b->data, bytes, padding, uint32_t(duration),
                                           m_imageDescription, 1, 0, 0);
}

int FileWriterMovImp::write(MediaData& d)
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
            result = addHeldFrame((d.startTime - r.held.start).inScale(r.timeScale), true);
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
            r.held.bytes = storedBytes(d);
            r.held.start = d.startTime;
        }
        return Movie::sampleResult(result);
    }
    if (d.isAudio()) {
        r.audioPosition += MediaTime(d.duration, d.startTime.scale);
        if (!f.audio.codec || !r.audioMedia)
            return Errors::Success;
        return Movie::sampleResult(r.addPcm(d, f.audio, d.durationInScale(f.audio.sampleRate)));
    }
    return Errors::Success;
}

int FileWriterMovImp::close()
{
    if (!m_movie)
        return closeResult(Errors::Success);
    Movie::Recording& r = *m_movie;
    int error = qt::noErr;
    // After a full disk the held frame has no room: the movie ends before it.
    if (r.videoMedia && r.held.buffer && !r.storage.isFull()) {
        const int64_t duration = r.lastFrameDuration(m_target);
        if (duration > 0)
            error = addHeldFrame(duration, false);
    }
    // A movie is written whatever failed before: what reached the file stays playable.
    const int result = r.finish(stream(), m_target, error);
    m_movie.reset();
    return closeResult(result);
}

} // namespace MediaLib
