// QuickTime movie and MP4 recording: the stored layout, our own reader
// reading back what was written, and independent peers (ffprobe, ffmpeg,
// mediainfo, exiftool) where installed.
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "files/DirectIo.h"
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

#define REQUIRE_TOOL(name)                                                                                             \
    if (!haveTool(name))                                                                                               \
    GTEST_SKIP() << name " not installed"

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

// The movie writers of the format table (other tests put stand-ins in their place).
void useMovieWriters()
{
    registerFileFormats();
    FileWriter::registerWriter(containerMov, &FileWriterMov::create);
    FileWriter::registerWriter(containerMp4, &FileWriterMp4::create);
}

Take startTake(const TempDir& dir, const MediaFormat& f, const std::string& name = "Take")
{
    useMovieWriters();
    Take t;
    t.stream = clipStream(dir.wpath(), u16(name), f);
    auto m = t.stream->metadata();
    m->setStartTimeCode(QMX::Util::CTimeCode(
        f.hasFrameRate(25.0f) || f.hasFrameRate(50.0f) ? QMX::Util::kRate25 : QMX::Util::kRate29_97, "01:00:00:00"));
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

// Three pictures, then the take's end.
void writeThreePictures(Take& t, const MediaFormat& f)
{
    for (int i = 0; i < 3; ++i) {
        MediaData d = videoFrame(f, i, uint32_t(i));
        ASSERT_EQ(t.writer->write(d), 0);
    }
    ASSERT_EQ(t.writer->close(), 0);
}

// The XMP of the take "Take" in a folder, read into a clip of that format.
std::shared_ptr<MetaDataStore> takeXmp(const std::u16string& folder, const MediaFormat& f)
{
    auto store = MetaDataStore::create();
    store->setClipPath(folder);
    store->setClipName(u"Take");
    store->writeMediaFormat(f);
    store->loadXmpFromFile();
    return store;
}

// ---- Atoms of a written file -----------------------------------------------------------

struct Bytes {
    std::vector<uint8_t> all;
    uint32_t be32(size_t at) const { return qt::readBE32(&all[at]); }
    uint16_t be16(size_t at) const { return qt::readBE16(&all[at]); }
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
        const uint32_t type = qt::readBE32(reinterpret_cast<const uint8_t*>(part.c_str()));
        size_t at = begin + header;
        found = {0, 0};
        while (at + 8 <= end) {
            uint64_t size = b.be32(at);
            size_t head = 8;
            if (size == 1) {
                size = (uint64_t(b.be32(at + 8)) << 32) | b.be32(at + 12);
                head = 16;
            }
            if (size < 8 || at + size > end)
                break;
            if (b.be32(at + 4) == type && nth-- == 0) {
                found = {at, size_t(size)};
                header = head;
                // Containers with a version word or a fixed part before their children.
                if (part == "meta" && b.be32(at + 8) != 0)
                    header = 8;
                if (part == "stsd")
                    header = 16;
                if (parent == "stsd")
                    header = 86; // a video entry's extensions
                break;
            }
            at += size;
        }
        if (!found.second)
            return found;
        parent = part;
        begin = found.first;
        end = found.first + found.second;
    }
    return found;
}

