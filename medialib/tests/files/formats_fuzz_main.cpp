// Deterministic mutation run of the WAV, AIFF and DPX/Cineon readers: seed
// files written by our own writers and, where installed, by ffmpeg and sox,
// mutated field by field, parsed and read. Meant for a build with
// -DSD_SANITIZE=ON; any fault aborts with the sanitizer's report.
//   medialib_formats_fuzz [iterations per reader] [seed]
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"
#include "sequence_exercise.h"

using namespace MediaLib;

namespace {

using fuzz::below;
using fuzz::next;
using fuzz::readAll;
using fuzz::writeAll;

// Seeds are built first, as whole files in memory: two short sequence recordings give the DPX,
// Cineon and WAV pools their own entries, and sox and ffmpeg add more where they run. Each case
// then goes to a fixed path for its format, and the reader opens it from disk, first for the cuts
// of the seeds and then for random mutations. Read results are not compared with anything: a
// refusal is as good as a success, and a run fails by dying. The random draws share one state in
// fuzz_support.h, so adding or removing a draw changes the cases after it.
bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// An unreadable or empty file adds nothing, so a pool holds no zero-length seed.
void addSeed(std::vector<std::vector<uint8_t>>& seeds, const std::string& path)
{
    std::vector<uint8_t> b = readAll(path);
    if (!b.empty())
        seeds.push_back(b);
}

// A sequence recording of our own writers: DPX or Cineon frames with a side-car WAV.
std::string recordSequence(const std::string& folder, int32_t container, const std::u16string& name)
{
    // One frame lasts 1000/25000 s, which is 1/25 s, or 1920 samples at 48000. The two containers
    // get different sample depths, so the side-car files give the WAV pool both 16-bit and 24-bit
    // sound.
    MediaFormat f;
    f.container = container;
    f.frameDuration = 1000;
    f.frameDurationScale = 25000;
    f.image.codec = imageR10b;
    f.image.width = 40; // padded rows, stored tight
    f.image.height = 3;
    f.image.fieldOrder = 2;
    f.audio.codec = container == containerDpx ? audioPcm16 : audioPcm24;
    f.audio.channelCount = 2;
    f.audio.sampleRate = 48000;
    auto stream = MediaStream::create();
    stream->setFormat(f);
    stream->setClipName(name);
    stream->setClipPath(u16(folder));
    stream->metadata()->setStartTimeCodeText(u"10:00:00:00");
    std::shared_ptr<FileWriter> writer;
    FileWriter::create(f, writer);
    // Failures here abort instead of returning: without these recordings the DPX, Cineon and WAV
    // pools could be empty, and the run would have nothing to draw from.
    if (writer->setStream(stream) != 0)
        std::abort();
    for (int i = 0; i < 2; ++i) {
        MediaData d;
        d.format = f;
        d.flags = flagVideo;
        d.startTime = MediaTime(i * 1000, 25000);
        auto b = MallocBuffer::createBuffer(f.image.bytesPerRow() * f.image.height);
        std::memset(b->data, 0x5A + i, b->size);
        d.setBuffer(b);
        if (writer->write(d) != 0)
            std::abort();
        MediaData a;
        a.format = f;
        a.flags = flagAudio;
        // Sound blocks follow one another without a gap: the second starts at sample 1920, the
        // moment frame 1 starts at 1000/25000 s.
        a.startTime = MediaTime(i * 1920, 48000);
        a.duration = 1920;
        auto s = MallocBuffer::createBuffer(1920 * f.audio.bytesPerSampleFrame());
        std::memset(s->data, 0x11 * (i + 1), s->size);
        a.setBuffer(s);
        if (writer->write(a) != 0)
            std::abort();
    }
    // The files must be finished before main reads them back as seeds, so the close comes before
    // the path is handed out.
    if (writer->close() != 0)
        std::abort();
    return folder + "/" + u8(name);
}

// Mostly limits and small counts that upset size arithmetic. A 16-bit field takes the low half of
// an entry: 0x7FFFFFFF is planted there as 0xFFFF, and 0x80000000 as 0.
const uint32_t kValues[] = {0,           1,      2,      3,      4,      8,    10,   16,   0x7FFFFFFFu, 0x80000000u,
                            0xFFFFFFFFu, 0xFFFE, 0x4000, 0x401E, 0x401F, 2048, 8192, 1664, 48000,       44100};
// Each id needs at least four characters, because four bytes are copied without a length check.
// Ids are planted as spelled whatever the byte order, hence both "SDPX" and its reverse.
const char* const kIds[] = {"data", "fmt ", "slnt", "wavl", "LIST", "COMM", "SSND", "FORM", "SDPX", "XPDS"};

// Binds the tables above to the shared mutator. Three steps in four stay within the first
// structureBytes of the file, the fourth may land anywhere in it; bigEndian is the order in which
// numeric fields are planted.
void mutate(std::vector<uint8_t>& b, uint32_t structureBytes, bool bigEndian)
{
    fuzz::mutate(b, {structureBytes, kValues, sizeof kValues / sizeof kValues[0], kIds, sizeof kIds / sizeof kIds[0],
                     bigEndian});
}

// Opens one WAV or AIFF case and asks for sound and pictures at ordinary and absurd times. A
// refused open ends the case quietly, as most damaged headers should.
void exerciseSound(const std::string& path)
{
    std::shared_ptr<FileParser> p;
    FileParser::create(u16(path), p);
    auto store = MetaDataStore::create();
    if (p->open(store) != 0)
        return;
    const MediaFormat f = p->mediaFormat();
    // A damaged header may give a rate of 0; 1 stands in for it so that the times below have a
    // usable scale.
    const int64_t rate = f.audio.sampleRate ? f.audio.sampleRate : 1;
    // Starts before zero and runs past the end: of the 3840 samples in our own recordings,
    // requests at 0, 1700 and 3400 fall inside, while -1700 and 5100 onwards do not. The same
    // result object serves four calls, so a reader also meets one that is already filled.
    for (int i = -1; i < 12; ++i) {
        ReadResult r;
        p->readAudio(MediaTime(int64_t(i) * 1700, rate), r);
        p->readAudio(MediaTime(int64_t(i) * 7, 25), r);
        // Steps of about 41 million seconds: at 48000 samples a second even the first is near 2 *
        // 10^12 samples, far beyond 32 bits.
        p->readAudio(MediaTime(int64_t(i) * 123456789, 3), r);
        p->readVideo(MediaTime(i, 25), r, 0);
    }
    ReadResult r;
    // Turning these times into samples by a plain 64-bit multiplication with a usual rate would
    // overflow.
    p->readAudio(MediaTime(INT64_MAX / 2, 7), r);
    p->readAudio(MediaTime(INT64_MAX, 1), r);
    MediaTime length;
    p->duration(length);
}

} // namespace

