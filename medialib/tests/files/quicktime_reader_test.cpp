// The movie reader and the .mov/.mp4 file parser: ffmpeg-made movies parse
// to what ffprobe reports and locate ffprobe's packets; hand-built movies
// cover version-1 headers, 64-bit 'mdat' sizes, edits and damaged tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "codeckit/quicktime.h"
#include "files/QtMovie.h"
#include "files_test_support.h"
#include "medialib/Buffer.h"
#include "medialib/FileFormats.h"
#include "medialib/IntraCodecs.h"
#include "medialib/MetaData.h"
#include "qt_builder.h"
#include "util/ByteOrder.h"

using namespace MediaLib;
using namespace filestest;
using qtbuild::Bytes;

namespace {

// The exit status alone decides; the text ffmpeg prints is dropped. The output path is quoted for
// the shell but args is not, so a caller quotes the paths it puts in there.
bool makeMovie(const std::string& args, const std::string& out)
{
    int status = 0;
    run("ffmpeg -v error -y " + args + " '" + out + "' 2>&1", &status);
    return status == 0;
}

using Fields = std::map<std::string, std::string>;

// ffprobe's key=value lines for one stream (or the packets, one map each).
std::vector<Fields> probe(const std::string& path, const std::string& what)
{
    // The compact writer with p=0 prints one line per stream or packet, without the section's
    // name, as fields parted by '|'. Each field is cut at its first '=', so "pts=512|size=90"
    // becomes two entries and a value may itself contain '='. Lines without a field are dropped.
    std::vector<Fields> out;
    std::istringstream in(run("ffprobe -v error " + what + " -of compact=p=0 '" + path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        Fields f;
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, '|')) {
            const size_t eq = part.find('=');
            if (eq != std::string::npos)
                f[part.substr(0, eq)] = part.substr(eq + 1);
        }
        if (!f.empty())
            out.push_back(f);
    }
    return out;
}

// A stream that is not there gives an empty map. The tests read it with at(), which then throws
// and fails the test instead of comparing against an empty text.
Fields probeStream(const std::string& path, const char* selector)
{
    auto all = probe(path, std::string("-select_streams ") + selector +
                               " -show_entries stream=codec_tag_string,width,height,r_frame_rate,field_order,"
                               "channels,sample_rate,nb_frames:stream_tags=timecode");
    return all.empty() ? Fields() : all.front();
}

// fourccText takes the bytes in the opposite order to the one in which the format holds its code,
// so they are swapped before the text can equal ffprobe's codec_tag_string.
std::string tagOf(uint32_t fourCC) { return com::fourccText(__builtin_bswap32(fourCC)); }

// Goes through a real file, so the test covers the path-based open; openBytes is checked
// separately on the same bytes in the damage test.
std::unique_ptr<QMX::QT::Movie> openBuilt(const std::string& path, const Bytes& bytes, int& error)
{
    writeFile(path, bytes);
    return QMX::QT::Movie::open(path, &error);
}

} // namespace

// ---- Hand-built movies ----------------------------------------------------------------

TEST(QuickTimeMovie, VersionOneHeadersAndSixtyFourBitSizesReadLikeVersionZero)
{
    TempDir dir;
    for (int version : {0, 1})
        for (bool mdat64 : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " mdat64 " << mdat64);
            qtbuild::Movie m;
            m.version = version;
            m.mdat64 = mdat64;
            m.movieScale = 600;
            m.mediaScale = 25;
            int error = -1;
            auto movie = openBuilt(dir.file("v.mov"), m.bytes(), error);
            ASSERT_TRUE(movie) << error;
            ASSERT_EQ(movie->videoTracks.size(), 1u);
            const auto& v = *movie->videoTracks[0];
            EXPECT_EQ(v.movieTimeScale, 600u);
            EXPECT_EQ(v.mediaTimeScale, 25u);
            // The builder writes 96 units of 1/600 s into 'tkhd' and 4 units of 1/25 s into
            // 'mdhd'. The track reports the media's units, hence 4.
            EXPECT_EQ(v.trackDuration, 4);
            EXPECT_EQ(v.totalSamples, 4);
            EXPECT_EQ(v.minimumSampleDelta, 1u);
            EXPECT_EQ(v.width, 320);
            // The 20 bytes of 'ftyp' plus the 'mdat' header put the first frame at 28 or 36. The
            // third then lies at 248 or 256, behind frames of 100 and 120 bytes.
            const int64_t first = 20 + (mdat64 ? 16 : 8);
            EXPECT_EQ(v.offsetAtTime(0), first);
            EXPECT_EQ(v.offsetAtTime(2), first + 100 + 120);
            EXPECT_EQ(v.sizeAtTime(3), 110u);
            EXPECT_EQ(v.sizeAtTime(99), 110u) << "clamped to the last sample";
        }
    // A version-1 edit whose media time needs more than 32 bits.
    qtbuild::Movie m;
    m.version = 1;
    // This value has its single set bit above the low 32, so a reader that cut the media time to
    // 32 bits would answer 0 here.
    m.editMediaTime = int64_t(1) << 33;
    int error = -1;
    auto movie = openBuilt(dir.file("w.mov"), m.bytes(), error);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->videoTracks[0]->mediaTimeForTrackTime(0), int64_t(1) << 33);
}

TEST(QuickTimeMovie, EmptyFirstEditDelaysTheTrack)
{
    TempDir dir;
    qtbuild::Movie m;
    // The version is 0, so the -1 is stored in 32 bits and the reader has to extend its sign. Read
    // as unsigned, it would be a media time of about 4 billion and not an empty edit.
    m.editMediaTime = -1;
    int error = -1;
    auto movie = openBuilt(dir.file("e.mov"), m.bytes(), error);
    ASSERT_TRUE(movie);
    const auto& v = *movie->videoTracks[0];
    // Here -1 is an answer, not an error: the movie opens, and its track simply has no media at
    // time 0. The sample lookup at 489 returns the same value for the same reason.
    EXPECT_EQ(v.mediaTimeForTrackTime(0), -1);
    EXPECT_TRUE(v.edits.begin()->second.empty);
    EXPECT_EQ(v.offsetAtTime(0), -1) << "no sample lies in an empty edit";
}

