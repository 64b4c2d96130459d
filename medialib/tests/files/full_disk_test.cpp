// Movie files (AVI, QuickTime, MP4) on a disk that fills up mid-take: the
// write that finds no room says the disk is full at once, nothing of that
// frame stays in the file, and the file closes finished and playable with
// the frames it holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "files/DirectIo.h"
#include "files/MovieWriters.h"
#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"

using namespace MediaLib;
using namespace filestest;

namespace {

int64_t sizeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// What a take on the small file system left: the child's code and the file's copy.
struct FullTake {
    int code = -1;
    int accepted = 0; // frames whose write succeeded
};

enum Failure {
    kNotOpened = 10,
    kNeverFull,      // every write succeeded
    kNotSaidFull,    // a failure other than the full disk
    kFailedKept,     // the failed write left bytes in the file
    kWrittenAfter,   // a write after the full disk was taken or said otherwise
    kNotFinished,    // close reported a failure
    kNotCopied,
};

const char* explain(int code)
{
    switch (code) {
    case kNotOpened: return "the writer did not open";
    case kNeverFull: return "the disk never filled";
    case kNotSaidFull: return "the failed write was not reported as a full disk";
    case kFailedKept: return "bytes of the failed write stayed in the file";
    case kWrittenAfter: return "a write after the full disk was not refused as full";
    case kNotFinished: return "the file could not be finished";
    case kNotCopied: return "the file could not be copied out";
    default: return "";
    }
}

// Records picture and sound into 'name' on a file system of 'size' until the
// disk is full, closes, and copies the file to 'copy'.
FullTake recordUntilFull(const TempDir& dir, const MediaFormat& f, const std::string& size, bool reserve,
                         const std::string& name, const std::string& copy)
{
    FullTake take;
    const std::string counted = dir.file("accepted.txt");
    take.code = inSmallFileSystem(dir.file("small"), size, [&] {
        FileWriter::setFreeSpaceFunction([](const std::string&, uint64_t& available) {
            available = uint64_t(1) << 40; // the take starts; the writes find out
            return true;
        });
        DirectIo::setReserveAllowed(reserve);
        std::shared_ptr<FileWriter> writer;
        if (FileWriter::create(f, writer) != 0 ||
            writer->setStream(clipStream(u16(dir.file("small")), u16(name), f)) != 0)
            return int(kNotOpened);
        const std::string path = u8(writer->clipFileName());
        const uint32_t perFrame = uint32_t(f.audio.sampleRate * f.frameDuration / f.frameDurationScale);
        int accepted = 0, result = 0;
        int64_t before = sizeOf(path);
        for (int i = 0; i < 1000 && result == 0; ++i) {
            MediaData frame = videoFrame(f, i, uint32_t(i + 1));
            result = writer->write(frame);
            if (result != 0) break;
            ++accepted;
            before = sizeOf(path);
            MediaData sound = audioBlock(f, int64_t(i) * perFrame, perFrame, uint32_t(i + 7));
            result = writer->write(sound);
            if (result == 0) before = sizeOf(path);
        }
        if (result == 0) return int(kNeverFull);
        if (result != Errors::DiskFull) return int(kNotSaidFull);
        if (sizeOf(path) != before) return int(kFailedKept);
        MediaData late = videoFrame(f, 1000, 1);
        if (writer->write(late) != Errors::DiskFull || sizeOf(path) != before) return int(kWrittenAfter);
        if (writer->close() != 0) return int(kNotFinished);
        std::ofstream(counted) << accepted;
        return writeFile(copy, readFile(path)) ? 0 : int(kNotCopied);
    });
    std::ifstream(counted) >> take.accepted;
    return take;
}

} // namespace