int main(int argc, char** argv)
{
    const long iterations = argc > 1 ? std::atol(argv[1]) : 10000;
    // Without a seed the sequence starts from its fixed state, and a seed of 0 gives the same one.
    // A run repeats exactly just with the same seed pools, which depend on the tools installed.
    if (argc > 2)
        fuzz::reseed(uint64_t(std::atoll(argv[2])));
    registerFileFormats();
    // Every case is written to a file, so shared memory is preferred to a disk. The process id
    // keeps parallel runs out of each other's folders.
    const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string folder = std::string(shm) + "/formats_fuzz." + std::to_string(getpid());
    if (!shell("mkdir -p '" + folder + "'"))
        return 2;

    // Seeds: our own recordings, then the peers' files where the tools exist.
    std::vector<std::vector<uint8_t>> wavSeeds, aiffSeeds, dpxSeeds, cinSeeds;
    const std::string dpxTake = recordSequence(folder, containerDpx, u"SeedD");
    const std::string cinTake = recordSequence(folder, containerCineon, u"SeedC");
    addSeed(dpxSeeds, dpxTake + "/00000000.dpx");
    addSeed(cinSeeds, cinTake + "/00000000.cin");
    addSeed(wavSeeds, dpxTake + "/SeedD.wav");
    addSeed(wavSeeds, cinTake + "/SeedC.wav");
    const std::string tone = " -n -r 8000 -c 2 ";
    // A missing or failing tool gives a non-zero exit status, and the seed is left out without
    // ending the run. The tone is 400 samples long, small enough for every length of it to be
    // tried.
    if (shell("sox" + tone + "-b 16 '" + folder + "/s16.wav' synth 0.05 sine 440"))
        addSeed(wavSeeds, folder + "/s16.wav");
    if (shell("sox" + tone + "-b 8 '" + folder + "/s8.wav' synth 0.05 sine 440"))
        addSeed(wavSeeds, folder + "/s8.wav");
    if (shell("sox" + tone + "-b 16 '" + folder + "/s16.aif' synth 0.05 sine 440"))
        addSeed(aiffSeeds, folder + "/s16.aif");
    if (shell("sox" + tone + "-b 24 '" + folder + "/s24.aif' synth 0.05 sine 440"))
        addSeed(aiffSeeds, folder + "/s24.aif");
    const std::string lavfi = "ffmpeg -v error -y -f lavfi -i ";
    if (shell(lavfi + "sine=duration=0.05:sample_rate=8000 -c:a pcm_s24le '" + folder + "/f24.wav'"))
        addSeed(wavSeeds, folder + "/f24.wav");
    if (shell(lavfi + "sine=duration=0.05:sample_rate=8000 '" + folder + "/f16.aif'"))
        addSeed(aiffSeeds, folder + "/f16.aif");
    if (shell(lavfi + "testsrc=size=24x3 -frames:v 1 -pix_fmt gbrp10le '" + folder + "/le.dpx'"))
        addSeed(dpxSeeds, folder + "/le.dpx");
    if (shell(lavfi + "testsrc=size=24x3 -frames:v 1 -pix_fmt rgb24 '" + folder + "/rgb.dpx'"))
        addSeed(dpxSeeds, folder + "/rgb.dpx");
    // The mutation loop draws an AIFF seed in each round, so this pool must not stay empty; our
    // own recordings supply none.
    if (aiffSeeds.empty()) {
        // A small hand-made AIFF when no tool is installed: NAME, COMM, SSND.
        const uint8_t file[] = {'F', 'O', 'R', 'M', 0, 0,   0,   66,  'A', 'I', 'F',  'F',  'N',  'A',  'M',
                                'E', 0,   0,   0,   3, 'a', 'b', 'c', 0,   'C', 'O',  'M',  'M',  0,    0,
                                0,   18,  0,   2,   0, 0,   0,   2,   0,   16,  0x40, 0x0E, 0xAC, 0x44, 0,
                                0,   0,   0,   0,   0, 'S', 'S', 'N', 'D', 0,   0,    0,    16,   0,    0,
                                0,   0,   0,   0,   0, 0,   1,   2,   3,   4,   5,    6,    7,    8};
        aiffSeeds.emplace_back(file, file + sizeof file);
    }
    std::printf("seeds: %zu WAV, %zu AIFF, %zu DPX, %zu Cineon\n", wavSeeds.size(), aiffSeeds.size(), dpxSeeds.size(),
                cinSeeds.size());

    const std::string wav = folder + "/case.wav", aif = folder + "/case.aif";
    if (!shell("mkdir -p '" + folder + "/CaseD' '" + folder + "/CaseC'"))
        return 2;
    // Cineon and DPX cases have a folder each, and each case replaces the same first frame.
    const std::string dpx = folder + "/CaseD/00000000.dpx", cin = folder + "/CaseC/00000000.cin";
    // Each seed cut short at every length across its headers.
    for (const auto& seed : wavSeeds)
        fuzz::everyCut(seed, [&](const std::vector<uint8_t>& b) {
            // Writing truncates the file, so no bytes of an earlier, longer case remain behind the
            // cut.
            writeAll(wav, b);
            exerciseSound(wav);
        });
    for (const auto& seed : aiffSeeds)
        fuzz::everyCut(seed, [&](const std::vector<uint8_t>& b) {
            writeAll(aif, b);
            exerciseSound(aif);
        });
    for (const bool cineon : {false, true})
        for (const auto& seed : cineon ? cinSeeds : dpxSeeds)
            fuzz::everyCut(seed, [&](const std::vector<uint8_t>& b) {
                writeAll(cineon ? cin : dpx, b);
                fuzz::exerciseSequence(folder, cineon ? "CaseC" : "CaseD", cineon ? containerCineon : containerDpx);
            });
    std::printf("every cut of every seed: no fault\n");
    for (long i = 0; i < iterations; ++i) {
        std::vector<uint8_t> b = wavSeeds[size_t(below(uint32_t(wavSeeds.size())))];
        mutate(b, 256, false);
        writeAll(wav, b);
        exerciseSound(wav);

        b = aiffSeeds[size_t(below(uint32_t(aiffSeeds.size())))];
        mutate(b, 256, true);
        writeAll(aif, b);
        exerciseSound(aif);

        const bool cineon = below(3) == 0;
        const auto& pool = cineon ? cinSeeds : dpxSeeds;
        b = pool[size_t(below(uint32_t(pool.size())))];
        // The byte order comes from the file's first byte: 'S' begins a big-endian DPX, 0x80 a
        // big-endian Cineon file. Anything else has its fields planted little-endian.
        const bool bigEndian = b.size() >= 4 && (b[0] == 'S' || b[0] == 0x80);
        mutate(b, 2048, bigEndian);
        writeAll(cineon ? cin : dpx, b);
        fuzz::exerciseSequence(folder, cineon ? "CaseC" : "CaseD", cineon ? containerCineon : containerDpx);
        if ((i + 1) % 5000 == 0)
            std::printf("%ld cases of each\n", i + 1);
    }
    // Reached when nothing aborted. After a fault the folder stays, with the case that caused it
    // under its case name.
    shell("rm -rf '" + folder + "'");
    std::printf("WAV, AIFF and DPX/Cineon reader mutation run: %ld cases of each, no fault\n", iterations);
    return 0;
}