TEST(QuickTimeMovie, DamagedMoviesAreRefusedWithoutReadingPastTheirAtoms)
{
    using qtbuild::atom;
    // Builds a table atom from 32-bit words. The first word is the version and flags, so the
    // second is the entry count in tables such as 'stts' and 'stsc'.
    auto box = [](const char* type, std::initializer_list<uint32_t> words) {
        Bytes p;
        for (uint32_t w : words)
            qtbuild::be32(p, w);
        return atom(type, p);
    };
    // A case damages the movie in one of two places: change edits the fields before the bytes are
    // built, and patch edits the finished bytes, for damage the builder cannot express. In these
    // cases error 22 goes with damage inside the movie atom, 1 with an atom that runs past the end
    // of the file, and 2 with a file that has no movie atom.
    struct Case {
        const char* what;
        std::function<void(qtbuild::Movie&)> change;
        std::function<void(Bytes&)> patch;
        int error;
        std::string logged = {}; // the table the log names as refused
    };
    // clang-format off
    std::vector<Case> cases = {
        {"child of size 0", [](qtbuild::Movie& m) { m.sttsOverride = Bytes{0, 0, 0, 0, 's', 't', 't', 's'}; }, nullptr, 22},
        {"child larger than its parent",
         [&](qtbuild::Movie& m) { m.stszOverride = Bytes{0x7F, 0xFF, 0xFF, 0xFF, 's', 't', 's', 'z', 0, 0, 0, 0}; },
         nullptr, 22},
        {"stsc naming a chunk that does not exist",
         [&](qtbuild::Movie& m) { m.stscOverride = box("stsc", {0, 2, 1, 1, 1, 9, 1, 1}); }, nullptr, 22},
        {"stsc chunk numbers going backwards",
         [&](qtbuild::Movie& m) { m.stscOverride = box("stsc", {0, 2, 3, 1, 1, 2, 1, 1}); }, nullptr, 22},
        {"zero sample delta", [&](qtbuild::Movie& m) { m.sttsOverride = box("stts", {0, 2, 2, 0, 2, 1}); }, nullptr, 22},
        {"zero chunk offset", [&](qtbuild::Movie& m) { m.stcoOverride = box("stco", {0, 4, 0, 1, 2, 3}); }, nullptr, 22},
        {"zero sample size", [&](qtbuild::Movie& m) { m.sizes = {100, 0, 90}; }, nullptr, 22},
        {"media time scale 0", [](qtbuild::Movie& m) { m.mediaScale = 0; m.duration = 100; }, nullptr, 22},
        {"movie time scale 0", [](qtbuild::Movie& m) { m.movieScale = 0; m.duration = 100; }, nullptr, 22},
        {"video entry shorter than its description", [](qtbuild::Movie&) {},
         [](Bytes& b) {
             // Shrink the sample entry's own size to 40: the 86-byte description no longer fits.
             for (size_t i = 4; i + 4 <= b.size(); ++i)
                 if (std::memcmp(&b[i], "jpeg", 4) == 0) {
                     // The size field is the four bytes before the type, which is why the search
                     // starts at 4. Only the entry's own size shrinks; the atoms around it keep
                     // theirs, so the entry check has to catch it.
                     b[i - 4] = 0, b[i - 3] = 0, b[i - 2] = 0, b[i - 1] = 40;
                     break;
                 }
         },
         22},
        {"top-level atom past the end", [](qtbuild::Movie&) {},
         [](Bytes& b) { b[20] = 0x7F; }, // the 'mdat' size
         1},
        {"no movie atom", [](qtbuild::Movie&) {},
         [](Bytes& b) {
             // Renaming the atom leaves its size right, so the file is still a well-formed row of
             // atoms and the one thing wrong is that none of them is the movie.
             for (size_t i = 4; i + 4 <= b.size(); ++i)
                 if (std::memcmp(&b[i], "moov", 4) == 0) std::memcpy(&b[i], "free", 4);
         },
         2},
        {"movie atom cut short", [](qtbuild::Movie&) {}, [](Bytes& b) { b.resize(b.size() - 10); }, 1},
    };
    // Every table's entry count against the bytes of its own atom: the
    // table in place of the one built, refused with the table named in the log.
    using Slot = Bytes qtbuild::Movie::*;
    // The closures made from these rows keep references to them, so this array has to outlive the
    // cases. The name looked for in the log is read from bytes 4 to 7 of the table itself, so the
    // 'co64' row expects 'co64' although it sits in the slot for 'stco'.
    const struct {
        const char* what;
        Slot slot;
        // The counts are chosen against the bytes present. The 'co64' row claims 4 entries and
        // holds 16 bytes: enough for four 32-bit offsets, but only for two of the 64-bit ones it
        // should be measured by.
        Bytes table;
    } tables[] = {
        {"stts count beyond its atom",               &qtbuild::Movie::sttsOverride, box("stts", {0, 1000, 4, 1})},
        {"stsz count beyond its atom",               &qtbuild::Movie::stszOverride, box("stsz", {0, 0, 4000, 100})},
        {"stsz shorter than its header",             &qtbuild::Movie::stszOverride, box("stsz", {0, 0})},
        {"stsz sizes fewer than the samples",        &qtbuild::Movie::stszOverride, box("stsz", {0, 0, 2, 100, 120})},
        {"stco count beyond its atom",               &qtbuild::Movie::stcoOverride, box("stco", {0, 400, 44})},
        {"co64 count that fits 32-bit offsets only", &qtbuild::Movie::stcoOverride, box("co64", {0, 4, 0, 44, 0, 144})},
        {"stsc count beyond its atom",               &qtbuild::Movie::stscOverride, box("stsc", {0, 3, 1, 1, 1})},
        {"stsc shorter than its header",             &qtbuild::Movie::stscOverride, box("stsc", {0})},
        {"ctts count beyond its atom",               &qtbuild::Movie::moreTables,   box("ctts", {0, 0x10000, 4, 0})},
        {"stss count beyond its atom",               &qtbuild::Movie::moreTables,   box("stss", {0, 5, 1, 3})},
    };
    // clang-format on
    for (const auto& t : tables)
        cases.push_back({t.what, [&t](qtbuild::Movie& m) { m.*t.slot = t.table; }, nullptr, 22,
                         "'" + std::string(t.table.begin() + 4, t.table.begin() + 8) + "'"});
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh movie for each case, so one case's damage does not carry over. The order is
        // fixed: change, build, then patch, since building again would undo a patch.
        qtbuild::Movie m;
        c.change(m);
        Bytes bytes = m.bytes();
        if (c.patch)
            c.patch(bytes);
        int error = 0;
        const std::string path = dir.file("bad.mov");
        // The capture spans just the first open, so the log holds that reader's lines and not
        // those of the parser opened further down.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(openBuilt(path, bytes, error));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, c.error);
        if (!c.logged.empty()) {
            EXPECT_NE(log.find("movie table " + c.logged + " refused"), std::string::npos) << log;
        }
        auto parser = openFile(path);
        // The parser above the reader folds the different error numbers into one status.
        EXPECT_EQ(parser.status, Errors::FileFormatError);
        // The same bytes through the in-memory reader (what the fuzz driver uses).
        EXPECT_FALSE(QMX::QT::Movie::openBytes(bytes.data(), bytes.size()));
    }
}

TEST(QuickTimeMovie, SampleEntryExtensionsAndCodedWidths)
{
    TempDir dir;
    struct {
        const char* type;
        uint16_t width, height;
        Bytes extensions;
        // The width the reader is expected to report, where it differs from the shown one in the
        // entry: 'dvh5' is shown 1920 wide and coded 1440 wide, 'dvh6' 1280. The 'dvhp' row agrees
        // with its pixel shape too: 960 * 4 / 3 = 1280.
        uint16_t codedWidth;
        // Field orders as the reader numbers them. In these rows 'fiel' {2, 9} gives 2 and 1, {2,
        // 14} gives 1 and 2, and a single field gives 0 and 0. Without the extension the values
        // come from the picture: 3 and 3 for 720 lines, 1 and 1 for 576.
        int temporal, spatial;
        uint32_t hSpacing;
    } cases[] = {
        {"dvhp", 1280, 720, qtbuild::atom("pasp", {0, 0, 0, 4, 0, 0, 0, 3}), 960, 3, 3, 4},
        {"dvh5", 1920, 1080, qtbuild::atom("fiel", {2, 9}), 1440, 2, 1, 0},
        {"dvh6", 1920, 1080, qtbuild::atom("fiel", {2, 14}), 1280, 1, 2, 0},
        {"apch", 1920, 1080, qtbuild::atom("fiel", {1, 0}), 1920, 0, 0, 0},
        {"2vuy", 720, 576, Bytes(), 720, 1, 1, 0}, // no 'fiel': 576 lines are top field first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        qtbuild::Movie m;
        m.sampleType = c.type;
        m.width = c.width;
        m.height = c.height;
        m.extensions = c.extensions;
        int error = -1;
        auto movie = openBuilt(dir.file("x.mov"), m.bytes(), error);
        ASSERT_TRUE(movie) << error;
        const auto& v = *movie->videoTracks[0];
        EXPECT_EQ(v.width, c.codedWidth);
        EXPECT_EQ(v.temporalOrder, c.temporal);
        EXPECT_EQ(v.spatialOrder, c.spatial);
        EXPECT_EQ(v.hSpacing, c.hSpacing);
        // Bytes 32 and 33 are the width's place in a sample description: 8 bytes of size and type,
        // 8 up to the reference index, then 16 more. Whoever is handed this copy must see the same
        // width as v.width, not the shown one the file stores.
        EXPECT_EQ(v.description[32] << 8 | v.description[33], c.codedWidth) << "the copy carries the coded width";
    }
}

TEST(QuickTimeMovie, FourCharacterCodeTexts)
{
    // A code made of printable characters is shown as text in quotes. One with other bytes, here
    // two leading zeros, is shown as hexadecimal and decimal, so a log line stays readable.
    EXPECT_STREQ(QMX::Core::fourCCText(com::fourcc("text")), "'text'");
    EXPECT_STREQ(QMX::Core::fourCCText(0x1234), "0x1234 (4660)");
}

