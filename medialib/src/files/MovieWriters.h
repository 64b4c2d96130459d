#pragma once
// Recording to QuickTime movies (container 102) and MP4 files (container
// 103) through the movie storage: a video track, a sound track when the
// format has sound, and a timecode track with the clip's start timecode,
// plus the clip's descriptive metadata.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtMovieStorage.h"
#include "medialib/FileWriter.h"

namespace MediaLib {

class MetaDataStore;

// The QuickTime movie writer's interface.
class FileWriterMov : public FileWriter {
public:
    using FileWriter::FileWriter;
    static Errors::Error create(const MediaFormat& format, std::shared_ptr<FileWriter>& out);
};

// The MP4 writer's interface.
class FileWriterMp4 : public FileWriter {
public:
    using FileWriter::FileWriter;
    static Errors::Error create(const MediaFormat& format, std::shared_ptr<FileWriter>& out);
};

namespace Movie {

// A video frame waiting for its duration.
struct HeldFrame {
    std::shared_ptr<IBuffer> buffer;
    uint32_t bytes = 0; // of the buffer's data that go into the file
    MediaTime start{0, defaultTimeScale};
    int64_t displayTime = -1;
    uint32_t flags = 0;
};

// What both movie writers keep while a file is open, and the steps they share.
struct Recording {
    QMX::QT::MovieStorage storage;
    QMX::QT::MovieStorage::Track* videoTrack = nullptr;
    QMX::QT::MovieStorage::Media* videoMedia = nullptr;
    QMX::QT::MovieStorage::Track* audioTrack = nullptr;
    QMX::QT::MovieStorage::Media* audioMedia = nullptr;
    QMX::QT::MovieStorage::Track* timecodeTrack = nullptr;
    QMX::QT::MovieStorage::Media* timecodeMedia = nullptr;
    uint32_t timeScale = 0; // the movie's: the format's time scale
    std::vector<uint8_t> soundDescription;
    HeldFrame held;
    MediaTime audioPosition{0, 48000};

    // Creates the storage for the format; a storage result, paramErr for a time scale it cannot take.
    int create(const std::string& path, QMX::QT::MovieStorage::Kind kind, const MediaFormat& format);
    // The held frame's duration at the end: until the sound ends, or one
    // frame without sound or when the sound ended before the frame began.
    int64_t lastFrameDuration(const MediaFormat& format) const;
    // The sound of a record as 'samples' linear PCM sample frames (at most what its buffer holds).
    int addPcm(const MediaData& data, const AudioFormat& audio, int64_t samples);
    // Ends the media edits, puts the media into their tracks, adds the timecode
    // and the movie, closes the storage and then puts the clip's XMP in;
    // 'error' is the first failure so far. The movie is written whatever
    // failed; a file that holds no sample is removed. Success, or 32 (a
    // failure the caller reports as the movie not written) after any failure.
    int finish(const std::shared_ptr<MediaStream>& stream, const MediaFormat& format, int error);
};

// What tells the two files apart when they open.
struct Flavour {
    QMX::QT::MovieStorage::Kind kind;
    int noStorage; // the result when the storage cannot be made
};

// The writer's own part of the opening.
struct OpenSteps {
    uint32_t trackWidth = 0; // the video track's width in pixels
    // Builds the image description once the video track and media exist: an Errors result.
    std::function<int()> describeImage;
    // The sound description of the format's audio: an Errors result.
    std::function<int(QMX::QT::SoundSampleEntry&)> describeSound;
};

// Opens a recording at 'path' the way both writers do: the storage, the video
// track and media, the clip's metadata, the image description, a sound track
// when the format has sound, and the timecode track. Success; the flavour's
// 'noStorage' when the storage cannot be made (and 'movie' is reset);
// FileFormatError when a track or media cannot be made; else what a
// description step returned.
int openRecording(std::unique_ptr<Recording>& movie, const std::string& path, const Flavour& flavour,
                  const MediaFormat& format, const std::shared_ptr<MediaStream>& stream, const OpenSteps& steps);

// Horizontal and vertical spacing of the format's pixels.
void aspectPair(const MediaFormat& format, uint32_t& a, uint32_t& b);
// The height stored for the format (480 for a 720x486 DV recording).
uint16_t storedHeight(const MediaFormat& format);
// 'fiel' count and detail: 2, 9 upper field first; 2, 14 lower first; 1, 0 otherwise.
void fieldInformation(const MediaFormat& format, uint8_t out[2]);
// The entry's encoded size ('encw'/'ench' in the width and height), clean
// aperture ('cleanWidth' by 'height') and pixel aspect 'a':'b'; an encoded
// width past 16 bits leaves the entry as it was.
void setEncodedSize(QMX::QT::VideoSampleEntry& entry, uint32_t encodedWidth, uint32_t cleanWidth, uint16_t height,
                    uint32_t a, uint32_t b);
// The image description of the format's image codec (no extensions); false when not supported.
bool imageDescription(const MediaFormat& format, QMX::QT::VideoSampleEntry& out);
// The sample entry type of a standard-definition DV frame by its own header:
// 'dvc ' / 'dvcp' / 'dvpp' for 25 Mb/s frames, 'dv5n' / 'dv5p' for 50 Mb/s;
// 0 when the bytes are no such frame.
uint32_t dvFrameType(const uint8_t* data, size_t size);
// The version-2 linear PCM description of 16-, 24- or 32-bit sound; false for other codecs.
bool linearPcmDescription(const AudioFormat& audio, QMX::QT::SoundSampleEntry& out);
// Bytes of one sample frame of a linear PCM codec; 0 for other codecs.
uint32_t pcmFrameBytes(const AudioFormat& audio);

// The five descriptive items of the clip (log note, reel, scene, shot, angle).
void addClipMetadata(QMX::QT::MovieStorage& storage, const MetaDataStore& store);
// A timecode track with its media in the movie's time scale, enabled and being edited; false on failure.
bool openTimecodeTrack(Recording& r);
// The one timecode sample (the clip's start timecode), lasting the whole movie,
// and the video track's reference to it; a storage result.
int finishTimecodeTrack(Recording& r, const MetaDataStore& store, const MediaFormat& format);
// Puts the clip's dynamic-media XMP into a finished movie where the toolkit
// can do so without moving the samples; every failure is ignored.
void putClipXmp(const std::string& path, const MetaDataStore& store);
// A sample's storage result as the recording's: the whole recording stops on
// an error, and anything the movie refused is one; a disk without room ends
// it at once as full.
inline int sampleResult(int result)
{
    if (result == QMX::QT::noErr)
        return Errors::Success;
    if (result == QMX::QT::mediaFullErr)
        return Errors::TooLargeForFile;
    return result == QMX::QT::dskFulErr ? Errors::DiskFull : Errors::WriteFailed;
}

} // namespace Movie

class FileWriterMovImp final : public FileWriterMov {
public:
    explicit FileWriterMovImp(const MediaFormat& format) : FileWriterMov(format) {}
    ~FileWriterMovImp() override;

