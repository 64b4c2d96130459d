// Clip audio import and export: libsndfile reads the plain containers, the
// decoder takes compressed files; samples are resampled to 48 kHz for the
// switcher. Exports are WAV files carrying the origin record in a comment.
#include "ClipAudioFile.h"

#include "FfmpegAudioDecoder.h"

#include "util/Md5.h"
#include "wholefile/WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ClipAudioFile {

namespace {

const char kMagic[] = "QMXOVIKAudioMeta";

struct SoundCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundCloser>;

bool audioBytes(IQMXSwitcherAudio* audio, const std::uint8_t*& bytes, std::uint32_t& size)
{
    void* p = nullptr;
    size = 0;
    if (!audio || audio->GetSize(&size) < 0 || audio->GetBytes(&p) < 0 || (!p && size))
        return false;
    bytes = static_cast<const std::uint8_t*>(p);
    return true;
}

bool acceptedContainer(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_SD2:
    case SF_FORMAT_CAF:
        return true;
    default:
        return false;
    }
}

// A sample of full scale 1.0 at 32 bits; beyond full scale held at the
// nearest end, and what is not a number silent.
std::int32_t fullScaleInt32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= -1.0)
        return std::numeric_limits<std::int32_t>::min();
    if (v >= 1.0)
        return std::numeric_limits<std::int32_t>::max();
    // Just under 1.0 would round up to 2^31, one past the largest value.
    return std::int32_t(std::lrint(std::min(v * 2147483648.0, 2147483647.0)));
}

ReadStatus decodeWithFallback(const QString& path, double limitSeconds, int& frames, double& sampleRate,
                              std::vector<std::int32_t>& samples)
{
    if (!MediaFoundationGuard::instance().readAudio(path, limitSeconds, frames, sampleRate, samples))
        return ReadStatus::CannotOpen;
    return ReadStatus::Ok;
}

// Opens the file with libsndfile and checks what the import accepts. decode
// is set for files that go to the decoder instead: those libsndfile cannot
// open, and compressed streams (libsndfile's own MPEG reader among them),
// which the decoder gives as the 16-bit samples the import expects of them.
ReadStatus openChecked(const QString& path, SF_INFO& info, SoundFile& file, bool& decode)
{
    file.reset(openSoundFile(path, SFM_READ, &info));
    decode = !file || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    if (decode) {
        file.reset();
        return ReadStatus::CannotOpen;
    }
    if (info.channels < 1 || info.channels > 2)
        return ReadStatus::TooManyChannels;
    if (!acceptedContainer(info.format))
        return ReadStatus::UnsupportedFormat;
    if (info.samplerate <= 0 || info.frames <= 0)
        return ReadStatus::NoSamples;
    return ReadStatus::Ok;
}

} // namespace

ReadStatus probeAudioFile(const QString& path, int* channels)
{
    SF_INFO info{};
    SoundFile file;
    bool decode = false;
    const ReadStatus opened = openChecked(path, info, file, decode);
    if (channels)
        *channels = decode ? 0 : info.channels;
    if (!decode)
        return opened;
    // A twentieth of a second tells whether the decoder reads it.
    int frames = 0;
    double rate = 0;
    std::vector<std::int32_t> samples;
    return decodeWithFallback(path, 0.05, frames, rate, samples);
}

QString refusalText(ReadStatus status, int channels)
{
    const char* context = "ClipAudioFile";
    switch (status) {
    case ReadStatus::Ok:
        return {};
    case ReadStatus::CannotOpen:
        // Files the system cannot open are told with its own reason before
        // this: what is left is a file of another kind, or a damaged one.
        return QCoreApplication::translate(
            context, "The file holds no audio that can be read. Use a WAV, AIFF, AU, CAF or MP3 file.",
            "warning dialog text");
    case ReadStatus::UnsupportedFormat:
        return QCoreApplication::translate(
            context, "This audio format cannot be used as clip audio. Use a WAV, AIFF, AU, CAF or MP3 file.",
            "warning dialog text");
    case ReadStatus::TooManyChannels:
        if (channels > 2)
            return QCoreApplication::translate(
                       context, "Clip audio can only be made from mono or stereo files; this one has %1 channels.",
                       "warning dialog text")
                .arg(channels);
        return QCoreApplication::translate(context, "Clip audio can only be made from mono or stereo files.",
                                           "warning dialog text");
    case ReadStatus::TooLong:
        return QCoreApplication::translate(context, "The audio file is too long to be used as clip audio.",
                                           "warning dialog text");
    case ReadStatus::NoSamples:
        return QCoreApplication::translate(context, "The audio file holds no audio.", "warning dialog text");
    case ReadStatus::OutOfMemory:
        return QCoreApplication::translate(context, "There is not enough memory to read the audio file.",
                                           "warning dialog text");
    }
    return {};
}

