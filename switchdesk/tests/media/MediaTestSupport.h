// Helpers of the media tests: audio files written with libsndfile, sinks
// that record or hold a cache copy's result, and a barrier that waits until
// the cache worker has run every job posted before it.
#pragma once

#include "TransferCache.h"

#include <QSemaphore>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace mediatest {

// Writes frames of `channels` channels at `rate` in the libsndfile format;
// sample(frame, channel) gives each value in [-1, 1]. False when libsndfile
// refuses.
bool writeSound(const QString& path, int format, int rate, int channels, int frames,
                const std::function<double(int, int)>& sample);

// Records the result of a copy request.
class ResultSink : public TransferCacheResult {
public:
    void requestFinished(bool succeeded) override
    {
        result = succeeded ? 1 : 0;
        ++calls;
        m_done.release();
    }
    // True when a result came within the time.
    bool wait(int ms = 30000) { return m_done.tryAcquire(1, ms); }
    std::atomic<int> result{-1};
    std::atomic<int> calls{0};

private:
    QSemaphore m_done;
};

// Holds the worker inside its result until released.
class HoldingSink : public TransferCacheResult {
public:
    void requestFinished(bool) override
    {
        m_entered.release();
        m_release.acquire();
    }
    bool waitEntered(int ms = 30000) { return m_entered.tryAcquire(1, ms); }
    void release() { m_release.release(); }

private:
    QSemaphore m_entered;
    QSemaphore m_release;
};

// Posts a job that reports to a sink and waits for it: every job posted
// before has then been run. False when the worker refused it or took too long.
bool cacheBarrier(TransferCacheWorker& worker);

// A cache of its own for one test (the process-wide one stays untouched).
class TestCache : public TransferCache {
public:
    TestCache() = default;
};

} // namespace mediatest