// ---- ffmpeg-made movies ----------------------------------------------------------------

TEST(QuickTimeParser, FfmpegMoviesParseToWhatFfprobeReports)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    // The use_metadata_tags flag makes ffmpeg write these names as keys in the movie's metadata
    // instead of dropping the ones it has no fixed atom for. Each value differs, so fields read
    // into the wrong place would show.
    const std::string meta = "-movflags use_metadata_tags -metadata com.apple.proapps.reel=Reel7 "
                             "-metadata com.apple.proapps.scene=Scene2 -metadata com.apple.proapps.shot=Shot3 "
                             "-metadata com.apple.proapps.angle=4 -metadata com.apple.proapps.logNote=Note ";
    struct Case {
        const char* name;
        std::string args;
        // A codec of 0 means the movie is expected to have no such track. For fieldOrder, 0 is not
        // given, 1 progressive, 2 top field first and 3 bottom field first, matching the map of
        // ffprobe's names below.
        uint32_t imageCodec, fieldOrder, audioCodec;
        bool bigEndian;
        const char* timecode; // expected start timecode text
        bool metadata;
    } cases[] = {
        {"uyvy_bff.mov",
         "-f lavfi -i testsrc2=s=720x486:r=30000/1001 -frames:v 2 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy "
         "-field_order bb",
         image2vuy, 3, 0, false, "00:00:00:00", false},
        {"v210_tff.mov",
         "-f lavfi -i testsrc2=s=720x576:r=25 -frames:v 2 -c:v v210 -field_order tt -timecode 10:00:00:00", imageV210,
         2, 0, false, "10:00:00:00", false},
        {"mjpeg_pcm24.mov",
         "-f lavfi -i testsrc2=s=640x360:r=25 -f lavfi -i sine=r=48000 -t 0.2 -c:v mjpeg -c:a pcm_s24le -ac 2 "
         "-timecode 01:00:00:00 " +
             meta,
         imageJpeg, 1, audioPcm24, false, "01:00:00:00", true},
        {"h264_aac_mono.mp4",
         "-f lavfi -i testsrc2=s=320x240:r=25 -f lavfi -i sine=r=44100 -t 0.48 -c:v libx264 -g 12 -bf 2 "
         "-pix_fmt yuv420p -c:a aac -ac 1 -timecode 01:00:00:00",
         imageH264, 0, audioAac, false, "01:00:00:00", false},
        {"h264_aac_stereo.mov",
         "-f lavfi -i testsrc2=s=320x240:r=50 -f lavfi -i sine=r=48000 -t 0.3 -c:v libx264 -g 12 -bf 2 "
         "-pix_fmt yuv420p -c:a aac -ac 2",
         imageH264, 0, audioAac, false, "00:00:00:00", false},
        {"pcm16be.mov", "-f lavfi -i sine=r=48000 -t 0.5 -c:a pcm_s16be -ac 2", 0, 0, audioPcm16, true, "00:00:00:00",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(makeMovie(c.args, path));
        Opened o = openFile(path);
        ASSERT_EQ(o.status, Errors::Success);
        const MediaFormat f = o.parser->mediaFormat();
        EXPECT_EQ(f.container, std::string(c.name).find(".mp4") != std::string::npos ? containerMp4 : containerMov);
        EXPECT_EQ(f.image.codec, c.imageCodec);
        EXPECT_EQ(f.audio.codec, c.audioCodec);
        // The sound-only movie has no picture stream, so asking ffprobe for one would give an
        // empty map and at() would throw.
        if (c.imageCodec) {
            Fields v = probeStream(path, "v:0");
            EXPECT_EQ(tagOf(f.image.fourCC), v.at("codec_tag_string"));
            EXPECT_EQ(std::to_string(f.image.width), v.at("width"));
            EXPECT_EQ(std::to_string(f.image.height), v.at("height"));
            const std::string rate = v.at("r_frame_rate");
            const int64_t num = std::stoll(rate.substr(0, rate.find('/')));
            const int64_t den = std::stoll(rate.substr(rate.find('/') + 1));
            // Compares the two rates by multiplying crosswise, because the same rate can be
            // written in different units: 25/1 and 12800/512 are equal, as 25 * 512 = 12800 * 1.
            EXPECT_EQ(f.frameDurationScale * den, f.frameDuration * num) << rate;
            EXPECT_EQ(std::to_string(o.store->clipFrameCount()), v.at("nb_frames"));
            // ffprobe may leave the field out; the empty text then matches no name in the map, and
            // only the table's own expectation is checked.
            const std::string order = v.count("field_order") ? v.at("field_order") : std::string();
            EXPECT_EQ(f.image.fieldOrder, c.fieldOrder) << order;
            const std::map<std::string, uint32_t> orders = {{"progressive", 1}, {"tt", 2}, {"bb", 3}};
            // Without a 'fiel' extension the movie gives no field order (ffprobe reads the bitstream).
            if (c.fieldOrder && orders.count(order)) {
                EXPECT_EQ(f.image.fieldOrder, orders.at(order));
            }
        }
        if (c.audioCodec) {
            const Fields a = probeStream(path, "a:0");
            EXPECT_EQ(std::to_string(f.audio.sampleRate), a.at("sample_rate"));
            EXPECT_EQ(std::to_string(f.audio.channelCount), a.at("channels"));
            EXPECT_EQ(f.audio.bigEndian, c.bigEndian);
        }
        // Movies made without a timecode option are expected to start at zero, so this line checks
        // both the timecode track and its absence.
        EXPECT_EQ(u8(o.store->startTimeCodeText()), c.timecode);
        if (c.metadata) {
            EXPECT_EQ(o.store->tapeName(), u"Reel7");
            EXPECT_EQ(o.store->scene(), u"Scene2");
            EXPECT_EQ(o.store->shotName(), u"Shot3");
            // The angle given to ffmpeg is expected as the shot number, and the log note below as
            // the description; the names differ between the movie's keys and the clip's fields.
            EXPECT_EQ(o.store->shotNumber(), u"4");
            EXPECT_EQ(o.store->description(), u"Note");
        }
    }
}

