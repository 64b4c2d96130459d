// Clip audio files against the simulated media pool: import of WAV, MP3 and
// refused formats, resampling and the length limit, the switcher byte
// layout, and the clip-audio WAV with its metadata record, checked with
// libsndfile and, when installed, with sndfile-info and sox as a peer would.
#include "ClipAudioFile.h"
#include "FfmpegAudioDecoder.h"
#include "FileSizeLimit.h"
#include "MediaTestSupport.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sndfile.h>

#include <cmath>
#include <cstring>

using namespace testsupport;
using namespace mediatest;

namespace {

double tone(int frame, int channel) { return 0.5 * std::sin(frame * 0.05 + channel); }

class ClipAudioTest : public SimTest {
public:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

// An audio object that is not made by the switcher: any size, own bytes.
class LooseAudio : public IQMXSwitcherAudio {
public:
    explicit LooseAudio(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetSize(std::uint32_t* n) override
    {
        *n = std::uint32_t(m_bytes.size());
        return S_OK;
    }
    HRESULT GetBytes(void** p) override
    {
        *p = m_bytes.data();
        return S_OK;
    }

private:
    QByteArray m_bytes;
};

QByteArray bytesOf(IQMXSwitcherAudio* audio)
{
    std::uint32_t n = 0;
    void* p = nullptr;
    audio->GetSize(&n);
    audio->GetBytes(&p);
    return QByteArray(static_cast<const char*>(p), int(n));
}

QMXSwitcherHash hashOf(std::uint8_t seed)
{
    QMXSwitcherHash h;
    for (int i = 0; i < 16; ++i)
        h.data[i] = std::uint8_t(seed + i * 7);
    return h;
}

// The 24-bit big-endian value of sample s of frame f.
std::int32_t sampleAt(const QByteArray& bytes, int f, int s)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.constData()) + f * 6 + s * 3;
    return std::int32_t((std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8)) >> 8;
}

} // namespace

TEST_F(ClipAudioTest, MonoWavBecomesStereoSwitcherAudioWithEqualChannels)
{
    // Exact 24-bit values: each lands in the switcher block unchanged.
    const QString file = path("mono.wav");
    ASSERT_TRUE(writeSound(file, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, 1000,
                           [](int f, int) { return double((f * 977) % 8388607 - 4194303) / 8388608.0; }));
    COMPtr<IQMXSwitcherAudio> audio;
    ASSERT_TRUE(ClipAudioFile::importAudio(file, pool().get(), 0, audio));
    const QByteArray bytes = bytesOf(audio.get());
    ASSERT_EQ(6000, bytes.size());
    for (int f = 0; f < 1000; ++f) {
        ASSERT_EQ(sampleAt(bytes, f, 0), sampleAt(bytes, f, 1)) << f;
        ASSERT_EQ((f * 977) % 8388607 - 4194303, sampleAt(bytes, f, 0)) << f;
    }
}

TEST_F(ClipAudioTest, SampleRateAndLengthLimit)
{
    struct Case {
        const char* name;
        int rate, frames;
        double limit;
        int expectFrames;
    } cases[] = {
        {"44k1.wav", 44100, 44100, 0, 48000},    // resampled to 48 kHz
        {"10s.wav", 48000, 480000, 2.5, 120000}, // cut to the limit
        {"short.aiff", 48000, 1000, 60, 1000},   // a limit beyond the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        const int format =
            QString(c.name).endsWith(".aiff") ? SF_FORMAT_AIFF | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        ASSERT_TRUE(writeSound(file, format, c.rate, 2, c.frames, tone));
        COMPtr<IQMXSwitcherAudio> audio;
        ASSERT_TRUE(ClipAudioFile::importAudio(file, pool().get(), c.limit, audio));
        // soxr delivers the capacity less at most its filter's tail.
        EXPECT_NEAR(c.expectFrames * 6, bytesOf(audio.get()).size(), 6 * 16);
        EXPECT_EQ(0, bytesOf(audio.get()).size() % 6);
    }
}

