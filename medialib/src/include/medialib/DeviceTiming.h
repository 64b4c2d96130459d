#pragma once
// The pauses and bounded waits of the device layer (retry pauses after a
// refused enable, the quiet wait of discovery, the wait for an encoder to
// stop). They go through one replaceable object so that tests can run them
// on a clock of their own.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace MediaLib {

class DeviceTiming {
public:
    virtual ~DeviceTiming() = default;
    virtual void sleepMs(int ms);
    // The time against which a device's pace is measured.
    virtual std::chrono::steady_clock::time_point now();
    // Waits on cv (lock held on entry and on return) until done() holds or
    // ms milliseconds pass; answers done().
    virtual bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int ms,
                         const std::function<bool()>& done);
};

// Installs the timing (null: real time). The object must outlive its use.
void setDeviceTiming(DeviceTiming* timing);
DeviceTiming& deviceTiming();

} // namespace MediaLib
