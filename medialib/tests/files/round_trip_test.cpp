// Every picture and sound coding each of our writers offers, written by us
// and read back by our own readers and by ffmpeg: ffmpeg reads the file
// without a warning, and both give back exactly the frames and sound fed.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "codeckit/quicktime.h"
#include "files/MovieWriters.h"
#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/IntraCodecs.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"

using namespace MediaLib;
using namespace filestest;

namespace {

// Coded pictures as ffmpeg encodes them, one file per picture.
std::vector<std::vector<uint8_t>> codedPictures(const TempDir& dir, const std::string& coding, int count)
{
    // ffmpeg's image2 muxer fills in the number and starts at 1, so the read loop below counts
    // from 1 as well and must format the name the same way.
    const std::string pattern = dir.file("coded%02d.bin");
    // A nonzero status keeps the loop from running and gives back an empty list, which the
    // caller's size check turns into a failure.
    int status = 0;
    // The coding string is pasted straight after "s=", so it has to begin with the picture size
    // and may go on with encoder options: "64x32 -c:v mjpeg" becomes "testsrc=s=64x32 -c:v mjpeg".
    run("ffmpeg -v error -y -f lavfi -i testsrc=s=" + coding + " -frames:v " + std::to_string(count) + " -f image2 '" +
            pattern + "' 2>&1",
        &status);
    std::vector<std::vector<uint8_t>> out;
    for (int i = 1; status == 0 && i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "coded%02d.bin", i);
        out.push_back(readFile(dir.file(name)));
    }
    return out;
}

// Wraps one coded picture as the media a writer takes. The start time is counted in units of the
// format's frame duration, so with a duration of 1 at scale 25 the picture of index 3 starts at
// 3/25 s.
MediaData pictureOf(const MediaFormat& f, int64_t index, const std::vector<uint8_t>& bytes)
{
    MediaData d;
    d.format = f;
    d.flags = flagVideo;
    d.startTime = MediaTime(index * f.frameDuration, f.frameDurationScale);
    d.duration = f.frameDuration;
    // The buffer is made exactly as long as the picture, because the test hashes the buffer's full
    // size and compares that with what is read back.
    auto b = MallocBuffer::createBuffer(uint32_t(bytes.size()));
    std::memcpy(b->data, bytes.data(), bytes.size());
    d.setBuffer(b);
    return d;
}

// Takes the checksum column out of ffmpeg's framemd5 text, one entry per packet in file order. A
// line such as "0, 0, 0, 1, 4096, ab12" gives "ab12"; header lines starting with '#' and blank
// lines are passed over.
std::vector<std::string> lastFields(const std::string& framemd5)
{
    std::vector<std::string> sums;
    std::istringstream in(framemd5);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Without a comma rfind gives npos, and adding 1 wraps to 0, so the whole line is kept.
        std::string last = line.substr(line.rfind(',') + 1);
        last.erase(0, last.find_first_not_of(' '));
        sums.push_back(last);
    }
    return sums;
}

// Has to agree with the extension the writer gives its file, since the test builds the path to
// read from it. Any container without a case of its own gets ".wav", so a new one needs a case
// here.
const char* extensionOf(int32_t container)
{
    switch (container) {
    case containerMov:
        return ".mov";
    case containerMp4:
        return ".mp4";
    case containerAvi:
        return ".avi";
    default:
        return ".wav";
    }
}

} // namespace

