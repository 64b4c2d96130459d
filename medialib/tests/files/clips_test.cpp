// Clips, time lines and edit decision lists, on clips described by metadata
// alone (what a recording or an imported list makes) and on real files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "files_test_support.h"
#include "medialib/Clip.h"
#include "medialib/Edl.h"
#include "medialib/FileFormats.h"
#include "medialib/FileWriter.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"
#include "medialib/TimeLine.h"
#include "util/TimeCode.h"

using namespace MediaLib;
using namespace filestest;

namespace {

// The frame rate is scale divided by duration, so 1001 with 30000 is 29.97 frames a second and
// 1000 with 25000 is 25. The audio part is not touched; a test that wants sound fills it in
// itself.
MediaFormat pictureFormat(int64_t duration, int64_t scale, uint32_t width = 1920, uint32_t height = 1080)
{
    MediaFormat f;
    f.container = containerAvi;
    f.frameDuration = duration;
    f.frameDurationScale = scale;
    f.image.codec = image2vuy;
    f.image.width = width;
    f.image.height = height;
    f.image.fieldOrder = 1;
    return f;
}

// Builds the metadata that would otherwise come from a file, so a clip made from it has a length,
// a name and a role with no media on disk.
std::shared_ptr<MetaDataStore> described(const MediaFormat& f, int64_t frames, const std::u16string& name,
                                         uint32_t role = Clip::roleMain)
{
    auto m = MetaDataStore::create();
    m->writeMediaFormat(f);
    m->setClipFrameCount(frames);
    m->setClipName(name);
    m->setStreamRole(role);
    // For a format with sound and no picture the count given is in samples, so it is stored a
    // second time under the sample count key; 4800 at 48000 Hz stands for a tenth of a second.
    if (f.audio.codec != 0 && f.image.codec == 0)
        m->setInt64Text(MetaKeys::audioSampleCount, frames);
    return m;
}

// A failure here is recorded with EXPECT, since gtest's ASSERT macros return without a value and
// cannot be used in a function that returns one. The caller gets whatever the clip pointer then
// holds.
Clip::Ptr recorded(const MediaFormat& f, int64_t frames, const std::u16string& name)
{
    Clip::Ptr clip;
    EXPECT_EQ(Clip::createForRecording(described(f, frames, name), clip), Errors::Success);
    return clip;
}

std::string readText(const std::string& path)
{
    // Binary mode keeps line ends and trailing blanks as they are on disk, which the exact
    // comparisons of exported lists need. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(Clip, StreamsMustFitTheClipUnlessTheyAreSeparateSound)
{
    Clip::Ptr clip = recorded(pictureFormat(1001, 30000), 100, u"pic");
    ASSERT_TRUE(clip);
    int index = -1;
    // The clip runs at 29.97 frames a second and this picture stream at 25, so it is refused
    // although both have the same picture size.
    EXPECT_EQ(clip->addStream(described(pictureFormat(1000, 25000), 10, u"other"), index), Errors::FormatMismatch);

    MediaFormat sound;
    sound.frameDuration = 1001;
    sound.frameDurationScale = 30000;
    sound.audio.codec = audioPcm16;
    sound.audio.channelCount = 2;
    sound.audio.sampleRate = 44100;
    // Sound in the main role is held to the clip's format too: 44100 Hz is refused, and the same
    // description at 48000 Hz is taken as stream 1.
    EXPECT_EQ(clip->addStream(described(sound, 4410, u"s44"), index), Errors::FormatMismatch);
    sound.audio.sampleRate = 48000;
    EXPECT_EQ(clip->addStream(described(sound, 4800, u"s48"), index), Errors::Success);
    EXPECT_EQ(index, 1);
    // A sample rate other than 48000 is accepted this time because the stream carries roleSound,
    // which exempts it from the fit that main streams need.
    sound.audio.sampleRate = 22050;
    EXPECT_EQ(clip->addStream(described(sound, 2205, u"sep", Clip::roleSound), index), Errors::Success);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(clip->streamCount(Clip::kindAll), 3);
    EXPECT_EQ(clip->streamCount(Clip::kindPicture), 1);
    EXPECT_EQ(clip->streamCount(Clip::kindSound), 2);
    // The separate sound stream feeds the sound slots; the picture stays main.
    int channel = -1;
    // Sound slots count channels, not streams: the separate stream has two channels, so slots 0
    // and 1 both name stream 2 and differ in the channel handed back.
    EXPECT_EQ(clip->soundSlot(0, &channel), 2);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(clip->soundSlot(1, &channel), 2);
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(clip->mainStreamIndex(), 0);
    // A slot with nothing to play gives -1, as does a slot number past the range, so callers must
    // check before using the result as a stream index.
    EXPECT_EQ(clip->pictureSlot(2), -1);
    EXPECT_EQ(clip->soundSlot(16), -1);
    // A second separate sound stream replaces the first.
    EXPECT_EQ(clip->addStream(described(sound, 2205, u"sep2", Clip::roleSound), index), Errors::Success);
    // The index is 2 again and not 3: the new sound takes the old stream's place, and the name
    // read back shows which of the two is kept.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(clip->stream(2)->clipName(), u"sep2");
}

TEST(Clip, StereoRecordingsSwapEyesAndReadAheadFollowsSizeAndLength)
{
    MediaFormat f = pictureFormat(1000, 25000);
    // One description is passed in, but a stereo mode makes createForRecording set up two streams;
    // the second takes the clip's name with _right added and stream role 1.
    f.stereoMode = 1;
    Clip::Ptr clip = recorded(f, 100, u"Take");
    ASSERT_EQ(clip->streamCount(Clip::kindAll), 2);
    EXPECT_EQ(clip->stream(1)->clipName(), u"Take_right");
    EXPECT_EQ(clip->stream(1)->metadata()->streamRole(), 1u);
    EXPECT_EQ(clip->pictureSlot(0), 0);
    EXPECT_EQ(clip->pictureSlot(1), 1);
    // The streams keep their indexes; what changes is the slot mapping and the parent link. Stream
    // 1 becomes the parent, with an empty parent id, and stream 0 now holds the resource id of
    // stream 1.
    clip->swapEyes();
    EXPECT_EQ(clip->pictureSlot(0), 1);
    EXPECT_EQ(clip->pictureSlot(1), 0);
    EXPECT_EQ(clip->stream(1)->metadata()->value(MetaKeys::parentResourceId), std::u16string());
    EXPECT_EQ(clip->stream(0)->metadata()->value(MetaKeys::parentResourceId),
              clip->stream(1)->metadata()->resourceId());

    // With a single picture stream there is nothing to exchange, so the swap must leave slot 0 on
    // stream 0 and slot 1 empty.
    Clip::Ptr mono = recorded(pictureFormat(1000, 25000), 100, u"mono");
    mono->swapEyes();
    EXPECT_EQ(mono->pictureSlot(0), 0);
    EXPECT_EQ(mono->pictureSlot(1), -1);

    // full is the read-ahead expected from readAheadFrames(true), half the one from
    // readAheadFrames(false).
    struct Case {
        MediaFormat format;
        int64_t frames;
        uint32_t full, half;
    };
    MediaFormat soundOnly;
    soundOnly.frameDuration = 1000;
    soundOnly.frameDurationScale = 25000;
    soundOnly.audio.codec = audioPcm16;
    soundOnly.audio.channelCount = 2;
    soundOnly.audio.sampleRate = 48000;
    // The cases vary one thing at a time. A 1920 by 1080 picture gives 26 and 13 frames, and a
    // 5120 by 2880 one drops to 18 and 9. A ten-frame clip gives 10 for both, since 26 and 13 are
    // each longer than the clip. Sound alone gives 30 and 15.
    for (const Case& c :
         {Case{pictureFormat(1000, 25000), 1000, 26, 13}, Case{pictureFormat(1000, 30000, 5120, 2880), 1000, 18, 9},
          Case{pictureFormat(1000, 25000), 10, 10, 10}, Case{soundOnly, 48000, 30, 15}}) {
        Clip::Ptr k = recorded(c.format, c.frames, u"ahead");
        EXPECT_EQ(k->readAheadFrames(true), c.full);
        EXPECT_EQ(k->readAheadFrames(false), c.half);
    }
}

TEST(Clip, ReadsReportAMissingSourceAndDeleteRemovesOnlyWhatTheClipOwns)
{
    registerFileFormats();
    TempDir dir;
    // A real AVI file with sound, opened as a clip, then its file removed.
    MediaFormat f = aviFormat(image2vuy, 64, 8, 1000, 25000);
    f.audio.codec = audioPcm16;
    f.audio.channelCount = 2;
    f.audio.sampleRate = 48000;
    auto stream = clipStream(dir.wpath(), u"cut", f);
    std::shared_ptr<FileWriter> writer;
    ASSERT_EQ(FileWriter::create(f, writer), Errors::Success);
    ASSERT_EQ(writer->setStream(stream), 0);
    // Picture and sound are written in turn. At 48000 Hz and 25 frames a second one frame lasts
    // 1920 samples, so block i starts at sample i * 1920 and lines up with picture i.
    for (int i = 0; i < 3; ++i) {
        MediaData v = videoFrame(f, i, 7);
        writer->write(v);
        MediaData a = audioBlock(f, i * 1920, 1920, 7);
        writer->write(a);
    }
    // The writer has to be closed before the clip opens the file, because an AVI file is complete
    // only once its index and header sizes are written.
    ASSERT_EQ(writer->close(), 0);
    Clip::Ptr clip;
    // The metadata store passed in describes nothing, so the three frames checked below must have
    // been found in the file itself.
    ASSERT_EQ(Clip::create(u16(dir.file("cut.avi")), MetaDataStore::create(), clip), Errors::Success);
    clip->open();
    EXPECT_TRUE(clip->isOpen());
    EXPECT_EQ(clip->frameCount(), 3);
    Clip::Reads reads;
    clip->readSound(MediaTime(0, 48000), reads);
    ASSERT_EQ(reads.count(0), 1u);
    EXPECT_EQ(reads[0].status, 0u);
    clip->readPictures(1, reads, 0);
    EXPECT_EQ(reads[0].status, 0u);
    // The file is removed after the close, and the next read then has to go back to the path. The
    // missing file shows up as the status of that read, not as a crash or as old data.
    clip->close(true);
    ASSERT_EQ(std::remove(dir.file("cut.avi").c_str()), 0);
    clip->readSound(MediaTime(0, 48000), reads);
    EXPECT_EQ(reads[0].status, uint32_t(Errors::InvalidPath));

    // An image sequence in the user's folder: only its frame files go, and
    // the folder only when nothing else is left in it.
    const std::string folder = dir.file("Seq");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Each file holds three bytes, so the size check on notes.txt further down shows that it was
    // neither removed nor changed. The two frame files match the prefix and container set below;
    // notes.txt matches neither.
    for (const char* name : {"Seq_00000001.tga", "Seq_00000002.tga", "notes.txt"})
        ASSERT_TRUE(writeFile(folder + "/" + name, {1, 2, 3}));
    auto m = MetaDataStore::create();
    // The clip path is the parent folder and the clip name is the folder inside it, so the frames
    // are looked for as Seq/Seq_ followed by the frame number.
    m->setClipPath(dir.wpath());
    m->setClipName(u"Seq");
    m->setSequencePrefix(u"Seq_");
    m->setInt64Text(MetaKeys::videoContainer, containerTga);
    Clip::Ptr seq;
    ASSERT_EQ(Clip::createForRecording(m, seq), Errors::Success);
    // The first call removes the frame files but must leave the folder, as notes.txt is still in
    // it. fileSize gives -1 for a file that does not exist.
    seq->deleteFiles();
    EXPECT_EQ(fileSize(folder + "/Seq_00000001.tga"), -1);
    EXPECT_EQ(fileSize(folder + "/notes.txt"), 3);
    std::remove((folder + "/notes.txt").c_str());
    // Calling again with no frames left is allowed, and with the folder now empty it goes too. The
    // temporary folder above it must stay, since the clip does not own it.
    seq->deleteFiles();
    struct stat st;
    EXPECT_NE(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(::stat(dir.path.c_str(), &st), 0);
}

TEST(TimeLine, CurrentClipStartsAndPositionsFollowTheList)
{
    const MediaFormat f = pictureFormat(1000, 25000);
    auto line = TimeLine::create(f);
    Clip::Ptr a = recorded(f, 10, u"a"), b = recorded(f, 20, u"b"), c = recorded(f, 5, u"c");
    ASSERT_EQ(line->addClip(a), Errors::Success);
    ASSERT_EQ(line->addClip(b), Errors::Success);
    // A clip at another frame rate is refused and not added; the duration of 35 checked below
    // would otherwise be 40.
    EXPECT_EQ(line->addClip(recorded(pictureFormat(1001, 30000), 5, u"ntsc")), Errors::FormatMismatch);
    ASSERT_TRUE(line->setCurrentIndex(1));
    // Inserting before nullptr puts c at the front, giving c, a, b. The current clip is still b,
    // so the current index must move from 1 to 2 with it.
    ASSERT_EQ(line->insertClip(nullptr, c), Errors::Success);
    Clip::Ptr current;
    line->currentClip(current);
    EXPECT_EQ(current, b);
    int64_t start = -1;
    ASSERT_TRUE(line->clipStart(b, start));
    // The start is the sum of the clips before it, 5 for c and 10 for a. With the 20 frames of b
    // the line is 35 long, so 34 is the last position that has a clip.
    EXPECT_EQ(start, 15);
    EXPECT_EQ(line->duration(), 35);
    Clip::Ptr at;
    EXPECT_TRUE(line->clipAt(34, at, start));
    EXPECT_EQ(at, b);
    EXPECT_FALSE(line->clipAt(35, at, start));
    // A fraction of 1.0 means the last frame, 34, and not the end at 35; fractions below 0 are
    // held at the first frame. progressAt is the inverse and agrees with it at both ends.
    EXPECT_EQ(line->positionAt(1.0), 34);
    EXPECT_EQ(line->positionAt(-0.5), 0);
    EXPECT_DOUBLE_EQ(line->progressAt(MediaTime(0, 25000)), 0.0);
    EXPECT_DOUBLE_EQ(line->progressAt(MediaTime(34 * 1000, 25000)), 1.0);
    // Wrapping is modulo the duration: one step before the start is the last frame, and 70 is
    // twice 35, so it lands on 0.
    EXPECT_EQ(line->wrapPosition(-1), 34);
    EXPECT_EQ(line->wrapPosition(70), 0);
    // The clip to insert before is not on this line, so there is no place to put the new one and
    // the call is refused.
    EXPECT_EQ(line->insertClip(recorded(f, 1, u"x"), recorded(f, 1, u"y")), Errors::Refused);

    // Removing the current first clip leaves index 0 on its successor.
    ASSERT_TRUE(line->first());
    ASSERT_EQ(line->removeClip(c), Errors::Success);
    line->currentClip(current);
    EXPECT_EQ(current, a);
    EXPECT_EQ(line->removeClip(c), Errors::Refused);
    // The list is now a, b with a current. One step reaches b, a second without wrapping fails and
    // stays there, and a step with wrapping goes round to a.
    EXPECT_TRUE(line->next(false));
    EXPECT_FALSE(line->next(false));
    EXPECT_TRUE(line->next(true));
    line->currentClip(current);
    EXPECT_EQ(current, a);
    EXPECT_TRUE(line->previousIsSameClip(a, true) == false);
}

TEST(TimeLine, ClipListsOpenTheCompatibleFilesInOrder)
{
    registerFileFormats();
    TempDir dir;
    // The ASSERT macros return from this lambda and not from the test, so a failed write does not
    // stop the lines after the call. The lambda must return void for them to compile.
    auto write = [&](const std::string& name, const MediaFormat& f, int frames) {
        auto stream = clipStream(dir.wpath(), u16(name), f);
        std::shared_ptr<FileWriter> writer;
        ASSERT_EQ(FileWriter::create(f, writer), Errors::Success);
        ASSERT_EQ(writer->setStream(stream), 0);
        for (int i = 0; i < frames; ++i) {
            MediaData v = videoFrame(f, i, 3);
            writer->write(v);
        }
        ASSERT_EQ(writer->close(), 0);
    };
    const MediaFormat pal = aviFormat(image2vuy, 64, 8, 1000, 25000);
    write("one", pal, 2);
    write("two", pal, 3);
    write("ntsc", aviFormat(image2vuy, 64, 8, 1001, 30000), 2);
    const std::string list = dir.file("list.txt");
    // The list mixes an empty line, a comment, trailing and leading blanks, a file at another
    // frame rate and a file that does not exist. The unnamed stream is destroyed at the end of the
    // statement, which flushes the list before it is loaded.
    std::ofstream(list) << "\n# a comment\n"
                        << dir.file("two.avi") << "   \n"
                        << dir.file("ntsc.avi") << "\n"
                        << dir.file("missing.avi") << "\n  " << dir.file("one.avi") << "\n";
    MediaFormat lineFormat = pal;
    lineFormat.image.fieldOrder = 0;
    auto line = TimeLine::create(lineFormat);
    // Entries that do not fit or cannot be found are passed over and the load still succeeds. The
    // two that remain keep the order of the list, two before one, and last 3 + 2 frames.
    ASSERT_EQ(line->loadClipList(u16(list)), Errors::Success);
    std::vector<TimeLine::ClipPtr> clips;
    line->clips(clips);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0]->mainStream()->clipName(), u"two");
    EXPECT_EQ(clips[1]->mainStream()->clipName(), u"one");
    EXPECT_EQ(line->duration(), 5);
    // A list that cannot be opened is an error, and the two clips loaded before are gone from the
    // line afterwards.
    EXPECT_EQ(line->loadClipList(u16(dir.file("nothing.txt"))), Errors::InvalidPath);
    EXPECT_TRUE(line->isEmpty());
}

TEST(Edl, ExportWritesTheColumnsFcmChangesAndReels)
{
    // The event line's layout and the reel rule.
    EDL::EdlEvent e;
    e.number = 1;
    e.reel = u"None";
    e.track = u"V";
    e.sourceIn = u"10:00:00:00";
    e.sourceOut = u"10:00:02:00";
    e.recordIn = u"00:00:00:00";
    e.recordOut = u"00:00:02:00";
    std::u16string line;
    EDL::EDLWriter::formatEventLine(e, line);
    // The reel is put in capitals. The columns up to the last time code take 75 characters and 53
    // blanks follow, so an event line is 128 characters before its line break.
    EXPECT_EQ(u8(line), "0001 NONE     V    C        10:00:00:00 10:00:02:00 00:00:00:00 00:00:02:00" +
                            std::string(53, ' ') + "\n");
    // A reel loses its hyphens and blanks but keeps underscores, is put in capitals and is cut to
    // eight characters: Reel_0012345 becomes REEL_00 and a digit more would not fit the expected
    // text.
    for (const auto& reel : {std::pair<std::u16string, std::string>{u"Cam-1 A", "CAM1A"},
                             {u"Reel_0012345", "REEL_00"},
                             {u"cam_a", "CAM_A"}}) {
        e.reel = reel.first;
        EDL::EDLWriter::formatEventLine(e, line);
        // The reel column starts at character 5. One character more than the reel is compared, so
        // a reel that runs on too far fails the check.
        EXPECT_EQ(u8(line.substr(5, reel.second.size() + 1)), reel.second + " ");
    }

    // Three 25 fps clips without sound, the middle one drop-frame: FCM lines where the mode changes.
    TempDir dir;
    const MediaFormat f = pictureFormat(1000, 25000);
    auto timeline = TimeLine::create(f);
    for (int i = 0; i < 3; ++i) {
        Clip::Ptr clip = recorded(f, 50, u"c" + u16(std::to_string(i)));
        // All three clips start at the same source time, so the source columns repeat while the
        // record columns advance by 50 frames, or two seconds, for each clip.
        clip->setStartTimeCode(QMX::Util::CTimeCode(QMX::Util::kRate25, "10:00:00:00"));
        clip->setDropFrame(i == 1);
        if (i == 2)
            clip->stream(0)->metadata()->setTapeName(u"Cam-1 A");
        ASSERT_EQ(timeline->addClip(clip), Errors::Success);
    }
    const std::string path = dir.file("cut list.edl");
    ASSERT_EQ(timeline->exportEdl(u16(path), 0), Errors::Success);
    const std::string text = readText(path);
    const std::string pad(53, ' ');
    // The title is the file name without its extension. An FCM line stands at the top and again
    // before events 2 and 3, where the mode differs from the event before. The comparison is
    // exact, down to the one extra blank at the end of the last event.
    EXPECT_EQ(text, "TITLE: cut list\nFCM: NON-DROP FRAME\n"
                    "0001 NONE     V    C        10:00:00:00 10:00:02:00 00:00:00:00 00:00:02:00" +
                        pad +
                        "\n"
                        "FCM: DROP FRAME\n"
                        "0002 NONE     V    C        10:00:00:00 10:00:02:00 00:00:02:00 00:00:04:00" +
                        pad +
                        "\n"
                        "FCM: NON-DROP FRAME\n"
                        "0003 CAM1A    V    C        10:00:00:00 10:00:02:00 00:00:04:00 00:00:06:00" +
                        pad + " \n");
    EXPECT_EQ(timeline->exportEdl(u16(dir.file("no/such/folder.edl")), 0), Errors::CannotOpenFile);

    // An export the disk refuses part-way (here a file-size limit, as a
    // quota) fails, and leaves the list exported before as it was, with no
    // other file beside it.
    {
        // The title and first FCM line take 36 bytes, so a limit of 40 is reached four bytes into
        // the first event. The block ends the limit's scope before the file is read back.
        sdtest::FileSizeLimit limit(40);
        ASSERT_TRUE(limit.set());
        EXPECT_EQ(timeline->exportEdl(u16(path), 0), Errors::WriteFailed);
    }
    EXPECT_EQ(readText(path), text);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"cut list.edl"});
}

