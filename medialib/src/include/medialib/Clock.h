#pragma once
// Time sources: the interface a device's clock offers and the system clock
// a hub keeps until a device's clock is set.
#include <chrono>
#include <cstdint>
#include <memory>

#include "medialib/Errors.h"

namespace MediaLib {

// A time source of a device (or of the system), in units of 1/timeScale s.
class IDeviceClock {
public:
    virtual ~IDeviceClock() = default;
    virtual Errors::Error getTime(int64_t timeScale, int64_t* time, bool* flag) = 0;
};

} // namespace MediaLib

// Time since construction, on the monotonic clock, in whole milliseconds.
class SystemClock : public MediaLib::IDeviceClock {
public:
    using Clock = std::chrono::steady_clock;
    SystemClock() : m_start(Clock::now()) {}
    MediaLib::Errors::Error getTime(int64_t timeScale, int64_t* time, bool* flag) override;
    // The same reading at a given instant.
    MediaLib::Errors::Error getTimeAt(Clock::time_point now, int64_t timeScale, int64_t* time, bool* flag) const;
    Clock::time_point start() const { return m_start; }

private:
    const Clock::time_point m_start;
};

namespace MediaLib {
std::shared_ptr<SystemClock> makeSystemClock();
}
