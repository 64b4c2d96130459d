#pragma once
// Helpers of the file-format tests: temporary folders, synthetic frames and
// sound, file bytes, and the peer tools (ffmpeg, ffprobe) when installed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "medialib/FileParser.h"
#include "medialib/FileWriter.h"
#include "medialib/MediaPacket.h"

namespace filestest {

struct TempDir {
    explicit TempDir(const char* base = nullptr);
    ~TempDir();
    std::string path;
    std::u16string wpath() const;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

bool haveTool(const char* name);
// Skips the running test when ffmpeg or ffprobe is not installed.
#define REQUIRE_FFMPEG()                                                                                               \
    if (!filestest::haveTool("ffmpeg") || !filestest::haveTool("ffprobe"))                                             \
    GTEST_SKIP() << "ffmpeg/ffprobe not installed"
// ImageMagick's convert, not a program of the same name standing in for it.
bool haveImageMagick();
// Runs a shell command; its standard output, and its exit status in 'status'.
std::string run(const std::string& command, int* status = nullptr);
// Runs 'body' in a forked child under a file-size limit of 'limit' bytes
// (SIGXFSZ ignored, so writes past it fail with EFBIG); the child's exit
// status is what 'body' returned (0..199), -1 when it did not end normally,
// 201 when the limit could not be set.
int runUnderFileSizeLimit(uint64_t limit, const std::function<int()>& body);
std::vector<uint8_t> readFile(const std::string& path);
std::vector<uint8_t> readRange(const std::string& path, int64_t offset, size_t size);
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
int64_t fileSize(const std::string& path);
uint32_t le32(const std::vector<uint8_t>& bytes, size_t offset);
std::string md5Hex(const void* data, size_t size);
// What the peer tools complain of in a file: ffprobe reading it and ffmpeg
// decoding all of it, both at -v warning, one line each (and a line for a
// tool that fails), without the note of the channel layout they guess for
// sound that names none and ffprobe's note that a data track (timecode) has no
// decoder, which say nothing of the file. 'guessedLayout',
// when given, tells whether that note came.
std::string peerComplaints(const std::string& path, bool* guessedLayout = nullptr);
// The md5 sums of a file's decoded video frames as ffmpeg sees them at a frame rate ("25").
std::vector<std::string> framemd5(const std::string& path, const std::string& rate);

// A video frame (page-aligned buffer) filled from a seed, at a start time in frames.
MediaLib::MediaData videoFrame(const MediaLib::MediaFormat& format, int64_t frameIndex, uint32_t seed);
// A compressed picture (a codec without rows to size it by): the frame's
// timing of videoFrame, and 'bytes' bytes filled from the seed.
MediaLib::MediaData compressedPicture(const MediaLib::MediaFormat& format, int64_t frameIndex, uint32_t seed,
                                      uint32_t bytes = 4096);
// The frame copied behind 'room' bytes of header room (holding stale bytes),
// as the encoder node delivers frames to the sequence writers.
MediaLib::MediaData withHeadRoom(const MediaLib::MediaData& plain, uint32_t room);
// Sound of 'samples' sample frames starting at a time in sample frames.
MediaLib::MediaData audioBlock(const MediaLib::MediaFormat& format, int64_t firstSample, uint32_t samples,
                               uint32_t seed);

// A media file opened through the reader of its extension, with its own store.
struct Opened {
    std::shared_ptr<MediaLib::FileParser> parser;
    std::shared_ptr<MediaLib::MetaDataStore> store;
    MediaLib::Errors::Error status = MediaLib::Errors::Refused;
};
Opened openFile(const std::string& path);
// Every sound byte the reader locates, read after read from the start to
// the end (the ranges of several tracks one after the other).
std::string locatedSound(MediaLib::FileParser& parser, const std::string& path, uint32_t sampleRate);
// The sound the reader locates as 32-bit samples, widened as ffmpeg widens
// them (8-bit samples are offset binary), and ffmpeg's decode of the file's
// first sound stream the same way.
std::vector<int32_t> locatedSamples(MediaLib::FileParser& parser, const std::string& path);
std::vector<int32_t> ffmpegSamples(const std::string& path);

// Runs 'body' in a child process that has a file system of its own (a tmpfs
// of 'size', e.g. "64k") at 'mountPoint', which is made here; the child's exit
// status is what 'body' returns. 77 when no such file system can be mounted
// (a mount namespace needs root, or a user namespace of the test's own).
int inSmallFileSystem(const std::string& mountPoint, const std::string& size, const std::function<int()>& body);

// A small H.264 configuration record (one sequence and one picture
// parameter set), and a stream given it as a streaming encoder gives it.
const std::vector<uint8_t>& smallAvcConfiguration();
void giveAvcConfiguration(MediaLib::MediaStream& stream);

MediaLib::MediaFormat aviFormat(uint32_t codec, uint32_t width, uint32_t height, int64_t duration, int64_t scale);
// A stream whose clip is folder/name with the format's container.
std::shared_ptr<MediaLib::MediaStream> clipStream(const std::u16string& folder, const std::u16string& name,
                                                  const MediaLib::MediaFormat& format);

} // namespace filestest
