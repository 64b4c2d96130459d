// Per-frame cost on the capture thread for one 1080 frame: unpacking, the
// three counting kernels and the 28 tracker updates (logging running with
// the built-in profile).
#include "ErrorLogger.h"
#include "FrameUnpack.h"
#include "ScopeEngine.h"

#include <benchmark/benchmark.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Frame1080 {
    static constexpr int kW = 1920, kH = 1080, kRowBytes = 5120;
    std::vector<std::uint8_t> v210 = std::vector<std::uint8_t>(std::size_t(kRowBytes) * kH);
    std::vector<std::uint32_t> rgb = std::vector<std::uint32_t>(std::size_t(kW) * kH);
    std::vector<std::uint8_t> luma = std::vector<std::uint8_t>(std::size_t(kW) * kH);
    std::vector<std::uint8_t> chroma = std::vector<std::uint8_t>(std::size_t(kW) * kH * 2);
    std::vector<std::uint32_t> histogram = std::vector<std::uint32_t>(1024);
    Frame1080()
    {
        std::mt19937 rng(3);
        for (std::size_t i = 0; i < v210.size(); i += 4) {
            std::uint32_t w = (64 + rng() % 877) | (64 + rng() % 877) << 10 | (64 + rng() % 877) << 20;
            for (int b = 0; b < 4; ++b)
                v210[i + b] = std::uint8_t(w >> (8 * b));
        }
    }
    void unpack(UnpackCounts* counts = nullptr)
    {
        std::fill(histogram.begin(), histogram.end(), 0u);
        unpackV210Rows(luma.data(), chroma.data(), v210.data(), kW, kH, kRowBytes, true, rgb.data(), kW * 4, kW, kW * 2,
                       histogram.data(), counts);
    }
};

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Dependent adds per second of this thread's CPU time, one a cycle: the
// clock the processor gives this thread just now. On this kind of machine a
// processor's clock moves with what the others do (from about 3.2 GHz down
// to 1.7 GHz in the runs that found this), and the frame's CPU time with it.
double effectiveClockGHz()
{
    constexpr unsigned long kAdds = 50'000'000;
    unsigned long x = 0;
    const double start = threadCpuSeconds();
    for (unsigned long i = 0; i < kAdds; ++i)
        asm volatile("add $1, %0" : "+r"(x));
    return double(kAdds) / (threadCpuSeconds() - start) * 1e-9;
}

// The clock this thread got over a run and the cycles an iteration: the
// clock measured before the loop and after it, averaged, times the CPU time
// an iteration took. Figures in ms alone move with the clock; these compare
// runs whose clocks differ. Made just before the loop, reported after it.
class ClockedRun {
public:
    explicit ClockedRun(benchmark::State& state)
        : m_state(state), m_clockBefore(effectiveClockGHz()), m_cpuStart(threadCpuSeconds())
    {}
    ~ClockedRun()
    {
        const double secondsPerIteration =
            (threadCpuSeconds() - m_cpuStart) / double(std::max<benchmark::IterationCount>(m_state.iterations(), 1));
        const double clock = (m_clockBefore + effectiveClockGHz()) / 2;
        m_state.counters["GHz"] = clock;
        m_state.counters["Mcycles"] = secondsPerIteration * clock * 1e3;
    }
    ClockedRun(const ClockedRun&) = delete;
    ClockedRun& operator=(const ClockedRun&) = delete;

private:
    benchmark::State& m_state;
    double m_clockBefore;
    double m_cpuStart;
};

// The limits of BM_Kernels1080 for the counting unpacks (the work does not
// depend on them).
void setBenchLimits(UnpackCounts& counts)
{
    counts.rgb.lower = 243;
    counts.rgb.upper = 524;
    counts.luma.lower = 14;
    counts.luma.upper = 242;
    counts.chroma.lower = 5;
    counts.chroma.upper = 251;
}

