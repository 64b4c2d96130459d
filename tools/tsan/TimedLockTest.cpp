// A lock taken with a deadline orders what its holder does after the
// previous holder's writes: the ThreadSanitizer build must see it and report
// nothing (tools/tsan/TimedLocks.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

template <typename Mutex>
void writesUnderTheLockAreOrdered()
{
    Mutex mutex;
    int shared = 0;
    // Relaxed: it orders nothing for TSan, so only the lock can order the
    // two writes. The other thread's write comes first.
    std::atomic<bool> written{false};
    std::thread other([&] {
        {
            std::lock_guard<Mutex> lock(mutex);
            ++shared;
        }
        written.store(true, std::memory_order_relaxed);
    });
    while (!written.load(std::memory_order_relaxed))
        std::this_thread::yield();
    {
        std::unique_lock<Mutex> lock(mutex, std::defer_lock);
        ASSERT_TRUE(lock.try_lock_until(std::chrono::steady_clock::now() + std::chrono::hours(1)));
        ++shared;
    }
    other.join();
    EXPECT_EQ(shared, 2);
}

} // namespace

TEST(TsanTimedLock, ATimedMutexTakenWithADeadlineOrdersTheWrites) { writesUnderTheLockAreOrdered<std::timed_mutex>(); }

TEST(TsanTimedLock, ARecursiveTimedMutexTakenWithADeadlineOrdersTheWrites)
{
    writesUnderTheLockAreOrdered<std::recursive_timed_mutex>();
}
