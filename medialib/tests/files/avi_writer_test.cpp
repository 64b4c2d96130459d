// The AVI writer's byte layout, its repeats for lost frames and for sound
// longer than video, RIFF continuation, and the reporting of write failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "files/AviFile.h"
#include "files/DirectIo.h"
#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"

using namespace MediaLib;
using namespace filestest;

namespace {

struct Recording {
    std::string path;
    std::vector<std::string> frameMd5; // md5 of every fed frame, in feeding order
    int writeResult = 0;
    int closeResult = 0;
    bool direct = false;
};

// Feeds frames at the given frame times (and sound blocks) and closes.
// Without a modification date the writer stamps the clock's time.
Recording record(const TempDir& dir, const MediaFormat& format, const std::vector<int64_t>& frameTimes,
                 uint32_t audioSamples = 0, int64_t riffLimit = 0, const std::u16string& modifyDate = {})
{
    registerFileFormats();
    Recording r;
    auto stream = clipStream(dir.wpath(), u"Take", format);
    if (!modifyDate.empty()) stream->metadata()->set(MetaKeys::modifyDate, modifyDate);
    std::shared_ptr<FileWriter> writer;
    EXPECT_EQ(FileWriter::create(format, writer), Errors::Success);
    auto* avi = dynamic_cast<FileWriterAvi*>(writer.get());
    EXPECT_NE(avi, nullptr);
    if (riffLimit) avi->setRiffLimit(riffLimit);
    errno = 0;
    EXPECT_EQ(writer->setStream(stream), Errors::Success) << dir.path << ": " << std::strerror(errno);
    r.path = u8(writer->clipFileName());
    uint32_t seed = 1;
    uint32_t audioDone = 0;
    const uint32_t samplesPerFrame =
        format.audio.sampleRate ? uint32_t(format.audio.sampleRate * format.frameDuration / format.frameDurationScale) : 0;
    for (int64_t t : frameTimes) {
        MediaData frame = videoFrame(format, t, seed++);
        r.frameMd5.push_back(md5Hex(frame.buffer(0)->data, frame.buffer(0)->size));
        r.writeResult |= writer->write(frame);
        if (audioSamples && audioDone < audioSamples) {
            uint32_t n = std::min(samplesPerFrame, audioSamples - audioDone);
            MediaData block = audioBlock(format, audioDone, n, seed++);
            r.writeResult |= writer->write(block);
            audioDone += n;
        }
    }
    while (audioDone < audioSamples) {
        uint32_t n = std::min(samplesPerFrame, audioSamples - audioDone);
        MediaData block = audioBlock(format, audioDone, n, seed++);
        r.writeResult |= writer->write(block);
        audioDone += n;
    }
    r.direct = avi->wroteDirect();
    r.closeResult = writer->close();
    return r;
}

struct StdIndex {
    uint64_t base;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
};

// The standard indexes of a stream through the super index of its strl.
std::vector<StdIndex> standardIndexes(const std::vector<uint8_t>& b, size_t superIndexAt)
{
    std::vector<StdIndex> out;
    uint32_t n = le32(b, superIndexAt + 12);
    for (uint32_t i = 0; i < n; ++i) {
        size_t e = superIndexAt + 32 + 16 * i;
        uint64_t off = uint64_t(le32(b, e)) | (uint64_t(le32(b, e + 4)) << 32);
        StdIndex s;
        s.base = uint64_t(le32(b, off + 20)) | (uint64_t(le32(b, off + 24)) << 32);
        uint32_t count = le32(b, off + 12);
        for (uint32_t k = 0; k < count; ++k) s.entries.push_back({le32(b, off + 32 + 8 * k), le32(b, off + 36 + 8 * k)});
        out.push_back(s);
    }
    return out;
}

std::string text(const std::vector<uint8_t>& b, size_t at, size_t n) { return std::string(b.begin() + long(at), b.begin() + long(at + n)); }

} // namespace

