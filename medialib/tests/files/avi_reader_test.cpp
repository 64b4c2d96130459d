// The AVI reader: our own files read back from their OpenDML indexes, and
// damaged files refused with a status instead of a crash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "files/AviParser.h"
#include "files_test_support.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"
#include "util/ByteOrder.h"

using namespace MediaLib;
using namespace filestest;

namespace {

// Writes one clip, pictures first and then all sound in a single block, and returns the file's
// name. If fed is given it receives a copy of the bytes of each write in the same order, so the
// sound, when there is any, is its last entry. With audioSamples 0 no sound is written.
std::string writeClip(const TempDir& dir, MediaFormat f, int frames, uint32_t audioSamples,
                      std::vector<std::vector<uint8_t>>* fed = nullptr)
{
    registerFileFormats();
    auto stream = clipStream(dir.wpath(), u"Clip", f);
    std::shared_ptr<FileWriter> writer;
    FileWriter::create(f, writer);
    EXPECT_EQ(writer->setStream(stream), 0);
    for (int i = 0; i < frames; ++i) {
        // The third argument changes with the frame, so neighbouring frames are made from
        // different seeds and a read of the wrong one can be told apart.
        MediaData frame = videoFrame(f, i, uint32_t(i + 7));
        if (fed)
            fed->emplace_back(frame.buffer(0)->data, frame.buffer(0)->data + frame.buffer(0)->size);
        EXPECT_EQ(writer->write(frame), 0);
    }
    if (audioSamples) {
        MediaData block = audioBlock(f, 0, audioSamples, 99);
        if (fed)
            fed->emplace_back(block.buffer(0)->data, block.buffer(0)->data + block.buffer(0)->size);
        EXPECT_EQ(writer->write(block), 0);
    }
    EXPECT_EQ(writer->close(), 0);
    return u8(writer->clipFileName());
}

// Reads the whole file and cuts out a range. A range that is not wholly inside the file gives an
// empty vector, so a wrong offset from the reader becomes a failed comparison instead of a read
// out of bounds.
std::vector<uint8_t> bytesAt(const std::string& path, int64_t offset, uint32_t size)
{
    auto all = readFile(path);
    // The negative test has to come first: cast to unsigned, a negative offset turns into a huge
    // number, and adding the size could wrap it round to a small one.
    if (offset < 0 || uint64_t(offset) + size > all.size())
        return {};
    return std::vector<uint8_t>(all.begin() + offset, all.begin() + offset + size);
}

} // namespace

// Writes four pictures and 3000 samples of 24-bit stereo sound, then reads the clip back through
// the parser. Format, counts, locations and the bytes themselves must match what was fed to the
// writer.
TEST(AviReader, ReadsOwnRecording)
{
    TempDir dir;
    MediaFormat f = aviFormat(imageV210, 96, 16, 1001, 30000);
    f.audio.codec = audioPcm24;
    f.audio.channelCount = 2;
    f.audio.sampleRate = 48000;
    std::vector<std::vector<uint8_t>> fed;
    std::string path = writeClip(dir, f, 4, 3000, &fed);

    std::shared_ptr<FileParser> parser;
    ASSERT_EQ(FileParser::create(u16(path), parser), Errors::Success);
    auto store = MetaDataStore::create();
    ASSERT_EQ(parser->open(store), Errors::Success);
    MediaFormat got = parser->mediaFormat();
    EXPECT_EQ(got.container, containerAvi);
    EXPECT_EQ(got.image.codec, uint32_t(imageV210));
    EXPECT_EQ(got.image.width, 96u);
    EXPECT_EQ(got.image.height, 16u);
    EXPECT_EQ(got.frameDuration, 1001);
    EXPECT_EQ(got.frameDurationScale, 30000);
    EXPECT_EQ(got.audio.codec, uint32_t(audioPcm24)) << "24-bit sound is written extensible and accepted";
    EXPECT_EQ(got.audio.channelCount, 2u);
    EXPECT_EQ(store->clipFrameCount(), 4);
    // Metadata values are text, so the counts are compared as strings here.
    EXPECT_EQ(store->value(MetaKeys::audioSampleCount), u"3000");
    EXPECT_EQ(store->startTimeCodeText(), u"00:00:00:00");
    EXPECT_EQ(store->value(MetaKeys::imageCodec), u"17");
    auto avi = static_cast<FileParserAvi*>(parser.get());
    EXPECT_FALSE(avi->scanner()->usedLegacyIndex()) << "own files are read from the OpenDML indexes";

    for (int i = 0; i < 4; ++i) {
        ReadResult r;
        // Asks in a time scale other than the file's. A frame of 1001/30000 is 4004/120000, and
        // the extra 100 falls inside the frame, so time 8108 must give frame 2. The duration in
        // the answer is in the scale of the question, hence 4004 and not 1001.
        parser->readVideo(MediaTime(i * 4004 + 100, 120000), r, 0);
        ASSERT_EQ(r.status, 0u) << i;
        ASSERT_EQ(r.offsets.size(), 1u);
        EXPECT_EQ(r.frameNumber, i);
        EXPECT_EQ(r.count, 1u);
        EXPECT_EQ(r.duration, 4004);
        EXPECT_EQ(r.offsets[0] % 4096, 0);
        EXPECT_EQ(bytesAt(path, r.offsets[0], r.sizes[0]), fed[size_t(i)]) << i;
    }
    ReadResult past;
    // Four frames end at 4004/30000, so the exact end of the clip is already out of range.
    parser->readVideo(MediaTime(4 * 1001, 30000), past, 0);
    EXPECT_EQ(past.status, uint32_t(Errors::ReadFailed));

    // Sound: a read inside the chunk returns the rest of that chunk.
    ReadResult a;
    // The block holds 3000 samples, so a read at sample 1000 leaves 2000. At 6 bytes a sample, two
    // channels of three bytes, that is 12000 bytes.
    parser->readAudio(MediaTime(1000, 48000), a);
    ASSERT_EQ(a.status, 0u);
    EXPECT_EQ(a.count, 2000u);
    EXPECT_EQ(a.sizes[0], 2000u * 6);
    EXPECT_EQ(a.duration, 2000);
    // The sound is the last entry of fed, and the first 1000 samples are its first 6000 bytes.
    std::vector<uint8_t> tail(fed.back().begin() + 6000, fed.back().end());
    EXPECT_EQ(bytesAt(path, a.offsets[0], a.sizes[0]), tail);
    ReadResult end;
    parser->readAudio(MediaTime(3000, 48000), end);
    EXPECT_EQ(end.status, uint32_t(Errors::ReadFailed));

    MediaTime length;
    // The length is that of the pictures, 4004/30000 or about 0.133 s. The sound lasts only
    // 3000/48000 = 0.0625 s.
    ASSERT_EQ(parser->duration(length), 0);
    EXPECT_EQ(length.value, 4 * 1001);
    EXPECT_EQ(length.scale, 30000);
}