// An export over an earlier list is whole or not written: a full disk
// keeps the earlier list as it was and says the write failed.
TEST(Edl, AFailedExportKeepsTheEarlierList)
{
    TempDir dir;
    const std::string path = dir.file("cut list.edl");
    const std::string earlier = "TITLE: the list before\nFCM: DROP FRAME\n";
    std::ofstream(path, std::ios::binary) << earlier;
    const MediaFormat f = pictureFormat(1000, 25000);
    std::vector<std::shared_ptr<Clip>> clips;
    for (int i = 0; i < 3; ++i) {
        clips.push_back(recorded(f, 50, u"c" + u16(std::to_string(i))));
        clips.back()->setStartTimeCode(QMX::Util::CTimeCode(QMX::Util::kRate25, "10:00:00:00"));
    }
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
    // write fail with an error that the writer can report.
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again without privileges. The
    // earlier list's own length is too short for a new list with three events.
    small.rlim_cur = rlim_t(earlier.size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the signal handler are put back, so a
    // failing check cannot leave the lowered limit in force for later tests.
    const Errors::Error result = EDL::EDLWriter::create()->write(clips, u16(path), false);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, Errors::WriteFailed);
    EXPECT_EQ(readText(path), earlier);
    // The same call with the limit lifted succeeds and replaces the earlier list, which shows that
    // the limit alone caused the failure.
    ASSERT_EQ(EDL::EDLWriter::create()->write(clips, u16(path), false), Errors::Success);
    EXPECT_NE(readText(path).find("0003 NONE"), std::string::npos);
}