std::string probeValue(const std::string& path, const std::string& stream, const std::string& entries,
                       const std::string& options = "")
{
    std::string out = run("ffprobe -v error " + options + " -select_streams " + stream + " -show_entries " + entries +
                          " -of default=nw=1:nk=1 '" + path + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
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
        if (line.empty() || line[0] == '#')
            continue;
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
    // The 72-byte description, then the stereo layout ('chan') that spares readers a guess.
    EXPECT_EQ(b.be32(s), 72u + 24u);
    EXPECT_EQ(b.be32(s + 4), fourCC("lpcm"));
    EXPECT_EQ(b.be16(s + 16), 2);
    EXPECT_EQ(b.be32(s + 48), 2u);
    EXPECT_EQ(b.be32(s + 56), 24u);
    EXPECT_EQ(b.be32(s + 60), 4u);
    EXPECT_EQ(b.be32(s + 64), 6u);
    EXPECT_EQ(b.be32(s + 68), 1u);
    EXPECT_EQ(b.be32(s + 72), 24u);
    EXPECT_EQ(b.be32(s + 76), fourCC("chan"));
    EXPECT_EQ(b.be32(s + 84), 0x650002u);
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

    if (!haveTool("ffprobe") || !haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    EXPECT_EQ(
        probeValue(t.path, "v:0", "stream=codec_tag_string,width,height,color_primaries,color_transfer,color_space"),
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

// A compressed frame of 'size' bytes in a buffer whose memory reaches 'room' bytes further.
MediaData blob(const MediaFormat& f, int64_t frame, uint32_t size, uint32_t seed, uint32_t room = 0, uint8_t stale = 0)
{
    MediaData d;
    d.format = f;
    d.flags = flagVideo;
    d.startTime = MediaTime(frame * f.frameDuration, f.frameDurationScale);
    d.duration = f.frameDuration;
    auto b = MallocBuffer::createBuffer(size + room);
    for (uint32_t i = 0; i < size; ++i)
        b->data[i] = uint8_t(i * 7 + seed);
    std::memset(b->data + size, stale, room);
    b->size = size;
    d.setBuffer(b);
    return d;
}

TEST(MovWriter, PictureSettingsOfEachFormat)
{
    struct Case {
        const char* what;
        uint32_t codec, width, height;
        int64_t duration, scale;
        uint32_t fieldOrder;
        uint32_t trackWidth, entryWidth, entryHeight, hSpacing, vSpacing;
        uint16_t colour[3];
        uint8_t field[2];
        const char* codecType;
    };
    const Case cases[] = {
        {"DVCPRO 486 lines", imageDv, 720, 486, 1001, 30000, 3, 720, 720, 480, 9, 10, {6, 1, 6}, {2, 14}, "dv5n"},
        {"DVCPRO HD 1080 at 29.97",
         imageDv,
         1920,
         1080,
         1001,
         30000,
         2,
         1280,
         1280,
         1080,
         32,
         27,
         {1, 1, 1},
         {2, 9},
         "dvh6"},
        {"DVCPRO HD 1080 at 25", imageDv, 1920, 1080, 1, 25, 2, 1440, 1440, 1080, 4, 3, {1, 1, 1}, {2, 9}, "dvh5"},
        {"625-line 8-bit YUV", image2vuy, 720, 576, 1, 25, 1, 720, 720, 576, 16, 15, {5, 1, 6}, {1, 0}, "2vuy"},
        {"ProRes HQ 720p",
         imageProRes422HQ,
         1280,
         720,
         1001,
         60000,
         1,
         1280,
         1280,
         720,
         1,
         1,
         {1, 1, 1},
         {1, 0},
         "apch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MediaFormat f = movieFormat(containerMov, c.codec, c.width, c.height, c.duration, c.scale, c.fieldOrder);
        Take t = startTake(dir, f);
        ASSERT_EQ(t.opened, 0);
        // An uncompressed picture is whole; a coded one any size.
        const uint32_t size = rowBytesForImageCodec(c.codec, c.width) ? f.image.bytesPerRow() * c.height : 1000;
        for (int i = 0; i < 2; ++i) {
            MediaData d = blob(f, i, size, uint32_t(i));
            ASSERT_EQ(t.writer->write(d), 0);
        }
        ASSERT_EQ(t.writer->close(), 0);
        Bytes b{readFile(t.path)};
        auto tkhd = atom(b, "moov/trak#0/tkhd");
        ASSERT_NE(tkhd.second, 0u);
        EXPECT_EQ(b.be32(tkhd.first + 84), c.trackWidth << 16);
        EXPECT_EQ(b.be32(tkhd.first + 88), c.entryHeight << 16);
        int error = -1;
        auto movie = qt::Movie::open(t.path, &error);
        ASSERT_TRUE(movie) << error;
        const qt::VideoTrack& v = *movie->videoTracks[0];
        EXPECT_EQ(v.sampleEntryType, fourCC(reinterpret_cast<const char(&)[5]>(*c.codecType)));
        EXPECT_EQ(v.entry.width, c.entryWidth);
        EXPECT_EQ(v.entry.height, c.entryHeight);
        EXPECT_EQ(v.hSpacing, c.hSpacing);
        EXPECT_EQ(v.vSpacing, c.vSpacing);
        ASSERT_TRUE(v.entry.hasColour);
        EXPECT_EQ(v.entry.colour.primaries, c.colour[0]);
        EXPECT_EQ(v.entry.colour.transferFunction, c.colour[1]);
        EXPECT_EQ(v.entry.colour.matrix, c.colour[2]);
        ASSERT_TRUE(v.entry.hasFieldInfo);
        EXPECT_EQ(v.entry.fieldInfo.fieldCount, c.field[0]);
        EXPECT_EQ(v.entry.fieldInfo.fieldDetail, c.field[1]);
        auto clap = atom(b, std::string("moov/trak#0/mdia/minf/stbl/stsd/") + c.codecType + "/clap");
        ASSERT_EQ(clap.second, 40u);
        EXPECT_EQ(b.be32(clap.first + 8), c.width);
        EXPECT_EQ(b.be32(clap.first + 16), c.entryHeight);
        EXPECT_EQ(v.totalSamples, 2);
    }
}

// Standard-definition DV passed through is tagged by its frames' own headers:
// 25 Mb/s frames are not DVCPRO50, and peers decode the movie without a word.
TEST(MovWriter, DvPassThroughTaggedByTheFrameHeader)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    struct Case {
        const char* what;
        uint32_t width, height;
        int64_t duration, scale;
        const char* rate;
        const char* pixelFormat;
        uint32_t frameBytes;
        const char* tag;
    };
    const Case cases[] = {
        {"DV25 625 lines", 720, 576, 1, 25, "25", "yuv420p", 144000, "dvcp"},
        {"DV25 525 lines", 720, 486, 1001, 30000, "30000/1001", "yuv411p", 120000, "dvc "},
        {"DV50 525 lines", 720, 486, 1001, 30000, "30000/1001", "yuv422p", 240000, "dv5n"},
    };
    std::vector<std::pair<Case, int32_t>> runs;
    for (const Case& c : cases)
        for (int32_t container : {containerMov, containerMp4})
            runs.emplace_back(c, container);
    for (const auto& [c, container] : runs) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(container);
        TempDir dir;
        const std::string dv = dir.file("source.dv");
        int status = 0;
        run(std::string("ffmpeg -v error -f lavfi -i testsrc=size=720x") + (c.height == 576 ? "576" : "480") +
                ":rate=" + c.rate + " -frames:v 3 -c:v dvvideo -pix_fmt " + c.pixelFormat + " -f dv '" + dv + "'",
            &status);
        ASSERT_EQ(status, 0);
        const std::vector<uint8_t> source = readFile(dv);
        ASSERT_EQ(source.size(), 3u * c.frameBytes);
        MediaFormat f = movieFormat(container, imageDv, c.width, c.height, c.duration, c.scale, 3);
        Take t = startTake(dir, f);
        ASSERT_EQ(t.opened, 0);
        for (int i = 0; i < 3; ++i) {
            MediaData d = blob(f, i, c.frameBytes, 0);
            std::memcpy(d.buffer(0)->data, source.data() + size_t(i) * c.frameBytes, c.frameBytes);
            ASSERT_EQ(t.writer->write(d), 0);
        }
        ASSERT_EQ(t.writer->close(), 0);
        std::string tag = c.tag;
        while (tag.back() == ' ')
            tag.pop_back(); // as the probe's answer is trimmed
        EXPECT_EQ(probeValue(t.path, "v:0", "stream=codec_tag_string"), tag);
        EXPECT_EQ(run("ffmpeg -v warning -i '" + t.path + "' -f null - 2>&1"), "");
        auto movie = qt::Movie::open(t.path);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->videoTracks[0]->sampleEntryType, fourCC(reinterpret_cast<const char(&)[5]>(*c.tag)));
    }
}

TEST(MovWriter, LastFrameLastsOneFrameWithoutSoundAndUntilTheSoundEndsWithIt)
{
    // Without sound the last frame gets one frame duration: every frame is kept.
    {
        TempDir dir;
        MediaFormat f = movieFormat(containerMov, image2vuy, 64, 32, 1, 25);
        Take t = startTake(dir, f);
        ASSERT_EQ(t.opened, 0);
        for (int i = 0; i < 5; ++i) {
            MediaData d = videoFrame(f, i, uint32_t(i));
            ASSERT_EQ(t.writer->write(d), 0);
        }
        ASSERT_EQ(t.writer->close(), 0);
        auto movie = qt::Movie::open(t.path);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->videoTracks[0]->totalSamples, 5);
        EXPECT_EQ(movie->videoTracks[0]->trackDuration, 5);
        if (haveTool("ffprobe")) {
            EXPECT_EQ(probeValue(t.path, "v:0", "stream=nb_frames"), "5");
        }
    }
    // With sound 5.5 frames long the last of five frames lasts 1.5 frames.
    {
        TempDir dir;
        MediaFormat f = movieFormat(containerMov, image2vuy, 64, 32, 2, 50); // 25 fps in a scale of 50
        withSound(f, audioPcm16);
        Take t = startTake(dir, f);
        ASSERT_EQ(t.opened, 0);
        for (int i = 0; i < 5; ++i) {
            MediaData d = videoFrame(f, i, uint32_t(i));
            ASSERT_EQ(t.writer->write(d), 0);
        }
        MediaData a = audioBlock(f, 0, 48000 * 55 / 250, 3);
        ASSERT_EQ(t.writer->write(a), 0);
        ASSERT_EQ(t.writer->close(), 0);
        auto movie = qt::Movie::open(t.path);
        ASSERT_TRUE(movie);
        const qt::VideoTrack& v = *movie->videoTracks[0];
        EXPECT_EQ(v.totalSamples, 5);
        EXPECT_EQ(v.mediaDuration, 11u);
        EXPECT_EQ(movie->audioTracks[0]->totalSamples, 48000 * 55 / 250);
    }
}

// A recording stopped between a frame's picture and its sound: the sound
// ends at or before the last picture's start, and the picture is kept.
TEST(MovieWriters, EveryPictureIsKeptWhenTheSoundEndsBeforeTheLastOne)
{
    struct Case {
        const char* what;
        int32_t container;
        uint32_t soundSamples; // 1920 per frame at 25 frames per second
    } cases[] = {
        {"MOV, sound ends where the last picture starts", containerMov, 5 * 1920},
        {"MOV, sound ends a frame before that", containerMov, 4 * 1920},
        {"MP4, sound ends where the last picture starts", containerMp4, 5 * 1920},
        {"MP4, sound ends inside the picture before", containerMp4, 4 * 1920 + 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MediaFormat f = movieFormat(c.container, image2vuy, 64, 32, 1, 25);
        withSound(f, audioPcm16);
        Take t = startTake(dir, f);
        ASSERT_EQ(t.opened, 0);
        for (int i = 0; i < 6; ++i) {
            MediaData d = videoFrame(f, i, uint32_t(i));
            ASSERT_EQ(t.writer->write(d), 0);
        }
        MediaData a = audioBlock(f, 0, c.soundSamples, 3);
        ASSERT_EQ(t.writer->write(a), 0);
        ASSERT_EQ(t.writer->close(), 0);
        auto movie = qt::Movie::open(t.path);
        ASSERT_TRUE(movie);
        const qt::VideoTrack& v = *movie->videoTracks[0];
        EXPECT_EQ(v.totalSamples, 6);
        EXPECT_EQ(v.mediaDuration, 6u) << "the last picture lasts one frame";
        if (haveTool("ffprobe")) {
            EXPECT_EQ(probeValue(t.path, "v:0", "stream=nb_frames"), "6");
        }
    }
}

// A take whose sound never came (the input went just after the first
// pictures), or whose pictures never came, still closes finished: the empty
// track stays out and the file plays with what it holds. The AVI writer
// does the same.
TEST(MovieWriters, ATrackWithoutSamplesDoesNotStopTheFileBeingFinished)
{
    struct Case {
        const char* what;
        int32_t container;
        uint32_t soundCodec;
        int pictures;   // written, one frame each at 25 frames per second
        uint32_t sound; // samples written at 48 kHz
    } cases[] = {
        {"MOV, pictures without sound", containerMov, audioPcm16, 3, 0},
        {"MOV, sound without pictures", containerMov, audioPcm16, 0, 4800},
        {"MP4, pictures without sound", containerMp4, audioPcm16, 3, 0},
        {"MP4, pictures without AAC sound", containerMp4, audioAac, 3, 0},
        {"MP4, sound without pictures", containerMp4, audioPcm16, 0, 4800},
        {"AVI, pictures without sound", containerAvi, audioPcm16, 3, 0},
        {"AVI, sound without pictures", containerAvi, audioPcm16, 0, 4800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MediaFormat f = movieFormat(c.container, image2vuy, 64, 32, 1, 25);
        withSound(f, c.soundCodec);
        Take t = startTake(dir, f);
        if (c.container == containerAvi)
            t.path = dir.file("Take.avi");
        ASSERT_EQ(t.opened, 0);
        for (int i = 0; i < c.pictures; ++i) {
            MediaData d = videoFrame(f, i, uint32_t(i + 1));
            ASSERT_EQ(t.writer->write(d), 0);
        }
        if (c.sound) {
            MediaData a = audioBlock(f, 0, c.sound, 3);
            ASSERT_EQ(t.writer->write(a), 0);
        }
        ASSERT_EQ(t.writer->close(), 0) << "the file could not be finished";
        if (!haveTool("ffprobe"))
            continue;
        EXPECT_EQ(peerComplaints(t.path), "");
        const std::string kinds =
            run("ffprobe -v warning -show_entries stream=codec_type -of csv=p=0 '" + t.path + "' 2>&1");
        // An AVI's stream headers are laid out at the start: its picture stream is there, empty.
        if (c.pictures || c.container == containerAvi)
            EXPECT_NE(kinds.find("video"), std::string::npos) << kinds;
        else
            EXPECT_EQ(kinds.find("video"), std::string::npos) << "an empty picture track is left in: " << kinds;
        if (c.sound) {
            EXPECT_NE(kinds.find("audio"), std::string::npos) << kinds;
        }
        if (c.pictures) {
            const auto sums = framemd5(t.path, "25");
            ASSERT_EQ(int(sums.size()), c.pictures);
            for (int i = 0; i < c.pictures; ++i) {
                MediaData d = videoFrame(f, i, uint32_t(i + 1));
                EXPECT_EQ(sums[size_t(i)], md5Hex(d.buffer(0)->data, d.buffer(0)->size)) << "frame " << i;
            }
        }
    }
}

TEST(MovWriter, FramesAroundTheCacheAndThroughItGiveTheSameMovie)
{
    // Page-aligned frames of whole pages go around the system cache on their
    // own pages; where the file system refuses that, the cache takes them.
    std::vector<std::vector<uint8_t>> frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        DirectIo::setDirectAllowed(pass == 0);
        TempDir dir;
        MediaFormat f = movieFormat(containerMov, image2vuy, 2048, 16, 1, 25);
        withSound(f, audioPcm16);
        Take t = startTake(dir, f);
        ASSERT_EQ(t.opened, 0);
        for (int i = 0; i < 4; ++i) {
            MediaData v = videoFrame(f, i, uint32_t(i + 1));
            ASSERT_EQ(t.writer->write(v), 0);
            MediaData a = audioBlock(f, i * 1920, 1920, uint32_t(i));
            ASSERT_EQ(t.writer->write(a), 0);
        }
        ASSERT_EQ(t.writer->close(), 0);
        auto movie = qt::Movie::open(t.path);
        ASSERT_TRUE(movie);
        const qt::VideoTrack& v = *movie->videoTracks[0];
        ASSERT_EQ(v.totalSamples, 4);
        for (int i = 0; i < 4; ++i) {
            if (pass == 0) {
                EXPECT_EQ(v.offsetAtTime(i) % 4096, 0) << i;
            }
            frames[pass].push_back(readRange(t.path, v.offsetAtTime(i), v.sizeAtTime(i)));
        }
        if (haveTool("ffmpeg")) {
            EXPECT_EQ(packetMd5s(t.path, "0:v").size(), 4u);
        }
    }
    DirectIo::setDirectAllowed(true);
    EXPECT_EQ(frames[0], frames[1]);
}

TEST(MovWriter, SamplesRoundedToSixteenBytesAreFilledWithZeros)
{
    TempDir dir;
    MediaFormat f = movieFormat(containerMov, imageJpeg, 1920, 1080, 1001, 30000, 2);
    Take t = startTake(dir, f);
    ASSERT_EQ(t.opened, 0);
    MediaData roomy = blob(f, 0, 100001, 1, 4096, 0xAA); // pool memory holding older bytes
    MediaData exact = blob(f, 1, 100001, 2);
    MediaData last = blob(f, 2, 100001, 3, 4096, 0xAA);
    ASSERT_EQ(t.writer->write(roomy), 0);
    ASSERT_EQ(t.writer->write(exact), 0);
    ASSERT_EQ(t.writer->write(last), 0);
    ASSERT_EQ(t.writer->close(), 0);
    auto movie = qt::Movie::open(t.path);
    ASSERT_TRUE(movie);
    const qt::VideoTrack& v = *movie->videoTracks[0];
    EXPECT_EQ(v.sampleSize(0), 100016u);
    EXPECT_EQ(v.sampleSize(1), 100001u);
    EXPECT_EQ(v.sampleSize(2), 100001u); // the last frame is added at its exact length
    auto first = readRange(t.path, v.offsetAtTime(0), 100016);
    EXPECT_EQ(0, std::memcmp(first.data(), roomy.buffer(0)->data, 100001));
    for (int i = 100001; i < 100016; ++i)
        EXPECT_EQ(first[size_t(i)], 0) << i;
    // The buffer itself is left as it was.
    EXPECT_EQ(roomy.buffer(0)->data[100001], 0xAA);
}

// A program under a file-size limit ends its take early, as on a full disk:
// the close still writes the movie atom, and the file plays with its frames.
TEST(MovWriter, ATakeUnderTheFileSizeLimitKeepsAPlayableFile)
{
    if (!haveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe not installed";
    for (int32_t container : {containerMp4, containerMov}) {
        TempDir dir;
        MediaFormat f = movieFormat(container, image2vuy, 64, 32, 1, 25);
        Take t = startTake(dir, f);
        ASSERT_EQ(t.opened, 0);
        // Every refused sample tells the limit as its reason, not only the
        // first: the recorder names the cause of a take's end from it.
        const int ended = runUnderFileSizeLimit(60000, [&] {
            int taken = 0;
            for (int i = 0; i < 40; ++i) {
                MediaData d = videoFrame(f, i, uint32_t(i));
                errno = 0;
                if (t.writer->write(d) == Errors::Success)
                    ++taken;
                else if (errno != EFBIG)
                    return 3;
            }
            return t.writer->close() == Errors::Success && taken > 0 && taken < 40 ? 0 : 1;
        });
        EXPECT_EQ(ended, 0) << container
                            << ": 1: the close failed or the take did not end early; 3: a refused sample told "
                               "another reason than the file-size limit";
        EXPECT_EQ(peerComplaints(t.path), "") << container;
        const std::string frames = probeValue(t.path, "v:0", "stream=nb_read_frames", "-count_frames");
        EXPECT_GT(std::atoi(frames.c_str()), 0) << container << ": " << frames;
    }
}

// A picture the movie cannot describe (DV of a size no DV variant has) is
// found only once the file is made: the file is taken away again, not left
// as a header no tool opens, and the writer is not open.
TEST(MovWriter, APictureItCannotDescribeLeavesNoFile)
{
    TempDir dir;
    MediaFormat f = movieFormat(containerMov, imageDv, 800, 600, 1, 25);
    Take t = startTake(dir, f);
    EXPECT_EQ(t.opened, Errors::FileFormatError);
    EXPECT_FALSE(t.writer->isOpen());
    EXPECT_EQ(t.writer->close(), 0);
    EXPECT_FALSE(std::ifstream(t.path).good()) << t.path;
}

TEST(MovWriter, FailuresOfWritingAreReported)
{
    // A file-size limit ends the samples part-way, as a full disk does: the
    // writes report it, and the close still finishes the file within the limit.
    {
        TempDir dir;
        MediaFormat f = movieFormat(containerMov, image2vuy, 64, 32, 1, 25);
        Take t = startTake(dir, f);
        ASSERT_EQ(t.opened, 0);
        struct rlimit old;
        ::getrlimit(RLIMIT_FSIZE, &old);
        auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = old;
        limited.rlim_cur = 40000;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        int failed = 0;
        for (int i = 0; i < 20; ++i) {
            MediaData d = videoFrame(f, i, uint32_t(i));
            if (t.writer->write(d) != Errors::Success)
                ++failed;
        }
        const int closed = t.writer->close();
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_GT(failed, 0);
        EXPECT_EQ(closed, 0);
        EXPECT_FALSE(t.writer->isOpen());
    }
    // A movie whose media stayed empty cannot be finished: 32 from both writers.
    for (int32_t container : {containerMov, containerMp4}) {
        TempDir dir;
        MediaFormat f = movieFormat(container, image2vuy, 64, 32, 1, 25);
        Take t = startTake(dir, f);
        ASSERT_EQ(t.opened, 0);
        EXPECT_EQ(t.writer->close(), 32) << container;
    }
    // Writing to a closed writer, a path that cannot be made, and codecs without a movie form.
    {
        TempDir dir;
        MediaFormat f = movieFormat(containerMov, image2vuy, 64, 32, 1, 25);
        FileWriterMovImp closed(f);
        MediaData d = videoFrame(f, 0, 1);
        EXPECT_EQ(closed.write(d), Errors::WriteFailed);
        auto nowhere = clipStream(u"/nonexistent/folder", u"Take", f);
        EXPECT_EQ(closed.setStream(nowhere), 4);
        FileWriterMp4Imp mp4(movieFormat(containerMp4, image2vuy, 64, 32, 1, 25));
        EXPECT_EQ(mp4.setStream(clipStream(u"/nonexistent/folder", u"Take", f)), 5);
        MediaFormat dnx = movieFormat(containerMov, imageDnxhd, 1920, 1080, 1, 25);
        EXPECT_EQ(startTake(dir, dnx, "Dnx").opened, Errors::FileFormatError);
        MediaFormat eightBit = movieFormat(containerMov, image2vuy, 64, 32, 1, 25);
        withSound(eightBit, audioPcm8);
        EXPECT_EQ(startTake(dir, eightBit, "Eight").opened, Errors::FileFormatError);
    }
}

// The sample entries' 16-bit width, height and channel count and the
// track's 16.16 size hold what is recorded, or the take is refused before
// the file is made.
TEST(MovieWriters, SizesTheEntriesCannotHoldAreRefusedBeforeTheFile)
{
    struct Case {
        const char* what;
        uint32_t width, height, channels;
    } cases[] = {
        {"65536 pixels wide", 65536, 32, 0},
        {"65536 lines", 64, 65536, 0},
        {"65536 channels", 64, 32, 65536},
    };
    for (int32_t container : {containerMov, containerMp4})
        for (const auto& c : cases) {
            TempDir dir;
            MediaFormat f = movieFormat(container, image2vuy, c.width, c.height, 1, 25);
            if (c.channels)
                withSound(f, audioPcm16, c.channels);
            Take t = startTake(dir, f);
            EXPECT_EQ(t.opened, Errors::TooLargeForFile) << c.what << " " << container;
            EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << c.what << " " << container << ": no file made";
        }
}

// A picture whose duration, or the media's whole duration with it, is past
// the sample tables' 32-bit fields is refused (the recording ends with the
// reason), and the movie closes with what it holds; a time scale past the
// movie's 32-bit field is refused before the file is made.
TEST(MovieWriters, DurationsTheTablesCannotHoldAreRefused)
{
    struct Case {
        const char* what;
        std::vector<int64_t> frames; // frame indexes, one frame duration apart
        int refusedAt;               // the write refused, -1 for none
    } cases[] = {
        {"a gap past a sample's 32-bit duration", {0, 0x100000001ll}, 1},
        {"a media duration past 32 bits", {0, 0xC0000000ll, 0x180000000ll}, 2},
        {"a media duration of 32 bits", {0, 0x7FFFFFFFll, 0xFFFFFFFEll}, -1},
    };
    for (int32_t container : {containerMov, containerMp4}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(container));
            TempDir dir;
            const MediaFormat f = movieFormat(container, image2vuy, 64, 32, 1, 25);
            Take t = startTake(dir, f);
            ASSERT_EQ(t.opened, 0);
            for (size_t i = 0; i < c.frames.size(); ++i) {
                MediaData d = videoFrame(f, c.frames[i], uint32_t(i + 1));
                EXPECT_EQ(t.writer->write(d), int(i) == c.refusedAt ? int(Errors::TooLargeForFile) : 0) << i;
            }
            EXPECT_EQ(t.writer->close(), 0) << "closed with what it holds";
            if (haveTool("ffprobe")) {
                EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + t.path + "' 2>&1"),
                          "video\ndata\n");
            }
        }
        TempDir dir;
        Take t = startTake(dir, movieFormat(container, image2vuy, 64, 32, 1, 0x100000000ll));
        EXPECT_EQ(t.opened, Errors::TooLargeForFile) << "a time scale past 32 bits";
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "no file made";
    }
}