SNDFILE* openSoundFile(const QString& path, int mode, SF_INFO* info)
{
    // libsndfile opens the path itself (and creates it in a write mode).
    return sf_open(QFile::encodeName(path).constData(), mode, info);
}

ReadStatus readAudioFile(const QString& path, double limitSeconds, int& frames, double& sampleRate,
                         std::vector<std::int32_t>& samples, QByteArray& comment)
{
    frames = 0;
    sampleRate = 0.0;
    samples.clear();
    SF_INFO info{};
    SoundFile file;
    bool decode = false;
    const ReadStatus opened = openChecked(path, info, file, decode);
    if (decode)
        return decodeWithFallback(path, limitSeconds, frames, sampleRate, samples);
    if (opened != ReadStatus::Ok)
        return opened;

    std::int64_t wanted = info.frames;
    if (limitSeconds > 0) {
        const double limited = std::floor(double(info.samplerate) * limitSeconds);
        if (limited < double(wanted))
            wanted = std::int64_t(limited);
    }
    if (wanted > kMaxFrames)
        return ReadStatus::TooLong;
    if (wanted <= 0)
        return ReadStatus::NoSamples;

    try {
        samples.assign(std::size_t(wanted) * 2, 0);
    } catch (const std::bad_alloc&) {
        samples.clear();
        return ReadStatus::OutOfMemory;
    }
    if (const char* text = sf_get_string(file.get(), SF_STR_COMMENT))
        comment = QByteArray::fromBase64(QByteArray(text));
    else
        comment.clear();

    const int channels = info.channels;
    // libsndfile hands floating-point samples to an integer read unscaled
    // (full scale comes in as 1): they are read as they are and scaled here,
    // peaks beyond full scale held at full scale rather than wrapped.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    std::int32_t block[1024 * 2];
    double real[1024 * 2];
    std::int64_t done = 0;
    while (done < wanted) {
        const sf_count_t ask = std::min<std::int64_t>(1024, wanted - done);
        const sf_count_t got = floating ? sf_readf_double(file.get(), real, ask) : sf_readf_int(file.get(), block, ask);
        if (got <= 0)
            break;
        if (floating)
            for (sf_count_t i = 0; i < got * channels; ++i)
                block[i] = fullScaleInt32(real[i]);
        for (sf_count_t i = 0; i < got; ++i) {
            std::int32_t* out = &samples[std::size_t(done + i) * 2];
            out[0] = block[i * channels];
            out[1] = channels == 2 ? block[i * channels + 1] : block[i * channels];
        }
        done += got;
    }
    // A file shorter than its header said gives what it held, never the
    // unread rest of the buffer.
    if (done <= 0) {
        samples.clear();
        return ReadStatus::NoSamples;
    }
    samples.resize(std::size_t(done) * 2);
    frames = int(done);
    sampleRate = double(info.samplerate);
    return ReadStatus::Ok;
}

