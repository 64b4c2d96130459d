#pragma once
// What the writer benchmarks share: a folder of their own and the frames they write.
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "medialib/Buffer.h"
#include "medialib/MediaFormat.h"

namespace bench {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// The memory rule Switchdesk's start sets (keepFrameBuffersOutOfTheHeap):
// every block of 1 MiB or more in a mapping of its own. Our side then runs
// as it does in the program, and its figures follow neither glibc's sliding
// threshold nor the order of the runs.
inline void asTheProgramKeepsMemory() { mallopt(M_MMAP_THRESHOLD, 1024 * 1024); }

// A new folder under MEDIALIB_BENCH_DIR (else /tmp), made once per name.
// Without it the benchmark cannot run: it stops rather than write (and later
// remove) files in the base folder itself.
inline std::string folder(const char* name)
{
    const char* base = std::getenv("MEDIALIB_BENCH_DIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/" + name + ".XXXXXX";
    std::vector<char> b(pattern.begin(), pattern.end());
    b.push_back('\0');
    if (!::mkdtemp(b.data())) {
        std::perror(pattern.c_str());
        std::exit(1);
    }
    return std::string(b.data());
}

// Runs a shell command and waits for it; the CPU time (ms, user and system)
// that it and everything it started used, or -1 when it failed. Another
// process's time is not in the benchmark's own CPU time: this is its figure.
inline double runCommand(const std::string& command)
{
    struct rusage before, after;
    ::getrusage(RUSAGE_CHILDREN, &before);
    if (std::system(command.c_str()) != 0)
        return -1;
    ::getrusage(RUSAGE_CHILDREN, &after);
    auto ms = [](const struct rusage& r) {
        return (double(r.ru_utime.tv_sec) + double(r.ru_stime.tv_sec)) * 1e3 +
               (double(r.ru_utime.tv_usec) + double(r.ru_stime.tv_usec)) / 1e3;
    };
    return ms(after) - ms(before);
}

// Removes a benchmark's folder; false when something stayed.
inline bool removeFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return !error;
}

// Runs the registered benchmarks under the program's memory rule, then
// removes the benchmark's folder.
inline int runThenRemove(int argc, char** argv, const std::string& folder)
{
    asTheProgramKeepsMemory();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return removeFolder(folder) ? 0 : 1;
}

// 1080 'v210' at 29.97 frames per second in a container.
inline MediaLib::MediaFormat v210Format(int32_t container)
{
    MediaLib::MediaFormat f;
    f.container = container;
    f.frameDuration = 1001;
    f.frameDurationScale = 30000;
    f.image.codec = MediaLib::imageV210;
    f.image.width = kWidth;
    f.image.height = kHeight;
    return f;
}

// Eight distinct 1080 'v210' pictures in page-aligned buffers, as the capture pool delivers them.
inline const std::vector<std::shared_ptr<MediaLib::IBuffer>>& v210Pictures()
{
    static std::vector<std::shared_ptr<MediaLib::IBuffer>> p = [] {
        std::vector<std::shared_ptr<MediaLib::IBuffer>> out;
        const uint32_t size = MediaLib::rowBytesForImageCodec(MediaLib::imageV210, kWidth) * kHeight;
        for (int i = 0; i < 8; ++i) {
            auto b = MediaLib::MallocBuffer::createBuffer(size);
            for (uint32_t k = 0; k < size; ++k)
                b->data[k] = uint8_t(k * 31 + i * 7);
            out.push_back(b);
        }
        return out;
    }();
    return p;
}

} // namespace bench
