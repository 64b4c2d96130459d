// Deterministic mutation run of the AVI reader: seed files written by our
// own writer (OpenDML indexes, several RIFFs, sound) and a legacy-index
// variant, mutated field by field, parsed and read. Meant for a build with
// -DSD_SANITIZE=ON; any fault aborts with the sanitizer's report.
//   medialib_avi_fuzz [iterations] [seed]
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/AviParser.h"
#include "fuzz_support.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"

using namespace MediaLib;

namespace {

using fuzz::below;
using fuzz::next;
using fuzz::readAll;
using fuzz::writeAll;

// Writes small seed AVI files, damages copies of them and runs the reader over each result. The
// seeds are first cut short at every length the helper chooses, then picked at random and mutated
// for the asked number of rounds. Each case overwrites one target file, which is opened and read
// at ordinary and extreme times. Results are not compared: a refused file is as good as a readable
// one, and a fault shows by ending the process.
std::string makeSeed(const std::string& folder, bool withSound, int64_t riffLimit)
{
    registerFileFormats();
    MediaFormat f;
    f.container = containerAvi;
    f.frameDuration = 1000;
    f.frameDurationScale = 25000;
    f.image.codec = image2vuy;
    f.image.width = 64;
    f.image.height = 8;
    if (withSound) {
        f.audio.codec = audioPcm16;
        f.audio.channelCount = 2;
        f.audio.sampleRate = 48000;
    }
    auto stream = MediaStream::create();
    stream->setFormat(f);
    // The names differ because both seeds go into the same folder.
    stream->setClipName(withSound ? u"seedA" : u"seedB");
    stream->setClipPath(u16(folder));
    std::shared_ptr<FileWriter> writer;
    FileWriter::create(f, writer);
    // The cast relies on the AVI container set above. The limit is set before the stream is
    // attached and any frame is written.
    static_cast<FileWriterAvi*>(writer.get())->setRiffLimit(riffLimit);
    if (writer->setStream(stream) != 0)
        std::abort();
    for (int i = 0; i < 12; ++i) {
        MediaData d;
        d.format = f;
        d.flags = flagVideo;
        // Frame 6 is stamped as 8, so the times run 5, 8, 7, 8: a gap, a step back and a repeated
        // time.
        d.startTime = MediaTime(int64_t(i == 6 ? 8 : i) * 1000, 25000);
        // One picture of 64 x 8 pixels at 2 bytes each.
        auto b = MallocBuffer::createBuffer(1024);
        std::memset(b->data, i, 1024);
        d.setBuffer(b);
        writer->write(d);
        if (withSound) {
            MediaData a;
            a.format = f;
            a.flags = flagAudio;
            // 1920 samples at 48000 last 40 ms, the length of one picture at 1000/25000. A sample
            // takes 4 bytes, for two channels of 16 bits.
            a.startTime = MediaTime(i * 1920, 48000);
            a.duration = 1920;
            auto s = MallocBuffer::createBuffer(1920 * 4);
            std::memset(s->data, 0x11, 1920 * 4);
            a.setBuffer(s);
            writer->write(a);
        }
    }
    writer->close();
    return u8(writer->clipFileName());
}

// Includes the edges of signed and unsigned 32-bit numbers, where size and offset sums tend to
// overflow.
const uint32_t kValues[] = {0, 1, 2, 8, 16, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFF8, 65536, 4096, 4093, 8188};
const char* const kIds[] = {"LIST", "indx", "idx1"};

// Structure lies mostly in the headers and the index chunks; favour the first 140 KB.
void mutate(std::vector<uint8_t>& b)
{
    fuzz::mutate(b, {140000, kValues, sizeof kValues / sizeof kValues[0], kIds, sizeof kIds / sizeof kIds[0], false});
}

void exercise(const std::string& path)
{
    std::shared_ptr<FileParser> p;
    FileParser::create(u16(path), p);
    auto store = MetaDataStore::create();
    if (p->open(store) != 0)
        return;
    MediaFormat f = p->mediaFormat();
    // Starts one frame before zero and runs well past the 12 pictures of a seed, so both ends are
    // crossed.
    for (int i = -1; i < 30; ++i) {
        ReadResult r;
        p->readVideo(MediaTime(int64_t(i) * 1000, 25000), r, 0);
        // A picture lasts 4800 units at this scale; steps of 4801 drift off the picture starts one
        // unit at a time.
        p->readVideo(MediaTime(int64_t(i) * 4801, 120000), r, 0);
        p->readAudio(MediaTime(int64_t(i) * 1700, 48000), r);
        p->readAudio(MediaTime(int64_t(i) * 1234567, 1), r);
    }
    ReadResult r;
    // So large that rescaling with a plain 64-bit product would overflow.
    p->readVideo(MediaTime(INT64_MAX / 2, 1), r, 0);
    p->readAudio(MediaTime(INT64_MAX / 2, 3), r);
    MediaTime length;
    p->duration(length);
    (void)f;
}

} // namespace

int main(int argc, char** argv)
{
    const long iterations = argc > 1 ? std::atol(argv[1]) : 20000;
    if (argc > 2)
        fuzz::reseed(uint64_t(std::atoll(argv[2])));
    AVIParser::setLogSink([](const char*) {});
    // The target is rewritten for every case, so shared memory is preferred to a disk folder when
    // it is writable.
    const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    // The process id keeps runs at the same time out of each other's folder.
    std::string folder = std::string(shm) + "/avi_fuzz." + std::to_string(getpid());
    std::string mkdir = "mkdir -p '" + folder + "'";
    if (std::system(mkdir.c_str()) != 0)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    // Twelve pictures and sound blocks come to 104448 bytes, more than the limit of 60000, so this
    // seed needs more than one RIFF. The second has 12288 bytes of pictures and stays far below
    // its limit.
    seeds.push_back(readAll(makeSeed(folder, true, 60000)));
    seeds.push_back(readAll(makeSeed(folder, false, 1000000000)));
    // The same file with its OpenDML indexes hidden, so the legacy index is read.
    std::vector<uint8_t> legacy = seeds[0];
    // The new id has the same length, so the sizes and offsets in the file still fit.
    for (size_t i = 0; i + 4 <= legacy.size(); ++i)
        if (std::memcmp(&legacy[i], "indx", 4) == 0)
            std::memcpy(&legacy[i], "JUNK", 4);
    seeds.push_back(legacy);
    const std::string target = folder + "/case.avi";
    // Each seed cut short at every length across its headers and indexes.
    for (const auto& seed : seeds)
        fuzz::everyCut(seed, [&](const std::vector<uint8_t>& b) {
            writeAll(target, b);
            exercise(target);
        });
    std::printf("every cut of every seed: no fault\n");
    for (long i = 0; i < iterations; ++i) {
        // Works on a fresh copy of a seed, so changes do not pile up from case to case.
        std::vector<uint8_t> b = seeds[size_t(below(uint32_t(seeds.size())))];
        mutate(b);
        writeAll(target, b);
        exercise(target);
        if ((i + 1) % 5000 == 0)
            std::printf("%ld cases\n", i + 1);
    }
    std::string rm = "rm -rf '" + folder + "'";
    std::system(rm.c_str());
    std::printf("AVI reader mutation run: %ld cases, no fault\n", iterations);
    return 0;
}
