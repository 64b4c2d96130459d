#pragma once
// Shared set-up of the device-layer tests: the simulated SDK on a manual
// clock, and a device timing whose pauses and waits cost no real time.
#include <gtest/gtest.h>

#include "medialib/DeviceHandler.h"
#include "medialib/DeviceManager.h"
#include "medialib/DeviceTiming.h"

#include "portavio/sim.h"

#include <atomic>

namespace devtest {

// Pauses only add to a virtual clock. A wait first lets the simulator deliver
// everything it has queued (with the caller's lock released); if the awaited
// change still has not come, the whole wait elapses on the virtual clock.
class VirtualTiming : public MediaLib::DeviceTiming {
public:
    std::atomic<int64_t> elapsedMs{0};
    void sleepMs(int ms) override { elapsedMs += ms; }
    bool waitFor(std::condition_variable&, std::unique_lock<std::mutex>& lock, int ms,
                 const std::function<bool()>& done) override
    {
        if (done()) return true;
        lock.unlock();
        portavio::sim::waitIdle();
        lock.lock();
        if (done()) return true;
        elapsedMs += ms;
        return false;
    }
};

// A device timing whose time runs only as the test says, in microseconds:
// with the simulator on a manual clock, the devices' time moves with the
// frames the test has them make, not with the wall clock, however slowly a
// busy machine feeds them.
class PictureClock : public VirtualTiming {
public:
    std::chrono::steady_clock::time_point now() override
    {
        return std::chrono::steady_clock::time_point(std::chrono::microseconds(us.load()));
    }
    std::atomic<int64_t> us{0};
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        portavio::sim::install();
        portavio::sim::reset();
        portavio::sim::setClockMode(portavio::sim::ClockMode::Manual);
        MediaLib::setDeviceTiming(&timing);
    }
    void TearDown() override
    {
        manager.reset();
        portavio::sim::reset();
        MediaLib::setDeviceTiming(nullptr);
        MediaLib::setDeviceLogHook(nullptr);
    }
    void startManager()
    {
        manager = MediaLib::createDeviceManager();
        timing.elapsedMs = 0; // the start-up quiet waits are not what tests measure
    }
    std::vector<MediaLib::DeviceInfo> list()
    {
        std::vector<MediaLib::DeviceInfo> out;
        manager->listDevices(out);
        return out;
    }
    // The handler of the first listed device with this name.
    std::shared_ptr<MediaLib::DeviceHandler> handlerNamed(const std::string& name)
    {
        for (const auto& info : list())
            if (info.name == name) {
                std::shared_ptr<MediaLib::DeviceHandler> h;
                if (manager->deviceHandler(info.id, h) == 0) return h;
            }
        return nullptr;
    }

    VirtualTiming timing;
    std::shared_ptr<MediaLib::DeviceManager> manager;
};

// A four-character code from text known only at run time.
inline uint32_t code(const char* s)
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

inline portavio::sim::CardConfig card(const std::string& name)
{
    portavio::sim::CardConfig c;
    c.modelName = name;
    return c;
}

inline MediaLib::MediaFormat videoFormat(uint32_t width, uint32_t height, int64_t duration, int64_t scale,
                                         uint32_t fieldOrder, uint32_t codec, uint32_t stereo = 0)
{
    MediaLib::MediaFormat f;
    f.image.width = width;
    f.image.height = height;
    f.frameDuration = duration;
    f.frameDurationScale = scale;
    f.image.fieldOrder = fieldOrder;
    f.image.codec = codec;
    f.stereoMode = stereo;
    return f;
}

} // namespace devtest
