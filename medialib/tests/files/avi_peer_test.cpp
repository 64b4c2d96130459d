// Checks against an independent reader and writer (ffmpeg/ffprobe): our
// files as ffprobe sees them, ffmpeg's files as we see them, and a
// recording past one gigabyte. Skipped when the tools are not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "files/AviParser.h"
#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"

using namespace MediaLib;
using namespace filestest;

namespace {

// One video frame's place in a file. The position is that of the frame's first data byte, 8 bytes
// past the start of its chunk, and the size counts the data alone.
struct Packet {
    int64_t pos;
    uint32_t size;
};

// Lists the first video stream's packets in the order ffprobe prints them. A line "6144,5000"
// becomes a packet of 6144 bytes at offset 5000.
std::vector<Packet> ffprobePackets(const std::string& path)
{
    std::vector<Packet> out;
    std::istringstream in(
        run("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of csv=p=0 '" + path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        // Fields come in the order ffprobe keeps them: size, pos.
        size_t comma = line.find(',');
        // A line without a comma holds no pair and is passed over, so a failed run gives a short
        // list. Callers therefore check the count before they index.
        if (comma == std::string::npos)
            continue;
        // atoll stops at the first character that is no digit, so reading from the start of the
        // line gives the size without cutting the string at the comma.
        out.push_back({std::atoll(line.c_str() + comma + 1), uint32_t(std::atoll(line.c_str()))});
    }
    return out;
}

// Returns ffprobe's text as it stands, closing newline included, which is why the expected strings
// end in "\n". The values come in ffprobe's own order of fields, not necessarily that of the
// request.
std::string probe(const std::string& path, const std::string& entries)
{
    return run("ffprobe -v error -select_streams v:0 -show_entries stream=" + entries + " -of csv=p=0 '" + path + "'");
}

// Every frame our reader locates, in order.
std::vector<Packet> ourFrames(const std::string& path, MediaFormat* format = nullptr)
{
    std::shared_ptr<FileParser> p;
    FileParser::create(u16(path), p);
    // The function returns a value, so an ASSERT would not compile here. EXPECT records a failed
    // open and the code goes on.
    EXPECT_EQ(p->open(MetaDataStore::create()), 0);
    MediaFormat f = p->mediaFormat();
    if (format)
        *format = f;
    std::vector<Packet> out;
    // The loop has no upper bound: the first read with a status other than zero ends it, normally
    // the one just past the last frame. Frame i is asked for at its exact start, so at 1001/30000
    // frame 2 is read at 2002/30000. A read that fails in the middle also ends the list, and shows
    // up as a wrong count in the caller.
    for (int64_t i = 0;; ++i) {
        ReadResult r;
        p->readVideo(MediaTime(i * f.frameDuration, f.frameDurationScale), r, 0);
        if (r.status != 0)
            break;
        out.push_back({r.offsets[0], r.sizes[0]});
    }
    return out;
}

// Records the given number of 1080p 'v210' frames at 30000/1001 and returns the name the writer
// gave the file. A riffLimit of 0 leaves the writer's own limit in place. Errors are recorded with
// EXPECT, so the caller still gets a name after a failed write.
std::string recordV210(const TempDir& dir, int frames, int64_t riffLimit = 0)
{
    registerFileFormats();
    MediaFormat f = aviFormat(imageV210, 1920, 1080, 1001, 30000);
    auto stream = clipStream(dir.wpath(), u"Take", f);
    std::shared_ptr<FileWriter> writer;
    FileWriter::create(f, writer);
    // The cast relies on aviFormat giving a format for which the factory makes an AVI writer. The
    // limit is set before setStream hands the writer its clip.
    if (riffLimit)
        static_cast<FileWriterAvi*>(writer.get())->setRiffLimit(riffLimit);
    EXPECT_EQ(writer->setStream(stream), 0);
    // A few distinct pictures reused: the content does not matter, the layout does.
    std::vector<MediaData> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.push_back(videoFrame(f, 0, uint32_t(i + 1)));
    for (int i = 0; i < frames; ++i) {
        MediaData& d = pictures[size_t(i % 4)];
        // The reused picture gets a new time before it is written. Frame 5 is picture 1 again, now
        // at 5005/30000.
        d.startTime = MediaTime(int64_t(i) * 1001, 30000);
        EXPECT_EQ(writer->write(d), 0) << i;
    }
    EXPECT_EQ(writer->close(), 0);
    return u8(writer->clipFileName());
}

} // namespace

TEST(AviPeers, V210RecordingAsFfprobeSeesIt)
{
    REQUIRE_FFMPEG();
    TempDir dir;
    std::string path = recordV210(dir, 3);
    EXPECT_EQ(probe(path, "codec_name,codec_tag_string,width,height,r_frame_rate,nb_frames"),
              "v210,v210,1920,1080,30000/1001,3\n");
    // nb_frames above is a count taken from the headers. With -count_frames ffprobe decodes the
    // stream and counts what comes out, so this also shows that the three frames can be decoded.
    EXPECT_EQ(
        run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" +
            path + "'"),
        "3\n");
    EXPECT_EQ(peerComplaints(path), "");
    auto theirs = ffprobePackets(path);
    auto ours = ourFrames(path);
    // These two checks stop the test on a wrong count, since the loop below indexes both lists up
    // to 3.
    ASSERT_EQ(theirs.size(), 3u);
    ASSERT_EQ(ours.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ours[i].pos, theirs[i].pos) << i;
        EXPECT_EQ(ours[i].size, theirs[i].size) << i;
        // The frame's data, not its chunk header, starts on a 4096-byte boundary.
        EXPECT_EQ(ours[i].pos % 4096, 0) << i;
    }
}

