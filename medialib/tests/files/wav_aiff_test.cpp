// WAV written (as a clip of its own and as sequences' side-car) and read,
// AIFF read; sox and ffmpeg make the foreign files and check ours.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>

#include "files/PcmFiles.h"
#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"

using namespace MediaLib;
using namespace filestest;

namespace {

#define REQUIRE_SOX()                                                                                                  \
    if (!haveTool("sox"))                                                                                              \
    GTEST_SKIP() << "sox not installed"

MediaFormat soundFormat(uint32_t codec, uint32_t channels, uint32_t rate)
{
    MediaFormat f;
    f.container = containerWav;
    f.audio.codec = codec;
    f.audio.channelCount = channels;
    f.audio.sampleRate = rate;
    return f;
}

std::shared_ptr<FileWriter> openWav(const TempDir& dir, const MediaFormat& f, int* result = nullptr,
                                    const std::u16string& name = u"Sound")
{
    std::shared_ptr<FileWriter> writer;
    EXPECT_EQ(FileWriterWav::create(f, writer), 0);
    int r = writer->setStream(clipStream(dir.wpath(), name, f));
    if (result)
        *result = r;
    else
        EXPECT_EQ(r, 0);
    return writer;
}

uint16_t le16(const std::vector<uint8_t>& b, size_t o) { return uint16_t(b[o] | (b[o + 1] << 8)); }
std::string text(const std::vector<uint8_t>& b, size_t at, size_t n)
{
    return std::string(b.begin() + long(at), b.begin() + long(at + n));
}

std::shared_ptr<FileParser> openParser(const std::string& path, int* status = nullptr)
{
    registerFileFormats();
    std::shared_ptr<FileParser> p;
    FileParser::create(u16(path), p);
    int s = p->open(MetaDataStore::create());
    if (status)
        *status = s;
    return p;
}

// Every read from the start, each one where the previous one ended.
std::vector<uint32_t> readCounts(FileParser& p, uint32_t rate, std::vector<uint8_t>* bytes = nullptr,
                                 const std::string& path = std::string())
{
    std::vector<uint32_t> counts;
    int64_t at = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        ReadResult r;
        p.readAudio(MediaTime(at, rate), r);
        if (r.status != 0) {
            counts.push_back(0);
            EXPECT_EQ(r.status, uint32_t(Errors::ReadFailed));
            break;
        }
        EXPECT_EQ(r.offsets.size(), 1u);
        EXPECT_EQ(r.isFileName, 0);
        EXPECT_EQ(int64_t(r.duration), int64_t(r.count));
        if (bytes) {
            auto piece = readRange(path, r.offsets[0], r.sizes[0]);
            bytes->insert(bytes->end(), piece.begin(), piece.end());
        }
        counts.push_back(r.count);
        at += r.count;
    }
    return counts;
}

std::vector<uint8_t> asBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A hand-built AIFF file: chunks after the FORM header.
std::vector<uint8_t> aiff(const std::vector<std::vector<uint8_t>>& chunks, const char* type = "AIFF")
{
    std::vector<uint8_t> b(12, 0);
    std::memcpy(b.data(), "FORM", 4);
    std::memcpy(b.data() + 8, type, 4);
    for (const auto& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    const uint32_t size = uint32_t(b.size() - 8);
    b[4] = uint8_t(size >> 24);
    b[5] = uint8_t(size >> 16);
    b[6] = uint8_t(size >> 8);
    b[7] = uint8_t(size);
    return b;
}

std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> c(id, id + 4);
    const uint32_t n = uint32_t(payload.size());
    c.push_back(uint8_t(n >> 24));
    c.push_back(uint8_t(n >> 16));
    c.push_back(uint8_t(n >> 8));
    c.push_back(uint8_t(n));
    c.insert(c.end(), payload.begin(), payload.end());
    if (n & 1)
        c.push_back(0);
    return c;
}

std::vector<uint8_t> comm(uint16_t channels, uint32_t frames, uint16_t bits, std::vector<uint8_t> rate)
{
    std::vector<uint8_t> p = {uint8_t(channels >> 8), uint8_t(channels), uint8_t(frames >> 24), uint8_t(frames >> 16),
                              uint8_t(frames >> 8),   uint8_t(frames),   uint8_t(bits >> 8),    uint8_t(bits)};
    p.insert(p.end(), rate.begin(), rate.end());
    return chunk("COMM", p);
}

const std::vector<uint8_t> k44100 = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};

} // namespace

