// The band pool: a few worker threads started on first use, kept until the
// process ends. A frame becomes a
// job on the caller's stack; the caller and the workers that pick the job up
// take bands from it by an atomic counter, so a busy pool never holds a frame
// back (the caller converts every band nobody else took).
#include "pixconv/FrameBands.h"

#include "BandThreads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace pixconv {
namespace {

struct Job {
    PixelConvertFn fn;
    std::uint32_t width;
    std::int32_t height;
    std::uint8_t* dst;
    std::int32_t dstRowBytes;
    const std::uint8_t* src;
    std::int32_t srcRowBytes;
    int bands;
    std::atomic<int> next{0};
    // Workers inside runBands for this job; guarded by the pool's mutex.
    int holders = 0;

    void runBands()
    {
        for (int b = next.fetch_add(1); b < bands; b = next.fetch_add(1)) {
            const std::int32_t first = std::int32_t(std::int64_t(height) * b / bands);
            const std::int32_t last = std::int32_t(std::int64_t(height) * (b + 1) / bands);
            fn(width, last - first, dst + std::ptrdiff_t(first) * dstRowBytes, dstRowBytes,
               src + std::ptrdiff_t(first) * srcRowBytes, srcRowBytes);
        }
    }
};

class BandPool {
public:
    explicit BandPool(unsigned workers)
    {
        for (unsigned i = 0; i < workers; ++i)
            std::thread([this] { work(); }).detach();
    }

    void run(Job& job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int i = 1; i < job.bands; ++i)
                queue_.push_back(&job);
        }
        wake_.notify_all();
        job.runBands();
        std::unique_lock<std::mutex> lock(mutex_);
        // Entries no worker reached are ours to drop: every band is taken.
        queue_.erase(std::remove(queue_.begin(), queue_.end(), &job), queue_.end());
        done_.wait(lock, [&] { return job.holders == 0; });
    }

private:
    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            Job* job = queue_.front();
            queue_.pop_front();
            ++job->holders;
            lock.unlock();
            job->runBands();
            lock.lock();
            if (--job->holders == 0)
                done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job*> queue_;
};

BandPool& pool()
{
    // Never destroyed: callers on threads nobody joins (a program's workers
    // still converting while it quits) may use it while the exit handlers
    // run, and a forked child holds it without its threads. The workers wait
    // on it until the process ends.
    static BandPool* p = new BandPool(frameBandThreads() - 1);
    return *p;
}

// The quota of one group folder in processors, or 0 where it sets none.
double quotaIn(const detail::ProcessorSource& source, const std::string& folder, bool unified)
{
    if (unified) {
        // cpu.max: "<quota> <period>" in microseconds, or "max <period>".
        const std::optional<std::string> text = source.readFile(folder + "/cpu.max");
        if (!text)
            return 0;
        std::istringstream in(*text);
        std::string quota;
        double period = 0;
        if (!(in >> quota >> period) || quota == "max" || period <= 0)
            return 0;
        char* end = nullptr;
        const double q = std::strtod(quota.c_str(), &end);
        return end != quota.c_str() && q > 0 ? q / period : 0;
    }
    // cpu.cfs_quota_us is -1 where no quota is set.
    const std::optional<std::string> quota = source.readFile(folder + "/cpu.cfs_quota_us");
    const std::optional<std::string> period = source.readFile(folder + "/cpu.cfs_period_us");
    if (!quota || !period)
        return 0;
    const double q = std::strtod(quota->c_str(), nullptr), p = std::strtod(period->c_str(), nullptr);
    return q > 0 && p > 0 ? q / p : 0;
}

// The tightest quota of a group and the groups above it, up to the mount point.
double tightestQuota(const detail::ProcessorSource& source, const std::string& mount, std::string path, bool unified)
{
    double tightest = 0;
    for (;;) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const double q = quotaIn(source, path == "/" || path.empty() ? mount : mount + path, unified);
        if (q > 0 && (tightest == 0 || q < tightest))
            tightest = q;
        if (path.empty() || path == "/")
            return tightest;
        const std::size_t slash = path.rfind('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
}

} // namespace

