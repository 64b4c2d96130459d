// Deterministic mutation runs of the MXF reader and the edit decision list
// importer. MXF: seed files built by hand (Motion JPEG with an offset table,
// PCM) and, when ffmpeg is installed, its OP-Atom DNxHD and PCM files,
// mutated, parsed, located and searched for companions. Lists: a seed list of
// every line kind, mutated and imported at several rates. Meant for a build
// with -DSD_SANITIZE=ON; any fault aborts with the sanitizer's report.
//   medialib_mxf_edl_fuzz [iterations] [seed]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/MxfReader.h"
#include "fuzz_support.h"
#include "medialib/Edl.h"
#include "medialib/FileFormats.h"
#include "medialib/IntraCodecs.h"
#include "medialib/MetaData.h"
#include "medialib/TimeLine.h"
#include "mxf_builder.h"

using namespace MediaLib;

namespace {

using fuzz::below;
using fuzz::next;
using fuzz::readAll;
using fuzz::writeAll;

// The shared step with MXF's values, plus BER length forms (0x80 | n), which
// decide where every KLV ends.
void mutate(std::vector<uint8_t>& b)
{
    static const uint32_t kValues[] = {0, 1, 2, 16, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000u};
    static const char* const kIds[] = {"\x06\x0e\x2b\x34", "\x02\x53\x01\x01", "\x0d\x01\x03\x01"};
    fuzz::mutate(b, {6000, kValues, sizeof kValues / sizeof kValues[0], kIds, 3, true});
    if (!b.empty() && below(4) == 0)
        b[below(uint32_t(b.size()))] = uint8_t(0x80 | below(12));
}

void exercise(const std::string& path)
{
    std::shared_ptr<FileParser> parser;
    FileParser::create(u16(path), parser);
    auto store = MetaDataStore::create();
    if (parser->open(store) != Errors::Success)
        return;
    for (int64_t i : {0, 1, 2, 3, 7, 1000, -1}) {
        ReadResult r;
        parser->readVideo(MediaTime(i * 4800, 120000), r, 0);
        parser->readAudio(MediaTime(i * 1920, 48000), r);
    }
    MediaTime d;
    parser->duration(d);
    std::vector<std::u16string> companions;
    parser->companionFiles(companions);
    parser->audioChannelMask();
}

} // namespace

int main(int argc, char** argv)
{
    const long iterations = argc > 1 ? std::atol(argv[1]) : 20000;
    if (argc > 2)
        fuzz::reseed(std::strtoull(argv[2], nullptr, 10));
    Mxf::setLogSink([](const char*) {});
    loadDNxHDCodec();
    char folder[] = "/tmp/mxf_fuzz_XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string dir = folder;

    std::vector<std::vector<uint8_t>> seeds;
    mxftest::Builder b;
    seeds.push_back(b.build(mxftest::Layout()));
    mxftest::Layout sound;
    sound.video = false;
    sound.container = mxftest::pcmContainer();
    sound.samples = 480;
    sound.rateNum = 48000;
    sound.rateDen = 1;
    sound.trackName = "A2";
    seeds.push_back(b.build(sound));
    if (std::system("command -v ffmpeg >/dev/null 2>&1") == 0) {
        const std::string v = dir + "/seedV.mxf", a = dir + "/seedA1.mxf";
        std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 2 -s 1280x720 -c:v dnxhd "
                     "-b:v 90M -pix_fmt yuv422p -timecode 01:00:00:00 -f mxf_opatom " +
                     v)
                        .c_str());
        std::system(("ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000 -t 0.05 -ac 1 -c:a pcm_s24le "
                     "-f mxf_opatom " +
                     a)
                        .c_str());
        for (const auto& p : {v, a}) {
            auto bytes = readAll(p);
            if (!bytes.empty())
                seeds.push_back(bytes);
            std::remove(p.c_str());
        }
    }
    const std::string path = dir + "/caseA1.mxf";
    // Each seed cut short at every length across its partitions and index.
    for (const auto& seed : seeds)
        fuzz::everyCut(seed, [&](const std::vector<uint8_t>& bytes) {
            writeAll(path, bytes);
            exercise(path);
        });
    std::printf("every cut of every seed: no fault\n");
    for (long i = 0; i < iterations; ++i) {
        auto bytes = seeds[size_t(i) % seeds.size()];
        mutate(bytes);
        writeAll(path, bytes);
        exercise(path);
    }
    std::remove(path.c_str());

    const std::string seedList = "TITLE: fuzz\nFCM: NON-DROP FRAME\n"
                                 "001  AX       AA/V  D    030 01:00:00:00 01:00:10:00 00:00:00:00 00:00:10:00\n"
                                 "* FROM CLIP NAME: shot1.mov\nAUD 3 4\nFCM: DROP FRAME\n"
                                 "002  BX       V     W001 010 00:59:59;28 01:00:00;02 00:00:10;00 00:00:10;04\n"
                                 "COMMENT: FROM CLIP NAME:   take.avi  \n003  C  A  C  23:59:59:29 23:59:59:29\nFCM:\n";
    const std::string list = dir + "/case.edl";
    const int rates[][2] = {{1000, 25000}, {1001, 30000}, {1001, 60000}, {1000, 50000}, {0, 25000}};
    for (long i = 0; i < iterations; ++i) {
        std::vector<uint8_t> bytes(seedList.begin(), seedList.end());
        mutate(bytes);
        // Lines longer than the reader's buffer, now and then.
        if (below(20) == 0)
            bytes.insert(bytes.begin() + below(uint32_t(bytes.size())), 1500, uint8_t('9'));
        writeAll(list, bytes);
        MediaFormat f;
        f.frameDuration = rates[i % 5][0];
        f.frameDurationScale = rates[i % 5][1];
        f.image.codec = image2vuy;
        f.image.width = 64;
        f.image.height = 8;
        auto timeline = TimeLine::create(f);
        uint8_t drop = 0;
        timeline->importEdl(u16(list), i % 2 == 0, drop);
        timeline->exportEdl(u16(dir + "/out.edl"), 0);
    }
    std::remove(list.c_str());
    std::remove((dir + "/out.edl").c_str());
    rmdir(folder);
    std::printf("%ld cases over %zu MXF seeds and %ld lists: no fault\n", iterations, seeds.size(), iterations);
    return 0;
}
