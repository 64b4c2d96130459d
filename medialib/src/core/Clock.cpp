// The system clock: milliseconds since the clock was made.
#include "medialib/Clock.h"

namespace MediaLib {

std::shared_ptr<SystemClock> makeSystemClock() { return std::make_shared<SystemClock>(); }

} // namespace MediaLib

MediaLib::Errors::Error SystemClock::getTime(int64_t timeScale, int64_t* time, bool* flag)
{
    return getTimeAt(Clock::now(), timeScale, time, flag);
}

MediaLib::Errors::Error SystemClock::getTimeAt(Clock::time_point now, int64_t timeScale, int64_t* time,
                                               bool* flag) const
{
    int64_t elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(now - m_start).count();
    int64_t elapsedMs = elapsedUs / 1000;
    if (time) *time = int64_t(double(timeScale) * double(elapsedMs) / 1000.0);
    if (flag) *flag = false;
    return MediaLib::Errors::Success;
}