TEST(QuickTimeParser, ByteRangesAndDisplayOrderEqualFfprobePackets)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    // The same streams in both containers, so a difference in how one of them lays out its tables
    // or sound description shows up here.
    for (const char* name : {"gop.mp4", "gop.mov"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        ASSERT_TRUE(makeMovie("-f lavfi -i testsrc2=s=320x240:r=25 -f lavfi -i sine=r=48000 -t 1.2 -c:v libx264 "
                              "-g 12 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2",
                              path));
        Opened o = openFile(path);
        ASSERT_EQ(o.status, Errors::Success);
        const MediaFormat f = o.parser->mediaFormat();
        ASSERT_EQ(f.image.codec, imageH264);
        // The sources are given to ffmpeg with the pictures first, so stream 0 is the video and
        // stream 1 the sound.
        std::vector<Fields> video, audio;
        for (auto& p : probe(path, "-show_entries packet=stream_index,pts,size,pos,flags"))
            (p["stream_index"] == "0" ? video : audio).push_back(p);
        ASSERT_EQ(int64_t(video.size()), o.store->clipFrameCount());
        // Frame n of a group read is the n-th packet in file (decode) order,
        // its display index ffprobe's presentation time in frames.
        for (int64_t n = 0; n < int64_t(video.size()); ++n) {
            // The last argument of readVideo chooses the kind of read: 0 asks for the single frame
            // at that time, and 1, used further down, for the whole group around it.
            ReadResult r;
            o.parser->readVideo(MediaTime(n * f.frameDuration, f.frameDurationScale), r, 0);
            ASSERT_EQ(r.status, 0u);
            ASSERT_EQ(r.offsets.size(), 1u);
            EXPECT_EQ(r.offsets[0], std::stoll(video[size_t(n)]["pos"])) << n;
            EXPECT_EQ(r.sizes[0], std::stoul(video[size_t(n)]["size"])) << n;
            // ffprobe gives times in the track's own units, which are also those of frameDuration
            // here, so index times duration is the presentation time. With B-frames the indexes do
            // not rise along with n.
            EXPECT_EQ(r.displayIndexes[0] * f.frameDuration, std::stoll(video[size_t(n)]["pts"])) << n;
        }
        // A group read in the middle of the second group returns it whole.
        ReadResult g;
        // With a key frame every 12 pictures, number 16 lies in the group that runs from 12 to 23.
        // Asking for its middle shows that the read goes back to the group's start.
        o.parser->readVideo(MediaTime(16 * f.frameDuration, f.frameDurationScale), g, 1);
        ASSERT_EQ(g.status, 0u);
        EXPECT_EQ(g.groupStart, 12);
        EXPECT_EQ(g.groupLength, 12u);
        ASSERT_EQ(g.offsets.size(), 12u);
        EXPECT_EQ(g.offsets[0], std::stoll(video[12]["pos"]));
        // ffprobe marks key frames with a leading K; this confirms the encoder really put one at
        // 12, on which the expected group rests.
        EXPECT_EQ(video[12]["flags"].substr(0, 1), "K");
        // Decoding order shuffles the display indexes inside a group, so they are sorted first.
        // The group is closed if they are then exactly 12 to 23, with none missing, repeated or
        // borrowed from a neighbour.
        std::vector<int64_t> shown = g.displayIndexes;
        std::sort(shown.begin(), shown.end());
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(shown[size_t(i)], 12 + i);
        // Past the last frame.
        ReadResult past;
        // The frames are numbered from 0, so a time of size() frames is the first one outside the
        // clip: 30 for a clip of 30.
        o.parser->readVideo(MediaTime(int64_t(video.size()) * f.frameDuration, f.frameDurationScale), past, 0);
        EXPECT_EQ(past.status, uint32_t(Errors::ReadFailed));

        // AAC packets by their presentation time (the encoder's priming packet comes first).
        std::map<int64_t, Fields> byTime;
        for (auto& p : audio)
            byTime[std::stoll(p["pts"])] = p;
        int checked = 0;
        for (const auto& entry : byTime) {
            // The priming packet has a negative time, before the start of the clip, and cannot be
            // asked for.
            if (entry.first < 0)
                continue;
            ReadResult r;
            o.parser->readAudio(MediaTime(entry.first, f.audio.sampleRate), r);
            if (r.status == uint32_t(Errors::ReadFailed))
                break; // the track ends before the last packet
            ASSERT_EQ(r.status, 0u) << entry.first;
            EXPECT_EQ(r.offsets[0], std::stoll(entry.second.at("pos"))) << entry.first;
            EXPECT_EQ(r.sizes[0], std::stoul(entry.second.at("size"))) << entry.first;
            // An AAC packet decodes to 1024 samples per channel, so a read made at a packet's
            // start covers that many.
            EXPECT_EQ(r.count, 1024u);
            ++checked;
        }
        // The loop leaves quietly at the first failed read, so this count is what keeps a reader
        // that fails early from passing. At 48 kHz, 1.2 s of sound is about 56 packets.
        EXPECT_GT(checked, 40);
        std::shared_ptr<IBuffer> esds;
        ASSERT_TRUE(o.parser->audioCodecConfig(esds));
        EXPECT_EQ(esds->data[4], 3) << "the payload starts with version and flags, then the ES_Descriptor tag";
        VideoDecoderSetup setup;
        ASSERT_TRUE(o.parser->videoDecoderSetup(setup));
        ASSERT_TRUE(setup.usable());
        EXPECT_EQ(setup.parameterSets->data[0], 1) << "avcC configuration version";
        // The set-up carries the first frame along with the parameter sets, and its size must be
        // that of the first packet in the file.
        EXPECT_EQ(setup.firstSample->size, std::stoul(video[0]["size"]));
    }
}

// A movie cut without re-encoding starts with empty edits and its media in
// the middle of a group: the clip starts with the first picture shown, the
// sound stands against it as the two tracks' edits place them, and pictures
// and sound packets lie where ffprobe finds them.
TEST(QuickTimeParser, EditListsOfACutMovie)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string whole = dir.file("whole.mp4"), cut = dir.file("cut.mp4");
    ASSERT_TRUE(makeMovie("-f lavfi -i testsrc=s=64x48:r=25 -f lavfi -i sine=r=48000 -t 2 -c:v libx264 -g 12 -bf 2 "
                          "-pix_fmt yuv420p -c:a aac -ac 2",
                          whole));
    // Placed after the input, -ss drops packets up to 0.52 s, and copied pictures can only begin
    // at a key frame. With a group of 12 at 25 a second that is picture 24, at 0.96 s, so the
    // pictures start 0.44 s into the new movie while the sound starts almost at once.
    ASSERT_TRUE(makeMovie("-i '" + whole + "' -ss 0.52 -c copy", cut));
    Opened o = openFile(cut);
    ASSERT_EQ(o.status, Errors::Success);
    const MediaFormat f = o.parser->mediaFormat();
    ASSERT_EQ(f.image.codec, imageH264);
    std::vector<Fields> video, audio;
    for (auto& p : probe(cut, "-show_entries packet=stream_index,pts,size,pos"))
        (p["stream_index"] == "0" ? video : audio).push_back(p);
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    // Packets come in decoding order, so the first one need not be the first shown; the smallest
    // time is searched for instead.
    int64_t firstPicture = INT64_MAX;
    for (auto& p : video)
        firstPicture = std::min<int64_t>(firstPicture, std::stoll(p["pts"]));
    for (int64_t n = 0; n < int64_t(video.size()); ++n) {
        ReadResult r;
        o.parser->readVideo(MediaTime(n * f.frameDuration, f.frameDurationScale), r, 0);
        ASSERT_EQ(r.status, 0u) << n;
        EXPECT_EQ(r.offsets[0], std::stoll(video[size_t(n)]["pos"])) << n;
        // The clip counts from its first picture shown, ffprobe from the start of the movie with
        // its empty edits. Taking off firstPicture brings ffprobe's times into the clip's count.
        EXPECT_EQ(r.displayIndexes[0] * f.frameDuration, std::stoll(video[size_t(n)]["pts"]) - firstPicture) << n;
    }
    // The sound packets from the first picture on, each at its own time
    // (the sound starts 427 ms before the first picture: the clip does not hold that part).
    const std::string base = probe(cut, "-select_streams v:0 -show_entries stream=time_base")[0].at("time_base");
    // The time base reads "1/N", and N turns the picture's time into sound samples: 0.44 s is
    // 21120 samples at 48 kHz. The first sound packet is at 624, which leaves the 20496 expected
    // below.
    const int64_t pictureStart = firstPicture * f.audio.sampleRate / std::stoll(base.substr(base.find('/') + 1));
    EXPECT_EQ(pictureStart - std::stoll(audio.front()["pts"]), 20496) << "0.440 s - 0.013 s at 48 kHz";
    EXPECT_EQ(dynamic_cast<FileParserQT&>(*o.parser).soundOffset(), 20496);
    int checked = 0;
    for (auto& p : audio) {
        // Clip time of the packet, counted in samples from the first picture. Negative values
        // belong to the sound that comes before the clip.
        const int64_t at = std::stoll(p["pts"]) - pictureStart;
        if (at < 0)
            continue;
        ReadResult r;
        o.parser->readAudio(MediaTime(at, f.audio.sampleRate), r);
        // A failed read ends the loop only after at least one packet was found. Failing on the
        // very first one falls through to the status check and is reported.
        if (r.status == uint32_t(Errors::ReadFailed) && checked > 0)
            break; // the edit ends before the last packet
        ASSERT_EQ(r.status, 0u) << at;
        EXPECT_EQ(r.offsets[0], std::stoll(p["pos"])) << at;
        // The read is made exactly at a packet's start, so no decoded samples come before the
        // wanted one.
        EXPECT_EQ(r.leadingSamples, 0u) << at;
        ++checked;
    }
    EXPECT_GT(checked, 30);
}