TEST(AviWriter, V210HeaderAndAlignedPayloads)
{
    TempDir dir;
    MediaFormat f = aviFormat(imageV210, 1920, 1080, 1001, 30000);
    Recording r = record(dir, f, {0, 1, 2});
    ASSERT_EQ(r.writeResult, 0);
    ASSERT_EQ(r.closeResult, 0);
    auto b = readFile(r.path);
    ASSERT_GT(b.size(), 73728u);
    EXPECT_EQ(text(b, 0, 4), "RIFF");
    EXPECT_EQ(text(b, 8, 4), "AVI ");
    EXPECT_EQ(le32(b, 16), 69600u) << "hdrl size = 4 + 65724 + 8 + 3864";
    EXPECT_EQ(le32(b, 32), 33366u) << "microseconds per frame";
    EXPECT_EQ(le32(b, 40), 4096u);
    EXPECT_EQ(le32(b, 44), 0x10u);
    EXPECT_EQ(le32(b, 48), 3u) << "total frames";
    EXPECT_EQ(le32(b, 56), 1u);
    EXPECT_EQ(le32(b, 64), 1920u);
    EXPECT_EQ(le32(b, 68), 1080u);
    EXPECT_EQ(text(b, 100, 4), "strh");
    EXPECT_EQ(text(b, 108, 8), "vidsv210");
    EXPECT_EQ(le32(b, 128), 1001u);
    EXPECT_EQ(le32(b, 132), 30000u);
    EXPECT_EQ(le32(b, 140), 3u) << "dwLength";
    const uint32_t frameBytes = 5120u * 1080u;
    EXPECT_EQ(le32(b, 144), (frameBytes + 4095) / 4096 * 4096) << "suggested buffer";
    EXPECT_EQ(le32(b, 148), 9800u) << "quality above 1000 pixels";
    EXPECT_EQ(text(b, 164, 4), "strf");
    EXPECT_EQ(le32(b, 172 + 16), 0x30313276u) << "biCompression 'v210' as stored bytes";
    EXPECT_EQ(le32(b, 172 + 14) & 0xFFFF, 20u) << "bit count";
    EXPECT_EQ(text(b, 69632 - 12, 4), "LIST");
    EXPECT_EQ(text(b, 69632 - 4, 4), "movi");
    EXPECT_EQ(text(b, 69632, 4), "JUNK");
    EXPECT_EQ(le32(b, 69636), 4080u);
    EXPECT_EQ(text(b, 73720, 4), "00db") << "first chunk header";
    EXPECT_EQ(le32(b, 73724), frameBytes);

    auto indexes = standardIndexes(b, 88 + 12 + 64 + 48);
    ASSERT_EQ(indexes.size(), 1u);
    ASSERT_EQ(indexes[0].entries.size(), 3u);
    for (const auto& e : indexes[0].entries) {
        uint64_t payload = indexes[0].base + e.first;
        EXPECT_EQ(payload % 4096, 0u) << payload;
        EXPECT_EQ(e.second, frameBytes);
        EXPECT_EQ(text(b, payload - 8, 4), "00db");
    }
    EXPECT_EQ(indexes[0].base + indexes[0].entries[0].first, 73728u);
    // The legacy index follows the movi list; its offsets are absolute chunk positions.
    size_t moviSize = le32(b, 69632 - 8);
    size_t idx1 = 69632 - 4 + moviSize;
    ASSERT_EQ(text(b, idx1, 4), "idx1");
    EXPECT_EQ(le32(b, idx1 + 4), 48u);
    EXPECT_EQ(text(b, idx1 + 8, 4), "00db");
    EXPECT_EQ(le32(b, idx1 + 12), 0x10u);
    EXPECT_EQ(le32(b, idx1 + 16), 73720u);
    EXPECT_EQ(text(b, idx1 + 56, 4), "QMX ");
    EXPECT_EQ(text(b, idx1 + 64, 20), std::string("QMX AVI Writer v1.0\0", 20));
    EXPECT_EQ(le32(b, 4), b.size() - 8) << "RIFF size";
}