    // WriteFailed when the sample cannot be added to the movie; DiskFull
    // when the disk has no room for it, and for everything after that (the
    // room left is the movie atom's).
    int write(MediaData& data) override;
    const uint32_t* acceptedImageCodecs() const override;
    // Success; CannotOpenFile without a usable path; InvalidPath when the
    // storage cannot be made; FileFormatError when a track or media cannot be
    // made or a codec is not supported.
    int open() override;
    // Success, or 32 when the last samples, the media or the movie could not be written.
    int close() override;
    bool isOpen() const override;

private:
    int addHeldFrame(int64_t duration, bool padded);

    std::unique_ptr<Movie::Recording> m_movie;
    QMX::QT::VideoSampleEntry m_image;
    std::vector<uint8_t> m_imageDescription; // as stored
    bool m_firstFrame = true;
};

class FileWriterMp4Imp final : public FileWriterMp4 {
public:
    explicit FileWriterMp4Imp(const MediaFormat& format) : FileWriterMp4(format) {}
    ~FileWriterMp4Imp() override;

    // WriteFailed when the sample cannot be added to the movie; DiskFull as
    // the QuickTime writer's.
    int write(MediaData& data) override;
    const uint32_t* acceptedImageCodecs() const override;
    // Success; CannotOpenFile without a path or storage; FileFormatError when a
    // track or media cannot be made or a codec is not supported; Refused while
    // a description cannot be built yet
    // (H.264 without its configuration, AAC other than stereo at a listed rate).
    int open() override;
    // Success, or 32 when a media or the movie could not be written.
    int close() override;
    bool isOpen() const override;

    // The sample descriptions (tests and peers compare them byte for byte).
    const std::vector<uint8_t>& imageDescriptionBytes() const { return m_imageDescription; }

    // The AAC description (ISO 'mp4a' with its 'esds') for stereo at a listed rate; 1 otherwise.
    static int aacDescription(const AudioFormat& audio, QMX::QT::SoundSampleEntry& out);
    // Bits per second from "1;<kbps>" encoding parameters; 128000 when they give none.
    static uint32_t aacBitRate(const std::string& parameters);
    // Bytes of transport header in front of an AAC packet (7, or 9 with a
    // checksum); 0 when the packet has none or is shorter than its header.
    static uint32_t adtsHeaderLength(const uint8_t* data, uint32_t size);

private:
    int buildImageDescription();
    int addHeldFrame(int64_t duration);

    std::unique_ptr<Movie::Recording> m_movie;
    std::vector<uint8_t> m_imageDescription;
    bool m_firstFrame = true;
};

} // namespace MediaLib
