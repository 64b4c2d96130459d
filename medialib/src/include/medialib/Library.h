#pragma once
// Process-wide start of the media library, its feature word and the system clock.
#include <chrono>
#include <cstdint>
#include <memory>

#include "medialib/Buffer.h"
#include "medialib/Device.h"

namespace MediaLib {

enum Feature : uint32_t {
    featureMovieFiles = 0x1, // MOV and MP4 writers are registered: movies can be recorded
};

// Prepares the library's outside components and installs the buffer
// allocation functions (null ones select the defaults).
void initialize(AllocateFunction allocate, ReleaseFunction release);
bool hasFeature(uint32_t mask);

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