TEST(AviWriter, RepeatsForLostFramesAndLongerSound)
{
    struct Case {
        const char* name;
        std::vector<int64_t> times;
        uint32_t audioFrames2; // sound length in half frame durations
        std::vector<int> expected; // fed frame behind every index entry
    } cases[] = {
        {"gap of three", {0, 1, 5}, 0, {0, 1, 1, 1, 1, 2}},
        {"sound 2.5 frames longer", {0, 1, 2}, 11, {0, 1, 2, 2, 2}},
        {"no gap", {0, 1, 2, 3}, 0, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        MediaFormat f = aviFormat(image2vuy, 64, 32, 1000, 25000);
        if (c.audioFrames2) {
            f.audio.codec = audioPcm16;
            f.audio.channelCount = 2;
            f.audio.sampleRate = 48000;
        }
        Recording r = record(dir, f, c.times, c.audioFrames2 * 960);
        ASSERT_EQ(r.writeResult, 0) << c.name;
        ASSERT_EQ(r.closeResult, 0) << c.name;
        auto b = readFile(r.path);
        EXPECT_EQ(le32(b, 48), c.expected.size()) << c.name << ": total frames";
        EXPECT_EQ(le32(b, 140), c.expected.size()) << c.name << ": dwLength";
        auto idx = standardIndexes(b, 88 + 12 + 64 + 48);
        std::vector<uint64_t> payloads;
        for (const auto& s : idx)
            for (const auto& e : s.entries) payloads.push_back(s.base + e.first);
        ASSERT_EQ(payloads.size(), c.expected.size()) << c.name;
        // Repeats point at the payload of the frame they repeat.
        std::map<int, uint64_t> firstPayload;
        for (size_t i = 0; i < payloads.size(); ++i) {
            auto it = firstPayload.emplace(c.expected[i], payloads[i]).first;
            EXPECT_EQ(payloads[i], it->second) << c.name << " entry " << i;
        }
        // Our reader gives every entry, repeats as the byte range of the frame they repeat.
        std::shared_ptr<FileParser> reader;
        FileParser::create(u16(r.path), reader);
        ASSERT_EQ(reader->open(MetaDataStore::create()), 0);
        for (size_t i = 0; i < payloads.size(); ++i) {
            ReadResult got;
            reader->readVideo(MediaTime(int64_t(i) * 1000, 25000), got, 0);
            ASSERT_EQ(got.status, 0u) << c.name << i;
            EXPECT_EQ(uint64_t(got.offsets[0]), payloads[i]) << c.name << i;
        }
        if (haveTool("ffmpeg")) {
            // ffmpeg shows the repeats between chunks as repeated frames; the
            // repeats after the last chunk only in the stream's frame count.
            std::vector<std::string> got = framemd5(r.path, "25");
            size_t visible = c.expected.size();
            while (visible > 1 && c.expected[visible - 1] == c.expected[visible - 2]) --visible;
            EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 '" + r.path + "'"),
                      std::to_string(c.expected.size()) + "\n") << c.name;
            ASSERT_EQ(got.size(), visible) << c.name;
            for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], r.frameMd5[size_t(c.expected[i])]) << c.name << i;
        }
    }
}

