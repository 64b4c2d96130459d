// The MXF reader: OP-Atom files made by ffmpeg (DNxHD, PCM) checked against
// ffprobe's packets, and hand-built files of the editing system's Motion JPEG
// kind for field layout, offset tables, companions and channel masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "files/MxfReader.h"
#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/IntraCodecs.h"
#include "medialib/MetaData.h"
#include "mxf_builder.h"

using namespace MediaLib;
using namespace filestest;

namespace {

struct Packet {
    int64_t pos;
    int64_t size;
};

std::vector<Packet> probePackets(const std::string& path)
{
    std::vector<Packet> out;
    std::istringstream in(run("ffprobe -v error -show_entries packet=pos,size -of csv=p=0 '" + path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        // ffprobe prints size first, then pos, in csv order of the entries it knows.
        const int64_t a = std::stoll(line.substr(0, comma)), b = std::stoll(line.substr(comma + 1));
        out.push_back({b, a});
    }
    return out;
}

bool ffmpegMxf(const std::string& args, const std::string& out)
{
    int status = 0;
    run("ffmpeg -v error -y " + args + " -f mxf_opatom '" + out + "'", &status);
    return status == 0;
}

void silence(const char*) {}

} // namespace

TEST(MxfReader, DnxhdAndPcmFromFfmpegOpenWithTheirCodesAndFfprobesByteRanges)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    loadDNxHDCodec();
    ASSERT_TRUE(isDNxHDCodecLoaded());
    TempDir dir;
    const std::string video = dir.file("clipV.mxf");
    ASSERT_TRUE(ffmpegMxf("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 3 -c:v dnxhd -b:v 120M "
                          "-pix_fmt yuv422p -timecode 10:00:00:00",
                          video));
    Opened v = openFile(video);
    ASSERT_EQ(v.status, Errors::Success);
    const MediaFormat f = v.parser->mediaFormat();
    EXPECT_EQ(f.container, containerMxf);
    EXPECT_EQ(f.image.codec, uint32_t(imageDnxhd));
    EXPECT_EQ(f.image.width, 1920u);
    // ffmpeg stores 1088 rows for the 1080 it shows; the picture is the 1080.
    EXPECT_EQ(static_cast<FileParserMXF*>(v.parser.get())->mxf()->info().storedHeight, 1088u);
    EXPECT_EQ(f.image.height, 1080u);
    EXPECT_EQ(f.image.fieldOrder, 1u);
    EXPECT_EQ(f.frameDuration, 1);
    EXPECT_EQ(f.frameDurationScale, 25);
    EXPECT_EQ(v.store->clipFrameCount(), 3);
    EXPECT_EQ(u8(v.store->startTimeCodeText()), "10:00:00:00");
    MediaTime d;
    ASSERT_EQ(v.parser->duration(d), Errors::Success);
    EXPECT_EQ(d.value * 25, 3 * d.scale);

    const auto packets = probePackets(video);
    ASSERT_EQ(packets.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        ReadResult r;
        v.parser->readVideo(MediaTime(i * 4800, 120000), r, 0);
        ASSERT_EQ(r.status, uint32_t(Errors::Success)) << i;
        ASSERT_EQ(r.offsets.size(), 1u);
        EXPECT_EQ(r.offsets[0], packets[size_t(i)].pos) << i;
        EXPECT_EQ(int64_t(r.sizes[0]), packets[size_t(i)].size) << i;
        EXPECT_EQ(r.frameNumber, i);
    }
    ReadResult past;
    v.parser->readVideo(MediaTime(3 * 4800, 120000), past, 0);
    EXPECT_EQ(past.status, uint32_t(Errors::ReadFailed));
    ReadResult wrongKind;
    v.parser->readAudio(MediaTime(0, 48000), wrongKind);
    EXPECT_EQ(wrongKind.status, uint32_t(Errors::Refused));