namespace detail {

ProcessorSource systemProcessorSource()
{
    ProcessorSource s;
    s.hardwareThreads = [] { return std::thread::hardware_concurrency(); };
    s.affinityThreads = []() -> unsigned {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return 0;
        return unsigned(CPU_COUNT(&set));
    };
    s.readFile = [](const std::string& path) -> std::optional<std::string> {
        std::ifstream in(path);
        if (!in)
            return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    return s;
}

double cgroupProcessorQuota(const ProcessorSource& source)
{
    // /proc/self/cgroup: "0::<path>" for the unified (v2) hierarchy,
    // "<id>:<controllers>:<path>" for each v1 hierarchy.
    const std::optional<std::string> groups = source.readFile("/proc/self/cgroup");
    if (!groups)
        return 0;
    std::istringstream lines(*groups);
    std::string line;
    double tightest = 0;
    auto take = [&](double q) {
        if (q > 0 && (tightest == 0 || q < tightest))
            tightest = q;
    };
    while (std::getline(lines, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            take(tightestQuota(source, "/sys/fs/cgroup", path, true));
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        bool cpu = false;
        while (std::getline(names, name, ','))
            cpu = cpu || name == "cpu";
        if (!cpu)
            continue;
        // The hierarchy is mounted under its controller list ("cpu,cpuacct"),
        // usually with "cpu" linked to it.
        const double q = tightestQuota(source, "/sys/fs/cgroup/" + controllers, path, false);
        take(q > 0 || controllers == "cpu" ? q : tightestQuota(source, "/sys/fs/cgroup/cpu", path, false));
    }
    return tightest;
}

unsigned usableProcessors(const ProcessorSource& source)
{
    unsigned usable = 0;
    auto bound = [&](unsigned n) {
        if (n > 0 && (usable == 0 || n < usable))
            usable = n;
    };
    bound(source.hardwareThreads ? source.hardwareThreads() : 0);
    bound(source.affinityThreads ? source.affinityThreads() : 0);
    if (source.readFile) {
        const double quota = cgroupProcessorQuota(source);
        if (quota > 0)
            bound(unsigned(std::min(std::ceil(quota), 65536.0)));
    }
    return std::max(usable, 1u);
}

unsigned bandThreadsFor(unsigned usable)
{
    // Conversions run beside encoders and other frames' work: half the
    // usable processors. Beyond four, bands of an HD frame no longer gain
    // (memory bandwidth, not arithmetic, bounds them).
    return std::clamp(usable / 2, 1u, 4u);
}

}  // namespace detail

namespace {
std::atomic<unsigned> g_forcedBandThreads{0};
} // namespace

void detail::setFrameBandThreadsBeforeFirstUse(unsigned n) { g_forcedBandThreads = n; }

unsigned frameBandThreads()
{
    static const unsigned n = g_forcedBandThreads
                                  ? g_forcedBandThreads.load()
                                  : detail::bandThreadsFor(detail::usableProcessors(detail::systemProcessorSource()));
    return n;
}

void convertInBands(PixelConvertFn fn, PixelFormatCode destination, std::uint32_t width, std::int32_t height,
                    std::uint8_t* dst, std::int32_t dstRowBytes, const std::uint8_t* src,
                    std::int32_t srcRowBytes)
{
    if (!fn || height <= 0 || width == 0)
        return;
    const std::uint64_t rowWritten = destinationBytesWritten(destination, width);
    const std::uint64_t step = std::uint64_t(std::abs(std::int64_t(dstRowBytes)));
    int bands = int(std::min<std::uint64_t>(frameBandThreads(), rowWritten * std::uint64_t(height) / kMinBandBytes));
    bands = std::min(bands, int(height));
    // Rows that overlap (a row step shorter than what a row writes) must be
    // written in order: one call.
    if (bands < 2 || rowWritten == 0 || step < rowWritten) {
        fn(width, height, dst, dstRowBytes, src, srcRowBytes);
        return;
    }
    Job job{fn, width, height, dst, dstRowBytes, src, srcRowBytes, bands};
    pool().run(job);
}

} // namespace pixconv