TEST(MovieFeature, FollowsTheRegisteredMovieWriters)
{
    useMovieWriters();
    EXPECT_TRUE(hasFeature(featureMovieFiles));
    FileWriter::registerWriter(containerMp4, nullptr);
    EXPECT_FALSE(hasFeature(featureMovieFiles));
    FileWriter::registerWriter(containerMp4, &FileWriterMp4::create);
    EXPECT_TRUE(hasFeature(featureMovieFiles));
    MediaFormat f = movieFormat(containerMov, imageV210, 1920, 1080, 1, 25);
    std::shared_ptr<FileWriter> writer;
    ASSERT_EQ(FileWriter::create(f, writer), Errors::Success);
    EXPECT_NE(dynamic_cast<FileWriterMovImp*>(writer.get()), nullptr);
    f.container = containerMp4;
    ASSERT_EQ(FileWriter::create(f, writer), Errors::Success);
    EXPECT_NE(dynamic_cast<FileWriterMp4Imp*>(writer.get()), nullptr);
}

// ---- MP4 files ---------------------------------------------------------------------------

TEST(MovieSound, LinearPcmKeepsItsDepthAndByteOrder)
{
    struct Case {
        int32_t container;
        uint32_t codec;
        bool bigEndian;
        const char* entry;
        const char* peerCodec;
        const char* rawFormat;
    };
    const Case cases[] = {
        {containerMov, audioPcm16, false, "lpcm", "pcm_s16le", "s16le"},
        {containerMov, audioPcm16, true, "lpcm", "pcm_s16be", "s16be"},
        {containerMov, audioPcm32, false, "lpcm", "pcm_s32le", "s32le"},
        {containerMp4, audioPcm16, true, "twos", "pcm_s16be", "s16be"},
        // The same sound in the other byte order, and deeper sound, are described as what they are.
        {containerMp4, audioPcm16, false, "sowt", "pcm_s16le", "s16le"},
        {containerMp4, audioPcm24, false, "sowt", "pcm_s24le", "s24le"},
        {containerMp4, audioPcm24, true, "twos", "pcm_s24be", "s24be"},
        {containerMp4, audioPcm32, false, "sowt", "pcm_s32le", "s32le"},
        {containerMp4, audioPcm32, true, "twos", "pcm_s32be", "s32be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.peerCodec) + (c.container == containerMp4 ? " in MP4" : " in MOV"));
        TempDir dir;
        MediaFormat f = movieFormat(c.container, image2vuy, 64, 32, 1, 25);
        withSound(f, c.codec);
        f.audio.bigEndian = c.bigEndian;
        Take t = startTake(dir, f);
        ASSERT_EQ(t.opened, 0);
        std::string sound;
        for (int i = 0; i < 3; ++i) {
            MediaData v = videoFrame(f, i, uint32_t(i));
            ASSERT_EQ(t.writer->write(v), 0);
            MediaData a = audioBlock(f, i * 1920, 1920, uint32_t(i + 5));
            sound.append(reinterpret_cast<const char*>(a.buffer(0)->data), a.buffer(0)->size);
            ASSERT_EQ(t.writer->write(a), 0);
        }
        ASSERT_EQ(t.writer->close(), 0);
        auto movie = qt::Movie::open(t.path);
        ASSERT_TRUE(movie);
        const qt::AudioTrack& a = *movie->audioTracks[0];
        EXPECT_EQ(a.sampleEntryType, fourCC(reinterpret_cast<const char(&)[5]>(*c.entry)));
        EXPECT_EQ(a.totalSamples, 3 * 1920);
        EXPECT_EQ(a.channels, 2u);
        auto clip = MetaDataStore::create();
        std::shared_ptr<FileParser> parser;
        ASSERT_EQ(FileParser::create(u16(t.path), parser), 0);
        ASSERT_EQ(parser->open(clip), 0);
        EXPECT_EQ(parser->mediaFormat().audio.codec, c.codec);
        EXPECT_EQ(parser->mediaFormat().audio.bigEndian, c.bigEndian);
        if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
            continue;
        EXPECT_EQ(probeValue(t.path, "a:0", "stream=codec_name"), c.peerCodec);
        const std::string pcm = run("ffmpeg -v error -i '" + t.path + "' -map 0:a -f " + c.rawFormat + " - | md5sum");
        EXPECT_EQ(pcm.substr(0, 32), md5Hex(sound.data(), sound.size()));
        // MediaInfo reads a version-2 description only from QuickTime files,
        // and the byte order of a version-1 one not at all from MP4 files.
        if (haveTool("mediainfo")) {
            const int bits = c.codec == audioPcm16 ? 16 : c.codec == audioPcm24 ? 24 : 32;
            EXPECT_EQ(
                run("mediainfo --Inform='Audio;%Channels% %BitDepth% %Format_Settings_Endianness%' '" + t.path + "'"),
                "2 " + std::to_string(bits) + (c.bigEndian ? " Big" : " Little") + "\n");
        }
    }
}

TEST(Mp4Writer, DescriptionsAndTransportHeaders)
{
    struct RateCase {
        const char* parameters;
        uint32_t bitRate;
    };
    const RateCase rates[] = {{"1;256", 256000},   {"", 128000},         {"2;256", 128000}, {"1;256;", 256000},
                              {"1;256;3", 128000}, {"1;600000", 128000}, {"1;2x", 128000},  {"1;", 128000}};
    for (const RateCase& c : rates)
        EXPECT_EQ(FileWriterMp4Imp::aacBitRate(c.parameters), c.bitRate) << c.parameters;

    AudioFormat aac;
    aac.codec = audioAac;
    aac.channelCount = 2;
    aac.sampleRate = 48000;
    aac.encodingParameters = "1;256";
    qt::SoundSampleEntry e;
    ASSERT_EQ(FileWriterMp4Imp::aacDescription(aac, e), 0);
    const std::vector<uint8_t> bytes = qt::sampleEntryBytes(e);
    // The ISO layout: a version-0 entry (reserved fields zero) with its 'esds' straight inside.
    ASSERT_EQ(bytes.size(), 87u);
    EXPECT_EQ(qt::readBE32(&bytes[4]), fourCC("mp4a"));
    EXPECT_EQ(qt::readBE16(&bytes[16]), 0u); // version
    EXPECT_EQ(qt::readBE32(&bytes[20]), 0u); // vendor
    EXPECT_EQ(qt::readBE16(&bytes[24]), 2u);
    EXPECT_EQ(qt::readBE16(&bytes[26]), 16u);
    EXPECT_EQ(qt::readBE16(&bytes[28]), 0u); // compression id
    EXPECT_EQ(qt::readBE32(&bytes[32]), 48000u << 16);
    const uint8_t esds[51] = {0,    0,    0,    51,   'e',  's',  'd',  's',  0,    0,    0,    0,    3,
                              0x80, 0x80, 0x80, 0x22, 0,    0,    0,    4,    0x80, 0x80, 0x80, 0x14, 0x40,
                              0x15, 0,    0x18, 0,    0,    0x03, 0xE8, 0,    0,    0x03, 0xE8, 0,    5,
                              0x80, 0x80, 0x80, 2,    0x11, 0x90, 6,    0x80, 0x80, 0x80, 1,    2};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 36, bytes.end()), std::vector<uint8_t>(esds, esds + 51));
    aac.channelCount = 1;
    EXPECT_EQ(FileWriterMp4Imp::aacDescription(aac, e), 1);
    aac.channelCount = 2;
    aac.sampleRate = 47999;
    EXPECT_EQ(FileWriterMp4Imp::aacDescription(aac, e), 1);
    // Rates the description's 16.16 field cannot hold are written as 0, as
    // ffmpeg writes them: readers take the media's time scale, the rate
    // (cut to 16 bits, 96000 read as 30464).
    for (uint32_t rate : {88200u, 96000u}) {
        aac.sampleRate = rate;
        ASSERT_EQ(FileWriterMp4Imp::aacDescription(aac, e), 0);
        const std::vector<uint8_t> high = qt::sampleEntryBytes(e);
        EXPECT_EQ(qt::readBE32(&high[32]), 0u) << rate;
    }

    const uint8_t withoutChecksum[] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x21, 0x00};
    const uint8_t withChecksum[] = {0xFF, 0xF0, 0x50, 0x80, 0x02, 0x3F, 0xFC, 0xAB, 0xCD, 0x21, 0x00};
    const uint8_t notAdts[] = {0x21, 0x00, 0x49, 0x90};
    EXPECT_EQ(FileWriterMp4Imp::adtsHeaderLength(withoutChecksum, sizeof withoutChecksum), 7u);
    EXPECT_EQ(FileWriterMp4Imp::adtsHeaderLength(withChecksum, sizeof withChecksum), 9u);
    EXPECT_EQ(FileWriterMp4Imp::adtsHeaderLength(withoutChecksum, 7), 0u); // nothing would be left
    EXPECT_EQ(FileWriterMp4Imp::adtsHeaderLength(withChecksum, 8), 0u);
    EXPECT_EQ(FileWriterMp4Imp::adtsHeaderLength(notAdts, sizeof notAdts), 0u);

    // H.264: the pictures' width (not rounded down to whole macroblocks: other
    // tools show this field as the width), the configuration, then 'uuid',
    // 'pasp' and 'fiel'.
    TempDir dir;
    MediaFormat f = movieFormat(containerMp4, imageH264, 1366, 768, 1, 25);
    {
        Take early = startTake(dir, f, "Early");
        EXPECT_EQ(early.opened, 1); // no configuration from the encoder yet
        early.writer->close();
    }
    registerFileFormats();
    auto stream = clipStream(dir.wpath(), u"Wide", f);
    giveAvcConfiguration(*stream);
    const std::vector<uint8_t>& record = smallAvcConfiguration();
    FileWriterMp4Imp writer(f);
    ASSERT_EQ(writer.setStream(stream), 0);
    const std::vector<uint8_t>& d = writer.imageDescriptionBytes();
    ASSERT_EQ(d.size(), 86u + 8 + record.size() + 28 + 16 + 10);
    EXPECT_EQ(qt::readBE32(&d[0]), uint32_t(d.size()));
    EXPECT_EQ(qt::readBE32(&d[4]), fourCC("avc1"));
    EXPECT_EQ(qt::readBE16(&d[32]), 1366);
    EXPECT_EQ(qt::readBE16(&d[34]), 768);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[51]), d[50]), "H.264/AVC");
    EXPECT_EQ(qt::readBE32(&d[90]), fourCC("avcC"));
    EXPECT_EQ(0, std::memcmp(&d[94], record.data(), record.size()));
    const size_t u = 86 + 8 + record.size();
    EXPECT_EQ(qt::readBE32(&d[u]), 28u);
    EXPECT_EQ(qt::readBE32(&d[u + 4]), fourCC("uuid"));
    EXPECT_EQ(d[u + 8], 0x6B);
    EXPECT_EQ(qt::readBE32(&d[u + 24]), 1u);
    EXPECT_EQ(qt::readBE32(&d[u + 32]), fourCC("pasp"));
    EXPECT_EQ(qt::readBE32(&d[u + 44 + 4]), fourCC("fiel"));
    EXPECT_EQ(d[u + 44 + 8], 1);
    EXPECT_EQ(d[u + 44 + 9], 0);
    // Sync and other frames; the last frame of a video-only file lasts one frame.
    for (int i = 0; i < 4; ++i) {
        MediaData v = blob(f, i, 500, uint32_t(i));
        if (i % 2)
            v.addFlags(flagNotKeyPicture);
        ASSERT_EQ(writer.write(v), 0);
    }
    ASSERT_EQ(writer.close(), 0);
    auto movie = qt::Movie::open(dir.file("Wide.mp4"));
    ASSERT_TRUE(movie);
    const qt::VideoTrack& v = *movie->videoTracks[0];
    EXPECT_EQ(v.totalSamples, 4);
    EXPECT_EQ(v.trackDuration, 4);
    EXPECT_EQ(v.syncSamples, (std::vector<int64_t>{0, 2}));
    EXPECT_EQ(v.avcC, record);
}