// A list read and written again keeps each event's tracks (sound alone,
// sound with picture, the third and fourth channels) and its reels; a list
// of drop-frame events opens in drop-frame mode.
TEST(Edl, ImportedEventsExportWithTheirTracksAndReels)
{
    TempDir dir;
    const std::string in = dir.file("in.edl");
    // Events 1 to 5 cover picture alone, one sound channel, two channels, two channels with
    // picture, and the B form. The AUD 3 4 line belongs to the event above it, number 003.
    std::ofstream(in) << "TITLE: in\n"
                         "FCM: DROP FRAME\n"
                         "001  CAM_A    V     C        01:00:00;00 01:00:01;00 00:00:00;00 00:00:01;00\n"
                         "002  CAM_B    A     C        01:00:00;00 01:00:01;00 00:00:01;00 00:00:02;00\n"
                         "003  CAM_B    AA    C        01:00:00;00 01:00:01;00 00:00:02;00 00:00:03;00\n"
                         "AUD 3 4\n"
                         "004  CAM_C    AA/V  C        01:00:00;00 01:00:01;00 00:00:03;00 00:00:04;00\n"
                         "005  CAM_C    B     C        01:00:00;00 01:00:01;00 00:00:04;00 00:00:05;00\n";
    auto timeline = TimeLine::create(pictureFormat(1001, 30000));
    uint8_t drop = 0;
    ASSERT_EQ(timeline->importEdl(u16(in), true, drop), Errors::Success);
    EXPECT_EQ(drop, 1);
    std::vector<TimeLine::ClipPtr> clips;
    timeline->clips(clips);
    ASSERT_EQ(clips.size(), 5u);
    EXPECT_EQ(clips[1]->format().image.codec, 0u) << "sound alone has no picture";
    // Sound alone is still counted in picture frames: one second of time code is 30 frames.
    EXPECT_EQ(clips[1]->frameCount(), 30);
    // AA gives channels 1 and 2, and the AUD line adds 3 and 4. The next event has two again, so
    // the extra channels must not carry over to it.
    EXPECT_EQ(clips[2]->format().audio.channelCount, 4u);
    EXPECT_NE(clips[3]->format().image.codec, 0u);
    EXPECT_EQ(clips[3]->format().audio.channelCount, 2u);

    const std::string out = dir.file("out.edl");
    ASSERT_EQ(timeline->exportEdl(u16(out), 0), Errors::Success);
    std::istringstream lines(readText(out));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        // Trailing blanks are stripped so that the expected lines can be written without the
        // padding, whose exact width the export test above checks.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        got.push_back(line);
    }
    const std::vector<std::string> expected = {
        "TITLE: out",
        "FCM: DROP FRAME",
        "0001 CAM_A    V    C        01:00:00;00 01:00:01;00 00:00:00;00 00:00:01;00",
        "0002 CAM_B    A    C        01:00:00;00 01:00:01;00 00:00:01;00 00:00:02;00",
        "0003 CAM_B    AA   C        01:00:00;00 01:00:01;00 00:00:02;00 00:00:03;00",
        "AUD 3 4",
        "0004 CAM_C    AA/V C        01:00:00;00 01:00:01;00 00:00:03;00 00:00:04;00",
        "0005 CAM_C    B    C        01:00:00;00 01:00:01;00 00:00:04;00 00:00:05;00",
    };
    EXPECT_EQ(got, expected);
}