    struct SoundCase {
        const char* codec;
        uint32_t expected;
        uint32_t align;
    };
    for (const SoundCase& c : {SoundCase{"pcm_s16le", audioPcm16, 2}, SoundCase{"pcm_s24le", audioPcm24, 3}}) {
        const std::string sound = dir.file(std::string("clipA1_") + c.codec + ".mxf");
        ASSERT_TRUE(ffmpegMxf(
            std::string("-f lavfi -i sine=frequency=1000:sample_rate=48000 -t 0.2 -ac 1 -c:a ") + c.codec, sound));
        Opened a = openFile(sound);
        ASSERT_EQ(a.status, Errors::Success) << c.codec;
        const MediaFormat af = a.parser->mediaFormat();
        EXPECT_EQ(af.audio.codec, c.expected);
        EXPECT_EQ(af.audio.channelCount, 1u);
        EXPECT_EQ(af.audio.sampleRate, 48000u);
        EXPECT_EQ(af.image.codec, 0u);
        EXPECT_EQ(a.store->int64Value(MetaKeys::audioSampleCount, -1), 9600);
        // Every ffprobe packet starts where our read of its first sample does;
        // the packets together cover exactly the samples we locate.
        const auto sp = probePackets(sound);
        ASSERT_FALSE(sp.empty());
        int64_t covered = 0;
        for (const auto& p : sp) {
            ReadResult r;
            a.parser->readAudio(MediaTime(covered / c.align, 48000), r);
            ASSERT_EQ(r.status, uint32_t(Errors::Success));
            EXPECT_EQ(r.offsets[0], p.pos);
            EXPECT_EQ(r.sizes[0], r.count * c.align);
            covered += p.size;
        }
        EXPECT_EQ(covered, 9600 * int64_t(c.align));
        // The edit unit is one sample, yet the sound is read in blocks of a
        // tenth of a second that follow each other to the end.
        int64_t at = 0, reads = 0, next = sp.front().pos;
        for (;;) {
            ReadResult r;
            a.parser->readAudio(MediaTime(at, 48000), r);
            if (r.status != uint32_t(Errors::Success))
                break;
            EXPECT_EQ(r.offsets[0], next);
            EXPECT_EQ(r.sizes[0], r.count * c.align);
            EXPECT_EQ(r.duration, int64_t(r.count));
            EXPECT_LE(r.count, 4800u);
            next += r.sizes[0];
            at += r.count;
            ++reads;
        }
        EXPECT_EQ(at, 9600);
        EXPECT_EQ(reads, 2);
        ReadResult past;
        a.parser->readAudio(MediaTime(9600, 48000), past);
        EXPECT_EQ(past.status, uint32_t(Errors::ReadFailed));
    }
}

// OP1a with the picture and two sound tracks interleaved in the body: the
// picture frames are the picture track's elements, as ffprobe finds them.
TEST(MxfReader, InterleavedPictureFramesAreTheirTracksElements)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    loadDNxHDCodec();
    ASSERT_TRUE(isDNxHDCodecLoaded());
    TempDir dir;
    const std::string path = dir.file("interleaved.mxf");
    int status = 0;
    run("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=sample_rate=48000 "
        "-map 0:v -map 1:a -map 1:a -t 0.16 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -c:a pcm_s24le -ac 1 "
        "-f mxf '" +
            path + "'",
        &status);
    ASSERT_EQ(status, 0);
    Opened o = openFile(path);
    ASSERT_EQ(o.status, Errors::Success);
    EXPECT_EQ(o.parser->mediaFormat().image.codec, uint32_t(imageDnxhd));
    std::vector<Packet> pictures;
    std::istringstream in(
        run("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of csv=p=0 '" + path + "'"));
    for (std::string line; std::getline(in, line);) {
        const size_t comma = line.find(',');
        if (comma != std::string::npos)
            pictures.push_back({std::stoll(line.substr(comma + 1)), std::stoll(line.substr(0, comma))});
    }
    ASSERT_EQ(pictures.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        ReadResult r;
        o.parser->readVideo(MediaTime(i, 25), r, 0);
        ASSERT_EQ(r.status, uint32_t(Errors::Success)) << i;
        // ffprobe names the element's key; the frame is its value, after the
        // 16-byte key and ffmpeg's 4-byte length.
        EXPECT_EQ(r.offsets[0], pictures[size_t(i)].pos + 20) << i;
        EXPECT_EQ(int64_t(r.sizes[0]), pictures[size_t(i)].size) << i;
    }
}