// Makes small files with ffmpeg, checks that they hold no OpenDML index, and compares the frames
// our reader finds with ffprobe's packets. The last case also loses its legacy index: such a file
// must still open and give its format, but no frame.
TEST(AviPeers, FfmpegFilesWithOnlyTheLegacyIndex)
{
    REQUIRE_FFMPEG();
    // The codec text does double duty. It goes into the ffmpeg command as it is, and a "pcm" in it
    // is what adds a sound input and turns on the sound checks at the end of the loop.
    struct {
        const char* name;
        const char* codec;
        uint32_t expected;
        bool stripIndex;
    } cases[] = {{"mjpeg", "-c:v mjpeg", imageJpeg, false},
                 {"uyvy", "-c:v rawvideo -pix_fmt uyvy422 -vtag UYVY", image2vuy, false},
                 {"uyvy with sound", "-c:v rawvideo -pix_fmt uyvy422 -vtag UYVY -c:a pcm_s16le", image2vuy, false},
                 {"no index", "-c:v rawvideo -pix_fmt uyvy422 -vtag UYVY", image2vuy, true}};
    std::vector<std::string> log;
    AVIParser::setLogSink([](const char* line) { std::fputs(line, stdout); });
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = dir.file("ff.avi");
        // ffmpeg applies options to the next file named, so the second input has to stand before
        // the output options. The tone lasts 0.4 s, longer than the 7 frames, which take 0.28 s.
        std::string sound = std::strstr(c.codec, "pcm") ? " -f lavfi -i sine=r=48000:d=0.4" : "";
        int status = 0;
        run(std::string("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 ") + sound + " -frames:v 7 " + c.codec +
                " '" + path + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0) << c.name;
        auto bytes = readFile(path);
        std::string all(bytes.begin(), bytes.end());
        // This is the premise of the whole test: with an "indx" chunk in the file the reader could
        // take its frames from there, and the legacy index would go untested.
        ASSERT_EQ(all.find("indx"), std::string::npos) << c.name << ": ffmpeg wrote an OpenDML index";
        if (c.stripIndex) {
            size_t at = all.find("idx1");
            ASSERT_NE(at, std::string::npos);
            // Only the four-byte id changes. The chunk keeps its size and place, so a reader steps
            // over it as padding and no other offset in the file moves.
            std::memcpy(&bytes[at], "JUNK", 4);
            writeFile(path, bytes);
        }
        MediaFormat f;
        auto ours = ourFrames(path, &f);
        EXPECT_EQ(f.image.codec, c.expected) << c.name;
        EXPECT_EQ(f.image.width, 64u);
        EXPECT_EQ(f.image.height, 48u);
        // The quotient is compared because the rate may be stored as 1/25 or as 1000/25000; both
        // give 25.
        EXPECT_EQ(f.frameDurationScale / f.frameDuration, 25) << c.name;
        if (c.stripIndex) {
            EXPECT_TRUE(ours.empty()) << "a file without an index parses, and every read answers 14";
            continue;
        }
        auto theirs = ffprobePackets(path);
        ASSERT_EQ(theirs.size(), 7u) << c.name;
        ASSERT_EQ(ours.size(), theirs.size()) << c.name;
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].pos, theirs[i].pos) << c.name << " frame " << i;
            // The chunk's id and size take the 8 bytes before the data. The id is compared up to
            // "00d" only, as its last letter differs between compressed and uncompressed pictures.
            EXPECT_EQ(all.compare(size_t(ours[i].pos) - 8, 3, "00d"), 0) << c.name << " frame " << i;
            EXPECT_EQ(ours[i].size, theirs[i].size) << c.name << " frame " << i;
        }
        // The sound case opens the file again with a parser of its own, since ourFrames keeps the
        // one it used to itself.
        if (std::strstr(c.codec, "pcm")) {
            std::shared_ptr<FileParser> p;
            FileParser::create(u16(path), p);
            ASSERT_EQ(p->open(MetaDataStore::create()), 0);
            EXPECT_EQ(p->mediaFormat().audio.codec, uint32_t(audioPcm16));
            ReadResult r;
            p->readAudio(MediaTime(0, 48000), r);
            EXPECT_EQ(r.status, 0u);
            EXPECT_GT(r.count, 0u);
        }
    }
    // The sink was set through a static function, not on one parser, so it is taken away again
    // before other tests run.
    AVIParser::setLogSink(nullptr);
}