// Drop-frame clips lay end to end on the record side in drop-frame labels:
// the record position skips the same labels the source side does, across
// minute and ten-minute boundaries, at both drop-frame rates.
TEST(Edl, DropFrameRecordTimesCountDropFrameLabels)
{
    // frames holds the lengths of clips laid end to end, and recordOuts the record-out label
    // expected after each of them.
    struct Case {
        int64_t duration, scale;
        int rate;
        std::vector<int64_t> frames;
        std::vector<std::string> recordOuts;
    };
    // clang-format off
    const Case cases[] = {
        {1001, 30000, QMX::Util::kRate29_97Drop, {1800, 17982, 1},
         {"00:01:00;02", "00:11:00;02", "00:11:00;03"}},
        {1001, 30000, QMX::Util::kRate29_97Drop, {1799, 1, 16182},
         {"00:00:59;29", "00:01:00;02", "00:10:00;00"}},
        {1001, 60000, QMX::Util::kRate59_94Drop, {3600, 35964, 1},
         {"00:01:00;04", "00:11:00;04", "00:11:00;05"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TempDir dir;
        const MediaFormat f = pictureFormat(c.duration, c.scale);
        auto timeline = TimeLine::create(f);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            Clip::Ptr clip = recorded(f, c.frames[i], u"c" + u16(std::to_string(i)));
            clip->setStartTimeCode(QMX::Util::CTimeCode(c.rate, "01:00:00;00"));
            clip->setDropFrame(true);
            ASSERT_EQ(timeline->addClip(clip), Errors::Success);
        }
        const std::string path = dir.file("df.edl");
        ASSERT_EQ(timeline->exportEdl(u16(path), 0), Errors::Success);
        std::istringstream lines(readText(path));
        std::vector<std::string> recordIns, recordOuts;
        for (std::string line; std::getline(lines, line);)
            if (line.size() > 75 && line[0] == '0') {
                recordIns.push_back(line.substr(52, 11));
                recordOuts.push_back(line.substr(64, 11));
            }
        // Each clip starts where the one before it ends, so the expected record-in labels are the
        // record-out labels moved down by one, with zero in front and the last one left off.
        std::vector<std::string> expectedIns = {"00:00:00;00"};
        expectedIns.insert(expectedIns.end(), c.recordOuts.begin(), c.recordOuts.end() - 1);
        EXPECT_EQ(recordIns, expectedIns);
        EXPECT_EQ(recordOuts, c.recordOuts);
    }
}

// A list that changes frame-code mode gives each event's record times in
// that event's mode: a drop-frame event after ten non-drop minutes starts
// at the same frame, labelled drop frame.
TEST(Edl, RecordTimesAreLabelledInTheirEventsMode)
{
    TempDir dir;
    const MediaFormat f = pictureFormat(1001, 30000);
    auto timeline = TimeLine::create(f);
    // The lengths are 18000 frames, which is ten minutes counted at 30 labels a second, then 1800
    // and 30.
    const bool drop[] = {false, true, false};
    const int64_t frames[] = {18000, 1800, 30};
    for (int i = 0; i < 3; ++i) {
        Clip::Ptr clip = recorded(f, frames[i], u"c" + u16(std::to_string(i)));
        // The rate of the start time code alone decides the clip's mode here; setDropFrame is not
        // called, and the check below confirms the mode before the export relies on it.
        clip->setStartTimeCode(
            QMX::Util::CTimeCode(drop[i] ? QMX::Util::kRate29_97Drop : QMX::Util::kRate29_97, "01:00:00:00"));
        ASSERT_EQ(clip->isDropFrame(), drop[i]);
        ASSERT_EQ(timeline->addClip(clip), Errors::Success);
    }
    const std::string path = dir.file("modes.edl");
    ASSERT_EQ(timeline->exportEdl(u16(path), 0), Errors::Success);
    std::istringstream lines(readText(path));
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        // FCM lines and record times go into one list in file order, so the test also catches a
        // mode line on the wrong side of its event. The 23 characters are two time codes and the
        // blank between them.
        if (line.rfind("FCM:", 0) == 0)
            got.push_back(line);
        if (line.size() > 75 && line[0] == '0')
            got.push_back(line.substr(52, 23));
    }
    // In drop-frame labels ten minutes are 17982 frames, so frame 18000 reads 00:10:00;18. The
    // event ends at frame 19800, which is 18 past 00:11:00;02. The third event is non-drop again,
    // where 19800 / 30 is exactly eleven minutes.
    const std::vector<std::string> expected = {
        "FCM: NON-DROP FRAME",     "00:00:00:00 00:10:00:00", "FCM: DROP FRAME",
        "00:10:00;18 00:11:00;20", "FCM: NON-DROP FRAME",     "00:11:00:00 00:11:01:00",
    };
    EXPECT_EQ(got, expected);
}

