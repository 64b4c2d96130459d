// Files other tools write, read by our readers: every value ffmpeg and sox
// write into each header field a reader looks at (sample format, channel
// count, rate, timecode rate and drop frame, field order, picture size) is
// read as ffmpeg decodes the file, or the file is refused with its reason.
// The files are made at test time; a missing tool skips its test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"

using namespace MediaLib;
using namespace filestest;

namespace {

// One sound file of the sweep: the tool's command line makes it.
struct SoundCase {
    std::string what;
    std::string make;  // command; "%s" stands for the file's path
    uint32_t codec;    // 0: refused
    uint32_t channels; // expected when read
    uint32_t rate;
    const char* reason = ""; // in the log of a refusal
};

std::string withPath(std::string command, const std::string& path)
{
    const size_t at = command.find("%s");
    command.replace(at, 2, "'" + path + "'");
    return command;
}

void checkSoundCase(const SoundCase& c, const std::string& fileName)
{
    SCOPED_TRACE(c.what + " (" + fileName + ")");
    TempDir dir;
    const std::string path = dir.file(fileName);
    int rc = 0;
    const std::string made = run(withPath(c.make, path) + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << made;
    testing::internal::CaptureStderr();
    const Opened o = openFile(path);
    const std::string log = testing::internal::GetCapturedStderr();
    const AudioFormat a = o.parser->mediaFormat().audio;
    if (!c.codec) {
        // A movie or AVI file keeps its pictures and leaves the sound out.
        if (o.status == Errors::Success)
            EXPECT_EQ(a.codec, 0u) << log;
        else
            EXPECT_EQ(o.status, Errors::Unsupported) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        return;
    }
    ASSERT_EQ(o.status, Errors::Success) << log;
    EXPECT_EQ(a.codec, c.codec) << log;
    EXPECT_EQ(a.channelCount, c.channels);
    EXPECT_EQ(a.sampleRate, c.rate);
    if (a.codec != c.codec)
        return;
    const auto theirs = ffmpegSamples(path);
    ASSERT_FALSE(theirs.empty());
    const auto ours = locatedSamples(*o.parser, path);
    EXPECT_EQ(ours.size(), theirs.size()) << "samples";
    EXPECT_TRUE(ours == theirs);
    if (o.parser->mediaFormat().image.codec)
        return; // the clip lasts as long as its pictures
    MediaTime length;
    ASSERT_EQ(o.parser->duration(length), 0);
    ASSERT_GT(length.scale, 0);
    EXPECT_EQ(uint64_t(length.value) * c.rate / uint64_t(length.scale), theirs.size() / c.channels)
        << "sample frames in the clip's duration";
}

// ffmpeg's sound: 0.3 s of a tone of its own pitch on each channel (a
// channel read in another's place shows), beside pictures for the
// containers that hold both.
std::string soundFileCommand(const std::string& container, const std::string& options, uint32_t rate,
                             uint32_t channels = 2)
{
    std::string tones;
    for (uint32_t k = 0; k < channels; ++k)
        tones += (k ? "|" : "") + std::string("0.5*sin(") + std::to_string(331 + 97 * k) + "*2*PI*t)";
    const bool pictures = container == "mov" || container == "avi";
    return "ffmpeg -v error " + std::string(pictures ? "-f lavfi -i testsrc2=s=32x16:r=25 " : "") +
           "-f lavfi -i 'aevalsrc=" + tones + ":s=" + std::to_string(rate) + ":d=0.3' " +
           (pictures ? "-c:v rawvideo -pix_fmt uyvy422 -t 0.3 " : "") + options + " %s";
}

} // namespace

// Channel counts 1 to 16 and rates from 8 kHz to 192 kHz in every container
// with linear PCM that ffmpeg writes (WAV, AIFF, movie, AVI).
TEST(ReaderPeers, SoundOfEveryChannelCountAndRate)
{
    REQUIRE_FFMPEG();
    registerFileFormats();
    struct Container {
        const char* extension;
        const char* codec16; // ffmpeg's 16-bit codec there
    } containers[] = {{"wav", "pcm_s16le"}, {"aif", "pcm_s16be"}, {"mov", "pcm_s16le"}, {"avi", "pcm_s16le"}};
    for (const auto& k : containers) {
        for (uint32_t channels : {1u, 2u, 3u, 8u, 16u}) {
            const SoundCase c{std::to_string(channels) + " channels",
                              soundFileCommand(k.extension, "-c:a " + std::string(k.codec16), 48000, channels),
                              audioPcm16, channels, 48000};
            checkSoundCase(c, std::string("sound.") + k.extension);
        }
        for (uint32_t rate : {8000u, 11025u, 22050u, 88200u, 192000u}) {
            const SoundCase c{std::to_string(rate) + " Hz",
                              soundFileCommand(k.extension, "-c:a " + std::string(k.codec16), rate), audioPcm16, 2,
                              rate};
            checkSoundCase(c, std::string("sound.") + k.extension);
        }
    }
}

// Every sample format at more than two channels, where WAV and AVI files
// take the extensible format record and movies the version-2 description.
TEST(ReaderPeers, SampleFormatsOfManyChannels)
{
    REQUIRE_FFMPEG();
    registerFileFormats();
    struct Case {
        const char* extension;
        const char* codec;
        uint32_t expected; // 0: refused
        const char* reason;
    } cases[] = {
        {"wav", "pcm_u8", audioPcm8, ""},          {"wav", "pcm_s16le", audioPcm16, ""},
        {"wav", "pcm_s24le", audioPcm24, ""},      {"wav", "pcm_s32le", audioPcm32, ""},
        {"wav", "pcm_f32le", 0, "floating-point"}, {"wav", "pcm_f64le", 0, "floating-point"},
        {"avi", "pcm_u8", audioPcm8, ""},          {"avi", "pcm_s24le", audioPcm24, ""},
        {"avi", "pcm_s32le", audioPcm32, ""},      {"avi", "pcm_f32le", 0, "not linear PCM"},
        {"aif", "pcm_s24be", audioPcm24, ""},      {"aif", "pcm_s32be", audioPcm32, ""},
        {"mov", "pcm_u8", audioPcm8, ""},          {"mov", "pcm_s16be", audioPcm16, ""},
        {"mov", "pcm_s24le", audioPcm24, ""},      {"mov", "pcm_s24be", audioPcm24, ""},
        {"mov", "pcm_s32le", audioPcm32, ""},      {"mov", "pcm_s32be", audioPcm32, ""},
        {"mov", "pcm_s8", 0, "signed 8-bit"},      {"mov", "pcm_f32be", 0, "'fl32'"},
    };
    for (const auto& c : cases)
        for (uint32_t channels : {3u, 16u})
            checkSoundCase({std::string(c.codec) + ", " + std::to_string(channels) + " channels",
                            soundFileCommand(c.extension, std::string("-c:a ") + c.codec, 48000, channels), c.expected,
                            channels, 48000, c.reason},
                           std::string("sound.") + c.extension);
}

// sox's WAV and AIFF files: its own choices of format record (extensible
// above two channels or 16 bits), rates and depths.
TEST(ReaderPeers, SoxSoundOfEveryLayout)
{
    if (!haveTool("sox") || !haveTool("ffmpeg"))
        GTEST_SKIP() << "sox or ffmpeg not installed";
    registerFileFormats();
    auto sox = [](const std::string& options, uint32_t channels, uint32_t rate) {
        return "sox -V1 -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " + options +
               " %s synth 0.3 sine 440";
    };
    std::vector<std::pair<std::string, SoundCase>> cases;
    for (const char* extension : {"wav", "aif"}) {
        const bool wav = extension == std::string("wav");
        for (uint32_t channels : {1u, 2u, 6u, 16u})
            for (uint32_t bits : {8u, 16u, 24u, 32u}) {
                const uint32_t codec = bits == 8    ? (wav ? audioPcm8 : 0u)
                                       : bits == 16 ? audioPcm16
                                       : bits == 24 ? audioPcm24
                                                    : audioPcm32;
                cases.push_back({extension,
                                 {std::to_string(bits) + "-bit, " + std::to_string(channels) + " channels",
                                  sox("-b " + std::to_string(bits) + (bits == 8 || !wav ? "" : " -e signed-integer"),
                                      channels, 48000),
                                  codec, channels, 48000, "signed 8-bit"}});
            }
        for (uint32_t rate : {8000u, 11025u, 22050u, 44100u, 96000u, 192000u})
            cases.push_back({extension, {std::to_string(rate) + " Hz", sox("-b 16", 2, rate), audioPcm16, 2, rate}});
    }
    cases.push_back({"wav", {"32-bit float", sox("-b 32 -e floating-point", 2, 48000), 0, 2, 48000, "floating-point"}});
    cases.push_back({"wav", {"64-bit float", sox("-b 64 -e floating-point", 2, 48000), 0, 2, 48000, "floating-point"}});
    cases.push_back({"wav", {"big-endian (RIFX)", sox("-b 16 -B", 2, 48000), 0, 2, 48000, "not a WAV file"}});
    cases.push_back({"wav", {"A-law", sox("-e a-law", 1, 8000), 0, 1, 8000, "0x0006"}});
    cases.push_back({"wav", {"IMA ADPCM", sox("-e ima-adpcm", 1, 8000), 0, 1, 8000, "0x0011"}});
    for (const auto& c : cases)
        checkSoundCase(c.second, "sound." + c.first);
}

namespace {

// ffprobe's start timecode of a movie's first stream that has one.
std::string ffprobeTimecode(const std::string& path)
{
    std::string out = run("ffprobe -v error -show_entries stream_tags=timecode -of csv=p=0 '" + path + "'");
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            return line;
    return "";
}

} // namespace

// Timecode tracks of every rate ffmpeg writes, with and without drop frame,
// in movies and MP4 files: the clip starts where ffprobe says it starts.
TEST(ReaderPeers, TimecodeTracksOfEveryRate)
{
    REQUIRE_FFMPEG();
    registerFileFormats();
    struct Case {
        const char* rate; // ffmpeg's frame rate
        const char* timecode;
        bool dropFrame;
    } cases[] = {
        {"24000/1001", "01:00:00:00", false},
        {"24", "10:11:12:13", false},
        {"25", "23:59:59:24", false},
        {"25", "00:00:00:00", false},
        {"30000/1001", "01:00:00:00", false},
        {"30000/1001", "01:00:00;02", true},
        {"30000/1001", "00:59:59;29", true},
        {"30", "01:02:03:29", false},
        {"48", "01:00:00:47", false},
        {"50", "01:00:00:49", false},
        {"60000/1001", "01:00:00:00", false},
        {"60000/1001", "01:00:00;04", true},
        {"60", "12:34:56:59", false},
        // Rates no timecode rate code names: counted at the track's own frames a second.
        {"15", "01:00:00:14", false},
        {"100", "02:00:00:99", false},
    };
    for (const char* extension : {"mov", "mp4"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(extension) + " at " + c.rate + " from " + c.timecode);
            TempDir dir;
            const std::string path = dir.file(std::string("clip.") + extension);
            int rc = 0;
            const std::string codec =
                extension == std::string("mov") ? "-c:v rawvideo -pix_fmt uyvy422" : "-c:v libx264 -pix_fmt yuv420p";
            const std::string made =
                run("ffmpeg -v error -f lavfi -i testsrc2=s=32x16:r=" + std::string(c.rate) + " -frames:v 3 " + codec +
                        " -timecode '" + c.timecode + "' '" + path + "' 2>&1",
                    &rc);
            ASSERT_EQ(rc, 0) << made;
            const std::string theirs = ffprobeTimecode(path);
            ASSERT_EQ(theirs, c.timecode);
            testing::internal::CaptureStderr();
            const Opened o = openFile(path);
            const std::string log = testing::internal::GetCapturedStderr();
            if (o.status != Errors::Success) {
                ADD_FAILURE() << "status " << o.status << " " << log;
                continue;
            }
            std::string ours = u8(o.store->startTimeCodeText());
            EXPECT_EQ(o.store->isDropFrame(), c.dropFrame);
            // The drop-frame separator is the store's own; the numbers count.
            std::string expected = c.timecode;
            for (auto* s : {&ours, &expected})
                for (char& ch : *s)
                    if (ch == ';')
                        ch = ':';
            EXPECT_EQ(ours, expected);
        }
}

namespace {

uint32_t be32At(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void putBE32At(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

// Every 'stco' table of a movie whose 'moov' follows its samples rewritten
// as a 'co64' table of the same offsets, the boxes around it grown to fit:
// the form writers take once offsets pass 4 GiB. Returns the tables
// rewritten.
int withSixtyFourBitOffsets(std::vector<uint8_t>& b)
{
    int rewritten = 0;
    // Boxes in [from, to) whose children are boxes; the sizes of the open
    // ones are grown as the tables inside them are.
    std::function<int64_t(size_t, size_t)> walk = [&](size_t from, size_t to) -> int64_t {
        int64_t grown = 0;
        size_t at = from;
        while (at + 8 <= to + size_t(grown)) {
            const uint32_t size = be32At(b, at);
            const std::string type(b.begin() + long(at) + 4, b.begin() + long(at) + 8);
            if (size < 8)
                break;
            int64_t inner = 0;
            if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
                inner = walk(at + 8, at + size);
            } else if (type == "stco") {
                const uint32_t count = be32At(b, at + 12);
                std::vector<uint8_t> box(16 + 8 * size_t(count), 0);
                putBE32At(box, 0, uint32_t(box.size()));
                std::memcpy(box.data() + 4, "co64", 4);
                putBE32At(box, 12, count);
                for (uint32_t i = 0; i < count; ++i)
                    putBE32At(box, 16 + 8 * size_t(i) + 4, be32At(b, at + 16 + 4 * size_t(i)));
                b.erase(b.begin() + long(at), b.begin() + long(at + size));
                b.insert(b.begin() + long(at), box.begin(), box.end());
                inner = int64_t(box.size()) - size;
                ++rewritten;
            }
            if (inner && type != "stco")
                putBE32At(b, at, uint32_t(size + inner));
            grown += inner;
            at += size_t(int64_t(size) + inner);
        }
        return grown;
    };
    walk(0, b.size());
    return rewritten;
}

} // namespace

// Chunk offsets in 64 bits ('co64'), as writers give them past 4 GiB: the
// pictures and the sound are where ffmpeg finds them.
TEST(ReaderPeers, SixtyFourBitChunkOffsets)
{
    REQUIRE_FFMPEG();
    registerFileFormats();
    TempDir dir;
    const std::string path = dir.file("clip.mov");
    int rc = 0;
    run("ffmpeg -v error -f lavfi -i testsrc2=s=32x16:r=25 -f lavfi -i sine=f=997:r=48000 -t 0.4 -c:v rawvideo "
        "-pix_fmt uyvy422 -c:a pcm_s24le -ac 2 '" +
            path + "' 2>&1",
        &rc);
    ASSERT_EQ(rc, 0);
    auto bytes = readFile(path);
    ASSERT_EQ(withSixtyFourBitOffsets(bytes), 2);
    ASSERT_TRUE(writeFile(path, bytes));
    ASSERT_EQ(peerComplaints(path), "");
    const Opened o = openFile(path);
    ASSERT_EQ(o.status, Errors::Success);
    const MediaFormat f = o.parser->mediaFormat();
    EXPECT_EQ(f.audio.codec, uint32_t(audioPcm24));
    EXPECT_TRUE(locatedSamples(*o.parser, path) == ffmpegSamples(path));
    std::istringstream packets(
        run("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of csv=p=0 '" + path + "'"));
    std::string line;
    int64_t n = 0;
    for (; std::getline(packets, line); ++n) {
        ReadResult r;
        o.parser->readVideo(MediaTime(n * f.frameDuration, f.frameDurationScale), r, 0);
        ASSERT_EQ(r.status, 0u) << n;
        EXPECT_EQ(std::to_string(r.sizes[0]) + "," + std::to_string(r.offsets[0]), line)
            << n; // ffprobe: size, then position
    }
    EXPECT_EQ(n, 10);
}

// The field order of movies ('fiel'), at the sizes whose default order the
// reader knows: top first and bottom first as ffprobe names them. ffmpeg's
// "tb" and "bt" (details 9 and 14) name a storage order our reader keeps
// its own reading of, and are left out here.
TEST(ReaderPeers, MovieFieldOrders)
{
    REQUIRE_FFMPEG();
    registerFileFormats();
    struct Case {
        const char* size;
        const char* rate;
        const char* order; // ffmpeg's option; "" none
        uint32_t expected;
    } cases[] = {
        {"720x486", "30000/1001", "tt", 2},
        {"720x486", "30000/1001", "bb", 3},
        {"720x486", "30000/1001", "progressive", 1},
        {"720x576", "25", "tt", 2},
        {"720x576", "25", "bb", 3},
        {"720x576", "25", "progressive", 1},
        {"1920x1080", "25", "tt", 2},
        {"1920x1080", "25", "bb", 3},
        {"1920x1080", "25", "progressive", 1},
        {"1280x720", "50", "progressive", 1},
    };
    for (const char* codec : {"-c:v v210"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(codec) + " " + c.size + " " + c.order);
            TempDir dir;
            const std::string path = dir.file("clip.mov");
            int rc = 0;
            run("ffmpeg -v error -f lavfi -i testsrc2=s=" + std::string(c.size) + ":r=" + c.rate + " -frames:v 1 " +
                    codec + " -field_order " + c.order + " '" + path + "' 2>&1",
                &rc);
            ASSERT_EQ(rc, 0);
            const std::string theirs =
                run("ffprobe -v error -show_entries stream=field_order -of csv=p=0 '" + path + "'");
            ASSERT_EQ(theirs, std::string(c.order) + "\n");
            const Opened o = openFile(path);
            ASSERT_EQ(o.status, Errors::Success);
            EXPECT_EQ(o.parser->mediaFormat().image.fieldOrder, c.expected);
        }
}

// Sound whose edit, rounded up to the movie's coarser time scale, reaches
// past the media's last sample or packet: the sound ends with the media,
// the last sample or packet is not given again.
TEST(ReaderPeers, SoundEndsWithItsMediaWhenTheEditReachesPast)
{
    REQUIRE_FFMPEG();
    registerFileFormats();
    for (const char* file : {"clip.mov", "clip.mp4"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        const std::string path = dir.file(file);
        const bool aac = std::string(file) == "clip.mp4";
        int rc = 0;
        run("ffmpeg -v error -f lavfi -i testsrc2=s=32x16:r=25 -f lavfi -i sine=f=997:r=11025 -t 0.3 " +
                std::string(aac ? "-c:v libx264 -pix_fmt yuv420p -c:a aac"
                                : "-c:v rawvideo -pix_fmt uyvy422 -c:a "
                                  "pcm_s16le") +
                " '" + path + "' 2>&1",
            &rc);
        ASSERT_EQ(rc, 0);
        if (aac) {
            // ffmpeg's edit of AAC sound ends with its last packet; a writer
            // rounding up (here by 200 ms of the movie's time) reaches past it.
            auto b = readFile(path);
            const std::string all(b.begin(), b.end());
            const size_t elst = all.find("elst", all.rfind("trak", all.find("soun")));
            ASSERT_NE(elst, std::string::npos);
            putBE32At(b, elst + 12, be32At(b, elst + 12) + 200);
            ASSERT_TRUE(writeFile(path, b));
        }
        const Opened o = openFile(path);
        ASSERT_EQ(o.status, Errors::Success);
        const AudioFormat a = o.parser->mediaFormat().audio;
        ASSERT_EQ(a.codec, aac ? uint32_t(audioAac) : uint32_t(audioPcm16));
        if (!aac) {
            EXPECT_TRUE(locatedSamples(*o.parser, path) == ffmpegSamples(path));
            continue;
        }
        // Packets read one after the other: ffprobe's, each once.
        std::istringstream packets(
            run("ffprobe -v error -select_streams a:0 -show_entries packet=pos -of csv=p=0 '" + path + "'"));
        std::vector<std::string> theirs, ours;
        for (std::string line; std::getline(packets, line);)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                theirs.push_back(line);
        int64_t at = 0;
        for (int guard = 0; guard < 1000; ++guard) {
            ReadResult r;
            o.parser->readAudio(MediaTime(at, a.sampleRate), r);
            if (r.status != 0 || r.count == 0)
                break;
            if (!r.offsets.empty())
                ours.push_back(std::to_string(r.offsets[0]));
            at += r.count;
        }
        EXPECT_EQ(ours, theirs);
    }
}
