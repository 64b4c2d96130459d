// Fuzzing of the movie reader's atom walk and tables and of the 'esds'
// parser. Built with -fsanitize=fuzzer it is a libFuzzer target (seeds in a
// corpus folder); otherwise it is a deterministic mutation run over the
// hand-built seeds: medialib_qt_fuzz [cases] [seed].
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/Esds.h"
#include "files/QtMovie.h"

namespace {

// Asks for sample -1 and for the one past the end as well as those between: a track of 4 samples
// is queried from -1 to 4. The cap of 64 keeps a damaged table that claims billions of samples
// from stalling the run.
void exerciseTrack(const QMX::QT::Track& t)
{
    const int64_t n = std::min<int64_t>(t.totalSamples, 64);
    for (int64_t i = -1; i <= n; ++i) {
        (void)t.offsetAtTime(i);
        (void)t.sizeAtTime(i);
        (void)t.contiguousSamples(i);
        (void)t.displayIndex(i);
        (void)t.nextSyncSample(i);
        (void)t.previousSyncSample(i);
        int64_t left = 0;
        (void)t.sampleOffset(i, &left);
        (void)t.mediaTimeForTrackTime(i * 1000, &left);
        (void)t.sampleForTime(i * 1000, true, &left);
    }
}

// The result of parseEsds is ignored, so whatever a failed parse left in info still goes on to the
// AudioSpecificConfig parser.
void parseEsdsBytes(const uint8_t* data, size_t size)
{
    MediaLib::DataReaderMem reader(data, size);
    MediaLib::EsdsInfo info;
    MediaLib::parseEsds(reader, info);
    QMX::QT::AudioSpecificConfig asc;
    if (!info.decoderSpecificInfo.empty())
        MediaLib::parseAudioSpecificConfig(info.decoderSpecificInfo.data(), info.decoderSpecificInfo.size(), asc);
    (void)MediaLib::aacChannelsOfEsds(data, size);
}

} // namespace

// Entry point for libFuzzer and for main() below. Results are thrown away: a run fails by crashing
// or by a sanitizer's report, not by a return value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The whole input as a movie, and also as an 'esds' payload.
    if (auto movie = QMX::QT::Movie::openBytes(data, size)) {
        for (const auto& t : movie->videoTracks)
            exerciseTrack(*t);
        for (const auto& t : movie->audioTracks) {
            exerciseTrack(*t);
            const uint8_t* esds = nullptr;
            size_t length = 0;
            if (t->esdsConfig(esds, length))
                parseEsdsBytes(esds, length);
        }
        for (const auto& t : movie->timeCodeTracks)
            exerciseTrack(*t);
    }
    // Runs even when the bytes open as no movie, which is how the bare 'esds' seed reaches its
    // parser.
    parseEsdsBytes(data, size);
    return 0;
}

#ifndef SD_LIBFUZZER
#include "fuzz_support.h"
#include "qt_builder.h"

int main(int argc, char** argv)
{
    // Writing seeds needs the folder as second argument; in the mutation run that same place holds
    // the number for the random generator.
    const bool writeSeeds = argc > 2 && std::string(argv[1]) == "--seeds"; // a corpus for the libFuzzer build
    const long cases = argc > 1 && !writeSeeds ? std::atol(argv[1]) : 20000;
    if (argc > 2 && !writeSeeds)
        fuzz::reseed(std::strtoull(argv[2], nullptr, 10));
    using namespace qtbuild;
    std::vector<Bytes> seeds;
    {
        // One Movie gives two seeds: first the defaults, then version 1 with a 64-bit 'mdat', an
        // empty edit and three extensions, so both header forms are mutated.
        Movie m;
        seeds.push_back(m.bytes());
        m.version = 1;
        m.mdat64 = true;
        m.editMediaTime = -1;
        m.extensions = cat({atom("fiel", {2, 9}), atom("pasp", {0, 0, 0, 10, 0, 0, 0, 11}),
                            atom("colr", {'n', 'c', 'l', 'c', 0, 1, 0, 1, 0, 1})});
        seeds.push_back(m.bytes());
        Movie avc;
        avc.sampleType = "avc1";
        avc.extensions = atom("avcC", {1, 0x64, 0, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 0x64, 0, 0x1E, 1, 0, 2, 0x68, 0xEE});
        seeds.push_back(avc.bytes());
    }
    const Bytes esds = {0,    0,    0,    0,    3, 0x80, 0x80, 0x80, 0x22, 0,    0,    0, 4, 0x80, 0x80,
                        0x80, 0x14, 0x40, 0x15, 0, 0x18, 0,    0,    0,    0xFA, 0,    0, 0, 0xFA, 0,
                        5,    0x80, 0x80, 0x80, 2, 0x11, 0x90, 6,    0x80, 0x80, 0x80, 1, 2};
    seeds.push_back(esds);
    if (writeSeeds) {
        for (size_t i = 0; i < seeds.size(); ++i)
            fuzz::writeAll(std::string(argv[2]) + "/seed" + std::to_string(i), seeds[i]);
        return 0;
    }
    // Numbers for size and count fields: small ones near header lengths, and the limits of signed
    // and unsigned 32-bit values.
    static const uint32_t values[] = {0, 1, 2, 8, 12, 16, 86, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 600, 25};
    // The seed movies hold a video track alone. Types such as 'soun', 'tmcd' and 'mp4a' give a
    // mutation the chance to turn it into another kind of track and reach that code.
    static const char* const ids[] = {"moov", "trak", "mdia", "minf", "stbl", "stsd", "stts", "stsc",
                                      "stsz", "stco", "co64", "ctts", "stss", "elst", "edts", "mdhd",
                                      "mvhd", "tkhd", "hdlr", "soun", "vide", "tmcd", "mp4a", "esds",
                                      "wave", "meta", "keys", "ilst", "data", "avcC", "fiel", "chan"};
    // Each seed cut short at every length.
    for (const auto& seed : seeds)
        fuzz::everyCut(seed, [](const Bytes& b) { LLVMFuzzerTestOneInput(b.data(), b.size()); });
    // Reached only if no cut crashed the process, so the line itself is the result.
    std::printf("every cut of every seed: no fault\n");
    long done = 0;
    for (long i = 0; i < cases; ++i) {
        // Works on a copy, taking the four seeds in turn, so mutations do not pile up from one
        // case to the next.
        Bytes b = seeds[size_t(i) % seeds.size()];
        fuzz::Mutation m{uint32_t(b.size()),       values, sizeof values / sizeof *values, ids,
                         sizeof ids / sizeof *ids, true};
        fuzz::mutate(b, m);
        LLVMFuzzerTestOneInput(b.data(), b.size());
        ++done;
    }
    std::printf("%ld cases\n", done);
    return 0;
}
#endif