// Goes through MediaStream instead of a parser: the stream finds its file from the container, the
// name and the folder set before open. It also covers what a stream answers when it is opened
// twice, has no sound, or has been closed.
TEST(AviReader, StreamOpensThroughTheFactory)
{
    TempDir dir;
    MediaFormat f = aviFormat(image2vuy, 64, 8, 1000, 25000);
    std::string path = writeClip(dir, f, 2, 0);
    auto stream = MediaStream::create();
    stream->metadata()->setInt64Text(MetaKeys::videoContainer, containerAvi);
    stream->setClipName(u"Clip");
    stream->setClipPath(dir.wpath());
    ASSERT_TRUE(stream->open());
    EXPECT_TRUE(stream->isOpen());
    ASSERT_TRUE(stream->file());
    EXPECT_EQ(stream->file()->size(), fileSize(path));
    EXPECT_EQ(stream->format().image.codec, uint32_t(image2vuy));
    ReadResult r;
    // At 1000/25000 a frame, this time is the start of the second frame.
    EXPECT_EQ(stream->readVideo(MediaTime(1000, 25000), r, 0), 0u);
    // Read the located frame through the stream's file, aligned as direct reads need.
    auto file = stream->file();
    // The read starts at the boundary at or before the frame, and its length is rounded up to
    // whole 4096-byte blocks. With 4096-byte alignment, a frame of 1024 bytes at 5000 starts the
    // read at 4096; 904 + 1024 bytes are then needed, and the span becomes 4096.
    const int64_t start = file->alignDown(r.offsets[0]);
    const uint32_t span = uint32_t((r.offsets[0] + r.sizes[0] - start + 4095) / 4096 * 4096);
    auto buffer = MallocBuffer::createBuffer(span);
    ASSERT_EQ(file->read(buffer->data, span, start), 0);
    // The frame lies as far into the buffer as its offset lies past the aligned start.
    EXPECT_EQ(
        std::memcmp(buffer->data + (r.offsets[0] - start), bytesAt(path, r.offsets[0], r.sizes[0]).data(), r.sizes[0]),
        0);
    // A clip without sound refuses the read; this is not the ReadFailed given for a time past the
    // end.
    EXPECT_EQ(stream->readAudio(MediaTime(0, 48000), r), uint32_t(Errors::Refused)) << "no sound in this clip";
    auto parser = stream->parser();
    EXPECT_TRUE(stream->open());
    EXPECT_EQ(stream->parser(), parser) << "an open stream keeps its reader";
    stream->close(false);
    EXPECT_FALSE(stream->isOpen());
    // After close(true) a read is refused like one from a parser that has parsed nothing.
    stream->close(true);
    EXPECT_EQ(stream->readVideo(MediaTime(), r, 0), uint32_t(Errors::Refused));
}