// Event time codes are four fields of two digits, minutes and seconds below
// 60 and frames below the rate's frames a second; any other is no time code
// (it would be read as another time), and its event is no clip.
TEST(Edl, ImportReadsOnlyTimeCodesThatSayATime)
{
    TempDir dir;
    // At 25 frames a second, ten seconds are 250 frames and the step from frame 24 to the next
    // second is 1. A full stop before the frames is accepted. The rest have a field of the wrong
    // width or a value out of range, in one or both time codes.
    const struct {
        const char* in;
        const char* out;
        int frames; // of the clip, or -1 for no clip
    } cases[] = {
        {"01:00:00:00", "01:00:10:00", 250}, {"01:00:00:24", "01:00:01:00", 1},   {"01:00:00.00", "01:00:00.10", 10},
        {"1:00:00:00", "01:00:10:00", -1},   {"01:0:00:00", "01:00:10:00", -1},   {"01:00:00:00", "01:00:10:0", -1},
        {"01:60:00:00", "01:61:00:00", -1},  {"01:00:60:00", "01:00:61:00", -1},  {"01:00:00:25", "01:00:01:00", -1},
        {"01:00:00:00", "01:00:00:99", -1},  {"001:00:00:00", "01:00:10:00", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " " + c.out);
        const std::string path = dir.file("times.edl");
        std::ofstream(path) << "TITLE: times\nFCM: NON-DROP FRAME\n"
                            << "001  AX       V     C        " << c.in << " " << c.out << " 00:00:00:00 00:00:10:00\n";
        auto timeline = TimeLine::create(pictureFormat(1000, 25000));
        uint8_t drop = 9;
        // An event that cannot be read does not fail the import: the call succeeds and the line is
        // left without clips.
        ASSERT_EQ(timeline->importEdl(u16(path), false, drop), Errors::Success);
        std::vector<TimeLine::ClipPtr> clips;
        timeline->clips(clips);
        if (c.frames < 0) {
            EXPECT_TRUE(clips.empty());
            continue;
        }
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0]->frameCount(), c.frames);
        // The clip writes its time code with a colon before the frames, so the separator at
        // character 8 of the input is replaced before comparing.
        EXPECT_EQ(clips[0]->startTimeCode().toString(), std::string(c.in).replace(8, 1, ":"));
    }
}