// Packets of a stream of an ffmpeg-made file, in file order.
struct Packet {
    int64_t pts, dts, pos;
    uint32_t size;
    bool key;
};

std::vector<Packet> probePackets(const std::string& path, const char* stream)
{
    std::vector<Packet> out;
    std::istringstream in(run(std::string("ffprobe -v error -select_streams ") + stream +
                              " -show_entries packet=pts,dts,pos,size,flags -of csv=p=0 '" + path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string x;
        while (std::getline(fields, x, ','))
            f.push_back(x);
        if (f.size() < 5)
            continue;
        out.push_back({std::atoll(f[0].c_str()), std::atoll(f[1].c_str()), std::atoll(f[3].c_str()),
                       uint32_t(std::atoll(f[2].c_str())), f[4].find('K') != std::string::npos});
    }
    return out;
}

// H.264 as the streaming encoder delivers it, made once by ffmpeg from a
// test pattern ("320x240"): its packets in file order, their time base and
// the stream's 'avcC' record. No packets when ffmpeg failed.
struct EncodedPictures {
    std::string path;
    int64_t timeBase = 0;
    std::vector<Packet> packets;
    std::vector<uint8_t> configuration;
};

EncodedPictures encodeH264(const std::string& path, const std::string& size, const std::string& options)
{
    EncodedPictures e;
    e.path = path;
    int status = 0;
    run("ffmpeg -v error -f lavfi -i testsrc=size=" + size + ":rate=25 " + options +
            " -c:v libx264 -pix_fmt yuv420p '" + path + "'",
        &status);
    if (status != 0)
        return e;
    e.timeBase = std::atoll(probeValue(path, "v:0", "stream=time_base").substr(2).c_str());
    e.packets = probePackets(path, "v:0");
    Bytes source{readFile(path)};
    const auto avcC = atom(source, "moov/trak#0/mdia/minf/stbl/stsd/avc1/avcC");
    if (avcC.second > 8)
        e.configuration.assign(source.all.begin() + long(avcC.first + 8),
                               source.all.begin() + long(avcC.first + avcC.second));
    return e;
}

// The encoder's configuration of a stream, handed to the clip's stream.
void setEncoderConfiguration(MediaStream& stream, const EncodedPictures& e)
{
    StreamConfiguration config;
    config.present = true;
    config.configurationRecord = MallocBuffer::createBuffer(uint32_t(e.configuration.size()));
    std::memcpy(config.configurationRecord->data, e.configuration.data(), e.configuration.size());
    config.firstKeyUnit = MallocBuffer::createBuffer(e.packets.at(0).size);
    stream.setConfiguration(config);
}

// One packet as the encoder delivers it: decode time, display time and key flag.
MediaData encodedPicture(const EncodedPictures& e, const MediaFormat& f, const Packet& p)
{
    const auto bytes = readRange(e.path, p.pos, p.size);
    MediaData v;
    v.format = f;
    v.flags = flagVideo | (p.key ? 0u : uint32_t(flagNotKeyPicture));
    v.startTime = MediaTime(p.dts, e.timeBase);
    v.duration = e.timeBase / 25;
    v.unitTimes.push_back(p.pts);
    auto b = MallocBuffer::createBuffer(p.size);
    std::memcpy(b->data, bytes.data(), p.size);
    v.setBuffer(b);
    return v;
}

TEST(Mp4Writer, StreamingEncoderRecordingOfH264AndAac)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    TempDir dir;
    // The encoder's output, made once: H.264 with B-frames (groups of 12) and ADTS AAC.
    const std::string h264 = dir.file("source.mp4"), adts = dir.file("source.aac");
    const EncodedPictures encoded = encodeH264(h264, "320x240", "-t 2 -g 12 -bf 2");
    int status = 0;
    run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 2 -c:a aac -f adts '" + adts + "'",
        &status);
    ASSERT_EQ(status, 0);
    const int64_t timeBase = encoded.timeBase;
    ASSERT_GT(timeBase, 0);
    const std::vector<Packet>& pictures = encoded.packets;
    ASSERT_EQ(pictures.size(), 50u);
    ASSERT_FALSE(encoded.configuration.empty());

    MediaFormat f = movieFormat(containerMp4, imageH264, 320, 240, 1, 25);
    withSound(f, audioAac);
    f.audio.encodingParameters = "1;256";
    useMovieWriters();
    auto stream = clipStream(dir.wpath(), u"Live", f);
    stream->metadata()->setStartTimeCode(QMX::Util::CTimeCode(QMX::Util::kRate25, "01:00:00:00"));
    stream->metadata()->setTapeName(u"Reel 7");
    setEncoderConfiguration(*stream, encoded);
    std::shared_ptr<FileWriter> writer;
    ASSERT_EQ(FileWriter::create(f, writer), 0);
    ASSERT_EQ(writer->setStream(stream), 0);

    // AAC packets, every third with a checksum (a 9-byte header).
    const std::vector<uint8_t> aacStream = readFile(adts);
    std::vector<std::vector<uint8_t>> frames, packets;
    for (size_t at = 0; at + 7 <= aacStream.size();) {
        const size_t length =
            ((aacStream[at + 3] & 3u) << 11) | (uint32_t(aacStream[at + 4]) << 3) | (aacStream[at + 5] >> 5);
        ASSERT_GE(length, 7u);
        std::vector<uint8_t> packet(aacStream.begin() + long(at), aacStream.begin() + long(at + length));
        frames.emplace_back(packet.begin() + 7, packet.end());
        if (frames.size() % 3 == 0) {
            packet[1] &= 0xFE;
            packet.insert(packet.begin() + 7, {0x5A, 0xA5});
        }
        packets.push_back(packet);
        at += length;
    }
    size_t nextSound = 0;
    // The next sound packet as the encoder delivers it: 1024 sample frames.
    auto writeSound = [&] {
        MediaData a;
        a.format = f;
        a.flags = flagAudio;
        a.startTime = MediaTime(int64_t(nextSound) * 1024, 48000);
        a.duration = 1024;
        a.unitCount = 1024;
        auto ab = MallocBuffer::createBuffer(uint32_t(packets[nextSound].size()));
        std::memcpy(ab->data, packets[nextSound].data(), packets[nextSound].size());
        a.setBuffer(ab);
        ++nextSound;
        return writer->write(a);
    };
    std::vector<std::string> pictureSums;
    for (const Packet& p : pictures) {
        MediaData v = encodedPicture(encoded, f, p);
        pictureSums.push_back(md5Hex(v.buffer(0)->data, v.buffer(0)->size));
        ASSERT_EQ(writer->write(v), 0);
        // Sound up to this picture's time, as the encoder interleaves it.
        while (nextSound < packets.size() && int64_t(nextSound) * 1024 * timeBase <= (p.dts + timeBase / 25) * 48000)
            ASSERT_EQ(writeSound(), 0);
    }
    // The rest of the sound the encoder made.
    while (nextSound < packets.size())
        ASSERT_EQ(writeSound(), 0);
    ASSERT_EQ(writer->close(), 0);
    const std::string out = dir.file("Live.mp4");

    EXPECT_EQ(probeValue(out, "v:0", "stream=codec_name,width,height"), "h264\n320\n240");
    EXPECT_EQ(probeValue(out, "a:0", "stream=codec_name,sample_rate,channels"), "aac\n48000\n2");
    // Warnings count too: a movie that starts before its first picture makes
    // ffmpeg search for a key frame and drop pictures.
    EXPECT_EQ(run("ffmpeg -v warning -i '" + out + "' -f null - 2>&1"), "");
    EXPECT_EQ(probeValue(out, "v:0", "stream=nb_read_frames", "-count_frames"), "50");
    // The edit starts at the first picture's display offset.
    Bytes written_{readFile(out)};
    auto elst = atom(written_, "moov/trak#0/edts/elst");
    ASSERT_EQ(elst.second, 28u);
    EXPECT_EQ(int64_t(written_.be32(elst.first + 20)), (pictures[0].pts - pictures[0].dts) * 25 / timeBase);
    EXPECT_EQ(packetMd5s(out, "0:v"), pictureSums);
    std::vector<std::string> frameSums;
    for (size_t i = 0; i < nextSound; ++i)
        frameSums.push_back(md5Hex(frames[i].data(), frames[i].size()));
    EXPECT_EQ(packetMd5s(out, "0:a"), frameSums); // transport headers, with and without checksum, removed
    const std::vector<Packet> written = probePackets(out, "v:0");
    ASSERT_EQ(written.size(), pictures.size());
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i].key, pictures[i].key) << i;
        // Display order is kept: the same steps between presentation times.
        EXPECT_EQ(written[i].pts - written[0].pts, (pictures[i].pts - pictures[0].pts) * 25 / timeBase) << i;
    }

    // Our reader: H.264 and AAC with their configurations, sync samples and display order.
    auto clip = MetaDataStore::create();
    std::shared_ptr<FileParser> parser;
    ASSERT_EQ(FileParser::create(u16(out), parser), 0);
    ASSERT_EQ(parser->open(clip), 0);
    EXPECT_EQ(parser->mediaFormat().image.codec, uint32_t(imageH264));
    EXPECT_EQ(parser->mediaFormat().audio.codec, uint32_t(audioAac));
    EXPECT_EQ(clip->clipFrameCount(), 50);
    EXPECT_EQ(clip->startTimeCodeText(), u"01:00:00:00");
    std::shared_ptr<IBuffer> esds;
    ASSERT_TRUE(parser->audioCodecConfig(esds));
    ASSERT_EQ(esds->size, 43u);
    EXPECT_EQ(esds->data[23], 0x03); // bit rates 256000
    EXPECT_EQ(esds->data[24], 0xE8);
    EXPECT_EQ(esds->data[35], 0x11);
    EXPECT_EQ(esds->data[36], 0x90);
    VideoDecoderSetup setup;
    ASSERT_TRUE(parser->videoDecoderSetup(setup));
    EXPECT_EQ(setup.parameterSets->size, uint32_t(encoded.configuration.size()));
    EXPECT_EQ(setup.firstSample->size, pictures[0].size);
    ReadResult r;
    parser->readVideo(MediaTime(5, 25), r, 1);
    ASSERT_EQ(r.status, 0u);
    EXPECT_EQ(r.groupStart, 0);
    EXPECT_EQ(r.groupLength, 12u);
    std::vector<int64_t> expectedOrder;
    for (int i = 0; i < 12; ++i)
        expectedOrder.push_back((pictures[size_t(i)].pts - pictures[0].pts) * 25 / timeBase);
    EXPECT_EQ(r.displayIndexes, expectedOrder);

    if (haveTool("mediainfo")) {
        EXPECT_EQ(run("mediainfo --Inform='Video;%Format%|%Width%|%FrameCount%' '" + out + "'"), "AVC|320|50\n");
        // The ISO sound description: mediainfo finds the AAC profile in its 'esds'.
        EXPECT_EQ(run("mediainfo --Inform='Audio;%CodecID%|%SamplingRate%' '" + out + "'"), "mp4a-40-2|48000\n");
    }
}