TEST(MxfReader, DnxhdFieldOrderFromTheLayoutOrTheVc3TableAndRefusedWithoutTheLibrary)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    loadDNxHDCodec();
    TempDir dir;
    const std::string path = dir.file("fieldsV.mxf");
    ASSERT_TRUE(ffmpegMxf("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 2 -c:v dnxhd -b:v 120M "
                          "-flags +ildct -pix_fmt yuv422p",
                          path));
    // Separated fields in a frame-wrapped container label: upper field first,
    // and the heights are one field's (544 stored, 540 shown).
    Opened o = openFile(path);
    ASSERT_EQ(o.status, Errors::Success);
    EXPECT_EQ(o.parser->mediaFormat().image.fieldOrder, 2u);
    const uint32_t shown = static_cast<FileParserMXF*>(o.parser.get())->mxf()->info().displayHeight;
    EXPECT_EQ(shown, 540u);
    EXPECT_EQ(o.parser->mediaFormat().image.height, 2 * shown);

    // Relabelled as VC-3 clip-wrapped with compression id 1241: the table
    // decides (upper field first) and the stored height is kept.
    std::vector<uint8_t> bytes = readFile(path);
    const uint8_t container[] = {6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0x0A, 0x0D, 1, 3, 1, 2, 0x11, 1, 0};
    const uint8_t coding[] = {6, 0x0E, 0x2B, 0x34, 4, 1, 1, 0x0A, 4, 1, 2, 2, 0x71};
    int relabelled = 0;
    for (size_t i = 0; i + 16 <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], container, 16) == 0) {
            bytes[i + 14] = 0x02;
            ++relabelled;
        } else if (std::memcmp(&bytes[i], coding, sizeof coding) == 0) {
            bytes[i + 13] = 0x07;
        }
    }
    ASSERT_GT(relabelled, 0);
    const std::string clip = dir.file("clipwrapV.mxf");
    ASSERT_TRUE(writeFile(clip, bytes));
    Opened c = openFile(clip);
    ASSERT_EQ(c.status, Errors::Success);
    auto* mxf = static_cast<FileParserMXF*>(c.parser.get())->mxf();
    EXPECT_EQ(mxf->dnxhdCompressionId(), 1241);
    EXPECT_EQ(c.parser->mediaFormat().image.fieldOrder, 2u);
    EXPECT_EQ(c.parser->mediaFormat().image.height, shown);

    unloadCodecs();
    EXPECT_EQ(openFile(path).status, Errors::Unsupported);
    loadDNxHDCodec();
    startQuickTime();
}

TEST(MxfReader, MotionJpegWithSeparatedFieldsIsLocatedThroughItsOffsetTable)
{
    TempDir dir;
    mxftest::Layout s;
    s.startTimecode = 107892; // 01:00:00;00 at 29.97 drop frame
    s.dropFrame = true;
    mxftest::Builder b;
    const std::string path = dir.file("mjpegV.mxf");
    ASSERT_TRUE(writeFile(path, b.build(s)));
    Opened o = openFile(path);
    ASSERT_EQ(o.status, Errors::Success);
    const MediaFormat f = o.parser->mediaFormat();
    EXPECT_EQ(f.image.codec, uint32_t(imageJpeg));
    EXPECT_EQ(f.image.fourCC, 0x4D4A5047u);
    EXPECT_EQ(f.image.fieldOrder, 2u);
    EXPECT_EQ(f.image.width, 720u);
    EXPECT_EQ(f.image.height, 486u);
    EXPECT_EQ(f.frameDuration, 1001);
    EXPECT_EQ(f.frameDurationScale, 30000);
    EXPECT_EQ(o.store->clipFrameCount(), 4);
    EXPECT_TRUE(o.store->isDropFrame());
    EXPECT_EQ(u8(o.store->startTimeCodeText()), "01:00:00;00");
    for (size_t i = 0; i < s.frameSizes.size(); ++i) {
        ReadResult r;
        o.parser->readVideo(MediaTime(int64_t(i) * 1001, 30000), r, 0);
        ASSERT_EQ(r.status, uint32_t(Errors::Success)) << i;
        EXPECT_EQ(r.offsets[0], b.essenceStart() + b.frameOffsets()[i]);
        EXPECT_EQ(r.sizes[0], s.frameSizes[i]);
        const auto bytes = readRange(path, r.offsets[0], r.sizes[0]);
        EXPECT_EQ(bytes.front(), uint8_t(i * 31));
    }
    // Past the offset table: the failure is reported, not read.
    std::vector<std::string> lines;
    static std::vector<std::string>* sink;
    sink = &lines;
    Mxf::setLogSink([](const char* line) { sink->push_back(line); });
    auto* mxf = static_cast<FileParserMXF*>(o.parser.get())->mxf();
    int64_t offset = 0, size = 0;
    EXPECT_FALSE(mxf->frameLocation(4, offset, size));
    Mxf::setLogSink(nullptr);
}

