// Library start, the feature word, the process's device manager and the system clock.
#include "medialib/Library.h"

#include "medialib/DeviceManager.h"
#include "medialib/FileFormats.h"
#include "medialib/IntraCodecs.h"

#include <exempi/xmp.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace MediaLib {

namespace {
std::atomic<uint32_t> g_features{0};
std::once_flag g_managerOnce;
std::shared_ptr<DeviceManager> g_manager;
} // namespace

void initialize(AllocateFunction allocate, ReleaseFunction release)
{
    // The writers, readers and codecs of the file formats: recording asks
    // FileWriter::create for its container, which knows only what is registered.
    registerFileFormats();
    // The outside codecs: the DNxHD codec library, then the movie platform.
    loadDNxHDCodec();
    startQuickTime();
    // The metadata toolkit; its failure leaves the start by an exception.
    if (!xmp_init()) throw std::runtime_error("the XMP toolkit did not start");
    setBufferAllocator(allocate, release);
}

bool hasFeature(uint32_t mask)
{
    uint32_t features = g_features.load();
    // Movies can be recorded exactly while both movie writers are registered.
    if (FileWriter::hasWriter(containerMov) && FileWriter::hasWriter(containerMp4)) features |= featureMovieFiles;
    return (features & mask) != 0;
}

std::shared_ptr<DeviceManager> DeviceManager::instance(bool release)
{
    std::call_once(g_managerOnce, [] { g_manager = createDeviceManager(); });
    if (!release) return g_manager;
    std::shared_ptr<DeviceManager> last = g_manager;
    g_manager.reset();
    return last;
}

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