TEST(AviWriter, ContinuesInAvixRiffs)
{
    TempDir dir;
    MediaFormat f = aviFormat(image2vuy, 64, 32, 1000, 25000);
    f.audio.codec = audioPcm24;
    f.audio.channelCount = 2;
    f.audio.sampleRate = 48000;
    std::vector<int64_t> times;
    for (int i = 0; i < 40; ++i) times.push_back(i == 20 ? 22 : i < 20 ? i : i + 2);
    Recording r = record(dir, f, times, 40 * 1920, 200000);
    ASSERT_EQ(r.writeResult, 0);
    ASSERT_EQ(r.closeResult, 0);
    auto b = readFile(r.path);
    std::vector<size_t> riffs;
    for (size_t at = 0; at + 12 <= b.size();) {
        ASSERT_EQ(text(b, at, 4), "RIFF") << at;
        riffs.push_back(at);
        EXPECT_EQ(text(b, at + 8, 4), riffs.size() == 1 ? "AVI " : "AVIX");
        at += 8 + le32(b, at + 4);
    }
    EXPECT_GT(riffs.size(), 2u);
    EXPECT_EQ(le32(b, 48), 42u) << "frames of every RIFF, repeats included";
    // Video entries, read back through the super index, all land on "00db" chunks.
    auto idx = standardIndexes(b, 88 + 12 + 64 + 48);
    EXPECT_EQ(idx.size(), riffs.size());
    size_t entries = 0;
    for (const auto& s : idx)
        for (const auto& e : s.entries) {
            ++entries;
            EXPECT_EQ(text(b, s.base + e.first - 8, 4), "00db");
        }
    EXPECT_EQ(entries, 42u);
    // The legacy index covers only the first RIFF.
    size_t movi = 20 + le32(b, 16);
    size_t idx1 = movi + 8 + le32(b, movi + 4);
    ASSERT_EQ(text(b, idx1, 4), "idx1");
    EXPECT_LT(idx1, riffs[1]);
    if (haveTool("ffmpeg")) {
        int status = 0;
        std::string err = run("ffmpeg -v error -i '" + r.path + "' -f null - 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(err, "");
        std::string frames = run("ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_frames,nb_read_packets -of csv=p=0 '" + r.path + "'");
        EXPECT_EQ(frames, "42,40\n") << "42 frames, 40 of them chunks of their own";
    }
}

TEST(AviWriter, MotionJpegFramesArePackedWithPadByte)
{
    registerFileFormats();
    TempDir dir;
    MediaFormat f = aviFormat(imageJpeg, 64, 32, 1000, 25000);
    auto stream = clipStream(dir.wpath(), u"Take", f);
    std::shared_ptr<FileWriter> writer;
    ASSERT_EQ(FileWriter::create(f, writer), 0);
    ASSERT_EQ(writer->setStream(stream), 0);
    for (uint32_t size : {1001u, 500u}) {
        MediaData d;
        d.format = f;
        d.flags = flagVideo;
        d.startTime = MediaTime(size == 1001 ? 0 : 1000, 25000);
        auto buffer = MallocBuffer::createBuffer(size);
        std::memset(buffer->data, 0x5A, size);
        d.setBuffer(buffer);
        ASSERT_EQ(writer->write(d), 0);
    }
    ASSERT_EQ(writer->close(), 0);
    auto b = readFile(u8(writer->clipFileName()));
    const size_t first = 69632;
    EXPECT_EQ(text(b, first, 4), "00db");
    EXPECT_EQ(le32(b, first + 4), 1001u);
    EXPECT_EQ(text(b, first + 8 + 1002, 4), "00db") << "next chunk at the next even position, no padding chunk";
    EXPECT_EQ(le32(b, first + 8 + 1002 + 4), 500u);
}

// A program under a file-size limit ends its take early, as on a full disk:
// the close still writes the index, and the file plays with its frames.
TEST(AviWriter, ATakeUnderTheFileSizeLimitKeepsAPlayableFile)
{
    registerFileFormats();
    MediaFormat f = aviFormat(image2vuy, 64, 32, 1000, 25000);
    TempDir dir;
    auto stream = clipStream(dir.wpath(), u"Take", f);
    FileWriterAvi writer(f);
    ASSERT_EQ(writer.setStream(stream), 0);
    const std::string path = u8(writer.clipFileName());
    // The child tells the frames taken, for the parent to find in the file.
    // Every refused frame tells the limit as its reason, not only the first:
    // the recorder names the cause of a take's end from it.
    const int taken = runUnderFileSizeLimit(200000, [&] {
        int frames = 0;
        for (int i = 0; i < 40; ++i) {
            MediaData frame = videoFrame(f, i, uint32_t(i));
            errno = 0;
            if (writer.write(frame) == Errors::Success)
                ++frames;
            else if (errno != EFBIG)
                return 202;
        }
        return writer.close() == Errors::Success ? frames : 200;
    });
    ASSERT_NE(taken, -1) << "the child did not end normally";
    ASSERT_NE(taken, 200) << "the close failed";
    ASSERT_NE(taken, 201) << "no limit could be set";
    ASSERT_NE(taken, 202) << "a refused frame told another reason than the file-size limit";
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, 40) << "the take did not end at the limit";
    std::shared_ptr<FileParser> reader;
    FileParser::create(u16(path), reader);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->open(MetaDataStore::create()), 0);
    for (int i = 0; i < taken; ++i) {
        ReadResult got;
        reader->readVideo(MediaTime(int64_t(i) * 1000, 25000), got, 0);
        EXPECT_EQ(got.status, 0u) << i;
    }
    if (haveTool("ffprobe")) {
        EXPECT_EQ(run("ffprobe -v warning -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
                      "-of csv=p=0 '" +
                      path + "' 2>&1"),
                  std::to_string(taken) + "\n");
    }
}