TEST(RoundTrip, EveryCodingOfEveryWriterReadsBackAsFed)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    registerFileFormats();
    FileWriter::registerWriter(containerMov, &FileWriterMov::create);
    FileWriter::registerWriter(containerMp4, &FileWriterMp4::create);
    // The QuickTime codings open where a decompressor other than our own is installed.
    ASSERT_TRUE(startQuickTime());
    codeckit::qt::registerDefaultComponents();

    // One row is one file to write. The channel count comes last so that stereo rows can leave it
    // out.
    struct Case {
        int32_t container;
        uint32_t image;
        const char* coding; // ffmpeg's size and encoder for coded pictures; empty for uncompressed
        uint32_t sound;
        bool bigEndian;
        uint32_t channels = 2;
    } cases[] = {
        // clang-format off
        {containerMov, image2vuy, "", audioPcm16, false},
        {containerMov, imageV210, "", audioPcm24, false},
        {containerMov, imageR210, "", audioPcm32, false},
        {containerMov, imageBgra, "", audioPcm16, true},
        {containerMov, imageJpeg, "64x32 -c:v mjpeg -pix_fmt yuvj422p", audioPcm24, true},
        {containerMov, image2vuy, "", audioPcm24, false, 6},
        {containerMov, image2vuy, "", audioPcm16, false, 1},
        {containerMov, imageDv, "720x576 -r 25 -c:v dvvideo -pix_fmt yuv420p", audioNone, false},
        {containerMov, imageProRes422, "64x32 -c:v prores_ks -profile:v 2", audioNone, false},
        {containerMov, imageProRes422HQ, "64x32 -c:v prores_ks -profile:v 3", audioNone, false},
        {containerMov, imageProRes422LT, "64x32 -c:v prores_ks -profile:v 1", audioNone, false},
        {containerMov, imageProRes422Proxy, "64x32 -c:v prores_ks -profile:v 0", audioNone, false},
        {containerMov, imageProRes4444, "64x32 -c:v prores_ks -profile:v 4 -pix_fmt yuv444p10", audioNone, false},
        {containerMp4, image2vuy, "", audioPcm8, false},
        {containerMp4, imageV210, "", audioPcm16, false},
        {containerMp4, imageV210, "", audioPcm16, false, 1},
        {containerMp4, imageR210, "", audioPcm16, true},
        {containerMp4, imageBgra, "", audioPcm24, false},
        {containerMp4, imageJpeg, "64x32 -c:v mjpeg -pix_fmt yuvj422p", audioPcm32, false},
        {containerMp4, imageDv, "720x576 -r 25 -c:v dvvideo -pix_fmt yuv420p", audioNone, false},
        {containerMp4, imageProRes422HQ, "64x32 -c:v prores_ks -profile:v 3", audioNone, false},
        {containerAvi, image2vuy, "", audioPcm16, false},
        {containerAvi, imageV210, "", audioPcm24, false},
        {containerAvi, imageR210, "", audioNone, false},
        {containerAvi, imageBgra, "", audioPcm16, false},
        {containerAvi, imageJpeg, "64x32 -c:v mjpeg -pix_fmt yuvj422p", audioPcm16, false},
        {containerWav, imageNone, "", audioPcm8, false},
        {containerWav, imageNone, "", audioPcm16, false},
        {containerWav, imageNone, "", audioPcm24, false},
        {containerWav, imageNone, "", audioPcm32, false},
        // clang-format on
    };
    constexpr int kPictures = 6;
    // A failed ASSERT leaves the whole test, so the rows after it do not run; a failed EXPECT lets
    // the remaining checks and rows go on.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "container " << c.container << " image " << c.image << " sound " << c.sound
                                        << (c.bigEndian ? " big-endian" : "") << " channels " << c.channels);
        // Made anew for each row, so the clip name "Take" and the numbered coded pictures can be
        // used again without meeting an earlier row's files.
        TempDir dir;
        std::vector<std::vector<uint8_t>> coded;
        MediaFormat f = aviFormat(c.image, 64, 32, 1, 25);
        f.container = c.container;
        if (*c.coding) {
            coded = codedPictures(dir, c.coding, kPictures);
            ASSERT_EQ(coded.size(), size_t(kPictures));
            // The DV rows are encoded at 720x576, so the format must give that size instead of the
            // 64x32 set above.
            if (c.image == imageDv) {
                f.image.width = 720;
                f.image.height = 576;
                f.image.fieldOrder = 3;
            }
        }
        f.audio.codec = c.sound;
        // A row without sound gets zero channels and a zero rate, so the format describes no sound
        // at all.
        f.audio.channelCount = c.sound ? c.channels : 0;
        f.audio.sampleRate = c.sound ? 48000 : 0;
        f.audio.bigEndian = c.bigEndian;

        auto stream = clipStream(dir.wpath(), u"Take", f);
        std::shared_ptr<FileWriter> writer;
        // WAV files are written beside sequences, not chosen as a recording's container.
        ASSERT_EQ(c.container == containerWav ? FileWriterWav::create(f, writer) : FileWriter::create(f, writer),
                  Errors::Success);
        ASSERT_EQ(writer->setStream(stream), 0);
        // Pictures are kept as one checksum each, to be compared one by one. Sound is kept as a
        // single run of bytes, so the comparison does not depend on how a file or reader divides
        // it into blocks.
        std::vector<std::string> fedPictures;
        std::string fedSound;
        for (int i = 0; i < kPictures; ++i) {
            if (c.image) {
                MediaData v = coded.empty() ? videoFrame(f, i, uint32_t(i + 1)) : pictureOf(f, i, coded[size_t(i)]);
                fedPictures.push_back(md5Hex(v.buffer(0)->data, v.buffer(0)->size));
                ASSERT_EQ(writer->write(v), 0);
            }
            if (c.sound) {
                // 1920 samples at 48000 Hz last 1/25 s, one picture's time. Block 2 starts at
                // sample 3840, and six blocks make 11520 samples without a gap.
                MediaData a = audioBlock(f, i * 1920, 1920, uint32_t(i + 20));
                fedSound.append(reinterpret_cast<const char*>(a.buffer(0)->data), a.buffer(0)->size);
                ASSERT_EQ(writer->write(a), 0);
            }
        }
        // The file must be closed before ffmpeg and our reader open it below.
        ASSERT_EQ(writer->close(), 0);
        const std::string path = dir.file(std::string("Take") + extensionOf(c.container));

        // ffmpeg: no warning while decoding everything, the pictures and the sound as fed.
        // The plain PCM record of WAV and AVI (up to 16 bits) has no place for
        // a channel layout, and discrete channels have no speakers: there
        // ffmpeg notes the layout it takes for the channel count, and nothing else.
        const bool noLayout = ((c.container == containerWav || c.container == containerAvi) &&
                               (c.sound == audioPcm16 || c.sound == audioPcm8)) ||
                              c.channels > 2;
        // Kept apart from the complaints: a guessed layout is tolerated, not demanded, where
        // noLayout holds, and fails the row elsewhere, as for 24-bit stereo in AVI.
        bool guessed = false;
        EXPECT_EQ(peerComplaints(path, &guessed), "");
        if (!noLayout) {
            EXPECT_FALSE(guessed) << "the file names no channel layout where it has a place for one";
        }
        if (c.image) {
            // Stream copy hands over the stored packets undecoded, so the checksums cover the very
            // bytes fed to the writer, for coded and uncompressed pictures alike.
            EXPECT_EQ(lastFields(run("ffmpeg -v error -i '" + path + "' -map 0:v -c copy -f framemd5 - 2>/dev/null")),
                      fedPictures);
        }
        if (c.sound) {
            // ffmpeg's raw format of the same sample width and byte order as fed, so its output
            // can be compared byte for byte: 24-bit big-endian gives "s24be". Byte order means
            // nothing for 8-bit, and the last branch serves 32-bit.
            const char* raw = c.sound == audioPcm8    ? "u8"
                              : c.sound == audioPcm16 ? (c.bigEndian ? "s16be" : "s16le")
                              : c.sound == audioPcm24 ? (c.bigEndian ? "s24be" : "s24le")
                                                      : (c.bigEndian ? "s32be" : "s32le");
            // Compared as a bool so that a mismatch does not print the sound itself, which is
            // 46080 bytes for 16-bit stereo.
            EXPECT_TRUE(run("ffmpeg -v error -i '" + path + "' -map 0:a -f " + raw + " - 2>/dev/null") == fedSound);
        }

        // Our reader: the same coding, every picture and the sound as fed.
        Opened o = openFile(path);
        // The parser is used right after this, so a failed open has to stop here.
        ASSERT_EQ(o.status, Errors::Success);
        const MediaFormat back = o.parser->mediaFormat();
        EXPECT_EQ(back.image.codec, c.image);
        EXPECT_EQ(back.audio.codec, c.sound);
        if (c.image) {
            std::vector<std::string> ours;
            for (int i = 0; i < kPictures; ++i) {
                ReadResult r;
                // The time asked for is built from the rate the reader reports, not the one fed.
                // The result gives places in the file, and the bytes are then read from there.
                o.parser->readVideo(MediaTime(i * back.frameDuration, back.frameDurationScale), r, 0);
                ASSERT_EQ(r.status, 0u) << i;
                // Each picture must lie in one piece, since only the first offset and size are
                // read.
                ASSERT_EQ(r.offsets.size(), 1u);
                const auto bytes = readRange(path, r.offsets[0], r.sizes[0]);
                ours.push_back(md5Hex(bytes.data(), bytes.size()));
            }
            EXPECT_EQ(ours, fedPictures);
        }
        if (c.sound) {
            EXPECT_EQ(back.audio.bigEndian, c.bigEndian);
            const std::string sound = locatedSound(*o.parser, path, 48000);
            // The two sizes tell sound that came back short or long from sound of the right length
            // with changed bytes.
            EXPECT_TRUE(sound == fedSound) << sound.size() << " bytes read, " << fedSound.size() << " fed";
        }
    }
}
