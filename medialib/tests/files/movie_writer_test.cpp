// QuickTime movie and MP4 recording: the stored layout, our own reader
// reading back what was written, and independent peers (ffprobe, ffmpeg,
// mediainfo, exiftool) where installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <sstream>

#include "files/MovieWriters.h"
#include "files/QtMovie.h"
#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/FourCC.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"
#include "util/TimeCode.h"

using namespace MediaLib;
using namespace filestest;
namespace qt = QMX::QT;

namespace {

#define REQUIRE_TOOL(name) \
    if (!haveTool(name)) GTEST_SKIP() << name " not installed"

MediaFormat movieFormat(int32_t container, uint32_t codec, uint32_t width, uint32_t height, int64_t duration,
                        int64_t scale, uint32_t fieldOrder = 1)
{
    MediaFormat f = aviFormat(codec, width, height, duration, scale);
    f.container = container;
    f.image.fieldOrder = fieldOrder;
    return f;
}

void withSound(MediaFormat& f, uint32_t codec, uint32_t channels = 2, uint32_t rate = 48000)
{
    f.audio.codec = codec;
    f.audio.channelCount = channels;
    f.audio.sampleRate = rate;
}

// A recording: a stream with the clip's descriptive metadata and a writer set to it.
struct Take {
    std::shared_ptr<MediaStream> stream;
    std::shared_ptr<FileWriter> writer;
    std::string path;
    int opened = -1;
};

Take startTake(const TempDir& dir, const MediaFormat& f, const std::string& name = "Take")
{
    registerFileFormats();
    Take t;
    t.stream = clipStream(dir.wpath(), u16(name), f);
    auto m = t.stream->metadata();
    m->setStartTimeCode(QMX::Util::CTimeCode(f.hasFrameRate(25.0f) || f.hasFrameRate(50.0f) ? QMX::Util::kRate25
                                                                                           : QMX::Util::kRate29_97,
                                             "01:00:00:00"));
    m->setTapeName(u"Reel 7");
    m->set(u"xmpDM:scene", u"Scene 12");
    m->set(u"xmpDM:shotName", u"Shot 3");
    m->set(u"xmpDM:shotNumber", u"Angle B");
    m->set(u"dc:description[1]", u"Interview, first part");
    m->setFieldOrderText(f.image.fieldOrder == 2 ? u"Upper" : f.image.fieldOrder == 3 ? u"Lower" : u"Progressive");
    EXPECT_EQ(FileWriter::create(f, t.writer), Errors::Success);
    t.opened = t.writer->setStream(t.stream);
    t.path = dir.file(name + (f.container == containerMp4 ? ".mp4" : ".mov"));
    return t;
}

// ---- Atoms of a written file -----------------------------------------------------------

struct Bytes {
    std::vector<uint8_t> all;
    uint32_t be32(size_t at) const { return qt::get32(&all[at]); }
    uint16_t be16(size_t at) const { return qt::get16(&all[at]); }
};

// The path of atoms ("moov/trak#1/mdia/minf/stbl/stsd"; "#n" picks the n-th
// of that type, 0-based) as [start, size); size 0 when absent.
std::pair<size_t, size_t> atom(const Bytes& b, const std::string& path)
{
    size_t begin = 0, end = b.all.size(), header = 0;
    std::stringstream in(path);
    std::string part;
    std::pair<size_t, size_t> found{0, 0};
    std::string parent;
    while (std::getline(in, part, '/')) {
        int nth = 0;
        const size_t hash = part.find('#');
        if (hash != std::string::npos) {
            nth = std::atoi(part.c_str() + hash + 1);
            part = part.substr(0, hash);
        }
        const uint32_t type = qt::get32(reinterpret_cast<const uint8_t*>(part.c_str()));
        size_t at = begin + header;
        found = {0, 0};
        while (at + 8 <= end) {
            uint64_t size = b.be32(at);
            size_t head = 8;
            if (size == 1) {
                size = (uint64_t(b.be32(at + 8)) << 32) | b.be32(at + 12);
                head = 16;
            }
            if (size < 8 || at + size > end) break;
            if (b.be32(at + 4) == type && nth-- == 0) {
                found = {at, size_t(size)};
                header = head;
                // Containers with a version word or a fixed part before their children.
                if (part == "meta" && b.be32(at + 8) != 0) header = 8;
                if (part == "stsd") header = 16;
                if (parent == "stsd") header = 86; // a video entry's extensions
                break;
            }
            at += size;
        }
        if (!found.second) return found;
        parent = part;
        begin = found.first;
        end = found.first + found.second;
    }
    return found;
}

std::string probeValue(const std::string& path, const std::string& stream, const std::string& entries)
{
    std::string out = run("ffprobe -v error -select_streams " + stream + " -show_entries " + entries +
                          " -of default=nw=1:nk=1 '" + path + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// md5 of every packet of a stream as ffmpeg demuxes it.
std::vector<std::string> packetMd5s(const std::string& path, const std::string& map)
{
    std::string out = run("ffmpeg -v error -i '" + path + "' -map " + map + " -c copy -f framemd5 - 2>/dev/null");
    std::vector<std::string> sums;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::string last = line.substr(line.rfind(',') + 1);
        last.erase(0, last.find_first_not_of(' '));
        sums.push_back(last);
    }
    return sums;
}

// ---- QuickTime movies ------------------------------------------------------------------

TEST(MovWriter, InterlacedV210WithSoundTimecodeAndMetadata)
{
    TempDir dir;
    MediaFormat f = movieFormat(containerMov, imageV210, 1920, 1080, 1, 25, 2); // 1080i50, upper field first
    withSound(f, audioPcm24);
    Take t = startTake(dir, f);
    ASSERT_EQ(t.opened, 0);
    std::vector<std::string> frameSums;
    std::string sound;
    for (int i = 0; i < 3; ++i) {
        MediaData v = videoFrame(f, i, uint32_t(i + 1));
        frameSums.push_back(md5Hex(v.buffer(0)->data, v.buffer(0)->size));
        MediaData a = audioBlock(f, i * 1920, 1920, uint32_t(i + 10));
        sound.append(reinterpret_cast<const char*>(a.buffer(0)->data), a.buffer(0)->size);
        ASSERT_EQ(t.writer->write(v), 0);
        ASSERT_EQ(t.writer->write(a), 0);
    }
    ASSERT_EQ(t.writer->close(), 0);

    Bytes b{readFile(t.path)};
    ASSERT_GT(b.all.size(), 3u * 5120 * 1080);
    EXPECT_EQ(b.be32(4), fourCC("ftyp"));
    EXPECT_EQ(b.be32(8), fourCC("qt  "));
    // The video entry: 'v210', the stored size, name, and its extensions.
    auto stsd = atom(b, "moov/trak#0/mdia/minf/stbl/stsd");
    ASSERT_NE(stsd.second, 0u);
    const size_t e = stsd.first + 16;
    EXPECT_EQ(b.be32(e + 4), fourCC("v210"));
    EXPECT_EQ(b.be32(e + 20), fourCC("QVNT"));
    EXPECT_EQ(b.be16(e + 32), 1920);
    EXPECT_EQ(b.be16(e + 34), 1080);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b.all[e + 51]), b.all[e + 50]), "Uncompressed 10-Bit YUV");
    auto fiel = atom(b, "moov/trak#0/mdia/minf/stbl/stsd/v210/fiel");
    ASSERT_EQ(fiel.second, 10u);
    EXPECT_EQ(b.all[fiel.first + 8], 2);
    EXPECT_EQ(b.all[fiel.first + 9], 9);
    auto colr = atom(b, "moov/trak#0/mdia/minf/stbl/stsd/v210/colr");
    ASSERT_EQ(colr.second, 18u);
    EXPECT_EQ(b.be32(colr.first + 8), fourCC("nclc"));
    EXPECT_EQ(b.be16(colr.first + 12), 1);
    EXPECT_EQ(b.be16(colr.first + 14), 1);
    EXPECT_EQ(b.be16(colr.first + 16), 1);
    // The sound entry: version 2 linear PCM, 24 bits, 6 bytes a packet, little-endian signed.
    auto sound2 = atom(b, "moov/trak#1/mdia/minf/stbl/stsd");
    const size_t s = sound2.first + 16;
    EXPECT_EQ(b.be32(s), 72u);
    EXPECT_EQ(b.be32(s + 4), fourCC("lpcm"));
    EXPECT_EQ(b.be16(s + 16), 2);
    EXPECT_EQ(b.be32(s + 48), 2u);
    EXPECT_EQ(b.be32(s + 56), 24u);
    EXPECT_EQ(b.be32(s + 60), 4u);
    EXPECT_EQ(b.be32(s + 64), 6u);
    EXPECT_EQ(b.be32(s + 68), 1u);
    // The timecode track: the definition, the source name, one sample 90000 and the reference to it.
    auto tc = atom(b, "moov/trak#2/mdia/minf/stbl/stsd");
    const size_t c = tc.first + 16;
    EXPECT_EQ(b.be32(c + 4), fourCC("tmcd"));
    EXPECT_EQ(b.be32(c + 20), 0u);
    EXPECT_EQ(b.be32(c + 24), 25u);
    EXPECT_EQ(b.be32(c + 28), 1u);
    EXPECT_EQ(b.all[c + 32], 25);
    EXPECT_EQ(b.be32(c + 38), fourCC("name"));
    // The writer names the source "time"; the XMP toolkit, putting the clip's
    // XMP in afterwards, names it after the tape as it does for every movie.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b.all[c + 46]), 6), "Reel 7");
    auto tref = atom(b, "moov/trak#0/tref/tmcd");
    ASSERT_EQ(tref.second, 12u);
    EXPECT_EQ(b.be32(tref.first + 8), 3u);

    // Our own reader: every value written comes back.
    int error = -1;
    auto movie = qt::Movie::open(t.path, &error);
    ASSERT_TRUE(movie) << error;
    ASSERT_EQ(movie->videoTracks.size(), 1u);
    ASSERT_EQ(movie->audioTracks.size(), 1u);
    ASSERT_EQ(movie->timeCodeTracks.size(), 1u);
    const qt::VideoTrack& vt = *movie->videoTracks[0];
    EXPECT_EQ(vt.sampleEntryType, fourCC("v210"));
    EXPECT_EQ(vt.width, 1920);
    EXPECT_EQ(vt.height, 1080);
    EXPECT_EQ(vt.entry.compressorName, "Uncompressed 10-Bit YUV");
    EXPECT_EQ(vt.entry.vendor, fourCC("QVNT"));
    EXPECT_TRUE(vt.entry.hasColour);
    EXPECT_EQ(vt.entry.colour.matrix, 1);
    EXPECT_EQ(vt.spatialOrder, 1);
    EXPECT_EQ(vt.hSpacing, 1u);
    EXPECT_EQ(vt.vSpacing, 1u);
    EXPECT_EQ(vt.mediaTimeScale, 25u);
    EXPECT_EQ(vt.minimumSampleDelta, 1u);
    EXPECT_EQ(vt.totalSamples, 3);
    EXPECT_EQ(vt.trackDuration, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(vt.sizeAtTime(i), 5120u * 1080u);
        auto bytes = readRange(t.path, vt.offsetAtTime(i), vt.sizeAtTime(i));
        EXPECT_EQ(md5Hex(bytes.data(), bytes.size()), frameSums[size_t(i)]) << i;
    }
    const qt::AudioTrack& at = *movie->audioTracks[0];
    EXPECT_EQ(at.sampleRate, 48000.0);
    EXPECT_EQ(at.channels, 2u);
    EXPECT_EQ(at.bitsPerSample, 24u);
    EXPECT_EQ(at.formatFlags, 4u);
    EXPECT_EQ(at.totalSamples, 3 * 1920);
    const qt::TimeCodeTrack& tt = *movie->timeCodeTracks[0];
    EXPECT_EQ(tt.timeScale, 25u);
    EXPECT_EQ(tt.frameDuration, 1u);
    EXPECT_EQ(tt.numberOfFrames, 25);
    EXPECT_EQ(tt.flags, 0u);
    EXPECT_EQ(movie->metadata.at(qt::kKeyReel), u"Reel 7");
    EXPECT_EQ(movie->metadata.at(qt::kKeyScene), u"Scene 12");
    EXPECT_EQ(movie->metadata.at(qt::kKeyShot), u"Shot 3");
    EXPECT_EQ(movie->metadata.at(qt::kKeyAngle), u"Angle B");
    EXPECT_EQ(movie->metadata.at(qt::kKeyLogNote), u"Interview, first part");
    movie.reset();

    // The clip as the media library opens it.
    auto clip = MetaDataStore::create();
    std::shared_ptr<FileParser> parser;
    ASSERT_EQ(FileParser::create(u16(t.path), parser), 0);
    ASSERT_EQ(parser->open(clip), 0);
    const MediaFormat read = parser->mediaFormat();
    EXPECT_EQ(read.container, containerMov);
    EXPECT_EQ(read.image.codec, uint32_t(imageV210));
    EXPECT_EQ(read.image.width, 1920u);
    EXPECT_EQ(read.image.height, 1080u);
    EXPECT_EQ(read.image.fieldOrder, 2u);
    EXPECT_EQ(read.frameDuration, 1);
    EXPECT_EQ(read.frameDurationScale, 25);
    EXPECT_EQ(read.audio.codec, uint32_t(audioPcm24));
    EXPECT_EQ(read.audio.channelCount, 2u);
    EXPECT_EQ(read.audio.sampleRate, 48000u);
    EXPECT_FALSE(read.audio.bigEndian);
    EXPECT_EQ(clip->clipFrameCount(), 3);
    EXPECT_EQ(clip->startTimeCodeText(), u"01:00:00:00");
    EXPECT_EQ(clip->tapeName(), u"Reel 7");
    EXPECT_EQ(clip->scene(), u"Scene 12");
    EXPECT_EQ(clip->shotName(), u"Shot 3");
    EXPECT_EQ(clip->shotNumber(), u"Angle B");
    EXPECT_EQ(clip->description(), u"Interview, first part");
    ReadResult r;
    parser->readAudio(MediaTime(0, 48000), r);
    ASSERT_EQ(r.status, 0u);
    auto firstSound = readRange(t.path, r.offsets[0], r.sizes[0]);
    EXPECT_EQ(std::string(firstSound.begin(), firstSound.end()), sound.substr(0, r.sizes[0]));

    if (!haveTool("ffprobe") || !haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    EXPECT_EQ(probeValue(t.path, "v:0", "stream=codec_tag_string,width,height,color_primaries,color_transfer,color_space"),
              "v210\n1920\n1080\nbt709\nbt709\nbt709");
    // Detail 9 is "first line earliest" for interleaved frames: ffmpeg names it "tb".
    EXPECT_EQ(probeValue(t.path, "v:0", "stream=field_order"), "tb");
    EXPECT_EQ(probeValue(t.path, "a:0", "stream=codec_name,sample_rate,channels"), "pcm_s24le\n48000\n2");
    EXPECT_EQ(probeValue(t.path, "d:0", "stream_tags=timecode"), "01:00:00:00");
    EXPECT_EQ(probeValue(t.path, "v:0", "stream_tags=timecode"), "01:00:00:00");
    const std::string tags = run("ffprobe -v error -show_entries format_tags -of default=nw=1 '" + t.path + "'");
    EXPECT_NE(tags.find("com.apple.proapps.reel=Reel 7"), std::string::npos) << tags;
    EXPECT_NE(tags.find("com.apple.proapps.scene=Scene 12"), std::string::npos) << tags;
    EXPECT_NE(tags.find("com.apple.proapps.shot=Shot 3"), std::string::npos) << tags;
    EXPECT_EQ(packetMd5s(t.path, "0:v"), frameSums);
    const std::string pcm = run("ffmpeg -v error -i '" + t.path + "' -map 0:a -f s24le - | md5sum");
    EXPECT_EQ(pcm.substr(0, 32), md5Hex(sound.data(), sound.size()));
    EXPECT_EQ(run("ffmpeg -v error -i '" + t.path + "' -f null - 2>&1"), "");
}

} // namespace