// The clip starts with its first picture; the sound read at a picture's
// clip time is the sound ffmpeg plays with that picture, whatever empty
// edits delay either track: the AAC packet whose span holds the picture's
// presentation time (with the samples before it counted as leading), the PCM
// sample at it, or silence up to where a later sound begins.
TEST(QuickTimeParser, SoundAtEachPictureIsWhatFfmpegPlaysWithIt)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string h264 = "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p ";
    const std::string sources = "-f lavfi -i testsrc=s=64x48:r=25 ";
    const std::string aacWhole = dir.file("whole.mp4"), pcmWhole = dir.file("whole.mov");
    ASSERT_TRUE(makeMovie(sources + "-f lavfi -i sine=r=48000 -t 2 " + h264 + "-c:a aac -ac 2", aacWhole));
    ASSERT_TRUE(makeMovie(sources + "-f lavfi -i sine=r=48000 -t 2 " + h264 + "-c:a pcm_s16le -ac 2", pcmWhole));
    // The offset applies to the input that follows it, so it delays the sine by 0.3 s and leaves
    // the pictures alone.
    const std::string late = sources + "-itsoffset 0.3 -f lavfi -i sine=r=48000 -t 2 ";
    struct Case {
        const char* name;
        std::string args;
    } cases[] = {
        // Cut inside a group: pictures from the next key frame (0.44 s), sound from 0.013 s.
        {"cut.mp4", "-i '" + aacWhole + "' -ss 0.52 -c copy"},
        {"cut.mov", "-i '" + pcmWhole + "' -ss 0.52 -c copy"},
        // Sound delayed further than the pictures: silence first.
        {"late.mp4", late + h264 + "-c:a aac -ac 2"},
        {"late.mov", late + "-c:v mjpeg -pix_fmt yuvj420p -c:a pcm_s16le -ac 2"},
        // No empty edits (the encoder's priming in the sound's edit), and no edit lists at all.
        {"plain.mp4", sources + "-f lavfi -i sine=r=48000 -t 1 " + h264 + "-c:a aac -ac 2"},
        {"noedits.mp4", sources + "-f lavfi -i sine=r=48000 -t 1 " + h264 + "-c:a aac -ac 2 -use_editlist 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(makeMovie(c.args, path));
        Opened o = openFile(path);
        ASSERT_EQ(o.status, Errors::Success);
        const MediaFormat f = o.parser->mediaFormat();
        ASSERT_NE(f.image.codec, 0u);
        ASSERT_NE(f.audio.codec, 0u);
        const bool aac = f.audio.codec == audioAac;
        // Two channels of 16-bit samples: the bytes of one PCM sample frame. It is used for the
        // PCM cases only, since a position inside an AAC packet has no byte offset.
        const int64_t rate = f.audio.sampleRate, frameBytes = 2 * 2;
        struct Packet {
            int64_t pts, duration, pos, size;
        };
        std::vector<Packet> video, audio;
        for (auto& p : probe(path, "-show_entries packet=stream_index,pts,duration,size,pos"))
            (p["stream_index"] == "0" ? video : audio)
                .push_back(
                    {std::stoll(p["pts"]), std::stoll(p["duration"]), std::stoll(p["pos"]), std::stoll(p["size"])});
        ASSERT_FALSE(video.empty());
        ASSERT_FALSE(audio.empty());
        // The checks below take the first element as the earliest sound, which needs the packets
        // in order of time and not in the file's order.
        std::sort(audio.begin(), audio.end(), [](const Packet& a, const Packet& b) { return a.pts < b.pts; });
        const std::string base = probe(path, "-select_streams v:0 -show_entries stream=time_base")[0].at("time_base");
        const int64_t videoScale = std::stoll(base.substr(base.find('/') + 1));
        // Makes a picture last a whole number of samples, 1920 at 48 kHz, so converting between
        // the two time scales loses nothing to rounding.
        ASSERT_EQ(rate % 25, 0);

        int sounding = 0, silent = 0;
        for (size_t n = 0; n < video.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "picture " << n);
            ReadResult v;
            o.parser->readVideo(MediaTime(int64_t(n) * f.frameDuration, f.frameDurationScale), v, 0);
            ASSERT_EQ(v.status, 0u);
            ASSERT_EQ(v.offsets[0], video[n].pos);
            // Where ffmpeg shows this picture, in sound samples, and the clip time we show it at.
            const int64_t shown = video[n].pts * rate / videoScale;
            // The clip time comes from the display index and not from n, because frame n in file
            // order may be shown earlier or later than n-th.
            const MediaTime at = MediaTime(v.displayIndexes[0] * f.frameDuration, f.frameDurationScale);
            ReadResult a;
            o.parser->readAudio(at, a);
            // The span is closed at its start and open at its end, so a picture that falls right
            // on a boundary belongs to the later packet, which is the one that sounds from that
            // moment.
            const auto holder = std::find_if(audio.begin(), audio.end(), [&](const Packet& p) {
                return p.pts <= shown && shown < p.pts + p.duration;
            });
            if (shown < audio.front().pts) {
                // Silence up to the first sound, then the first packet from its start.
                int64_t total = 0, t = at.inScale(rate);
                // Silence is a successful read with a count and no byte ranges. The reader may
                // give it in several pieces, so the loop steps on by each count until a range
                // appears; the check for a count above 0 and the guard keep it from running for
                // ever.
                for (int guard = 0; a.status == 0 && a.offsets.empty() && guard < 1000; ++guard) {
                    ASSERT_GT(a.count, 0u);
                    total += a.count;
                    t += a.count;
                    o.parser->readAudio(MediaTime(t, rate), a);
                }
                ASSERT_EQ(a.status, 0u);
                // The pieces must add up to the exact gap. With sound that begins at sample 14400
                // and a picture shown at 5760, that is 8640 samples of silence.
                EXPECT_EQ(total, audio.front().pts - shown);
                EXPECT_EQ(a.offsets[0], audio.front().pos);
                EXPECT_EQ(a.leadingSamples, 0u);
                ++silent;
                continue;
            }
            if (holder == audio.end())
                break; // past the last sound
            // The reader ends with the track's edit, which can lie before the end of the last
            // packet, so near the end ffprobe still names a holder where the reader has nothing
            // left.
            if (a.status == uint32_t(Errors::ReadFailed))
                break; // the sound's edit ends inside its last packet
            ASSERT_EQ(a.status, 0u);
            ASSERT_FALSE(a.offsets.empty());
            if (aac) {
                EXPECT_EQ(a.offsets[0], holder->pos);
                EXPECT_EQ(a.sizes[0], uint32_t(holder->size));
                // A packet can only be decoded from its start, so the read gives the whole packet
                // and says how many samples to skip. For a picture at sample 1920 in a packet that
                // starts at 1024, that is 896.
                EXPECT_EQ(a.leadingSamples, uint32_t(shown - holder->pts));
            } else {
                // PCM can be entered at any sample, so the offset itself moves: 896 samples into a
                // packet is 3584 bytes, and nothing is left to skip.
                EXPECT_EQ(a.offsets[0], holder->pos + (shown - holder->pts) * frameBytes);
                EXPECT_EQ(a.leadingSamples, 0u);
            }
            ++sounding;
        }
        // Guards against the early exits above: a reader whose sound ended after a few pictures
        // would otherwise pass.
        EXPECT_GT(sounding, 15);
        if (std::string(c.name).find("late") == 0) {
            // At 25 pictures a second, 0.3 s of delay covers the pictures from 0 to 7, which must
            // have met silence.
            EXPECT_GE(silent, 7);
        }
    }
}