TEST(FullDisk, MovieFilesEndOnTheirLastWholeFrameAndPlay)
{
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    registerFileFormats();
    FileWriter::registerWriter(containerMov, &FileWriterMov::create);
    FileWriter::registerWriter(containerMp4, &FileWriterMp4::create);
    struct Row {
        int32_t container;
        const char* extension;
    };
    const Row rows[] = {{containerAvi, ".avi"}, {containerMov, ".mov"}, {containerMp4, ".mp4"}};
    // With room held for the finishing, and on a file system that cannot hold
    // any (the frame's write itself then fails part-way, and the room it took
    // is given back).
    for (const bool reserve : {true, false})
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.extension) + (reserve ? ", room held" : ", no room held"));
            TempDir dir;
            MediaFormat f = aviFormat(image2vuy, 720, 486, 1001, 30000);
            f.container = row.container;
            f.audio.codec = audioPcm16;
            f.audio.channelCount = 2;
            f.audio.sampleRate = 48000;
            const std::string copy = dir.file(std::string("copy") + row.extension);
            const FullTake take = recordUntilFull(dir, f, "6m", reserve, "Take", copy);
            if (take.code == 77) GTEST_SKIP() << "no file system of the test's own can be mounted here";
            ASSERT_EQ(take.code, 0) << explain(take.code);
            ASSERT_GT(take.accepted, 1);

            // Clean for ffmpeg, and its frames are the first ones given, whole.
            // (ffmpeg guesses the layout of any two-channel sound in an AVI, ours too.)
            EXPECT_EQ(peerComplaints(copy), "");
            const auto sums = framemd5(copy, "30000/1001");
            // A movie holds each frame back until the next: the last accepted may be missing.
            EXPECT_GE(int(sums.size()), take.accepted - 1);
            EXPECT_LE(int(sums.size()), take.accepted);
            for (size_t i = 0; i < sums.size(); ++i) {
                MediaData frame = videoFrame(f, int64_t(i), uint32_t(i + 1));
                EXPECT_EQ(sums[i], md5Hex(frame.buffer(0)->data, frame.buffer(0)->size)) << "frame " << i;
            }
        }
}

namespace {

// Records pictures into 'name' on a file system of 'size' for as long as the
// writer's room check (the one the recorder asks before every write) says the
// take fits, and tells how many it took. Codes as recordUntilFull's.
FullTake recordWhileItFits(const TempDir& dir, const MediaFormat& f, const std::string& size, bool reserve,
                           const std::string& name)
{
    FullTake take;
    const std::string counted = dir.file("accepted.txt");
    take.code = inSmallFileSystem(dir.file("small"), size, [&] {
        FileWriter::setFreeSpaceFunction(nullptr);
        DirectIo::setReserveAllowed(reserve);
        std::shared_ptr<FileWriter> writer;
        if (FileWriter::create(f, writer) != 0 ||
            writer->setStream(clipStream(u16(dir.file("small")), u16(name), f)) != 0)
            return int(kNotOpened);
        int accepted = 0;
        for (; accepted < 1000 && writer->hasSpace(0); ++accepted) {
            MediaData frame = videoFrame(f, accepted, uint32_t(accepted + 1));
            const int result = writer->write(frame);
            if (result != 0) return result == Errors::DiskFull ? int(kNotSaidFull) : int(kWrittenAfter);
        }
        if (accepted == 1000) return int(kNeverFull);
        if (writer->close() != 0) return int(kNotFinished);
        // The finished file holds nothing ahead any more.
        if (FileWriter::heldAhead(dir.file("small")) != 0) return int(kFailedKept);
        std::ofstream(counted) << accepted;
        return 0;
    });
    std::ifstream(counted) >> take.accepted;
    return take;
}

} // namespace

// The room a movie file holds allocated ahead for its finishing is the take's
// own: a disk with room for the take's margin only without it must not end
// the take as full after its first picture. The take ends where it would on
// a file system that allocates nothing ahead, well before the disk is full.
TEST(FullDisk, RoomAMovieHoldsAheadIsNotCountedAgainstItsTake)
{
    registerFileFormats();
    FileWriter::registerWriter(containerMov, &FileWriterMov::create);
    FileWriter::registerWriter(containerMp4, &FileWriterMp4::create);
    const int32_t containers[] = {containerAvi, containerMov, containerMp4};
    for (const int32_t container : containers) {
        SCOPED_TRACE(container);
        MediaFormat f = aviFormat(image2vuy, 720, 486, 1001, 30000);
        f.container = container;
        int taken[2] = {0, 0};
        for (const bool reserve : {false, true}) {
            SCOPED_TRACE(reserve ? "room held ahead" : "nothing held ahead");
            TempDir dir;
            // 115.3 MB: the 90 MB margin and 25 MB of pictures, or the margin,
            // the first picture and the room held ahead (over 32 MiB).
            const FullTake take = recordWhileItFits(dir, f, "110m", reserve, "Take");
            if (take.code == 77) GTEST_SKIP() << "no file system of the test's own can be mounted here";
            ASSERT_EQ(take.code, 0) << explain(take.code);
            taken[reserve] = take.accepted;
        }
        // About 36 pictures of 700 kB each fit in 25 MB.
        EXPECT_GE(taken[false], 30);
        EXPECT_LE(taken[false], 40);
        EXPECT_GE(taken[true], taken[false] - 1) << "the room held ahead ended the take early";
        EXPECT_LE(taken[true], taken[false] + 1);
    }
}
