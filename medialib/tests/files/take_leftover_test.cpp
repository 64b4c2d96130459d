// What a take leaves on disk when its writer fails after the file exists:
// either a file that plays with everything written so far, or nothing at
// all with the failure told; never a file no tool opens.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "files/MovieWriters.h"
#include "files/QtMovie.h"
#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"
#include "util/TimeCode.h"

using namespace MediaLib;
using namespace filestest;

namespace {

// Every file and folder under 'folder', by path.
std::vector<std::string> leftIn(const std::string& folder)
{
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        left.push_back(entry.path().string());
    return left;
}

// The largest file under 'folder': what its writer put on disk so far.
int64_t largestFile(const std::string& folder)
{
    int64_t largest = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            largest = std::max(largest, int64_t(entry.file_size()));
    return largest;
}

// An H.264 access unit's stand-in: the movie writers store it as it comes.
MediaData encodedPicture(const MediaFormat& f, int64_t frame, int64_t displayTime)
{
    MediaData d = compressedPicture(f, frame, uint32_t(frame + 1), 3000);
    d.unitCount = 1;
    d.unitTimes.push_back(displayTime);
    return d;
}

struct Writer {
    std::shared_ptr<FileWriter> writer;
    std::shared_ptr<MediaStream> stream;
    int opened = -1;
};

Writer openWriter(const TempDir& dir, const MediaFormat& f)
{
    registerFileFormats();
    // Other tests of this binary may have put stand-ins in the movie writers' place.
    FileWriter::registerWriter(containerMov, &FileWriterMov::create);
    FileWriter::registerWriter(containerMp4, &FileWriterMp4::create);
    Writer w;
    EXPECT_EQ(FileWriter::create(f, w.writer), Errors::Success);
    w.stream = clipStream(dir.wpath(), u"Take", f);
    w.stream->metadata()->setStartTimeCode(QMX::Util::CTimeCode(QMX::Util::kRate25, "01:00:00:00"));
    if (f.image.codec == imageH264)
        giveAvcConfiguration(*w.stream);
    w.opened = w.writer ? w.writer->setStream(w.stream) : -1;
    return w;
}

MediaData picture(const MediaFormat& f, int64_t i)
{
    return f.image.codec == imageH264 ? encodedPicture(f, i, i * f.frameDuration) : videoFrame(f, i, uint32_t(i + 1));
}

struct Kind {
    const char* what;
    int32_t container;
    uint32_t codec;
};

const Kind kKinds[] = {
    {"AVI", containerAvi, image2vuy},
    {"QuickTime movie", containerMov, image2vuy},
    {"MP4", containerMp4, image2vuy},
    {"MP4 of H.264", containerMp4, imageH264},
    {"DPX sequence and its WAV", containerDpx, imageR10b},
    {"TGA sequence and its WAV", containerTga, imageBgra},
};

MediaFormat formatOf(const Kind& k)
{
    MediaFormat f = aviFormat(k.codec, 64, 32, 1000, 25000);
    f.container = k.container;
    f.audio.codec = audioPcm16;
    f.audio.channelCount = 2;
    f.audio.sampleRate = 48000;
    return f;
}

} // namespace

// The disk refuses the take's first picture and everything after it (a file
// that may grow no further than what its opening wrote): no picture or sound
// of the take is on disk, so the take leaves nothing, and says it failed.
TEST(TakeLeftovers, ATakeWhoseFirstSampleIsRefusedLeavesNothingAndIsTold)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.what);
        TempDir dir;
        const MediaFormat f = formatOf(k);
        Writer w = openWriter(dir, f);
        ASSERT_EQ(w.opened, Errors::Success);
        bool told = false;
        {
            sdtest::FileSizeLimit limit(rlim_t(largestFile(dir.path)));
            ASSERT_TRUE(limit.set());
            for (int64_t i = 0; i < 3; ++i) {
                MediaData d = picture(f, i);
                told |= w.writer->write(d) != Errors::Success;
                MediaData s = audioBlock(f, i * 1920, 1920, uint32_t(i + 7));
                told |= w.writer->write(s) != Errors::Success;
            }
            told |= w.writer->close() != Errors::Success;
        }
        EXPECT_TRUE(told) << "the take failed without a word";
        EXPECT_EQ(leftIn(dir.path), std::vector<std::string>()) << "a take with nothing in it left files behind";
    }
}