// Floating-point files come in at their own level (libsndfile alone would
// hand them over unscaled, as near silence), and peaks beyond full scale at
// full scale of the same sign.
TEST_F(ClipAudioTest, FloatingPointFilesKeepTheirLevelAndClipTheirPeaks)
{
    const struct {
        const char* name;
        int format;
    } cases[] = {
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"float.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        // Frames 0-2: peaks of 1.0, 1.5 and 2.0; then a ramp within full scale.
        ASSERT_TRUE(writeSound(file, c.format, 48000, 2, 480, [](int f, int channel) {
            const double v = f < 3 ? 1.0 + 0.5 * f : double(f) / 480.0;
            return channel == 0 ? v : -v;
        }));
        COMPtr<IQMXSwitcherAudio> audio;
        ASSERT_TRUE(ClipAudioFile::importAudio(file, pool().get(), 0, audio));
        const QByteArray bytes = bytesOf(audio.get());
        ASSERT_EQ(480 * 6, bytes.size());
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(0x7fffff, sampleAt(bytes, f, 0)) << f;
            EXPECT_EQ(-0x800000, sampleAt(bytes, f, 1)) << f;
        }
        // Within full scale the level is kept: v of full scale at 24 bits.
        for (int f = 3; f < 480; ++f) {
            ASSERT_NEAR(double(f) / 480.0 * 8388608.0, sampleAt(bytes, f, 0), 1.0) << f;
            ASSERT_NEAR(-double(f) / 480.0 * 8388608.0, sampleAt(bytes, f, 1), 1.0) << f;
        }
    }
}