// The factory chooses by the extension of the last path component, in upper or lower case: the
// ".avi" of a folder does not count. A refused path still gives an object, which carries the
// status and refuses reads, so the caller has no null pointer to handle.
TEST(AviReader, ExtensionFactory)
{
    struct {
        const char16_t* path;
        bool avi;
        Errors::Error status;
    } cases[] = {{u"/x/CLIP.AVI", true, Errors::Success},       {u"/x/clip.Avi", true, Errors::Success},
                 {u"/x/clip.aiff", false, Errors::Unsupported}, {u"/x/clip.tga", false, Errors::Unsupported},
                 {u"/x.avi/clip", false, Errors::Unsupported},  {u"", false, Errors::InvalidPath}};
    for (const auto& c : cases) {
        std::shared_ptr<FileParser> p;
        EXPECT_EQ(FileParser::create(c.path, p), c.status) << u8(c.path);
        ASSERT_TRUE(p);
        // The dynamic type shows which reader was made; the status alone would not tell whether it
        // is the AVI one.
        EXPECT_EQ(dynamic_cast<FileParserAvi*>(p.get()) != nullptr, c.avi) << u8(c.path);
        EXPECT_EQ(p->status(), c.status);
        ReadResult r;
        p->readVideo(MediaTime(), r, 0);
        EXPECT_EQ(r.status, uint32_t(Errors::Refused)) << "nothing parsed yet";
    }
    std::shared_ptr<FileParser> missing;
    // The path has the right extension, and it is open that reports the file as missing.
    FileParser::create(u"/nonexistent/clip.avi", missing);
    EXPECT_EQ(missing->open(MetaDataStore::create()), Errors::InvalidPath);
}

namespace {

// Stores v little-endian, as RIFF files hold their numbers: 0x01020304 becomes the bytes 04 03 02
// 01. The caller must make sure that four bytes exist at that offset.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Three frames of small '2vuy' with 16-bit stereo sound, the file the header
// tables patch one field at a time.
std::string writeSmallClipWithSound(TempDir& dir)
{
    // A frame is 64 x 8 x 2 = 1024 bytes. The 1920 sound samples last 0.04 s, as long as one of
    // the three frames.
    MediaFormat f = aviFormat(image2vuy, 64, 8, 1000, 25000);
    f.audio.codec = audioPcm16;
    f.audio.channelCount = 2;
    f.audio.sampleRate = 48000;
    return writeClip(dir, f, 3, 1920);
}

} // namespace