// An empty edit after the sound (here the two edits of a delayed sound
// track swapped) reads as silence up to the movie's end, then the track ends.
TEST(QuickTimeParser, EmptyEditAfterTheSoundReadsAsSilence)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string path = dir.file("tail.mov");
    ASSERT_TRUE(makeMovie("-f lavfi -i testsrc=s=64x48:r=25 -itsoffset 0.3 -f lavfi -i sine=r=48000 -t 2 -c:v mjpeg "
                          "-pix_fmt yuvj420p -c:a pcm_s16le -ac 2",
                          path));
    Bytes bytes = readFile(path);
    // Collects the position just behind each 'elst' type. From there come 4 bytes of version and
    // flags and 4 of the entry count, so the entries begin 8 bytes on.
    std::vector<size_t> lists;
    for (size_t i = 4; i + 32 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "elst", 4) == 0)
            lists.push_back(i + 4);
    ASSERT_EQ(lists.size(), 2u) << "the pictures' and the sound's";
    uint8_t* entries = &bytes[lists[1] + 8];
    // Checks the layout before the bytes are changed. If ffmpeg wrote another number of edits or
    // another order, the test stops here and does not swap the wrong bytes.
    ASSERT_EQ(QMX::Util::readBE32(entries - 4), 2u);
    ASSERT_EQ(QMX::Util::readBE32(entries), 300u) << "[empty 300 ms][sound 1707 ms]";
    // A version-0 entry is 12 bytes: duration, media time and rate. Swapping the two whole entries
    // keeps the atom's size and the track's total length, and puts the sound before the empty
    // edit.
    std::swap_ranges(entries, entries + 12, entries + 12);
    writeFile(path, bytes);

    Opened o = openFile(path);
    ASSERT_EQ(o.status, Errors::Success);
    ReadResult r;
    o.parser->readAudio(MediaTime(0, 48000), r);
    ASSERT_EQ(r.status, 0u);
    ASSERT_EQ(r.offsets.size(), 1u) << "the sound from the start";
    // The sound's edit lasts 1707 units of 1 ms, and a millisecond is 48 samples, so the empty
    // edit now begins at sample 81936.
    int64_t t = 1707 * 48, silence = 0;
    for (int guard = 0; guard < 100; ++guard) {
        o.parser->readAudio(MediaTime(t, 48000), r);
        if (r.status != 0)
            break;
        // A piece of silence carries a count but no byte range.
        EXPECT_TRUE(r.offsets.empty()) << t;
        ASSERT_GT(r.count, 0u);
        silence += r.count;
        t += r.count;
    }
    // The loop may also end by its guard; this makes sure it ended because the track did.
    EXPECT_EQ(r.status, uint32_t(Errors::ReadFailed));
    // The whole empty edit must come back as silence, 14400 samples, neither cut short nor run on
    // past the movie's end.
    EXPECT_EQ(silence, 300 * 48);
}

// Movie fragments are not followed: such a file is refused as unsupported,
// not opened as an empty clip.
TEST(QuickTimeParser, FragmentedMoviesAreRefused)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string path = dir.file("fragments.mp4");
    // These flags write a movie atom without samples and put the pictures into fragments, one from
    // each key frame. A reader that looked at the movie atom alone would find a track of no
    // frames.
    ASSERT_TRUE(makeMovie("-f lavfi -i testsrc=s=64x48:r=25 -t 1 -c:v libx264 -g 5 -pix_fmt yuv420p "
                          "-movflags frag_keyframe+empty_moov",
                          path));
    Opened o = openFile(path);
    EXPECT_EQ(o.status, Errors::Unsupported);
    // The parser object is still there after a refusal, and its format must not name a codec that
    // could be taken for a usable clip.
    EXPECT_EQ(o.parser->mediaFormat().image.codec, 0u);
}

TEST(QuickTimeParser, PcmInSeveralTracksAndMismatchedTracks)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string two = dir.file("two_mono.mov");
    // Two mono tracks at one rate and of one sample format, which the parser is to present as a
    // single stereo sound.
    ASSERT_TRUE(makeMovie("-f lavfi -i sine=f=440:r=48000 -f lavfi -i sine=f=880:r=48000 -t 1.5 -map 0 -map 1 "
                          "-c:a pcm_s16le -ac 1",
                          two));
    Opened o = openFile(two);
    ASSERT_EQ(o.status, Errors::Success);
    MediaFormat f = o.parser->mediaFormat();
    EXPECT_EQ(f.audio.codec, audioPcm16);
    EXPECT_EQ(f.audio.channelCount, 2u);
    EXPECT_FALSE(f.audio.bigEndian);
    const auto packets = probe(two, "-show_entries packet=stream_index,pos,size");
    ReadResult r;
    o.parser->readAudio(MediaTime(0, 48000), r);
    ASSERT_EQ(r.status, 0u);
    // One byte range per track: the two channels lie apart in the file, so whoever reads them has
    // to interleave them.
    ASSERT_EQ(r.offsets.size(), 2u);
    EXPECT_EQ(r.sizes[0], r.sizes[1]);
    // Each range is mono 16-bit, two bytes a sample, and count is the number of samples in one
    // channel, not the sum over both ranges.
    EXPECT_EQ(r.sizes[0], r.count * 2);
    EXPECT_LE(r.count, 48000u);
    // Each range starts where ffprobe's first packet of its track lies.
    for (int track = 0; track < 2; ++track)
        for (const auto& p : packets)
            if (p.at("stream_index") == std::to_string(track)) {
                EXPECT_EQ(r.offsets[size_t(track)], std::stoll(p.at("pos")));
                break;
            }
    MediaTime d;
    ASSERT_EQ(o.parser->duration(d), Errors::Success);
    // 1.5 s at 48 kHz.
    EXPECT_EQ(d.inScale(48000), 72000);

    const std::string mixed = dir.file("mixed.mov");
    ASSERT_TRUE(makeMovie("-f lavfi -i sine=r=48000 -f lavfi -i sine=r=44100 -t 0.5 -map 0 -map 1 -c:a pcm_s16le "
                          "-ac 1",
                          mixed));
    Opened m = openFile(mixed);
    // Differing tracks are no error for the file: it still opens, and only its sound is left out.
    ASSERT_EQ(m.status, Errors::Success);
    EXPECT_EQ(m.parser->mediaFormat().audio.codec, 0u) << "tracks of different rates give no sound";
}

TEST(QuickTimeParser, QuickTimeCodingsNeedAForeignDecompressor)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string path = dir.file("hq.mov");
    ASSERT_TRUE(makeMovie("-f lavfi -i testsrc2=s=1920x1080:r=25 -frames:v 1 -c:v prores_ks -profile:v 3", path));
    ASSERT_TRUE(startQuickTime());
    namespace qt = codeckit::qt;
    // Registered components are shared by later opens, so the test starts from an empty list and
    // not from what ran before it. It ends with the defaults registered.
    qt::clearComponents();
    EXPECT_EQ(openFile(path).status, Errors::Unsupported) << "none installed";
    qt::ComponentDescription own;
    own.type = com::fourcc("imdc");
    own.subType = com::fourcc("apch");
    // A decompressor for the right type exists now, but under the maker code that the parser must
    // not count as a foreign one, so the file stays refused.
    own.manufacturer = com::fourcc("QVNT");
    qt::registerComponent(own);
    EXPECT_EQ(openFile(path).status, Errors::Unsupported) << "only the maker's own";
    qt::registerDefaultComponents();
    Opened o = openFile(path);
    ASSERT_EQ(o.status, Errors::Success);
    EXPECT_EQ(o.parser->mediaFormat().image.codec, imageProRes422HQ);
    EXPECT_EQ(o.parser->mediaFormat().image.fourCC, com::fourcc("apch"));
    std::shared_ptr<IBuffer> description;
    ASSERT_TRUE(o.parser->videoCodecConfig(description));
    // The configuration handed out is the sample description with its header: four bytes of size
    // come first, then the type.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(description->data + 4), 4), "apch");
}