// A clip at a rate no timecode rate code names (48 frames a second) starts
// where its timecode track says, counted at that track's frames a second.
TEST(MxfReader, StartTimecodeAtARateWithoutACode)
{
    TempDir dir;
    mxftest::Layout s;
    s.rateNum = 48;
    s.rateDen = 1;
    s.startTimecode = 48 * 3600 + 47; // 01:00:00:47
    mxftest::Builder b;
    const std::string path = dir.file("fortyEightV.mxf");
    ASSERT_TRUE(writeFile(path, b.build(s)));
    Opened o = openFile(path);
    ASSERT_EQ(o.status, Errors::Success);
    EXPECT_EQ(o.parser->mediaFormat().frameDurationScale, 48 * o.parser->mediaFormat().frameDuration);
    EXPECT_EQ(u8(o.store->startTimeCodeText()), "01:00:00:47");
}

TEST(MxfReader, UnsupportedCodingOrDamagedFilesOpenWithStatus6)
{
    TempDir dir;
    Mxf::setLogSink(&silence);
    mxftest::Layout s;
    s.coding = mxftest::ul({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 4, 1, 2, 1, 1, 2, 2, 0}); // uncompressed 4:2:2
    mxftest::Builder b;
    ASSERT_TRUE(writeFile(dir.file("otherV.mxf"), b.build(s)));
    EXPECT_EQ(openFile(dir.file("otherV.mxf")).status, Errors::Unsupported);

    ASSERT_TRUE(writeFile(dir.file("textV.mxf"), std::vector<uint8_t>(5000, 'x')));
    EXPECT_EQ(openFile(dir.file("textV.mxf")).status, Errors::Unsupported);

    // Cut anywhere: never a crash, and a clip only when its header survived.
    const auto whole = b.build(mxftest::Layout());
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        ASSERT_TRUE(writeFile(dir.file("cutV.mxf"), std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut))));
        Opened o = openFile(dir.file("cutV.mxf"));
        if (o.status == Errors::Success) {
            ReadResult r;
            o.parser->readVideo(MediaTime(3 * 1001, 30000), r, 0);
            if (r.status == 0) {
                EXPECT_LE(r.offsets[0] + r.sizes[0], int64_t(cut));
            }
        }
    }
    Mxf::setLogSink(nullptr);
}