// Argument 0: the best vector code the processor has; 1: SSE2 only; 2: AVX2
// (where the processor has it).
void BM_Unpack1080(benchmark::State& state)
{
    setUnpackPath(state.range(0) == 1 ? UnpackPath::Sse2 : state.range(0) == 2 ? UnpackPath::Avx2 : UnpackPath::Best);
    state.SetLabel(unpackPathName());
    Frame1080 f;
    const ClockedRun clocked(state);
    for (auto _ : state) {
        f.unpack();
        benchmark::DoNotOptimize(f.rgb.data());
    }
    setUnpackPath(UnpackPath::Best);
}
BENCHMARK(BM_Unpack1080)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Kernels1080(benchmark::State& state)
{
    Frame1080 f;
    f.unpack();
    PixelCount counts[10];
    const std::uint32_t n = Frame1080::kW * Frame1080::kH;
    const ClockedRun clocked(state);
    for (auto _ : state) {
        countRgbErrors(243, 524, f.rgb.data(), n, counts);
        countLumaErrors(14, 242, f.luma.data(), n, counts + 6);
        countChromaErrors(5, 251, reinterpret_cast<const std::uint16_t*>(f.chroma.data()), n, counts + 8);
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(BM_Kernels1080)->Unit(benchmark::kMillisecond);

// The stages one at a time, to say where a frame's time goes. Each counting
// kernel alone over the planes (0 RGB, 1 luma, 2 chroma), with the built-in
// profile's limits.
void BM_Kernel1080(benchmark::State& state)
{
    Frame1080 f;
    f.unpack();
    PixelCount counts[10];
    const std::uint32_t n = Frame1080::kW * Frame1080::kH;
    const int kernel = int(state.range(0));
    state.SetLabel(kernel == 0 ? "rgb" : kernel == 1 ? "luma" : "chroma");
    const ClockedRun clocked(state);
    for (auto _ : state) {
        if (kernel == 0)
            countRgbErrors(243, 524, f.rgb.data(), n, counts);
        else if (kernel == 1)
            countLumaErrors(14, 242, f.luma.data(), n, counts + 6);
        else
            countChromaErrors(5, 251, reinterpret_cast<const std::uint16_t*>(f.chroma.data()), n, counts + 8);
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(BM_Kernel1080)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Unpacking while counting one part (0 none, 1 RGB, 2 luma, 3 chroma, 4 all),
// at AVX2 (where the processor has it): beside argument 0, what each part's
// counting adds to the unpack.
void BM_UnpackCounting1080(benchmark::State& state)
{
    setUnpackPath(UnpackPath::Avx2);
    const int part = int(state.range(0));
    const char* const names[] = {"none", "rgb", "luma", "chroma", "all"};
    state.SetLabel(std::string(names[part]) + ", " + unpackPathName());
    Frame1080 f;
    const ClockedRun clocked(state);
    for (auto _ : state) {
        UnpackCounts counts;
        counts.rgbWanted = part == 1 || part == 4;
        counts.lumaWanted = part == 2 || part == 4;
        counts.chromaWanted = part == 3 || part == 4;
        setBenchLimits(counts);
        f.unpack(part ? &counts : nullptr);
        benchmark::DoNotOptimize(counts);
    }
    setUnpackPath(UnpackPath::Best);
}
BENCHMARK(BM_UnpackCounting1080)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The 28 trackers' per-frame work with the counts already taken (the
// logger's lock, the samples and the alert decisions): what is left of a
// frame once its planes are unpacked and counted.
void BM_Trackers1080(benchmark::State& state)
{
    Frame1080 f;
    ErrorLogger logger;
    logger.setProfile(ErrorProfile::makeBuiltIn());
    logger.start();
    UnpackCounts counts;
    logger.countLimits(counts);
    f.unpack(&counts);
    const std::int16_t peaks[8] = {8000, 8000, 8000, 8000, 8000, 8000, 8000, 8000};
    auto t = boost::posix_time::microsec_clock::local_time();
    for (auto _ : state) {
        t += boost::posix_time::milliseconds(40);
        logger.setCurrentTime(t);
        logger.analyseVideoFrame(0x10000000, 0x48703235, false, f.rgb.data(), f.luma.data(), f.chroma.data(),
                                 Frame1080::kW * Frame1080::kH, &counts);
        logger.analyseAudioLevels(peaks);
        logger.updateErrors();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Trackers1080)->Unit(benchmark::kMicrosecond);

// Argument 0: the planes counted by the kernels after unpacking; 1: counted
// while they are written, as the program does; 2: the same with the AVX2
// code (where the processor has it). Beside the CPU time: the clock measured
// before and after the run (GHz) and their product (Mcycles a frame), which
// compares runs on processors or at moments whose clocks differ.
void wholeFrame1080(benchmark::State& state, const std::string& note)
{
    const bool countWhileUnpacking = state.range(0) != 0;
    setUnpackPath(state.range(0) == 2 ? UnpackPath::Avx2 : UnpackPath::Best);
    state.SetLabel(std::string(countWhileUnpacking ? "counted while unpacking, " : "counted after unpacking, ") +
                   unpackPathName() + note);
    Frame1080 f;
    // The built-in profile, so every counting kernel runs as in the program.
    ErrorLogger logger;
    logger.setProfile(ErrorProfile::makeBuiltIn());
    logger.start();
    const std::int16_t peaks[8] = {8000, 8000, 8000, 8000, 8000, 8000, 8000, 8000};
    auto t = boost::posix_time::microsec_clock::local_time();
    const ClockedRun clocked(state);
    for (auto _ : state) {
        UnpackCounts counts;
        const bool counting = countWhileUnpacking;
        if (counting)
            logger.countLimits(counts);
        f.unpack(counting ? &counts : nullptr);
        t += boost::posix_time::milliseconds(40);
        logger.setCurrentTime(t);
        logger.analyseVideoFrame(0x10000000, 0x48703235, false, f.rgb.data(), f.luma.data(), f.chroma.data(),
                                 Frame1080::kW * Frame1080::kH, counting ? &counts : nullptr);
        logger.analyseAudioLevels(peaks);
        logger.updateErrors();
    }
    setUnpackPath(UnpackPath::Best);
}

void BM_WholeFrame1080(benchmark::State& state) { wholeFrame1080(state, ""); }
BENCHMARK(BM_WholeFrame1080)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The calling thread at the capture thread's priority while this lives,
// where the system allows it; its own priority again afterwards, so the
// benchmarks after it run as before.
class CaptureThreadPriority {
public:
    CaptureThreadPriority() : m_self(id_t(syscall(SYS_gettid)))
    {
        errno = 0;
        m_before = getpriority(PRIO_PROCESS, m_self);
        m_raised = errno == 0 && setpriority(PRIO_PROCESS, m_self, kCaptureThreadNice) == 0;
    }
    ~CaptureThreadPriority()
    {
        if (m_raised)
            setpriority(PRIO_PROCESS, m_self, m_before);
    }
    CaptureThreadPriority(const CaptureThreadPriority&) = delete;
    CaptureThreadPriority& operator=(const CaptureThreadPriority&) = delete;
    bool raised() const { return m_raised; }

private:
    id_t m_self;
    int m_before = 0;
    bool m_raised = false;
};

// The same at the priority the program's capture thread asks for, under
// which it analyses every frame. On a machine whose other cores are busy,
// programs at normal priority land on the measured core too and the frame
// is cut into time slices, and its CPU time rises with them (by up to two
// thirds in the runs that found this); at this priority it keeps most of
// the core, though its CPU time can still rise. The label says when the
// system refused the priority.
void BM_WholeFrame1080AtCapturePriority(benchmark::State& state)
{
    const CaptureThreadPriority priority;
    wholeFrame1080(state, priority.raised() ? ", at the capture thread's priority" : ", priority refused");
}
BENCHMARK(BM_WholeFrame1080AtCapturePriority)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The unpacking and counting of a 1080 frame on data the core's own cache
// holds: a 24-row band (about 450 KB in and out) done 45 times. Beside
// BM_WholeFrame1080 it tells the engine's cost from the machine's: when the
// whole frame's figure rises and this one rises as much, the core itself
// ran slower (on a shared machine, what its neighbours do), not the frame's
// memory traffic. Arguments as BM_Unpack1080.
void BM_Band1080InCache(benchmark::State& state)
{
    setUnpackPath(state.range(0) == 1 ? UnpackPath::Sse2 : state.range(0) == 2 ? UnpackPath::Avx2 : UnpackPath::Best);
    state.SetLabel(unpackPathName());
    constexpr int kBandRows = 24;
    Frame1080 f;
    const ClockedRun clocked(state);
    for (auto _ : state) {
        std::fill(f.histogram.begin(), f.histogram.end(), 0u);
        UnpackCounts counts;
        counts.rgbWanted = counts.lumaWanted = counts.chromaWanted = true;
        setBenchLimits(counts);
        for (int band = 0; band < Frame1080::kH / kBandRows; ++band)
            unpackV210Rows(f.luma.data(), f.chroma.data(), f.v210.data(), Frame1080::kW, kBandRows,
                           Frame1080::kRowBytes, true, f.rgb.data(), Frame1080::kW * 4, Frame1080::kW,
                           Frame1080::kW * 2, f.histogram.data(), &counts);
        benchmark::DoNotOptimize(counts);
    }
    setUnpackPath(UnpackPath::Best);
}
BENCHMARK(BM_Band1080InCache)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