TEST(WavWriter, LayoutAtOpenAndAtClose)
{
    struct Case {
        uint32_t codec, channels;
        uint32_t formatBytes; // F
        uint16_t tag, bits;
        uint32_t samples;
    } cases[] = {{audioPcm16, 2, 40, 0xFFFE, 16, 4800},
                 {audioPcm24, 2, 40, 0xFFFE, 24, 4801},
                 {audioPcm32, 1, 40, 0xFFFE, 32, 100},
                 {audioPcm8, 1, 40, 0xFFFE, 8, 4801},
                 {audioPcm24, 6, 40, 0xFFFE, 24, 480}};
    for (const auto& c : cases) {
        TempDir dir;
        MediaFormat f = soundFormat(c.codec, c.channels, 48000);
        auto writer = openWav(dir, f);
        const std::string path = dir.file("Sound.wav");
        const uint32_t F = c.formatBytes, align = c.channels * c.bits / 8;
        // At open the header describes an empty file exactly.
        auto b = readFile(path);
        ASSERT_EQ(b.size(), 28u + F) << c.bits;
        EXPECT_EQ(text(b, 0, 4), "RIFF");
        EXPECT_EQ(le32(b, 4), F + 20) << c.bits;
        EXPECT_EQ(text(b, 8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(b, 16), F);
        EXPECT_EQ(le16(b, 20), c.tag);
        EXPECT_EQ(le16(b, 22), c.channels);
        EXPECT_EQ(le32(b, 24), 48000u);
        EXPECT_EQ(le32(b, 28), 48000u * align);
        EXPECT_EQ(le16(b, 32), align);
        EXPECT_EQ(le16(b, 34), c.bits);
        EXPECT_EQ(le16(b, 36), F - 18);
        if (F == 40) {
            EXPECT_EQ(le16(b, 38), c.bits);
            // The speakers of the channels, so that other tools need not guess a layout.
            const std::map<uint32_t, uint32_t> speakers = {{1, 0x4},  {2, 0x3},  {3, 0x7},
                                                           {4, 0x33}, {6, 0x3F}, {8, 0x63F}};
            ASSERT_TRUE(speakers.count(c.channels)) << c.channels;
            EXPECT_EQ(le32(b, 40), speakers.at(c.channels)) << c.channels;
            const uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
            EXPECT_EQ(std::memcmp(&b[44], guid, 16), 0);
        }
        EXPECT_EQ(text(b, 20 + F, 4), "data");
        EXPECT_EQ(le32(b, 24 + F), 0u);
        if (haveTool("sox")) {
            EXPECT_EQ(run("sox --i -s '" + path + "' 2>&1"), "0\n") << c.bits;
        }

        MediaData block = audioBlock(f, 0, c.samples, 7);
        ASSERT_EQ(writer->write(block), 0);
        MediaData video;
        video.flags = flagVideo;
        EXPECT_EQ(writer->write(video), 0) << "pictures are passed over";
        EXPECT_EQ(writer->close(), 0);
        b = readFile(path);
        const uint32_t D = c.samples * align;
        ASSERT_EQ(b.size(), 28u + F + D) << "no pad byte after an odd data chunk";
        EXPECT_EQ(le32(b, 4), F + D + 20);
        EXPECT_EQ(le32(b, 24 + F), D);
        EXPECT_EQ(std::memcmp(&b[28 + F], block.buffer(0)->data, D), 0);
        if (haveTool("sox")) {
            EXPECT_EQ(run("sox --i -s '" + path + "' 2>&1"), std::to_string(c.samples) + "\n") << c.bits;
            EXPECT_EQ(run("sox --i -b '" + path + "' 2>&1"), std::to_string(c.bits) + "\n") << c.bits;
        }
        if (haveTool("ffprobe")) {
            EXPECT_EQ(run("ffprobe -v error -show_entries stream=channels,sample_rate -of csv=p=0 '" + path + "'"),
                      "48000," + std::to_string(c.channels) + "\n");
            // The layout is the file's own, not a guess (ffmpeg warns when it guesses).
            EXPECT_EQ(run("ffmpeg -v warning -i '" + path + "' -f null - 2>&1"), "");
            if (F == 40) {
                EXPECT_EQ(run("ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 '" + path + "'"),
                          std::string(c.channels == 1   ? "mono"
                                      : c.channels == 2 ? "stereo"
                                                        : "5.1") +
                              "\n");
            }
        }
    }
}

TEST(WavWriter, FailuresAreReported)
{
    MediaFormat f = soundFormat(audioPcm16, 2, 48000);
    // The file cannot be created, or its header not written (a full disk).
    {
        TempDir dir;
        int result = 0;
        ::mkdir(dir.file("Sound.wav").c_str(), 0777);
        openWav(dir, f, &result);
        EXPECT_EQ(result, Errors::CannotOpenFile);
        ASSERT_EQ(::symlink("/dev/full", dir.file("Full.wav").c_str()), 0);
        openWav(dir, f, &result, u"Full");
        EXPECT_EQ(result, Errors::CannotOpenFile);
    }
    // Samples that cannot be written, and sizes that cannot be patched.
    {
        TempDir dir;
        auto writer = openWav(dir, f);
        struct rlimit old;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        auto previous = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 65536;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        MediaData big = audioBlock(f, 0, 48000, 1);
        const int written = writer->write(big);
        MediaData fits = audioBlock(f, 0, 100, 1);
        auto second = openWav(dir, f, nullptr, u"Second");
        EXPECT_EQ(second->write(fits), 0) << "kept in the stream's buffer";
        small.rlim_cur = 40;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const int closed = second->close();
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, previous);
        EXPECT_EQ(written, Errors::WriteFailed);
        EXPECT_EQ(closed, Errors::WriteFailed) << "a header left at zero samples is not a success";
        writer->close();
    }
    // Sound beyond what the header's 32-bit sizes can describe is refused;
    // the file closes with the sizes of what it holds.
    {
        TempDir dir;
        auto writer = openWav(dir, f);
        static_cast<FileWriterWav*>(writer.get())->setDataLimit(1000);
        MediaData a = audioBlock(f, 0, 200, 1), b = audioBlock(f, 200, 100, 2);
        EXPECT_EQ(writer->write(a), 0);
        errno = 0;
        EXPECT_EQ(writer->write(b), Errors::WriteFailed);
        // As a file that can grow no further: the take ends, and says why.
        EXPECT_EQ(errno, EFBIG) << std::strerror(errno);
        EXPECT_EQ(writer->close(), 0);
        auto bytes = readFile(dir.file("Sound.wav"));
        EXPECT_EQ(bytes.size(), 68u + 800u);
        EXPECT_EQ(le32(bytes, 64), 800u);
        EXPECT_EQ(le32(bytes, 4), 860u);
        WAVFile file;
        ASSERT_EQ(file.open(dir.file("Limit.wav"), std::vector<uint8_t>(40, 0)), 0);
        EXPECT_EQ(file.headerLimit(), 0xFFFFFFFFull - 60);
    }
}

