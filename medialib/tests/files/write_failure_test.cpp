// A writer's write or close that the system refuses (a file-size limit or
// quota, an I/O error, a read-only file system) fails with the system's own
// reason still in errno when it returns: the recorder passes that reason on
// to the user. A frame file refused part-way is not left behind.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "FileSizeLimit.h"
#include "files/MovieWriters.h"
#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"
#include "util/TimeCode.h"

using namespace MediaLib;
using namespace filestest;

namespace {

size_t filesIn(const std::string& folder)
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        n += entry.is_regular_file() ? 1 : 0;
    return n;
}

// What one writer did under the limit: the first failed call's result and
// errno, for pictures, sound and the close.
struct Refused {
    int result = 0;
    int error = 0;
};

} // namespace

TEST(WriteFailure, EveryWriterLeavesTheSystemsReasonOfACallThatFailed)
{
    registerFileFormats();
    // Other tests of this binary may have put stand-ins in the movie writers' place.
    FileWriter::registerWriter(containerMov, &FileWriterMov::create);
    FileWriter::registerWriter(containerMp4, &FileWriterMp4::create);
    const struct {
        const char* what;
        int32_t container;
        uint32_t codec;
        bool sequence; // a file a picture, the sound in a WAV beside them
    } cases[] = {
        {"AVI", containerAvi, image2vuy, false},
        {"QuickTime movie", containerMov, image2vuy, false},
        {"MP4", containerMp4, image2vuy, false},
        {"DPX sequence and its WAV", containerDpx, imageR10b, true},
        {"TGA sequence and its WAV", containerTga, imageBgra, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MediaFormat f = aviFormat(c.codec, 64, 32, 1000, 25000);
        f.container = c.container;
        f.audio.codec = audioPcm16;
        f.audio.channelCount = 2;
        f.audio.sampleRate = 48000;
        std::shared_ptr<FileWriter> writer;
        ASSERT_EQ(FileWriter::create(f, writer), Errors::Success);
        auto stream = clipStream(u16(dir.path), u"Take", f);
        stream->metadata()->setStartTimeCode(QMX::Util::CTimeCode(QMX::Util::kRate25, "01:00:00:00"));
        ASSERT_EQ(writer->setStream(stream), Errors::Success);
        MediaData first = videoFrame(f, 0, 1);
        ASSERT_EQ(writer->write(first), Errors::Success);
        MediaData sound = audioBlock(f, 0, 48000, 3);
        ASSERT_EQ(writer->write(sound), Errors::Success);
        const size_t filesBefore = filesIn(dir.path);

        Refused picture, audio, close;
        size_t filesAfter = 0;
        {
            // Smaller than any frame file, the sound file and the movie so far.
            sdtest::FileSizeLimit limit(1024);
            ASSERT_TRUE(limit.set());
            for (int64_t i = 1; i < 40 && picture.result == 0; ++i) {
                MediaData frame = videoFrame(f, i, uint32_t(i + 1));
                errno = 0;
                picture.result = writer->write(frame);
                picture.error = errno;
            }
            if (c.sequence) {
                MediaData more = audioBlock(f, 48000, 48000, 5);
                errno = 0;
                audio.result = writer->write(more);
                audio.error = errno;
            }
            errno = 0;
            close.result = writer->close();
            close.error = errno;
            filesAfter = filesIn(dir.path);
        }
        ASSERT_NE(picture.result, Errors::Success) << "no picture was refused";
        EXPECT_EQ(picture.error, EFBIG) << "a refused picture's reason: " << std::strerror(picture.error);
        if (c.sequence) {
            ASSERT_NE(audio.result, Errors::Success) << "the sound was not refused";
            EXPECT_EQ(audio.error, EFBIG) << "the refused sound's reason: " << std::strerror(audio.error);
            EXPECT_EQ(filesAfter, filesBefore) << "a frame file refused part-way was left";
        }
        if (close.result != Errors::Success) {
            EXPECT_EQ(close.error, EFBIG) << "the refused close's reason: " << std::strerror(close.error);
        }
    }
}