TEST(AviWriter, ReportsWriteFailures)
{
    registerFileFormats();
    MediaFormat f = aviFormat(image2vuy, 64, 32, 1000, 25000);
    // No file open: 2.
    {
        FileWriterAvi writer(f);
        MediaData frame = videoFrame(f, 0, 1);
        EXPECT_EQ(writer.write(frame), Errors::WriteFailed);
    }
    // A file-size limit ends the chunks part-way, as a full disk does: the
    // writes report it, and the close still writes the index within the limit.
    {
        TempDir dir;
        auto stream = clipStream(dir.wpath(), u"Take", f);
        FileWriterAvi writer(f);
        ASSERT_EQ(writer.setStream(stream), 0);
        struct rlimit old;
        ::getrlimit(RLIMIT_FSIZE, &old);
        auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = old;
        limited.rlim_cur = 200000;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        int failed = 0;
        for (int i = 0; i < 40; ++i) {
            MediaData frame = videoFrame(f, i, uint32_t(i));
            if (writer.write(frame) != Errors::Success)
                ++failed;
        }
        int closed = writer.close();
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_GT(failed, 0);
        EXPECT_EQ(closed, Errors::Success);
    }
    // Unsupported image code: 6.
    {
        TempDir dir;
        MediaFormat bad = aviFormat(imageR10b, 64, 32, 1000, 25000);
        auto stream = clipStream(dir.wpath(), u"Take", bad);
        FileWriterAvi writer(bad);
        EXPECT_EQ(writer.setStream(stream), Errors::Unsupported);
    }
    // A folder that cannot hold the file: 5.
    {
        auto stream = clipStream(u"/nonexistent/folder", u"Take", f);
        FileWriterAvi writer(f);
        EXPECT_EQ(writer.setStream(stream), Errors::CannotOpenFile);
    }
}

TEST(AviWriter, FrameRateWindows)
{
    struct {
        int64_t avgTime;
        uint32_t scale, rate;
    } cases[] = {{417083, 1001, 24000}, {416667, 1, 24},   {400000, 1, 25},      {333667, 1001, 30000},
                 {333333, 1, 30},       {200000, 1, 50},   {166833, 1001, 60000}, {166667, 1, 60},
                 // Other rates are the frame time itself in 100 ns units, reduced:
                 // fields of 0 would give the file no rate at all.
                 {500000, 1, 20},       {417085, 83417, 2000000}, {208333, 208333, 10000000}};
    for (const auto& c : cases) {
        uint32_t scale = 99, rate = 99;
        VideoStreamInfo::rateOf(c.avgTime, scale, rate);
        EXPECT_EQ(scale, c.scale) << c.avgTime;
        EXPECT_EQ(rate, c.rate) << c.avgTime;
    }
}

// A rate outside the table's windows still gives the file its rate: other
// tools and our reader time its frames by it.
TEST(AviWriter, ARateOutsideTheTableIsStoredAsItIs)
{
    TempDir dir;
    const MediaFormat f = aviFormat(image2vuy, 64, 32, 1, 20);
    const Recording r = record(dir, f, {0, 1, 2});
    ASSERT_EQ(r.writeResult, 0);
    ASSERT_EQ(r.closeResult, 0);
    const auto b = readFile(r.path);
    const size_t strh = 100 + 8; // the first strl's strh payload
    ASSERT_EQ(text(b, 100, 4), "strh");
    EXPECT_EQ(le32(b, strh + 20), 1u) << "dwScale";
    EXPECT_EQ(le32(b, strh + 24), 20u) << "dwRate";
    auto reader = clipStream(dir.wpath(), u"Take", f);
    ASSERT_TRUE(reader->open());
    const MediaFormat read = reader->format();
    EXPECT_EQ(read.frameDuration * 20, read.frameDurationScale)
        << read.frameDuration << " in " << read.frameDurationScale;
    if (haveTool("ffprobe")) {
        EXPECT_EQ(
            run("ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of csv=p=0 '" + r.path + "'"),
            "20/1\n");
    }
}

