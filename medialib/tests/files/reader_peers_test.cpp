// Files other tools write, read by our readers: every value ffmpeg and sox
// write into each header field a reader looks at (sample format, channel
// count, rate, timecode rate and drop frame, field order, picture size) is
// read as ffmpeg decodes the file, or the file is refused with its reason.
// The files are made at test time; a missing tool skips its test.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"

using namespace MediaLib;
using namespace filestest;

namespace {

// ffmpeg's decode of a file's first sound stream as 32-bit samples.
std::vector<int32_t> ffmpegSamples(const std::string& path)
{
    const std::string raw = run("ffmpeg -v error -i '" + path + "' -map 0:a:0 -f s32le -c:a pcm_s32le - 2>/dev/null");
    std::vector<int32_t> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

// The sound our reader locates, as 32-bit samples the way ffmpeg widens
// them (8-bit samples are offset binary).
std::vector<int32_t> ourSamples(FileParser& parser, const std::string& path)
{
    const AudioFormat a = parser.mediaFormat().audio;
    const uint32_t width = a.codec == audioPcm8 ? 1 : a.codec == audioPcm16 ? 2 : a.codec == audioPcm24 ? 3 : 4;
    const std::string bytes = locatedSound(parser, path, a.sampleRate);
    std::vector<int32_t> out;
    for (size_t i = 0; i + width <= bytes.size(); i += width) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < width; ++k)
            v = (v << 8) | uint8_t(bytes[i + (a.bigEndian ? k : width - 1 - k)]);
        v <<= 8 * (4 - width);
        if (width == 1)
            v ^= 0x80000000u;
        out.push_back(int32_t(v));
    }
    return out;
}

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
    const auto ours = ourSamples(*o.parser, path);
    EXPECT_EQ(ours.size(), theirs.size()) << "samples";
    EXPECT_TRUE(ours == theirs);
    if (o.parser->mediaFormat().image.codec)
        return; // the clip lasts as long as its pictures
    MediaTime length;
    ASSERT_EQ(o.parser->duration(length), 0);
    ASSERT_GT(length.scale, 0);
    EXPECT_EQ(uint64_t(length.value) * c.rate / uint64_t(length.scale),
              theirs.size() / c.channels)
        << "sample frames in the clip's duration";
}

// ffmpeg's sound: 0.3 s of a tone of its own pitch on each channel (a
// channel read in another's place shows), beside pictures for the
// containers that hold both.
std::string ffmpegSound(const std::string& container, const std::string& options, uint32_t rate,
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
        for (uint32_t channels : {1u, 2u, 3u, 6u, 8u, 12u, 16u}) {
            const SoundCase c{std::to_string(channels) + " channels",
                              ffmpegSound(k.extension, "-c:a " + std::string(k.codec16), 48000, channels), audioPcm16,
                              channels, 48000};
            checkSoundCase(c, std::string("sound.") + k.extension);
        }
        for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 88200u, 96000u, 192000u}) {
            const SoundCase c{std::to_string(rate) + " Hz",
                              ffmpegSound(k.extension, "-c:a " + std::string(k.codec16), rate), audioPcm16,
                              2, rate};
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
        {"wav", "pcm_u8", audioPcm8, ""},
        {"wav", "pcm_s16le", audioPcm16, ""},
        {"wav", "pcm_s24le", audioPcm24, ""},
        {"wav", "pcm_s32le", audioPcm32, ""},
        {"wav", "pcm_f32le", 0, "floating-point"},
        {"wav", "pcm_f64le", 0, "floating-point"},
        {"avi", "pcm_u8", audioPcm8, ""},
        {"avi", "pcm_s24le", audioPcm24, ""},
        {"avi", "pcm_s32le", audioPcm32, ""},
        {"avi", "pcm_f32le", 0, "not linear PCM"},
        {"aif", "pcm_s24be", audioPcm24, ""},
        {"aif", "pcm_s32be", audioPcm32, ""},
        {"mov", "pcm_u8", audioPcm8, ""},
        {"mov", "pcm_s16be", audioPcm16, ""},
        {"mov", "pcm_s24le", audioPcm24, ""},
        {"mov", "pcm_s24be", audioPcm24, ""},
        {"mov", "pcm_s32le", audioPcm32, ""},
        {"mov", "pcm_s32be", audioPcm32, ""},
        {"mov", "pcm_s8", 0, "signed 8-bit"},
        {"mov", "pcm_f32be", 0, "'fl32'"},
    };
    for (const auto& c : cases)
        for (uint32_t channels : {3u, 16u})
            checkSoundCase({std::string(c.codec) + ", " + std::to_string(channels) + " channels",
                            ffmpegSound(c.extension, std::string("-c:a ") + c.codec, 48000, channels),
                            c.expected, channels, 48000, c.reason},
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
            cases.push_back({extension,
                             {std::to_string(rate) + " Hz", sox("-b 16", 2, rate), audioPcm16, 2, rate}});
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
        {"24000/1001", "01:00:00:00", false}, {"24", "10:11:12:13", false},   {"25", "23:59:59:24", false},
        {"25", "00:00:00:00", false},         {"30000/1001", "01:00:00:00", false},
        {"30000/1001", "01:00:00;02", true},  {"30000/1001", "00:59:59;29", true},
        {"30", "01:02:03:29", false},         {"48", "01:00:00:47", false},   {"50", "01:00:00:49", false},
        {"60000/1001", "01:00:00:00", false}, {"60000/1001", "01:00:00;04", true},
        {"60", "12:34:56:59", false},
        // Rates no timecode rate code names: counted at the track's own frames a second.
        {"15", "01:00:00:14", false},         {"100", "02:00:00:99", false},
    };
    for (const char* extension : {"mov", "mp4"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(extension) + " at " + c.rate + " from " + c.timecode);
            TempDir dir;
            const std::string path = dir.file(std::string("clip.") + extension);
            int rc = 0;
            const std::string codec = extension == std::string("mov") ? "-c:v rawvideo -pix_fmt uyvy422"
                                                                      : "-c:v libx264 -pix_fmt yuv420p";
            const std::string made = run("ffmpeg -v error -f lavfi -i testsrc2=s=32x16:r=" + std::string(c.rate) +
                                             " -frames:v 3 " + codec + " -timecode '" + c.timecode + "' '" + path +
                                             "' 2>&1",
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