TEST_F(ClipAudioTest, RefusedFilesGiveAReasonAndNeverReachTheDecoder)
{
    struct Case {
        const char* name;
        int format, channels;
        ClipAudioFile::ReadStatus status;
    } cases[] = {
        {"three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, ClipAudioFile::ReadStatus::TooManyChannels},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, ClipAudioFile::ReadStatus::UnsupportedFormat},
        {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, ClipAudioFile::ReadStatus::UnsupportedFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeSound(file, c.format, 48000, c.channels, 4800, tone));
        COMPtr<IQMXSwitcherAudio> audio;
        ClipAudioFile::ReadStatus status = ClipAudioFile::ReadStatus::Ok;
        EXPECT_FALSE(ClipAudioFile::importAudio(file, pool().get(), 0, audio, nullptr, &status));
        EXPECT_FALSE(audio);
        EXPECT_EQ(c.status, status);
        EXPECT_FALSE(ClipAudioFile::refusalText(status).isEmpty());
        // A drop handler learns the same before queueing anything.
        EXPECT_EQ(c.status, ClipAudioFile::probeAudioFile(file));
    }
    // A file nobody reads is "cannot open", with its own text.
    const QString junk = path("junk.wav");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio at all");
    f.close();
    COMPtr<IQMXSwitcherAudio> audio;
    ClipAudioFile::ReadStatus status = ClipAudioFile::ReadStatus::Ok;
    EXPECT_FALSE(ClipAudioFile::importAudio(junk, pool().get(), 0, audio, nullptr, &status));
    EXPECT_EQ(ClipAudioFile::ReadStatus::CannotOpen, status);
    EXPECT_EQ(ClipAudioFile::ReadStatus::CannotOpen, ClipAudioFile::probeAudioFile(junk));
    EXPECT_NE(ClipAudioFile::refusalText(status),
              ClipAudioFile::refusalText(ClipAudioFile::ReadStatus::UnsupportedFormat));
}

// What a recorder that crashed can leave: a WAV header, no data chunk, and
// gigabytes after it (here a sparse file, which costs no disk). Neither the
// probe of a drop nor an import reads all of it: both give up with the
// refusal a drop shows.
TEST_F(ClipAudioTest, AHugeWavWithoutDataIsRefusedWithoutReadingItAll)
{
    const QString file = path("crashed.wav");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray header("RIFF\xff\xff\xff\xffWAVEfmt ", 16);
    const unsigned char fmt[] = {16, 0, 0, 0, 1, 0, 2, 0, 0x80, 0xbb, 0, 0, 0, 0xee, 2, 0, 4, 0, 16, 0};
    header.append(reinterpret_cast<const char*>(fmt), sizeof fmt);
    header.append("LIST\x04\x00\x00\x00INFO", 12);
    ASSERT_EQ(header.size(), f.write(header));
    if (!f.resize(qint64(3) << 30))
        GTEST_SKIP() << "this file system cannot hold a sparse 3 GB file";
    f.close();
    const ClipAudioFile::ReadStatus probed = ClipAudioFile::probeAudioFile(file);
    EXPECT_NE(ClipAudioFile::ReadStatus::Ok, probed);
    EXPECT_FALSE(ClipAudioFile::refusalText(probed).isEmpty());
    COMPtr<IQMXSwitcherAudio> audio;
    ClipAudioFile::ReadStatus status = ClipAudioFile::ReadStatus::Ok;
    EXPECT_FALSE(ClipAudioFile::importAudio(file, pool().get(), 0, audio, nullptr, &status));
    EXPECT_FALSE(audio);
    EXPECT_NE(ClipAudioFile::ReadStatus::Ok, status);
}

TEST_F(ClipAudioTest, Mp3GoesThroughTheDecoderWithItsLimit)
{
    const QString file = path("tone.mp3");
    if (!writeSound(file, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 441000, tone))
        GTEST_SKIP() << "this libsndfile cannot write MP3";
    EXPECT_EQ(ClipAudioFile::ReadStatus::Ok, ClipAudioFile::probeAudioFile(file));
    int frames = 0;
    double rate = 0;
    std::vector<std::int32_t> samples;
    QByteArray comment;
    ASSERT_EQ(ClipAudioFile::ReadStatus::Ok, ClipAudioFile::readAudioFile(file, 4, frames, rate, samples, comment));
    EXPECT_EQ(176400, frames);
    EXPECT_EQ(352800u, samples.size());
    EXPECT_DOUBLE_EQ(44100.0, rate);
    // Decoded 16-bit values are stored times 65536.
    for (std::int32_t s : samples)
        ASSERT_EQ(0, s & 0xFFFF);

    // No limit reads the whole stream (it is not "nothing").
    ASSERT_TRUE(MediaFoundationGuard::instance().readAudio(file, 0, frames, rate, samples));
    EXPECT_GE(frames, 441000);
    EXPECT_LT(frames, 441000 + 4096);

    COMPtr<IQMXSwitcherAudio> audio;
    ASSERT_TRUE(ClipAudioFile::importAudio(file, pool().get(), 4, audio));
    EXPECT_NEAR(192000 * 6, bytesOf(audio.get()).size(), 6 * 16);
}

TEST_F(ClipAudioTest, ShortFileGivesWhatItHoldsNeverTheUnreadBuffer)
{
    // A WAV whose header announces 10000 frames but holds 4000: the reader
    // answers the 4000 it read.
    const QString file = path("cut.wav");
    ASSERT_TRUE(writeSound(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 10000, [](int, int) { return 0.25; }));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 header = f.size() - 10000 * 4;
    ASSERT_TRUE(f.resize(header + 4000 * 4));
    f.close();
    int frames = 0;
    double rate = 0;
    std::vector<std::int32_t> samples;
    QByteArray comment;
    ASSERT_EQ(ClipAudioFile::ReadStatus::Ok, ClipAudioFile::readAudioFile(file, 0, frames, rate, samples, comment));
    EXPECT_EQ(4000, frames);
    ASSERT_EQ(8000u, samples.size());
    for (std::int32_t s : samples)
        ASSERT_EQ(0x2000 * 65536, s);
}

TEST_F(ClipAudioTest, WavRoundTripMatchesOnlyItsOwnHash)
{
    const QString source = path("source.wav");
    ASSERT_TRUE(writeSound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 22050, tone));
    COMPtr<IQMXSwitcherAudio> audio;
    ASSERT_TRUE(ClipAudioFile::importAudio(source, pool().get(), 0, audio));
    const QByteArray bytes = bytesOf(audio.get());

    const QString wav = path("deep/folder/clip.wav");
    const QMXSwitcherHash hash = hashOf(3);
    ASSERT_TRUE(ClipAudioFile::writeWav(wav, audio.get(), hash));
    // An ordinary file, readable as the pictures beside it in a profile are.
    EXPECT_TRUE(QFile::permissions(wav) & QFileDevice::ReadOther);
    EXPECT_TRUE(ClipAudioFile::loadIfHashMatches(wav, pool().get(), hash));
    EXPECT_FALSE(ClipAudioFile::loadIfHashMatches(wav, pool().get(), hashOf(4)));
    QMXSwitcherHash oneBit = hash;
    oneBit.data[15] ^= 1;
    EXPECT_FALSE(ClipAudioFile::loadIfHashMatches(wav, pool().get(), oneBit));

    // The file as libsndfile reads it: 24-bit, 48 kHz stereo, the comment
    // Base64 of the 52-byte record.
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(wav).constData(), SFM_READ, &info);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(SF_FORMAT_WAV | SF_FORMAT_PCM_24, info.format);
    EXPECT_EQ(48000, info.samplerate);
    EXPECT_EQ(2, info.channels);
    EXPECT_EQ(bytes.size() / 6, info.frames);
    const QByteArray comment(sf_get_string(f, SF_STR_COMMENT));
    sf_close(f);
    EXPECT_EQ(72, comment.size());
    const QByteArray meta = QByteArray::fromBase64(comment);
    ASSERT_EQ(52, meta.size());
    EXPECT_EQ(QByteArray("QMXOVIKAudioMeta"), meta.left(16));
    EXPECT_EQ(QByteArray("\x01\x00\x00\x00", 4), meta.mid(16, 4));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(hash.data), 16), meta.mid(20, 16));
    EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Md5), meta.mid(36, 16));
    EXPECT_TRUE(ClipAudioFile::metaMatches(audio.get(), hash, meta));
    EXPECT_FALSE(ClipAudioFile::metaMatches(audio.get(), hash, meta.left(51)));
    QByteArray version2 = meta;
    version2[16] = 2;
    EXPECT_FALSE(ClipAudioFile::metaMatches(audio.get(), hash, version2));

    // Audio of 7 bytes is not clip audio: nothing is written.
    LooseAudio odd(QByteArray(7, '\1'));
    const QString none = path("odd.wav");
    EXPECT_FALSE(ClipAudioFile::writeWav(none, &odd, hash));
    EXPECT_FALSE(QFile::exists(none));
    EXPECT_FALSE(ClipAudioFile::writeWav(none, nullptr, hash));
}