// A recording past 1,000,000,000 bytes: about 1.02 GB of 1080p 'v210' in a
// temporary folder, deleted afterwards. Set SD_SKIP_LARGE_FILES to leave it out.
TEST(AviPeers, RecordingPastOneGigabyteContinuesInAvix)
{
    REQUIRE_FFMPEG();
    // Being set is enough: the variable's value is not looked at.
    if (std::getenv("SD_SKIP_LARGE_FILES"))
        GTEST_SKIP() << "large files left out";
    TempDir dir("/tmp");
    // A 1920-pixel 'v210' line takes 5120 bytes, so a frame is 5120 x 1080 = 5,529,600 bytes.
    // Frame 181 is the one that passes 1,000,000,000, and 185 frames make 1,022,976,000.
    const int frames = 185; // 185 x 5.53 MB passes the first gigabyte
    std::string path = recordV210(dir, frames);
    // Without this much data the file need not have a second RIFF part, and the checks below would
    // look for one in vain.
    ASSERT_GT(fileSize(path), 1000000000);
    auto head = readRange(path, 0, 64);
    // A RIFF size counts from byte 8, after the id and the size itself. A first part of size 1000
    // therefore ends at byte 1008, where the next one begins.
    const int64_t second = 8 + int64_t(le32(head, 4));
    auto riff = readRange(path, second, 12);
    EXPECT_EQ(std::string(riff.begin(), riff.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(riff.begin() + 8, riff.end()), "AVIX");
    // Byte 48 holds dwTotalFrames of the main header: 12 bytes of RIFF header, 12 of list header,
    // 8 of chunk header and 16 into the data. It must count the frames of both parts, not just
    // those of the first.
    EXPECT_EQ(le32(head, 48), uint32_t(frames));
    EXPECT_EQ(peerComplaints(path), "");
    EXPECT_EQ(probe(path, "nb_frames"), std::to_string(frames) + "\n");
    auto theirs = ffprobePackets(path);
    auto ours = ourFrames(path);
    ASSERT_EQ(theirs.size(), size_t(frames));
    ASSERT_EQ(ours.size(), size_t(frames));
    // The comparison runs across the border between the two parts, so offsets past the first
    // gigabyte are checked as well.
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].pos, theirs[i].pos) << i;
        EXPECT_EQ(ours[i].size, theirs[i].size) << i;
    }
}