// H.264 pictures whose width is off the macroblock grid (100, six whole
// macroblocks and a part): the sample entry says their width, and other
// tools and our reader show it. Rounded down to 96, mediainfo showed 96.
TEST(Mp4Writer, PicturesOffTheMacroblockGridKeepTheirWidth)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe") || !haveTool("mediainfo"))
        GTEST_SKIP() << "ffmpeg, ffprobe or mediainfo not installed";
    TempDir dir;
    const EncodedPictures encoded = encodeH264(dir.file("source.mp4"), "100x64", "-t 0.4 -g 10 -bf 0");
    ASSERT_EQ(encoded.packets.size(), 10u);
    ASSERT_FALSE(encoded.configuration.empty());
    MediaFormat f = movieFormat(containerMp4, imageH264, 100, 64, 1, 25);
    useMovieWriters();
    auto stream = clipStream(dir.wpath(), u"Narrow", f);
    setEncoderConfiguration(*stream, encoded);
    std::shared_ptr<FileWriter> writer;
    ASSERT_EQ(FileWriter::create(f, writer), 0);
    ASSERT_EQ(writer->setStream(stream), 0);
    for (const Packet& p : encoded.packets) {
        MediaData v = encodedPicture(encoded, f, p);
        ASSERT_EQ(writer->write(v), 0);
    }
    ASSERT_EQ(writer->close(), 0);
    const std::string out = dir.file("Narrow.mp4");
    EXPECT_EQ(run("ffmpeg -v warning -i '" + out + "' -f null - 2>&1"), "");
    EXPECT_EQ(probeValue(out, "v:0", "stream=width,height"), "100\n64");
    EXPECT_EQ(run("mediainfo --Inform='Video;%Width%|%Height%' '" + out + "'"), "100|64\n");
    const Opened o = openFile(out);
    ASSERT_EQ(o.status, Errors::Success);
    EXPECT_EQ(o.parser->mediaFormat().image.width, 100u);
}