// A file-size limit makes the write fail as a full disk would, at the
// given byte: the clip-audio file written is then told as not written, and
// the good file that was at that name stays as it was.
using sdtest::FileSizeLimit;

TEST_F(ClipAudioTest, AWavCutShortByAFullDiskIsToldAndLeavesTheGoodFile)
{
    QByteArray bytes(48000 * 6, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13);
    LooseAudio audio(bytes);
    const QMXSwitcherHash hash = hashOf(5);

    // The size of a whole file tells where its tail (header rewrite and
    // comment) begins.
    const QString whole = path("whole.wav");
    ASSERT_TRUE(ClipAudioFile::writeWav(whole, &audio, hash));
    const qint64 wholeSize = QFileInfo(whole).size();
    ASSERT_GT(wholeSize, bytes.size());

    const struct {
        const char* what;
        qint64 limit;
    } cases[] = {
        {"in the header", 20},
        {"in the samples", wholeSize / 2},
        {"in the comment at the end", wholeSize - 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString wav = folder.filePath("clip.wav");
        const QByteArray good("an earlier clip's whole audio");
        {
            QFile f(wav);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(good);
        }
        bool written = true;
        {
            FileSizeLimit limit(rlim_t(c.limit));
            ASSERT_TRUE(limit.set());
            written = ClipAudioFile::writeWav(wav, &audio, hash);
        }
        EXPECT_FALSE(written);
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(good, f.readAll());
        EXPECT_EQ(QStringList{"clip.wav"}, QDir(folder.path()).entryList(QDir::Files | QDir::Hidden));
    }
}

TEST_F(ClipAudioTest, WrittenWavReadsBackInPeerTools)
{
    const QByteArray bytes = [] {
        QByteArray b(4800 * 6, '\0');
        for (int i = 0; i < b.size(); ++i)
            b[i] = char(i * 31);
        return b;
    }();
    LooseAudio audio(bytes);
    const QString wav = path("peer.wav");
    ASSERT_TRUE(ClipAudioFile::writeWav(wav, &audio, hashOf(9)));

    const QString sndfileInfo = QStandardPaths::findExecutable("sndfile-info");
    const QString sox = QStandardPaths::findExecutable("sox");
    if (sndfileInfo.isEmpty() && sox.isEmpty())
        GTEST_SKIP() << "neither sndfile-info nor sox is installed (tools/setup.sh installs both)";
    auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(-1);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    if (!sndfileInfo.isEmpty()) {
        const QString out = run(sndfileInfo, {wav});
        EXPECT_TRUE(out.contains(QRegularExpression("Sample Rate\\s*:\\s*48000"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QRegularExpression("Channels\\s*:\\s*2"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QRegularExpression("Frames\\s*:\\s*4800"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QRegularExpression("Bit Width\\s*:\\s*24"))) << out.toStdString();
        const QString metadataGet = QStandardPaths::findExecutable("sndfile-metadata-get");
        if (!metadataGet.isEmpty()) {
            const QByteArray comment = run(metadataGet, {"--str-comment", wav}).toLatin1();
            const QByteArray text = comment.mid(comment.indexOf(':') + 1).trimmed();
            EXPECT_EQ(52, QByteArray::fromBase64(text).size()) << comment.toStdString();
        }
    }
    if (!sox.isEmpty()) {
        EXPECT_EQ("48000", run(sox, {"--i", "-r", wav}).trimmed());
        EXPECT_EQ("2", run(sox, {"--i", "-c", wav}).trimmed());
        EXPECT_EQ("4800", run(sox, {"--i", "-s", wav}).trimmed());
    }
}
