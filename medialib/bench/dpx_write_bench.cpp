// Writing 1080p DPX sequences (10-bit RGB, 'R10b'): frames that come with
// the header's room in front of their pixels, as the encoder node delivers
// them, against frames without it, as other callers hand them over. Both
// should reach the disk around the system cache at the same cost; the
// process CPU time (the kernel's share included) shows where one does not;
// the closing table gives the frames without room as a ratio to those with
// it (medians of five repetitions). A third row, for information: frames
// without the room whose pixels lie half a page into their memory, as they
// lie in the file behind the header, which go to the disk from where they
// are (the others are copied). Files go to a folder of their own under
// MEDIALIB_BENCH_DIR (else /tmp).
//   taskset -c 2 build/medialib/src/bench/medialib_dpx_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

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

// 'room': the frames say they hold the header's room; 'roomy': their
// pixels lie behind it (half a page in), whether they say so or not.
void writeSequence(benchmark::State& state, bool room, bool roomy)
{
    registerFileFormats();
    const MediaFormat f = format();
    pictures(roomy); // made before the timing starts
    int take = 0;
    for (auto _ : state) {
        auto stream = MediaStream::create();
        stream->setFormat(f);
        stream->setClipName(u16("take" + std::to_string(take++)));
        stream->setClipPath(u16(folder()));
        std::shared_ptr<FileWriter> writer;
        FileWriter::create(f, writer);
        if (!writer || writer->setStream(stream) != 0)
            return state.SkipWithError("cannot open");
        for (int i = 0; i < kFrames; ++i) {
            MediaData d;
            d.format = f;
            d.flags = flagVideo | (room ? uint32_t(flagHeadRoom) : 0u);
            d.startTime = MediaTime(int64_t(i) * 1001, 30000);
            d.setBuffer(pictures(roomy)[size_t(i % 8)]);
            if (writer->write(d) != 0)
                return state.SkipWithError("write failed");
        }
        if (writer->close() != 0)
            state.SkipWithError("close failed");
        state.PauseTiming();
        ::sync(); // every run starts without write-back pending
        // The take's files go once they are on the disk: a run of every
        // repetition would otherwise hold several gigabytes until its end.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder(), error))
            std::filesystem::remove_all(entry.path(), error);
        state.ResumeTiming();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

void BM_DpxWithHeadRoom(benchmark::State& state) { writeSequence(state, true, true); }
void BM_DpxWithoutHeadRoom(benchmark::State& state) { writeSequence(state, false, false); }
void BM_DpxWithoutHeadRoomPixelsHalfAPageIn(benchmark::State& state) { writeSequence(state, false, true); }

} // namespace

BENCHMARK(BM_DpxWithHeadRoom)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2);
BENCHMARK(BM_DpxWithoutHeadRoom)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2);
BENCHMARK(BM_DpxWithoutHeadRoomPixelsHalfAPageIn)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(2);

int main(int argc, char** argv)
{
    const int result = bench::runWithPeers(argc, argv,
                                           {{"BM_DpxWithoutHeadRoom", "BM_DpxWithHeadRoom", 1.2},
                                            {"BM_DpxWithoutHeadRoomPixelsHalfAPageIn", "BM_DpxWithHeadRoom"}});
    return bench::removeFolder(folder()) ? result : 1;
}