// Patches one good file in a different way for each case. A file either is refused by open, with
// its reason in the log where the case names one, or opens and then answers a read of frame 0 with
// the status in the table.
TEST(AviReader, DamagedFilesGiveStatus)
{
    TempDir dir;
    const std::string good = writeSmallClipWithSound(dir);
    const auto original = readFile(good);
    // The offsets follow from the writer's fixed layout. The first "strh" is at 12 (RIFF) + 12
    // (header list) + 64 (main header) + 12 (stream list) = 100. A strh value points at the
    // chunk's id, a strf value at the data 8 bytes after it. A change in the writer's layout means
    // new numbers here and in the later tables.
    const size_t strh0 = 100, strf0 = 164 + 8, strh1 = 100 + 64 + 40 + 65556;
    const size_t strf1 = strh1 + 64 + 8;
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture. The offsets they
        // need are therefore copied into statics below.
        void (*mutate)(std::vector<uint8_t>&);
        Errors::Error parse;
        uint32_t video;          // status of a read of frame 0 when parsed
        const char* reason = ""; // part of the logged reason of a refusal
    };
    static size_t s_strh0 = strh0, s_strf0 = strf0, s_strf1 = strf1;
    // The header list's data starts at byte 20 and its size is at 16, so the sum gives its end; 12
    // more bytes pass the header of the next list. With a list of 69600 bytes the cut falls at
    // 77824.
    static size_t s_cut = 20 + le32(original, 16) + 12 + 8192; // the first frame's blocks, then nothing
    Case cases[] = {
        {"header list larger than the file", [](auto& b) { put32(b, 16, 0xFFFFFFF0u); }, Errors::Unsupported, 0,
         "cut short"},
        {"header list wraps 32 bits", [](auto& b) { put32(b, 16, 0xFFFFFFFFu); }, Errors::Unsupported, 0},
        {"truncated to 20 bytes", [](auto& b) { b.resize(20); }, Errors::Unsupported, 0, "cut short"},
        {"not RIFF", [](auto& b) { b[0] = 'X'; }, Errors::Unsupported, 0, "not an AVI file"},
        {"zero frame rate", [](auto& b) { put32(b, s_strh0 + 32, 0); }, Errors::Unsupported, 0, "no frame rate"},
        {"zero frame scale", [](auto& b) { put32(b, s_strh0 + 28, 0); }, Errors::Unsupported, 0, "no frame rate"},
        {"zero height", [](auto& b) { put32(b, s_strf0 + 8, 0); }, Errors::Unsupported, 0, "no size"},
        {"zero width", [](auto& b) { put32(b, s_strf0 + 4, 0); }, Errors::Unsupported, 0, "no size"},
        // Sizes no frame has: refused, never read or decoded as one.
        {"width 2,000,000,000", [](auto& b) { put32(b, s_strf0 + 4, 2000000000u); }, Errors::Unsupported, 0,
         "larger than 2 GiB"},
        {"2^30 lines", [](auto& b) { put32(b, s_strf0 + 8, 1u << 30); }, Errors::Unsupported, 0, "larger than 2 GiB"},
        {"unknown FourCC",
         [](auto& b) {
             // Both places that name the codec are changed, the handler in the stream header and
             // the compression in the bitmap header. The compression is the one that decides, so
             // the handler alone would not make the file unreadable.
             std::memcpy(&b[s_strh0 + 12], "ABCD", 4);
             std::memcpy(&b[s_strf0 + 16], "ABCD", 4);
         },
         Errors::Unsupported, 0, "picture coding"},
        {"zero block align",
         [](auto& b) {
             // The block align is a two-byte field, 12 bytes into the sound format, and both bytes
             // are cleared. The bits per sample follow it at 14, which the cases below patch.
             b[s_strf1 + 12] = 0;
             b[s_strf1 + 13] = 0;
         },
         Errors::Unsupported, 0, "sound"},
        {"24-bit sound as plain PCM", [](auto& b) { b[s_strf1 + 14] = 24; }, Errors::Unsupported, 0, "sound"},
        // 16-bit stereo read in blocks of other sizes would split or merge samples.
        {"block align of one channel", [](auto& b) { b[s_strf1 + 12] = 2; }, Errors::Unsupported, 0},
        {"block align of three channels", [](auto& b) { b[s_strf1 + 12] = 6; }, Errors::Unsupported, 0},
        {"block align of 16-bit stereo for 8-bit stereo", [](auto& b) { b[s_strf1 + 14] = 8; }, Errors::Unsupported, 0},
        {"strl larger than its list", [](auto& b) { put32(b, 92, 0x7FFFFFFF); }, Errors::Success,
         uint32_t(Errors::Refused)},
        {"super index entry count huge", [](auto& b) { put32(b, s_strf0 + 40 + 12, 0xFFFFFFFFu); }, Errors::Success, 0},
        {"super index points past the end", [](auto& b) { put32(b, s_strf0 + 40 + 32 + 4, 0x7FFFFFFF); },
         Errors::Success, uint32_t(Errors::ReadFailed)},
        {"file cut after the first frame", [](auto& b) { b.resize(s_cut); }, Errors::Success,
         uint32_t(Errors::ReadFailed)},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that damage does not add up. The file of the case before
        // is overwritten.
        auto bytes = original;
        c.mutate(bytes);
        std::string path = dir.file(std::string("bad.avi"));
        ASSERT_TRUE(writeFile(path, bytes));
        std::shared_ptr<FileParser> p;
        FileParser::create(u16(path), p);
        testing::internal::CaptureStderr();
        EXPECT_EQ(p->open(MetaDataStore::create()), c.parse) << c.name;
        // Ends the capture and gives stderr back, so it has to follow open whatever the result
        // was.
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << ": " << log;
        // A damaged index does not stop the file from opening; it shows only when a frame is read.
        // In the cut file the index went with the end of the file, so even frame 0 answers
        // ReadFailed.
        if (c.parse == Errors::Success) {
            ReadResult r;
            p->readVideo(MediaTime(0, 25000), r, 0);
            EXPECT_EQ(r.status, c.video) << c.name;
        }
    }
}