// Every linear PCM sound description ffmpeg writes (its sample entry type,
// version, format flags, sample size and channel layout): the sound is read
// sample for sample as ffmpeg decodes it, or left out with the reason while
// the pictures still open.
TEST(QuickTimeParser, SoundDescriptionsReadAsFfmpegDecodesThemOrLeftOut)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    struct Case {
        const char* what;
        std::string sound; // codec, rate and channels as ffmpeg options
        // The value 0 means that the movie must open with its pictures and no sound, with reason
        // found in the log.
        uint32_t codec;    // 0: left out
        bool bigEndian;
        const char* reason;
    } cases[] = {
        {"'sowt' 16-bit", "-c:a pcm_s16le -ar 48000 -ac 2", audioPcm16, false, ""},
        {"'twos' 16-bit", "-c:a pcm_s16be -ar 48000 -ac 2", audioPcm16, true, ""},
        {"'in24' little-endian", "-c:a pcm_s24le -ar 48000 -ac 2", audioPcm24, false, ""},
        {"'in24' big-endian", "-c:a pcm_s24be -ar 48000 -ac 2", audioPcm24, true, ""},
        {"'in32' little-endian", "-c:a pcm_s32le -ar 48000 -ac 2", audioPcm32, false, ""},
        {"'in32' big-endian", "-c:a pcm_s32be -ar 48000 -ac 1", audioPcm32, true, ""},
        {"'raw ' unsigned 8-bit", "-c:a pcm_u8 -ar 48000 -ac 2", audioPcm8, false, ""},
        {"signed 8-bit", "-c:a pcm_s8 -ar 48000 -ac 2", 0, false, "signed 8-bit"},
        {"'fl32'", "-c:a pcm_f32le -ar 48000 -ac 2", 0, false, "'fl32'"},
        {"'fl64'", "-c:a pcm_f64be -ar 48000 -ac 2", 0, false, "'fl64'"},
        // Above 65535 Hz ffmpeg writes 'lpcm' descriptions whose flags tell.
        {"'lpcm' 16-bit little-endian", "-c:a pcm_s16le -ar 96000 -ac 2", audioPcm16, false, ""},
        {"'lpcm' 24-bit big-endian", "-c:a pcm_s24be -ar 96000 -ac 2", audioPcm24, true, ""},
        {"'lpcm' 32-bit little-endian", "-c:a pcm_s32le -ar 96000 -ac 2", audioPcm32, false, ""},
        {"'lpcm' unsigned 8-bit", "-c:a pcm_u8 -ar 96000 -ac 2", audioPcm8, false, ""},
        {"'lpcm' float", "-c:a pcm_f32le -ar 96000 -ac 2", 0, false, "floating-point"},
        {"'lpcm' double", "-c:a pcm_f64le -ar 96000 -ac 2", 0, false, "floating-point"},
        // Six channels: layouts by tag or by bitmap.
        {"5.1 by bitmap", "-c:a pcm_s16le -ar 48000 -af aformat=channel_layouts='5.1'", audioPcm16, false, ""},
        {"5.1 by tag", "-c:a pcm_s16le -ar 48000 -af aformat=channel_layouts='5.1(side)'", audioPcm16, false, ""},
        {"six channels in another layout", "-c:a pcm_s16le -ar 48000 -af aformat=channel_layouts=6.0", 0, false,
         "layout"},
        {"hexagonal", "-c:a pcm_s24le -ar 48000 -af aformat=channel_layouts=hexagonal", 0, false, "layout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("sound.mov");
        ASSERT_TRUE(makeMovie("-f lavfi -i testsrc=s=32x16:r=25 -f lavfi -i sine=f=997:r=96000 -t 0.12 -c:v rawvideo "
                              "-pix_fmt uyvy422 -tag:v 2vuy " +
                                  c.sound,
                              path));
        // The reason for leaving the sound out is visible only in the log, so standard error is
        // caught around the open, and the text is also attached to the checks below.
        testing::internal::CaptureStderr();
        Opened o = openFile(path);
        const std::string log = testing::internal::GetCapturedStderr();
        // Success is expected in all these cases, including those without sound: an unreadable
        // sound track must not cost the user the pictures.
        EXPECT_EQ(o.status, Errors::Success) << log;
        const MediaFormat f = o.parser->mediaFormat();
        EXPECT_EQ(f.image.codec, uint32_t(image2vuy)) << "the pictures open whatever the sound";
        EXPECT_EQ(f.audio.codec, c.codec) << log;
        // The checks above have already recorded the failure. Going on would compare samples in a
        // format nobody expected, so the loop moves to the next description.
        if (o.status != Errors::Success || f.audio.codec != c.codec)
            continue;
        if (!c.codec) {
            EXPECT_NE(log.find(c.reason), std::string::npos) << log;
            continue;
        }
        EXPECT_EQ(f.audio.bigEndian, c.bigEndian);
        const auto theirs = ffmpegSamples(path);
        ASSERT_FALSE(theirs.empty());
        // The samples are interleaved, so their number must be a multiple of the channel count.
        EXPECT_EQ(theirs.size() % f.audio.channelCount, 0u);
        // Compares what lies at the byte ranges the parser gives with what ffmpeg decodes, so a
        // wrong byte order, sample size or offset shows. Testing the equality as a bool keeps a
        // failure from printing all the samples.
        EXPECT_TRUE(locatedSamples(*o.parser, path) == theirs);
    }
}

// The rate of a version-0 sound description, patched: a rate of 0 (or below
// one a second) leaves the samples timed by the media's time scale, as
// ffmpeg plays them, instead of a clip whose sound has no rate; any other
// rate plays every sample at that rate, whatever the media's time scale.
TEST(QuickTimeParser, SoundDescriptionRatesReadAsFfmpegPlaysThem)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string good = dir.file("good.mov");
    ASSERT_TRUE(makeMovie("-f lavfi -i testsrc=s=32x16:r=25 -f lavfi -i sine=f=997:r=48000 -t 0.12 -c:v rawvideo "
                          "-pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s16be -ac 2",
                          good));
    const auto original = readFile(good);
    const std::string all(original.begin(), original.end());
    // The description begins with its size, four bytes before the type. If the type is not found,
    // npos less 4 is still a huge number, and the check on the next line stops the test.
    const size_t entry = all.find("twos") - 4;
    ASSERT_LT(entry, all.size());
    auto be32At = [](const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    };
    // In a version-0 sound description the rate is a 16.16 number at byte 32, counted from the
    // size field. Finding 48000 there proves that the place is right before it is overwritten.
    ASSERT_EQ(be32At(original, entry + 32), 48000u << 16);
    const struct {
        const char* what;
        uint32_t fixedRate; // 16.16
        uint32_t expected;
    } cases[] = {
        {"as written", 48000u << 16, 48000},
        {"no rate", 0, 48000},
        {"half a sample a second", 0x8000, 48000},
        // A rate other than the media's time scale: every sample plays, at the description's rate.
        {"44100 Hz in a media of 48000 units a second", 44100u << 16, 44100},
        {"32000 Hz in a media of 48000 units a second", 32000u << 16, 32000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case patches a new copy of the original, so the rates do not depend on the order of
        // the cases.
        auto bytes = original;
        // Writes the number with its highest byte first, by shifts of 24, 16, 8 and 0.
        for (int k = 0; k < 4; ++k)
            bytes[entry + 32 + size_t(k)] = uint8_t(c.fixedRate >> (24 - 8 * k));
        const std::string path = dir.file("rate.mov");
        ASSERT_TRUE(writeFile(path, bytes));
        Opened o = openFile(path);
        ASSERT_EQ(o.status, Errors::Success);
        const MediaFormat f = o.parser->mediaFormat();
        ASSERT_EQ(f.audio.codec, uint32_t(audioPcm16));
        EXPECT_EQ(f.audio.sampleRate, c.expected);
        // Checks the table's expectation against ffprobe as well, so the test fails if ffmpeg
        // treats such a rate differently. The printed value ends with a line break.
        EXPECT_EQ(
            run("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 '" + path + "'"),
            std::to_string(c.expected) + "\n");
        const auto theirs = ffmpegSamples(path);
        ASSERT_FALSE(theirs.empty());
        const auto ours = locatedSamples(*o.parser, path);
        // The number of samples is compared on its own because a reader that converted times
        // between the two rates would drop or repeat some, and the two counts in the message show
        // that.
        EXPECT_EQ(ours.size(), theirs.size()) << "samples";
        EXPECT_TRUE(ours == theirs);
    }
}