bool resample(double inputRate, double outputRate, int& frames, std::vector<std::int32_t>& samples)
{
    if (inputRate == outputRate)
        return true;
    if (inputRate <= 0 || outputRate <= 0 || frames <= 0)
        return false;
    const double capacityD = std::floor(outputRate / inputRate * double(frames) + 0.5);
    if (capacityD < 1 || capacityD > double(kMaxFrames))
        return false;
    const std::size_t capacity = std::size_t(capacityD);
    std::vector<std::int32_t> out;
    try {
        out.resize(capacity * 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT32_I, SOXR_INT32_I);
    std::size_t produced = 0;
    const soxr_error_t error = soxr_oneshot(inputRate, outputRate, 2, samples.data(), std::size_t(frames), nullptr,
                                            out.data(), capacity, &produced, &io, &quality, nullptr);
    if (error)
        return false;
    out.resize(produced * 2);
    samples.swap(out);
    frames = int(produced);
    return true;
}

bool toSwitcherAudio(IQMXSwitcherMediaPool* pool, int frames, const std::vector<std::int32_t>& samples,
                     COMPtr<IQMXSwitcherAudio>& audio)
{
    audio.release();
    if (!pool || frames <= 0 || samples.size() < std::size_t(frames) * 2)
        return false;
    const std::uint64_t size = std::uint64_t(frames) * 6;
    if (size > 0xFFFFFFFFu)
        return false;
    if (pool->CreateAudio(std::uint32_t(size), audio.releaseAndGetAddressOf()) < 0 || !audio)
        return false;
    void* p = nullptr;
    std::uint32_t have = 0;
    if (audio->GetBytes(&p) < 0 || audio->GetSize(&have) < 0 || !p || have != size)
        return false;
    auto* out = static_cast<std::uint8_t*>(p);
    const std::size_t count = std::size_t(frames) * 2;
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = std::uint32_t(samples[i]);
        *out++ = std::uint8_t(v >> 24);
        *out++ = std::uint8_t(v >> 16);
        *out++ = std::uint8_t(v >> 8);
    }
    return true;
}

bool importAudio(const QString& path, IQMXSwitcherMediaPool* pool, double limitSeconds,
                 COMPtr<IQMXSwitcherAudio>& audio, QByteArray* comment, ReadStatus* status)
{
    int frames = 0;
    double rate = 0;
    std::vector<std::int32_t> samples;
    QByteArray text;
    ReadStatus read = readAudioFile(path, limitSeconds, frames, rate, samples, text);
    if (comment)
        *comment = text;
    bool ok = read == ReadStatus::Ok;
    if (ok && !resample(rate, kSwitcherRate, frames, samples)) {
        ok = false;
        read = ReadStatus::OutOfMemory;
    }
    ok = ok && toSwitcherAudio(pool, frames, samples, audio);
    if (!ok) {
        audio.release();
        if (read == ReadStatus::Ok)
            read = ReadStatus::NoSamples;
    }
    if (status)
        *status = read;
    return ok;
}

bool buildMeta(IQMXSwitcherAudio* audio, const QMXSwitcherHash& hash, QByteArray& meta)
{
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    if (!audioBytes(audio, bytes, size))
        return false;
    meta = QByteArray(kMagic, 16);
    const char version[4] = {1, 0, 0, 0};
    meta.append(version, 4);
    meta.append(reinterpret_cast<const char*>(hash.data), 16);
    QMX::Util::Md5Context md5;
    QMX::Util::md5Init(&md5);
    QMX::Util::md5Update(&md5, bytes, size);
    std::uint8_t digest[16];
    QMX::Util::md5Final(digest, &md5);
    meta.append(reinterpret_cast<const char*>(digest), 16);
    return true;
}

bool metaMatches(IQMXSwitcherAudio* audio, const QMXSwitcherHash& hash, const QByteArray& meta)
{
    if (meta.size() < 20 || std::memcmp(meta.constData(), kMagic, 16) != 0)
        return false;
    const auto* m = reinterpret_cast<const std::uint8_t*>(meta.constData());
    const std::uint32_t version = m[16] | (m[17] << 8) | (m[18] << 16) | (std::uint32_t(m[19]) << 24);
    if (version != 1 || meta.size() != kMetaSize)
        return false;
    QMXSwitcherHash recorded;
    std::memcpy(recorded.data, m + 20, 16);
    if (switcherHashDiffers(recorded, hash))
        return false;
    QByteArray now;
    if (!buildMeta(audio, hash, now))
        return false;
    return std::memcmp(now.constData() + 36, m + 36, 16) == 0;
}