// What the headers' fields cannot hold is refused before the file is made:
// a picture no chunk can hold, sound the format record cannot say; and a
// chunk past what a stream's 32-bit length counts is refused, the file kept
// whole up to it, its counts those of what it holds.
TEST(AviWriter, SizesAndCountsTheHeadersCannotHoldAreRefused)
{
    registerFileFormats();
    struct Case {
        const char* what;
        uint32_t width, height, channels, rate, codec;
    } cases[] = {
        {"a picture past a chunk's 2 GiB", 32768, 32768, 0, 0, 0},
        {"a picture wider than the bitmap's signed width", 0x80000000u, 1, 0, 0, 0},
        {"more channels than the record's 16-bit count", 64, 32, 65536, 48000, audioPcm16},
        {"a block past 16 bits", 64, 32, 40000, 48000, audioPcm16},
        {"a byte rate past 32 bits", 64, 32, 2, 0xFFFFFFFFu, audioPcm16},
    };
    for (const auto& c : cases) {
        TempDir dir;
        MediaFormat f = aviFormat(image2vuy, c.width, c.height, 1, 25);
        f.audio.codec = c.codec;
        f.audio.channelCount = c.channels;
        f.audio.sampleRate = c.rate;
        std::shared_ptr<FileWriter> writer;
        ASSERT_EQ(FileWriter::create(f, writer), Errors::Success);
        EXPECT_EQ(writer->setStream(clipStream(dir.wpath(), u"Take", f)), Errors::TooLargeForFile) << c.what;
        EXPECT_FALSE(writer->isOpen()) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << c.what << ": no file made";
    }
    // A length of three frames: the fourth is refused, the file closes with three.
    TempDir dir;
    const MediaFormat f = aviFormat(image2vuy, 64, 32, 1, 25);
    FileWriterAvi avi(f);
    avi.setLengthLimit(3);
    ASSERT_EQ(avi.setStream(clipStream(dir.wpath(), u"Take", f)), Errors::Success);
    for (int64_t t = 0; t < 3; ++t) {
        MediaData frame = videoFrame(f, t, uint32_t(t + 1));
        ASSERT_EQ(avi.write(frame), Errors::Success) << t;
    }
    MediaData fourth = videoFrame(f, 3, 4);
    EXPECT_EQ(avi.write(fourth), Errors::TooLargeForFile);
    EXPECT_EQ(avi.close(), Errors::Success);
    const auto b = readFile(u8(avi.clipFileName()));
    EXPECT_EQ(le32(b, 48), 3u) << "dwTotalFrames";
    EXPECT_EQ(le32(b, 108 + 32), 3u) << "the video's dwLength";
    auto reader = clipStream(dir.wpath(), u"Take", f);
    ASSERT_TRUE(reader->open());
    EXPECT_EQ(reader->metadata()->clipFrameCount(), 3);
}

TEST(AviWriter, SameBytesWithAndWithoutDirectIo)
{
    MediaFormat f = aviFormat(imageV210, 96, 20, 1000, 25000);
    f.audio.codec = audioPcm16;
    f.audio.channelCount = 2;
    f.audio.sampleRate = 48000;
    TempDir a, b;
    // Both files carry the same modification date: the two recordings may
    // fall into different seconds of the clock.
    const std::u16string date = u"2014-05-12T10:20:30+02:00";
    Recording direct = record(a, f, {0, 1, 2, 4, 5}, 7 * 1920, 0, date);
    DirectIo::setDirectAllowed(false); // as on a file system that refuses O_DIRECT
    Recording cached = record(b, f, {0, 1, 2, 4, 5}, 7 * 1920, 0, date);
    DirectIo::setDirectAllowed(true);
    EXPECT_FALSE(cached.direct);
    ASSERT_EQ(cached.writeResult | cached.closeResult, 0);
    EXPECT_EQ(readFile(direct.path), readFile(cached.path));
}

