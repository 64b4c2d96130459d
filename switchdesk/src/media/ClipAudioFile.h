// Clip audio files: a local audio file becomes one block of switcher clip
// audio (48 kHz, 2 channels, 24-bit signed big-endian, 6 bytes a frame),
// and a block is written as a WAV file whose comment string carries the
// ClipAudioMeta record (Base64) naming the switcher content it came from.
// Stateless; any thread may call with its own SDK objects.
#pragma once

#include "APITypes.h"
#include "COMPtr.h"
#include "SwitcherHash.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct SF_INFO;
struct sf_private_tag;

namespace ClipAudioFile {

// Upper bound on the frames a file may give (about 46 minutes at 48 kHz):
// the working buffer is sized from it before anything is read.
constexpr int kMaxFrames = 1 << 27;
constexpr int kSwitcherRate = 48000;
constexpr int kMetaSize = 52;

// Why a file was not read; the text for the user comes from refusalText.
enum class ReadStatus {
    Ok,
    CannotOpen,        // neither libsndfile nor the decoder could read it
    UnsupportedFormat, // a container the switcher's audio import refuses (FLAC, OGG, ...)
    TooManyChannels,   // more than 2 channels
    TooLong,           // more frames than kMaxFrames
    NoSamples,         // nothing could be read
    OutOfMemory,
};

// A one-line explanation for the user, empty for Ok; given the file's
// channel count, TooManyChannels says it.
QString refusalText(ReadStatus status, int channels = 0);

// Whether the file can become clip audio, without reading all of it: a
// drop handler refuses a file with refusalText(status, channels) before
// queueing it. channels, when given, receives the file's channel count
// where it was read (0 otherwise).
ReadStatus probeAudioFile(const QString& path, int* channels = nullptr);

// Reads, resamples to 48 kHz and converts into audio made by the media
// pool. limitSeconds 0 or less reads the whole file. The optional outputs
// receive the file's decoded comment and why the read failed.
bool importAudio(const QString& path, IQMXSwitcherMediaPool* pool, double limitSeconds,
                 COMPtr<IQMXSwitcherAudio>& audio, QByteArray* comment = nullptr, ReadStatus* status = nullptr);

// The audio as a 24-bit 48 kHz stereo WAV with the record for hash in its
// comment; the folder is made when missing.
bool writeWav(const QString& path, IQMXSwitcherAudio* audio, const QMXSwitcherHash& hash);

// Imports the file and answers whether its record names this hash and the
// digest of the audio read back.
bool loadIfHashMatches(const QString& path, IQMXSwitcherMediaPool* pool, const QMXSwitcherHash& hash);

// Whether the file is a whole clip-audio WAV as writeWav makes it, holding
// the audio whose record names this hash: its samples read back give the
// digest the record holds. Needs no switcher.
bool wavFileMatchesHash(const QString& path, const QMXSwitcherHash& hash);

// The working steps, exposed for the tests. Samples are 32-bit, full scale
// at 32 bits, interleaved stereo.
ReadStatus readAudioFile(const QString& path, double limitSeconds, int& frames, double& sampleRate,
                         std::vector<std::int32_t>& samples, QByteArray& comment);
bool resample(double inputRate, double outputRate, int& frames, std::vector<std::int32_t>& samples);
bool toSwitcherAudio(IQMXSwitcherMediaPool* pool, int frames, const std::vector<std::int32_t>& samples,
                     COMPtr<IQMXSwitcherAudio>& audio);
bool buildMeta(IQMXSwitcherAudio* audio, const QMXSwitcherHash& hash, QByteArray& meta);
bool metaMatches(IQMXSwitcherAudio* audio, const QMXSwitcherHash& hash, const QByteArray& meta);
// libsndfile on the file (a write mode creates or truncates it); null on failure.
sf_private_tag* openSoundFile(const QString& path, int mode, SF_INFO* info);

} // namespace ClipAudioFile