TEST(WavWriter, SideCarPaths)
{
    struct Case {
        const char16_t* name;
        uint32_t imageCodec;
        int32_t container;
        const char* wav;
    } cases[] = {{u"Take1", imageR10b, containerDpx, "Take1/Take1.wav"},
                 {u"Take1", imageR10l, containerCineon, "Take1/Take1.wav"},
                 {u"Take1", imageBgra, containerTga, "Take1.wav"},
                 {u"Take.2", imageR10b, containerDpx, "Take.2/Take.2.wav"},
                 {u"Take.2", imageBgra, containerTga, "Take.2.wav"}};
    for (const auto& c : cases) {
        TempDir dir;
        MediaFormat f = soundFormat(audioPcm16, 2, 48000);
        f.image.codec = c.imageCodec;
        f.container = c.container;
        auto stream = clipStream(dir.wpath(), c.name, f);
        ::mkdir((dir.path + "/" + u8(c.name)).c_str(), 0777);
        std::shared_ptr<FileWriter> writer;
        FileWriterWav::create(f, writer);
        ASSERT_EQ(writer->setStream(stream), 0) << c.wav;
        EXPECT_EQ(u8(static_cast<FileWriterWav*>(writer.get())->filePath()), dir.file(c.wav));
        EXPECT_EQ(writer->close(), 0);
        EXPECT_EQ(fileSize(dir.file(c.wav)), 68) << c.wav; // header with the extensible format record
    }
}

