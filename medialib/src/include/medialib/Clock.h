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

// The host's two clocks: the wall clock (dates; the user or the network time
// service may set it back or ahead at any moment) and the monotonic clock
// (intervals). Behind an interface so that tests can move them by hand.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
};

// The host's real clocks.
std::shared_ptr<const TimeSource> hostTimeSource();

} // namespace MediaLib

// Time since construction, on the monotonic clock, in whole milliseconds: it
// never goes back, whatever happens to the wall clock.
class SystemClock : public MediaLib::IDeviceClock {
public:
    using Clock = std::chrono::steady_clock;
    explicit SystemClock(std::shared_ptr<const MediaLib::TimeSource> source = MediaLib::hostTimeSource());
    MediaLib::Errors::Error getTime(int64_t timeScale, int64_t* time, bool* flag) override;
    // The same reading at a given instant.
    MediaLib::Errors::Error getTimeAt(Clock::time_point now, int64_t timeScale, int64_t* time, bool* flag) const;
    Clock::time_point start() const { return m_start; }

private:
    const std::shared_ptr<const MediaLib::TimeSource> m_source;
    const Clock::time_point m_start;
};

namespace MediaLib {
std::shared_ptr<SystemClock> makeSystemClock(std::shared_ptr<const TimeSource> source = hostTimeSource());
}