// A movie's last picture that the movie cannot take (its display time too far
// from its decoding time for the table's field) costs that picture only:
// the movie is still written with the pictures before it, and the loss is told.
TEST(TakeLeftovers, AMovieWhoseLastPictureIsRefusedAtTheEndStillPlays)
{
    TempDir dir;
    MediaFormat f = formatOf({"MP4 of H.264", containerMp4, imageH264});
    f.audio = AudioFormat();
    Writer w = openWriter(dir, f);
    ASSERT_EQ(w.opened, Errors::Success);
    for (int64_t i = 0; i < 3; ++i) {
        MediaData d = encodedPicture(f, i, i * f.frameDuration);
        ASSERT_EQ(w.writer->write(d), Errors::Success);
    }
    MediaData last = encodedPicture(f, 3, int64_t(1) << 40);
    EXPECT_EQ(w.writer->write(last), Errors::Success); // held until the end
    EXPECT_NE(w.writer->close(), Errors::Success) << "the lost picture is not told";
    const std::string path = dir.file("Take.mp4");
    auto movie = QMX::QT::Movie::open(path);
    ASSERT_TRUE(movie) << "the movie of three written pictures was not written";
    ASSERT_EQ(movie->videoTracks.size(), 1u);
    EXPECT_EQ(movie->videoTracks[0]->totalSamples, 3);
}

// An AVI take that fills its disk (here: meets the file-size limit) at any
// point around the end of its first RIFF, where the next one ('AVIX')
// begins: the write that finds no room is refused, and the file closes
// finished and plays with every picture written before it, its sound as
// long as its pictures; a limit that leaves no room for the first picture
// and the file's end leaves no file. The RIFF's size is cut down from a
// gigabyte.
TEST(TakeLeftovers, AnAviThatFillsItsDiskWhereItsNextRiffBeginsStillPlays)
{
    if (!haveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    registerFileFormats();
    constexpr int64_t kRiff = 512 << 10;
    const MediaFormat f = formatOf({"AVI", containerAvi, image2vuy});
    int riffsSeen[3] = {}; // files kept with none, one and two RIFFs
    for (int64_t limit = kRiff - (64 << 10); limit <= kRiff + (512 << 10); limit += 32 << 10) {
        SCOPED_TRACE("file-size limit " + std::to_string(limit));
        TempDir dir;
        std::shared_ptr<FileWriter> writer;
        ASSERT_EQ(FileWriter::create(f, writer), Errors::Success);
        static_cast<FileWriterAvi*>(writer.get())->setRiffLimit(kRiff);
        ASSERT_EQ(writer->setStream(clipStream(dir.wpath(), u"Take", f)), Errors::Success);
        int pictures = 0;
        int closed = Errors::Success;
        {
            sdtest::FileSizeLimit limited{rlim_t(limit)};
            ASSERT_TRUE(limited.set());
            for (int64_t i = 0; i < 400; ++i) {
                MediaData d = picture(f, i);
                if (writer->write(d) != Errors::Success)
                    break;
                MediaData s = audioBlock(f, i * 1920, 1920, uint32_t(i + 7));
                if (writer->write(s) != Errors::Success)
                    break;
                ++pictures;
            }
            closed = writer->close();
        }
        ASSERT_LT(pictures, 400) << "the limit was never met";
        const std::string path = dir.file("Take.avi");
        if (pictures == 0) {
            EXPECT_NE(closed, Errors::Success) << "a take with nothing in it was told as written";
            EXPECT_EQ(leftIn(dir.path), std::vector<std::string>()) << "a take with nothing in it left files behind";
            ++riffsSeen[0];
            continue;
        }
        EXPECT_EQ(closed, Errors::Success) << "the file of " << pictures << " pictures was not finished";
        const std::vector<uint8_t> file = readFile(path);
        const std::string bytes(file.begin(), file.end());
        ++riffsSeen[bytes.find("AVIX") == std::string::npos ? 1 : 2];
        EXPECT_EQ(peerComplaints(path), "");
        const int counted = std::atoi(run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                          "stream=nb_read_frames -of csv=p=0 '" +
                                          path + "'")
                                          .c_str());
        // The sound as decoded: 16-bit stereo, four bytes a sample.
        const double sound =
            std::atof(run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:0 -f s16le - | wc -c").c_str()) /
            (4 * 48000.0);
        // A picture whose sound found no room is in the file without it.
        EXPECT_GE(counted, pictures);
        EXPECT_LE(counted, pictures + 1);
        EXPECT_NEAR(sound, pictures / 25.0, 1 / 25.0) << "sound and pictures differ in length";
    }
    EXPECT_GT(riffsSeen[1], 0) << "no take ended within its first RIFF";
    EXPECT_GT(riffsSeen[2], 0) << "no take ended past the start of its second RIFF";
}