TEST(PcmReaders, SoxFilesOfEveryDepth)
{
    REQUIRE_SOX();
    struct Case {
        const char* file;
        const char* options;
        uint32_t rate;
        const char* seconds;
        uint32_t codec;
        uint32_t frameBytes;
        int status;
    } cases[] = {
        {"Tone.wav", "-b 8", 48000, "10.5", audioPcm8, 2, 0},
        {"Tone.wav", "-b 16", 48000, "10.5", audioPcm16, 4, 0},
        {"Tone.wav", "-b 24", 48000, "10.5", audioPcm24, 6, 0},
        {"Tone.wav", "-b 32 -e signed-integer", 48000, "10.5", audioPcm32, 8, 0},
        // 24 bits under the plain PCM tag: refused (only the extensible form carries them).
        {"Tone.wav", "-b 24 -t wavpcm", 48000, "1", 0, 0, Errors::Unsupported},
        {"Tone.wav", "-b 32 -e floating-point", 48000, "1", 0, 0, Errors::Unsupported},
        {"Tone.aif", "-b 16", 44100, "2.5", audioPcm16, 4, 0},
        // AIFF's 8-bit samples are signed; the library's are offset binary: refused.
        {"Tone.aif", "-b 8", 44100, "1", 0, 0, Errors::Unsupported},
        {"Tone.aif", "-b 24", 44100, "2.5", audioPcm24, 6, 0},
        {"Tone.aif", "-b 32", 44100, "2.5", audioPcm32, 8, 0},
        {"Tone.aif", "-b 16 -t aifc", 44100, "1", 0, 0, Errors::Unsupported},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file(c.file);
        const bool aiff = std::string(c.file).find(".aif") != std::string::npos;
        int rc = 0;
        run("sox -n -r " + std::to_string(c.rate) + " -c 2 " + c.options + " '" + path + "' synth " + c.seconds +
                " sine 440 2>&1",
            &rc);
        ASSERT_EQ(rc, 0) << c.options;
        int status = -1;
        auto p = openParser(path, &status);
        EXPECT_EQ(status, c.status) << c.file << " " << c.options;
        if (c.status != 0)
            continue;
        MediaFormat back = p->mediaFormat();
        EXPECT_EQ(back.audio.codec, c.codec) << c.options;
        EXPECT_EQ(back.audio.channelCount, 2u);
        EXPECT_EQ(back.audio.sampleRate, c.rate);
        EXPECT_EQ(back.audio.bigEndian, aiff);
        EXPECT_EQ(back.container, aiff ? containerAiff : containerWav);
        // Ten and a half (two and a half) seconds: whole seconds, the half, then the end.
        std::vector<uint8_t> bytes;
        const auto counts = readCounts(*p, c.rate, &bytes, path);
        std::vector<uint32_t> expected(aiff ? 2 : 10, c.rate);
        expected.push_back(c.rate / 2);
        expected.push_back(0);
        EXPECT_EQ(counts, expected) << c.options;
        // The located bytes are the samples as stored (AIFF: most significant byte first).
        EXPECT_TRUE(bytes == asBytes(run("sox '" + path + "' -t raw " + (aiff ? "-B " : "") + "- 2>/dev/null")))
            << c.options;
        const int64_t total = int64_t(expected.size() - 2) * c.rate + c.rate / 2;
        ReadResult r;
        p->readAudio(MediaTime(0, c.rate), r);
        EXPECT_EQ(r.sizes[0], c.rate * c.frameBytes);
        EXPECT_EQ(r.bufferSizeHint, c.rate * c.frameBytes);
        p->readAudio(MediaTime(total - 1, c.rate), r);
        EXPECT_EQ(r.count, 1u) << "the very last sample";
        p->readAudio(MediaTime(total, c.rate), r);
        EXPECT_EQ(r.status, uint32_t(Errors::ReadFailed));
        p->readAudio(MediaTime(-1, c.rate), r);
        EXPECT_EQ(r.status, uint32_t(Errors::ReadFailed));
        p->readAudio(MediaTime(120000, 120000), r); // one second in another scale
        EXPECT_EQ(r.frameNumber, int64_t(c.rate));
        EXPECT_EQ(r.duration, 120000);
        p->readVideo(MediaTime(0, 25), r, 0);
        EXPECT_EQ(r.status, uint32_t(Errors::Refused));
        MediaTime length;
        EXPECT_EQ(p->duration(length), 0);
        EXPECT_EQ(length.value, total);
        EXPECT_EQ(length.scale, int64_t(c.rate));
    }
}

