// Frames converted in row bands on the pool against one call of the routine.
#include "TestFrames.h"

#include "BandThreads.h"
#include "pixconv/FrameBands.h"
#include "pixconv/PixelConvert.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

using namespace pixconv;
using namespace pixconv::test;

namespace {

struct Frame {
    PixelFormatCode src, dst;
    std::uint32_t width;
    std::int32_t height;
    std::int32_t srcPad, dstPad;
    bool bottomUp;
};

// Converts with `banded` or one plain call; returns the destination buffer.
Bytes run(const Frame& f, const Bytes& source, bool banded)
{
    const PixelConvertFn fn = selectPixelConverter(f.src, f.dst, kMatrixRec709);
    const std::int32_t srcRow = std::int32_t(sourceBytesRead(f.src, f.width)) + f.srcPad;
    const std::int32_t dstRow = std::int32_t(destinationBytesWritten(f.dst, f.width)) + f.dstPad;
    Bytes out(std::size_t(dstRow) * std::size_t(f.height), 0xCD);
    const std::uint8_t* s = source.data();
    std::uint8_t* d = out.data();
    std::int32_t sStep = srcRow, dStep = dstRow;
    if (f.bottomUp) {
        s += std::size_t(srcRow) * std::size_t(f.height - 1);
        d += std::size_t(dstRow) * std::size_t(f.height - 1);
        sStep = -srcRow, dStep = -dstRow;
    }
    if (banded)
        convertInBands(fn, f.dst, f.width, f.height, d, dStep, s, sStep);
    else
        fn(f.width, f.height, d, dStep, s, sStep);
    return out;
}

Bytes sourceFor(const Frame& f, std::uint32_t seed)
{
    const std::size_t row = sourceBytesRead(f.src, f.width) + std::size_t(f.srcPad);
    return randomBytes(row * std::size_t(f.height), seed);
}

const Frame kFrames[] = {
    {kFormat2vuy, kFormatBgra, 1920, 1080, 0, 0, false},
    {kFormatV210, kFormatBgra, 1920, 1080, 128 - 5120 % 128, 16, true},
    {kFormatBgra, kFormatV210, 3840, 541, 0, 0, false},
    {kFormatR12B, kFormat2vuy, 1283, 1001, 4, 2, true},
    // Too small to split: one call.
    {kFormat2vuy, kFormatBgra, 64, 3, 0, 0, false},
};

} // namespace

TEST(FrameBands, EqualOneCallWhateverTheSplit)
{
    EXPECT_GE(frameBandThreads(), 1u);
    EXPECT_LE(frameBandThreads(), 4u);
    std::uint32_t seed = 11;
    for (const Frame& f : kFrames) {
        SCOPED_TRACE(std::string(pixelFormatName(f.src)) + " to " + pixelFormatName(f.dst) + " " +
                     std::to_string(f.width) + "x" + std::to_string(f.height) + (f.bottomUp ? " bottom-up" : ""));
        const Bytes source = sourceFor(f, ++seed);
        EXPECT_EQ(run(f, source, true), run(f, source, false));
    }
}

TEST(FrameBands, RowsThatOverlapAreWrittenInOrder)
{
    // A zero row step writes every row onto the first: the last row must win,
    // as it does in one call.
    const std::uint32_t width = 1920;
    const std::int32_t height = 1080;
    const Bytes source = randomBytes(2 * std::size_t(width) * height, 5);
    const PixelConvertFn fn = selectPixelConverter(kFormat2vuy, kFormatBgra, kMatrixRec709);
    Bytes banded(4 * width), single(4 * width);
    convertInBands(fn, kFormatBgra, width, height, banded.data(), 0, source.data(), std::int32_t(2 * width));
    fn(width, height, single.data(), 0, source.data(), std::int32_t(2 * width));
    EXPECT_EQ(banded, single);
}

TEST(FrameBands, ManyCallersAtOnceEachGetTheirOwnFrame)
{
    const Frame f = kFrames[0];
    std::vector<Bytes> sources, want;
    for (std::uint32_t i = 0; i < 6; ++i) {
        sources.push_back(sourceFor(f, 100 + i));
        want.push_back(run(f, sources.back(), false));
    }
    std::vector<int> wrong(sources.size(), 0);
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < sources.size(); ++c)
        callers.emplace_back([&, c] {
            for (int k = 0; k < 8; ++k)
                if (run(f, sources[c], true) != want[c])
                    ++wrong[c];
        });
    for (std::thread& t : callers)
        t.join();
    for (std::size_t c = 0; c < sources.size(); ++c)
        EXPECT_EQ(wrong[c], 0) << "caller " << c;
}

namespace {

std::atomic<int> g_conversionsDone{0};

// Registered before the pool is first used, so it runs after anything the
// pool's first use left for the exit handlers: it lets two more frames go
// through the pool while the process is quitting.
void waitForConversionsWhileQuitting()
{
    const int seen = g_conversionsDone.load();
    while (g_conversionsDone.load() < seen + 2)
        std::this_thread::yield();
}

} // namespace