namespace {

// Bytes of chunk 'k' of a stream, reproducible for the check.
void fillChunk(uint8_t* p, uint32_t size, uint32_t stream, uint32_t k)
{
    uint32_t x = (stream + 1) * 0x9E3779B9u ^ (k + 1) * 0x85EBCA6Bu;
    for (uint32_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = uint8_t(x);
    }
}

struct WrittenChunk {
    uint32_t stream;
    uint32_t k; // the chunk's number in its stream; a repeat names the chunk it repeats
    uint32_t size;
};

// Every index entry of the file, stream by stream, as (payload position, size word).
std::vector<std::vector<std::pair<uint64_t, uint32_t>>> indexEntries(const std::vector<uint8_t>& b, int streams)
{
    std::vector<std::vector<std::pair<uint64_t, uint32_t>>> out(static_cast<size_t>(streams));
    size_t strl = 88;
    for (int s = 0; s < streams; ++s) {
        const size_t strf = strl + 12 + 64;
        for (const auto& index : standardIndexes(b, strf + 8 + le32(b, strf + 4)))
            for (const auto& e : index.entries) out[size_t(s)].push_back({index.base + e.first, e.second});
        strl += 8 + le32(b, strl + 4);
    }
    return out;
}

} // namespace

// Chunks written around the cache and through it into one file, a new RIFF
// every few megabytes, the room for the indexes reserved ahead and cut back
// at close, while another file is written and flushed beside it, the AVI's
// own cached pages are dropped as they are written and a reader keeps
// pulling its pages into the cache: every index entry still leads to the
// bytes its chunk was given. Packed Motion JPEG (all through the cache) and
// aligned pictures (around it) both.
TEST(AviWriter, EveryChunkReadsBackThroughItsIndexUnderCachePressure)
{
    struct Case {
        const char* name;
        Riff::Id compression;
    } cases[] = {{"aligned pictures", Riff::id("v210")}, {"packed Motion JPEG", Riff::id("MJPG")}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("Pressure.avi");
        BitmapInfo bitmap;
        bitmap.width = 1920;
        bitmap.height = 1080;
        bitmap.bitCount = 24;
        bitmap.compression = c.compression;
        bitmap.sizeImage = 1920 * 1080 * 2;
        VideoStreamInfo video(bitmap, 400000);
        AudioStreamInfo sound(2, 48000, 16);
        AVIFile file;
        file.setRiffLimit(4 << 20);
        ASSERT_EQ(file.open(path, {&video, &sound}), S_OK) << c.name;

        std::atomic<bool> stop{false};
        std::atomic<int> pressureRounds{0};
        std::thread ballast([&] {
            const int fd = ::open(dir.file("ballast").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            std::vector<uint8_t> block(1 << 20, 0xA5);
            for (int64_t at = 0; fd >= 0 && !stop; at += int64_t(block.size())) {
                if (at >= (32 << 20)) {
                    at = 0;
                    (void)::ftruncate(fd, 0);
                }
                (void)!::pwrite(fd, block.data(), block.size(), off_t(at));
                if (at % (8 << 20) == 0) ::fsync(fd);
            }
            if (fd >= 0) ::close(fd);
        });
        std::thread dropper([&] {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            std::vector<uint8_t> page(65536);
            for (uint64_t n = 0; fd >= 0 && !stop; ++n) {
                struct stat st;
                if (::fstat(fd, &st) == 0 && st.st_size > 0) {
                    // A reader's pages over what is being written, then the
                    // AVI's pages pushed out of the cache.
                    (void)!::pread(fd, page.data(), page.size(), off_t((n * 40961) % uint64_t(st.st_size)));
                    (void)!::pread(fd, page.data(), page.size(), off_t(std::max<int64_t>(0, st.st_size - 65536)));
                    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                }
                ++pressureRounds;
            }
            if (fd >= 0) ::close(fd);
        });

        // The writes begin under pressure: on a loaded machine the writer
        // could otherwise finish before the dropper is first scheduled.
        while (pressureRounds.load() == 0)
            std::this_thread::yield();
        std::vector<WrittenChunk> written;
        uint8_t* memory = nullptr;
        ASSERT_EQ(::posix_memalign(reinterpret_cast<void**>(&memory), 4096, (1 << 20) + 4096), 0);
        uint32_t pictures = 0, blocks = 0;
        HRESULT hr = S_OK;
        for (uint32_t i = 0; i < 160 && hr == S_OK; ++i) {
            // Whole blocks, odd tails and even ones; every fourth picture from
            // memory that is not block-aligned, which goes through the cache.
            const uint32_t size = 4096 * (1 + i % 37) + (i % 3 == 0 ? 0 : (i * 977) % 4096);
            uint8_t* at = memory + (i % 4 == 3 ? 8 : 0);
            fillChunk(at, size, 0, pictures);
            hr = file.writeChunk(0, at, size, true);
            written.push_back({0, pictures++, size});
            if (hr == S_OK && i % 10 == 9) {
                hr = file.writeRepeat(0);
                written.push_back({0, pictures - 1, size});
            }
            const uint32_t soundBytes = i % 7 == 0 ? 1002 : 7680;
            fillChunk(memory + 24, soundBytes, 1, blocks);
            if (hr == S_OK)
                hr = file.writeChunk(1, memory + 24, soundBytes, true);
            written.push_back({1, blocks++, soundBytes});
        }
        std::free(memory);
        const HRESULT closed = file.close();
        stop = true;
        ballast.join();
        dropper.join();
        ASSERT_EQ(hr, S_OK) << c.name;
        ASSERT_EQ(closed, S_OK) << c.name;
        EXPECT_GT(pressureRounds.load(), 0) << c.name;

        const std::vector<uint8_t> b = readFile(path);
        const auto entries = indexEntries(b, 2);
        std::vector<size_t> next(2, 0);
        std::vector<uint8_t> expected;
        std::string damaged; // the chunks whose header or bytes are not what they were given
        int damagedCount = 0;
        for (const WrittenChunk& w : written) {
            const auto& list = entries[w.stream];
            ASSERT_LT(next[w.stream], list.size()) << c.name << ": stream " << w.stream << " chunk " << w.k;
            const auto [payload, sizeWord] = list[next[w.stream]++];
            ASSERT_EQ(sizeWord, w.size) << c.name << ": stream " << w.stream << " chunk " << w.k;
            ASSERT_LE(payload + w.size, b.size()) << c.name << ": stream " << w.stream << " chunk " << w.k;
            expected.resize(w.size);
            fillChunk(expected.data(), w.size, w.stream, w.k);
            const auto differs = std::mismatch(expected.begin(), expected.end(), b.begin() + long(payload));
            if (text(b, size_t(payload) - 8, 4) != (w.stream ? "01wb" : "00db") ||
                le32(b, size_t(payload) - 4) != w.size || differs.first != expected.end()) {
                if (++damagedCount <= 5)
                    damaged += " stream " + std::to_string(w.stream) + " chunk " + std::to_string(w.k) + " at " +
                               std::to_string(payload) + " (first wrong byte " +
                               std::to_string(differs.first - expected.begin()) + " of " + std::to_string(w.size) +
                               ");";
            }
        }
        EXPECT_EQ(damagedCount, 0) << c.name << ":" << damaged;
        EXPECT_EQ(next[0], entries[0].size()) << c.name;
        EXPECT_EQ(next[1], entries[1].size()) << c.name;
        // The RIFFs end where the file does: the cut at close kept nothing else.
        size_t end = 0;
        while (end + 12 <= b.size() && text(b, end, 4) == "RIFF") end += 8 + le32(b, end + 4);
        EXPECT_EQ(end, b.size()) << c.name;
    }
}
