// Helpers of the media tests: audio files written with libsndfile, sinks
// that record or hold a cache copy's result, and a barrier that waits until
// the cache worker has run every job posted before it.
#pragma once

#include "TestSupport.h"
#include "TransferCache.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace mediatest {

// A counting semaphore on std primitives, so that ThreadSanitizer sees the
// hand-over (Qt's own library is not instrumented).
class Gate {
public:
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        m_cv.notify_all();
    }
    // However long it takes: only the test watchdog ends a wait that hangs.
    void acquire()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_count > 0; });
        --m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count = 0;
};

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
    // Waits for the result, however long it takes; always true.
    bool wait()
    {
        m_done.acquire();
        return true;
    }
    std::atomic<int> result{-1};
    std::atomic<int> calls{0};

private:
    Gate m_done;
};

// Holds the worker inside its result until released.
class HoldingSink : public TransferCacheResult {
public:
    void requestFinished(bool) override
    {
        m_entered.release();
        m_release.acquire();
    }
    bool waitEntered()
    {
        m_entered.acquire();
        return true;
    }
    void release() { m_release.release(); }

private:
    Gate m_entered;
    Gate m_release;
};

// Posts a job whose result holds the worker until the sink is released,
// and waits until the worker is inside it.
bool holdWorker(TransferCacheWorker& worker, HoldingSink& holder);

// Posts a job that reports to a sink and waits for it: every job posted
// before has then been run. False when the worker refused it.
bool cacheBarrier(TransferCacheWorker& worker);

// A cache of its own for one test (the process-wide one stays untouched).
class TestCache : public TransferCache {
public:
    TestCache() = default;
};

// A 'yuva' frame of the switcher's current video-mode size, filled from seed.
COMPtr<IQMXSwitcherFrame> makeFrame(const COMPtr<IQMXSwitcher>& switcher, std::uint8_t seed);
// Clip audio of `frames` frames filled from seed.
COMPtr<IQMXSwitcherAudio> makeAudio(const COMPtr<IQMXSwitcher>& switcher, int frames, std::uint8_t seed);
// Puts content on the switcher through this connection, under the area's
// lock, running the simulator's clock until it has landed.
bool putStill(const COMPtr<IQMXSwitcher>& switcher, int index, const COMPtr<IQMXSwitcherFrame>& frame);
// Fills frames 0..n-1 of the clip and makes it valid with n frames.
bool putClipFrames(const COMPtr<IQMXSwitcher>& switcher, int clip, int frames);
bool putClipAudio(const COMPtr<IQMXSwitcher>& switcher, int clip, const COMPtr<IQMXSwitcherAudio>& audio);
QMXSwitcherHash stillHash(const COMPtr<IQMXSwitcher>& switcher, int index);
// Waits (processing events) until the condition holds, however long that
// takes: only the test watchdog ends a wait that hangs. Always true, so that
// callers can assert on it.
bool waitFor(const std::function<bool()>& condition);
// Whether every work queue of the process-wide transfer queue is empty.
bool transferQueuesIdle();
// Advances the simulator's clock frame by frame until the transfer queues are
// empty, then 30 frames more for late events; false when a late event
// queued more.
bool runTransfersUntilIdle();
// The entry files in the cache folder.
QStringList cacheEntries();

// Points the user settings store at a temporary folder of this process
// (before the process-wide store is first opened, or the store already open
// lives in the test's own home).
void useTestSettingsScope();
// Writes a one-byte file; false when it cannot.
bool touch(const QString& path);

} // namespace mediatest