// A recording whose file was never finished (the program ended, or the
// last size update failed) keeps the sizes it was opened with while its
// samples follow: those are read to the end of the file, as ffmpeg reads
// them, whole sample frames only. Only such an empty chunk at the RIFF
// chunk's end is taken so.
TEST(WavReader, UnfinishedRecordingsReadToTheEndOfTheFile)
{
    struct Case {
        const char* what;
        uint32_t codec, channels, samples;
        uint32_t tail;  // bytes of a sample frame cut short at the end
        bool riffLater; // the RIFF size reaches past the empty chunk
        int64_t read;   // sample frames the reader finds
    } cases[] = {
        {"16-bit stereo", audioPcm16, 2, 4800, 0, false, 4800},
        {"24-bit six channels, a frame cut short", audioPcm24, 6, 481, 7, false, 481},
        {"an empty chunk inside the RIFF chunk stays empty", audioPcm16, 2, 4800, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MediaFormat f = soundFormat(c.codec, c.channels, 48000);
        auto writer = openWav(dir, f);
        const std::string path = dir.file("Sound.wav");
        const auto atOpen = readFile(path);
        MediaData block = audioBlock(f, 0, c.samples, 5);
        ASSERT_EQ(writer->write(block), 0);
        ASSERT_EQ(writer->close(), 0);
        auto b = readFile(path);
        ASSERT_GT(b.size(), atOpen.size());
        std::copy(atOpen.begin(), atOpen.end(), b.begin()); // the sizes as at open
        b.insert(b.end(), c.tail, uint8_t(0x55));
        if (c.riffLater)
            b[4] = uint8_t(b[4] + 8);
        writeFile(path, b);

        Opened o = openFile(path);
        ASSERT_EQ(o.status, Errors::Success);
        MediaTime length;
        o.parser->duration(length);
        EXPECT_EQ(length.value, c.read);
        EXPECT_EQ(length.scale, 48000);
        const std::string sound = locatedSound(*o.parser, path, 48000);
        const std::string fed(reinterpret_cast<const char*>(block.buffer(0)->data), block.buffer(0)->size);
        EXPECT_TRUE(sound == (c.read ? fed : std::string())) << sound.size() << " bytes read";
    }
}

TEST(WavReader, OwnFilesAndOtherLayouts)
{
    TempDir dir;
    MediaFormat f = soundFormat(audioPcm24, 2, 48000);
    auto writer = openWav(dir, f);
    MediaData block = audioBlock(f, 0, 1000, 3);
    ASSERT_EQ(writer->write(block), 0);
    ASSERT_EQ(writer->close(), 0);
    const auto own = readFile(dir.file("Sound.wav"));

    // Our own file through a stream, as a clip opens it.
    auto stream = MediaStream::create();
    stream->metadata()->setInt64Text(MetaKeys::videoContainer, containerWav);
    stream->metadata()->setClipName(u"Sound");
    stream->metadata()->setClipPath(dir.wpath());
    registerFileFormats();
    ASSERT_TRUE(stream->open());
    EXPECT_EQ(stream->format().audio.codec, uint32_t(audioPcm24));
    EXPECT_EQ(stream->metadata()->int64Value(MetaKeys::audioSampleCount, 0), 1000);
    ReadResult r;
    stream->readAudio(MediaTime(10, 48000), r);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.offsets[0], 68 + 60);
    EXPECT_EQ(r.sizes[0], 990u * 6);
    stream->readVideo(MediaTime(0, 48000), r, 0);
    EXPECT_EQ(r.status, uint32_t(Errors::Refused));

    // Layout variations and damage, made from our own file.
    auto put16 = [](std::vector<uint8_t>& b, size_t o, uint16_t v) {
        b[o] = uint8_t(v);
        b[o + 1] = uint8_t(v >> 8);
    };
    auto put32 = [](std::vector<uint8_t>& b, size_t o, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[o + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        int status;
        int64_t samples;
    } cases[] = {
        {"as written", [](std::vector<uint8_t>&) {}, 0, 1000},
        {"zero block align", [&](std::vector<uint8_t>& b) { put16(b, 32, 0); }, Errors::Unsupported, 0},
        {"block align against channels and bits", [&](std::vector<uint8_t>& b) { put16(b, 32, 4); },
         Errors::Unsupported, 0},
        {"no channels", [&](std::vector<uint8_t>& b) { put16(b, 22, 0); }, Errors::Unsupported, 0},
        {"no rate", [&](std::vector<uint8_t>& b) { put32(b, 24, 0); }, Errors::Unsupported, 0},
        {"valid bits differ", [&](std::vector<uint8_t>& b) { put16(b, 38, 20); }, Errors::Unsupported, 0},
        {"not RIFF", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, Errors::Unsupported, 0},
        {"not WAVE", [](std::vector<uint8_t>& b) { b[8] = 'X'; }, Errors::Unsupported, 0},
        {"no format chunk", [](std::vector<uint8_t>& b) { b[12] = 'X'; }, Errors::Unsupported, 0},
        {"no data chunk", [](std::vector<uint8_t>& b) { b[60] = 'X'; }, Errors::Unsupported, 0},
        {"a format size past the file hides the data", [&](std::vector<uint8_t>& b) { put32(b, 16, 0xFFFFFF00u); },
         Errors::Unsupported, 0},
        {"a format size that swallows the data",
         [&](std::vector<uint8_t>& b) { put32(b, 16, uint32_t(b.size() - 20)); }, Errors::Unsupported, 0},
        {"a data size beyond the file reads to its end", [&](std::vector<uint8_t>& b) { put32(b, 64, 0xFFFFFFF0u); }, 0,
         1000},
        {"cut in the samples", [](std::vector<uint8_t>& b) { b.resize(68 + 600 + 3); }, 0, 100},
        {"an unfinished header (no samples)", [&](std::vector<uint8_t>& b) { put32(b, 64, 0); }, 0, 0},
        {"a chunk before the format, odd-sized",
         [](std::vector<uint8_t>& b) {
             std::vector<uint8_t> junk = {'J', 'U', 'N', 'K', 3, 0, 0, 0, 1, 2, 3, 0};
             b.insert(b.begin() + 12, junk.begin(), junk.end());
         },
         0, 1000},
        {"silence then data in a wave list",
         [&](std::vector<uint8_t>& b) {
             std::vector<uint8_t> head(b.begin(), b.begin() + 60), data(b.begin() + 60, b.end());
             std::vector<uint8_t> list = {'w', 'a', 'v', 'l', 0, 0, 0, 0, 's', 'l', 'n', 't', 4, 0, 0, 0, 10, 0, 0, 0};
             list.insert(list.end(), data.begin(), data.end());
             put32(list, 4, uint32_t(list.size() - 8));
             b = head;
             b.insert(b.end(), list.begin(), list.end());
         },
         0, 1010},
    };
    for (const auto& c : cases) {
        auto b = own;
        c.change(b);
        const std::string path = dir.file("Case.wav");
        writeFile(path, b);
        int status = -1;
        auto p = openParser(path, &status);
        EXPECT_EQ(status, c.status) << c.what;
        if (c.status != 0)
            continue;
        EXPECT_EQ(p->mediaFormat().audio.codec, uint32_t(audioPcm24)) << c.what;
        MediaTime length;
        p->duration(length);
        EXPECT_EQ(length.value, c.samples) << c.what;
        int64_t got = 0;
        for (uint32_t n : readCounts(*p, 48000))
            got += n;
        if (std::string(c.what).find("silence") == std::string::npos) {
            EXPECT_EQ(got, c.samples) << c.what;
        }
    }
    // In a wave list the silence has no bytes; the data after it is found.
    auto p = openParser(dir.file("Case.wav"));
    p->readAudio(MediaTime(5, 48000), r);
    EXPECT_EQ(r.status, uint32_t(Errors::ReadFailed));
    p->readAudio(MediaTime(10, 48000), r);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(readRange(dir.file("Case.wav"), r.offsets[0], 6),
              std::vector<uint8_t>(own.begin() + 68, own.begin() + 74));
}

TEST(AiffReader, ChunksRatesAndDamage)
{
    const std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto ssnd = [&](uint32_t offset, uint32_t block) {
        std::vector<uint8_t> p = {uint8_t(offset >> 24), uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset),
                                  uint8_t(block >> 24),  uint8_t(block >> 16),  uint8_t(block >> 8),  uint8_t(block)};
        p.insert(p.end(), offset, 0xEE);
        p.insert(p.end(), samples.begin(), samples.end());
        return chunk("SSND", p);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int status;
        uint32_t rate;
        int64_t frames;
        int64_t firstByte;
    } cases[] = {
        {"odd NAME chunk before COMM, SSND offset 4",
         aiff({chunk("NAME", {'a', 'b', 'c', 'd', 'e', 'f', 'g'}), comm(2, 3, 16, k44100), ssnd(4, 0)}), 0, 44100, 3,
         12 + 16 + 26 + 16 + 4},
        {"48000 Hz", aiff({comm(1, 6, 16, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}), ssnd(0, 0)}), 0, 48000, 6,
         12 + 26 + 16},
        {"more frames than the sound chunk holds", aiff({comm(2, 1000, 16, k44100), ssnd(0, 0)}), 0, 44100, 3,
         12 + 26 + 16},
        {"block size set", aiff({comm(2, 3, 16, k44100), ssnd(0, 8)}), Errors::Unsupported, 0, 0, 0},
        {"12-bit samples", aiff({comm(2, 3, 12, k44100), ssnd(0, 0)}), Errors::Unsupported, 0, 0, 0},
        {"no channels", aiff({comm(0, 3, 16, k44100), ssnd(0, 0)}), Errors::Unsupported, 0, 0, 0},
        {"exponent far too large", aiff({comm(2, 3, 16, {0x7F, 0xFF, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}), ssnd(0, 0)}),
         Errors::Unsupported, 0, 0, 0},
        {"negative rate", aiff({comm(2, 3, 16, {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}), ssnd(0, 0)}),
         Errors::Unsupported, 0, 0, 0},
        {"rate below 2 Hz", aiff({comm(2, 3, 16, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}), ssnd(0, 0)}),
         Errors::Unsupported, 0, 0, 0},
        {"no sound chunk", aiff({comm(2, 3, 16, k44100)}), Errors::Unsupported, 0, 0, 0},
        {"no COMM", aiff({ssnd(0, 0)}), Errors::Unsupported, 0, 0, 0},
        {"SSND offset past its samples",
         aiff({comm(2, 3, 16, k44100),
               chunk("SSND", {0, 0, 0, 100, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}),
         Errors::Unsupported, 0, 0, 0},
        {"SSND offset of all its bytes and one more",
         aiff(
             {comm(2, 3, 16, k44100), chunk("SSND", {0, 0, 0, 13, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}),
         Errors::Unsupported, 0, 0, 0},
        {"AIFF-C", aiff({comm(2, 3, 16, k44100), ssnd(0, 0)}, "AIFC"), Errors::Unsupported, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("Case.aif");
        writeFile(path, c.file);
        int status = -1;
        auto p = openParser(path, &status);
        EXPECT_EQ(status, c.status) << c.what;
        if (c.status != 0)
            continue;
        EXPECT_EQ(p->mediaFormat().audio.sampleRate, c.rate) << c.what;
        MediaTime length;
        p->duration(length);
        EXPECT_EQ(length.value, c.frames) << c.what;
        ReadResult r;
        p->readAudio(MediaTime(0, c.rate), r);
        ASSERT_EQ(r.status, 0u) << c.what;
        EXPECT_EQ(r.offsets[0], c.firstByte) << c.what;
        EXPECT_EQ(readRange(path, r.offsets[0], 1)[0], 1) << c.what;
    }
    EXPECT_EQ(AiffParser::sampleRateOf(k44100.data()), 44100u);
    const uint8_t two[10] = {0x40, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(AiffParser::sampleRateOf(two), 2u);
    const uint8_t half[10] = {0x40, 0x0E, 0xAC, 0x44, 0x80, 0, 0, 0, 0, 0}; // 44100.5: a half rounds up
    EXPECT_EQ(AiffParser::sampleRateOf(half), 44101u);
}

TEST(PcmReaders, ExtensionFactory)
{
    registerFileFormats();
    struct Case {
        const char16_t* path;
        bool wav, aiff, dpx;
        int status;
    } cases[] = {{u"/a/b.WAV", true, false, false, 0},
                 {u"/a/b.Aif", false, true, false, 0},
                 {u"/a/b.aiff", false, false, false, Errors::Unsupported},
                 {u"/a/b.DPX", false, false, true, 0},
                 {u"/a/b.cin", false, false, true, 0},
                 {u"/a/b.tga", false, false, false, Errors::Unsupported}};
    for (const auto& c : cases) {
        std::shared_ptr<FileParser> p;
        EXPECT_EQ(FileParser::create(c.path, p), c.status) << u8(c.path);
        EXPECT_EQ(dynamic_cast<FileParserWav*>(p.get()) != nullptr, c.wav) << u8(c.path);
        EXPECT_EQ(dynamic_cast<FileParserAiff*>(p.get()) != nullptr, c.aiff) << u8(c.path);
        EXPECT_EQ(dynamic_cast<FileParserDpx*>(p.get()) != nullptr, c.dpx) << u8(c.path);
    }
}

// Every sample format ffmpeg writes into WAV and AIFF files (format tag,
// extensible sub-format, sample size and signedness, FORM type): read
// sample for sample as ffmpeg decodes the file, or refused with the reason.
TEST(PcmReaders, FfmpegFilesReadAsFfmpegDecodesThemOrRefused)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* file;
        const char* options; // ffmpeg's output options
        uint32_t codec;      // 0: refused
        uint32_t channels;
        const char* reason;
    } cases[] = {
        {"u8.wav", "-c:a pcm_u8 -ac 2", audioPcm8, 2, ""},
        {"s16.wav", "-c:a pcm_s16le -ac 2", audioPcm16, 2, ""},
        {"s24.wav", "-c:a pcm_s24le -ac 2", audioPcm24, 2, ""},
        {"s32.wav", "-c:a pcm_s32le -ac 1", audioPcm32, 1, ""},
        {"six.wav", "-c:a pcm_s16le -ac 6", audioPcm16, 6, ""},
        {"f32.wav", "-c:a pcm_f32le -ac 2", 0, 0, "floating-point"},
        {"f64.wav", "-c:a pcm_f64le -ac 2", 0, 0, "floating-point"},
        {"alaw.wav", "-c:a pcm_alaw -ac 2", 0, 0, "0x0006"},
        {"mulaw.wav", "-c:a pcm_mulaw -ac 2", 0, 0, "0x0007"},
        {"rf64.wav", "-c:a pcm_s16le -ac 2 -rf64 always", 0, 0, "RF64"},
        {"s16.aif", "-c:a pcm_s16be -ac 2", audioPcm16, 2, ""},
        {"s24.aif", "-c:a pcm_s24be -ac 2", audioPcm24, 2, ""},
        {"s32.aif", "-c:a pcm_s32be -ac 2", audioPcm32, 2, ""},
        {"s8.aif", "-c:a pcm_s8 -ac 2", 0, 0, "signed 8-bit"},
        {"sowt.aif", "-c:a pcm_s16le -ac 2", 0, 0, "AIFF-C"},
        {"f32.aif", "-c:a pcm_f32be -ac 2", 0, 0, "AIFF-C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const std::string path = dir.file(c.file);
        int rc = 0;
        run("ffmpeg -v error -f lavfi -i sine=f=997:r=44100 -t 0.3 " + std::string(c.options) + " '" + path + "' 2>&1",
            &rc);
        ASSERT_EQ(rc, 0);
        int status = -1;
        testing::internal::CaptureStderr();
        auto p = openParser(path, &status);
        const std::string log = testing::internal::GetCapturedStderr();
        if (!c.codec) {
            EXPECT_EQ(status, Errors::Unsupported) << log;
            EXPECT_NE(log.find(c.reason), std::string::npos) << log;
            continue;
        }
        ASSERT_EQ(status, 0) << log;
        const AudioFormat a = p->mediaFormat().audio;
        EXPECT_EQ(a.codec, c.codec);
        EXPECT_EQ(a.channelCount, c.channels);
        EXPECT_EQ(a.sampleRate, 44100u);
        std::vector<uint8_t> ours;
        readCounts(*p, 44100, &ours, path);
        // ffmpeg's decode in the same sample format and byte order as stored.
        const char* raw = c.codec == audioPcm8    ? "u8"
                          : c.codec == audioPcm16 ? (a.bigEndian ? "s16be" : "s16le")
                          : c.codec == audioPcm24 ? (a.bigEndian ? "s24be" : "s24le")
                                                  : (a.bigEndian ? "s32be" : "s32le");
        const std::string theirs = run("ffmpeg -v error -i '" + path + "' -f " + raw + " - 2>/dev/null");
        ASSERT_FALSE(theirs.empty());
        EXPECT_TRUE(std::string(ours.begin(), ours.end()) == theirs) << ours.size() << " against " << theirs.size();
    }
}

// Bytes after the RIFF (FORM) chunk's stated end are not the file's: a
// second sample chunk or a format chunk there must not change what plays.
// The expected sound is the file's before anything was appended; the peer
// named decodes the same (ffmpeg plays a WAV file's last "data" chunk
// wherever it lies, sox an AIFF file's last "SSND").
TEST(PcmReaders, ChunksPastTheRiffOrFormEndAreLeftAloneOnceTheSoundIsFound)
{
    REQUIRE_SOX();
    auto be32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    auto le32bytes = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    auto riffChunk = [&](const char* id, std::vector<uint8_t> payload) {
        std::vector<uint8_t> c(id, id + 4);
        const auto size = le32bytes(uint32_t(payload.size()));
        c.insert(c.end(), size.begin(), size.end());
        c.insert(c.end(), payload.begin(), payload.end());
        return c;
    };
    auto ssndChunk = [&](size_t sampleBytes) {
        std::vector<uint8_t> p(8, 0);
        p.insert(p.end(), sampleBytes, 0x5A);
        return chunk("SSND", p);
    };
    // A stereo 16-bit "fmt " record, against the mono file's.
    auto stereoFormat = [&]() {
        std::vector<uint8_t> p = {1, 0, 2, 0};
        for (uint32_t v : {8000u, 32000u})
            for (uint8_t b : le32bytes(v))
                p.push_back(b);
        p.insert(p.end(), {4, 0, 16, 0});
        return riffChunk("fmt ", p);
    };
    struct Case {
        const char* what;
        const char* file;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* peer; // decodes the changed file as before: "sox", "ffmpeg" or ""
    } cases[] = {
        {"WAV, a second data chunk after the end", "Tone.wav",
         [&](std::vector<uint8_t>& b) {
             auto c = riffChunk("data", std::vector<uint8_t>(1600, 0x5A));
             b.insert(b.end(), c.begin(), c.end());
         },
         "sox"},
        {"WAV, a stereo format chunk after the end", "Tone.wav",
         [&](std::vector<uint8_t>& b) {
             auto c = stereoFormat();
             b.insert(b.end(), c.begin(), c.end());
         },
         "sox"},
        {"WAV, a RIFF size never filled in", "Tone.wav",
         [&](std::vector<uint8_t>& b) {
             auto size = le32bytes(4);
             std::copy(size.begin(), size.end(), b.begin() + 4);
             auto c = riffChunk("data", std::vector<uint8_t>(1600, 0x5A));
             b.insert(b.end(), c.begin(), c.end());
         },
         "sox"},
        {"AIFF, a second SSND after the end", "Tone.aif",
         [&](std::vector<uint8_t>& b) {
             auto c = ssndChunk(800);
             b.insert(b.end(), c.begin(), c.end());
         },
         "ffmpeg"},
        {"AIFF, a stereo COMM after the end", "Tone.aif",
         [&](std::vector<uint8_t>& b) {
             auto c = comm(2, 400, 16, {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0});
             b.insert(b.end(), c.begin(), c.end());
         },
         "ffmpeg"},
        {"AIFF, a FORM size too small for its sound", "Tone.aif",
         [&](std::vector<uint8_t>& b) {
             auto size = be32(4);
             std::copy(size.begin(), size.end(), b.begin() + 4);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file(c.file);
        const bool aiff = std::string(c.file).find(".aif") != std::string::npos;
        int rc = 0;
        run("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 0.1 sine 440 2>&1", &rc);
        ASSERT_EQ(rc, 0);
        const std::string raw = aiff ? "s16be" : "s16le";
        const std::string sound = run("ffmpeg -v error -i '" + path + "' -f " + raw + " - 2>/dev/null");
        ASSERT_EQ(sound.size(), 1600u);
        auto bytes = readFile(path);
        c.change(bytes);
        ASSERT_TRUE(writeFile(path, bytes));
        int status = -1;
        auto p = openParser(path, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(p->mediaFormat().audio.channelCount, 1u);
        EXPECT_EQ(p->mediaFormat().audio.sampleRate, 8000u);
        std::vector<uint8_t> ours;
        readCounts(*p, 8000, &ours, path);
        EXPECT_EQ(ours.size(), sound.size());
        EXPECT_TRUE(std::string(ours.begin(), ours.end()) == sound);
        const std::string peer = c.peer;
        if (peer == "sox") {
            EXPECT_TRUE(run("sox '" + path + "' -t raw " + (aiff ? "-B " : "-L ") + "- 2>/dev/null") == sound)
                << "sox reads the file as before";
        }
        if (peer == "ffmpeg" && haveTool("ffmpeg")) {
            EXPECT_TRUE(run("ffmpeg -v error -i '" + path + "' -f " + raw + " - 2>/dev/null") == sound)
                << "ffmpeg reads the file as before";
        }
    }
}
