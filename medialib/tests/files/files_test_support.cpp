/*
 * Gives media file tests their scratch folders, invented pictures and sound, and a second opinion
 * from outside tools. Shell commands go through run, which hands back their output and exit status
 * for the other helpers to pick apart. Invented payload comes from fill, so the same seed and size
 * give the same bytes again. Two helpers fork and run a caller's body under a tight disk or file
 * size limit, which ends with the child; only an exit status comes back. locatedSamples and
 * ffmpegSamples return sound in one common 32-bit form, so a parser's view of a file can be
 * compared with ffmpeg's.
 */
#include "files_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <fstream>

#include "medialib/Buffer.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"
#include "util/Md5.h"

using namespace MediaLib;

namespace filestest {

// A null base falls back to gtest's temporary folder. If no folder can be made, path keeps its
// initial value, so callers can check it before use.
TempDir::TempDir(const char* base)
{
    std::string root = base ? base : ::testing::TempDir();
    // Drops one trailing slash, so "/tmp/" gives "/tmp/mediafiles.XXXXXX" and not a double slash.
    if (!root.empty() && root.back() == '/') root.pop_back();
    std::string pattern = root + "/mediafiles.XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data())) path = buffer.data();
}

TempDir::~TempDir()
{
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // destructor.
    std::error_code ec;
    // FILES_TEST_KEEP=1 leaves the files for a look with other tools.
    if (!path.empty() && !std::getenv("FILES_TEST_KEEP")) std::filesystem::remove_all(path, ec);
}

std::u16string TempDir::wpath() const { return u16(path); }

bool haveTool(const char* name)
{
    int status = 0;
    run(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

// A pipeline's status is that of its last command, so grep decides: a missing convert, or another
// program of that name, gives no matching line and so false.
bool haveImageMagick()
{
    int status = 0;
    run("convert -version 2>/dev/null | grep -q '^Version: ImageMagick'", &status);
    return status == 0;
}

// Returns the body's exit status, 77 if the child could not get its namespace or mount, or -1 if
// the folder, the fork or a normal exit failed. Only the low 8 bits of the body's result survive,
// and anything it changes in memory stays in the child.
int inSmallFileSystem(const std::string& mountPoint, const std::string& size, const std::function<int()>& body)
{
    // An existing folder fails here too, so each call needs a fresh mount point.
    if (::mkdir(mountPoint.c_str(), 0777) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The file system goes with the child's mount namespace (in a user
        // namespace of its own where the test is not root).
        if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        // The private remount above must come first, or this mount could propagate to the parent's
        // namespace where mounts are shared.
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) ::_exit(77);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// With SIGXFSZ ignored, a write past the limit fails with an error the body can observe, instead
// of killing the child. Returns the body's status, 201 if the limit could not be set, or -1 if the
// fork or a normal exit failed.
int runUnderFileSizeLimit(uint64_t limit, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit current{};
        ::getrlimit(RLIMIT_FSIZE, &current);
        // Lowers only the soft limit; the hard one is kept, and asking for more than it makes
        // setrlimit fail.
        current.rlim_cur = rlim_t(limit);
        if (::setrlimit(RLIMIT_FSIZE, &current) != 0)
            ::_exit(201);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Collects standard output only; a command must redirect its error stream to have it included.
// Output is appended by length, so binary data with zero bytes comes through whole. Status is -1
// if the pipe could not be opened or the shell did not exit normally.
std::string run(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int rc = ::pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Returns what ffprobe and ffmpeg say about the file, one complaint per line, and an empty string
// when both are content. Notes about a guessed layout are left out and reported only through
// guessedLayout. The path stands between single quotes in the commands, so it must contain none
// itself.
std::string peerComplaints(const std::string& path, bool* guessedLayout)
{
    static const char kGuessed[] = "Guessed Channel Layout";
    // ffprobe opens a decoder for every stream, and says so of a data track
    // (a movie's timecode track) that has none to open.
    static const char kNoDecoder[] = "Unsupported codec with id 0 for input stream ";
    // Stream types in stream order, so the index in a message selects its entry.
    std::vector<std::string> kinds;
    {
        std::istringstream in(run("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + path + "'"));
        for (std::string kind; std::getline(in, kind);) kinds.push_back(kind);
    }
    auto dataTrackNote = [&](const std::string& line) {
        const size_t at = line.find(kNoDecoder);
        if (at == std::string::npos) return false;
        // sizeof counts the terminating null, hence the - 1: the number starts right after the
        // prefix, and "input stream 2" gives index 2.
        const size_t index = size_t(std::atoi(line.c_str() + at + sizeof kNoDecoder - 1));
        return index < kinds.size() && kinds[index] == "data";
    };
    std::string complaints;
    bool guessed = false;
    struct Tool {
        const char* name;
        // Errors are sent to the pipe before standard output is discarded; in the other order both
        // would be lost.
        std::string command;
    } tools[] = {
        {"ffprobe", "ffprobe -v warning '" + path + "' 2>&1 >/dev/null"},
        {"ffmpeg", "ffmpeg -nostdin -v warning -i '" + path + "' -f null - 2>&1 >/dev/null"},
    };
    for (const Tool& tool : tools) {
        int status = 0;
        const std::string said = run(tool.command, &status);
        size_t at = 0;
        while (at < said.size()) {
            size_t end = said.find('\n', at);
            if (end == std::string::npos) end = said.size();
            const std::string line = said.substr(at, end - at);
            if (line.find(kGuessed) != std::string::npos)
                guessed = true;
            else if (!line.empty() && !dataTrackNote(line))
                complaints += line + "\n";
            at = end + 1;
        }
        // A tool that fails without printing anything still counts as a complaint.
        if (status != 0) complaints += std::string(tool.name) + " ended with status " + std::to_string(status) + "\n";
    }
    if (guessedLayout) *guessedLayout = guessed;
    return complaints;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns fewer bytes than asked when the range runs past the end of the file, and none if the
// file cannot be opened.
std::vector<uint8_t> readRange(const std::string& path, int64_t offset, size_t size)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::vector<uint8_t> out(size);
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size));
    out.resize(size_t(in.gcount()));
    return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

int64_t fileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Reads four bytes, lowest first: 78 56 34 12 gives 0x12345678. A read past the end gives
// 0xFFFFFFFF, which a real field may also hold.
uint32_t le32(const std::vector<uint8_t>& b, size_t o)
{
    if (o + 4 > b.size()) return 0xFFFFFFFFu;
    return uint32_t(b[o]) | (uint32_t(b[o + 1]) << 8) | (uint32_t(b[o + 2]) << 16) | (uint32_t(b[o + 3]) << 24);
}

std::string md5Hex(const void* data, size_t size)
{
    QMX::Util::Md5Context c;
    QMX::Util::md5Init(&c);
    QMX::Util::md5Update(&c, data, size);
    uint8_t digest[16];
    QMX::Util::md5Final(digest, &c);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t d : digest) {
        out += hex[d >> 4];
        out += hex[d & 15];
    }
    return out;
}

// Returns one checksum per output frame, in order. Errors are discarded, so a file ffmpeg cannot
// decode shows up as a short or empty list.
std::vector<std::string> framemd5(const std::string& path, const std::string& rate)
{
    // Decoded frames on a constant-rate grid, so repeated entries show as repeated frames.
    std::string out = run("ffmpeg -v error -i '" + path + "' -map 0:v -vf fps=" + rate + " -f framemd5 - 2>/dev/null");
    std::vector<std::string> sums;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        // The checksum is the last comma-separated field. With no comma, rfind gives npos, and
        // adding 1 wraps to 0, which takes the whole line.
        std::string last = line.substr(line.rfind(',') + 1);
        last.erase(0, last.find_first_not_of(' '));
        sums.push_back(last);
    }
    return sums;
}

namespace {

// Repeatable xorshift noise. The + 1 keeps seed 0 from starting at state 0, which the shifts could
// never leave; seed 0 starts at 1 and its first byte is 0x21.
void fill(uint8_t* p, size_t n, uint32_t seed)
{
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = uint8_t(x);
    }
}

} // namespace

MediaData videoFrame(const MediaFormat& format, int64_t frameIndex, uint32_t seed)
{
    MediaData d;
    d.format = format;
    d.flags = flagVideo;
    // Time counts in units of the frame scale: with duration 1001 and scale 30000, frame 3 starts
    // at 3003/30000.
    d.startTime = MediaTime(frameIndex * format.frameDuration, format.frameDurationScale);
    d.duration = format.frameDuration;
    const uint32_t size = format.image.bytesPerRow() * format.image.height;
    auto buffer = MallocBuffer::createBuffer(size);
    fill(buffer->data, size, seed);
    d.setBuffer(buffer);
    return d;
}

// Takes format, flags and times from videoFrame, then sets a payload whose length is the caller's
// choice rather than the picture's raw size.
MediaData compressedPicture(const MediaFormat& format, int64_t frameIndex, uint32_t seed, uint32_t bytes)
{
    MediaData d = videoFrame(format, frameIndex, seed);
    auto buffer = MallocBuffer::createBuffer(bytes);
    fill(buffer->data, bytes, seed);
    d.setBuffer(buffer);
    return d;
}

// Copies the first buffer's payload behind spare bytes the buffer also owns. For 1000 bytes and
// room 16, it allocates 1016, moves data on by 16 and sets size back to 1000, so readers see just
// the payload.
MediaData withHeadRoom(const MediaData& plain, uint32_t room)
{
    const uint32_t size = plain.buffer(0)->size;
    auto buffer = MallocBuffer::createBuffer(size + room);
    std::memset(buffer->data, 0xAA, room);
    std::memcpy(buffer->data + room, plain.buffer(0)->data, size);
    buffer->data += room;
    buffer->size = size;
    MediaData d = plain;
    d.setBuffer(buffer);
    d.addFlags(flagHeadRoom);
    return d;
}

MediaData audioBlock(const MediaFormat& format, int64_t firstSample, uint32_t samples, uint32_t seed)
{
    MediaData d;
    d.format = format;
    d.flags = flagAudio;
    // Sound is timed in samples, so start and duration both count in units of 1/sampleRate.
    d.startTime = MediaTime(firstSample, format.audio.sampleRate);
    d.duration = samples;
    const uint32_t size = samples * format.audio.bytesPerSampleFrame();
    auto buffer = MallocBuffer::createBuffer(size);
    fill(buffer->data, size, seed);
    d.setBuffer(buffer);
    return d;
}

MediaFormat aviFormat(uint32_t codec, uint32_t width, uint32_t height, int64_t duration, int64_t scale)
{
    MediaFormat f;
    f.container = containerAvi;
    f.frameDuration = duration;
    f.frameDurationScale = scale;
    f.image.codec = codec;
    f.image.width = width;
    f.image.height = height;
    f.image.fieldOrder = 1;
    return f;
}

std::shared_ptr<MediaStream> clipStream(const std::u16string& folder, const std::u16string& name,
                                        const MediaFormat& format)
{
    auto stream = MediaStream::create();
    stream->setFormat(format);
    stream->setClipName(name);
    stream->setClipPath(folder);
    return stream;
}

Opened openFile(const std::string& path)
{
    Opened o;
    o.store = MediaLib::MetaDataStore::create();
    MediaLib::FileParser::create(MediaLib::u16(path), o.parser);
    o.status = o.parser->open(o.store);
    return o;
}

} // namespace filestest

namespace filestest {

// Asks the parser where the sound lies, then reads those ranges straight from the file, so wrong
// offsets or sizes show up as wrong bytes. Stops at the first non-zero status or empty result.
std::string locatedSound(MediaLib::FileParser& parser, const std::string& path, uint32_t sampleRate)
{
    std::string sound;
    int64_t at = 0;
    // Bounds the loop if a parser never reports the end; sound beyond 1000 reads is not included.
    for (int guard = 0; guard < 1000; ++guard) {
        MediaLib::ReadResult r;
        parser.readAudio(MediaLib::MediaTime(at, sampleRate), r);
        if (r.status != 0 || r.count == 0) break;
        for (size_t k = 0; k < r.offsets.size(); ++k) {
            const auto bytes = readRange(path, r.offsets[k], r.sizes[k]);
            sound.append(bytes.begin(), bytes.end());
        }
        at += r.count;
    }
    return sound;
}

// Widens each sample to the top of 32 bits, leaving channels interleaved. Little-endian 24-bit
// bytes 56 34 12 become 0x123456, then 0x12345600. A trailing partial sample is dropped.
std::vector<int32_t> locatedSamples(MediaLib::FileParser& parser, const std::string& path)
{
    using namespace MediaLib;
    const AudioFormat a = parser.mediaFormat().audio;
    const uint32_t width = a.codec == audioPcm8 ? 1 : a.codec == audioPcm16 ? 2 : a.codec == audioPcm24 ? 3 : 4;
    const std::string bytes = locatedSound(parser, path, a.sampleRate);
    std::vector<int32_t> out;
    for (size_t i = 0; i + width <= bytes.size(); i += width) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < width; ++k)
            v = (v << 8) | uint8_t(bytes[i + (a.bigEndian ? k : width - 1 - k)]);
        v <<= 8 * (4 - width);
        // 8-bit sound is unsigned with its middle at 0x80; flipping the top bit makes that 0, as
        // in the signed widths.
        if (width == 1)
            v ^= 0x80000000u;
        out.push_back(int32_t(v));
    }
    return out;
}

// Decodes the first audio stream only, to 32-bit little-endian samples; the plain copy below
// relies on a little-endian host. No output from ffmpeg gives an empty vector.
std::vector<int32_t> ffmpegSamples(const std::string& path)
{
    const std::string raw = run("ffmpeg -v error -i '" + path + "' -map 0:a:0 -f s32le -c:a pcm_s32le - 2>/dev/null");
    std::vector<int32_t> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

// Built on the first call; callers share one constant record.
const std::vector<uint8_t>& smallAvcConfiguration()
{
    static const std::vector<uint8_t> record = {1,    0x64, 0, 0x1F, 0xFF, 0xE1, 0, 4,   0x67,
                                                0x64, 0,    0x1F, 1, 0, 2,    0x68, 0xEE};
    return record;
}

void giveAvcConfiguration(MediaLib::MediaStream& stream)
{
    const std::vector<uint8_t>& record = smallAvcConfiguration();
    MediaLib::StreamConfiguration config;
    config.present = true;
    // The stream gets its own copy, so the shared record is not tied to the buffer's lifetime or
    // changes.
    config.configurationRecord = MediaLib::MallocBuffer::createBuffer(uint32_t(record.size()));
    std::memcpy(config.configurationRecord->data, record.data(), record.size());
    config.firstKeyUnit = MediaLib::MallocBuffer::createBuffer(8);
    stream.setConfiguration(config);
}

} // namespace filestest