TEST(Edl, ImportMakesClipsFromEventsNamesThemFromCommentsAndSkipsWhatIsNoEvent)
{
    TempDir dir;
    const std::string path = dir.file("in.edl");
    // Events 002 and 005 are the two that become clips. Event 003 has one time code in place of
    // four, 004 has letters in its source out, and 006 ends before it starts.
    std::ofstream(path) << "TITLE: test\n"
                           "FCM:\n"
                           "002  AX       AA/V  D    030 01:00:00:00 01:00:10:00 00:00:00:00 00:00:10:00\n"
                           "* FROM CLIP NAME: shot1.mov\n"
                           "003  AX       V     C        01:00:00:00\n"
                           "004  AX       V     C        01:00:00:00 xx:00:10:00 00:00:10:00 00:00:20:00\n"
                           "005  BX       A     C        02:00:00:00 02:00:01:00 00:00:10:00 00:00:11:00\n"
                           "006  BX       A     C        02:00:01:00 02:00:00:00 00:00:11:00 00:00:12:00\n";
    const MediaFormat f = pictureFormat(1000, 25000);
    auto timeline = TimeLine::create(f);
    // 9 is a value the import does not give, so the 0 checked below shows that the call set it.
    uint8_t drop = 9;
    ASSERT_EQ(timeline->importEdl(u16(path), false, drop), Errors::Success);
    EXPECT_EQ(drop, 0);
    std::vector<TimeLine::ClipPtr> clips;
    timeline->clips(clips);
    ASSERT_EQ(clips.size(), 2u);
    auto m0 = clips[0]->stream(0)->metadata();
    // The name is the event number, the clip name from the comment line without its extension, and
    // the D of the transition column. Event 005 is a cut and has no letter added.
    EXPECT_EQ(u8(m0->clipName()), "002 shot1D");
    // The clip takes the time line's format; the event's own reading has its two channels.
    EDL::EdlLine event("002  AX       AA/V  D    030 01:00:00:00 01:00:10:00 00:00:00:00 00:00:10:00\n");
    ASSERT_EQ(event.classify(QMX::Util::kRate25, false), EDL::EdlLine::event);
    EXPECT_EQ(event.metadata()->int64Value(MetaKeys::audioChannelCount, -1), 2);
    // This line is read alone, with no FROM CLIP NAME comment after it, so the name falls back to
    // Imported Clip.
    EXPECT_EQ(u8(event.metadata()->clipName()), "002 Imported ClipD");
    EXPECT_EQ(event.metadata()->clipFrameCount(), 250);
    EXPECT_EQ(m0->tapeName(), u"AX");
    EXPECT_EQ(clips[0]->frameCount(), 250);
    EXPECT_EQ(clips[0]->startTimeCode().toString(), "01:00:00:00");
    EXPECT_EQ(u8(clips[1]->stream(0)->metadata()->clipName()), "005 Imported Clip");
    EXPECT_EQ(timeline->duration(), 275);

    // At 59.94 the timecodes count at 29.97 and frame counts and scale double.
    const std::string fast = dir.file("fast.edl");
    std::ofstream(fast) << "FCM: DROP FRAME\n001  R1  V  C  00:00:01;00 00:00:02;00 00:00:00;00 00:00:01;00\n";
    auto line59 = TimeLine::create(pictureFormat(1001, 60000));
    ASSERT_EQ(line59->importEdl(u16(fast), true, drop), Errors::Success);
    EXPECT_EQ(drop, 1);
    // The vector still holds the two clips of the first line; the size of 1 below shows that
    // clips() replaces the contents and does not append.
    line59->clips(clips);
    ASSERT_EQ(clips.size(), 1u);
    // One second of time code is 30 frames at 29.97, doubled to 60 for this line.
    EXPECT_EQ(clips[0]->frameCount(), 60);
    EXPECT_EQ(clips[0]->format().frameDurationScale, 60000);
    EXPECT_TRUE(clips[0]->isDropFrame());

    EXPECT_EQ(timeline->importEdl(u16(dir.file("absent.edl")), false, drop), Errors::InvalidPath);
}