TEST(MovieXmp, ClipPropertiesReadByOtherTools)
{
    if (!haveTool("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    for (int32_t container : {containerMov, containerMp4}) {
        SCOPED_TRACE(container);
        TempDir dir;
        MediaFormat f = movieFormat(container, image2vuy, 64, 32, 1, 25, 2);
        Take t = startTake(dir, f);
        ASSERT_EQ(t.opened, 0);
        ASSERT_NO_FATAL_FAILURE(writeThreePictures(t, f));
        const std::string xmp = run("exiftool -s -XMP-xmpDM:all '" + t.path + "'");
        EXPECT_NE(xmp.find("StartTimecodeTimeValue          : 01:00:00:00"), std::string::npos) << xmp;
        EXPECT_NE(xmp.find("TapeName                        : Reel 7"), std::string::npos) << xmp;
        EXPECT_NE(xmp.find("VideoFieldOrder                 : Upper"), std::string::npos) << xmp;
        // What the toolkit wrote reads back into a clip.
        auto store = takeXmp(dir.wpath(), f);
        EXPECT_EQ(store->value(u"xmpDM:tapeName"), u"Reel 7");
        EXPECT_EQ(store->fieldOrderText(), u"Upper");
        // The toolkit is asked again only while the movie atom ends the file.
        t.stream->metadata()->setTapeName(u"Reel 8");
        Movie::putClipXmp(t.path, *t.stream->metadata());
        EXPECT_NE(run("exiftool -s -XMP-xmpDM:TapeName '" + t.path + "'").find("Reel 8"), std::string::npos);
        std::vector<uint8_t> bytes = readFile(t.path);
        const uint8_t freeAtom[8] = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
        bytes.insert(bytes.end(), freeAtom, freeAtom + 8);
        ASSERT_TRUE(writeFile(t.path, bytes));
        t.stream->metadata()->setTapeName(u"Reel 9");
        Movie::putClipXmp(t.path, *t.stream->metadata());
        EXPECT_EQ(readFile(t.path), bytes);
        if (haveTool("mediainfo") && container == containerMov) {
            EXPECT_EQ(run("mediainfo --Inform='Other;%TimeCode_FirstFrame%' '" + t.path + "'"), "01:00:00:00\n");
        }
    }
}

// A relative clip path whose first folder has a one-letter name: the toolkit
// misreads such paths and refused the file, so the tape name written after
// the take never reached it and reading fell back to a bare packet scan.
TEST(MovieXmp, RelativePathsUnderAOneLetterFolderAreWrittenAndRead)
{
    for (const char* folder : {"k", "k/l"}) {
        SCOPED_TRACE(folder);
        TempDir dir;
        ASSERT_TRUE(std::filesystem::create_directories(dir.file(folder)));
        MediaFormat f = movieFormat(containerMov, image2vuy, 64, 32, 1, 25, 2);
        Take t = startTake(dir, f);
        ASSERT_EQ(t.opened, 0);
        ASSERT_NO_FATAL_FAILURE(writeThreePictures(t, f));
        const std::string relative = std::string(folder) + "/Take.mov";
        ASSERT_EQ(std::rename(t.path.c_str(), dir.file(relative).c_str()), 0);

        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
        t.stream->metadata()->setTapeName(u"Reel 8");
        Movie::putClipXmp(relative, *t.stream->metadata());
        auto store = takeXmp(u16(folder), f);
        std::filesystem::current_path(before);

        EXPECT_EQ(store->value(u"xmpDM:tapeName"), u"Reel 8");
        EXPECT_EQ(store->fieldOrderText(), u"Upper");
        // What the movie holds, read through its absolute path.
        EXPECT_EQ(takeXmp(dir.wpath() + u"/" + u16(folder), f)->value(u"xmpDM:tapeName"), u"Reel 8");
    }
}

// Display offsets below zero (a decode clock ahead of the display times) are
// raised so that no picture is shown before it is decoded, and the edit
// starts at the earliest picture shown.
TEST(MovieStorage, NegativeDisplayOffsetsAreRaisedAndTheEditStartsAtTheFirstPicture)
{
    struct Case {
        const char* what;
        std::vector<int32_t> offsets;
        std::vector<uint32_t> stored;
        uint32_t editStart;
    };
    const Case cases[] = {
        {"one frame early throughout", {-1000, -1000, -1000, -1000}, {0, 0, 0, 0}, 0},
        {"reordered, early", {-1000, 1000, -2000, -1000}, {1000, 3000, 0, 1000}, 1000},
        {"reordered", {2000, 4000, 1000, 2000}, {2000, 4000, 1000, 2000}, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("s.mp4");
        qt::MovieStorage storage;
        ASSERT_EQ(storage.create(path, qt::MovieStorage::mp4File), qt::noErr);
        storage.setTimeScale(25000);
        auto* track = storage.newTrack(64 << 16, 32 << 16, 0);
        auto* media = storage.newMedia(track, qt::Handler::vide, 25000);
        ASSERT_NE(media, nullptr);
        ASSERT_EQ(storage.beginMediaEdits(media), qt::noErr);
        qt::VideoSampleEntry entry;
        entry.format = fourCC("avc1");
        entry.width = 64;
        entry.height = 32;
        const std::vector<uint8_t> description = qt::sampleEntryBytes(entry);
        const uint8_t bytes[16] = {};
        for (int32_t o : c.offsets)
            ASSERT_EQ(storage.addMediaSample(media, bytes, 16, 0, 1000, description, 1, o, 0), qt::noErr);
        ASSERT_EQ(storage.endMediaEdits(media), qt::noErr);
        ASSERT_EQ(storage.insertMediaIntoTrack(track), qt::noErr);
        ASSERT_EQ(storage.addMovieToStorage(), qt::noErr);
        ASSERT_EQ(storage.closeStorage(), qt::noErr);
        Bytes b{readFile(path)};
        auto ctts = atom(b, "moov/trak#0/mdia/minf/stbl/ctts");
        ASSERT_NE(ctts.second, 0u);
        std::vector<uint32_t> stored;
        for (uint32_t i = 0, n = b.be32(ctts.first + 12); i < n; ++i)
            stored.insert(stored.end(), b.be32(ctts.first + 16 + 8 * i), b.be32(ctts.first + 20 + 8 * i));
        EXPECT_EQ(stored, c.stored);
        auto elst = atom(b, "moov/trak#0/edts/elst");
        ASSERT_EQ(elst.second, 28u);
        EXPECT_EQ(b.be32(elst.first + 20), c.editStart);
    }
}

// A 29.97 drop-frame start survives the XMP put into the finished movie: the
// timecode track keeps its drop-frame flag and frame count, the XMP its ';',
// and other tools and our own reader read the same start.
TEST(MovieXmp, DropFrameStartKeptInTheTimecodeTrackAndTheXmp)
{
    for (int32_t container : {containerMov, containerMp4}) {
        SCOPED_TRACE(container);
        TempDir dir;
        MediaFormat f = movieFormat(container, image2vuy, 64, 32, 1001, 30000);
        Take t = startTake(dir, f);
        t.stream->metadata()->setStartTimeCode(QMX::Util::CTimeCode(QMX::Util::kRate29_97Drop, "01:00:00;00"));
        // The MP4 take has no tape name of its own.
        if (container == containerMp4)
            t.stream->metadata()->setTapeName(u"");
        ASSERT_EQ(t.opened, 0);
        ASSERT_NO_FATAL_FAILURE(writeThreePictures(t, f));
        Bytes b{readFile(t.path)};
        auto tmcd = atom(b, "moov/trak#1/mdia/minf/stbl/stsd/tmcd");
        ASSERT_NE(tmcd.second, 0u);
        EXPECT_EQ(b.be32(tmcd.first + 20) & 1u, 1u) << "drop-frame flag";
        EXPECT_EQ(b.all[tmcd.first + 32], 30);
        auto movie = qt::Movie::open(t.path);
        ASSERT_TRUE(movie);
        ASSERT_EQ(movie->timeCodeTracks.size(), 1u);
        const int64_t at = movie->timeCodeTracks[0]->offsetAtTime(0);
        ASSERT_GT(at, 0);
        EXPECT_EQ(b.be32(size_t(at)), 107892u);

        Opened back = openFile(t.path);
        ASSERT_EQ(back.status, 0);
        EXPECT_EQ(back.store->startTimeCodeText(), u"01:00:00;00");
        EXPECT_TRUE(back.store->isDropFrame());
        if (haveTool("ffprobe")) {
            EXPECT_EQ(probeValue(t.path, "v:0", "stream_tags=timecode"), "01:00:00;00");
            // The timecode's source is the clip's reel, never a placeholder.
            EXPECT_EQ(probeValue(t.path, "d:0", "stream_tags=reel_name"),
                      container == containerMov ? "Reel 7" : "time");
        }
        if (haveTool("exiftool")) {
            const std::string xmp = run("exiftool -s -s -s -XMP-xmpDM:StartTimecodeTimeValue '" + t.path + "'");
            EXPECT_EQ(xmp, "01:00:00;00\n");
        }
        if (haveTool("mediainfo")) {
            EXPECT_EQ(run("mediainfo --Inform='Other;%TimeCode_FirstFrame%' '" + t.path + "'"), "01:00:00;00\n");
        }
    }
}

} // namespace
