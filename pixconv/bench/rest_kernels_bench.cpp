// Speed of the converter's kernels off the frame-rate paths, single-threaded,
// at 1080p and 2160p, against a memcpy of the same byte counts measured in
// the same run. Frames are rotated so that successive calls do not find
// their data in the cache of the call before.
//
//   pixconv_rest_bench [--benchmark_filter=R10b]
//
// Each line reports the kernel's time per frame and `vs_memcpy`, its ratio
// to copying (source + destination bytes) / 2 per row.
#include "pixconv/PixelConvert.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace pixconv;

namespace {

struct Pair {
    const char* src;
    const char* dst;
};

// One pair of each family and every pair on a product path.
const Pair kPairs[] = {
    {"r210", "BGRA"}, {"R10b", "BGRA"}, {"R10l", "BGRA"}, {"r210", "R10b"}, {"R10b", "r210"},
    {"R10l", "r210"}, {"R10b", "R10L"}, {"r210", "R10B"}, {"BGRA", "r210"}, {"BGRA", "R10b"},
    {"BGRA", "R10l"}, {"BGRA", "RGBA"}, {"RGBA", "RGB3"}, {"RGB3", "BGRA"}, {"r210", "2vuy"},
    {"R10b", "v210"}, {"R10l", "v210"}, {"RGB3", "2vuy"}, {"RGB3", "v210"}, {"2vuy", "R10b"},
    {"v210", "RGB3"}, {"R210", "R10A"}, {"BGRA", "R12L"}, {"R12L", "BGRA"}, {"R12B", "v210"},
    {"r210", "v210"}, {"R10b", "2vuy"}, {"R10l", "2vuy"}, {"R10B", "2vuy"}, {"R210", "v210"},
};

struct Frames {
    std::vector<std::vector<std::uint8_t>> src, dst;
    std::uint64_t srcRow, dstRow;
};

Frames makeFrames(PixelFormatCode s, PixelFormatCode d, std::uint32_t w, std::uint32_t h, int count)
{
    Frames f;
    f.srcRow = sourceBytesRead(s, w);
    f.dstRow = destinationBytesWritten(d, w);
    for (int k = 0; k < count; ++k) {
        std::vector<std::uint8_t> in(f.srcRow * h);
        std::uint32_t x = 0x9E3779B9u * std::uint32_t(k + 1);
        for (std::uint8_t& b : in) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            b = std::uint8_t(x);
        }
        f.src.push_back(std::move(in));
        f.dst.emplace_back(f.dstRow * h, 0);
    }
    return f;
}

void convertFrames(benchmark::State& state, PixelFormatCode s, PixelFormatCode d, std::uint32_t w,
                   std::uint32_t h)
{
    const PixelConvertFn fn = selectPixelConverter(s, d, 0);
    const int count = h > 1080 ? 4 : 12;
    Frames f = makeFrames(s, d, w, h, count);
    using Clock = std::chrono::steady_clock;
    int k = 0;
    double kernelSeconds = 0;
    std::int64_t calls = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        fn(w, std::int32_t(h), f.dst[k].data(), std::int32_t(f.dstRow), f.src[k].data(),
           std::int32_t(f.srcRow));
        kernelSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(f.dst[k].data());
        ++calls;
        k = (k + 1) % count;
    }
    // The reference: the same traffic as one copy over the same rotated frames.
    const std::size_t copyBytes = std::size_t((f.srcRow + f.dstRow) / 2 * h);
    std::vector<std::vector<std::uint8_t>> from(count, std::vector<std::uint8_t>(copyBytes, 1)),
        to(count, std::vector<std::uint8_t>(copyBytes));
    double copySeconds = 1e30;
    for (int rep = 0; rep < 3; ++rep) {
        const auto t0 = Clock::now();
        for (int j = 0; j < count; ++j) {
            std::memcpy(to[j].data(), from[j].data(), copyBytes);
            benchmark::ClobberMemory();
        }
        copySeconds =
            std::min(copySeconds, std::chrono::duration<double>(Clock::now() - t0).count() / count);
    }
    state.SetBytesProcessed(calls * std::int64_t((f.srcRow + f.dstRow) * h));
    if (calls)
        state.counters["vs_memcpy"] = (kernelSeconds / double(calls)) / copySeconds;
}

const int kRegistered = [] {
    for (const Pair& p : kPairs) {
        const PixelFormatCode s = pixelFormatFromName(p.src), d = pixelFormatFromName(p.dst);
        if (!selectPixelConverter(s, d, 0))
            continue;
        for (std::uint32_t height : {1080u, 2160u}) {
            const std::uint32_t width = height == 1080 ? 1920 : 3840;
            const std::string name =
                pixelConverterName(s, d, 0) + "/" + std::to_string(height) + "p";
            benchmark::RegisterBenchmark(
                name.c_str(), [=](benchmark::State& st) { convertFrames(st, s, d, width, height); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