// OpenDML indexes of kinds the reader does not read, in a file that also
// has the legacy index: frames are never located at the wrong stride; the
// legacy index serves them, each read giving the frame's own bytes.
TEST(AviReader, OpenDmlIndexesOfOtherKindsLocateNoWrongFrame)
{
    TempDir dir;
    MediaFormat f = aviFormat(image2vuy, 64, 8, 1000, 25000);
    std::vector<std::vector<uint8_t>> fed;
    const auto original = readFile(writeClip(dir, f, 3, 0, &fed));
    const std::string all(original.begin(), original.end());
    static size_t s_ix, s_indx;
    // Both searches take the first match. "ix00" is the index of the video chunks and "indx" the
    // super index that points to it.
    s_ix = all.find("ix00");
    s_indx = all.find("indx");
    ASSERT_NE(s_ix, std::string::npos);
    ASSERT_NE(s_indx, std::string::npos);
    // The entry count lies 12 bytes into the chunk. That it equals the three frames confirms that
    // the match is the index itself and not the same letters elsewhere.
    ASSERT_EQ(le32(original, s_ix + 12), 3u);
    const struct {
        const char* name;
        void (*mutate)(std::vector<uint8_t>&);
    } cases[] = {
        {"field index: three words an entry, the second field's offset last",
         [](auto& b) {
             // Sets three words an entry and the sub-type for fields. The entry table starts 32
             // bytes into the chunk, with two words an entry in the original file.
             b[s_ix + 8] = 3;
             b[s_ix + 10] = 1;
             std::vector<uint32_t> words;
             for (size_t k = 0; k < 3; ++k) {
                 // The old entries are all read before one is written, because the new ones are
                 // longer: new entry 0 covers bytes 32 to 43 and would overwrite the start of old
                 // entry 1 at 40.
                 const uint32_t offset = le32(b, s_ix + 32 + 8 * k), size = le32(b, s_ix + 36 + 8 * k);
                 // The second field starts half a frame on, 512 bytes into the 1024. A reader that
                 // kept to two words an entry would take this word for the offset of frame 1.
                 words.insert(words.end(), {offset, size, offset + size / 2});
             }
             for (size_t k = 0; k < words.size(); ++k)
                 put32(b, s_ix + 32 + 4 * k, words[k]);
         }},
        {"standard index of an unknown sub-type", [](auto& b) { b[s_ix + 10] = 7; }},
        {"standard index of another type", [](auto& b) { b[s_ix + 11] = 0x80; }},
        {"super index that says it indexes chunks", [](auto& b) { b[s_indx + 11] = 1; }},
        {"super index of another entry size", [](auto& b) { b[s_indx + 8] = 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = original;
        c.mutate(bytes);
        const std::string path = dir.file("kinds.avi");
        ASSERT_TRUE(writeFile(path, bytes));
        auto o = openFile(path);
        ASSERT_EQ(o.status, Errors::Success);
        for (int i = 0; i < 3; ++i) {
            ReadResult r;
            o.parser->readVideo(MediaTime(i * 1000, 25000), r, 0);
            ASSERT_EQ(r.status, 0u) << i;
            // Comparing to a bool keeps a failure from printing both frames byte by byte.
            EXPECT_EQ(bytesAt(path, r.offsets[0], r.sizes[0]) == fed[size_t(i)], true) << "frame " << i;
        }
    }
}

// alignDown gives the largest multiple of the sector size that is not above the offset: 8191
// becomes 4096, and 4096 stays as it is. The rest of the test covers the states of a file that is
// empty, missing or closed.
TEST(AviReader, BlockAlignedDirectReadAlignment)
{
    struct {
        int64_t offset;
        uint32_t sector;
        int64_t expected;
    } cases[] = {{1000, 512, 512}, {5000, 4096, 4096}, {4096, 4096, 4096}, {0, 4096, 0}, {8191, 4096, 4096}};
    for (const auto& c : cases)
        EXPECT_EQ(File::alignDown(c.offset, c.sector), c.expected);
    TempDir dir;
    std::string empty = dir.file("empty.avi");
    writeFile(empty, {});
    auto file = File::create(u16(empty));
    // An empty file opens without an error and has size 0. It is the missing one below that gives
    // InvalidPath.
    EXPECT_EQ(file->status(), 0);
    EXPECT_EQ(file->size(), 0);
    EXPECT_EQ(File::create(u16(dir.file("missing.avi")))->status(), Errors::InvalidPath);
    char byte;
    // One byte is enough: the closed file answers with its status before the contents matter.
    file->close();
    EXPECT_EQ(file->read(&byte, 1, 0), Errors::WriteFailed) << "closed file: 2";
}

// A stream may keep its reader only as long as the file on disk is the one the reader parsed. The
// test refreshes once with the file unchanged and once after a new recording, and looks at whether
// the parser object is still the same.
TEST(AviReader, RewrittenFileGetsANewReader)
{
    TempDir dir;
    MediaFormat f = aviFormat(image2vuy, 64, 8, 1000, 25000);
    std::string path = writeClip(dir, f, 2, 0);
    auto stream = MediaStream::create();
    stream->metadata()->setInt64Text(MetaKeys::videoContainer, containerAvi);
    stream->setClipName(u"Clip");
    stream->setClipPath(dir.wpath());
    ASSERT_TRUE(stream->open());
    auto first = stream->parser();
    // open put the frame count and the file size into the stream's metadata, which is where they
    // are read from here.
    EXPECT_EQ(stream->metadata()->clipFrameCount(), 2);
    EXPECT_EQ(stream->metadata()->int64Value(MetaKeys::clipSize, 0), fileSize(path));
    stream->refresh(true);
    EXPECT_EQ(stream->parser(), first) << "an unchanged file keeps its reader";

    // The clip is recorded again with more frames and a later modification time.
    stream->close(false);
    // The same folder and clip name are used again, and the returned name is ignored: the test
    // relies on the new file taking the place of the one at path.
    writeClip(dir, f, 5, 0);
    // The access time is left alone and the modification time set 10 s ahead. Two recordings made
    // in quick succession could otherwise carry the same time, and the change would not be seen.
    struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    stream->refresh(false);
    EXPECT_NE(stream->parser(), first) << "a later modification time makes the reader stale";
    ASSERT_TRUE(stream->open());
    EXPECT_EQ(stream->metadata()->clipFrameCount(), 5);
    ReadResult r;
    // 4000/25000 is frame 4, which only the second recording has, so the new index is in use.
    EXPECT_EQ(stream->readVideo(MediaTime(4000, 25000), r, 0), 0u);
}

// The start timecode, time format and tape name are set on the stream before the writer gets it.
// They must come back from the file alone, into a metadata store that is new and empty.
TEST(AviReader, StartTimecodeAndTapeTravelInTheFilesXmp)
{
    registerFileFormats();
    // Both clips have the same 25 pictures a second; only the metadata differ. Drop frame must
    // thus come from the stored time format, not from the picture rate.
    struct {
        const char16_t* start;
        const char16_t* format;
        bool drop;
    } cases[] = {{u"01:00:00:00", u"25Timecode", false}, {u"10:00:00;02", u"2997DropTimecode", true}};
    for (const auto& c : cases) {
        TempDir dir;
        MediaFormat f = aviFormat(image2vuy, 64, 8, 1000, 25000);
        auto stream = clipStream(dir.wpath(), u"Clip", f);
        stream->metadata()->setStartTimeCodeText(c.start);
        stream->metadata()->set(MetaKeys::timeFormat, c.format);
        stream->metadata()->setTapeName(u"REEL7");
        std::shared_ptr<FileWriter> writer;
        FileWriter::create(f, writer);
        ASSERT_EQ(writer->setStream(stream), 0);
        MediaData frame = videoFrame(f, 0, 1);
        ASSERT_EQ(writer->write(frame), 0);
        ASSERT_EQ(writer->close(), 0);
        const std::string path = u8(writer->clipFileName());
        auto b = readFile(path);
        EXPECT_NE(std::string(b.begin(), b.end()).find("_PMX"), std::string::npos) << "XMP chunk in the padding";
        // Byte 16 holds the size of the header list. The XMP is placed in the padding, so neither
        // this size nor the place of the pictures may change.
        EXPECT_EQ(le32(b, 16), 69600u) << "the header list is untouched";

        std::shared_ptr<FileParser> p;
        FileParser::create(u16(path), p);
        auto store = MetaDataStore::create();
        ASSERT_EQ(p->open(store), 0);
        // The file's text always uses colons; the time format carries drop frame.
        EXPECT_EQ(u16(store->startTimeCode().toString()), c.start);
        EXPECT_EQ(store->tapeName(), u"REEL7");
        EXPECT_EQ(store->isDropFrame(), c.drop);
        if (haveTool("ffmpeg")) {
            int status = 0;
            // With -v error and stderr joined to the output, an empty string means that ffmpeg
            // decoded the file without a complaint about the added chunk.
            EXPECT_EQ(run("ffmpeg -v error -i '" + path + "' -f null - 2>&1", &status), "");
        }
    }
}

// Hides the OpenDML super indexes in a recording of our own. The reader must then fall back to the
// legacy index and still find the bytes that were fed to the writer.
TEST(AviReader, OwnFileWithoutItsOpenDmlIndexReadsTheLegacyIndex)
{
    TempDir dir;
    MediaFormat f = aviFormat(image2vuy, 64, 8, 1000, 25000);
    std::vector<std::vector<uint8_t>> fed;
    std::string path = writeClip(dir, f, 3, 0, &fed);
    auto bytes = readFile(path);
    // Renames each match, whichever stream it belongs to. The new id is as long as the old one, so
    // the offsets in the legacy index stay right.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "indx", 4) == 0)
            std::memcpy(&bytes[i], "JUNK", 4);
    writeFile(path, bytes);
    std::shared_ptr<FileParser> p;
    FileParser::create(u16(path), p);
    ASSERT_EQ(p->open(MetaDataStore::create()), 0);
    EXPECT_TRUE(static_cast<FileParserAvi*>(p.get())->scanner()->usedLegacyIndex());
    for (int i = 0; i < 3; ++i) {
        ReadResult r;
        p->readVideo(MediaTime(i * 1000, 25000), r, 0);
        ASSERT_EQ(r.status, 0u);
        EXPECT_EQ(bytesAt(path, r.offsets[0], r.sizes[0]), fed[size_t(i)]) << i;
    }
}

// Header fields other writers fill differently from us, each legal: the
// clip still reads every frame and sample, and counts them from the index.
TEST(AviReader, HeaderFieldsOtherWritersFillDifferently)
{
    TempDir dir;
    const std::string good = writeSmallClipWithSound(dir);
    const auto original = readFile(good);
    static const size_t strh0 = 100, strh1 = 100 + 64 + 40 + 65556;
    // Confirms the computed offset before the cases write through it: the stream type stands 8
    // bytes after the chunk's id.
    ASSERT_EQ(std::memcmp(&original[strh1 + 8], "auds", 4), 0);
    // The unpatched file stays open as the reference for locations and length. The patched copies
    // go to another name, so it is not overwritten.
    auto reference = openFile(good);
    ASSERT_EQ(reference.status, Errors::Success);
    const std::string sound = locatedSound(*reference.parser, good, 48000);
    ASSERT_EQ(sound.size(), 1920u * 4);

    struct Case {
        const char* name;
        void (*mutate)(std::vector<uint8_t>&);
    };
    // Within a stream header, counted from its id, 28 is dwScale, 32 dwRate, 40 dwLength and 44
    // dwSuggestedBufferSize. Byte 56 of the file is dwStreams in the main header.
    const Case cases[] = {
        {"video dwSuggestedBufferSize unknown (0)", [](auto& b) { put32(b, strh0 + 44, 0); }},
        {"video dwSuggestedBufferSize below a frame", [](auto& b) { put32(b, strh0 + 44, 100); }},
        {"sound dwSuggestedBufferSize unknown (0)", [](auto& b) { put32(b, strh1 + 44, 0); }},
        {"video dwLength left 0 by a streaming writer", [](auto& b) { put32(b, strh0 + 40, 0); }},
        {"sound dwLength left 0", [](auto& b) { put32(b, strh1 + 40, 0); }},
        {"sound counted in bytes (dwScale 1, dwRate bytes a second)",
         [](auto& b) {
             // The same 0.04 s in other units: 1920 samples of 4 bytes are 7680 units at 192000 a
             // second. The reader must still report 1920 samples, not 7680.
             put32(b, strh1 + 28, 1);
             put32(b, strh1 + 32, 48000 * 4);
             put32(b, strh1 + 40, 1920 * 4);
         }},
        {"dwStreams 0", [](auto& b) { put32(b, 56, 0); }},
        {"dwStreams short of the stream lists", [](auto& b) { put32(b, 56, 1); }},
        {"handler names a driver, compression the format", [](auto& b) { std::memcpy(&b[strh0 + 12], "DIB ", 4); }},
    };
    // One case's failure must not hide the next one's.
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        auto bytes = original;
        c.mutate(bytes);
        const std::string path = dir.file("foreign.avi");
        ASSERT_TRUE(writeFile(path, bytes));
        auto o = openFile(path);
        ASSERT_EQ(o.status, Errors::Success);
        const MediaFormat got = o.parser->mediaFormat();
        EXPECT_EQ(got.image.codec, uint32_t(image2vuy));
        EXPECT_EQ(got.audio.codec, uint32_t(audioPcm16));
        EXPECT_EQ(o.store->clipFrameCount(), 3);
        EXPECT_EQ(o.store->value(MetaKeys::audioSampleCount), u"1920");
        MediaTime length, referenceLength;
        ASSERT_EQ(o.parser->duration(length), 0);
        ASSERT_EQ(reference.parser->duration(referenceLength), 0);
        EXPECT_EQ(length.value, referenceLength.value);
        EXPECT_EQ(length.scale, referenceLength.scale);
        for (int i = 0; i < 3; ++i) {
            // "mine" comes from the unpatched file and "theirs" from the patched one. The patches
            // move nothing, so the offsets must be identical, not just the contents.
            ReadResult mine, theirs;
            reference.parser->readVideo(MediaTime(i * 1000, 25000), mine, 0);
            o.parser->readVideo(MediaTime(i * 1000, 25000), theirs, 0);
            ASSERT_EQ(theirs.status, 0u) << i;
            EXPECT_EQ(theirs.offsets, mine.offsets) << i;
            EXPECT_EQ(theirs.sizes, mine.sizes) << i;
            // The hint must hold the frame even where the header says 0 or 100 bytes, since a
            // frame has 1024.
            EXPECT_GE(theirs.bufferSizeHint, theirs.sizes[0]) << i;
        }
        EXPECT_EQ(locatedSound(*o.parser, path, 48000), sound);
    };
    // An ASSERT that fails inside the lambda returns from the lambda only, so the loop goes on to
    // the next case.
    for (const auto& c : cases)
        check(c);
}

// The pictures' form is the bitmap's compression; the stream header's
// handler only names a codec driver and may name another codec altogether
// (ffmpeg, too, decodes by the compression). A file whose two differ opens
// with the compression's codec, or is refused when that is none we decode.
TEST(AviReader, ThePictureCodecIsTheBitmapsCompressionNotTheHandler)
{
    TempDir dir;
    const std::string good = writeSmallClipWithSound(dir);
    const auto original = readFile(good);
    // The compression lies 16 bytes into the bitmap header, which follows the 64-byte stream
    // header chunk and its own 8 bytes of id and size: byte 188. The two checks below confirm both
    // offsets.
    static const size_t strh0 = 100, compression = 100 + 64 + 8 + 16;
    ASSERT_EQ(std::memcmp(&original[strh0 + 12], "UYVY", 4), 0);
    ASSERT_EQ(std::memcmp(&original[compression], "UYVY", 4), 0);
    struct Case {
        const char* handler;
        const char* compression;
        uint32_t codec; // 0: refused
    } cases[] = {
        {"MJPG", "UYVY", image2vuy}, {"v210", "UYVY", image2vuy}, {"r210", "2vuy", image2vuy},
        {"UYVY", "MJPG", imageJpeg}, {"UYVY", "DIVX", 0},         {"\0\0\0\0", "v210", imageV210},
    };
    for (const auto& c : cases) {
        // The handler is given its length of 4, because one of them consists of zero bytes and
        // would end at once as a C string.
        SCOPED_TRACE(std::string(c.handler, 4) + " handler, " + c.compression + " compression");
        auto bytes = original;
        std::memcpy(&bytes[strh0 + 12], c.handler, 4);
        std::memcpy(&bytes[compression], c.compression, 4);
        const std::string path = dir.file("foreign.avi");
        ASSERT_TRUE(writeFile(path, bytes));
        // The check against ffprobe runs only where the tool is installed; the rest of the case
        // does not need it.
        if (haveTool("ffprobe")) {
            EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of "
                          "default=nw=1:nk=1 '" +
                          path + "'"),
                      std::string(c.compression) + "\n")
                << "ffprobe takes the compression";
        }
        auto o = openFile(path);
        // "DIVX" is refused although the handler beside it says "UYVY", so a known handler does
        // not rescue an unknown compression.
        if (!c.codec) {
            EXPECT_EQ(o.status, Errors::Unsupported);
            continue;
        }
        ASSERT_EQ(o.status, Errors::Success);
        const MediaFormat got = o.parser->mediaFormat();
        EXPECT_EQ(got.image.codec, c.codec);
        // The code is read with its first character in the highest byte, so "UYVY" is 0x55595659.
        EXPECT_EQ(got.image.fourCC, QMX::Util::readBE32(reinterpret_cast<const uint8_t*>(c.compression)));
    }
}

