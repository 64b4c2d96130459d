// The band pool: a few worker threads started on first use. A frame becomes a
// job on the caller's stack; the caller and the workers that pick the job up
// take bands from it by an atomic counter, so a busy pool never holds a frame
// back (the caller converts every band nobody else took).
#include "pixconv/FrameBands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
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
            threads_.emplace_back([this] { work(); });
    }
    ~BandPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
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
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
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
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

BandPool& pool()
{
    static BandPool p(frameBandThreads() - 1);
    return p;
}

} // namespace

unsigned frameBandThreads()
{
    static const unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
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
