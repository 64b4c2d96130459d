// Writing 1080p 'v210' AVI recordings: our writer (payloads around the
// system cache, 4096-aligned) against `ffmpeg -f v210 ... -c:v copy out.avi`
// followed by `sync --data out.avi` on the same frames, both into the same
// folder (MEDIALIB_BENCH_DIR, else /tmp). Both runs end with the file on the
// disk and the same call: our payloads go around the cache and the close
// waits for the rest with fdatasync; the sync does so for ffmpeg's.
// ffmpeg's time includes its start-up and reading the raw frames from the
// cache; ffmpeg_cpu_ms is the CPU time of ffmpeg and sync (not in the
// benchmark's own CPU column).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "medialib/Buffer.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"

using namespace MediaLib;

namespace {

constexpr int kFrames = 60;

std::string folder()
{
    static const std::string path = bench::folder("avibench");
    return path;
}

MediaFormat format() { return bench::v210Format(containerAvi); }

const std::vector<std::shared_ptr<IBuffer>>& pictures() { return bench::v210Pictures(); }

void BM_OurAviWriter(benchmark::State& state)
{
    registerFileFormats();
    const MediaFormat f = format();
    const uint32_t frameBytes = pictures()[0]->size;
    for (auto _ : state) {
        auto stream = MediaStream::create();
        stream->setFormat(f);
        stream->setClipName(u"ours");
        stream->setClipPath(u16(folder()));
        std::shared_ptr<FileWriter> writer;
        FileWriter::create(f, writer);
        if (writer->setStream(stream) != 0)
            state.SkipWithError("cannot open");
        for (int i = 0; i < kFrames; ++i) {
            MediaData d;
            d.format = f;
            d.flags = flagVideo;
            d.startTime = MediaTime(int64_t(i) * 1001, 30000);
            d.setBuffer(pictures()[size_t(i % 8)]);
            if (writer->write(d) != 0)
                state.SkipWithError("write failed");
        }
        if (writer->close() != 0)
            state.SkipWithError("close failed");
        state.PauseTiming();
        ::unlink((folder() + "/ours.avi").c_str());
        ::sync(); // every run starts without write-back pending
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * frameBytes);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

void BM_FfmpegCopyThenSync(benchmark::State& state)
{
    const std::string raw = folder() + "/frames.v210";
    {
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < kFrames; ++i) {
            const auto& b = pictures()[size_t(i % 8)];
            out.write(reinterpret_cast<const char*>(b->data), b->size);
        }
    }
    ::sync();
    const std::string command = "ffmpeg -v error -y -f v210 -video_size 1920x1080 -framerate 30000/1001 -i '" + raw +
                                "' -c:v copy '" + folder() + "/ffmpeg.avi' && sync --data '" + folder() +
                                "/ffmpeg.avi'";
    const uint32_t frameBytes = pictures()[0]->size;
    double cpu = 0;
    for (auto _ : state) {
        const double ms = bench::runCommand(command);
        if (ms < 0)
            state.SkipWithError("ffmpeg or sync failed (ffmpeg installed?)");
        cpu += ms;
        state.PauseTiming();
        ::unlink((folder() + "/ffmpeg.avi").c_str());
        ::sync();
        state.ResumeTiming();
    }
    ::unlink(raw.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * frameBytes);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    state.counters["ffmpeg_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_OurAviWriter)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
BENCHMARK(BM_FfmpegCopyThenSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, folder()); }