// Uncompressed pictures whose pixels are not square ('pasp'): the clip's
// width is the stored one, as ffprobe gives it, and the rows the reader
// declares fit the stored samples; never the shown width, whose rows would
// reach past each stored row.
TEST(QuickTimeParser, UncompressedPicturesOfOtherPixelShapesKeepTheirStoredWidth)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const struct {
        const char* what;
        const char* video;
        uint32_t codec;
    } cases[] = {
        {"'2vuy' shown 16:9", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -aspect 16:9", image2vuy},
        {"'2vuy' shown 1:2", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -aspect 2:3", image2vuy},
        {"'v210' shown 16:9", "-c:v v210 -aspect 16:9", imageV210},
        {"'v210' square", "-c:v v210 -aspect 4:3", imageV210},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("shape.mov");
        // The source is 64x48 throughout. The aspect option changes no stored pixel, just the
        // pixel shape in the movie: shown 16:9, 48 lines would be about 85 pixels wide.
        ASSERT_TRUE(makeMovie(std::string("-f lavfi -i testsrc=s=64x48:r=25 -t 0.12 ") + c.video, path));
        Opened o = openFile(path);
        ASSERT_EQ(o.status, Errors::Success);
        const ImageFormat image = o.parser->mediaFormat().image;
        ASSERT_EQ(image.codec, c.codec);
        EXPECT_EQ(image.width, 64u);
        EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 '" + path + "'"),
                  "64\n");
        // A row must be at least as long as the codec needs for the stored width; more is allowed,
        // since rows may be padded.
        EXPECT_GE(image.bytesPerRow(), rowBytesForImageCodec(image.codec, image.width));
        ReadResult r;
        o.parser->readVideo(MediaTime(0, 25), r, 0);
        ASSERT_EQ(r.status, 0u);
        // Together the declared rows must fit into the sample. For '2vuy' that is 64 * 2 * 48 =
        // 6144 bytes; rows of the shown 85 pixels would need over 8000. The product is formed in
        // 64 bits so that it cannot wrap around and pass by accident.
        EXPECT_LE(uint64_t(image.bytesPerRow()) * image.height, r.sizes[0]);
    }
}

// Picture sizes no frame has, and files that are no movie: refused with
// their reason in the log, never opened as a clip of no size or read and
// decoded as frames of gigabytes.
TEST(QuickTimeParser, DamagedPictureSizesAreRefusedWithTheirReason)
{
    TempDir dir;
    const struct {
        const char* what;
        const char* type;
        uint16_t width, height;
        int status;
        // An empty reason is found in any log, so the good first row goes through the same check
        // as the refused ones.
        const char* reason;
    } cases[] = {
        {"'2vuy' 320x240", "2vuy", 320, 240, Errors::Success, ""},
        {"'2vuy' of width 0", "2vuy", 0, 240, Errors::Unsupported, "no size"},
        {"'2vuy' of height 0", "2vuy", 320, 0, Errors::Unsupported, "no size"},
        {"'2vuy' 65535x65535", "2vuy", 65535, 65535, Errors::Unsupported, "larger than 2 GiB"},
        {"'jpeg' 65535x65535", "jpeg", 65535, 65535, Errors::Unsupported, "larger than 2 GiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qtbuild::Movie m;
        m.sampleType = c.type;
        m.width = c.width;
        m.height = c.height;
        const std::string path = dir.file("sized.mov");
        ASSERT_TRUE(writeFile(path, m.bytes()));
        testing::internal::CaptureStderr();
        Opened o = openFile(path);
        const std::string log = testing::internal::GetCapturedStderr();
        // The builder's sample tables are sound here, so a refusal can only come from the picture
        // size.
        EXPECT_EQ(int(o.status), c.status) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
    const std::string path = dir.file("text.mov");
    // Text in place of atoms: the first four letters read as a size of 0x61616161, far more than
    // the 100 bytes of the file.
    ASSERT_TRUE(writeFile(path, Bytes(100, uint8_t('a'))));
    testing::internal::CaptureStderr();
    Opened o = openFile(path);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.status, Errors::FileFormatError);
    EXPECT_NE(log.find("not a QuickTime or MP4 movie"), std::string::npos) << log;
}

// A sample size in the movie's own table is not taken on trust: the first
// H.264 sample, read for the decoder's set-up, is not given a buffer of
// bytes the file does not hold (here 1 GB of a file of a few hundred).
namespace {
// Atomic, so requests made from more than one thread are still counted correctly.
std::atomic<size_t> largestRequest{0};
// Stands in for the buffer allocator and remembers the largest size asked for, including requests
// that then fail. A size of zero or less gives null.
void* recordingAllocate(int size)
{
    size_t seen = largestRequest.load();
    // Raises the maximum without a lock: a failed exchange loads the current value into seen, and
    // the loop ends once that is no smaller than this request.
    while (size_t(size) > seen && !largestRequest.compare_exchange_weak(seen, size_t(size))) {}
    void* block = nullptr;
    return size > 0 && posix_memalign(&block, 4096, size_t(size)) == 0 ? block : nullptr;
}
} // namespace

TEST(QuickTimeParser, SampleSizesPastTheFileAreNotAllocated)
{
    TempDir dir;
    qtbuild::Movie m;
    m.sampleType = "avc1";
    m.extensions =
        qtbuild::atom("avcC", {1, 0x64, 0, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1E, 1, 0, 2, 0x68, 0xEE});
    // The table is well formed and names 4 samples; only the first size, 0x40000000 or 1 GiB, is
    // untrue. So the movie opens, and the size matters when that sample is to be read.
    m.stszOverride = qtbuild::atom(
        "stsz", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0x40, 0, 0, 0, 0, 0, 0, 120, 0, 0, 0, 90, 0, 0, 0, 110});
    const std::string path = dir.file("huge-sample.mp4");
    ASSERT_TRUE(writeFile(path, m.bytes()));
    testing::internal::CaptureStderr();
    Opened o = openFile(path);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(o.status, Errors::Success) << log;
    // Installed after the open, so that only requests made by the decoder's set-up are counted.
    setBufferAllocator(&recordingAllocate, nullptr);
    largestRequest = 0;
    VideoDecoderSetup setup;
    const bool made = o.parser->videoDecoderSetup(setup);
    // Put back before the checks, so that a failing one cannot leave the recording allocator in
    // place for later tests.
    setBufferAllocator(nullptr, nullptr);
    // The set-up succeeds without the sample: the parameter sets come from 'avcC', and the first
    // sample is left empty, as the next line checks.
    EXPECT_TRUE(made);
    EXPECT_FALSE(setup.firstSample);
    // The limit of 1 MiB lies far above what a file of a few hundred bytes needs and far below the
    // 1 GiB claimed.
    EXPECT_LT(largestRequest.load(), size_t(1) << 20);
}

// Uncompressed pictures whose samples differ in size (a sample with bytes
// past its picture): rows are read as ffmpeg decodes them, at the codec's
// own row size, not at the largest sample's share of a row, which read
// every picture sheared. Samples of one size keep their rows' size.
TEST(QuickTimeParser, UncompressedRowsWhenSamplesDifferInSize)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* what;
        std::vector<uint32_t> sizes;
        // A '2vuy' picture of 8x2 needs 16 bytes a row and 32 in all. Three samples of 48 bytes
        // agree on rows of 48 / 2 = 24. With a single sample of 48 among others of 32, that
        // division would give 24 too, but it is wrong for the rest, so 16 is expected.
        uint32_t rowBytes;
    } cases[] = {
        {"every sample one picture", {32, 32, 32, 32}, 16},
        {"rows padded to 24 bytes", {48, 48, 48}, 24},
        {"one sample with 16 bytes past its picture", {32, 48, 32, 32}, 16},
        {"one sample with 4 bytes past its picture", {32, 36, 32}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        qtbuild::Movie m;
        m.sampleType = "2vuy";
        m.width = 8;
        m.height = 2;
        m.sizes = c.sizes;
        const std::string path = dir.file("rows.mov");
        ASSERT_TRUE(writeFile(path, m.bytes()));
        Opened o = openFile(path);
        ASSERT_EQ(o.status, Errors::Success);
        EXPECT_EQ(o.parser->mediaFormat().image.bytesPerRow(), c.rowBytes);
        // ffmpeg must also see one picture per sample, which shows that the built movie is one it
        // can read and that the extra bytes do not count as further frames.
        EXPECT_EQ(framemd5(path, "25").size(), c.sizes.size());
    }
}
