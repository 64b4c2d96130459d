// The system clock: milliseconds since the clock was made, on the host's
// monotonic clock (or an injected time source).
#include "medialib/Clock.h"

namespace MediaLib {

namespace {
class HostTimeSource : public TimeSource {
public:
    std::chrono::steady_clock::time_point monotonicNow() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wallNow() const override { return std::chrono::system_clock::now(); }
};
} // namespace

std::shared_ptr<const TimeSource> hostTimeSource()
{
    static const auto host = std::make_shared<const HostTimeSource>();
    return host;
}

std::shared_ptr<SystemClock> makeSystemClock(std::shared_ptr<const TimeSource> source)
{
    return std::make_shared<SystemClock>(std::move(source));
}

} // namespace MediaLib

SystemClock::SystemClock(std::shared_ptr<const MediaLib::TimeSource> source)
    : m_source(source ? std::move(source) : MediaLib::hostTimeSource()), m_start(m_source->monotonicNow())
{
}

MediaLib::Errors::Error SystemClock::getTime(int64_t timeScale, int64_t* time, bool* flag)
{
    return getTimeAt(m_source->monotonicNow(), timeScale, time, flag);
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