TEST(MxfReader, CompanionsByNameOrByMaterialPackageAndChannelMasks)
{
    TempDir dir;
    mxftest::Builder b;
    const std::vector<std::pair<std::string, bool>> clip = {{"V1", true}, {"A1", false}, {"A2", false}};
    auto make = [&](const std::string& name, bool video, const std::string& track, uint8_t package) {
        mxftest::Layout s;
        s.video = video;
        if (!video) {
            s.container = mxftest::pcmContainer();
            s.samples = 4800;
            s.rateNum = 48000;
            s.rateDen = 1;
        }
        s.trackName = track;
        s.clipTracks = clip;
        s.clipTracks[0] = {track, video};
        s.packageUid = package;
        ASSERT_TRUE(writeFile(dir.file(name), b.build(s)));
    };
    make("InterviewV.mxf", true, "V1", 1);
    make("InterviewA1.mxf", false, "A1", 1);
    make("InterviewA2.mxf", false, "A2", 1);
    make("OtherV.mxf", true, "V1", 2);
    make("ClipA20.mxf", false, "A2", 3);
    make("ClipV0.mxf", true, "V1", 3);
    make("ClipSound.mxf", false, "A1", 3);
    make("StrangerX.mxf", false, "A1", 4);

    auto companions = [&](const std::string& name) {
        Opened o = openFile(dir.file(name));
        EXPECT_EQ(o.status, Errors::Success) << name;
        std::vector<std::u16string> out;
        o.parser->companionFiles(out);
        std::vector<std::string> names;
        for (const auto& p : out)
            names.push_back(u8(p).substr(u8(p).find_last_of('/') + 1));
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(companions("InterviewV.mxf"), (std::vector<std::string>{"InterviewA1.mxf", "InterviewA2.mxf"}));
    EXPECT_EQ(companions("InterviewA2.mxf"), (std::vector<std::string>{"InterviewA1.mxf", "InterviewV.mxf"}));
    // No base name in "ClipA20": the files of the same material package.
    EXPECT_EQ(companions("ClipA20.mxf"), (std::vector<std::string>{"ClipSound.mxf", "ClipV0.mxf"}));

    struct MaskCase {
        const char* track;
        uint16_t mask;
    };
    for (const MaskCase& c : {MaskCase{"A2", 0x0002}, MaskCase{"A1", 0x0001}, MaskCase{"A16", 0x8000},
                              MaskCase{"A0", 0}, MaskCase{"A17", 0}, MaskCase{"V1", 0}}) {
        make("MaskA1.mxf", false, c.track, 9);
        Opened o = openFile(dir.file("MaskA1.mxf"));
        ASSERT_EQ(o.status, Errors::Success);
        EXPECT_EQ(o.parser->audioChannelMask(), c.mask) << c.track;
    }
}

// The sound descriptor's sample size, channel count and block align, on
// ffmpeg's files and on headers patched where ffmpeg writes no such file:
// the samples read are what ffmpeg decodes, or the file is refused.
TEST(MxfReader, SoundDescriptorFieldsReadAsFfmpegDecodesThemOrRefused)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    // Every local set item of a tag (16-bit tag, 16-bit length, value)
    // holding 'from' gets 'to'; the count of items changed.
    auto patch = [](std::vector<uint8_t>& b, uint16_t tag, uint16_t length, uint64_t from, uint64_t to) {
        const uint8_t key[4] = {uint8_t(tag >> 8), uint8_t(tag), uint8_t(length >> 8), uint8_t(length)};
        int changed = 0;
        for (size_t i = 0; i + 4 + length <= b.size(); ++i) {
            if (std::memcmp(&b[i], key, 4) != 0)
                continue;
            uint64_t v = 0;
            for (uint16_t k = 0; k < length; ++k)
                v = (v << 8) | b[i + 4 + k];
            if (v != from)
                continue;
            for (uint16_t k = 0; k < length; ++k)
                b[i + 4 + k] = uint8_t(to >> (8 * (length - 1 - k)));
            ++changed;
        }
        return changed;
    };
    // Channel count, block align, edit unit bytes, and the durations in edit units.
    constexpr uint16_t kChannelCount = 0x3D07, kBlockAlign = 0x3D0A, kEditUnitBytes = 0x3F05, kDuration = 0x0202,
                       kContainerDuration = 0x3002, kIndexDuration = 0x3F0D;
    struct Case {
        const char* what;
        const char* codec;
        uint32_t channels, blockAlign; // patched in when not 0
        int status;
        uint32_t audioCodec, channelsRead;
        const char* raw; // ffmpeg's raw format of the same samples
    } cases[] = {
        {"16-bit mono", "pcm_s16le", 0, 0, 0, audioPcm16, 1, "s16le"},
        {"24-bit mono", "pcm_s24le", 0, 0, 0, audioPcm24, 1, "s24le"},
        {"16-bit, two channels", "pcm_s16le", 2, 4, 0, audioPcm16, 2, "s16le"},
        {"24-bit, two channels", "pcm_s24le", 2, 6, 0, audioPcm24, 2, "s24le"},
        {"channels and block align disagree", "pcm_s16le", 2, 2, Errors::Unsupported, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("clipA1.mxf");
        ASSERT_TRUE(ffmpegMxf(
            std::string("-f lavfi -i sine=frequency=997:sample_rate=48000 -t 0.2 -ac 1 -c:a ") + c.codec, path));
        if (c.channels) {
            // The same bytes as interleaved sample frames of more channels.
            auto b = readFile(path);
            const uint32_t bytes = std::string(c.codec) == "pcm_s16le" ? 2 : 3, frames = 9600 / c.channels;
            ASSERT_GT(patch(b, kChannelCount, 4, 1, c.channels), 0);
            ASSERT_GT(patch(b, kBlockAlign, 2, bytes, c.blockAlign), 0);
            patch(b, kEditUnitBytes, 4, bytes, c.blockAlign);
            for (uint16_t tag : {kDuration, kContainerDuration, kIndexDuration})
                patch(b, tag, 8, 9600, frames);
            writeFile(path, b);
        }
        testing::internal::CaptureStderr();
        Opened o = openFile(path);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(o.status, c.status) << log;
        if (c.status)
            continue;
        const AudioFormat a = o.parser->mediaFormat().audio;
        EXPECT_EQ(a.codec, c.audioCodec);
        ASSERT_EQ(a.channelCount, c.channelsRead);
        const std::string ours = locatedSound(*o.parser, path, 48000);
        const std::string theirs = run("ffmpeg -v error -i '" + path + "' -f " + c.raw + " - 2>/dev/null");
        ASSERT_FALSE(theirs.empty());
        EXPECT_TRUE(ours == theirs) << ours.size() << " against " << theirs.size();
    }
}

// DNxHD of 1080 lines from ffmpeg, in a QuickTime movie and in MXF (which
// stores 1088 rows): both open as 1080 lines, and the first frame, read
// where the reader locates it and decoded at that size, is ffmpeg's own
// decode of it, row for row.
TEST(MxfReader, DnxhdFromFfmpegInMovAndMxfIsThePictureThatShows)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    loadDNxHDCodec();
    ASSERT_TRUE(isDNxHDCodecLoaded());
    TempDir dir;
    const std::string source = "-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 -pix_fmt yuv422p10 -c:v dnxhd "
                               "-b:v 185M";
    const std::string mov = dir.file("clip.mov"), mxf = dir.file("clipV.mxf");
    int status = 0;
    run("ffmpeg -v error -y " + source + " '" + mov + "'", &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(ffmpegMxf(source, mxf));
    for (const std::string& path : {mov, mxf}) {
        SCOPED_TRACE(path);
        Opened o = openFile(path);
        ASSERT_EQ(o.status, Errors::Success);
        const MediaFormat f = o.parser->mediaFormat();
        EXPECT_EQ(f.image.codec, uint32_t(imageDnxhd));
        EXPECT_EQ(f.image.width, 1920u);
        EXPECT_EQ(f.image.height, 1080u);
        ReadResult r;
        o.parser->readVideo(MediaTime(0, f.frameDurationScale), r, 0);
        ASSERT_EQ(r.status, uint32_t(Errors::Success));
        ASSERT_EQ(r.offsets.size(), 1u);
        MediaData d;
        d.format = f;
        d.flags = flagVideo;
        d.unitCount = 1;
        auto pool = BufferPool::create();
        auto b = pool->createBuffer(r.sizes[0]);
        const auto bytes = readRange(path, r.offsets[0], r.sizes[0]);
        ASSERT_EQ(bytes.size(), size_t(r.sizes[0]));
        std::copy(bytes.begin(), bytes.end(), b->data);
        d.allocator = b->create(0);
        d.setBuffer(b);
        DNXDecoder decoder(imageV210);
        decoder.process(d, [](MediaData& data, uint32_t size) { return allocate(data, size); });
        ASSERT_FALSE(d.hasStatus());
        const std::string theirs = run("ffmpeg -v error -i '" + path + "' -frames:v 1 -c:v v210 -f rawvideo -");
        ASSERT_EQ(size_t(d.buffer(0)->size), theirs.size());
        EXPECT_EQ(std::memcmp(d.buffer(0)->data, theirs.data(), theirs.size()), 0);
    }
}

// The sound descriptor's sampling rate, patched: a rate that comes to whole
// samples a second is read at it; less than one sample a second is refused
// with its reason, never opened as sound without a rate.
TEST(MxfReader, SoundSamplingRatesReadOrRefused)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    const std::string good = dir.file("clipA1.mxf");
    ASSERT_TRUE(ffmpegMxf("-f lavfi -i sine=frequency=997:sample_rate=48000 -t 0.2 -ac 1 -c:a pcm_s16le", good));
    const auto original = readFile(good);
    // The local set item: tag 0x3D03, length 8, numerator and denominator.
    const uint8_t item[] = {0x3D, 0x03, 0x00, 0x08, 0x00, 0x00, 0xBB, 0x80, 0x00, 0x00, 0x00, 0x01};
    const auto at = std::search(original.begin(), original.end(), std::begin(item), std::end(item));
    ASSERT_NE(at, original.end());
    const size_t value = size_t(at - original.begin()) + 4;
    const struct {
        const char* what;
        uint32_t numerator, denominator;
        int status;
        uint32_t rate;
    } cases[] = {
        {"48000/1", 48000, 1, 0, 48000},       {"96000/2", 96000, 2, 0, 48000},
        {"1/2", 1, 2, Errors::Unsupported, 0}, {"47999/48000", 47999, 48000, Errors::Unsupported, 0},
        {"0/1", 0, 1, Errors::Unsupported, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = original;
        for (int k = 0; k < 4; ++k) {
            b[value + size_t(k)] = uint8_t(c.numerator >> (24 - 8 * k));
            b[value + 4 + size_t(k)] = uint8_t(c.denominator >> (24 - 8 * k));
        }
        const std::string path = dir.file("rateA1.mxf");
        ASSERT_TRUE(writeFile(path, b));
        testing::internal::CaptureStderr();
        Opened o = openFile(path);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(o.status, c.status) << log;
        if (c.status) {
            EXPECT_NE(log.find("not supported"), std::string::npos) << log;
            continue;
        }
        EXPECT_EQ(o.parser->mediaFormat().audio.sampleRate, c.rate);
        const std::string ours = locatedSound(*o.parser, path, c.rate);
        EXPECT_EQ(ours.size(), 9600u * 2);
    }
}

// Sound of a sample size the reader has no codec for is refused with its
// reason, never opened as a clip without sound.
TEST(MxfReader, SoundOfOtherSampleSizesIsRefused)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    const std::string good = dir.file("clipA1.mxf");
    ASSERT_TRUE(ffmpegMxf("-f lavfi -i sine=frequency=997:sample_rate=48000 -t 0.2 -ac 1 -c:a pcm_s16le", good));
    const auto original = readFile(good);
    // The local set item: tag 0x3D01 (quantization bits), length 4, 16.
    const uint8_t item[] = {0x3D, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x10};
    const auto at = std::search(original.begin(), original.end(), std::begin(item), std::end(item));
    ASSERT_NE(at, original.end());
    const size_t value = size_t(at - original.begin()) + 7;
    const struct {
        uint8_t bits;
        int status;
    } cases[] = {{16, 0}, {20, Errors::Unsupported}, {12, Errors::Unsupported}, {0, Errors::Unsupported}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.bits));
        auto b = original;
        b[value] = c.bits;
        const std::string path = dir.file("bitsA1.mxf");
        ASSERT_TRUE(writeFile(path, b));
        testing::internal::CaptureStderr();
        Opened o = openFile(path);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(o.status, c.status) << log;
        if (c.status) {
            EXPECT_NE(log.find("not supported"), std::string::npos) << log;
            continue;
        }
        EXPECT_EQ(o.parser->mediaFormat().audio.codec, uint32_t(audioPcm16));
    }
}