// ffmpeg's small files carry only the legacy index, whose entries name their
// stream by the id's two digits. With two sound or two picture streams the
// reader keeps to the one it chose (the last of its kind) and reads exactly
// what ffmpeg decodes from that stream, not the two streams' chunks mixed.
TEST(AviPeers, LegacyIndexOfTwoStreamsOfAKind)
{
    REQUIRE_FFMPEG();
    // The two streams of a case differ in content, tones of 440 and 1000 Hz or two test pictures,
    // so a chunk taken from the wrong stream changes the digest.
    const struct {
        const char* name;
        const char* inputs;
        const char* chosen; // ffmpeg's name of the stream the reader takes
        bool sound;
    } cases[] = {
        {"two sound streams",
         "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -f lavfi -i sine=f=440:r=48000:d=0.2 "
         "-f lavfi -i sine=f=1000:r=48000:d=0.2 -map 0 -map 1 -map 2",
         "0:a:1", true},
        {"two picture streams",
         "-f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -f lavfi -i smptebars=size=64x48:rate=25:duration=0.2 "
         "-map 0 -map 1",
         "0:v:1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("two.avi");
        int status = 0;
        run(std::string("ffmpeg -v error ") + c.inputs + " -c:v rawvideo -pix_fmt uyvy422 -vtag UYVY -c:a pcm_s16le '" +
                path + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0);
        // Error output is not joined to this command's output as it is above: the result is raw
        // sound or picture data, and a message in it would spoil the comparison.
        const std::string decoded = run(std::string("ffmpeg -v error -i '") + path + "' -map " + c.chosen +
                                        (c.sound ? " -f s16le -" : " -f rawvideo -pix_fmt uyvy422 -"));
        auto o = openFile(path);
        ASSERT_EQ(o.status, Errors::Success);
        if (c.sound) {
            // 0.2 s at 48000 Hz is 9600 samples, of two bytes each in one channel.
            ASSERT_EQ(decoded.size(), 9600u * 2);
            EXPECT_EQ(o.store->value(MetaKeys::audioSampleCount), u"9600");
            const std::string sound = locatedSound(*o.parser, path, 48000);
            EXPECT_EQ(md5Hex(sound.data(), sound.size()), md5Hex(decoded.data(), decoded.size()));
            continue;
        }
        // UYVY takes two bytes a pixel, so a frame is 6144 bytes, and 0.2 s at 25 frames a second
        // gives five of them.
        const size_t frame = 64 * 48 * 2;
        ASSERT_EQ(decoded.size(), 5 * frame);
        EXPECT_EQ(o.store->clipFrameCount(), 5);
        for (int i = 0; i < 5; ++i) {
            ReadResult r;
            o.parser->readVideo(MediaTime(i, 25), r, 0);
            ASSERT_EQ(r.status, 0u) << i;
            const auto bytes = readRange(path, r.offsets[0], r.sizes[0]);
            // The decoded pictures lie end to end without headers, so frame i starts at i x 6144.
            EXPECT_EQ(md5Hex(bytes.data(), bytes.size()), md5Hex(decoded.data() + size_t(i) * frame, frame)) << i;
        }
    }
}

// Each stream starts dwStart of its own units into the movie, as ffmpeg
// times its packets. Reads count from each stream's first chunk, so a file
// opens only where sound and pictures start together; otherwise it is
// refused with its reason instead of playing out of step.
TEST(AviPeers, StreamStartsKeepSoundAndPicturesInStep)
{
    REQUIRE_FFMPEG();
    TempDir dir;
    const std::string made = dir.file("made.avi");
    int status = 0;
    run("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=r=48000:d=0.4 -frames:v 7 "
        "-c:v rawvideo -pix_fmt uyvy422 -vtag UYVY -c:a pcm_s16le -ac 1 '" +
            made + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0);
    const auto original = readFile(made);
    const std::string all(original.begin(), original.end());
    // Each stream's "strh" chunk: its id, size and then its type.
    auto header = [&](const char* type) {
        // Steps from one "strh" to the next until the type 8 bytes in matches, and returns the
        // offset of the id. Without a match it returns npos, which is checked below before
        // anything is patched.
        for (size_t at = all.find("strh"); at != std::string::npos; at = all.find("strh", at + 4))
            if (all.compare(at + 8, 4, type) == 0)
                return at;
        return std::string::npos;
    };
    const size_t videoHeader = header("vids"), audioHeader = header("auds");
    ASSERT_NE(videoHeader, std::string::npos);
    ASSERT_NE(audioHeader, std::string::npos);
    // Writes dwStart, little-endian. It lies 28 bytes into the header's data, and the id and size
    // before that take 8, which makes 36.
    auto setStart = [](std::vector<uint8_t>& b, size_t header, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[header + 36 + size_t(k)] = uint8_t(v >> (8 * k));
    };
    // ffprobe's time of each stream's first packet.
    auto firstTimes = [](const std::string& path) {
        std::istringstream in(
            run("ffprobe -v error -show_entries packet=codec_type,pts_time -of csv=p=0 '" + path + "'"));
        std::string line, video, audio;
        while (std::getline(in, line)) {
            const size_t comma = line.find(',');
            // The file has just the two streams, so a packet that is not video is sound. Only an
            // empty slot is filled, which keeps the first time of each stream.
            std::string& slot = line.compare(0, comma, "video") == 0 ? video : audio;
            if (slot.empty())
                slot = line.substr(comma + 1);
        }
        return std::make_pair(video, audio);
    };
    // The two starts are in different units. 2 frames and 3840 samples are both 0.08 s, so that
    // file opens, while 1 and 1 are 0.04 s against 1/48000 s and are refused.
    const struct {
        uint32_t videoStart, audioStart; // frames of 1/25 s, samples of 1/48000 s
        int status;
    } cases[] = {{0, 0, 0},
                 {0, 4800, Errors::Unsupported},
                 {5, 0, Errors::Unsupported},
                 {2, 3840, 0},
                 {1, 1, Errors::Unsupported}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.videoStart) + " " + std::to_string(c.audioStart));
        auto b = original;
        setStart(b, videoHeader, c.videoStart);
        setStart(b, audioHeader, c.audioStart);
        const std::string path = dir.file("start.avi");
        ASSERT_TRUE(writeFile(path, b));
        const auto times = firstTimes(path);
        ASSERT_FALSE(times.first.empty());
        ASSERT_FALSE(times.second.empty());
        // Checks the table itself against ffprobe: the times must be equal exactly where the case
        // expects the file to open. Both are printed with the same number of decimals, so
        // comparing for equality holds.
        EXPECT_EQ(std::stod(times.first) == std::stod(times.second), c.status == 0)
            << times.first << " against " << times.second;
        std::shared_ptr<FileParser> p;
        FileParser::create(u16(path), p);
        // The reason for a refusal goes to stderr. The capture is ended before the ASSERT below,
        // which could otherwise leave the test with stderr still diverted.
        testing::internal::CaptureStderr();
        const int opened = int(p->open(MetaDataStore::create()));
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(opened, c.status) << log;
        if (c.status) {
            EXPECT_NE(log.find("start at different times"), std::string::npos) << log;
            continue;
        }
        ReadResult r;
        // In the case of 2 and 3840 too, time 0 must find the first sound and the first picture,
        // though both streams start 0.08 s into the movie.
        p->readAudio(MediaTime(0, 48000), r);
        EXPECT_EQ(r.status, 0u);
        p->readVideo(MediaTime(0, 25), r, 0);
        EXPECT_EQ(r.status, 0u);
    }
}