bool writeWav(const QString& path, IQMXSwitcherAudio* audio, const QMXSwitcherHash& hash)
{
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    if (!audio || !audioBytes(audio, bytes, size) || size == 0 || size % 6 != 0)
        return false;
    std::vector<std::int32_t> samples;
    try {
        samples.resize(size / 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint8_t* b = bytes + i * 3;
        samples[i] =
            std::int32_t((std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8));
    }
    QByteArray meta;
    if (!buildMeta(audio, hash, meta))
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Written under a name of our own beside the target and renamed over it
    // once whole, so a full disk or a failed write never leaves a cut-off
    // file where a good one was. The audio is an ordinary file, as the
    // pictures beside it are.
    wholefile::StagedFile staged;
    if (staged.open(QFile::encodeName(path).toStdString(), wholefile::Mode::Replace, 0644) != 0)
        return false;
    const sf_count_t frames = sf_count_t(size / 6);
    bool ok = false;
    {
        SF_INFO info{};
        info.frames = frames;
        info.samplerate = kSwitcherRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        // The descriptor stays ours: libsndfile would close it on some of
        // its failures and not on others.
        SNDFILE* file = sf_open_fd(staged.fd(), SFM_WRITE, &info, SF_FALSE);
        if (file) {
            ok = sf_writef_int(file, samples.data(), frames) == frames &&
                 sf_set_string(file, SF_STR_COMMENT, meta.toBase64().constData()) == 0 &&
                 sf_error(file) == SF_ERR_NO_ERROR;
            // The header and the comment go out on closing.
            ok = sf_close(file) == 0 && ok;
        }
    }
    // Kept only when it reads back whole: a write the disk cut short at the
    // close is not always told by libsndfile itself.
    if (ok) {
        SF_INFO back{};
        SoundFile check(sf_open(staged.stagedPath().c_str(), SFM_READ, &back));
        const char* comment = check ? sf_get_string(check.get(), SF_STR_COMMENT) : nullptr;
        ok = check && back.frames == frames && back.channels == 2 && back.samplerate == kSwitcherRate && comment &&
             QByteArray::fromBase64(QByteArray(comment)) == meta;
    }
    return ok && staged.commit() == 0;
}

bool loadIfHashMatches(const QString& path, IQMXSwitcherMediaPool* pool, const QMXSwitcherHash& hash)
{
    COMPtr<IQMXSwitcherAudio> audio;
    QByteArray comment;
    if (!importAudio(path, pool, 0, audio, &comment))
        return false;
    return metaMatches(audio.get(), hash, comment);
}

bool wavFileMatchesHash(const QString& path, const QMXSwitcherHash& hash)
{
    SF_INFO info{};
    SoundFile file(openSoundFile(path, SFM_READ, &info));
    if (!file || info.channels != 2 || info.samplerate != kSwitcherRate || info.frames <= 0 ||
        info.frames > kMaxFrames || (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_24)
        return false;
    const char* text = sf_get_string(file.get(), SF_STR_COMMENT);
    if (!text)
        return false;
    const QByteArray meta = QByteArray::fromBase64(QByteArray(text));
    if (meta.size() != kMetaSize || std::memcmp(meta.constData(), kMagic, 16) != 0 ||
        std::memcmp(meta.constData() + 16, "\x01\0\0\0", 4) != 0 ||
        std::memcmp(meta.constData() + 20, hash.data, 16) != 0)
        return false;
    // The digest is of the switcher's bytes: 24-bit big-endian samples.
    QMX::Util::Md5Context md5;
    QMX::Util::md5Init(&md5);
    std::int32_t block[1024 * 2];
    std::uint8_t packed[1024 * 2 * 3];
    sf_count_t done = 0;
    while (done < info.frames) {
        const sf_count_t got = sf_readf_int(file.get(), block, std::min<sf_count_t>(1024, info.frames - done));
        if (got <= 0)
            return false;
        std::uint8_t* out = packed;
        for (sf_count_t i = 0; i < got * 2; ++i) {
            const auto v = std::uint32_t(block[i]);
            *out++ = std::uint8_t(v >> 24);
            *out++ = std::uint8_t(v >> 16);
            *out++ = std::uint8_t(v >> 8);
        }
        QMX::Util::md5Update(&md5, packed, std::size_t(got) * 6);
        done += got;
    }
    std::uint8_t digest[16];
    QMX::Util::md5Final(digest, &md5);
    return std::memcmp(digest, meta.constData() + 36, 16) == 0;
}

} // namespace ClipAudioFile