// The start timecode comes from the file's XMP, which other tools write
// too: a value that does not say a time ("hh:mm:ss:ff", nothing more) is
// ignored and the clip starts at zero, never at what its bytes would give.
TEST(AviReader, AStartTimecodeThatIsNotATimeIsIgnored)
{
    TempDir dir;
    registerFileFormats();
    const MediaFormat f = aviFormat(image2vuy, 64, 8, 1000, 25000);
    auto stream = clipStream(dir.wpath(), u"Clip", f);
    stream->metadata()->setStartTimeCode(QMX::Util::CTimeCode(QMX::Util::kRate25, std::string("01:00:00:00")));
    std::shared_ptr<FileWriter> writer;
    ASSERT_EQ(FileWriter::create(f, writer), 0);
    ASSERT_EQ(writer->setStream(stream), 0);
    for (int i = 0; i < 2; ++i) {
        MediaData frame = videoFrame(f, i, 5);
        ASSERT_EQ(writer->write(frame), 0);
    }
    ASSERT_EQ(writer->close(), 0);
    const auto original = readFile(u8(writer->clipFileName()));
    const std::string written = "01:00:00:00";
    std::vector<size_t> places;
    // Collects every place where the text occurs, going on one byte after each match. All are
    // patched later, since a copy left unchanged could still supply the old time.
    for (auto at = original.begin();
         (at = std::search(at, original.end(), written.begin(), written.end())) != original.end(); ++at)
        places.push_back(size_t(at - original.begin()));
    ASSERT_FALSE(places.empty()) << "the XMP holds the start timecode";

    struct Case {
        // Each value must have at least 11 characters, because the loop copies that many whatever
        // the string's length. A space fills up the ones that would be shorter.
        const char* value; // written over "01:00:00:00", as long
        const char* start;
    } cases[] = {
        {"01:00:00:00", "01:00:00:00"}, {"10:20:30:24", "10:20:30:24"}, {"23:59:59:00", "23:59:59:00"},
        {" 1:00:00:00", "00:00:00:00"}, {"1:00:00:00 ", "00:00:00:00"}, {"01:00:00:0x", "00:00:00:00"},
        {"01-00-00-00", "00:00:00:00"}, {"01:00:00 00", "00:00:00:00"}, {"24:00:00:00", "00:00:00:00"},
        {"01:60:00:00", "00:00:00:00"}, {"01:00:60:00", "00:00:00:00"}, {"01:00:00:60", "00:00:00:00"},
        {"-1:00:00:00", "00:00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto bytes = original;
        // The value is written over the old one at equal length, so sizes and offsets in the file
        // stay as they were.
        for (size_t at : places)
            std::memcpy(&bytes[at], c.value, written.size());
        const std::string path = dir.file("timecode.avi");
        ASSERT_TRUE(writeFile(path, bytes));
        testing::internal::CaptureStderr();
        auto o = openFile(path);
        // The captured text is thrown away, but the call is needed: it ends the capture and gives
        // stderr back.
        testing::internal::GetCapturedStderr();
        // A bad timecode is no reason to refuse the clip; it opens, and only the start falls back
        // to zero.
        ASSERT_EQ(o.status, Errors::Success);
        EXPECT_EQ(o.store->startTimeCode().toString(), c.start);
        // The rate stays 25 even when the text was ignored, so the zero start still counts in the
        // clip's own frames.
        EXPECT_EQ(o.store->startTimeCode().rate, int(QMX::Util::kRate25));
    }
}