TEST(FrameBands, AProgramQuitsWhileAThreadStillConverts)
{
    // Two bands whatever this machine has, so that frames reach the pool. It
    // holds in the fresh process below, where this comes before any
    // conversion; this process has already fixed its count.
    detail::setFrameBandThreadsBeforeFirstUse(2);
    // A fresh process, so that this test's exit handler comes before the pool.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto quitWhileConverting = [] {
        std::atexit(waitForConversionsWhileQuitting);
        const Frame f = kFrames[0];
        std::thread([f] {
            const Bytes source = sourceFor(f, 7);
            for (;;) {
                run(f, source, true);
                ++g_conversionsDone;
            }
        }).detach();
        while (g_conversionsDone.load() == 0)
            std::this_thread::yield();
        if (frameBandThreads() != 2)
            std::exit(1); // the frames did not go through the pool
        std::exit(0);
    };
    EXPECT_EXIT(quitWhileConverting(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

namespace {

// A machine described by its counts and the files it would show.
struct Machine {
    const char* what;
    unsigned hardware, affinity;
    std::map<std::string, std::string> files;
    double quota;     // the control group's quota the files describe (0: none)
    unsigned usable;  // processors the process can keep busy
};

detail::ProcessorSource sourceOf(const Machine& m)
{
    detail::ProcessorSource s;
    s.hardwareThreads = [n = m.hardware] { return n; };
    s.affinityThreads = [n = m.affinity] { return n; };
    s.readFile = [files = m.files](const std::string& path) -> std::optional<std::string> {
        const auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        return it->second;
    };
    return s;
}

const Machine kMachines[] = {
    {"no limits, no control group files", 8, 8, {}, 0, 8},
    {"an affinity mask of two (taskset -c 0-1)", 8, 2, {{"/proc/self/cgroup", "0::/\n"}}, 0, 2},
    {"affinity unknown", 16, 0, {}, 0, 16},
    {"nothing known", 0, 0, {}, 0, 1},
    {"cgroup v2 quota of 2.5 processors on the own group",
     8,
     8,
     {{"/proc/self/cgroup", "0::/app.slice/job.scope\n"},
      {"/sys/fs/cgroup/app.slice/job.scope/cpu.max", "250000 100000\n"},
      {"/sys/fs/cgroup/app.slice/cpu.max", "max 100000\n"}},
     2.5,
     3},
    {"cgroup v2 quota on a group above, tighter than the own group's",
     32,
     32,
     {{"/proc/self/cgroup", "0::/a/b\n"},
      {"/sys/fs/cgroup/a/b/cpu.max", "800000 100000\n"},
      {"/sys/fs/cgroup/a/cpu.max", "300000 100000\n"}},
     3,
     3},
    {"cgroup v2 in a namespace: the quota at the mount's root",
     8,
     6,
     {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "100000 100000\n"}},
     1,
     1},
    {"cgroup v2 without a quota", 8, 4, {{"/proc/self/cgroup", "0::/x\n"}, {"/sys/fs/cgroup/x/cpu.max", "max 100000\n"}}, 0, 4},
    {"cgroup v1 cpu,cpuacct quota of 4 processors",
     64,
     64,
     {{"/proc/self/cgroup", "5:memory:/docker/abc\n3:cpu,cpuacct:/docker/abc\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "400000\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
     4,
     4},
    {"cgroup v1 without a quota (-1), mounted as cpu alone",
     8,
     8,
     {{"/proc/self/cgroup", "2:cpuacct:/\n1:cpu:/\n"},
      {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
      {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
     0,
     8},
    {"cgroup v1 group not visible inside a container: the mount root's quota",
     8,
     8,
     {{"/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "150000\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
     1.5,
     2},
    {"unreadable quota text", 8, 8, {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "garbage\n"}}, 0, 8},
};

} // namespace

TEST(FrameBands, UsableProcessorsFollowAffinityAndQuota)
{
    for (const Machine& m : kMachines) {
        SCOPED_TRACE(m.what);
        const detail::ProcessorSource source = sourceOf(m);
        EXPECT_DOUBLE_EQ(detail::cgroupProcessorQuota(source), m.quota);
        EXPECT_EQ(detail::usableProcessors(source), m.usable);
    }
}

TEST(FrameBands, ThreadsAreHalfTheUsableProcessorsWithinOneAndFour)
{
    const unsigned want[][2] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 3}, {8, 4}, {16, 4}, {256, 4}};
    for (const auto& w : want)
        EXPECT_EQ(detail::bandThreadsFor(w[0]), w[1]) << w[0] << " usable processors";
    // The running process: no more than its own processors allow.
    EXPECT_EQ(frameBandThreads(), detail::bandThreadsFor(detail::usableProcessors(detail::systemProcessorSource())));
}

TEST(FrameBands, SystemSourceReadsTheAffinityMask)
{
    // A thread narrowed to one processor sees one, whatever the machine has.
    unsigned seen = 0;
    std::thread narrowed([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return;
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &set))
            ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0)
            return;
        seen = detail::systemProcessorSource().affinityThreads();
    });
    narrowed.join();
    EXPECT_EQ(seen, 1u);
}
