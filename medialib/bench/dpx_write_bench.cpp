// Writing 1080p DPX sequences (10-bit RGB, 'R10b'): frames that come with
// the header's room in front of their pixels, as the encoder node delivers
// them, against frames without it, as other callers hand them over. Both
// should reach the disk around the system cache at the same cost; the
// process CPU time (the kernel's share included) shows where one does not.
// The kinds are written in turns, a take of each per iteration, so that each
// sees the same machine (see BM_DpxInTurns); the closing table gives the
// frames without room as a ratio to those with it (medians of five
// repetitions). A third row, for information: frames without the room whose
// pixels lie half a page into their memory, as they lie in the file behind
// the header, which go to the disk from where they are (the others are
// copied). Files go to a folder of their own under MEDIALIB_BENCH_DIR (else
// /tmp).
//   taskset -c 2 build/medialib/src/bench/medialib_dpx_bench
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PeerTable.h"
#include "bench_support.h"
#include "medialib/Buffer.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"

using namespace MediaLib;

namespace {

constexpr int kFrames = 30;
constexpr uint32_t kWidth = 1920, kHeight = 1080, kRoom = FileWriterDpx::kHeaderReserve;

std::string folder()
{
    static const std::string path = bench::folder("dpxbench");
    return path;
}

MediaFormat format()
{
    MediaFormat f;
    f.container = containerDpx;
    f.frameDuration = 1001;
    f.frameDurationScale = 30000;
    f.image.codec = imageR10b;
    f.image.width = kWidth;
    f.image.height = kHeight;
    f.image.fieldOrder = 1;
    return f;
}

// Eight different pictures, with or without the header's room in front.
const std::vector<std::shared_ptr<IBuffer>>& pictures(bool room)
{
    static const auto make = [](bool withRoom) {
        std::vector<std::shared_ptr<IBuffer>> out;
        const uint32_t bytes = format().image.bytesPerRow() * kHeight;
        uint32_t x = 0x2545F491u;
        for (int i = 0; i < 8; ++i) {
            auto b = MallocBuffer::createBuffer(bytes + (withRoom ? kRoom : 0));
            for (uint32_t k = 0; k < b->size; k += 4) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                std::memcpy(b->data + k, &x, 4);
            }
            if (withRoom) {
                b->data += kRoom;
                b->size -= kRoom;
            }
            out.push_back(b);
        }
        return out;
    };
    static const auto roomy = make(true), plain = make(false);
    return room ? roomy : plain;
}

// CPU time of the whole process so far, in milliseconds.
double processMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The kinds of frame a take is made of.
enum Kind { withRoom, withoutRoom, withoutRoomPixelsHalfAPageIn, kinds };

// One take of kFrames frames of a kind: the process CPU time (ms) its
// writing took, from the writer's opening to its closing; -1 when it failed.
// Then the take is synced and removed, outside the time: every take starts
// without write-back pending, and a run holds one take on the disk.
double writeTake(Kind kind, int take)
{
    // 'room': the frames say they hold the header's room; 'roomy': their
    // pixels lie behind it (half a page in), whether they say so or not.
    const bool room = kind == withRoom, roomy = kind != withoutRoom;
    const MediaFormat f = format();
    const double start = processMs();
    auto stream = MediaStream::create();
    stream->setFormat(f);
    stream->setClipName(u16("take" + std::to_string(take)));
    stream->setClipPath(u16(folder()));
    std::shared_ptr<FileWriter> writer;
    FileWriter::create(f, writer);
    if (!writer || writer->setStream(stream) != 0)
        return -1;
    for (int i = 0; i < kFrames; ++i) {
        MediaData d;
        d.format = f;
        d.flags = flagVideo | (room ? uint32_t(flagHeadRoom) : 0u);
        d.startTime = MediaTime(int64_t(i) * 1001, 30000);
        d.setBuffer(pictures(roomy)[size_t(i % 8)]);
        if (writer->write(d) != 0)
            return -1;
    }
    if (writer->close() != 0)
        return -1;
    const double spent = processMs() - start;
    ::sync();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), error))
        std::filesystem::remove_all(entry.path(), error);
    return spent;
}

double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A take of each kind per iteration, the kind that goes first turning each
// time: what else the machine does (other processes' disk traffic and
// memory traffic, the disk's own pace) moves each take's cost by a third or
// more from one second to the next, and takes made side by side see the
// same of it, where runs of one kind after another would not. Each kind's
// figure is the median of its takes' CPU time (ms) in a repetition.
void BM_DpxInTurns(benchmark::State& state)
{
    registerFileFormats();
    pictures(true); // made before any take
    pictures(false);
    static int take = 0;
    std::vector<double> spent[kinds];
    int turn = 0;
    for (auto _ : state) {
        double total = 0;
        for (int k = 0; k < kinds; ++k) {
            const auto kind = Kind((k + turn) % kinds);
            const double t = writeTake(kind, take++);
            if (t < 0)
                return state.SkipWithError("a take failed");
            spent[kind].push_back(t);
            total += t;
        }
        ++turn;
        state.SetIterationTime(total / 1e3);
    }
    state.counters["with"] = medianOf(spent[withRoom]);
    state.counters["without"] = medianOf(spent[withoutRoom]);
    state.counters["halfpage"] = medianOf(spent[withoutRoomPixelsHalfAPageIn]);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()) * kFrames * kinds, benchmark::Counter::kIsRate);
}

} // namespace

// Six takes of each kind per repetition.
BENCHMARK(BM_DpxInTurns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

int main(int argc, char** argv)
{
    bench::asTheProgramKeepsMemory();
    const int result = bench::runWithPeers(
        argc, argv,
        {{"BM_DpxInTurns.without", "BM_DpxInTurns.with", 1.2}, {"BM_DpxInTurns.halfpage", "BM_DpxInTurns.with"}});
    return bench::removeFolder(folder()) ? result : 1;
}
